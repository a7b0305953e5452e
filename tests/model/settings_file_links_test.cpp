// Writes go where reads come from: every file the program writes whole and reads back for itself,
// kept by the user as a link into a dotfiles folder, is written through the link (the file it
// names holds the new content, the link stays); a link the reader would not follow and a folder
// in the file's place are set aside and logged, and the write lands.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/data_move_record.h"
#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "model/local_task_list.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/autostart.h"
#include "platform/damaged_file.h"
#include "platform/registry_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::write_file;

mode_t KindAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// One file the program writes: where it lives, and a write that puts `mark` into it.
struct WrittenFile {
    const char* name;
    std::function<std::string()> path;
    std::function<bool(const std::string& mark)> write;
    // What the file holds after the write, seen through whatever is at its path.
    std::function<bool(const std::string& text, const std::string& mark)> holds = [](const std::string& text,
                                                                                   const std::string& mark) {
        return text.find(mark) != std::string::npos;
    };
    // The write leaves no file of the program's own at the path (the last move ended).
    bool removes_own_file = false;
};

std::string registry_path() { return (kesto::test::root() / "linked-registry.json").string(); }

const std::vector<WrittenFile>& written_files() {
    static const std::vector<WrittenFile> files = {
        {"gen_cfg.json, a user switch", [] { return AppConfig::instance().get_settings_file_path(); },
         [](const std::string& mark) { return AppConfig::instance().set("uid", mark); }},
        {"user.json, a sign-in", [] { return UserInfoStore::path(); },
         [](const std::string& mark) {
             Json::Value record(Json::objectValue);
             record["user_id"] = 7;
             record["nick"] = mark;
             return UserInfoStore::set(record);
         }},
        {"user.json, a sign-out", [] { return UserInfoStore::path(); },
         [](const std::string& mark) {
             Json::Value record(Json::objectValue);
             record["user_id"] = 7;
             record["nick"] = mark;
             record["access_token"] = "secret-token";
             return UserInfoStore::set(record) && UserInfoStore::blank_access_token();
         },
         [](const std::string& text, const std::string& mark) {
             return text.find(mark) != std::string::npos && text.find("secret-token") == std::string::npos;
         }},
        {"hot_keys.json", [] { return HotKeyConfig::path(); },
         [](const std::string& mark) {
             std::vector<HotKeyEntry> list = HotKeyConfig::defaults();
             list[0].desc = mark;
             HotKeyConfig::set_list(list);
             return HotKeyConfig::save();
         }},
        {"point.json", [] { return BuryingPointConfig::path(); },
         [](const std::string& mark) { return BuryingPointConfig::save(R"({"invalid_count": ")" + mark + R"("})"); }},
        {"registry.json", registry_path,
         [](const std::string& mark) {
             platform::RegistryStore store(registry_path());
             const auto root = platform::RegistryRoot::kCurrentUser;
             return store.CreateKey(root, "Software\\Kesto") &&
                    store.SetValue(root, "Software\\Kesto", "mark", {platform::RegistryValueType::kString, mark, 0});
         }},
        {"the autostart entry", platform::AutostartEntryPath,
         [](const std::string& mark) { return platform::WriteAutostartEntry("/usr/bin/kesto --" + mark); }},
        {"local_task_list.json", local_task_list_path,
         [](const std::string& mark) {
             ModelError error;
             return MExports::local_task_list_insert(mark, error);
         }},
        {"data_move.json, a move begins", DataMoveRecord::path,
         [](const std::string& mark) { return DataMoveRecord::Add({"/moved/" + mark, "/old", "token"}); }},
        {"data_move.json, a move ends", DataMoveRecord::path,
         [](const std::string& mark) {
             return DataMoveRecord::Add({"/moved/" + mark, "/old", "token"}) && DataMoveRecord::Remove("/moved/" + mark);
         },
         [](const std::string& text, const std::string&) {
             Json::Value list;
             return Json::Reader().parse(text, list) && list.isArray() && list.empty();
         },
         true},
    };
    return files;
}

class SettingsFileLinksTest : public ::testing::Test {
protected:
    SettingsFileLinksTest() : uid_(AppConfig::instance().get("uid")) {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    ~SettingsFileLinksTest() override {
        AppConfig::instance().set("uid", uid_);
        UserInfoStore::reset_for_testing();
        HotKeyConfig::reset_for_testing();
        BuryingPointConfig::reset_for_testing();
    }

    // Clears the file's place and what earlier cases set aside there.
    static void clear(const std::string& path) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path(), ignored)) {
            if (entry.path().filename().string().rfind(fs::path(path).filename().string() + ".bad", 0) == 0)
                fs::remove_all(entry.path(), ignored);
        }
        UserInfoStore::reset_for_testing();
        HotKeyConfig::reset_for_testing();
        BuryingPointConfig::reset_for_testing();
    }

    // The names in `folder`.
    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::string uid_;
    kesto::test::TempDir dir_;
};

