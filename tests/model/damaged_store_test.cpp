// A user whose database is damaged: a file that will never open is set aside and made anew, one
// that cannot be reached now refuses the switch, and the process log names the file and SQLite's
// reason at error level. An accounting book with damaged pages opens, and its quick check's
// findings are logged.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/sqlite_db.h"
#include "storage/store_file.h"
#include "tests/model/model_test_util.h"
#include "tests/support/file_faults.h"
#include "tests/support/model_settings.h"

namespace {

namespace fs = std::filesystem;

class DamagedStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    DamagedStoreTest() { MExports::set_app_data_dir(data_.str()); }

    // The user's folder with its five databases, written once and released.
    fs::path make_user(const std::string& user) {
        EXPECT_TRUE(MExports::set_user_id(user));
        ModelError e;
        std::string items = "[";
        for (int i = 0; i < 400; ++i) {
            items += R"({"id":"item)" + std::to_string(i) + R"(","bill_book_id":"b","money":100,"type":0,"remark":")" +
                     std::string(200, 'r') + R"(","record_time":"2024-07-09 10:00:00"})";
            items += i + 1 < 400 ? "," : "]";
        }
        EXPECT_TRUE(MExports::insert_update_bill_item_by_arr(items, e));
        EXPECT_EQ(e.code, 0) << e.message;
        MExports::release_user();
        return fs::path(store_file_path(data_.str(), user, user + ".db")).parent_path();
    }

    // The user's folder with a row in each of the five databases, each file more than three
    // pages long, released.
    fs::path make_user_with_rows(const std::string& user) {
        EXPECT_TRUE(MExports::set_user_id(user));
        ModelError e;
        EXPECT_TRUE(MExports::insert_update_bill_item_by_arr(R"([{"id":"item0","bill_book_id":"b"}])", e));
        EXPECT_EQ(e.code, 0) << e.message;
        Kesto::FileObject note;
        EXPECT_TRUE(MExports::create_file_with_parent_id(Kesto::DEFAULT_BOOK_ID, "n-marker", note, e)) << e.message;
        XResource::ResourceObject resource;
        resource.resource_id = "resmarker";
        resource.refer_name = "r.txt";
        resource.media_type = "text/plain";
        resource.md5_checksum = "00";
        EXPECT_TRUE(MExports::resource_save(resource, e)) << e.message;
        TodoObj todo;
        EXPECT_TRUE(MExports::todo_item_create_by_local("t-marker", "0000000000000000", "", {}, "", todo, e))
            << e.message;
        ClockIn::ClockinObj item = model_test::daily_clock_item("", "c-marker");
        EXPECT_TRUE(MExports::create_local_clock_item(item, e)) << e.message;
        MExports::release_user();
        const fs::path folder = fs::path(store_file_path(data_.str(), user, user + ".db")).parent_path();
        for (const char* suffix : {".db", "_rss.db", "_todo.db", "_clockin.db"}) {
            SQLiteDB db;
            db.open((folder / (user + suffix)).string());
            db.execute("CREATE TABLE padding(x)");
            db.execute("INSERT INTO padding VALUES (randomblob(20000))");
        }
        return folder;
    }

    std::vector<std::string> error_records_naming(const std::string& file) const {
        return error_records_in(log_, file);
    }
    static std::vector<std::string> error_records_in(const model_test::LogCapture& log, const std::string& file) {
        std::vector<std::string> found;
        for (const std::string& r : log.records())
            if (r.rfind("(error)", 0) == 0 && r.find(file) != std::string::npos) found.push_back(r);
        return found;
    }

    model_test::LogCapture log_;
    kesto::test::TempDir data_;
};

// One of a user's five stores, with the row its user made in it.
struct UserStore {
    const char* name;
    const char* suffix;
    bool (*has_row)(ModelError& e);  // the user's row is listed
};

