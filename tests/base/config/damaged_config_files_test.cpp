// A damaged settings file gives way to the defaults as before, but is first kept beside itself as
// name + ".bad", with one warn record in the process log naming the file and the reason.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/config/cached_json_config.h"
#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "platform/damaged_file.h"
#include "platform/registry_store.h"
#include "tests/support/file_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

using kesto::test::read_file;
using kesto::test::write_file;

// Both path and load are callables, so nothing is looked up or read until the loop reaches the
// case and has put the damaged content in place. The content is a plain C string, which means a
// case cannot hold an embedded zero byte.
struct DamagedFileCase {
    const char* name;
    std::function<std::string()> path;
    const char* content;
    std::function<void()> load;
    const char* reason;  // part of the record
};

// The warn records that name `path`.
std::vector<std::string> damage_records(const kesto::test::LogCapture& log, const std::string& path) {
    std::vector<std::string> found;
    // The level is not filtered here. Callers test for the "(warn)" prefix themselves, so a record
    // of another level still counts and then fails there. The path also matches inside path +
    // ".bad", since it is a prefix of that name.
    for (const std::string& r : log.records())
        if (r.find("KeepDamagedFile") != std::string::npos && r.find(path) != std::string::npos) found.push_back(r);
    return found;
}

// Runs one damage per row through the real loader: clear an old copy, write the content, load,
// then compare the copy byte for byte and check the single record. Rows differ in the reason,
// because text that does not parse is reported differently from JSON of the wrong shape.
TEST(DamagedConfigFilesTest, EachIsKeptAsBadWithOneWarnRecord) {
    // Captured by value in both lambdas of the registry row, so the file that is damaged and the
    // file the store opens have the same name.
    const std::string registry = (kesto::test::root() / "damaged-registry.json").string();
    const DamagedFileCase cases[] = {
        {"user.json truncated", [] { return UserInfoStore::path(); },
         R"({"access_token":"secret-token","user_id":123,"nick)",
         [] {
             UserInfoStore::reset_for_testing();
             UserInfoStore::load();
         },
         "not JSON"},
        {"user.json of the wrong kind", [] { return UserInfoStore::path(); }, R"({"user_id":"abc"})",
         [] {
             // This text parses, but user_id is a string where a sound record has a number, so the
             // reason is about the record and not about the JSON.
             UserInfoStore::reset_for_testing();
             UserInfoStore::load();
         },
         "unusable record"},
        {"gen_cfg.json", [] { return AppConfig::instance().get_settings_file_path(); }, "\x01garbage{",
         [] { AppConfig::instance().load(); }, "not JSON"},
        {"hot_keys.json", [] { return HotKeyConfig::path(); }, "[{\"key_code\":",
         [] {
             HotKeyConfig::reset_for_testing();
             HotKeyConfig::load_or_create();
         },
         "not JSON"},
        {"hot_keys.json not a list", [] { return HotKeyConfig::path(); }, R"({"key_code":1})",
         [] {
             // Valid JSON again, but the root is an object holding one entry instead of an array
             // of entries.
             HotKeyConfig::reset_for_testing();
             HotKeyConfig::load_or_create();
         },
         "not a list"},
        {"point.json", [] { return BuryingPointConfig::path(); }, "push_status=1",
         [] {
             BuryingPointConfig::reset_for_testing();
             BuryingPointConfig::load();
         },
         "not JSON"},
        {"registry.json", [registry] { return registry; }, "{\"HKEY_CURRENT_USER\":",
         [registry] {
             // Every look-up reads the file again: still one record.
             platform::RegistryStore store(registry);
             store.KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\x");
             store.KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\y");
         },
         "not JSON"},
    };
    for (const DamagedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count of one below covers this case alone and not the
        // records of the rows before it.
        kesto::test::LogCapture log;
        const std::string path = c.path();
        // An old copy must go first: it could satisfy the exists check without anything being
        // kept, or push the new copy to a numbered name such as ".bad.1".
        fs::remove(path + ".bad");
        write_file(path, c.content);
        c.load();
        // A failed ASSERT leaves the whole test, not just this turn of the loop, so the rows after
        // it do not run and the files of this one stay on disk.
        ASSERT_TRUE(fs::exists(path + ".bad"));
        EXPECT_EQ(read_file(path + ".bad"), c.content);
        const std::vector<std::string> records = damage_records(log, path);
        ASSERT_EQ(records.size(), 1u) << log.text();
        // rfind with position 0 can match only at the start, so this is a prefix test on the
        // level.
        EXPECT_EQ(records[0].rfind("(warn)", 0), 0u) << records[0];
        EXPECT_NE(records[0].find(c.reason), std::string::npos) << records[0];
        EXPECT_NE(records[0].find(path + ".bad"), std::string::npos) << records[0];
        // Some loaders write their defaults to this path, and two rows each use user.json and
        // hot_keys.json. Removing the file, present or not, gives the next row a clean start.
        fs::remove(path);
        fs::remove(path + ".bad");
    }
}

