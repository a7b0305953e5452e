// Kills at random moments: a child process writes through MExports and names each id only after
// the call returned success; the parent kills it with SIGKILL, reopens the stores through the
// model layer, checks every file's integrity (the book through its codec) and finds every
// acknowledged id again. Runs in the release pass only (its test names hold "Crash").

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/bill_db.h"
#include "checkin/clockin_db.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/note_db.h"
#include "tests/support/spawn_self.h"
#include "storage/resource_db.h"
#include "todo/todo_db.h"
#include "tests/model/model_test_util.h"
#include "tests/support/model_settings.h"
#include "tests/support/wait.h"


namespace {

using namespace std::chrono_literals;

// Every child writes as kUser and verify reads as kUser. The parent sits on kIdleUser while a
// child runs, so the two processes never work as the same user at once.
const char kUser[] = "crash";
const char kIdleUser[] = "crash-idle";
const std::string kDefaultBook = "00000000000000000000000000000001";
const std::string kDefaultFolder = "0000000000000000";
// One fixed id, so each round's child upserts the same check-in item and its logs all hang on it
// through cid. The logs get fresh ids instead.
const std::string kItemId = "c0ffee00c0ffee00c0ffee00c0ffee00";
// child_writes compares these names as text. A name added here without a branch there makes a
// child that acknowledges nothing beyond "ready", and the round fails.
const std::vector<std::string> kStores = {"notes", "todo", "checkin", "book", "tasks"};
constexpr int kKillsPerStore = 20;
// After this the test stops taking rounds, once each store has had its least number of kills.
constexpr auto kTimeLimit = 40s;
// Five stores with five kills each make 25, the total the last check of the test asks for.
constexpr int kLeastKillsPerStore = 5;

// An unset variable reads as empty, since building a std::string from a null pointer is undefined.
// The child test uses the empty value to tell that nobody spawned it.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ---- the child ----------------------------------------------------------------------------------

// One acknowledged write per line, written straight to the file (a kill never loses it).
class Acks {
public:
    explicit Acks(const std::string& path) : out_(path, std::ios::app) {}
    // The flush hands the line to the kernel, which keeps it when the process dies; a line left in
    // the stream's buffer would go with the process. Call this only after the write succeeded. A
    // kill between the two leaves a stored but unnamed record, which is harmless because verify
    // looks only for named ids.
    void add(const std::string& line) {
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::ofstream out_;
};


// Writes until killed (bounded in case the parent is gone).
void child_writes(const std::string& store, const std::string& round, Acks& acks) {
    // When the parent dies the child gets a new parent, so getppid() stops matching this value and
    // the loop below ends.
    const pid_t parent = ::getppid();
    ModelError e;
    // The item must exist before its logs. Its line is already the second one in the file, so for
    // this store the parent's kill delay starts here, before the first log.
    if (store == "checkin") {
        if (!MExports::up_insert_clock(model_test::daily_clock_item(kItemId, "daily"), e)) return;
        acks.add("item " + kItemId);
    }
    for (int i = 0; i < 100000 && ::getppid() == parent; ++i) {
        // Round 3, pass 12 gives "3-12". The round keeps texts and task ids from repeating in a
        // store that earlier rounds have already filled.
        const std::string serial = round + "-" + std::to_string(i);
        if (store == "notes") {
            // Passes 0, 5, 10 and so on make a book as well as the note, so a kill can also fall
            // between the two kinds of write.
            if (i % 5 == 0) {
                Kesto::NoteBookObject book;
                if (MExports::create_directory_with_parent_id(
                        "00000000000000000000000000000000", "book " + serial, book, e))
                    acks.add("book " + book.id);
            }
            Kesto::FileObject note;
            if (MExports::create_file_with_parent_id(kDefaultBook, "note " + serial, note, e))
                acks.add("note " + note.id);
        } else if (store == "todo") {
            TodoObj todo;
            if (MExports::todo_item_create_by_local("todo " + serial, kDefaultFolder, "", {}, "text",
                                                    todo, e))
                acks.add("todo " + todo.id);
        } else if (store == "checkin") {
            ClockIn::Clockin_Log_Obj log;
            log.id = MExports::make_uuid();
            log.cid = kItemId;
            log.status = 1;
            log.usn = 0;
            log.create_time = log.modify_time = 1700000000 + i;
            if (MExports::up_insert_clock_log(log, e)) acks.add("log " + log.id);
        } else if (store == "book") {
            const std::string id = MExports::make_uuid();
            // The id and serial are pasted in without JSON escaping. That holds for a serial of
            // digits and a dash; freer text would need escaping.
            const std::string json = R"([{"id":")" + id +
                                     R"(","bill_book_id":"book","record_time":"2024-07-09 10:00:00","money":125,"type":0,"remark":")" +
                                     serial + R"("}])";
            // Accounting calls answer true whenever the book exists: the code tells.
            if (MExports::insert_update_bill_item_by_arr(json, e) && e.code == 0)
                acks.add("bill " + id);
        } else if (store == "tasks") {
            // The id itself holds a space: the acknowledged line is "task task 3-12", and verify
            // cuts at the first space only to get "task 3-12" back.
            const std::string id = "task " + serial;
            if (MExports::local_task_list_insert(id, e)) acks.add("task " + id);
        }
    }
}