const UserStore kStores[] = {
    {"notes", ".db",
     [](ModelError& e) {
         std::vector<Kesto::FileObject> notes;
         return MExports::find_all_notes_title_like("n-marker", notes, e) && notes.size() == 1;
     }},
    {"attachments", "_rss.db",
     [](ModelError& e) {
         XResource::ResourceObject r;
         return MExports::resource_find_one("resmarker", r, e) && r.refer_name == "r.txt";
     }},
    {"to-dos", "_todo.db",
     [](ModelError& e) {
         std::vector<TodoObj> todos;
         bool found = false;
         if (MExports::todo_item_find_all(true, todos, e))
             for (const TodoObj& t : todos) found = found || t.name == "t-marker";
         return found;
     }},
    {"check-ins", "_clockin.db",
     [](ModelError& e) {
         std::vector<ClockIn::ClockinObj> items;
         return MExports::get_all_clock_obj_by_title(items, "c-marker", e) && items.size() == 1;
     }},
    {"accounting book", "_account.db",
     [](ModelError& e) {
         BillItemObj item;
         return MExports::billitem_find_all_by_biilitem_id("item0", item, e) && item.id == "item0";
     }},
};

// The page size the file's header names (bytes 16-17, clear in an encrypted book too).
uintmax_t page_size_of(const fs::path& file) {
    const std::string head = kesto::test::read_file(file).substr(0, 18);
    const unsigned size = (static_cast<unsigned char>(head[16]) << 8) | static_cast<unsigned char>(head[17]);
    return size == 1 ? 65536 : size;
}

// A file SQLite will never open as it is: each store's file in turn, for a user and for the
// signed-out user "-100". The file is set aside as "<file>.bad" and made anew with one error
// record naming it and SQLite's reason; the user is signed in and the four other
// stores list the user's rows.
TEST_F(DamagedStoreTest, AStoreThatNeverOpensIsSetAsideAndMadeAnew) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& file);
    } kinds[] = {
        {"random bytes",
         [](const fs::path& file) {
             std::mt19937 random(96);
             std::string bytes(8192, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             kesto::test::write_file(file, bytes);
         }},
        {"cut in the first page", [](const fs::path& file) { fs::resize_file(file, 1000); }},
        {"cut after the second page",
         [](const fs::path& file) {
             const uintmax_t cut = 2 * page_size_of(file) + 100;
             ASSERT_GT(fs::file_size(file), cut + page_size_of(file));
             fs::resize_file(file, cut);
         }},
        {"cut inside its last page",
         [](const fs::path& file) {
             // SQLite counts the part page as a whole one: only the header's count tells.
             const uintmax_t size = fs::file_size(file);
             ASSERT_EQ(size % page_size_of(file), 0u);
             fs::resize_file(file, size - page_size_of(file) + 100);
         }},
        {"encrypted under another key",
         [](const fs::path& file) {
             fs::remove(file);
             SQLiteDB other;
             other.open(file.string(), "another key");
             other.execute("CREATE TABLE t(x)");
             other.execute("INSERT INTO t VALUES (randomblob(9000))");
         }},
    };
    for (const char* id : {"hurt", "-100"}) {
        const std::string user = id;
        // Made once; each case starts from a copy.
        const fs::path folder = make_user_with_rows(user);
        const fs::path pristine = data_.path() / "pristine";
        fs::copy(folder, pristine);
        for (const auto& kind : kinds) {
            for (const UserStore& damaged : kStores) {
                SCOPED_TRACE(user + ": " + damaged.name + ", " + kind.name);
                fs::remove_all(folder);
                fs::copy(pristine, folder);
                const fs::path file = folder / (user + damaged.suffix);
                kind.damage(file);
                ASSERT_FALSE(HasFatalFailure());
                const std::string damaged_bytes = kesto::test::read_file(file);
                model_test::LogCapture log;

                ASSERT_TRUE(MExports::set_user_id(user)) << log.text();
                EXPECT_EQ(model_instance()->user_id(), user);
                EXPECT_EQ(kesto::test::read_file(file.string() + ".bad"), damaged_bytes);
                const std::vector<std::string> records = error_records_in(log, file.string());
                ASSERT_EQ(records.size(), 1u) << log.text();
                EXPECT_NE(records[0].find(file.string() + ".bad"), std::string::npos) << records[0];
                EXPECT_TRUE(records[0].find("not a database") != std::string::npos ||
                            records[0].find("malformed") != std::string::npos)
                    << records[0];
                for (const UserStore& store : kStores) {
                    ModelError e;
                    EXPECT_EQ(store.has_row(e), &store != &damaged) << store.name;
                    EXPECT_EQ(e.code, 0) << store.name << ": " << e.message;
                }
                MExports::release_user();
            }
        }
        fs::remove_all(pristine);
    }
}

