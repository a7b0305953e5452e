// How fast the data core answers the pages, how that compares with the plain SQL that returns
// the same rows, and how the cost grows with the data.
//
// Every operation goes through the model layer's exported operations (MExports) on a user
// whose stores hold data generated here with a fixed seed, at a tenth, once and ten times the
// nominal size (check-ins: 1, 3 and 10 years of logs):
//   notes       10,000 notes in 200 notebooks, one attachment row for every fifth note;
//   to-dos      10,000 to-dos in 50 categories, 13 tags;
//   check-ins   100 items (70 daily, 30 weekly) with a log for every due day over 3 years;
//   accounting  100,000 items over five years in one encrypted book, 10 categories.
// Each iteration runs the operation, then its baseline (the plain SQL through SQLite's C API on
// the same connection), each timed alone in wall and process CPU time (worker threads
// included). The counters carry the medians (ms): op_ms, op_cpu_ms, base_ms, base_cpu_ms, their
// ratios, and the rows each returned.
// scripts/bench.sh builds this in Release, runs it and prints the table with the growth.
//
// KESTO_BENCH_SMALL=1 runs the tenth and nominal sizes only (quicker, no ten-times data).
// Everything is written below a temporary folder that is removed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <json/json.h>

#include "bench/bench_home.h"
#include "accounts/bill_sql_text.h"
#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/logger.h"
#include "checkin/clock_now.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/sqlite_db.h"

namespace {

namespace fs = std::filesystem;

// ---- timing ---------------------------------------------------------------------------------

double cpu_ms() {
    // The process clock adds up the CPU time of all threads, so an operation that spreads work
    // over several threads can show more CPU time than wall time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The steady clock never jumps when the system time is set. Its zero point is arbitrary, so only
// the difference of two readings means anything.
double wall_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the vector by value because sorting reorders it. An empty input gives 0. An odd count
// gives the middle sample, an even one the mean of the two middle ones: 5 samples give v[2], 4
// samples give (v[1] + v[2]) / 2.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `op` and `base` alternately, once per iteration, and reports both medians. Each returns
// the number of rows (or records) it produced.
void measure(benchmark::State& state, const std::function<size_t()>& op,
             const std::function<size_t()>& base) {
    std::vector<double> op_wall, op_cpu, base_wall, base_cpu;
    // Overwritten in each iteration, so the reported row counts are those of the last one. The
    // four vectors keep every sample for the medians.
    size_t op_rows = 0, base_rows = 0;
    for (auto _ : state) {
        // The wall clock is read first here and last after the call, so the CPU interval lies
        // inside the wall interval. Running both sides in each iteration lets a slow spell of the
        // machine fall on both rather than on one alone.
        double w = wall_ms(), c = cpu_ms();
        op_rows = op();
        op_cpu.push_back(cpu_ms() - c);
        op_wall.push_back(wall_ms() - w);
        w = wall_ms();
        c = cpu_ms();
        base_rows = base();
        base_cpu.push_back(cpu_ms() - c);
        base_wall.push_back(wall_ms() - w);
    }
    const double ow = median(op_wall), oc = median(op_cpu);
    const double bw = median(base_wall), bc = median(base_cpu);
    state.counters["op_ms"] = ow;
    state.counters["op_cpu_ms"] = oc;
    state.counters["base_ms"] = bw;
    state.counters["base_cpu_ms"] = bc;
    // Above 1 means the operation took longer than its baseline: medians of 3 ms and 2 ms give
    // 1.5. A baseline median of 0 would divide by zero, so the ratio is then reported as 0.
    state.counters["ratio"] = bw > 0 ? ow / bw : 0;
    state.counters["ratio_cpu"] = bc > 0 ? oc / bc : 0;
    state.counters["rows"] = static_cast<double>(op_rows);
    state.counters["base_rows"] = static_cast<double>(base_rows);
    // The benchmark's argument: a number of notes, to-dos or accounting items, but a number of
    // years for the check-ins.
    state.counters["size"] = static_cast<double>(state.range(0));
}

// ---- plain SQL through the C API -------------------------------------------------------------

using Param = std::variant<int64_t, std::string>;

// Prepares, binds, steps through every row reading every column; returns the row count.
size_t plain(sqlite3* db, const std::string& sql, const std::vector<Param>& params = {}) {
    // Compiling the statement is part of each call, so the baseline's time includes it. A
    // statement that does not compile ends the whole run, because a baseline that did no work
    // would look extremely fast and spoil the ratio.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "baseline does not compile: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
        std::abort();
    }
    // SQLite numbers parameters from 1, hence i + 1. A statement that uses ?1 and ?2 more than
    // once still needs just two entries in params. SQLITE_TRANSIENT makes SQLite copy the text
    // during the bind call.
    for (size_t i = 0; i < params.size(); ++i) {
        if (auto* n = std::get_if<int64_t>(&params[i]))
            sqlite3_bind_int64(st, static_cast<int>(i + 1), *n);
        else
            sqlite3_bind_text(st, static_cast<int>(i + 1), std::get<std::string>(params[i]).c_str(),
                              -1, SQLITE_TRANSIENT);
    }
    size_t rows = 0;
    // Every column is fetched and feeds this sum, so the baseline pays for reading the values and
    // not just for finding the rows. Integers add their value, everything else the byte length of
    // its text form; a NULL column yields a null pointer and adds nothing.
    int64_t sink = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(st);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
                sink += sqlite3_column_int64(st, c);
            } else {
                const unsigned char* t = sqlite3_column_text(st, c);
                if (t) sink += sqlite3_column_bytes(st, c);
            }
        }
    }
    // The loop ends on any result other than a row. Only SQLITE_DONE means that all rows were
    // read; anything else aborts, so a partial read never counts as a timing.
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "baseline failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
        std::abort();
    }
    sqlite3_finalize(st);
    // Marks the sum as used, so the optimizer cannot drop the column reads that produced it.
    benchmark::DoNotOptimize(sink);
    return rows;
}

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// ---- users and their data ---------------------------------------------------------------------