TEST(ExportsCrashChild, Writes) {
    const std::string store = env("KESTO_CRASH_STORE");
    if (store.empty()) GTEST_SKIP() << "started by ExportsCrashTest only";
    // The parent's application folder, before anything reads it: the task list lives there.
    ::setenv("APPDATA", env("KESTO_CRASH_APPDATA").c_str(), 1);
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(env("KESTO_CRASH_DATA"));
    ASSERT_TRUE(MExports::set_user_id(kUser));
    Acks acks(env("KESTO_CRASH_ACKS"));
    // Tells that the user is open, not that anything was written. The parent therefore waits for
    // two lines.
    acks.add("ready");
    // Returning from here ends the process normally, which the parent reports as a failure because
    // it expects death by SIGKILL.
    child_writes(store, env("KESTO_CRASH_ROUND"), acks);
}

// ---- the parent ---------------------------------------------------------------------------------

pid_t spawn_child(const std::vector<std::string>& extra_env) {
    // This text must stay equal to the suite and test name of the child above.
    return kesto::test::SpawnSelf("ExportsCrashChild.Writes", extra_env);
}

// A file that does not exist yet gives an empty list, which is normal while the child is still
// starting.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// SQLite answers one row "ok" for a sound file, or a row for each problem. The rows are joined,
// and an exception's message is returned the same way, so a failed comparison with "ok" shows the
// cause.
std::string integrity(SQLiteDB& db) {
    try {
        SQLiteQuery q = db.query("PRAGMA integrity_check");
        std::string all;
        for (; !q.at_end(); q.advance()) all += q.text_value(0);
        return all;
    } catch (const SQLiteException& e) {
        return e.message();
    }
}

struct Totals {
    int kills = 0;
    int checked = 0;
    std::map<std::string, int> kills_by_store;
};

// Reopens the user's stores and checks the files and every acknowledged id.
void verify(const std::vector<std::string>& acks, Totals& totals) {
    // After a kill the parent is still on the idle user; this brings back the user whose files the
    // child was writing.
    ASSERT_TRUE(MExports::set_user_id(kUser));
    {
        // One read of each store through the model layer opens its connection.
        ModelError e;
        std::vector<Kesto::FileObject> notes;
        std::vector<TodoObj> todos;
        std::vector<XResource::ResourceObject> resources;
        std::vector<ClockIn::ClockinObj> items;
        std::vector<BillBookObj> books;
        EXPECT_TRUE(MExports::get_all_file_objects(notes, e)) << e.message;
        EXPECT_TRUE(MExports::todo_item_find_all(false, todos, e)) << e.message;
        EXPECT_TRUE(MExports::resource_find_all(resources, e)) << e.message;
        EXPECT_TRUE(MExports::get_all_clock_obj(items, 0, e)) << e.message;
        EXPECT_TRUE(MExports::billbook_find_all(books, e) && e.code == 0) << e.message;
    }
    const auto stores = model_instance()->stores();
    ASSERT_TRUE(stores);
    EXPECT_EQ(integrity(stores->note_db->connection()), "ok");
    EXPECT_EQ(integrity(stores->todo_db->connection()), "ok");
    EXPECT_EQ(integrity(stores->resource_db->connection()), "ok");
    EXPECT_EQ(integrity(stores->clockin_db->connection()), "ok");
    EXPECT_EQ(integrity(stores->bill_db->connection()), "ok");  // opened with the book's key

    std::vector<std::string> tasks;
    std::vector<ClockIn::Clockin_Log_Obj> logs;
    std::set<std::string> log_ids, task_ids;
    ModelError e;
    // Logs and tasks are read whole, at the first line that needs them, then looked up in sets.
    // The flags, not emptiness, mark the read as done. One read serves the whole call because no
    // child is running during verify.
    bool logs_read = false, tasks_read = false;
    for (const std::string& line : acks) {
        if (line == "ready") continue;
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string kind = line.substr(0, space);
        const std::string id = line.substr(space + 1);
        SCOPED_TRACE(line);
        ++totals.checked;
        if (kind == "note") {
            Kesto::FileObject note;
            EXPECT_TRUE(MExports::get_file_object_with_id(id, note, e)) << e.message;
        } else if (kind == "book") {
            Kesto::NoteBookObject book;
            EXPECT_TRUE(MExports::get_dir_object_with_id(id, book, e)) << e.message;
        } else if (kind == "todo") {
            TodoObj todo;
            EXPECT_TRUE(MExports::todo_item_find_one(id, todo, e)) << e.message;
        } else if (kind == "item") {
            ClockIn::ClockinObj item;
            EXPECT_TRUE(MExports::find_clock_in_by_id(id, item, e)) << e.message;
        } else if (kind == "log") {
            if (!logs_read) {
                ASSERT_TRUE(MExports::get_all_clock_log_obj(logs, 0, e)) << e.message;
                for (const auto& log : logs) log_ids.insert(log.id);
                logs_read = true;
            }
            EXPECT_TRUE(log_ids.count(id));
        } else if (kind == "bill") {
            BillItemObj item;
            // The true result does not prove the bill was found, so the code and the returned id
            // are checked too.
            EXPECT_TRUE(MExports::billitem_find_all_by_biilitem_id(id, item, e));
            EXPECT_EQ(e.code, 0) << e.message;
            EXPECT_EQ(item.id, id);
        } else if (kind == "task") {
            if (!tasks_read) {
                ASSERT_TRUE(MExports::local_task_list_read(tasks, e)) << e.message;
                task_ids.insert(tasks.begin(), tasks.end());
                tasks_read = true;
            }
            EXPECT_TRUE(task_ids.count(id));
        } else {
            // A new kind of line in child_writes needs its own branch above, or verification fails
            // here.
            ADD_FAILURE() << "unknown line";
        }
    }
}