// Another tool's connection on SQLite's own file layer (not the program's page codec), which
// runs `sql`; with `keep_log` it leaves its write-ahead log as it stands at close, committed
// frames and all, instead of writing them into the file.
void run_as_another_tool(const fs::path& file, const std::string& sql, bool keep_log) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"), SQLITE_OK);
    if (keep_log) {
        ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    }
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

// The journal-mode bytes of a plain file's header (18 and 19): 1 and 1 for a rollback journal.
std::pair<int, int> journal_mode_bytes(const fs::path& file) {
    const std::string head = kesto::test::read_file(file).substr(0, 20);
    return {head[18], head[19]};
}

// A store file that another tool switched to write-ahead logging, each store in turn: the user
// is signed in and every store lists its row. A plain file is set back to a rollback journal
// with every row it holds, also rows committed only to the log beside it; nothing is set aside.
// The encrypted book cannot be switched by a plain tool; a log beside it never opens here, so
// the book is set aside with its log and made anew, and the other stores keep their rows.
TEST_F(DamagedStoreTest, AStoreInWriteAheadLogModeOpensWithItsRows) {
    const std::string user = "walmode";
    const fs::path folder = fs::path(store_file_path(data_.str(), user, user + ".db")).parent_path();
    // The stores without their rows, then with them.
    ASSERT_TRUE(MExports::set_user_id(user));
    MExports::release_user();
    const fs::path bare = data_.path() / "bare";
    fs::copy(folder, bare);
    make_user_with_rows(user);
    const fs::path full = data_.path() / "full";
    fs::copy(folder, full);

    enum class Mode { kSwitched, kRowsInItsLog };
    for (const Mode mode : {Mode::kSwitched, Mode::kRowsInItsLog}) {
        for (const UserStore& store : kStores) {
            const bool book = std::string(store.suffix) == "_account.db";
            SCOPED_TRACE(std::string(store.name) + (mode == Mode::kSwitched ? ", switched" : ", rows in its log"));
            fs::remove_all(folder);
            fs::copy(full, folder);
            const fs::path file = folder / (user + store.suffix);
            if (book) {
                if (mode == Mode::kSwitched) continue;
                // A log with a committed frame, as another file's tool left it.
                const fs::path other = data_.path() / "other.db";
                fs::remove(other);
                run_as_another_tool(other, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1)", true);
                ASSERT_FALSE(HasFatalFailure());
                fs::copy_file(other.string() + "-wal", file.string() + "-wal");
            } else if (mode == Mode::kSwitched) {
                run_as_another_tool(file, "PRAGMA journal_mode=WAL", false);
                ASSERT_EQ(journal_mode_bytes(file), std::make_pair(2, 2));
            } else {
                // The file without the user's row; the row is committed to the log only.
                fs::copy_file(bare / file.filename(), file, fs::copy_options::overwrite_existing);
                std::string copy = "PRAGMA journal_mode=WAL; ATTACH '" + (full / file.filename()).string() + "' AS f; BEGIN;";
                {
                    sqlite3* db = nullptr;
                    ASSERT_EQ(sqlite3_open_v2((full / file.filename()).c_str(), &db, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
                    sqlite3_stmt* tables = nullptr;
                    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1, &tables, nullptr), SQLITE_OK);
                    while (sqlite3_step(tables) == SQLITE_ROW) {
                        const std::string t = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
                        copy += "CREATE TABLE IF NOT EXISTS main.\"" + t + "\" AS SELECT * FROM f.\"" + t + "\" WHERE 0;"
                                "DELETE FROM main.\"" + t + "\"; INSERT INTO main.\"" + t + "\" SELECT * FROM f.\"" + t + "\";";
                    }
                    sqlite3_finalize(tables);
                    sqlite3_close(db);
                }
                run_as_another_tool(file, copy + "COMMIT; DETACH f;", true);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);
            }
            model_test::LogCapture log;

            const bool signed_in = MExports::set_user_id(user);
            EXPECT_TRUE(signed_in) << log.text();
            if (!signed_in) continue;
            EXPECT_EQ(model_instance()->user_id(), user);
            for (const UserStore& each : kStores) {
                ModelError e;
                EXPECT_EQ(each.has_row(e), !(book && &each == &store)) << each.name;
                EXPECT_EQ(e.code, 0) << each.name << ": " << e.message;
            }
            EXPECT_FALSE(fs::exists(file.string() + "-wal"));
            if (book) {
                EXPECT_TRUE(fs::exists(file.string() + ".bad-wal"));
                const std::vector<std::string> records = error_records_in(log, file.string());
                ASSERT_EQ(records.size(), 1u) << log.text();
                EXPECT_NE(records[0].find(file.string() + ".bad"), std::string::npos) << records[0];
            } else {
                EXPECT_FALSE(fs::exists(file.string() + ".bad"));
                EXPECT_EQ(journal_mode_bytes(file), std::make_pair(1, 1));
                EXPECT_TRUE(error_records_in(log, file.string()).empty()) << log.text();
            }
            MExports::release_user();
        }
    }
    fs::remove_all(bare);
    fs::remove_all(full);
}

