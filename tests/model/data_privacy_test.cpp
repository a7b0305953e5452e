// Everything the data core writes for a new user, under a loose umask: folders 0700, files 0600.
// Files other layers add (web storage, crash dumps, console log, partial downloads, the
// single-instance socket) belong in the same table, in their own tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/config/cached_json_config.h"
#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "base/logger.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_db.h"
#include "storage/sqlite_db.h"
#include "tests/model/model_test_util.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::file_mode;
using kesto::test::ScopedUmask;

// The journal a write transaction makes beside the database takes the database's mode.
unsigned journal_file_mode(const fs::path& database) {
    SQLiteDB db;
    db.open(database.string());
    db.execute("BEGIN IMMEDIATE; PRAGMA user_version=7;");
    const unsigned mode = file_mode(database.string() + "-journal");
    db.execute("ROLLBACK");
    return mode;
}

class DataPrivacyTest : public ::testing::TestWithParam<mode_t> {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance();
    }
    ~DataPrivacyTest() override { Logger::instance().reset_for_testing(); }
};

INSTANTIATE_TEST_SUITE_P(Umasks, DataPrivacyTest, ::testing::Values(022, 000),
                         [](const auto& info) { return info.param == 0 ? "umask000" : "umask022"; });

TEST_P(DataPrivacyTest, ANewUsersTreeHasNoGroupOrOtherBits) {
    ScopedUmask umask(GetParam());
    const fs::path app = AppConfig::instance().get_app_data_dir();
    // A new user on a fresh data folder (what an earlier case in this process made goes).
    for (const auto& entry : fs::directory_iterator(app)) fs::remove_all(entry.path());
    MExports::set_app_data_dir(app.string());
    const std::string id = GetParam() == 0 ? "user000" : "user022";
    const fs::path user = app / id;

    Logger::instance().reset_for_testing();
    Logger::instance().setLogFileName((app / "commonlog.txt").string());
    LogSite("Common", LOG_LEVEL_WARN, "DataPrivacyTest").write("a record");

    ASSERT_TRUE(AppConfig::instance().save());
    UserInfoStore::reset_for_testing();
    ASSERT_TRUE(UserInfoStore::set(UserInfoStore::signed_out_record()));
    ASSERT_TRUE(BuryingPointConfig::save(R"({"invalid_count": "15", "push_status": "1"})"));
    ASSERT_TRUE(QrCodeConfig::save(R"({"androidLink": "a", "iosLink": "i"})"));
    HotKeyConfig::load_or_create();
    ASSERT_FALSE(AppIdentity::create_device_code().empty());
    ModelError error;
    ASSERT_TRUE(MExports::local_task_list_insert("task-1", error)) << error.message;
    { Kesto::StatisticsDB stat; }

    ASSERT_TRUE(MExports::set_user_id(id));
    kesto::test::TempDir outside;  // the user's own picture, readable by all
    const fs::path picture = outside / "picture.png";
    kesto::test::write_file(picture, "\x89PNG\r\n\x1a\n picture bytes");
    fs::permissions(picture, fs::perms(0644), fs::perm_options::replace);
    XResource::ResourceObject record;
    bool did_exist = false;
    ASSERT_TRUE(MExports::resource_create_from_file(picture.u16string(), 1, record, did_exist,
                                                    error, "data:image/png;base64,iVBORw0KGgo="))
        << error.message;
    ASSERT_FALSE(record.thumb_local_url.empty());

    const std::map<fs::path, unsigned> table = {
        {app, 0700},
        {app / "commonlog.txt", 0600},
        {app / "gen_cfg.json", 0600},
        {app / "user.json", 0600},
        {app / "point.json", 0600},
        {app / "qrcode.json", 0600},
        {app / "hot_keys.json", 0600},
        {app / "sid.txt", 0600},
        {app / "local_task_list.json", 0600},
        {app / "stat.db", 0600},
        {user, 0700},
        {user / (id + ".db"), 0600},
        {user / (id + "_rss.db"), 0600},
        {user / (id + "_todo.db"), 0600},
        {user / (id + "_clockin.db"), 0600},
        {user / (id + "_account.db"), 0600},
        {user / "note-data", 0700},
        {user / "note-data/resource", 0700},
        {user / "note-data/thumb", 0700},
        {user / "note-data/resourcebill", 0700},
        {fs::path(record.thumb_local_url), 0600},
    };
    for (const auto& [path, mode] : table) EXPECT_EQ(file_mode(path), mode) << path;

    // The journals of the databases, too (the book is encrypted: its key is the store's own).
    for (const std::string suffix : {".db", "_rss.db", "_todo.db", "_clockin.db"}) {
        EXPECT_EQ(journal_file_mode(user / (id + suffix)), 0600u) << suffix;
    }
    EXPECT_EQ(journal_file_mode(app / "stat.db"), 0600u);

    // And nothing else in the tree is open to others, whatever its name.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        const unsigned mode = file_mode(entry.path());
        EXPECT_EQ(mode & 077, 0u) << entry.path() << " " << std::oct << mode;
        if (entry.is_regular_file()) ++files;
    }
    EXPECT_GE(files, 16u);  // the attachment copy among them
    // The user's own picture keeps its mode.
    EXPECT_EQ(file_mode(picture), 0644u);
}

}  // namespace
