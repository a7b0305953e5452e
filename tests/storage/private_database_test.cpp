// Database files are created private (SQLite alone would make them 0644), their journals follow,
// and a folder refused at start is not opened into.

#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/private_files.h"
#include "storage/sqlite_db.h"
#include "storage/store_error.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::file_mode;
using kesto::test::ScopedUmask;

TEST(PrivateDatabaseTest, NewPlainAndKeyedDatabasesAndTheirJournalsAre0600) {
    // With the umask cleared no permission bit is masked off, so a mode of 0600 can come only from
    // the way the database is opened.
    const mode_t previous = ::umask(0);
    kesto::test::TempDir dir;
    for (const std::string key : {"", "secret key"}) {
        SCOPED_TRACE(key);
        const fs::path path = dir / (key.empty() ? "plain.db" : "keyed.db");
        SQLiteDB db;
        db.open(path.string(), key);
        db.execute("CREATE TABLE t(x)");
        EXPECT_EQ(file_mode(path), 0600u);
        // The transaction is left open so that the rollback journal is on disk while its mode is
        // read; after COMMIT it may be gone.
        db.execute("BEGIN; INSERT INTO t VALUES(1);");
        EXPECT_EQ(file_mode(path.string() + "-journal"), 0600u);
        db.execute("COMMIT");
    }
    ::umask(previous);
}

TEST(PrivateDatabaseTest, AnExistingReadableDatabaseIsTightenedWhenOpened) {
    kesto::test::TempDir dir;
    const fs::path path = dir / "old.db";
    {
        SQLiteDB db;
        db.open(path.string());
        db.execute("CREATE TABLE t(x); INSERT INTO t VALUES(5);");
    }
    // The scope above has closed the first handle, so the second open meets this looser mode and
    // must tighten it without losing the stored row.
    fs::permissions(path, fs::perms(0644), fs::perm_options::replace);
    SQLiteDB db;
    db.open(path.string());
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(db.query("SELECT x FROM t").int_value(0), 5);
}

TEST(PrivateDatabaseTest, AFolderRefusedAtStartIsNotOpenedInto) {
    kesto::test::TempDir dir;
    fs::create_directory(dir / "theirs");
    fs::create_directory_symlink(dir / "theirs", dir / "kesto");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::SecureProgramFolder((dir / "kesto").string()));
    testing::internal::GetCapturedStderr();

    SQLiteDB db;
    try {
        db.open((dir / "kesto/u.db").string());
        ADD_FAILURE() << "opened";
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    }
    EXPECT_FALSE(db.is_open());
    // The link's target must stay empty, which shows that the failed open did not create u.db
    // through the link.
    EXPECT_TRUE(fs::is_empty(dir / "theirs"));
    // A refusal outlasts the call that made it, so it is cleared here for tests that run later in
    // the same process.
    platform::ResetRefusedFoldersForTesting();
}

}  // namespace