// Empty, a folder, or unreadable: each settings file gives way to its defaults the same way as
// one that does not parse: kept aside (a folder moved aside), one warn record with the reason.
TEST(DamagedConfigFilesTest, EveryKindOfDamageIsKeptAndReported) {
    // Unlike DamagedFileCase this has no content or reason: those come from the kind of damage,
    // and each store is crossed with each kind, 7 by 3, or 21 combinations.
    struct Store {
        const char* name;
        std::function<std::string()> path;
        std::function<void()> load;
    };
    const Store stores[] = {
        {"gen_cfg.json", [] { return AppConfig::instance().get_settings_file_path(); },
         [] { AppConfig::instance().load(); }},
        {"user.json", [] { return UserInfoStore::path(); },
         [] {
             UserInfoStore::reset_for_testing();
             UserInfoStore::load();
         }},
        {"hot_keys.json", [] { return HotKeyConfig::path(); },
         [] {
             HotKeyConfig::reset_for_testing();
             HotKeyConfig::load_or_create();
         }},
        {"point.json", [] { return BuryingPointConfig::path(); },
         [] {
             BuryingPointConfig::reset_for_testing();
             BuryingPointConfig::load();
         }},
        {"qrcode.json", [] { return QrCodeConfig::path(); },
         [] {
             QrCodeConfig::reset_for_testing();
             QrCodeConfig::load();
         }},
        {"sid.txt", [] { return AppIdentity::device_code_path(); },
         [] {
             AppIdentity::reset_for_testing();
             AppIdentity::get_device_code();
         }},
        {"registry.json", [] { return (kesto::test::root() / "damaged-kinds-registry.json").string(); },
         [] {
             // Every look-up reads the file again: still one record.
             platform::RegistryStore store((kesto::test::root() / "damaged-kinds-registry.json").string());
             store.KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\x");
             store.KeyExists(platform::RegistryRoot::kCurrentUser, "Software\\y");
         }},
    };
    enum class Damage { kEmpty, kFolder, kUnreadable };
    // The reason is matched as a substring of the record. The last one ends in the system's text
    // for a refused open, so it depends on the error being a permission error.
    const struct {
        const char* name;
        Damage damage;
        const char* reason;
    } kinds[] = {
        {"empty", Damage::kEmpty, "empty file"},
        {"folder", Damage::kFolder, "a folder, not a file"},
        {"unreadable", Damage::kUnreadable, "unreadable: Permission denied"},
    };
    for (const Store& store : stores) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(store.name) + ", " + kind.name);
            const std::string path = store.path();
            // remove_all is needed instead of remove because either name may be a folder, and
            // remove throws on one that is not empty.
            fs::remove_all(path);
            fs::remove_all(path + ".bad");
            // Written for the unreadable kind only. It is well-formed JSON, so that file is
            // damaged by its mode and not by its syntax.
            const std::string content = "[\"what the user had\"]";
            if (kind.damage == Damage::kFolder) {
                fs::create_directories(path);
            } else {
                write_file(path, kind.damage == Damage::kEmpty ? "" : content);
                // The mode is cleared after the write, as a file with mode 0 could not be opened
                // for writing by an ordinary user.
                if (kind.damage == Damage::kUnreadable) ::chmod(path.c_str(), 0);
            }
            kesto::test::LogCapture log;
            {
                // A process with the power to override permissions, such as root, would read a
                // mode 0 file regardless. That power is dropped for the load alone and is back
                // when the block ends, before the checks read the copy.
                kesto::test::ScopedNoReadOverride no_override;
                store.load();
            }
            const std::vector<std::string> records = damage_records(log, path);
            ASSERT_EQ(records.size(), 1u) << log.text();
            EXPECT_EQ(records[0].rfind("(warn)", 0), 0u) << records[0];
            EXPECT_NE(records[0].find(kind.reason), std::string::npos) << records[0];
            if (kind.damage == Damage::kFolder) {
                // Set aside, so the saves after it land (the defaults some loads write).
                EXPECT_TRUE(fs::is_directory(path + ".bad"));
                // Asks only that no folder is left, not that nothing is there, since a loader may
                // already have written its defaults under the freed name.
                EXPECT_FALSE(fs::is_directory(path));
                EXPECT_NE(records[0].find("kept as " + path + ".bad"), std::string::npos) << records[0];
            } else {
                ASSERT_TRUE(fs::exists(path + ".bad"));
                EXPECT_NE(records[0].find(path + ".bad"), std::string::npos) << records[0];
                EXPECT_EQ(read_file(path + ".bad"), kind.damage == Damage::kEmpty ? "" : content);
            }
            fs::remove_all(path);
            fs::remove_all(path + ".bad");
        }
    }
    // The last loads ran on damaged files, and these stores keep their state between calls, so it
    // is cleared for the tests that follow in the same process.
    UserInfoStore::reset_for_testing();
    HotKeyConfig::reset_for_testing();
    BuryingPointConfig::reset_for_testing();
    QrCodeConfig::reset_for_testing();
    AppIdentity::reset_for_testing();
}

