#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "model/statistics_db.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "storage/sqlite_db.h"
#include "tests/support/file_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    int id;
    std::string stat_id;
    std::string stat_memo;
    int sync;
    std::string create_time;
};

// Reads the file through a connection of its own.
std::vector<Row> rows_of(const std::string& path) {
    SQLiteDB db;
    db.open(path);
    std::vector<Row> rows;
    for (SQLiteQuery q = db.query(
             "SELECT id, stat_id, stat_memo, sync, create_time FROM statistics ORDER BY id", {});
         !q.at_end(); q.advance()) {
        rows.push_back({q.int_value(0), q.text_value(1), q.text_value(2), q.int_value(3),
                        q.text_value(4)});
    }
    return rows;
}

class StatisticsRepoTest : public ::testing::Test {
protected:
    kesto::test::TempDir dir_;
    std::string path_ = (dir_ / "data" / "stat.db").string();
    kesto::test::LogCapture log_;
};

TEST_F(StatisticsRepoTest, FirstStartCreatesTheFileWithTheTable) {
    {
        Kesto::StatisticsRepo repo(path_);
    }
    ASSERT_TRUE(fs::exists(path_));  // the missing folder was made too
    SQLiteDB db;
    db.open(path_);
    SQLiteQuery q = db.query("SELECT sql FROM sqlite_master WHERE type='table' AND name=?",
                             {"statistics"});
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.text_value(0),
              "CREATE TABLE statistics(id INTEGER PRIMARY KEY AUTOINCREMENT, stat_id VARCHAR(64) "
              "NOT NULL, stat_memo VARCHAR(128), sync INTEGER NOT NULL, create_time VARCHAR(64) "
              "NOT NULL)");
    q.finish();
    const std::string text = log_.text();
    EXPECT_NE(text.find("(info)"), std::string::npos) << text;
    EXPECT_NE(text.find("[Common] Kesto::StatisticsDB::StatisticsDB: StatDB对象"), std::string::npos)
        << text;
    EXPECT_NE(text.find("创建，路径：" + path_), std::string::npos) << text;
    // The object's number is a plain unsigned decimal.
    const size_t number = text.find("StatDB对象") + std::string("StatDB对象").size();
    const size_t digits = text.find_first_not_of("0123456789", number);
    EXPECT_GT(digits, number);
    EXPECT_LE(digits - number, 10u);
}

TEST_F(StatisticsRepoTest, LaterStartFindsTheFileAndCreatesNothing) {
    {
        Kesto::StatisticsRepo repo(path_);
        repo.add("A", "first");
    }
    Kesto::StatisticsRepo again(path_);  // a second CREATE TABLE would fail and be logged
    again.add("B", "second");
    const std::vector<Row> rows = rows_of(path_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].stat_id, "A");
    EXPECT_EQ(rows[1].stat_id, "B");
}

TEST_F(StatisticsRepoTest, DefaultRepositoryLivesInTheApplicationDataFolder) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    Kesto::StatisticsRepo& repo = Kesto::StatisticsRepo::instance();
    EXPECT_EQ(&repo, &Kesto::StatisticsRepo::instance());
    const std::string expected = AppConfig::instance().get("app_data_dir") + "/stat.db";
    EXPECT_EQ(repo.database().path(), expected);
    EXPECT_TRUE(fs::exists(expected));
}

TEST_F(StatisticsRepoTest, AddStoresAnUnsentEventWithTheLocalTime) {
    kesto::test::ScopedTimeZone zone("Asia/Shanghai");
    Kesto::StatisticsRepo repo(path_);
    const time_t before = time(nullptr);
    repo.add("45D2262C-1F0E-4DD1-A3FE-E03512D93066", "The application is running.");
    const time_t after = time(nullptr);
    const std::vector<Row> rows = rows_of(path_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].stat_id, "45D2262C-1F0E-4DD1-A3FE-E03512D93066");
    EXPECT_EQ(rows[0].stat_memo, "The application is running.");
    EXPECT_EQ(rows[0].sync, 0);
    ASSERT_EQ(rows[0].create_time.size(), 19u);
    std::set<std::string> allowed;
    for (time_t t = before; t <= after; ++t) {
        char text[32];
        struct tm local;
        localtime_r(&t, &local);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        allowed.insert(text);
    }
    EXPECT_TRUE(allowed.count(rows[0].create_time)) << rows[0].create_time;
}