// A process killed while a write grew the notes file leaves a journal beside a file whose header
// counts more pages than it holds, its last page half written. That file is sound: SQLite plays
// the journal back when it opens it, and the store finds it whole, with nothing set aside.
TEST_F(DamagedStoreTest, AFileBehindItsHeaderWithAJournalIsRolledBackNotSetAside) {
    const std::string user = "killedwrite";
    const fs::path file = make_user_with_rows(user) / (user + ".db");
    const fs::path journal = file.string() + "-journal";
    const uintmax_t size_before = fs::file_size(file);
    const uintmax_t page = page_size_of(file);
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
        // A small page cache spills the new pages into the file before any commit.
        const char* write = "PRAGMA cache_size=10; BEGIN; INSERT INTO padding VALUES (randomblob(400000));";
        _exit(sqlite3_exec(db, write, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
    }
    int status = -1;
    for (int i = 0; i < 6000 && waitpid(writer, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
        kill(writer, SIGKILL);
        waitpid(writer, &status, 0);
        FAIL() << "the writer did not end";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(journal));
    const uintmax_t grown = fs::file_size(file);
    ASSERT_GT(grown, size_before + page);
    {
        // The header counts the half-written last page, and says its count is valid.
        fs::resize_file(file, grown - page + 100);
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        char counter[4];
        f.seekg(24);
        f.read(counter, 4);
        const uint32_t pages = static_cast<uint32_t>(grown / page);
        const char count[4] = {static_cast<char>(pages >> 24), static_cast<char>(pages >> 16),
                               static_cast<char>(pages >> 8), static_cast<char>(pages)};
        f.seekp(28);
        f.write(count, 4);
        f.seekp(92);
        f.write(counter, 4);
    }
    ASSERT_LT(fs::file_size(file), grown);

    ASSERT_TRUE(MExports::set_user_id(user)) << log_.text();
    EXPECT_FALSE(fs::exists(file.string() + ".bad"));
    EXPECT_EQ(fs::file_size(file), size_before);
    EXPECT_TRUE(error_records_naming(file.string()).empty()) << log_.text();
    ModelError e;
    EXPECT_TRUE(kStores[0].has_row(e)) << e.message;
    MExports::release_user();
}

// Another process holding the locks SQLite takes on a file (the lock bytes at 1 GiB), as a
// writer in its commit does, whatever the file's key: a statement on the file then waits for it.
class HeldByAnotherProcess {
public:
    explicit HeldByAnotherProcess(const fs::path& file) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const int fd = open(file.c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000;
            lock.l_len = 512;
            const char held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1) _exit(2);
            char ignored;
            while (read(release_[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        struct pollfd wait_for = {ready[0], POLLIN, 0};
        char held = 'n';
        if (child_ > 0 && poll(&wait_for, 1, 60000) == 1 && read(ready[0], &held, 1) == 1) held_ = held == 'y';
        close(ready[0]);
    }
    ~HeldByAnotherProcess() { release(); }
    bool held() const { return held_; }
    void release() {
        if (child_ <= 0) return;
        close(release_[1]);
        int status;
        waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

// A store another process holds locked is no damaged one: the switch is refused after one busy
// wait (what a statement waits), not one per statement of the store's opening, nothing is set
// aside, the refusal names the file with SQLite's busy code, and the user is signed in once the
// file is free. The waits are counted, so two seconds stand for the stores' minute.
TEST_F(DamagedStoreTest, AStoreHeldElsewhereRefusesTheUserAfterOneBusyWaitSlow) {
    struct ShortBusyWaits {
        ShortBusyWaits() { SQLiteDB::set_user_store_busy_timeout_ms(2000); }
        ~ShortBusyWaits() { SQLiteDB::set_user_store_busy_timeout_ms(SQLiteDB::kDefaultBusyTimeoutMs); }
    } short_waits;
    const fs::path folder = make_user("held");
    for (const char* suffix : {".db", "_clockin.db", "_account.db", "_todo.db"}) {
        const fs::path file = folder / (std::string("held") + suffix);
        SCOPED_TRACE(file.filename().string());
        HeldByAnotherProcess holder(file);
        ASSERT_TRUE(holder.held());
        model_test::LogCapture log;
        const std::uint64_t waits_before = SQLiteDB::busy_waits_run_out();
        EXPECT_FALSE(MExports::set_user_id("held"));
        EXPECT_EQ(SQLiteDB::busy_waits_run_out() - waits_before, 1u);
        holder.release();
        EXPECT_FALSE(fs::exists(file.string() + ".bad"));
        const std::vector<std::string> refusals = log.matching("存储文件无法打开：" + file.string() + "：");
        ASSERT_EQ(refusals.size(), 1u) << log.text();
        EXPECT_NE(refusals[0].find("SQLITE_BUSY[5]"), std::string::npos) << refusals[0];
        EXPECT_TRUE(MExports::set_user_id("held"));
        MExports::release_user();
    }
}

TEST_F(DamagedStoreTest, BookWithDamagedPagesOpensAndLogsItsQuickCheck) {
    const std::string user = "damagedbook";
    const fs::path folder = make_user(user);
    const fs::path file = folder / (user + "_account.db");
    ASSERT_GT(fs::file_size(file), 40000u);
    {
        // Garbage over pages in the middle of the item table, the schema page left whole.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        const std::string garbage(8192, '\x33');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    ASSERT_TRUE(MExports::set_user_id(user));  // the book stays usable for what is readable
    std::vector<BillBookObj> books;
    ModelError e;
    EXPECT_TRUE(MExports::billbook_find_all(books, e));
    EXPECT_EQ(e.code, 0) << e.message;
    const std::vector<std::string> records = error_records_naming(file.filename().string());
    ASSERT_EQ(records.size(), 1u) << log_.text();
    EXPECT_NE(records[0].find("quick_check"), std::string::npos) << records[0];
    MExports::release_user();
}

// A full disk left every database of the user at 0 bytes: each store makes its tables anew and
// says so once, and the check-in store works again like the others.
TEST_F(DamagedStoreTest, EmptyDatabasesAreRebuiltWithOneWarnRecordEach) {
    const std::string user = "emptied";
    const fs::path folder = make_user(user);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".db") files.push_back(entry.path());
    ASSERT_EQ(files.size(), 5u);
    for (const fs::path& file : files) fs::resize_file(file, 0);

    ASSERT_TRUE(MExports::set_user_id(user));
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<std::string> warnings = log_.matching("存储文件缺少数据表，重新建表：" + file.string());
        ASSERT_EQ(warnings.size(), 1u) << log_.text();
        EXPECT_EQ(warnings[0].rfind("(warn)", 0), 0u) << warnings[0];
    }
    ModelError e;
    ClockIn::ClockinObj item = model_test::daily_clock_item("", "run");
    EXPECT_TRUE(MExports::create_local_clock_item(item, e)) << e.message;
    std::vector<ClockIn::ClockinObj> items;
    EXPECT_TRUE(MExports::get_all_clock_obj_by_title(items, "run", e)) << e.message;
    EXPECT_EQ(e.code, 0) << e.message;
    EXPECT_EQ(items.size(), 1u);
    MExports::release_user();
}

// A check-in file that cannot be reached now (a folder in its place, no permission) refuses the
// user like the other stores' files, with the file and SQLite's text in the log; nothing is set
// aside.
TEST_F(DamagedStoreTest, UnreadableCheckInStoreRefusesTheUser) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& file);
    } cases[] = {
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"no read permission", [](const fs::path& file) { fs::permissions(file, fs::perms::none); }},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "unreadable" + std::to_string(++serial);
        const fs::path file = make_user(user) / (user + "_clockin.db");
        ASSERT_TRUE(fs::exists(file));
        c.damage(file);
        bool selected = true;
        {
            kesto::test::ScopedNoReadOverride no_override;
            selected = MExports::set_user_id(user);
        }
        EXPECT_FALSE(selected);
        const std::vector<std::string> records = log_.matching("存储文件无法打开：" + file.string() + "：");
        ASSERT_EQ(records.size(), 1u) << log_.text();
        EXPECT_NE(records[0].find("unable to open database file"), std::string::npos) << records[0];
        EXPECT_FALSE(fs::exists(file.string() + ".bad"));
    }
}

// Damaged under an open store: the check-in reads answer the failure (flag false), and the
// record names the operation, SQLite's text and the file.
TEST_F(DamagedStoreTest, CheckInFileDamagedWhileInUseAnswersFailure) {
    const std::string user = "damagedlater";
    const fs::path file = make_user(user) / (user + "_clockin.db");
    ASSERT_TRUE(MExports::set_user_id(user));
    ModelError e;
    ClockIn::ClockinObj item = model_test::daily_clock_item("", "walk");
    ASSERT_TRUE(MExports::create_local_clock_item(item, e)) << e.message;
    kesto::test::write_file(file, std::string(static_cast<size_t>(fs::file_size(file)), 'z'));

    std::vector<ClockIn::ClockinObj> items;
    e = ModelError();
    EXPECT_FALSE(MExports::get_all_clock_obj_by_title(items, "walk", e));
    EXPECT_EQ(e.code, SQLITE_NOTADB) << e.message;
    EXPECT_TRUE(items.empty());
    Json::Value detail;
    e = ModelError();
    EXPECT_FALSE(MExports::get_all_clock_in_detail_by_time(detail, 1700000000, 1700086400, e));
    EXPECT_NE(e.code, 0) << e.message;
    EXPECT_EQ(e.message.find("MISUSE"), std::string::npos) << e.message;

    const std::vector<std::string> records =
        log_.matching("ClockOtherRepo::get_all_clock_obj_by_title: ClockOtherRepo::get_all_clock_obj_by_title发生异常:");
    ASSERT_EQ(records.size(), 1u) << log_.text();
    EXPECT_NE(records[0].find("file is not a database"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find(file.string()), std::string::npos) << records[0];
    MExports::release_user();
}

}  // namespace