// A link to the user's own file, or a chain of two: the write replaces the file the last link
// names, in its own folder (nothing left beside it), and every link stays as it was.
TEST_F(SettingsFileLinksTest, AWriteThroughALinkToTheUsersFileKeepsTheLink) {
    int serial = 0;
    for (const WrittenFile& file : written_files()) {
        for (const bool chain : {false, true}) {
            SCOPED_TRACE(std::string(file.name) + (chain ? ", a chain of two links" : ", a link"));
            const std::string path = file.path();
            clear(path);
            fs::create_directories(fs::path(path).parent_path());
            const fs::path dotfiles = dir_ / ("dotfiles" + std::to_string(++serial));
            const fs::path named = dotfiles / "settings";
            write_file(named, "[]");
            fs::path link_target = named;
            if (chain) {
                link_target = dotfiles / "middle";
                fs::create_symlink(named, link_target);
            }
            fs::create_symlink(link_target, path);
            const std::string mark = "mark" + std::to_string(serial);

            EXPECT_TRUE(file.write(mark));

            if (KindAt(path) != S_IFLNK) {
                ADD_FAILURE() << "the link was replaced";
                clear(path);
                continue;
            }
            EXPECT_EQ(fs::read_symlink(path), link_target);
            EXPECT_EQ(KindAt(named), S_IFREG);
            EXPECT_TRUE(file.holds(read_file(named), mark)) << read_file(named);
            const std::vector<std::string> expected =
                chain ? std::vector<std::string>{"middle", "settings"} : std::vector<std::string>{"settings"};
            EXPECT_EQ(names_in(dotfiles), expected) << "something left beside the named file";
            clear(path);
        }
    }
}

// What a read would not follow or take (a folder in the file's place, a link to another user's
// file or to one larger than the program writes) is set aside with one record naming it and why,
// what it names untouched, and the write lands in a file of the program's at the path.
TEST_F(SettingsFileLinksTest, WhatAReadWouldNotTakeIsSetAsideAndTheWriteLands) {
    enum class Odd { kFolder, kOtherUsersLink, kLargeFileLink };
    const struct {
        const char* name;
        Odd odd;
        const char* reason;
    } kinds[] = {
        {"a folder", Odd::kFolder, "a folder, not a file"},
        {"a link to another user's file", Odd::kOtherUsersLink, "another user's file"},
        {"a link to a file over the bound", Odd::kLargeFileLink, "larger than the program ever writes it"},
    };
    const fs::path others = dir_ / "another-user" / "settings.json";
    write_file(others, R"({"theirs":1})");
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0) << std::strerror(errno);
    const fs::path large = dir_ / "dotfiles" / "large.json";
    write_file(large, "the user's own large file");
    fs::resize_file(large, platform::kMaxOwnFileBytes + 1);
    int serial = 0;
    for (const WrittenFile& file : written_files()) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(file.name) + ", " + kind.name);
            const std::string path = file.path();
            clear(path);
            fs::create_directories(fs::path(path).parent_path());
            switch (kind.odd) {
                case Odd::kFolder:
                    write_file(fs::path(path) / "inside", "the user's");
                    break;
                case Odd::kOtherUsersLink:
                    fs::create_symlink(others, path);
                    break;
                case Odd::kLargeFileLink:
                    fs::create_symlink(large, path);
                    break;
            }
            const std::string mark = "odd" + std::to_string(++serial);
            platform::ForgetUnreportedFilesForTesting();
            kesto::test::LogCapture log;

            EXPECT_TRUE(file.write(mark));

            if (file.removes_own_file) {
                EXPECT_EQ(KindAt(path), 0u);
            } else if (KindAt(path) != S_IFREG) {
                ADD_FAILURE() << "no file of the program's at the path";
            } else {
                EXPECT_TRUE(file.holds(read_file(path), mark)) << read_file(path);
            }
            const std::string aside = path + ".bad";
            if (kind.odd == Odd::kFolder) {
                EXPECT_EQ(KindAt(aside), S_IFDIR);
                if (KindAt(aside) == S_IFDIR) EXPECT_EQ(read_file(fs::path(aside) / "inside"), "the user's");
            } else {
                EXPECT_EQ(KindAt(aside), S_IFLNK);
                if (KindAt(aside) == S_IFLNK)
                    EXPECT_EQ(fs::read_symlink(aside), kind.odd == Odd::kLargeFileLink ? large : others);
            }
            std::vector<std::string> said;
            for (const std::string& r : log.records())
                if (r.find("damaged file " + path + " (") != std::string::npos) said.push_back(r);
            EXPECT_EQ(said.size(), 1u) << log.text();
            if (said.size() == 1) {
                EXPECT_NE(said[0].find(kind.reason), std::string::npos) << said[0];
                EXPECT_NE(said[0].find("kept as " + aside), std::string::npos) << said[0];
            }
            clear(path);
        }
    }
    EXPECT_EQ(read_file(others), R"({"theirs":1})");
    EXPECT_EQ(fs::file_size(large), platform::kMaxOwnFileBytes + 1);
    std::ifstream head(large, std::ios::binary);
    std::string first(25, '\0');
    head.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, "the user's own large file");
}

}  // namespace