TEST_F(StatisticsRepoTest, TextsAreStoredExactlyAsGiven) {
    Kesto::StatisticsRepo repo(path_);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"id\"with\"quotes", "memo \"quoted\", 'single' and \\ backslash"},
        {"stat_id", "stat_memo"},  // column names: must stay texts
        {"create_time", "sync"},
        {"", ""},
        {"x'); DROP TABLE statistics; --", "中文备注"},
    };
    for (const auto& [id, memo] : cases) repo.add(id, memo);
    std::vector<StatisticsRecord> out;
    repo.get_all_not_synced_and_set(out);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(out[i].stat_id, cases[i].first);
        EXPECT_EQ(out[i].stat_memo, cases[i].second);
    }
    EXPECT_EQ(rows_of(path_).size(), cases.size());
}

TEST_F(StatisticsRepoTest, TakeAndMarkThenResetAndDelete) {
    Kesto::StatisticsRepo repo(path_);
    for (int i = 0; i < 5; ++i) repo.add("S" + std::to_string(i), "m" + std::to_string(i));

    std::vector<StatisticsRecord> taken;
    repo.get_all_not_synced_and_set(taken);
    ASSERT_EQ(taken.size(), 5u);
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].id, static_cast<int>(i) + 1);
        EXPECT_EQ(taken[i].stat_id, "S" + std::to_string(i));
        EXPECT_EQ(taken[i].create_time.size(), 19u);
    }
    for (const Row& r : rows_of(path_)) EXPECT_EQ(r.sync, 1);

    std::vector<StatisticsRecord> again;
    repo.get_all_not_synced_and_set(again);
    EXPECT_TRUE(again.empty());

    repo.reset_sync(std::vector<int>{2, 4});
    repo.reset_sync(5);
    repo.del(std::vector<int>{1, 3});
    repo.del(77);  // no such row: nothing changes and nothing is logged
    EXPECT_EQ(log_.text().find("发生异常"), std::string::npos) << log_.text();
    std::vector<Row> rows = rows_of(path_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[1].id, 4);
    EXPECT_EQ(rows[2].id, 5);
    for (const Row& r : rows) EXPECT_EQ(r.sync, 0);

    // The caller's list is appended to, not replaced.
    std::vector<StatisticsRecord> appended(1);
    repo.get_all_not_synced_and_set(appended);
    EXPECT_EQ(appended.size(), 4u);
    repo.del(2);
    EXPECT_EQ(rows_of(path_).size(), 2u);
}

TEST_F(StatisticsRepoTest, SendStatesSurviveARestart) {
    {
        Kesto::StatisticsRepo repo(path_);
        for (int i = 0; i < 3; ++i) repo.add("S", std::to_string(i));
        std::vector<StatisticsRecord> taken;
        repo.get_all_not_synced_and_set(taken);  // "being sent" when the process ends
        repo.add("S", "unsent");
    }
    {
        Kesto::StatisticsRepo repo(path_);
        std::vector<Row> rows = rows_of(path_);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].sync, 1);
        EXPECT_EQ(rows[3].sync, 0);

        repo.clear_sync_flag();  // start-up
        std::vector<StatisticsRecord> taken;
        repo.get_all_not_synced_and_set(taken);
        ASSERT_EQ(taken.size(), 4u);
        EXPECT_EQ(taken[3].stat_memo, "unsent");
    }
}

TEST_F(StatisticsRepoTest, EventsFromSeveralThreadsAreAllKept) {
    Kesto::StatisticsRepo repo(path_);
    constexpr int kThreads = 5;
    constexpr int kEach = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&repo, t] {
            for (int i = 0; i < kEach; ++i) repo.add("T" + std::to_string(t), std::to_string(i));
        });
    }
    for (auto& th : threads) th.join();
    const std::vector<Row> rows = rows_of(path_);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::string> seen;
    for (const Row& r : rows) seen.insert(r.stat_id + "/" + r.stat_memo);
    EXPECT_EQ(seen.size(), rows.size());
}

