// Cost of the accounting book's heavier reads on books of 10,000, 100,000 and (with
// KESTO_BENCH_ACCOUNTS_1M=1) 1,000,000 items: a book's statistics for a month (range totals with
// budget and average, plus the category shares), the overview page of a year, and a remark search.
//
// Each book is generated once per size in a temporary folder (APPDATA and the user data folder
// point there, so nothing touches the real home) through the batch upserts, items spread over
// the two years 2023-2024, ten user categories, one book (bench/bill_book.h).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <json/json.h>

#include "bench/bench_home.h"
#include "bench/bill_book.h"
#include "accounts/bill_repo.h"
#include "base/config/app_config.h"
#include "tests/support/model_settings.h"

namespace {

namespace fs = std::filesystem;

// Builds (once) the book of `items` items and returns its repository.
CBillDBRepo& book_of(int64_t items) {
    static std::map<int64_t, std::unique_ptr<CBillDBRepo>> books;
    auto found = books.find(items);
    if (found != books.end()) return *found->second;

    std::string uid = "bench" + std::to_string(items);
    auto db = std::make_shared<CBillDB>(kesto::test::user_data_dir(), uid, kesto::test::bill_icon_dir());
    auto repo = std::make_unique<CBillDBRepo>(db);
    kesto::bench::fill_bill_book(items, [&](kesto::bench::BillPiece piece, const std::string& text) {
        switch (piece) {
        case kesto::bench::BillPiece::kBooks: repo->insert_update_bill_book_by_arr(text); break;
        case kesto::bench::BillPiece::kBudgets: repo->insert_update_bill_budget_by_arr(text); break;
        case kesto::bench::BillPiece::kCategories: repo->insert_update_bill_user_category_by_arr(text); break;
        case kesto::bench::BillPiece::kItems: repo->insert_update_bill_item_by_arr(text); break;
        }
    });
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

// A year's line chart (through the daily view) and the items of two days.
void BM_LineChartAndDays(benchmark::State& state) {
    CBillDBRepo& repo = book_of(state.range(0));
    for (auto _ : state) {
        Json::Value chart(Json::objectValue);
        repo.get_list_of_accounting_curvilinear_figure("2024-01-01 00:00:00", "2024-12-31 00:00:00",
                                                       "b1", 0, chart);
        std::vector<BillItemObj> items;
        repo.billitem_find_all_by_date("2024-07-09','2024-07-10", 0, items);
        benchmark::DoNotOptimize(chart.size() + items.size());
    }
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
BENCHMARK(BM_LineChartAndDays)->Apply(register_sizes);

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("accounts");
    return kesto::bench::run_benchmarks(argc, argv);
}
