// Check-in statistics, calendars and notices over 100 items (half daily, half weekly on
// Monday, Wednesday and Friday) with 1, 3 and 10 years of logs (one counted log per check-in
// day, a day missed now and then). Every operation is timed next to its baseline: a plain
// statement through SQLite's C API that returns the rows the operation reads (the logs of the
// window or of the item, and the items). The cost should grow linearly with the rows read.
//
// Run: checkin_bench [--benchmark_filter=...]. Everything is written below a temporary folder.
// Times are medians of 5 repetitions; CPU time counts every thread of the process.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/logger.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"
#include "checkin/clockin_db.h"

namespace {

// Items with an even index are daily and those with an odd index weekly, so there are 50 of each.
constexpr int kItems = 100;

// Takes year, month, day and hands them to DateTime as day, month, year. It is called only after
// temp_root has set the time zone, since the fixture's dates are meant as local ones.
int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return DateTime(day, month, year, hour, minute, second).to_time_t();
}

// One database per number of years, built once. Now is the evening of the last day.
struct Fixture {
    std::shared_ptr<ClockInDB> db;
    std::shared_ptr<ClockOtherRepo> repo;
    // The same objects that were inserted, kept because the statistics call takes the items as an
    // argument.
    std::vector<ClockIn::ClockinObj> items;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t now = 0;
    // Counts each log inserted over the whole range, whatever window a benchmark later reads.
    int64_t logs = 0;
    sqlite3* raw = nullptr;  // the baseline's own connection
};

// The setup runs once, on the first call, and has to come before the first database and the first
// local date: it sets the home folders, the time zone and the log file that the code under test
// uses.
const std::string& temp_root() {
    static const std::string root = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "kesto-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, which is why it gets the
        // string's own buffer.
        if (!::mkdtemp(templ.data())) std::abort();
        ::setenv("APPDATA", (templ + "/appdata").c_str(), 1);
        ::setenv("HOME", (templ + "/home").c_str(), 1);
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        std::filesystem::create_directories(templ + "/appdata");
        std::filesystem::create_directories(templ + "/users");
        Logger::instance().setLogFileName(templ + "/commonlog.txt");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(temp_root(), ignored);
        });
        return templ;
    }();
    return root;
}

