// A child process writes to an encrypted database and is killed at a random moment; the file must
// then open under its key, be consistent and hold exactly the committed transactions.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/page_codec.h"
#include "tests/support/test_env.h"

namespace kesto::storage {
namespace {

int rows_of(std::int64_t txn) { return 1 + static_cast<int>((txn * 7) % 40); }

sqlite3* open_db(const std::string& path, const std::string& key) {
    install_page_codec();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (!key.empty()) sqlite3_exec(db, ("PRAGMA key='" + key + "'").c_str(), nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

std::string value(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
    std::string out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
    } else if (rc != SQLITE_DONE) {
        out = "error " + std::to_string(rc);
    }
    sqlite3_finalize(st);
    return out;
}

// Runs write transactions until killed; reports each committed transaction number on `out`.
[[noreturn]] void writer(const std::string& path, int out, unsigned seed) {
    sqlite3* db = open_db(path, "crash key");
    std::mt19937 rng(seed);
    sqlite3_exec(db, ("PRAGMA cache_size=" + std::to_string(5 + rng() % 20)).c_str(), nullptr, nullptr, nullptr);
    std::int64_t txn = std::stoll(value(db, "SELECT coalesce(max(txn), 0) FROM t")) + 1;
    for (;; ++txn) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < rows_of(txn); ++i)
            sql += "INSERT INTO t(txn, k, body) VALUES(" + std::to_string(txn) + "," + std::to_string(i) +
                   ", randomblob(" + std::to_string(20 + rng() % 600) + "));";
        if (txn % 5 == 0) sql += "UPDATE t SET body = randomblob(100) WHERE txn = " + std::to_string(txn / 2) + ";";
        sql += "COMMIT;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
        if (write(out, &txn, sizeof txn) != sizeof txn) _exit(4);
    }
}

TEST(PageCodecCrash, KilledWritersLoseNothingCommitted) {
    test::TempDir dir;
    const std::string path = (dir / "crash.db").string();
    {
        sqlite3* db = open_db(path, "crash key");
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size=1024; CREATE TABLE t(txn INTEGER, k INTEGER, body BLOB);"
                                   "CREATE INDEX t_txn ON t(txn)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::mt19937 rng(20261212);
    std::int64_t committed = 0;
    int hot = 0;  // rounds killed inside a transaction
    for (int round = 0; round < 50; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            writer(path, fds[1], static_cast<unsigned>(round));
        }
        close(fds[1]);
        std::int64_t txn = 0;
        // Every other round lets the writer commit once first, so that the run advances however
        // slow the machine is.
        if (round % 2 == 0 && read(fds[0], &txn, sizeof txn) == sizeof txn) committed = std::max(committed, txn);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 80000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;
        while (read(fds[0], &txn, sizeof txn) == sizeof txn) committed = std::max(committed, txn);
        close(fds[0]);
        hot += std::filesystem::exists(path + "-journal") ? 1 : 0;

        sqlite3* db = open_db(path, "crash key");
        ASSERT_EQ(value(db, "PRAGMA integrity_check"), "ok") << "round " << round;
        const std::int64_t last = std::stoll(value(db, "SELECT coalesce(max(txn), 0) FROM t"));
        // The transaction being committed when the kill came may have made it.
        EXPECT_TRUE(last == committed || last == committed + 1) << "round " << round << " last " << last
                                                                << " committed " << committed;
        EXPECT_EQ(value(db, "SELECT count(DISTINCT txn) FROM t"), std::to_string(last)) << "round " << round;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT txn, count(*) FROM t GROUP BY txn", -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::int64_t t = sqlite3_column_int64(st, 0);
            EXPECT_EQ(sqlite3_column_int(st, 1), rows_of(t)) << "round " << round << " txn " << t;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        committed = last;
    }
    EXPECT_GE(committed, 25);
    EXPECT_GT(hot, 5);  // the kills did land inside transactions
    RecordProperty("hot_journals", hot);
}

// Rekeys back and forth until killed: the file must open under the last reported key or the one
// being set, never be left between them.
TEST(PageCodecCrash, KilledRekeyLeavesOneWholeKey) {
    test::TempDir dir;
    const std::string path = (dir / "rekey.db").string();
    const std::string keys[2] = {"key zero", "key one"};
    {
        sqlite3* db = open_db(path, keys[0]);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int i = 0; i < 2000; ++i)
            sqlite3_exec(db, "INSERT INTO t VALUES(randomblob(200))", nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::mt19937 rng(7);
    int current = 0;
    int hot = 0;
    // Rounds go on until some kills have landed inside a rekey: on a busy machine the child may
    // not run at all between its last report and the kill.
    for (int round = 0; round < 25 || (hot <= 2 && round < 1000); ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            sqlite3* db = open_db(path, keys[current]);
            for (int k = 1 - current;; k = 1 - k) {
                if (sqlite3_exec(db, ("PRAGMA rekey='" + keys[k] + "'").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    _exit(3);
                if (write(fds[1], &k, sizeof k) != sizeof k) _exit(4);
            }
        }
        close(fds[1]);
        // The first rekey is awaited, so that the kill lands amid the rekeys however slow the
        // machine is, not while the child is still starting.
        int k = 0;
        if (read(fds[0], &k, sizeof k) == sizeof k) current = k;
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 40000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        while (read(fds[0], &k, sizeof k) == sizeof k) current = k;
        close(fds[0]);
        hot += std::filesystem::exists(path + "-journal") ? 1 : 0;

        // Under the last reported key, or else under the other one (that rekey finished unreported).
        sqlite3* db = open_db(path, keys[current]);
        std::string check = value(db, "PRAGMA integrity_check");
        if (check != "ok") {
            sqlite3_close(db);
            current = 1 - current;
            db = open_db(path, keys[current]);
            check = value(db, "PRAGMA integrity_check");
        }
        EXPECT_EQ(check, "ok") << "round " << round;
        EXPECT_EQ(value(db, "SELECT count(*) FROM t"), "2000") << "round " << round;
        sqlite3_close(db);
    }
    RecordProperty("hot_journals", hot);
    EXPECT_GT(hot, 2);  // some kills did land inside a rekey
}

}  // namespace
}  // namespace kesto::storage