// Adding while another thread takes and marks: every row marked "being sent" was handed to
// the taker, and every row was handed over at most once.
TEST_F(StatisticsRepoTest, TakeAndMarkIsOneStepUnderConcurrentAddsStress) {
    Kesto::StatisticsRepo repo(path_);
    std::atomic<bool> done{false};
    std::vector<std::thread> adders;
    for (int t = 0; t < 3; ++t) {
        adders.emplace_back([&repo, t] {
            for (int i = 0; i < 40; ++i) repo.add("A" + std::to_string(t), std::to_string(i));
        });
    }
    std::vector<int> handed;
    std::thread taker([&] {
        while (!done) {
            std::vector<StatisticsRecord> batch;
            repo.get_all_not_synced_and_set(batch);
            for (const auto& r : batch) handed.push_back(r.id);
        }
    });
    for (auto& th : adders) th.join();
    done = true;
    taker.join();

    std::set<int> unique(handed.begin(), handed.end());
    EXPECT_EQ(unique.size(), handed.size());
    std::set<int> marked;
    for (const Row& r : rows_of(path_))
        if (r.sync == 1) marked.insert(r.id);
    EXPECT_EQ(marked, unique);
}

// A file that cannot be opened and cannot be moved aside (its folder is read-only): every
// operation logs its name, the failure and the file, and does nothing else.
TEST_F(StatisticsRepoTest, UnopenableFileMakesEveryOperationLogAndDoNothingElse) {
    fs::create_directories(path_);  // a folder where the file belongs
    const fs::path folder = fs::path(path_).parent_path();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        kesto::test::ScopedNoReadOverride no_override;
        Kesto::StatisticsRepo repo(path_);
        repo.add("S", "m");
        repo.clear_sync_flag();
        repo.del(1);
        repo.del(std::vector<int>{1, 2});
        repo.reset_sync(1);
        repo.reset_sync(std::vector<int>{1});
        std::vector<StatisticsRecord> out;
        repo.get_all_not_synced_and_set(out);
        EXPECT_TRUE(out.empty());
    }
    fs::permissions(folder, fs::perms::owner_all);

    const std::string text = log_.text();
    for (const char* name :
         {"Kesto::StatisticsRepo::add", "Kesto::StatisticsRepo::clear_sync_flag",
          "Kesto::StatisticsRepo::del", "Kesto::StatisticsRepo::reset_sync",
          "Kesto::StatisticsRepo::get_all_not_synced_and_set"}) {
        const std::string line = std::string("[Common] ") + name + ": " + name + "发生异常:";
        EXPECT_NE(text.find(line), std::string::npos) << name << "\n" << text;
    }
    for (const std::string& record : log_.records()) {
        if (record.rfind("(error)", 0) != 0) continue;
        EXPECT_NE(record.find(path_), std::string::npos) << record;
        EXPECT_EQ(record.find("MISUSE"), std::string::npos) << record;
    }
    EXPECT_EQ(log_.matching("存储文件已损坏，无法移开：" + path_).size(), 1u) << text;
    EXPECT_TRUE(fs::is_directory(path_));
}