// Builds the database for `years` on first use and returns the stored one afterwards. The library
// may call a benchmark function several times, so without the map each call would build it again.
// References stay valid when other sizes are added, because std::map does not move its elements.
Fixture& fixture(int years) {
    static std::map<int, Fixture> built;
    auto found = built.find(years);
    if (found != built.end()) return found->second;
    temp_root();
    // Set before the database object is made, so that its file lands below the temporary folder.
    AppConfig::instance().set_user_data_dir(temp_root() + "/users");
    Fixture& f = built[years];
    // Each size has its own name, years1, years3 or years10, so the databases do not mix.
    f.db = std::make_shared<ClockInDB>("years" + std::to_string(years));
    f.repo = std::make_shared<ClockOtherRepo>(f.db);
    // Each range ends with 2029 and only the start moves: 1 year begins on 1 January 2029, 3 on 1
    // January 2027 and 10 on 1 January 2020. The month and year benchmarks therefore find their
    // dates in each fixture.
    f.begin = local(2030 - years, 1, 1);
    f.end = local(2029, 12, 31, 23, 59, 59);
    f.now = f.end;
    for (int i = 0; i < kItems; ++i) {
        ClockIn::ClockinObj item;
        item.id = "item" + std::to_string(i);
        item.title = (i % 2 ? "weekly " : "daily ") + std::to_string(i);
        item.icon_id = 1;
        item.template_id = "0";
        item.cycle_type = 1;
        item.cycle_weeks = i % 2 ? "1,3,5" : "1,2,3,4,5,6,7";
        item.cycle_month = "";
        item.is_migration = 0;
        item.clockin_starttime = f.begin;
        item.clockin_endtime = 0;
        item.repeats = 1;
        item.tips_times = "";
        item.create_time = i;
        f.db->insert_clock(item);
        f.items.push_back(item);
    }
    // Logs straight into the table: one transaction, one prepared statement, day by day.
    SQLiteDB raw;
    // A second connection to the same file, used only for the bulk insert and closed when the
    // function returns. It is not the baseline's connection, which is f.raw.
    raw.open(f.db->database_path());
    // Without a shared transaction SQLite would commit each row by itself, which would make the
    // ten-year fixture very slow to build.
    SQLiteTransaction batch(raw);
    // Values go in by position, so the list must follow the column order of clockin_log. The four
    // placeholders take the log's id, the item's id and the same time twice.
    SQLiteStatement insert(raw, "INSERT INTO clockin_log VALUES(?,?,0,?,?,0,1)");
    int day = 0;
    // Starts at 08:00 on the first day and steps by 86400 seconds. Asia/Shanghai has no clock
    // changes in these years, so each step lands at 08:00 on the next day.
    for (int64_t t = f.begin + 8 * 3600; t < f.end; t += 86400, ++day) {
        const int weekday = DateTime::from_time_t(t).weekday();  // 0 Sunday
        // With one year, day 0 is Monday 1 January 2029. Item 0 gets no log, as (0 + 0) % 17 is 0,
        // while the weekly item 1 is due and gets l1_0. Adding the index spreads the gaps, so the
        // items do not all miss the same day.
        for (int i = 0; i < kItems; ++i) {
            // Weekly items get logs only on the days in their "1,3,5" cycle, Monday, Wednesday and
            // Friday. The two places must agree, or logs would fall on days that are not due.
            if (i % 2 && weekday != 1 && weekday != 3 && weekday != 5) continue;
            // Every item misses one day in 17, so runs have breaks.
            if ((day + i) % 17 == 0) continue;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
            insert.bind_text(1, "l" + std::to_string(i) + "_" + std::to_string(day));
            insert.bind_text(2, f.items[i].id);
            // The index shifts the time by at most 99 seconds, so the logs of a day have different
            // times and still belong to the same day.
            insert.bind_int64(3, t + i);
            insert.bind_int64(4, t + i);
            insert.step();
            ++f.logs;
        }
    }
    // Ends the last insert's run, so no statement is still active when the transaction commits.
    insert.reset();
    batch.commit();
    // Opened after the commit, so the baseline sees the full set of logs. Read-only access keeps
    // it from changing the data the repository is timed on.
    if (sqlite3_open_v2(f.db->database_path().c_str(), &f.raw, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        std::abort();
    }
    return f;
}

// ---- Baselines: plain statements through the C API, every row read --------------------------

int64_t run_plain(sqlite3* db, const char* sql, const std::vector<int64_t>& ints,
                  const std::string* text = nullptr) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    int index = 1;
    // The text, if given, takes the first placeholder and the integers follow in order, so the SQL
    // must put it first. SQLITE_STATIC means SQLite keeps the pointer without copying, so the
    // string has to live until the statement is finalized.
    if (text) sqlite3_bind_text(st, index++, text->c_str(), static_cast<int>(text->size()), SQLITE_STATIC);
    for (int64_t v : ints) sqlite3_bind_int64(st, index++, v);
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Reading each column stops the baseline from skipping the cost of fetching values. Text
        // adds its length in bytes and other types their integer value, with NULL giving 0; the
        // sum itself has no meaning beyond keeping the reads alive.
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
                sum += sqlite3_column_bytes(st, c);
            } else {
                sum += sqlite3_column_int64(st, c);
            }
        }
    }
    sqlite3_finalize(st);
    return sum;
}

// The logs of every item in [b, e] and the items.
int64_t baseline_window(Fixture& f, int64_t b, int64_t e) {
    // Two statements are timed as one: the items that are not deleted, then the counted logs.
    // BETWEEN includes both ends, so `e` has to be the last second wanted and not the start of the
    // next day.
    return run_plain(f.raw, "select * from clockin where deleted = 0", {}) +
           run_plain(f.raw,
                     "select cid, create_time from clockin_log where status = 1 and create_time "
                     "between ? and ?",
                     {b, e});
}

