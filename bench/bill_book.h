#pragma once
// The accounting benchmarks' book: one book "b1" with a monthly and a yearly budget, ten user
// categories (eight for expenses, two for incomes) and `items` items spread over 2023-2024 with
// money 0-999.99 and one remark in a hundred holding "rare". The same seed gives the same book.
// Each piece goes to `upsert` as the JSON array text of its batch upsert:
//   fill_bill_book(10000, [&](BillPiece piece, const std::string& text) { ... });

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include <json/json.h>

namespace kesto::bench {

enum class BillPiece { kBooks, kBudgets, kCategories, kItems };

template <class Upsert>
void fill_bill_book(int64_t items, Upsert&& upsert) {
    auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    upsert(BillPiece::kBooks, std::string(R"([{"id":"b1","name":"Home","is_default":1}])"));
    upsert(BillPiece::kBudgets, std::string(R"([{"id":"m","bill_book_id":"b1","type":1,"budget_total":500000},)"
                                            R"( {"id":"y","bill_book_id":"b1","type":3,"budget_total":6000000}])"));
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
    upsert(BillPiece::kCategories, Json::FastWriter().write(categories));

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
        upsert(BillPiece::kItems, Json::FastWriter().write(batch));
    }
}

}  // namespace kesto::bench
