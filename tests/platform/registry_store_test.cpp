/*
 * Checks the registry store, a tree of keys and typed values kept in one file and addressed by a
 * root and a path. Each fixture test has a store over its own temporary file, whose folder does
 * not exist at first, so the first write has to make it. Values can be set only in keys that were
 * created before. The tests also cover matching without regard to letter case, deletion of whole
 * subtrees, content that cannot be parsed and writes from several threads.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegistryValueType;

namespace {

// Leaves the type at its default, which is kString.
RegistryValue Text(const std::string& text) {
    RegistryValue value;
    value.text = text;
    return value;
}

RegistryValue Number(uint32_t number) {
    RegistryValue value;
    // The type has to be set along with the number, as a new value starts out as a string.
    value.type = RegistryValueType::kDword;
    value.number = number;
    return value;
}

class RegistryStoreTest : public testing::Test {
protected:
    kesto::test::TempDir dir_;
    // Built from dir_, which must therefore be declared first. The folder name also takes a path
    // outside ASCII through the store.
    RegistryStore store_{(dir_ / "配置" / "registry.json").string()};
};

}  // namespace

TEST_F(RegistryStoreTest, CreateKeyMakesEveryLevelAndTheFile) {
    EXPECT_FALSE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software\\Kesto"));
    EXPECT_TRUE(store_.KeyExists(RegistryRoot::kCurrentUser, ""));  // the roots always exist
    ASSERT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "Software\\Kesto\\Settings"));
    EXPECT_TRUE(fs::exists(store_.file_path()));
    // Letter case is ignored, a slash separates like a backslash, and empty parts are dropped:
    // "\Software\\Kesto\" comes down to Software and Kesto.
    for (const char* key : {"Software", "software\\KESTO", "Software/Kesto/Settings",
                            "\\Software\\\\Kesto\\"}) {
        EXPECT_TRUE(store_.KeyExists(RegistryRoot::kCurrentUser, key)) << key;
    }
    EXPECT_FALSE(store_.KeyExists(RegistryRoot::kLocalMachine, "Software"));  // roots are apart
    EXPECT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "Software\\Kesto"));  // idempotent
}

TEST_F(RegistryStoreTest, ValuesAreWrittenReadAndDeleted) {
    const std::string key = "Software\\Kesto";
    EXPECT_FALSE(store_.SetValue(RegistryRoot::kCurrentUser, key, "v", Text("x")));  // no key
    ASSERT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, key));
    ASSERT_TRUE(store_.SetValue(RegistryRoot::kCurrentUser, key, "Channel", Text("官网")));
    // 4000000000 fits in 32 unsigned bits but is above INT32_MAX, 2147483647, so a signed
    // conversion on the way through the file would show.
    ASSERT_TRUE(store_.SetValue(RegistryRoot::kCurrentUser, key, "Count", Number(4000000000u)));
    ASSERT_TRUE(store_.SetValue(RegistryRoot::kCurrentUser, key, "", Text("default")));

    auto channel = store_.GetValue(RegistryRoot::kCurrentUser, "SOFTWARE\\kesto", "channel");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->type, RegistryValueType::kString);
    EXPECT_EQ(channel->text, "官网");
    auto count = store_.GetValue(RegistryRoot::kCurrentUser, key, "Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->type, RegistryValueType::kDword);
    EXPECT_EQ(count->number, 4000000000u);
    EXPECT_EQ(store_.GetValue(RegistryRoot::kCurrentUser, key, "")->text, "default");
    // The names come sorted, not in the order they were set, and keep the spelling they were
    // written with.
    EXPECT_EQ(store_.ValueNames(RegistryRoot::kCurrentUser, key),
              (std::vector<std::string>{"", "Channel", "Count"}));

    // Rewriting through another letter case keeps one value.
    ASSERT_TRUE(store_.SetValue(RegistryRoot::kCurrentUser, key, "CHANNEL", Text("应用商店")));
    EXPECT_EQ(store_.GetValue(RegistryRoot::kCurrentUser, key, "Channel")->text, "应用商店");
    EXPECT_EQ(store_.ValueNames(RegistryRoot::kCurrentUser, key).size(), 3u);

    EXPECT_FALSE(store_.GetValue(RegistryRoot::kCurrentUser, key, "missing"));
    EXPECT_FALSE(store_.GetValue(RegistryRoot::kCurrentUser, "Software\\Other", "Channel"));

    // Deleting ignores letter case as well. A second attempt reports false because nothing is left
    // to delete.
    EXPECT_TRUE(store_.DeleteValue(RegistryRoot::kCurrentUser, key, "channel"));
    EXPECT_FALSE(store_.GetValue(RegistryRoot::kCurrentUser, key, "Channel"));
    EXPECT_FALSE(store_.DeleteValue(RegistryRoot::kCurrentUser, key, "Channel"));
    EXPECT_FALSE(store_.DeleteValue(RegistryRoot::kCurrentUser, "Software\\Other", "Channel"));

    // Another store over the same file sees the same registry.
    RegistryStore again(store_.file_path());
    // store_ is still open here, so its changes must already be in the file when SetValue returns.
    EXPECT_EQ(again.GetValue(RegistryRoot::kCurrentUser, key, "Count")->number, 4000000000u);
}

TEST_F(RegistryStoreTest, DeleteKeyRemovesItsSubKeysOnly) {
    ASSERT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "Software\\Kesto\\A\\B"));
    // KestoOther begins with the name of the deleted key but is a sibling. Deleting by a plain
    // string prefix would take it along.
    ASSERT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "Software\\KestoOther"));
    ASSERT_TRUE(store_.SetValue(RegistryRoot::kCurrentUser, "Software\\Kesto\\A", "v", Text("1")));
    EXPECT_TRUE(store_.DeleteKey(RegistryRoot::kCurrentUser, "software\\kesto"));
    EXPECT_FALSE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software\\Kesto"));
    EXPECT_FALSE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software\\Kesto\\A\\B"));
    EXPECT_TRUE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software\\KestoOther"));
    EXPECT_TRUE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software"));
    EXPECT_FALSE(store_.DeleteKey(RegistryRoot::kCurrentUser, "Software\\Kesto"));
    // A root can be neither created nor deleted by callers; it is refused here, not emptied.
    EXPECT_FALSE(store_.DeleteKey(RegistryRoot::kCurrentUser, ""));
}

TEST_F(RegistryStoreTest, AnUnreadableFileReadsAsEmpty) {
    // The store has written nothing yet, and a stream does not create folders, so the parent is
    // made by hand.
    fs::create_directories(fs::path(store_.file_path()).parent_path());
    std::ofstream(store_.file_path()) << "{ not json";
    EXPECT_FALSE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software"));
    // Creating a key starts from the empty tree and writes the file anew, so damaged content does
    // not block later use.
    EXPECT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "Software"));
    EXPECT_TRUE(store_.KeyExists(RegistryRoot::kCurrentUser, "Software"));
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    // The key must exist before the threads start, or each SetValue would fail.
    ASSERT_TRUE(store_.CreateKey(RegistryRoot::kCurrentUser, "K"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            // Names run from v0_0 to v3_19, all different, so 4 threads with 20 writes each must
            // leave 80 values. A writer that saved over another's change would leave fewer.
            for (int i = 0; i < 20; ++i) {
                store_.SetValue(RegistryRoot::kCurrentUser, "K",
                                "v" + std::to_string(t) + "_" + std::to_string(i), Number(i));
            }
        });
    }
    // All writers must be done before the count, and destroying a thread that was not joined would
    // end the process.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store_.ValueNames(RegistryRoot::kCurrentUser, "K").size(), 80u);
}

TEST(RegistryStoreDefault, LivesAtTheFileKestoRegistryNames) {
    // KESTO_REGISTRY must be set for the test process, as a string cannot be compared with the
    // null that getenv gives otherwise.
    EXPECT_EQ(RegistryStore::Default().file_path(), std::getenv("KESTO_REGISTRY"));
    EXPECT_STREQ(platform::RegistryRootName(RegistryRoot::kLocalMachine), "HKEY_LOCAL_MACHINE");
}
