/*
 * Exercises the copying of a native messaging manifest into the configuration folders of browsers,
 * by direct calls and through the default registry store. Setting the host key's default value to
 * a manifest path makes a copy for each browser folder present; deleting that value, or a key
 * above it, removes the copies. The fixture works in the XDG_CONFIG_HOME of the test process and
 * in the shared store, so it clears its part of both before and after a test.
 */
#include "platform/native_messaging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry_store.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryStore;

namespace {

const char kHostKey[] = "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\com.qzt.lomavert";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

platform::RegistryValue Text(const std::string& text) {
    platform::RegistryValue value;
    value.text = text;
    return value;
}

class NativeMessagingTest : public testing::Test {
protected:
    void SetUp() override {
        // The variable must be set for the test process: getenv gives null otherwise, and a path
        // cannot be built from that.
        config_ = std::getenv("XDG_CONFIG_HOME");
        for (const char* browser : {"google-chrome", "chromium", "BraveSoftware"}) {
            fs::remove_all(config_ / browser);
        }
        // The default store outlives a test, so a host key left in it would reach the next one.
        // The result is ignored because the key is often not there.
        RegistryStore::Default().DeleteKey(RegistryRoot::kCurrentUser, "SOFTWARE\\Google");
    }
    void TearDown() override { SetUp(); }

    fs::path config_;
    kesto::test::TempDir dir_;
};

}  // namespace

TEST_F(NativeMessagingTest, FoldersOfInstalledBrowsersOnly) {
    EXPECT_TRUE(platform::NativeMessagingHostFolders().empty());
    fs::create_directories(config_ / "google-chrome");
    // Brave's folder lies two levels down. Chromium has no folder here, so it must be absent from
    // the list, and Chrome comes before Brave.
    fs::create_directories(config_ / "BraveSoftware/Brave-Browser");
    EXPECT_EQ(platform::NativeMessagingHostFolders(),
              (std::vector<std::string>{(config_ / "google-chrome/NativeMessagingHosts").string(),
                                        (config_ / "BraveSoftware/Brave-Browser/NativeMessagingHosts")
                                            .string()}));
}

TEST_F(NativeMessagingTest, TheHostKeysValueInstallsTheManifestForEachBrowser) {
    fs::create_directories(config_ / "google-chrome");
    fs::create_directories(config_ / "chromium");
    const fs::path manifest = dir_ / "资源" / "chrome-extensions-host.json";
    fs::create_directories(manifest.parent_path());
    const std::string text = "{\n   \"name\" : \"com.qzt.lomavert\"\n}\n";
    // The temporary stream closes at the end of this statement, so the manifest is complete before
    // SetValue below causes it to be copied.
    std::ofstream(manifest, std::ios::binary) << text;

    auto& store = RegistryStore::Default();
    // SetValue fails on a key that does not exist, so the key comes first.
    ASSERT_TRUE(store.CreateKey(RegistryRoot::kCurrentUser, kHostKey));
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kHostKey, "", Text(manifest.string())));
    for (const char* browser : {"google-chrome", "chromium"}) {
        EXPECT_EQ(ReadAll(config_ / browser / "NativeMessagingHosts/com.qzt.lomavert.json"), text)
            << browser;
    }
    EXPECT_FALSE(fs::exists(config_ / "BraveSoftware"));

    // Another value of the key is no manifest.
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kHostKey, "other", Text("x")));
    EXPECT_EQ(ReadAll(config_ / "chromium/NativeMessagingHosts/com.qzt.lomavert.json"), text);

    // Deleting the key (here through a parent) removes the copies.
    ASSERT_TRUE(store.DeleteKey(RegistryRoot::kCurrentUser, "software\\google\\chrome"));
    EXPECT_FALSE(fs::exists(config_ / "google-chrome/NativeMessagingHosts/com.qzt.lomavert.json"));
    EXPECT_FALSE(fs::exists(config_ / "chromium/NativeMessagingHosts/com.qzt.lomavert.json"));
}

TEST_F(NativeMessagingTest, MissingManifestAndRemoval) {
    fs::create_directories(config_ / "chromium");
    EXPECT_FALSE(platform::InstallNativeMessagingHost((dir_ / "missing.json").string()));
    EXPECT_FALSE(fs::exists(config_ / "chromium/NativeMessagingHosts/com.qzt.lomavert.json"));
    // Removal succeeds even when no copy was ever installed.
    EXPECT_TRUE(platform::RemoveNativeMessagingHost());

    std::ofstream(dir_ / "m.json") << "{}";
    EXPECT_TRUE(platform::InstallNativeMessagingHost((dir_ / "m.json").string()));
    auto& store = RegistryStore::Default();
    ASSERT_TRUE(store.CreateKey(RegistryRoot::kCurrentUser, kHostKey));
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kHostKey, "", Text((dir_ / "m.json").string())));
    // Here the key itself stays; losing its default value is enough to remove the copy.
    ASSERT_TRUE(store.DeleteValue(RegistryRoot::kCurrentUser, kHostKey, ""));
    EXPECT_FALSE(fs::exists(config_ / "chromium/NativeMessagingHosts/com.qzt.lomavert.json"));
}
