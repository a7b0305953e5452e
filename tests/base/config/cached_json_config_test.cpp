/*
 * Runs one set of checks on two stores, each a JSON object with two required members held in a
 * file and in a cache. kStores lists the static functions of both, and the test parameter is an
 * index into it. load fills the cache from the file, save replaces the file and then the cache,
 * and get answers from the cache. Each test starts with the cache reset and no file, so a test
 * that wants stored text writes it before calling load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <json/json.h>

#include "platform/damaged_file.h"
#include "tests/support/json_text.h"
#include "tests/support/test_env.h"
#include "base/config/cached_json_config.h"

namespace {

using kesto::test::parse_json_text;

namespace fs = std::filesystem;

using kesto::test::read_file;
using kesto::test::write_file;

// The two stores behave alike; every test runs on both.
struct Store {
    // Becomes the ending of the generated test names, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<std::string()> path;
    std::function<Json::Value()> defaults;
    std::function<void()> load;
    std::function<bool(const std::string&)> save;
    std::function<Json::Value()> get;
    std::function<void()> reset;
    const char* first;   // the two members
    const char* second;
};

// The entries are filled by position, so they must follow the order of the fields in Store.
const Store kStores[] = {
    {"point", BuryingPointConfig::path, BuryingPointConfig::defaults, BuryingPointConfig::load,
     BuryingPointConfig::save, BuryingPointConfig::get, BuryingPointConfig::reset_for_testing,
     "push_status", "invalid_count"},
    {"qrcode", QrCodeConfig::path, QrCodeConfig::defaults, QrCodeConfig::load, QrCodeConfig::save,
     QrCodeConfig::get, QrCodeConfig::reset_for_testing, "androidLink", "iosLink"},
};

class CachedJsonConfigTest : public ::testing::TestWithParam<int> {
protected:
    const Store& s() const { return kStores[GetParam()]; }
    void SetUp() override {
        s().reset();
        // remove_all also clears a folder, which one of the tests puts in the file's place.
        fs::remove_all(s().path());
    }
    void TearDown() override { SetUp(); }
};

TEST(CachedJsonConfigDefaults, Values) {
    const Json::Value point = BuryingPointConfig::defaults();
    EXPECT_EQ(point.size(), 2u);
    // The numbers are kept as strings, and the comparison includes the JSON type: an integer 1
    // would not be equal.
    EXPECT_EQ(point["push_status"], Json::Value("1"));
    EXPECT_EQ(point["invalid_count"], Json::Value("15"));
    const Json::Value qr = QrCodeConfig::defaults();
    EXPECT_EQ(qr.size(), 2u);
    EXPECT_TRUE(qr["androidLink"].isString());
    EXPECT_TRUE(qr["iosLink"].isString());
    EXPECT_EQ(fs::path(BuryingPointConfig::path()).filename(), "point.json");
    EXPECT_EQ(fs::path(QrCodeConfig::path()).filename(), "qrcode.json");
}

TEST_P(CachedJsonConfigTest, MissingFileIsWrittenWithTheDefaults) {
    s().load();
    EXPECT_EQ(s().get(), s().defaults());
    const std::string text = read_file(s().path());
    EXPECT_EQ(parse_json_text(text), s().defaults());
    // The five characters are the brace, the line end and an indent of three spaces.
    EXPECT_EQ(text.substr(0, 5), "{\n   ");  // styled
}

TEST_P(CachedJsonConfigTest, StoredValuesAreUsed) {
    Json::Value v(Json::objectValue);
    v[s().first] = "0";
    v[s().second] = "x";
    // A member that the store does not know is kept by load and not dropped.
    v["more"] = 3;
    write_file(s().path(), "{\"" + std::string(s().first) + "\": \"0\", \"" + s().second +
                               "\": \"x\", \"more\": 3}");
    s().load();
    EXPECT_EQ(s().get(), v);
}

TEST_P(CachedJsonConfigTest, UnusableFileIsIgnoredAndKept) {
    for (const char* text : {"", "{\"a\":", "not json"}) {
        SCOPED_TRACE(text);
        s().save(R"({"a": 1})");  // something other than the defaults in the cache
        write_file(s().path(), text);
        s().load();
        EXPECT_EQ(s().get(), s().defaults());
        // Only a missing file gets the defaults written to it; one that exists keeps its text,
        // even when it is empty.
        EXPECT_EQ(read_file(s().path()), text);
    }
}

TEST_P(CachedJsonConfigTest, MissingMemberGivesTheDefaultsAndResetsTheCache) {
    // With one required member absent, the other is not used either: "z" is discarded and both
    // values come from the defaults.
    write_file(s().path(), "{\"" + std::string(s().first) + "\": \"z\"}");
    s().load();
    EXPECT_EQ(s().get(), s().defaults());
    // The file is left as it was; the cache now holds the defaults.
    EXPECT_EQ(parse_json_text(read_file(s().path())).size(), 1u);
}

TEST_P(CachedJsonConfigTest, SaveReplacesFileAndCache) {
    const std::string text =
        "{\"" + std::string(s().first) + "\": \"a\\\"b\", \"" + s().second + "\": \"c\"}";
    EXPECT_TRUE(s().save(text));
    EXPECT_EQ(s().get(), parse_json_text(text));
    EXPECT_EQ(parse_json_text(read_file(s().path())), parse_json_text(text));
    // Clearing the cache makes the next value come from the file, which shows that the escaped
    // quote survived writing and reading.
    s().reset();
    s().load();
    EXPECT_EQ(s().get()[s().first].asString(), "a\"b");
}

TEST_P(CachedJsonConfigTest, SaveOfNonJsonKeepsTheFileAndTheCache) {
    const std::string text = "{\"" + std::string(s().first) + "\": \"1\", \"" + s().second + "\": \"2\"}";
    ASSERT_TRUE(s().save(text));
    const Json::Value before = s().get();
    const std::string file = read_file(s().path());
    // The text is parsed before anything is written, so a refused save touches neither the file
    // nor the cache.
    EXPECT_FALSE(s().save("{oops"));
    EXPECT_EQ(read_file(s().path()), file);
    EXPECT_EQ(s().get(), before);
}

// A write that fails leaves the old file and the cached value as they were.
TEST_P(CachedJsonConfigTest, FailedWriteKeepsTheOldFileAndTheCache) {
    const std::string old_text = "{\"" + std::string(s().first) + "\": \"old\", \"" + s().second + "\": \"2\"}";
    const std::string new_text = "{\"" + std::string(s().first) + "\": \"new\", \"" + s().second + "\": \"2\"}";
    ASSERT_TRUE(s().save(old_text));
    const std::string file = read_file(s().path());
    const fs::path folder = fs::path(s().path()).parent_path();
    {
        // A process with root's rights would pass the permission check and the save would succeed,
        // so those rights are given up for this block.
        kesto::test::ScopedNoPermissionOverride no_override;
        ASSERT_TRUE(no_override.held());
        // Taking write permission from the folder stops new files and renames but not writing into
        // an existing file. The failure therefore shows that save puts a new file beside the old
        // one.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(s().save(new_text));
        // Restored before going on, because the steps below and TearDown have to delete and create
        // entries in this folder.
        fs::permissions(folder, fs::perms::owner_all);
    }
    EXPECT_EQ(read_file(s().path()), file);
    EXPECT_EQ(s().get()[s().first], "old");

    // A folder in the file's place is set aside with what it holds, and the save lands.
    fs::remove(s().path());
    fs::create_directory(s().path());
    write_file(fs::path(s().path()) / "inside", "x");
    // The name must be asked for before the save, since the save then uses it for the folder it
    // moves away.
    const std::string aside = platform::FreeDamagedCopyName(s().path());
    EXPECT_TRUE(s().save(new_text));
    EXPECT_EQ(read_file(fs::path(aside) / "inside"), "x");
    EXPECT_NE(read_file(s().path()).find("\"new\""), std::string::npos) << read_file(s().path());
    EXPECT_EQ(s().get()[s().first], "new");
    fs::remove_all(s().path());
    // TearDown clears only the store's own path, so the folder set aside is deleted here.
    fs::remove_all(aside);
}

TEST_P(CachedJsonConfigTest, NonObjectValuesFallBackToTheDefaults) {
    for (const char* text : {"[1, 2]", "\"text\"", "null", "12"}) {
        SCOPED_TRACE(text);
        // These texts are valid JSON, so save accepts them, unlike "{oops". Their shape matters
        // only when the value is read, and get then gives the defaults.
        EXPECT_TRUE(s().save(text));
        EXPECT_EQ(s().get(), s().defaults());
        write_file(s().path(), text);
        s().load();
        EXPECT_EQ(s().get(), s().defaults());
    }
}

// The values are indexes into kStores, so a further store needs its index added here, or its tests
// will not run. The generator names the tests by store, for example with the ending "point" in
// place of 0.
INSTANTIATE_TEST_SUITE_P(Stores, CachedJsonConfigTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kStores[info.param].name);
                         });

}  // namespace