// The logs of one item in [b, e] and the item.
int64_t baseline_item(Fixture& f, const std::string& id, int64_t b, int64_t e) {
    // The id is the only parameter of the first statement; in the second it comes before the two
    // times, in the order run_plain binds them.
    return run_plain(f.raw, "select * from clockin where id = ?", {}, &id) +
           run_plain(f.raw,
                     "select create_time from clockin_log where cid = ? and status = 1 and "
                     "create_time between ? and ?",
                     {b, e}, &id);
}

void finish(benchmark::State& state, const Fixture& f) {
    // This is the size of the whole database, not the rows the operation read. A month benchmark
    // on the ten-year fixture still reports all ten years.
    state.counters["logs"] = static_cast<double>(f.logs);
}

// The Arg values are the years handed to fixture(). Each size runs 5 times and only the aggregates
// are printed.
#define KESTO_CHECKIN_BENCH(name) \
    BENCHMARK(name)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime() \
        ->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true)

// ---- Statistics page -------------------------------------------------------------------------

void BM_AllItemStatistics(benchmark::State& state) {
    // Fetched ahead of the timed loop, so building the database on first use does not count
    // towards the result.
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    // Holds the check-in code's clock at the fixture's last evening while it is in scope, so the
    // results do not depend on the day the benchmark is run.
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        ClockIn::Statistic_Info totals;
        f.repo->get_all_clock_statistic(f.items, totals, f.begin, f.end);
        benchmark::DoNotOptimize(totals.has_clock_number);
        // The items are due on many days of the range, so a target of 0 means the statistics came
        // out empty, and the run is marked as failed instead of reporting a fast time.
        if (totals.target_number == 0) state.SkipWithError("no target");
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_AllItemStatistics);

void BM_AllItemStatistics_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(baseline_window(f, f.begin, f.end));
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_AllItemStatistics_Baseline);

// The part of the statistics that is the database's: the per-day rows of every item.
void BM_DayRowsRead(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        std::vector<ClockIn::Log_Date> rows;
        f.repo->get_all_full_clock_log_date(rows, f.begin, f.end, 1);
        benchmark::DoNotOptimize(rows.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_DayRowsRead);

// The per-item statistics report over the whole range.
void BM_DetailReport(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        Json::Value out;
        f.repo->get_all_clock_in_detail_by_time(out, f.begin, f.end);
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_DetailReport);

// One item's runs and target (the refresh after every check-in).
void BM_HistoryRunsOfOneItem(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        int current = 0;
        int target = 0;
        // item0 is a daily item, so it has more logs than a weekly one: in the one-year fixture
        // 365 days less the 22 that are multiples of 17, which is 343.
        benchmark::DoNotOptimize(f.repo->get_history_clockin_num("item0", current, target));
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_HistoryRunsOfOneItem);

void BM_OneItem_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    // The range starts at 0, not at f.begin, to take the item's whole history. No log is older
    // than f.begin, so the rows are the same.
    for (auto _ : state) benchmark::DoNotOptimize(baseline_item(f, "item0", 0, f.end));
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_OneItem_Baseline);

// ---- Calendars -------------------------------------------------------------------------------

constexpr const char* kMonth = "2029-06";

// These bounds must name the same month as kMonth: the baseline and some benchmarks use the times,
// the month calendars the string. The end is written out as 30 June, so another month needs its
// own last day.
int64_t month_begin() { return local(2029, 6, 1); }
int64_t month_end() { return local(2029, 6, 30, 23, 59, 59); }

