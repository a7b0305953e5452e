// A settings file written while the disk is full: the write is refused as a whole, the file keeps
// what it held before (so the next start reads it), no temporary file is left beside it, and the
// writer says it failed, on record too. A refused setting is not in effect and rides along with no
// later save; a sign-out still takes the access token off the disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "tests/support/file_faults.h"
#include "tests/support/log_capture.h"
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

// A folder in which no file can be made (the test's power to override permissions taken away
// for the while), its files still writable in place.
class ScopedNoNewFiles {
public:
    explicit ScopedNoNewFiles(fs::path folder) : folder_(std::move(folder)) {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~ScopedNoNewFiles() { fs::permissions(folder_, fs::perms::owner_all); }
    ScopedNoNewFiles(const ScopedNoNewFiles&) = delete;
    ScopedNoNewFiles& operator=(const ScopedNoNewFiles&) = delete;

private:
    fs::path folder_;
    kesto::test::ScopedNoReadOverride no_override_;
};

// The error records that name `path`.
int full_disk_records_naming(const kesto::test::LogCapture& log, const std::string& path) {
    int records = 0;
    for (const std::string& r : log.records()) {
        if (r.find(path) == std::string::npos) continue;
        ++records;
        EXPECT_EQ(r.rfind("(error)", 0), 0u) << r;
    }
    return records;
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
        {
            // Refused another way, with room for the log: the refusal is on record, naming the file.
            kesto::test::LogCapture log;
            {
                ScopedNoNewFiles no_new_files(fs::path(path).parent_path());
                EXPECT_FALSE(c.write(3));
            }
            EXPECT_EQ(full_disk_records_naming(log, path), 1) << log.text();
        }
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

// A setting the file refused is not in effect (nobody is told of it), no save of another setting
// writes it, and the next start reads the old value; asked for again with room, it goes in.
TEST(SettingsFullDiskTest, RefusedSettingIsNotInEffectNorWrittenByAnotherSave) {
    AppConfig& config = AppConfig::instance();
    const std::string path = config.get_settings_file_path();
    const std::string folder = config.get_app_data_dir() + "/users";
    const struct {
        const char* name;
        std::string old_value;
        std::string refused;
        std::function<bool(const std::string&)> set;
    } cases[] = {
        {"locked", "1", "0", [&](const std::string& v) { return config.set("locked", v); }},
        {"user_data_dir", folder + "-old", folder + "-new",
         [&](const std::string& v) { return config.set_user_data_dir(v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.set(c.old_value));
        ASSERT_TRUE(config.set("use_template", "1"));
        std::vector<std::string> told;
        config.set_change_hook([&](const std::string& name, const std::string&) { told.push_back(name); });
        // Gone with `told`, also when an assertion ends the case early.
        const std::unique_ptr<AppConfig, void (*)(AppConfig*)> unhook(&config, [](AppConfig* c) {
            c->set_change_hook(nullptr);
        });
        {
            kesto::test::ScopedFileSizeLimit full(8);
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(c.set(c.refused));
            EXPECT_FALSE(c.set(c.refused));  // still no room: still no success
        }
        EXPECT_EQ(config.get(c.name), c.old_value);
        EXPECT_TRUE(told.empty());
        // With room again another setting is saved: the refused value does not ride along.
        EXPECT_TRUE(config.set("use_template", "0"));
        Json::Value stored;
        ASSERT_TRUE(Json::Reader().parse(kesto::test::read_file(path), stored));
        EXPECT_EQ(stored[c.name].asString(), c.old_value);
        EXPECT_EQ(stored["use_template"].asString(), "0");
        config.load();  // the next start
        EXPECT_EQ(config.get(c.name), c.old_value);
        // The page asks again with the value it wants: now it goes in.
        EXPECT_TRUE(c.set(c.refused));
        ASSERT_TRUE(Json::Reader().parse(kesto::test::read_file(path), stored));
        EXPECT_EQ(stored[c.name].asString(), c.refused);
        EXPECT_EQ(told, (std::vector<std::string>{"use_template", c.name}));
    }
}

// A sign-out while the disk is full: the record cannot be written whole, yet the token leaves the
// file (blanked in place where the limit lets the old bytes be overwritten, else the file goes),
// one record says so, and the next start is not signed in with it.
TEST(SettingsFullDiskTest, SignOutLeavesNoTokenOnAFullDisk) {
    const std::string token = "secret-token-0123456789abcdef";
    const struct {
        const char* name;
        rlim_t limit;  // the token lies in the first 100 bytes of the file; 0: no new file instead
        bool file_stays;
    } cases[] = {{"old bytes writable", 100, true}, {"no byte writable", 8, false}, {"no new file", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value record(Json::objectValue);
        record["user_id"] = 12345;
        record["access_token"] = token;
        record["nickname"] = std::string(300, 'n');
        ASSERT_TRUE(UserInfoStore::set(record));
        const std::string path = UserInfoStore::path();
        ASSERT_NE(kesto::test::read_file(path).find(token), std::string::npos);
        kesto::test::LogCapture log;
        if (c.limit > 0) {
            kesto::test::ScopedFileSizeLimit full(c.limit);
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(UserInfoStore::blank_access_token());
        } else {
            ScopedNoNewFiles no_new_files(fs::path(path).parent_path());
            EXPECT_FALSE(UserInfoStore::blank_access_token());
        }
        EXPECT_EQ(UserInfoStore::get()["access_token"].asString(), "");
        EXPECT_EQ(fs::exists(path), c.file_stays);
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(kesto::test::read_file(entry.path().string()).find(token), std::string::npos)
                << entry.path();
        }
        // The log has room only when the disk is not full.
        if (c.limit == 0) {
            EXPECT_EQ(full_disk_records_naming(log, path), 1) << log.text();
        }
        // The next start.
        UserInfoStore::reset_for_testing();
        UserInfoStore::load();
        const Json::Value loaded = UserInfoStore::get();
        EXPECT_NE(loaded["access_token"].asString(), token);
        if (c.file_stays) {
            EXPECT_EQ(loaded["access_token"].asString(), "");
            EXPECT_EQ(loaded["user_id"].asInt(), 12345);
            EXPECT_EQ(loaded["nickname"].asString(), std::string(300, 'n'));
        } else {
            EXPECT_EQ(loaded["user_id"].asInt(), UserInfoStore::kSignedOutUserId);
        }
    }
}

// The same through a link to the user's own record (a dotfiles folder): the token leaves the
// file the link names, and the link stays.
TEST(SettingsFullDiskTest, SignOutThroughALinkLeavesNoTokenInTheLinkedFile) {
    const std::string token = "secret-token-0123456789abcdef";
    const std::string path = UserInfoStore::path();
    const fs::path named = kesto::test::root() / "dotfiles-full-disk" / "user.json";
    kesto::test::write_file(named, "{}");
    fs::remove(path);
    fs::create_symlink(named, path);
    Json::Value record(Json::objectValue);
    record["user_id"] = 12345;
    record["access_token"] = token;
    record["nickname"] = std::string(300, 'n');
    ASSERT_TRUE(UserInfoStore::set(record));
    ASSERT_NE(kesto::test::read_file(named).find(token), std::string::npos);
    {
        kesto::test::LogCapture log;
        kesto::test::ScopedFileSizeLimit full(100);
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(UserInfoStore::blank_access_token());
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(kesto::test::read_file(named).find(token), std::string::npos);
    UserInfoStore::reset_for_testing();
    UserInfoStore::load();
    EXPECT_EQ(UserInfoStore::get()["access_token"].asString(), "");
    EXPECT_EQ(UserInfoStore::get()["user_id"].asInt(), 12345);
    fs::remove(path);
    fs::remove(named);
    UserInfoStore::reset_for_testing();
}

}  // namespace