// Selects the user `uid`, generating its data with `fill` the first time.
std::shared_ptr<const UserStores> select_user(const std::string& uid,
                                              const std::function<void(const UserStores&)>& fill) {
    // Lives as long as the process. Benchmarks of the same kind and size pass the same uid and so
    // share one generated data set, including the changes that earlier benchmarks made to it.
    static std::set<std::string> filled;
    // The exported operations take no user argument, so the user must be selected before they are
    // called. Each benchmark does this before measure(), which also keeps the generation of the
    // data out of the timings.
    if (!MExports::set_user_id(uid)) {
        std::fprintf(stderr, "cannot select user %s\n", uid.c_str());
        std::abort();
    }
    auto stores = model_instance()->stores();
    // insert().second is true only when the uid was not in the set yet, so fill runs once per user
    // however many benchmarks ask for it.
    if (filled.insert(uid).second) fill(*stores);
    return stores;
}

// Only the exact value "1" counts; an unset variable or any other text, such as "true", runs all
// sizes.
bool small_only() {
    const char* v = std::getenv("KESTO_BENCH_SMALL");
    return v && std::string(v) == "1";
}

// Larger data gets fewer iterations to limit the run time: 41 below the nominal size, 15 at it and
// 5 above it. For the check-ins with nominal 3, that is 41 for 1 year, 15 for 3 and 5 for 10. The
// counts are odd, so each median is a sample that was really measured.
int iterations_for(int64_t size, int64_t nominal) {
    if (size > nominal) return 5;
    return size < nominal ? 41 : 15;
}