// The detail by day of every item over the last month.
void BM_CalendarDetailMonth(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    // This call takes its bounds as decimal text, converted once outside the timed loop.
    const std::string b = std::to_string(month_begin());
    const std::string e = std::to_string(month_end());
    for (auto _ : state) {
        Json::Value out;
        f.repo->get_all_clockin_detail_by_time(b, e, out);
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_CalendarDetailMonth);

void BM_CalendarMonthAllItems(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        Json::Value out;
        // Made anew in each pass, so nothing the call may write to its arguments carries over to
        // the next.
        std::string b = kMonth;
        std::string e;
        f.repo->get_all_clockin_detail_by_time_mouth(b, e, out, "");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_CalendarMonthAllItems);

void BM_Month_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(baseline_window(f, month_begin(), month_end()));
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_Month_Baseline);

void BM_CalendarMonthOneItem(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        Json::Value out;
        std::string b = kMonth;
        std::string e;
        f.repo->get_all_clockin_detail_by_time_mouth(b, e, out, "item0");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_CalendarMonthOneItem);

void BM_MonthOneItem_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Besides the item's own logs of the month it reads all 100 items, so this baseline is
        // more than the one-item read.
        benchmark::DoNotOptimize(baseline_item(f, "item0", month_begin(), month_end()) +
                                 run_plain(f.raw, "select * from clockin where deleted = 0", {}));
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_MonthOneItem_Baseline);

void BM_CalendarYearAllItems(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        Json::Value out;
        f.repo->get_all_clockin_detail_by_time_year("2029", out, "");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_CalendarYearAllItems);

void BM_Year_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // With one year this window is the whole database; with 3 or 10 it is only the last year.
        // The rows read are therefore about equal for each size, and a time that rises with the
        // years comes from finding them.
        benchmark::DoNotOptimize(baseline_window(f, local(2029, 1, 1), f.end));
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_Year_Baseline);

void BM_CalendarYearOneItem(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        Json::Value out;
        f.repo->get_all_clockin_detail_by_time_year("2029", out, "item0");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_CalendarYearOneItem);

void BM_YearOneItem_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(baseline_item(f, "item0", local(2029, 1, 1), f.end) +
                                 run_plain(f.raw, "select * from clockin where deleted = 0", {}));
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_YearOneItem_Baseline);

// ---- Notices ---------------------------------------------------------------------------------

// The desktop widget's list: every item due today with today's count.
void BM_DayNotices(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    // 31 December 2029 is a Monday, so both the daily and the weekly items are due and the list
    // has its full length. The window runs from midnight to 23:59:59.
    const std::string b = std::to_string(local(2029, 12, 31));
    const std::string e = std::to_string(f.now);
    for (auto _ : state) {
        std::vector<ClockIn::ClockinObj> out;
        f.repo->get_all_notice_clock_obj_by_time(out, b, e, true, "");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_DayNotices);

void BM_DayNotices_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    // In the one-year fixture this reads 94 logs. The last day is number 364, which leaves 7
    // modulo 17, so items 10, 27, 44, 61, 78 and 95 miss it.
    for (auto _ : state) benchmark::DoNotOptimize(baseline_window(f, local(2029, 12, 31), f.now));
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_DayNotices_Baseline);

// One item's notice with its counts and runs.
void BM_OneNotice(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        std::vector<ClockIn::ClockinObj> out;
        f.repo->get_all_notice_clock_obj_by_time(out, "", "", true, "item0");
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_OneNotice);

// The days of the month with a check-in task.
void BM_MonthTasks(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.now);
    for (auto _ : state) {
        // A default Json::Value is null, so the call is handed an array to fill.
        Json::Value out(Json::arrayValue);
        f.repo->get_clock_in_task(month_begin(), month_end(), out);
        benchmark::DoNotOptimize(out.size());
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_MonthTasks);

void BM_Items_Baseline(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Reads the same 100 rows for each number of years, so this baseline should stay flat.
        benchmark::DoNotOptimize(run_plain(f.raw, "select * from clockin where deleted = 0", {}));
    }
    finish(state, f);
}
KESTO_CHECKIN_BENCH(BM_Items_Baseline);

}  // namespace

// No database is made at startup. Each is built when a benchmark first asks for it, so a filtered
// run creates only the sizes it uses.
BENCHMARK_MAIN();