// What a full disk, a crash, another program or a wrong mode leaves where "stat.db" belongs: the
// start repairs it with one record naming the file and no error, and the next event is kept. A
// file without its table gets it; a damaged one is kept as "stat.db.bad" and a new one made.
TEST_F(StatisticsRepoTest, DamagedOrEmptyFileIsRepairedAtStart) {
    const struct {
        const char* name;
        void (*damage)(const std::string& path);
        bool set_aside;
    } cases[] = {
        {"empty", [](const std::string& path) { fs::resize_file(path, 0); }, false},
        {"without its table",
         [](const std::string& path) {
             fs::remove(path);
             SQLiteDB db;
             db.open(path);
             db.execute("CREATE TABLE other(x)");
         },
         false},
        {"cut inside its first page", [](const std::string& path) { fs::resize_file(path, 1000); }, true},
        {"cut after its second page", [](const std::string& path) { fs::resize_file(path, 8192); }, true},
        {"random bytes",
         [](const std::string& path) {
             std::mt19937 random(11);
             std::string bytes(16384, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             kesto::test::write_file(path, bytes);
         },
         true},
        {"a folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directories(fs::path(path) / "inside");
         },
         true},
        {"no permissions", [](const std::string& path) { fs::permissions(path, fs::perms::none); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kesto::test::TempDir dir;
        const std::string path = (dir / "stat.db").string();
        {
            Kesto::StatisticsRepo repo(path);
            SQLiteDB db;
            db.open(path);
            db.execute(
                "INSERT INTO statistics (stat_id, stat_memo, sync, create_time) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "SELECT 'before', hex(randomblob(50)), 0, '2024-07-09 17:12:33' FROM n");
        }
        ASSERT_GT(fs::file_size(path), 16384u);
        c.damage(path);
        const size_t records_before = log_.records().size();
        {
            kesto::test::ScopedNoReadOverride no_override;
            Kesto::StatisticsRepo repo(path);
            repo.add("after", "kept");
            std::vector<StatisticsRecord> out;
            repo.get_all_not_synced_and_set(out);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].stat_id, "after");
            EXPECT_EQ(out[0].stat_memo, "kept");
        }
        std::vector<std::string> naming;
        const std::vector<std::string> records = log_.records();
        for (size_t i = records_before; i < records.size(); ++i) {
            EXPECT_NE(records[i].rfind("(error)", 0), 0u) << records[i];
            if (records[i].find(path) != std::string::npos && records[i].find("创建，路径：") == std::string::npos)
                naming.push_back(records[i]);
        }
        ASSERT_EQ(naming.size(), 1u) << log_.text();
        EXPECT_EQ(naming[0].rfind("(warn)", 0), 0u) << naming[0];
        EXPECT_EQ(c.set_aside, fs::exists(path + ".bad"));
        EXPECT_NE(naming[0].find(c.set_aside ? "存储文件已损坏，已移至 " + path + ".bad" : "存储文件缺少数据表，重新建表："),
                  std::string::npos)
            << naming[0];
        EXPECT_EQ(rows_of(path).size(), 1u);
    }
}

// A file another connection holds locked is in use, not damaged: the start neither waits for it
// nor moves it, and the events go in once the lock is gone.
TEST_F(StatisticsRepoTest, LockedFileIsLeftAloneAtStart) {
    { Kesto::StatisticsRepo first(path_); }
    SQLiteDB holder;
    holder.open(path_);
    holder.execute("BEGIN EXCLUSIVE");
    auto repo = std::make_unique<Kesto::StatisticsRepo>(path_);
    holder.execute("COMMIT");
    EXPECT_FALSE(fs::exists(path_ + ".bad"));
    repo->add("S", "after the lock");
    EXPECT_EQ(rows_of(path_).size(), 1u);
    EXPECT_TRUE(log_.matching("存储文件").empty()) << log_.text();
}

// Another tool switched stat.db to write-ahead logging and left an event committed only to
// its log: the store opens the file as it is (set back to a rollback journal), the event is
// kept, and the next one goes in beside it.
TEST_F(StatisticsRepoTest, AFileInWriteAheadLogModeKeepsTheEventsOfItsLog) {
    { Kesto::StatisticsRepo first(path_); }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
        ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; INSERT INTO statistics (stat_id, stat_memo, sync, "
                               "create_time) VALUES ('L', 'in the log', 0, '2024-07-09 10:00:00')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_GT(fs::file_size(path_ + "-wal"), 0u);
    Kesto::StatisticsRepo repo(path_);
    repo.add("S", "after");
    std::vector<StatisticsRecord> out;
    repo.get_all_not_synced_and_set(out);
    ASSERT_EQ(out.size(), 2u) << log_.text();
    EXPECT_EQ(out[0].stat_memo, "in the log");
    EXPECT_EQ(out[1].stat_memo, "after");
    EXPECT_FALSE(fs::exists(path_ + ".bad"));
    EXPECT_FALSE(fs::exists(path_ + "-wal"));
    EXPECT_TRUE(log_.matching("发生异常").empty()) << log_.text();
}

// An open that fails keeps no connection: once the file can be read again, the next operation
// opens it and works.
TEST_F(StatisticsRepoTest, FailedOpenIsTriedAgainByTheNextOperation) {
    { Kesto::StatisticsRepo first(path_); }
    Kesto::StatisticsRepo repo(path_);  // finds the file whole: opens it on first use
    fs::permissions(path_, fs::perms::none);
    {
        kesto::test::ScopedNoReadOverride no_override;
        repo.add("lost", "while unreadable");
    }
    const std::vector<std::string> failures = log_.matching("Kesto::StatisticsRepo::add发生异常:");
    ASSERT_EQ(failures.size(), 1u) << log_.text();
    EXPECT_NE(failures[0].find(path_), std::string::npos) << failures[0];
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    repo.add("S", "after");
    std::vector<StatisticsRecord> out;
    repo.get_all_not_synced_and_set(out);
    ASSERT_EQ(out.size(), 1u) << log_.text();
    EXPECT_EQ(out[0].stat_memo, "after");
    EXPECT_EQ(log_.matching("发生异常").size(), 1u) << log_.text();
}

// Fifty events wait for a stat.db another connection holds while a write waits on it, and the
// process's last step runs: it ends that wait, keeps every event beside the store, and an event
// recorded after it joins them. The next start writes each of them, once, when the file is free;
// a side file that holds no events is set aside instead of read.
TEST_F(StatisticsRepoTest, EventsWaitingForAHeldFileAtTheEndAreWrittenByTheNextStart) {
    const std::string waiting = path_ + Kesto::StatisticsRepo::kWaitingSuffix;
    { Kesto::StatisticsRepo first(path_); }
    SQLiteDB holder;
    holder.open(path_);
    holder.execute("BEGIN EXCLUSIVE");
    {
        Kesto::StatisticsRepo repo(path_);
        for (int i = 0; i < 50; ++i) repo.enqueue("E" + std::to_string(i), "m");
        std::thread writer([&repo] { repo.write_waiting(); });
        repo.keep_before_exit();
        repo.enqueue("late", "m");
        writer.join();
    }
    EXPECT_TRUE(fs::exists(waiting));
    holder.execute("ROLLBACK");
    holder.close();
    EXPECT_TRUE(rows_of(path_).empty());

    std::set<std::string> expected{"late"};
    for (int i = 0; i < 50; ++i) expected.insert("E" + std::to_string(i));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Kesto::StatisticsRepo next(path_);
        next.add("started", "m");
        const std::vector<Row> rows = rows_of(path_);
        std::multiset<std::string> stored;
        for (const Row& row : rows)
            if (row.stat_id != "started") stored.insert(row.stat_id);
        EXPECT_EQ(stored, std::multiset<std::string>(expected.begin(), expected.end()));
        EXPECT_FALSE(fs::exists(waiting));
    }

    kesto::test::write_file(waiting, "[{\"stat_id\": 5}]");
    { Kesto::StatisticsRepo damaged(path_); }
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_TRUE(fs::exists(waiting + ".bad"));
}

// A side file of kept events as the quit writes it: events "kept-<first>" to "kept-<last - 1>",
// each memo `memo_bytes` long.
std::string kept_events_text(int first, int last, size_t memo_bytes = 1) {
    std::string text = "[";
    for (int i = first; i < last; ++i) {
        if (i != first) text += ",";
        text += R"({"stat_id":"kept-)" + std::to_string(i) + R"(","stat_memo":")" + std::string(memo_bytes, 'm') +
                R"(","create_time":"2026-12-01 10:00:00"})";
    }
    return text + "]";
}

