// Write failures injected below the page codec: every failing write must leave the database whole
// under the key it had (or, for a rekey that got through, under the new one) and report the failure.
//
// The failing file layer is made SQLite's default before main, so that the codec, installed later,
// sits on top of it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/page_codec.h"
#include "tests/support/test_env.h"

namespace kesto::storage {
namespace {

// ---- a file layer that fails writes on demand ----

std::atomic<int> g_writes_left{-1};    // writes that still succeed; -1: no failures
// Together with g_writes_left this picks the kind of fault: false gives a single failed write,
// true an outage that lasts until disarm().
std::atomic<bool> g_persistent{false};  // keep failing once the first failure happened
// True while such an outage lasts. inject() then answers without looking at g_writes_left, which
// is back at -1 by that time.
std::atomic<bool> g_failing{false};
// Writes refused since the test last set it to zero. Zero after a successful statement means the
// armed failure point lay beyond its last write, so there is nothing left to try.
std::atomic<int> g_failures{0};
sqlite3_vfs* g_unix = nullptr;
// SQLite keeps the pointer passed to sqlite3_vfs_register, so this object has to live as long as
// the process.
sqlite3_vfs g_fault_vfs;

// What SQLite allocates for each open file. base must stay the first member, because SQLite hands
// back a sqlite3_file pointer that real_of() casts to this type.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// Decides whether the write at hand fails. After arm(2, false) two writes pass while the counter
// goes 2, 1, 0; the third fails, the counter returns to -1 and later writes pass again. After
// arm(2, true) the third and all later ones fail until disarm().
bool inject() {
    if (g_failing.load()) {
        if (g_persistent.load()) return true;
        g_failing = false;
    }
    int left = g_writes_left.load();
    if (left < 0) return false;
    if (left > 0) {
        g_writes_left = left - 1;
        return false;
    }
    g_writes_left = -1;
    g_failing = g_persistent.load();
    return true;
}

int f_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int f_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
// The one operation that can fail. A refused write returns before the real file is touched, so no
// part of it reaches the disk; truncation, sync and locking go straight through.
int f_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (inject()) {
        ++g_failures;
        return SQLITE_IOERR_WRITE;
    }
    return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int f_truncate(sqlite3_file* f, sqlite3_int64 s) { return real_of(f)->pMethods->xTruncate(real_of(f), s); }
int f_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int f_size(sqlite3_file* f, sqlite3_int64* s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
int f_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int f_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int f_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int f_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int f_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int f_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1 tells SQLite that the methods after f_device do not exist, so the null entries for
// shared memory and mapped reads are not called.
const sqlite3_io_methods kFaultMethods = {1,       f_close,   f_read,    f_write,    f_truncate,
                                          f_sync,  f_size,    f_lock,    f_unlock,   f_reserved,
                                          f_control, f_sector, f_device, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr};

int f_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    // The real file object lies directly behind this struct, in the extra room that szOsFile asks
    // for.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = g_unix->xOpen(g_unix, name, f->real, flags, out);
    // A null method table tells SQLite that the file did not open and needs no close call.
    file->pMethods = rc == SQLITE_OK ? &kFaultMethods : nullptr;
    return rc;
}

bool register_fault_vfs() {
    sqlite3_initialize();
    g_unix = sqlite3_vfs_find(nullptr);
    // Starting from a copy keeps the default layer's own functions for deleting, checking and
    // naming files; just the opening is replaced.
    g_fault_vfs = *g_unix;
    g_fault_vfs.zName = "fault";
    g_fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_unix->szOsFile;
    g_fault_vfs.xOpen = f_open;
    return sqlite3_vfs_register(&g_fault_vfs, 1) == SQLITE_OK;
}

// Runs during static initialization, before a test can open a database. The result is kept so that
// the tests can assert it.
const bool g_registered = register_fault_vfs();

// The count begins at this call: 0 makes the very next write fail. Call it after the connection
// has been opened and read from, so that the count covers the statement under test alone.
void arm(int writes_before_failure, bool persistent) {
    g_persistent = persistent;
    g_failing = false;
    g_writes_left = writes_before_failure;
}

// Called right after the statement under test, so that rollbacks, checks and closing write
// normally.
void disarm() {
    g_writes_left = -1;
    g_failing = false;
    g_persistent = false;
}

// ---- helpers ----

struct Db {
    Db(const std::filesystem::path& path, const std::string& key) {
        install_page_codec();
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (!key.empty()) sqlite3_exec(db, ("PRAGMA key='" + key + "'").c_str(), nullptr, nullptr, nullptr);
    }
    ~Db() { sqlite3_close(db); }
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Gives "error" for a statement that fails as well as for one without a row, so neither can be
    // taken for an expected value.
    std::string value(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
        std::string out = "error";
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

void make_database(const std::filesystem::path& path, const std::string& key) {
    Db db(path, key);
    // The page size takes effect only while the database is still empty, hence before the table.
    // Small pages make 300 rows fill dozens of them, which gives a rekey many writes to fail at.
    ASSERT_EQ(db.exec("PRAGMA page_size=1024; CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); BEGIN"), SQLITE_OK);
    for (int i = 1; i <= 300; ++i)
        ASSERT_EQ(db.exec("INSERT INTO t VALUES(" + std::to_string(i) + ", randomblob(120))"), SQLITE_OK);
    ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the file opens under `key` with every row and a sound structure.
bool whole_under(const std::filesystem::path& path, const std::string& key, int rows) {
    // A new connection has nothing cached and must first deal with a journal left behind, so this
    // judges the file and not the memory of the connection that failed.
    Db db(path, key);
    return db.value("PRAGMA integrity_check") == "ok" && db.value("SELECT count(*) FROM t") == std::to_string(rows);
}

// Moves the failure point on by 7 writes a round (0, 7, 14 and so on), once with single failures
// and once with lasting ones, until a rekey completes without meeting its failure.
TEST(PageCodecFault, RekeyFailingAtEveryWrite) {
    ASSERT_TRUE(g_registered);
    for (bool persistent : {false, true}) {
        test::TempDir dir;
        const auto path = dir / "rekey.db";
        make_database(path, "old");
        std::string key = "old";
        bool finished = false;
        for (int at = 0; !finished && at < 1000; at += 7) {
            const std::string next = key == "old" ? "new" : "old";
            const std::string before = contents(path);
            int rc = SQLITE_OK;
            {
                Db db(path, key);
                // Shows that the key fits, and loads the schema before the count of writes starts.
                ASSERT_EQ(db.value("SELECT count(*) FROM t"), "300");
                g_failures = 0;
                arm(at, persistent);
                rc = db.exec("PRAGMA rekey='" + next + "'");
                disarm();
                if (rc == SQLITE_OK) {
                    key = next;
                    // A rekey may succeed although a write failed on the way. The key has changed
                    // then, but the failure point was still within its writes, so the rounds go
                    // on.
                    finished = g_failures == 0;
                } else {
                    // The low byte is the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xFF
                    // is 10, SQLITE_IOERR.
                    EXPECT_EQ(rc & 0xFF, SQLITE_IOERR) << "write " << at;
                }
                // The connection that tried goes on with whichever key the file has.
                EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok") << "write " << at << " persistent " << persistent;
            }
            EXPECT_TRUE(whole_under(path, key, 300)) << "write " << at << " persistent " << persistent << " rc " << rc;
            // A failed rekey puts back every byte.
            if (rc != SQLITE_OK) {
                EXPECT_EQ(contents(path), before) << "write " << at << " persistent " << persistent;
            }
            EXPECT_FALSE(std::filesystem::exists(dir / "rekey.db-journal")) << "write " << at;
        }
        // Without this the loop could run out at 1000 with the last writes of a rekey still
        // untried.
        EXPECT_TRUE(finished);
    }
}

TEST(PageCodecFault, TransactionsFailingAtEveryWrite) {
    ASSERT_TRUE(g_registered);
    test::TempDir dir;
    const auto path = dir / "tx.db";
    make_database(path, "key");
    int rows = 300;
    bool finished = false;
    for (int at = 0; !finished && at < 400; at += 5) {
        {
            Db db(path, "key");
            ASSERT_EQ(db.exec("PRAGMA cache_size=3"), SQLITE_OK);  // pages reach the file before the commit
            g_failures = 0;
            // The step of 5 makes the failure point alternately even and odd, so single failures
            // (0, 10, 20) and lasting ones (5, 15, 25) take turns.
            arm(at, at % 2 == 1);
            const int rc = db.exec("BEGIN; INSERT INTO t(v) SELECT randomblob(150) FROM t WHERE id % 10 = 0; "
                                   "UPDATE t SET v = randomblob(90) WHERE id % 7 = 0; COMMIT");
            disarm();
            if (rc == SQLITE_OK) {
                // The insert adds one row for each id divisible by 10. Ids run from 1 without
                // gaps, so 300 rows become 330, then 363, and the integer division matches.
                rows += rows / 10;
                finished = g_failures == 0;
            } else {
                // The failed batch may have left its transaction open. The result is not checked,
                // because SQLite may have rolled back by itself, and then there is nothing to
                // undo.
                db.exec("ROLLBACK");
            }
        }
        // Fatal, because later rounds build on this row count.
        ASSERT_TRUE(whole_under(path, "key", rows)) << "write " << at;
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kesto::storage