// gen_cfg.json, a link to a large file of the user's, is set aside as gen_cfg.json.bad, still that
// link. Damaged again at later starts, each copy is a file made afresh beside it: nothing is
// written through the link, and no copy goes over an earlier one.
TEST(DamagedConfigFilesTest, ACopyNeverGoesThroughALinkOrOverAnEarlierCopy) {
    const std::string path = AppConfig::instance().get_settings_file_path();
    // Copies an earlier test of this process kept would take the names this one checks.
    const auto remove_copies = [&path] {
        // Matching on the prefix catches ".bad" and every numbered copy. Where an entry is a link,
        // remove_all deletes the link and leaves its target.
        const std::string prefix = fs::path(path).filename().string() + ".bad";
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(path).parent_path()))
            if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(e.path());
    };
    remove_copies();
    const fs::path large = kesto::test::root() / "dotfiles" / "gen_cfg.json";
    const std::string head = "the user's own large file";
    write_file(large, head);
    // Grows the file to one byte past the limit. The added bytes read as zero, while the head
    // stays at the front as a marker to check later.
    fs::resize_file(large, platform::kMaxOwnFileBytes + 1);
    fs::remove(path);
    fs::create_symlink(large, path);
    kesto::test::LogCapture log;
    AppConfig::instance().load();
    // is_symlink looks at the entry itself without following it. This must hold before the loop
    // below, whose write_file would otherwise go through a link still standing at path and into
    // the large file.
    ASSERT_TRUE(fs::is_symlink(path + ".bad"));

    // The two contents have to differ, because the same damage twice is kept once. With ".bad"
    // taken by the link, the empty file becomes ".bad.1" and the cut-off JSON ".bad.2".
    const char* damaged[] = {"", "{\"locked\": "};
    for (const char* content : damaged) {
        write_file(path, content);
        AppConfig::instance().load();
    }

    // Size and head are checked together: the size shows truncation or growth, the head shows an
    // overwrite that left the length alone.
    EXPECT_EQ(fs::file_size(large), platform::kMaxOwnFileBytes + 1);
    std::ifstream in(large, std::ios::binary);
    std::string first(head.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_EQ(first, head);
    EXPECT_EQ(fs::read_symlink(path + ".bad"), large);
    EXPECT_EQ(read_file(path + ".bad.1"), damaged[0]);
    EXPECT_EQ(read_file(path + ".bad.2"), damaged[1]);
    for (const char* copy : {".bad", ".bad.1", ".bad.2"}) {
        bool said = false;
        // The comma closes the name in the record. Without it the search for ".bad" would also be
        // met by a record about ".bad.1".
        for (const std::string& r : damage_records(log, path))
            said = said || r.find("kept as " + path + copy + ",") != std::string::npos;
        EXPECT_TRUE(said) << copy << "\n" << log.text();
    }
    fs::remove(path);
    remove_copies();
    fs::remove(large);
}

// A file damaged the same way at every start is kept once: the copies do not pile up.
TEST(DamagedConfigFilesTest, TheSameDamageAtEveryStartIsKeptOnce) {
    const std::string path = AppConfig::instance().get_settings_file_path();
    for (const char* name : {"", ".bad", ".bad.1"}) fs::remove(path + name);
    write_file(path, "{\"locked\": ");
    kesto::test::LogCapture log;
    AppConfig::instance().load();
    // The file is not written again between the two loads, so the second finds the same damage
    // only because the first copied the file and left the original in place.
    AppConfig::instance().load();
    EXPECT_EQ(read_file(path + ".bad"), "{\"locked\": ");
    EXPECT_FALSE(fs::exists(path + ".bad.1"));
    const std::vector<std::string> records = damage_records(log, path);
    // Each load still reports, hence two records, but the second names the copy that already
    // exists instead of a new one.
    ASSERT_EQ(records.size(), 2u) << log.text();
    EXPECT_NE(records[1].find("kept as " + path + ".bad,"), std::string::npos) << records[1];
    for (const char* name : {"", ".bad"}) fs::remove(path + name);
}

// The counterpart of the tests above: a good user record and an empty hot key list go through the
// same loaders and must leave neither a copy nor a record.
TEST(DamagedConfigFilesTest, SoundFilesAreNotKept) {
    kesto::test::LogCapture log;
    write_file(UserInfoStore::path(), R"({"user_id":5,"access_token":"t"})");
    UserInfoStore::reset_for_testing();
    EXPECT_TRUE(UserInfoStore::load());
    write_file(HotKeyConfig::path(), "[]");  // an empty list: the defaults, nothing damaged
    HotKeyConfig::reset_for_testing();
    HotKeyConfig::load_or_create();
    EXPECT_FALSE(fs::exists(UserInfoStore::path() + ".bad"));
    EXPECT_FALSE(fs::exists(HotKeyConfig::path() + ".bad"));
    // Goes through all captured records, not just those naming the two paths, so a report about
    // some other file would fail here too.
    for (const std::string& r : log.records()) EXPECT_EQ(r.find("KeepDamagedFile"), std::string::npos) << r;
    fs::remove(UserInfoStore::path());
    fs::remove(HotKeyConfig::path());
    UserInfoStore::reset_for_testing();
    HotKeyConfig::reset_for_testing();
}

}  // namespace
