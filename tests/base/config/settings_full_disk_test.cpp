// A settings file written while the disk is full: the write is refused as a whole, the file keeps
// what it held before (so the next start reads it), no temporary file is left beside it, and the
// writer says it failed.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

struct FullDiskSettingsCase {
    const char* name;
    std::function<std::string()> path;
    std::function<bool(int round)> write;  // writes a content that differs by round
};

Json::Value full_disk_user_record(int round) {
    Json::Value r(Json::objectValue);
    r["user_id"] = 1000 + round;
    r["access_token"] = "token-" + std::to_string(round);
    r["nickname"] = std::string(100, 'n');
    return r;
}

std::vector<HotKeyEntry> full_disk_hot_keys(int round) {
    std::vector<HotKeyEntry> list = HotKeyConfig::defaults();
    list[0].key_code = 0x41 + round;
    return list;
}

// Entries beside `path` whose names start with its own and are longer ("x.json.tmp.1.2").
int full_disk_leftovers_beside(const std::string& path) {
    const fs::path file(path);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > file.filename().string().size() && name.rfind(file.filename().string(), 0) == 0 &&
            name.find(".bad") == std::string::npos)
            ++found;
    }
    return found;
}

TEST(SettingsFullDiskTest, RefusedWriteKeepsTheOldFileAndFails) {
    const FullDiskSettingsCase cases[] = {
        {"gen_cfg.json", [] { return AppConfig::instance().get_settings_file_path(); },
         [](int round) { return AppConfig::instance().set("user_data_dir", "/data/folder-" + std::to_string(round)); }},
        {"user.json", [] { return UserInfoStore::path(); },
         [](int round) { return UserInfoStore::set(full_disk_user_record(round)); }},
        {"hot_keys.json", [] { return HotKeyConfig::path(); },
         [](int round) {
             HotKeyConfig::set_list(full_disk_hot_keys(round));
             return HotKeyConfig::save();
         }},
        {"point.json", [] { return BuryingPointConfig::path(); },
         [](int round) {
             return BuryingPointConfig::save(R"({"invalid_count":")" + std::to_string(round) +
                                             R"(","push_status":"1"})");
         }},
        {"qrcode.json", [] { return QrCodeConfig::path(); },
         [](int round) {
             return QrCodeConfig::save(R"({"androidLink":"a)" + std::to_string(round) + R"(","iosLink":"i"})");
         }},
    };
    for (const FullDiskSettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path();
        ASSERT_TRUE(c.write(1));
        const std::string before = kesto::test::read_file(path);
        ASSERT_GT(before.size(), 16u);
        bool written = true;
        {
            kesto::test::ScopedFileSizeLimit full(8);
            ASSERT_TRUE(full.active());
            written = c.write(2);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(kesto::test::read_file(path), before);
        EXPECT_EQ(full_disk_leftovers_beside(path), 0);
        // With room again the same content goes in whole.
        EXPECT_TRUE(c.write(2));
        const std::string after = kesto::test::read_file(path);
        EXPECT_NE(after, before);
        Json::Value parsed;
        EXPECT_TRUE(Json::Reader().parse(after, parsed)) << after;
    }
}

TEST(SettingsFullDiskTest, SettingKeptInMemoryIsSavedWhenAskedAgain) {
    AppConfig& config = AppConfig::instance();
    ASSERT_TRUE(config.set("novice_guide", "0"));
    ASSERT_TRUE(config.set("novice_guide", "1"));
    const std::string path = config.get_settings_file_path();
    {
        kesto::test::ScopedFileSizeLimit full(8);
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(config.set("novice_guide", "2"));
        EXPECT_FALSE(config.set("novice_guide", "2"));  // still no room: still no success
    }
    EXPECT_EQ(config.get("novice_guide"), "2");
    Json::Value stored;
    ASSERT_TRUE(Json::Reader().parse(kesto::test::read_file(path), stored));
    EXPECT_EQ(stored["novice_guide"].asString(), "1");
    // The page asks again with the value it holds: the file catches up.
    EXPECT_TRUE(config.set("novice_guide", "2"));
    ASSERT_TRUE(Json::Reader().parse(kesto::test::read_file(path), stored));
    EXPECT_EQ(stored["novice_guide"].asString(), "2");
}

}  // namespace
