// Cost of the accounting book's heavier reads on books of 10,000, 100,000 and (with
// KESTO_BENCH_ACCOUNTS_1M=1) 1,000,000 items: a book's statistics for a month (range totals with
// budget and average, plus the category shares), the overview page of a year, and a remark search.
//
// Each book is generated once per size in a temporary folder (APPDATA and the user data folder
// point there, so nothing touches the real home) through the batch upserts, items spread over
// the two years 2023-2024, ten user categories, one book.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <json/json.h>

#include "bench/bench_home.h"
#include "accounts/bill_repo.h"
#include "app/config/app_config.h"

namespace {

namespace fs = std::filesystem;

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Builds (once) the book of `items` items and returns its repository.
CBillDBRepo& book_of(int64_t items) {
    static std::map<int64_t, std::unique_ptr<CBillDBRepo>> books;
    auto found = books.find(items);
    if (found != books.end()) return *found->second;

    std::string uid = "bench" + std::to_string(items);
    auto db = std::make_shared<CBillDB>(uid);
    auto repo = std::make_unique<CBillDBRepo>(db);
    repo->insert_update_bill_book_by_arr(R"([{"id":"b1","name":"Home","is_default":1}])");
    repo->insert_update_bill_budget_by_arr(
        R"([{"id":"m","bill_book_id":"b1","type":1,"budget_total":500000},)"
        R"( {"id":"y","bill_book_id":"b1","type":3,"budget_total":6000000}])");
    Json::Value categories(Json::arrayValue);
    for (int c = 0; c < 10; ++c) {
        Json::Value category;
        category["id"] = "c" + std::to_string(c);
        category["bill_book_id"] = "b1";
        category["name"] = "category " + std::to_string(c);
        category["type"] = c < 8 ? 0 : 1;
        category["bill_icon_id"] = c;
        categories.append(category);
    }
    repo->insert_update_bill_user_category_by_arr(Json::FastWriter().write(categories));

    std::mt19937 random(42);
    const int64_t batch_size = 10000;
    for (int64_t start = 0; start < items; start += batch_size) {
        Json::Value batch(Json::arrayValue);
        for (int64_t i = start; i < std::min(items, start + batch_size); ++i) {
            int day = static_cast<int>(random() % 730);
            int year = 2023 + day / 365;
            int month = (day % 365) / 31 + 1;
            int dom = (day % 365) % 28 + 1;
            int category = static_cast<int>(random() % 10);
            std::string time = std::to_string(year) + "-" + two(month) + "-" + two(dom) + " " +
                               two(static_cast<int>(random() % 24)) + ":" +
                               two(static_cast<int>(random() % 60)) + ":00";
            Json::Value item;
            item["id"] = "i" + std::to_string(i);
            item["bill_book_id"] = "b1";
            item["bill_category_id"] = "c" + std::to_string(category);
            item["type"] = category < 8 ? 0 : 1;
            item["money"] = Json::Int64(random() % 100000);
            item["remark"] = (random() % 100 == 0) ? "rare note " + std::to_string(i)
                                                   : "note " + std::to_string(i);
            item["record_time"] = time;
            item["create_time"] = time;
            batch.append(item);
        }
        repo->insert_update_bill_item_by_arr(Json::FastWriter().write(batch));
    }
    return *(books[items] = std::move(repo));
}

void BM_BookStatistics(benchmark::State& state) {
    CBillDBRepo& repo = book_of(state.range(0));
    for (auto _ : state) {
        BillBookViewObj view;
        repo.get_time_range_expend_income_and_book_info("2024-07-01 00:00:00", "2024-07-31 00:00:00",
                                                        "b1", view);
        std::vector<BillUserCategoryObj> shares;
        repo.get_time_range_user_category_statistics("2024-07-01 00:00:00", "2024-07-31 00:00:00",
                                                     0, "b1", shares);
        benchmark::DoNotOptimize(shares.size());
    }
}

void BM_YearPage(benchmark::State& state) {
    CBillDBRepo& repo = book_of(state.range(0));
    for (auto _ : state) {
        Json::Value page(Json::objectValue);
        repo.get_list_of_accounting_objects("2024-01-01 00:00:00", "2024-12-31 00:00:00", "b1", page);
        benchmark::DoNotOptimize(page["data"].size());
    }
}

void BM_RemarkSearch(benchmark::State& state) {
    CBillDBRepo& repo = book_of(state.range(0));
    size_t found = 0;
    for (auto _ : state) {
        Json::Value rows(Json::arrayValue);
        repo.search_bill("", "rare", rows);
        found = rows.size();
    }
    state.counters["rows"] = static_cast<double>(found);
}

void register_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    const char* big = std::getenv("KESTO_BENCH_ACCOUNTS_1M");
    if (big && std::string(big) == "1") b->Arg(1000000);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BookStatistics)->Apply(register_sizes);
BENCHMARK(BM_YearPage)->Apply(register_sizes);
BENCHMARK(BM_RemarkSearch)->Apply(register_sizes);

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("accounts");
    return kesto::bench::run_benchmarks(argc, argv);
}
