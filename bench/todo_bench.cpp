// Cost of the to-do store's three scanning reads on databases of 1,000, 10,000 and 100,000
// to-dos: the name search (LIKE '%keyword%'), the time-range query of the calendar and the
// listing of one category. The schema has no index besides the primary keys, so each read is
// one pass over the table: the time per row should stay flat across the sizes (the O(N) fit
// printed after each group).
//
// Each database is generated once per size in a temporary folder (APPDATA and the user data
// folder point there, so nothing touches the real home): 100 folders, to-dos spread evenly over
// them, about 1% named with the searched word, due dates spread over one year with about 1% of
// them inside the queried week, every tenth to-do with a period instead of a due date.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_home.h"
#include "base/config/app_config.h"
#include "storage/sqlite_db.h"
#include "todo/repo_todo_item.h"
#include "todo/todo_db.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int64_t kYearStart = 1704038400;  // 2024-01-01 00:00:00 +08:00
constexpr int64_t kYear = 365LL * 24 * 3600;
constexpr int64_t kWeek = 7LL * 24 * 3600;

struct Store {
    std::shared_ptr<TodoDB> db;
    std::unique_ptr<RepoTodoItem> repo;
};

// Builds (once) the database of `count` to-dos.
Store& store_of(int64_t count) {
    static std::map<int64_t, Store> stores;
    auto found = stores.find(count);
    if (found != stores.end()) return found->second;

    Store store;
    store.db = std::make_shared<TodoDB>("bench" + std::to_string(count));
    store.repo = std::make_unique<RepoTodoItem>(store.db);
    std::mt19937_64 random(42);
    {
        SQLiteTransaction batch(store.db->connection());
        for (int f = 0; f < kFolders; ++f) {
            TodoFolderObj folder;
            folder.id = "folder" + std::to_string(f);
            folder.name = "Folder " + std::to_string(f);
            folder.usn = 0;
            store.db->insert_folder(folder);
        }
        for (int64_t i = 0; i < count; ++i) {
            TodoObj t;
            t.id = "todo" + std::to_string(i);
            t.name = (i % 100 == 7 ? "call the plumber " : "water the plants ") + std::to_string(i);
            t.parent_id = "folder" + std::to_string(i % kFolders);
            t.template_ = "";
            t.tags = {"tag" + std::to_string(i % 13)};
            t.content = "Some words about to-do number " + std::to_string(i);
            t.del_parent_id = "";
            t.priority = static_cast<int32_t>(i % 4);
            t.notice_time = 0;
            t.notice_interval = -1;
            t.usn = 0;
            t.create_time = t.modify_time = kYearStart;
            const int64_t when = kYearStart + static_cast<int64_t>(random() % kYear);
            if (i % 10 == 9) {
                t.end_time_range_start = when;
                t.end_time_range_end = when + 3600 * 24;
            } else {
                t.end_time = when;
            }
            store.db->insert_todo(t);
        }
        batch.commit();
    }
    return stores.emplace(count, std::move(store)).first->second;
}

const std::string kWeekBegin = std::to_string(kYearStart + 100LL * 24 * 3600);
const std::string kWeekEnd = std::to_string(kYearStart + 100LL * 24 * 3600 + kWeek);

void BM_NameSearch(benchmark::State& state) {
    RepoTodoItem& repo = *store_of(state.range(0)).repo;
    std::vector<TodoObj> found;
    for (auto _ : state) {
        repo.find_all_todos_title_like("plumber", found);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(found.size());
    state.SetComplexityN(state.range(0));
}

void BM_TimeRange(benchmark::State& state) {
    RepoTodoItem& repo = *store_of(state.range(0)).repo;
    size_t matches = 0;
    for (auto _ : state) {
        auto due = repo.find_all_from_time_range(kWeekBegin, kWeekEnd);
        matches = due.size();
        benchmark::DoNotOptimize(due.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetComplexityN(state.range(0));
}

void BM_CategoryListing(benchmark::State& state) {
    TodoDB& db = *store_of(state.range(0)).db;
    size_t matches = 0;
    for (auto _ : state) {
        auto listed = db.find_all_todos("folder42", true);
        matches = listed.size();
        benchmark::DoNotOptimize(listed.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetComplexityN(state.range(0));
}

void register_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_NameSearch)->Apply(register_sizes);
BENCHMARK(BM_TimeRange)->Apply(register_sizes);
BENCHMARK(BM_CategoryListing)->Apply(register_sizes);

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("todo");
    return kesto::bench::run_benchmarks(argc, argv);
}
