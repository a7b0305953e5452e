// Check-in statistics over 100 daily items with 1, 3 and 10 years of logs (one counted log per
// item and day). The cost should grow linearly with the number of logs.
//
// Run: checkin_bench [--benchmark_filter=...]. Everything is written below a temporary folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "base/date_time.h"
#include "base/logger.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"
#include "checkin/clockin_db.h"

namespace {

constexpr int kItems = 100;

int64_t local(int year, int month, int day, int hour = 0) {
    return DateTime(day, month, year, hour, 0, 0).to_time_t();
}

// One database per number of years, built once.
struct Fixture {
    std::shared_ptr<ClockInDB> db;
    std::shared_ptr<ClockOtherRepo> repo;
    std::vector<ClockIn::ClockinObj> items;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t logs = 0;
};

const std::string& temp_root() {
    static const std::string root = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "kesto-bench-XXXXXX").string();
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

Fixture& fixture(int years) {
    static std::map<int, Fixture> built;
    auto found = built.find(years);
    if (found != built.end()) return found->second;
    AppConfig::instance().set_user_data_dir(temp_root() + "/users");
    Fixture& f = built[years];
    f.db = std::make_shared<ClockInDB>("years" + std::to_string(years));
    f.repo = std::make_shared<ClockOtherRepo>(f.db);
    f.begin = local(2030 - years, 1, 1);
    f.end = local(2029, 12, 31, 23) + 3599;
    for (int i = 0; i < kItems; ++i) {
        ClockIn::ClockinObj item;
        item.id = "item" + std::to_string(i);
        item.title = "daily " + std::to_string(i);
        item.icon_id = 1;
        item.template_id = "0";
        item.cycle_type = 1;
        item.cycle_weeks = "1,2,3,4,5,6,7";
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
    // Logs straight into the table: one transaction, one prepared statement.
    SQLiteDB raw;
    raw.open(f.db->database_path());
    SQLiteTransaction batch(raw);
    SQLiteStatement insert(raw, "INSERT INTO clockin_log VALUES(?,?,0,?,?,0,1)");
    for (int i = 0; i < kItems; ++i) {
        int day = 0;
        for (int64_t t = f.begin + 8 * 3600; t < f.end; t += 86400, ++day) {
            // Every item misses one day in 17, so runs have breaks.
            if ((day + i) % 17 == 0) continue;
            insert.reset();
            insert.bind_text(1, "l" + std::to_string(i) + "_" + std::to_string(day));
            insert.bind_text(2, f.items[i].id);
            insert.bind_int64(3, t);
            insert.bind_int64(4, t);
            insert.step();
            ++f.logs;
        }
    }
    insert.reset();
    batch.commit();
    return f;
}

void BM_AllItemStatistics(benchmark::State& state) {
    temp_root();
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.end);
    for (auto _ : state) {
        ClockIn::Statistic_Info totals;
        f.repo->get_all_clock_statistic(f.items, totals, f.begin, f.end);
        benchmark::DoNotOptimize(totals.has_clock_number);
        if (totals.target_number == 0) state.SkipWithError("no target");
    }
    state.counters["logs"] = static_cast<double>(f.logs);
    state.counters["logs_per_s"] =
        benchmark::Counter(static_cast<double>(f.logs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AllItemStatistics)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of the statistics that is the database's: the per-day rows of every item.
void BM_DayRowsRead(benchmark::State& state) {
    temp_root();
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.end);
    for (auto _ : state) {
        std::vector<ClockIn::Log_Date> rows;
        f.repo->get_all_full_clock_log_date(rows, f.begin, f.end, 1);
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_DayRowsRead)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryRunsOfOneItem(benchmark::State& state) {
    temp_root();
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    ClockIn::ScopedNow now(f.end);
    for (auto _ : state) {
        int current = 0;
        int target = 0;
        benchmark::DoNotOptimize(f.repo->get_history_clockin_num("item0", current, target));
    }
    state.counters["logs_of_item"] = static_cast<double>(f.logs / kItems);
}
BENCHMARK(BM_HistoryRunsOfOneItem)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