TEST(ExportsCrashTest, AcknowledgedWritesSurviveKillsAtRandomMoments) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    model_test::LogCapture log;
    kesto::test::TempDir data;
    MExports::set_app_data_dir(data.str());
    // The fixed seed repeats the same delays on each run, though scheduling still shifts where in
    // a write the kill lands.
    std::mt19937 random(20241212);
    std::uniform_int_distribution<int> delay_ms(0, 60);
    const auto started = std::chrono::steady_clock::now();
    Totals totals;
    std::vector<std::string> all_acks;

    for (int round = 0; round < kKillsPerStore; ++round) {
        // Stores take turns within a round, so when time runs out their kill counts differ by one
        // at most.
        for (const std::string& store : kStores) {
            // The break leaves only the inner loop; later rounds then stop at their first store.
            // The first five rounds run however long they take.
            if (round >= kLeastKillsPerStore && std::chrono::steady_clock::now() - started > kTimeLimit) break;
            SCOPED_TRACE(store + " round " + std::to_string(round));
            // The parent lets go of the user's files while the child writes.
            ASSERT_TRUE(MExports::set_user_id(kIdleUser));
            const std::string ack_path = (data / ("acks-" + store + "-" + std::to_string(round))).string();
            const pid_t child = spawn_child({"KESTO_CRASH_STORE=" + store,
                                             "KESTO_CRASH_DATA=" + data.str(),
                                             "KESTO_CRASH_APPDATA=" + env("APPDATA"),
                                             "KESTO_CRASH_ACKS=" + ack_path,
                                             "KESTO_CRASH_ROUND=" + std::to_string(round)});
            // kill() with 0 or -1 would signal a whole group of processes instead of one child.
            ASSERT_GT(child, 0);
            // Kill once it writes: a few milliseconds after its first acknowledged write.
            bool ended = false;  // on its own: the check below reports it
            kesto::test::WaitUntil(
                [&] {
                    if (read_lines(ack_path).size() >= 2) return true;
                    int status = 0;
                    // Once waitpid has collected the child it cannot do so again, so "ended"
                    // remembers it and stops further calls.
                    ended = ended || ::waitpid(child, &status, WNOHANG) == child;
                    return ended;
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
            ::kill(child, SIGKILL);
            // If the child was already collected above, the next waitpid fails and leaves this 0,
            // which reads as a normal exit and fails the check.
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the child ended before it was killed";
            ++totals.kills;
            ++totals.kills_by_store[store];

            // Read again after the child is gone, so the list is final and includes lines added
            // during the delay.
            const std::vector<std::string> acks = read_lines(ack_path);
            EXPECT_GE(acks.size(), 2u) << "the child acknowledged nothing";
            all_acks.insert(all_acks.end(), acks.begin(), acks.end());
            verify(acks, totals);
            // An ASSERT inside verify leaves only verify, so the test has to stop itself here.
            if (HasFailure()) return;
        }
    }
    // At the end, everything every child acknowledged is still there.
    verify(all_acks, totals);
    std::ostringstream figures;
    figures << "kills " << totals.kills << " (";
    for (const auto& [store, kills] : totals.kills_by_store) figures << store << " " << kills << " ";
    figures << "), acknowledged writes " << all_acks.size() << ", checks " << totals.checked;
    RecordProperty("figures", figures.str());
    std::printf("%s\n", figures.str().c_str());
    EXPECT_GE(totals.kills, static_cast<int>(kStores.size()) * kLeastKillsPerStore);
}

}  // namespace