// Pads to two digits, so 7 becomes "07" and 23 stays "23". The accounting times need this, because
// they are compared as text.
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// prefix + n, built by appending (g++ 12 warns wrongly about "text" + std::to_string(n)).
std::string numbered(const char* prefix, int64_t n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// ---- notes --------------------------------------------------------------------------------------

constexpr int kNotebooks = 200;
// The ids of notebooks and notes are computed from their number, so a benchmark can name a row
// that the generator stored without looking it up.
std::string notebook(int b) { return "book" + std::to_string(b); }
std::string note(int64_t i) { return "note" + std::to_string(i); }

// Notes are dealt to the notebooks in turn, so note i lies in notebook i % 200 and each notebook
// holds count / 200 notes: 5, 50 and 500 at the three sizes. Listing one notebook therefore
// returns more rows as the data grows.
std::shared_ptr<const UserStores> notes_user(int64_t count) {
    return select_user("dc_notes_" + std::to_string(count), [count](const UserStores& s) {
        // The fixed seed repeats the same data in each run. The values depend on the order of the
        // draws, so adding or moving a random() call changes everything generated after it.
        std::mt19937_64 random(7);
        {
            // One transaction holds all notebooks and notes. Without it SQLite would commit each
            // insert by itself, which makes generating the larger sizes far slower.
            SQLiteTransaction batch(s.note_db->connection());
            for (int b = 0; b < kNotebooks; ++b) {
                Kesto::NoteBookObject book;
                book.id = notebook(b);
                book.name = "Notebook " + std::to_string(b);
                book.parent_id = Kesto::LOGIC_ROOT_ID;
                book.create_time = book.modify_time = 1700000000 + b;
                s.note_db->insert_book(book);
            }
            for (int64_t i = 0; i < count; ++i) {
                Kesto::FileObject n;
                n.id = note(i);
                // One note in a hundred (7, 107, 207 and so on) has "budget" in its title, so the
                // title search finds 10, 100 or 1,000 notes depending on the size.
                n.title = (i % 100 == 7 ? "Quarterly budget review " : "Weekly meeting notes ") +
                          std::to_string(i);
                n.usn = 0;
                n.parent_id = notebook(static_cast<int>(i % kNotebooks));
                n.del_parent_id = "";
                n.check_sum = "";
                n.tags = {"tag" + std::to_string(random() % 17)};
                n.content = std::string(200 + random() % 400, 'x');
                // Note 15, for example, gets [{"resource_id":"res15"}]. The loop over the
                // resources below steps by 5 and builds the same ids, so each reference has its
                // row; the two must change together.
                if (i % 5 == 0) n.resources = R"([{"resource_id":"res)" + std::to_string(i) + R"("}])";
                n.create_time = n.modify_time = 1700000000 + i;
                s.note_db->insert_note(n);
            }
            batch.commit();
        }
        {
            // The attachments are written through another store's connection, so they need a
            // transaction of their own.
            SQLiteTransaction batch(s.resource_db->connection());
            for (int64_t i = 0; i < count; i += 5) {
                XResource::ResourceObject r;
                r.resource_id = "res" + std::to_string(i);
                r.create_time = r.modify_time = 1700000000 + i;
                r.type_src = 1;
                r.media_type = "image/png";
                r.size = 1000 + static_cast<int64_t>(random() % 100000);
                r.md5_checksum = "md5" + std::to_string(i);
                r.refer_name = "picture" + std::to_string(i) + ".png";
                r.usn = 1;
                s.resource_db->insert(r);
            }
            batch.commit();
        }
        // One listing per notebook stores the checksums, so a steady listing writes nothing.
        std::vector<Kesto::NoteBookObject> books;
        std::vector<Kesto::FileObject> notes;
        ModelError error;
        for (int b = 0; b < kNotebooks; ++b)
            MExports::list_sub_files_and_dirs(notebook(b), books, notes, error);
    });
}

sqlite3* notes_handle(const UserStores& s) { return s.note_db->connection().handle(); }

void BM_Notes_ListNotebook(benchmark::State& state) {
    auto s = notes_user(state.range(0));
    sqlite3* db = notes_handle(*s);
    // All generated notebooks lie directly under the root, so notebook 42 has no child notebooks
    // and the rows counted are its notes, 50 at the nominal size. The baseline needs two
    // statements because notebooks and notes are in separate tables.
    measure(state, [] {
        std::vector<Kesto::NoteBookObject> books;
        std::vector<Kesto::FileObject> notes;
        ModelError error;
        MExports::list_sub_files_and_dirs(notebook(42), books, notes, error);
        return books.size() + notes.size();
    }, [db] {
        return plain(db, "SELECT * FROM note_book WHERE parent_id=? AND deleted=0", {notebook(42)}) +
               plain(db, "SELECT * FROM note WHERE parent_id=? AND deleted=0", {notebook(42)});
    });
}

void BM_Notes_TitleSearch(benchmark::State& state) {
    auto s = notes_user(state.range(0));
    sqlite3* db = notes_handle(*s);
    measure(state, [] {
        std::vector<Kesto::FileObject> notes;
        ModelError error;
        MExports::find_all_notes_title_like("budget", notes, error);
        return notes.size();
    }, [db] {
        // The pattern begins with a wildcard, so an ordinary index on the title cannot narrow the
        // search, and the plain SQL has to test the titles one by one. Its cost grows with the
        // number of notes.
        return plain(db, "SELECT * FROM note WHERE title LIKE ? AND deleted=0", {std::string("%budget%")});
    });
}

void BM_Notes_Move(benchmark::State& state) {
    auto s = notes_user(state.range(0));
    sqlite3* db = notes_handle(*s);
    // Shared by both sides: the operation raises it and the baseline then reads the raised value.
    // The target alternates, so within a run each call really changes the parent.
    int turn = 0;
    measure(state, [&turn] {
        ModelError error;
        // Note 5 starts in notebook 5. Turn 0 moves it to 6, turn 1 back to 5, and so on.
        MExports::move(note(5), notebook(turn++ % 2 ? 5 : 6), error);
        return size_t{1};
    }, [db, &turn] {
        // Works on another note and other notebooks than the operation, so neither side undoes or
        // repeats the other's change. After the first operation turn is 1, which picks notebook 7;
        // the next time it is 2, which picks 8. No transaction is opened around the statement
        // here.
        plain(db, "UPDATE note SET parent_id=?, modified=1 WHERE note_id=?",
              {notebook(turn % 2 ? 7 : 8), note(9)});
        return size_t{1};
    });
}

void BM_Notes_TrashRestore(benchmark::State& state) {
    auto s = notes_user(state.range(0));
    sqlite3* db = notes_handle(*s);
    measure(state, [] {
        ModelError error;
        // Trashing and restoring form a pair, so the note is back in place before the next
        // iteration. The returned 2 counts the two changes, not rows read.
        MExports::trash(note(15), true, error);
        MExports::restore(note(15), error);
        return size_t{2};
    }, [db] {
        // In an UPDATE the right-hand sides see the row as it was before, so this saves the
        // current parent. parent_id itself is left alone, which is why the second statement only
        // has to clear the saved copy.
        plain(db, "UPDATE note SET trash=1, del_parent_id=parent_id, modified=1 WHERE note_id=?", {note(17)});
        plain(db, "UPDATE note SET trash=0, del_parent_id='', modified=1 WHERE note_id=?", {note(17)});
        return size_t{2};
    });
}

void BM_Notes_RootRow(benchmark::State& state) {
    auto s = notes_user(state.range(0));
    sqlite3* db = notes_handle(*s);
    // Reads a single row whatever the number of notes, so the baseline's cost should stay about
    // level across the sizes. The operation's count of 1 is fixed, not taken from its result.
    measure(state, [] {
        Kesto::NoteBookObject root;
        ModelError error;
        MExports::get_root_entry(root, error);
        return size_t{1};
    }, [db] { return plain(db, "SELECT * FROM root LIMIT 1"); });
}

// ---- to-dos -------------------------------------------------------------------------------------

constexpr int kCategories = 50;
constexpr int64_t kTodoYear = 1704038400;  // 2024-01-01 00:00:00 +08:00
// The week runs from 100 to 107 days after the start of the year, 10 to 17 April 2024. The bounds
// are text because the operation takes them so; the baseline turns them back into numbers.
const std::string kTodoWeekBegin = std::to_string(kTodoYear + 100LL * 86400);
const std::string kTodoWeekEnd = std::to_string(kTodoYear + 107LL * 86400);

std::shared_ptr<const UserStores> todo_user(int64_t count) {
    return select_user("dc_todo_" + std::to_string(count), [count](const UserStores& s) {
        std::mt19937_64 random(11);
        SQLiteTransaction batch(s.todo_db->connection());
        for (int t = 0; t < 13; ++t) {
            KestoTagObj tag;
            tag.id = "tag" + std::to_string(t);
            tag.name = "Tag " + std::to_string(t);
            tag.usn = 0;
            tag.create_time = tag.modify_time = kTodoYear;
            s.todo_db->insert_tag(tag);
        }
        for (int f = 0; f < kCategories; ++f) {
            TodoFolderObj folder;
            folder.id = "folder" + std::to_string(f);
            folder.name = "Category " + std::to_string(f);
            folder.usn = 0;
            folder.create_time = folder.modify_time = kTodoYear + f;
            s.todo_db->insert_folder(folder);
        }
        for (int64_t i = 0; i < count; ++i) {
            TodoObj t;
            t.id = "todo" + std::to_string(i);
            // One to-do in a hundred mentions the plumber, so the search has 100 matches at the
            // nominal size.
            t.name = (i % 100 == 7 ? "call the plumber " : "water the plants ") + std::to_string(i);
            t.parent_id = "folder" + std::to_string(i % kCategories);
            t.template_ = "";
            t.tags = {"tag" + std::to_string(random() % 13)};
            // Every third to-do draws a second tag. The draw does not look at the first, so the
            // same tag can appear twice in the list.
            if (i % 3 == 0) t.tags.push_back("tag" + std::to_string(random() % 13));
            t.content = "Some words about to-do number " + std::to_string(i);
            t.del_parent_id = "";
            t.priority = static_cast<int32_t>(i % 4);
            t.notice_time = 0;
            t.notice_interval = -1;
            t.usn = 0;
            // Every fourth to-do is stored as done. Numbers 5 and 6, which the completion
            // benchmark switches on and off, are not among them and start open.
            t.completion = i % 4 == 0 ? 1 : 0;
            t.create_time = t.modify_time = kTodoYear;
            // Spreads the to-dos over the first 365 days of the year. Since 2024 has 366, its last
            // day gets no start or end time from this draw.
            const int64_t when = kTodoYear + static_cast<int64_t>(random() % (365LL * 86400));
            // One to-do in ten covers a span of one day, the others have a single end time. With
            // 10,000 to-dos the chosen week catches about 9,000 * 7 / 365, or 173, single times
            // and 1,000 * 8 / 365, or 22, spans. The 8 is there because a span that starts the day
            // before still reaches into the week.
            if (i % 10 == 9) {
                t.end_time_range_start = when;
                t.end_time_range_end = when + 86400;
            } else {
                t.end_time = when;
            }
            s.todo_db->insert_todo(t);
        }
        batch.commit();
    });
}

sqlite3* todo_handle(const UserStores& s) { return s.todo_db->connection().handle(); }

void BM_Todo_Search(benchmark::State& state) {
    auto s = todo_user(state.range(0));
    sqlite3* db = todo_handle(*s);
    measure(state, [] {
        std::vector<TodoObj> todos;
        ModelError error;
        MExports::find_all_todos_title_like("plumber", todos, error);
        return todos.size();
    }, [db] {
        return plain(db, "SELECT * FROM todo WHERE name LIKE ? AND deleted=0", {std::string("%plumber%")});
    });
}

void BM_Todo_TimeRange(benchmark::State& state) {
    auto s = todo_user(state.range(0));
    sqlite3* db = todo_handle(*s);
    measure(state, [] {
        std::vector<TodoObj> todos;
        ModelError error;
        MExports::todo_item_find_all_from_time_range(todos, kTodoWeekBegin, kTodoWeekEnd, error);
        return todos.size();
    }, [db] {
        // A single time matches when it lies within the bounds. A span matches when it begins no
        // later than the end of the week and finishes no earlier than its start, so spans that
        // only partly overlap are found too.
        return plain(db,
                     "SELECT * FROM todo WHERE deleted=0 AND ((end_time BETWEEN ?1 AND ?2) OR "
                     "(end_time_range_start <= ?2 AND end_time_range_end >= ?1 AND end_time_range_end > 0))",
                     {std::stoll(kTodoWeekBegin), std::stoll(kTodoWeekEnd)});
    });
}

void BM_Todo_CategoryListing(benchmark::State& state) {
    auto s = todo_user(state.range(0));
    // The number of categories stays at 50 for all sizes, so the baseline reads the same rows each
    // time. Growth in the operation's time would come from work that depends on the to-dos.
    sqlite3* db = todo_handle(*s);
    measure(state, [] {
        std::vector<TodoFolderObj> folders;
        ModelError error;
        MExports::category_find_all(true, folders, error);
        return folders.size();
    }, [db] { return plain(db, "SELECT * FROM todo_folder WHERE deleted=0"); });
}

void BM_Todo_CompleteRestore(benchmark::State& state) {
    auto s = todo_user(state.range(0));
    sqlite3* db = todo_handle(*s);
    // Completes and reopens the same to-do, so each iteration begins with it open. The baseline
    // does this to a different one, so that the two sides do not touch the same row.
    measure(state, [] {
        ModelError error;
        MExports::todo_item_set_completion("todo5", 1, error);
        MExports::todo_item_set_completion("todo5", 0, error);
        return size_t{2};
    }, [db] {
        plain(db, "UPDATE todo SET completion=1, modified=1 WHERE id=?", {std::string("todo6")});
        plain(db, "UPDATE todo SET completion=0, modified=1 WHERE id=?", {std::string("todo6")});
        return size_t{2};
    });
}

// ---- check-ins ----------------------------------------------------------------------------------

constexpr int kClockItems = 100;

// DateTime's constructor takes the day first; this helper takes the year first, so calls read like
// a date: local(2029, 6, 12, 9) is 12 June 2029, 09:00.
int64_t local(int year, int month, int day, int hour = 0) {
    return DateTime(day, month, year, hour, 0, 0).to_time_t();
}

// Logs run from the start of (2030 - years) to the end of 2029.
int64_t clock_begin(int years) { return local(2030 - years, 1, 1); }
// 23:00:00 plus 3,599 seconds is 23:59:59, the last second of 2029.
int64_t clock_end() { return local(2029, 12, 31, 23) + 3599; }

std::shared_ptr<const UserStores> clock_user(int years) {
    return select_user("dc_clock_" + std::to_string(years), [years](const UserStores& s) {
        // All sizes end on the same date and differ only in how far back they start. The calendar
        // and notice benchmarks can therefore ask for the same days of 2029 at each size.
        const int64_t begin = clock_begin(years), end = clock_end();
        for (int i = 0; i < kClockItems; ++i) {
            ClockIn::ClockinObj item;
            item.id = "item" + std::to_string(i);
            item.title = (i < 70 ? "daily " : "weekly ") + std::to_string(i);
            item.icon_id = 1;
            item.template_id = "0";
            item.cycle_type = 1;
            // Items 0 to 69 list all seven days, the rest one day from 1 to 7: item 70 gets 1,
            // item 76 gets 7. The filter on the logs below computes the same day and must stay in
            // step with this.
            item.cycle_weeks = i < 70 ? "1,2,3,4,5,6,7" : std::to_string(1 + i % 7);
            item.cycle_month = "";
            item.is_migration = 0;
            item.clockin_starttime = begin;
            item.clockin_endtime = 0;
            item.repeats = 1;
            // Every fourth item gets a reminder time, 25 in all. The baseline of the notices
            // benchmark selects the items by this column not being empty.
            item.tips_times = i % 4 == 0 ? "08:00" : "";
            item.create_time = item.modify_time = begin + i;
            s.clockin_db->insert_clock(item);
        }
        // Logs go in through a second connection to the same file. The items have to be stored
        // first: once this transaction has written something, SQLite lets no other connection
        // write to the file until it ends.
        SQLiteDB raw;
        raw.open(s.clockin_db->database_path());
        SQLiteTransaction batch(raw);
        // Names no columns, so the seven values depend on the order and number of columns in
        // clockin_log. A change to that table must be matched here and in the binds below.
        SQLiteStatement insert(raw, "INSERT INTO clockin_log VALUES(?,?,0,?,?,0,1)");
        for (int i = 0; i < kClockItems; ++i) {
            int day = 0;
            // One step per day at eight hours after the start. The counter sits in the loop
            // header, so it also advances on skipped days and stays the number of days since the
            // start. This keeps the log ids unique, for example l3_20 for item 3 on day 20. Three
            // years give about 76,600 logs.
            for (int64_t t = begin + 8 * 3600; t < end; t += 86400, ++day) {
                // Weekly items are logged only on their own day. The outer % 7 turns day 7 into 0
                // to match weekday(), so item 76 is compared with 0 and item 70 with 1.
                if (i >= 70 && DateTime::from_time_t(t).weekday() != (1 + i % 7) % 7) continue;
                // Leaves out one day in 17, shifted by the item number so that the gaps do not all
                // fall together: item 0 misses days 0, 17 and 34, item 3 misses days 14 and 31.
                if ((day + i) % 17 == 0) continue;  // a missed day now and then
                // SQLite refuses new values on a statement that was stepped and not reset, so the
                // reset comes before the binds.
                insert.reset();
                insert.bind_text(1, numbered("l", i) + "_" + std::to_string(day));
                insert.bind_text(2, "item" + std::to_string(i));
                insert.bind_int64(3, t);
                insert.bind_int64(4, t);
                insert.step();
            }
        }
        insert.reset();
        batch.commit();
    });
}

// A plain connection to the check-in file for the baselines (the store opens its own per call).
sqlite3* clock_handle(const UserStores& s) {
    // One connection per database file, kept until the process ends. It is opened on the first
    // request, and the benchmarks ask for it before measure(), so opening the file is never part
    // of a timing.
    static std::map<std::string, std::unique_ptr<SQLiteDB>> open;
    auto& db = open[s.clockin_db->database_path()];
    if (!db) {
        db = std::make_unique<SQLiteDB>();
        db->open(s.clockin_db->database_path());
    }
    return db->handle();
}

void BM_Clock_StatisticsPage(benchmark::State& state) {
    const int years = static_cast<int>(state.range(0));
    auto s = clock_user(years);
    sqlite3* db = clock_handle(*s);
    // Must be a named variable: it then lives until the function returns and covers all
    // iterations, while an unnamed temporary would be destroyed at the end of this line.
    ClockIn::ScopedNow now(clock_end());
    const int64_t begin = clock_begin(years), end = clock_end();
    measure(state, [=] {
        Json::Value detail;
        ModelError error;
        MExports::get_all_clock_in_detail_by_time(detail, begin, end, error);
        return static_cast<size_t>(detail.size());
    }, [=] {
        // Reads the items and the logs of the period but computes no statistics from them, so the
        // ratio also shows what the evaluation costs. The baseline counts items plus logs, the
        // operation the top-level entries of its JSON, so the two row counts are not meant to
        // match.
        return plain(db, "SELECT * FROM clockin WHERE deleted=0") +
               plain(db, "SELECT cid, create_time, status FROM clockin_log WHERE create_time BETWEEN ? AND ?",
                     {begin, end});
    });
}

void BM_Clock_MonthCalendar(benchmark::State& state) {
    auto s = clock_user(static_cast<int>(state.range(0)));
    sqlite3* db = clock_handle(*s);
    ClockIn::ScopedNow now(clock_end());
    measure(state, [] {
        Json::Value detail;
        ModelError error;
        MExports::get_all_clockin_detail_by_time_mouth("2029-06", "2029-06", detail, "item3", error);
        return static_cast<size_t>(detail["data"].size());
    }, [=] {
        return plain(db, "SELECT * FROM clockin WHERE deleted=0") +
               plain(db, "SELECT cid, create_time, status FROM clockin_log WHERE create_time BETWEEN ? AND ?",
                     {local(2029, 6, 1), local(2029, 7, 1) - 1});
    });
}

void BM_Clock_YearCalendar(benchmark::State& state) {
    auto s = clock_user(static_cast<int>(state.range(0)));
    sqlite3* db = clock_handle(*s);
    ClockIn::ScopedNow now(clock_end());
    measure(state, [] {
        Json::Value detail;
        ModelError error;
        MExports::get_all_clockin_detail_by_time_year("2029", detail, "item3", error);
        return static_cast<size_t>(detail["data"].size());
    }, [=] {
        return plain(db, "SELECT * FROM clockin WHERE deleted=0") +
               plain(db, "SELECT cid, create_time, status FROM clockin_log WHERE create_time BETWEEN ? AND ?",
                     {local(2029, 1, 1), local(2030, 1, 1) - 1});
    });
}

void BM_Clock_DayNotices(benchmark::State& state) {
    auto s = clock_user(static_cast<int>(state.range(0)));
    sqlite3* db = clock_handle(*s);
    ClockIn::ScopedNow now(local(2029, 6, 12, 9));
    // The bounds of 12 June, from its first to its last second, as text for the operation. The
    // time set above is 09:00 that day, an hour after the items' 08:00 reminder.
    const std::string b = std::to_string(local(2029, 6, 12)), e = std::to_string(local(2029, 6, 13) - 1);
    measure(state, [=] {
        std::vector<ClockIn::ClockinObj> items;
        ModelError error;
        MExports::get_all_notice_clock_obj_by_time(items, b, e, false, "", error);
        return items.size();
    }, [=] {
        return plain(db, "SELECT * FROM clockin WHERE deleted=0 AND tips_times<>''") +
               plain(db, "SELECT cid, create_time, status FROM clockin_log WHERE create_time BETWEEN ? AND ?",
                     {std::stoll(b), std::stoll(e)});
    });
}

// ---- accounting ---------------------------------------------------------------------------------

constexpr int kBillCategories = 10;

std::shared_ptr<const UserStores> bill_user(int64_t count) {
    return select_user("dc_bill_" + std::to_string(count), [count](const UserStores& s) {
        ModelError error;
        MExports::insert_update_bill_book_by_arr(
            R"([{"id":"b1","name":"Home","is_default":1},{"id":"b2","name":"Trip"}])", error);
        MExports::insert_update_bill_budget_by_arr(
            R"([{"id":"m","bill_book_id":"b1","type":1,"budget_total":500000},)"
            R"( {"id":"y","bill_book_id":"b1","type":3,"budget_total":6000000}])", error);
        Json::Value categories(Json::arrayValue);
        for (int c = 0; c < kBillCategories; ++c) {
            Json::Value category;
            category["id"] = "c" + std::to_string(c);
            category["bill_book_id"] = "b1";
            category["name"] = "category " + std::to_string(c);
            // Categories c0 to c7 have type 0, c8 and c9 type 1. The items below derive their type
            // from the category number with the same limit, so an item always agrees with its
            // category.
            category["type"] = c < 8 ? 0 : 1;
            category["bill_icon_id"] = c;
            categories.append(category);
        }
        s.bill_repo->insert_update_bill_user_category_by_arr(Json::FastWriter().write(categories));

        // Items straight into the table (the batch upsert is measured on its own below).
        std::mt19937 random(42);
        SQLiteDB& db = s.bill_db->connection();
        SQLiteTransaction batch(db);
        // The insert text is shared with the accounting code, so the 15 values below must follow
        // the order of its parameters. A change to that statement has to be repeated here.
        SQLiteStatement insert(db, kesto::accounts::sql::kItemInsert);
        for (int64_t i = 0; i < count; ++i) {
            const int day = static_cast<int>(random() % (5 * 365));
            // The day number is split into a date in simplified form, with years of 365 days and
            // months of 31. The day of the month stays within 1 to 28, so it exists in every
            // month. Day 1000 gives 1000 / 365 = 2, so 2022; the remainder 270 gives month 270 /
            // 31 + 1 = 9 and day 270 % 28 + 1 = 19: 2022-09-19.
            const int year = 2020 + day / 365;
            const int month = (day % 365) / 31 + 1;
            const int dom = (day % 365) % 28 + 1;
            const int category = static_cast<int>(random() % kBillCategories);
            // Year first and each part padded, so comparing the texts orders them by time. The
            // baselines rely on this for BETWEEN and ORDER BY, and on the first ten characters
            // being the date.
            const std::string time = std::to_string(year) + "-" + two(month) + "-" + two(dom) + " " +
                                     two(static_cast<int>(random() % 24)) + ":" +
                                     two(static_cast<int>(random() % 60)) + ":00";
            insert.reset();
            insert.bind_text(1, "i" + std::to_string(i));
            insert.bind_int64(2, 1);
            insert.bind_text(3, "");
            insert.bind_text(4, i % 20 == 19 ? "b2" : "b1");
            // Every twentieth item goes to the second book, so the queries on b1 have rows to
            // leave out.
            insert.bind_text(5, "c" + std::to_string(category));
            insert.bind_int64(6, category < 8 ? 0 : 1);
            insert.bind_int64(7, static_cast<int64_t>(random() % 100000));
            insert.bind_text(8, (random() % 100 == 0 ? "rare note " : "note ") + std::to_string(i));
            // About one item in a hundred gets the word "rare" in its remark; the search benchmark
            // looks for it and finds up to about 1,000 at the nominal size.
            insert.bind_text(9, "");
            insert.bind_text(10, time);
            insert.bind_text(11, time);
            insert.bind_text(12, time);
            insert.bind_int64(13, random() % 50 == 0 ? 1 : 0);
            insert.bind_int64(14, 0);
            insert.bind_text(15, "");
            insert.step();
        }
        insert.reset();
        batch.commit();
    });
}

sqlite3* bill_handle(const UserStores& s) { return s.bill_db->connection().handle(); }

void BM_Bill_BookStatistics(benchmark::State& state) {
    auto s = bill_user(state.range(0));
    sqlite3* db = bill_handle(*s);
    measure(state, [] {
        BillBookViewObj view;
        std::vector<BillUserCategoryObj> shares;
        ModelError error;
        MExports::get_time_range_expend_income_and_book_info("2024-07-01 00:00:00", "2024-07-31 00:00:00",
                                                             "b1", view, error);
        MExports::get_time_range_user_category_statistics("2024-07-01 00:00:00", "2024-07-31 00:00:00", 0,
                                                          "b1", shares, error);
        // The added 1 stands for the book's own totals, which come back in view and not as a row
        // of shares.
        return shares.size() + 1;
    }, [db] {
        // The range's sums per category and type, and the book's all-time sums.
        return plain(db,
                     "SELECT bill_category_id, type, sum(money) FROM billitem WHERE bill_book_id='b1' "
                     "AND deleted=0 AND record_time BETWEEN '2024-07-01 00:00:00' AND "
                     "'2024-07-31 23:59:59' GROUP BY bill_category_id, type") +
               plain(db, "SELECT type, sum(money) FROM billitem WHERE bill_book_id='b1' AND deleted=0 GROUP BY type");
    });
}

void BM_Bill_YearPage(benchmark::State& state) {
    auto s = bill_user(state.range(0));
    sqlite3* db = bill_handle(*s);
    measure(state, [] {
        Json::Value page(Json::objectValue);
        ModelError error;
        MExports::get_list_of_accounting_objects("2024-01-01 00:00:00", "2024-12-31 00:00:00", "b1", page,
                                                 error);
        // The entries are nested, so the rows are the sum of the inner lists and not the number of
        // groups in data.
        size_t rows = 0;
        for (const Json::Value& month : page["data"]) rows += month["item_list"].size();
        return rows;
    }, [db] {
        // The year's day rows (expense and income per day), newest first.
        return plain(db,
                     "SELECT substr(record_time,1,10) AS day, sum(CASE WHEN type=0 THEN money END), "
                     "sum(CASE WHEN type=1 THEN money END) FROM billitem WHERE bill_book_id='b1' AND "
                     "deleted=0 AND record_time BETWEEN '2024-01-01 00:00:00' AND '2024-12-31 23:59:59' "
                     "GROUP BY day ORDER BY day DESC");
    });
}

void BM_Bill_MonthPage(benchmark::State& state) {
    auto s = bill_user(state.range(0));
    sqlite3* db = bill_handle(*s);
    measure(state, [] {
        Json::Value page(Json::objectValue);
        ModelError error;
        MExports::get_list_of_accounting_objects("2024-07-01 00:00:00", "2024-07-31 00:00:00", "b1", page,
                                                 error);
        size_t rows = 0;
        for (const Json::Value& day : page["data"]) rows += day["item_list"].size();
        return rows;
    }, [db] {
        // The month's items with their category, newest first.
        return plain(db,
                     "SELECT i.*, c.name, c.bill_icon_id FROM billitem i LEFT JOIN billusercategory c ON "
                     "c.id=i.bill_category_id WHERE i.bill_book_id='b1' AND i.deleted=0 AND i.record_time "
                     "BETWEEN '2024-07-01 00:00:00' AND '2024-07-31 23:59:59' ORDER BY i.record_time DESC");
    });
}

void BM_Bill_Search(benchmark::State& state) {
    auto s = bill_user(state.range(0));
    sqlite3* db = bill_handle(*s);
    measure(state, [] {
        Json::Value rows(Json::arrayValue);
        ModelError error;
        MExports::search_bill("", "rare", rows, error);
        return static_cast<size_t>(rows.size());
    }, [db] {
        // The pattern starts with a wildcard, so the remarks must be tested one by one and the
        // cost follows the size of the table. Both joins are LEFT so that an item without a
        // matching category or book still counts.
        return plain(db,
                     "SELECT i.*, c.name, b.name FROM billitem i LEFT JOIN billusercategory c ON "
                     "c.id=i.bill_category_id LEFT JOIN billbook b ON b.id=i.bill_book_id WHERE "
                     "i.deleted=0 AND i.remark LIKE '%rare%' ORDER BY i.record_time DESC");
    });
}

// 1,000 stored items changed in every column the upsert writes, beside the plain SQL that writes
// the same columns of 1,000 other items in one transaction. The batch texts are made before
// the timing starts.
void BM_Bill_Upsert1000(benchmark::State& state) {
    auto s = bill_user(state.range(0));
    sqlite3* db = bill_handle(*s);
    auto batch = [](int turn, int offset) {
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < 1000; ++i) {
            Json::Value item;
            // Steps of 7 from the offset: offset 0 touches i0 to i6993, offset 3 touches i3 to
            // i6996. The two sets never share an id, and even the smallest data set of 10,000
            // items contains them all, so every row is an update of a stored item.
            item["id"] = numbered("i", i * 7 + offset);
            item["bill_book_id"] = "b1";
            item["bill_category_id"] = numbered("c", i % 8);
            item["type"] = 0;
            // Amount and usn depend on the turn, so each iteration writes new values instead of
            // those already stored.
            item["money"] = 100 + i + turn;
            item["remark"] = "edited";
            item["record_time"] = "2024-03-0" + std::to_string(1 + i % 9) + " 12:00:00";
            item["create_time"] = "2024-03-01 12:00:00";
            item["usn"] = 2 + turn;
            items.append(item);
        }
        return items;
    };
    std::vector<std::string> texts;
    std::vector<Json::Value> plain_items;
    // The iteration count is fixed at registration, so one batch per turn can be made in advance
    // for each side. The operation receives JSON text and parses it within its timing; the
    // baseline gets the values already parsed.
    for (int64_t turn = 0; turn < state.max_iterations; ++turn) {
        texts.push_back(Json::FastWriter().write(batch(static_cast<int>(turn), 0)));
        plain_items.push_back(batch(static_cast<int>(turn), 3));
    }
    size_t turn = 0;
    measure(state, [&] {
        ModelError error;
        // Uses the current turn without raising it. The baseline runs second and raises it at its
        // end, so both sides work on the same turn and the index stays within the prepared
        // batches.
        MExports::insert_update_bill_item_by_arr(texts[turn], error);
        return size_t{1000};
    }, [&] {
        // The update's columns in its order, the id last.
        exec(db, "BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kesto::accounts::sql::kItemUpdate, -1, &st, nullptr);
        for (const Json::Value& item : plain_items[turn]) {
            const std::string texts_of[] = {"", item["bill_book_id"].asString(),
                                            item["bill_category_id"].asString()};
            // The numbers 1 to 14 follow the parameters of the shared update statement, so a
            // change to its columns must be matched here. All 14 are bound again for each item,
            // because a reset keeps the old values.
            sqlite3_bind_int64(st, 1, item["usn"].asInt64());
            sqlite3_bind_text(st, 2, texts_of[0].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, texts_of[1].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, texts_of[2].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 5, item["type"].asInt64());
            sqlite3_bind_int64(st, 6, item["money"].asInt64());
            sqlite3_bind_text(st, 7, item["remark"].asCString(), -1, SQLITE_TRANSIENT);
            // SQLITE_STATIC lets SQLite keep the pointer without copying, which is allowed here
            // because a string literal lives as long as the program.
            sqlite3_bind_text(st, 8, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 9, item["record_time"].asCString(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 10, item["create_time"].asCString(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 11, "", -1, SQLITE_STATIC);
            sqlite3_bind_int64(st, 12, 0);
            sqlite3_bind_int64(st, 13, 0);
            sqlite3_bind_text(st, 14, item["id"].asCString(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // Ends the transaction before the iteration is over, so the commit is part of the
        // baseline's time and the next operation does not start inside it.
        exec(db, "COMMIT");
        ++turn;
        return size_t{1000};
    });
}

// ---- registration -------------------------------------------------------------------------------

void register_all() {
    struct Entry {
        const char* name;
        void (*fn)(benchmark::State&);
        int64_t nominal;
    };
    // The order matters within a kind, because its benchmarks share their data: the upsert comes
    // last, so the other accounting benchmarks read the items as they were generated.
    const Entry entries[] = {
        {"Notes/ListNotebook", BM_Notes_ListNotebook, 10000},
        {"Notes/TitleSearch", BM_Notes_TitleSearch, 10000},
        {"Notes/Move", BM_Notes_Move, 10000},
        {"Notes/TrashRestore", BM_Notes_TrashRestore, 10000},
        {"Notes/RootRow", BM_Notes_RootRow, 10000},
        {"Todo/Search", BM_Todo_Search, 10000},
        {"Todo/TimeRange", BM_Todo_TimeRange, 10000},
        {"Todo/CategoryListing", BM_Todo_CategoryListing, 10000},
        {"Todo/CompleteRestore", BM_Todo_CompleteRestore, 10000},
        {"Bill/BookStatistics", BM_Bill_BookStatistics, 100000},
        {"Bill/YearPage", BM_Bill_YearPage, 100000},
        {"Bill/MonthPage", BM_Bill_MonthPage, 100000},
        {"Bill/Search", BM_Bill_Search, 100000},
        {"Bill/Upsert1000", BM_Bill_Upsert1000, 100000},
    };
    for (const Entry& e : entries) {
        // A nominal size of 10,000 gives 1,000, 10,000 and 100,000. The argument becomes part of
        // the benchmark's name, so the sizes show up as separate results.
        for (int64_t size : {e.nominal / 10, e.nominal, e.nominal * 10}) {
            if (size > e.nominal && small_only()) continue;
            // Each size is its own run so that the iteration count can follow the size.
            benchmark::RegisterBenchmark(e.name, e.fn)
                ->Arg(size)
                ->Iterations(iterations_for(size, e.nominal))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // Kept apart from the table above because the argument is a number of years, with 1, 3 and 10
    // in place of a tenth, once and ten times a nominal count.
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
    } clocks[] = {
        {"Clock/StatisticsPage", BM_Clock_StatisticsPage},
        {"Clock/MonthCalendar", BM_Clock_MonthCalendar},
        {"Clock/YearCalendar", BM_Clock_YearCalendar},
        {"Clock/DayNotices", BM_Clock_DayNotices},
    };
    for (const auto& e : clocks)
        for (int years : {1, 3, 10}) {
            if (years > 3 && small_only()) continue;
            benchmark::RegisterBenchmark(e.name, e.fn)
                ->Arg(years)
                ->Iterations(iterations_for(years, 3))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

}  // namespace

int main(int argc, char** argv) {
    // Declared first and in main's own scope, so it outlasts all benchmarks, whose databases lie
    // below its folder.
    kesto::bench::BenchHome home("data_core");
    init_model_instance();
    // The data folder has to be set before the first benchmark selects a user, since that is when
    // the stores are opened and filled.
    MExports::set_app_data_dir(home.users().string());

    // Only registers the benchmarks; no data is generated until one of them runs.
    register_all();
    return kesto::bench::run_benchmarks(argc, argv);
}