// What is at `path` itself (a link not followed): its file type, 0 when nothing.
mode_t kind_at(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The side file is no regular file of this user's within its bound: a pipe (a reader would wait
// for a writer that never comes), a link to another user's file elsewhere, a file far larger
// than a thousand events take, another user's file. The start neither waits on it nor takes
// anything from it: it is set aside once, with one record, the file it linked to stays as it was,
// and the run's own event is stored. The next start finds nothing more to say.
TEST_F(StatisticsRepoTest, ASideFileThatIsNoPlainFileOfTheUsersIsSetAsideUnread) {
    enum class Kind { kPipe, kLink, kHuge, kOtherUsers };
    const struct {
        const char* name;
        Kind kind;
        mode_t set_aside_as;
    } cases[] = {
        {"a pipe", Kind::kPipe, S_IFIFO},
        {"a link to another user's file elsewhere", Kind::kLink, S_IFLNK},
        {"a file beyond the bound", Kind::kHuge, S_IFREG},
        {"another user's file", Kind::kOtherUsers, S_IFREG},
    };
    const std::string elsewhere = (dir_ / "elsewhere" / "events.json").string();
    const std::string elsewhere_text = kept_events_text(0, 3);
    kesto::test::write_file(elsewhere, elsewhere_text);
    // A link to a file of the user's own would be read like the file.
    ASSERT_EQ(::chown(elsewhere.c_str(), 4242, 4242), 0) << std::strerror(errno);
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / ("case" + std::to_string(++serial)) / "stat.db").string();
        const std::string waiting = path + Kesto::StatisticsRepo::kWaitingSuffix;
        fs::create_directories(fs::path(path).parent_path());
        switch (c.kind) {
            case Kind::kPipe:
                ASSERT_EQ(::mkfifo(waiting.c_str(), 0600), 0);
                break;
            case Kind::kLink:
                fs::create_symlink(elsewhere, waiting);
                break;
            case Kind::kHuge: {
                const std::string text = kept_events_text(0, 20000, 200);
                ASSERT_GT(text.size(), Kesto::StatisticsRepo::kMaxWaitingFileBytes);
                kesto::test::write_file(waiting, text);
                break;
            }
            case Kind::kOtherUsers:
                kesto::test::write_file(waiting, kept_events_text(0, 3));
                if (::chown(waiting.c_str(), 4242, 4242) != 0) {
                    ADD_FAILURE() << "cannot give the file to another user: " << std::strerror(errno);
                    continue;
                }
                break;
        }
        const size_t reported = log_.matching("damaged file " + waiting + " (").size();
        std::unique_ptr<Kesto::StatisticsRepo> repo;
        std::atomic<bool> built{false};
        std::thread start([&] {
            repo = std::make_unique<Kesto::StatisticsRepo>(path);
            built = true;
        });
        const bool waited_not = kesto::test::WaitUntil([&] { return built.load(); }, kesto::test::kStateWait);
        if (!waited_not) {
            // A reader waiting on the pipe gets an end of file: the test ends, not the program.
            const int fd = ::open(waiting.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        start.join();
        EXPECT_TRUE(waited_not) << "the start waited on the side file";
        repo->add("own", "m");
        std::vector<std::string> stored;
        for (const Row& row : rows_of(path)) stored.push_back(row.stat_id);
        EXPECT_EQ(stored, std::vector<std::string>{"own"}) << "kept events taken from it";
        EXPECT_EQ(kind_at(waiting), 0u) << "left in place";
        EXPECT_EQ(kind_at(waiting + ".bad"), c.set_aside_as) << "not set aside as it was";
        EXPECT_EQ(kesto::test::read_file(elsewhere), elsewhere_text);
        EXPECT_EQ(log_.matching("damaged file " + waiting + " (").size(), reported + 1) << log_.text();
        repo.reset();

        Kesto::StatisticsRepo next(path);
        next.add("own again", "m");
        EXPECT_EQ(rows_of(path).size(), 2u);
        EXPECT_EQ(log_.matching("damaged file " + waiting + " (").size(), reported + 1) << "reported again";
    }
}

// The side file holds as many events as wait at most (and more: a file of an older build): the
// start's own event is stored all the same, in place of the oldest kept one, and of the kept ones
// the latest are stored, each once.
TEST_F(StatisticsRepoTest, TheStartsOwnEventIsStoredBesideAFullSideFile) {
    constexpr int kMax = static_cast<int>(Kesto::StatisticsRepo::kMaxPendingEvents);
    int serial = 0;
    for (const int kept : {kMax, kMax + 500}) {
        SCOPED_TRACE(std::to_string(kept) + " kept");
        const std::string path = (dir_ / ("full" + std::to_string(++serial)) / "stat.db").string();
        kesto::test::write_file(path + Kesto::StatisticsRepo::kWaitingSuffix, kept_events_text(0, kept));
        Kesto::StatisticsRepo repo(path);
        repo.add("started", "m");
        std::multiset<std::string> stored;
        for (const Row& row : rows_of(path)) stored.insert(row.stat_id);
        std::multiset<std::string> expected{"started"};
        for (int i = kept - (kMax - 1); i < kept; ++i) expected.insert("kept-" + std::to_string(i));
        EXPECT_EQ(stored, expected);
        EXPECT_FALSE(fs::exists(path + Kesto::StatisticsRepo::kWaitingSuffix));
    }
}

// Another process holds stat.db while the program starts: the model layer's start does not wait
// for it (its store is made ready on the statistics thread). Run in a process of its own, where
// the model layer starts for the first time.
TEST(StatisticsStartTest, AHeldStoreNeverHoldsTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string path = AppConfig::instance().get("app_data_dir") + "/" + Kesto::StatisticsDB::kFileName;
            { Kesto::StatisticsDB made(path); }
            SQLiteDB holder;
            holder.open(path);
            holder.execute("BEGIN EXCLUSIVE");
            std::atomic<bool> started{false};
            std::thread start([&started] {
                init_model_instance(kesto::test::model_settings());
                started = true;
            });
            // Far below the minute a statement waits for a held file.
            for (int i = 0; i < 3000 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const bool returned = started;
            holder.execute("ROLLBACK");
            start.join();
            std::exit(returned && model_instance() != nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
