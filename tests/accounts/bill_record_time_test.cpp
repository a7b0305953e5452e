// An item's record time in every form the book accepts counts on its own day, the same in every
// statistic, search and list; a text that is not a time is refused when written.

#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "tests/accounts/bill_test_util.h"

namespace kesto::test {
namespace {

// Five expense items of one book and category, in the forms a page or an older book may hold.
struct StoredItem {
    // The id is also the tail of the remark ("r full"), which lets the search case pick out a
    // single item.
    const char* id;
    const char* time;
    // In hundredths: 500 is shown as "5.00".
    int64_t money;
};
// The sums expected further down come from these rows: the 16th has 500 + 700 + 200 = 1400, or
// 14.00; the 6th has 9.00 and the 17th 3.00. November is therefore 26.00, and the week of the 13th
// to the 19th is 17.00. Changing an amount or a date means working those out again.
constexpr StoredItem kItems[] = {
    {"date", "2023-11-16", 500},                // that day's midnight
    {"full", "2023-11-16 10:00:00", 700},
    {"unpadded", "2023-11-6", 900},             // the 6th
    {"evening", "2023-11-17 23:59:59", 300},
    {"t_form", "2023-11-16T08:00:00", 200},
};

// Builds the batch for the normal write path, with the times exactly as listed above so that the
// book itself has to bring them to one form.
std::string items_json() {
    Json::Value items(Json::arrayValue);
    for (const StoredItem& i : kItems) {
        Json::Value item;
        item["id"] = i.id;
        item["bill_book_id"] = "b1";
        item["bill_category_id"] = "c1";
        item["type"] = 0;
        item["money"] = Json::Int64(i.money);
        item["remark"] = std::string("r ") + i.id;
        item["record_time"] = i.time;
        item["create_time"] = "2023-11-01 00:00:00";
        items.append(item);
    }
    return Json::FastWriter().write(items);
}

// How the items reached the book: written now, or rows of a book written before the one form
// (put into the file as they are, then the book opened again).
enum class Stored { kWritten, kOlderRows };

// Runs the same reads over both origins of the rows, so an item written today and one converted
// from an older book must give identical results.
class BillRecordTimeTest : public BillBookTest, public ::testing::WithParamInterface<Stored> {
protected:
    // The override has to call the base SetUp itself. A failed ASSERT here keeps the test body
    // from running on a half-filled book.
    void SetUp() override {
        BillBookTest::SetUp();
        // Ownership passes from the pointer open() returns to a shared one, since the repo and the
        // tests hold the same book.
        book_ = std::shared_ptr<CBillDB>(open().release());
        // The book b1 and the category c1 that the items refer to are stored before the items.
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(R"([{"id":"b1","name":"Home"}])"));
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"c1","bill_book_id":"b1","name":"Food","type":0}])"));
        if (GetParam() == Stored::kWritten) {
            ASSERT_TRUE(book_->insert_update_bill_item_by_arr(items_json()));
        } else {
            // Plain SQL goes round the item write path, which would rewrite these times before
            // they were stored.
            for (const StoredItem& i : kItems)
                book_->connection().execute(
                    "INSERT INTO billitem (id, usn, bill_account_id, bill_book_id, bill_category_id,"
                    " type, money, remark, record_time, create_time, modify_time, deleted, modified)"
                    " VALUES (?1, 0, '', 'b1', 'c1', 0, ?2, ?3, ?4, '2023-11-01 00:00:00',"
                    " '2023-11-01 00:00:00', 0, 0)",
                    {SQLiteValue(i.id), SQLiteValue(static_cast<long long>(i.money)),
                     SQLiteValue(std::string("r ") + i.id), SQLiteValue(i.time)});
            // Let go of the first book before opening the file again; with the assignment alone,
            // the old one would still be open while the new one starts. Opening is the step that
            // rewrites the older forms.
            book_.reset();
            book_ = std::shared_ptr<CBillDB>(open().release());
        }
        // Made last, so that it shares the book opened second and not the one just dropped.
        repo_ = std::make_unique<CBillDBRepo>(book_);
    }
    // Used directly for the reads that belong to CBillDB; repo_ wraps the same object.
    std::shared_ptr<CBillDB> book_;
    std::unique_ptr<CBillDBRepo> repo_;
};

// "id@HH:MM title" of each listed item, in the order listed.
std::string listed(const Json::Value& rows, const char* id_key = "billitem_id") {
    // Rows are joined in the order received, so comparing the text also checks the sorting.
    std::string out;
    for (const Json::Value& r : rows) {
        if (!out.empty()) out += ", ";
        out += r[id_key].asString() + "@" + r["record_time"].asString() + " " + r["title"].asString();
    }
    return out;
}
// Lets the typed lists go through listed() like the pages that are already JSON.
Json::Value as_json(const std::vector<WeeklyAccountingObj>& items) {
    Json::Value rows(Json::arrayValue);
    for (const auto& w : items) rows.append(w.to_json());
    return rows;
}

// Latest first within the day. The item stored with a bare date counts as midnight and so comes
// last.
const char kDay16[] = "full@10:00 2023年11月16日, t_form@08:00 2023年11月16日, date@00:00 2023年11月16日";

// Each case turns one read into a short text and compares it with the expected one. An item on the
// wrong day shows up as a changed sum, a missing id or a different order.
TEST_P(BillRecordTimeTest, EveryReadCountsEachItemOnItsOwnDay) {
    CBillDBRepo& repo = *repo_;
    CBillDB& book = *book_;
    const std::string d16b = "2023-11-16 00:00:00", d16e = "2023-11-16 23:59:59";
    // The read is held as a function so that it runs inside the loop, under its own trace and just
    // before the status check.
    struct Case {
        const char* what;
        std::function<std::string()> read;
        std::string expected;
    };
    // The lambdas capture by reference, which holds because they are called before this function
    // returns.
    const std::vector<Case> cases = {
        {"category share of the 16th",
         [&] {
             std::vector<BillUserCategoryObj> shares;
             repo.get_time_range_user_category_statistics(d16b, d16e, 0, "b1", shares);
             // at(0) throws on an empty list, which fails the test instead of reading past the
             // end. The share equals the total because c1 is the only category with items.
             return shares.at(0).bill_category_total + " of " + shares.at(0).total;
         },
         "14.00 of 14.00"},
        {"category share of November",
         [&] {
             std::vector<BillUserCategoryObj> shares;
             repo.get_time_range_user_category_statistics("2023-11-01 00:00:00", "2023-11-30 00:00:00", 0, "b1", shares);
             // The end is given as midnight of the 30th.
             return shares.at(0).bill_category_total;
         },
         "26.00"},
        {"book totals of the 16th, of the 6th, of November and all time",
         [&] {
             std::string out;
             for (auto [b, e] : {std::pair{d16b, d16e}, std::pair{std::string("2023-11-06 00:00:00"), std::string("2023-11-06 12:00:00")},
                                 std::pair{std::string("2023-11-01 00:00:00"), std::string("2023-11-30 00:00:00")}}) {
                 BillBookViewObj v;
                 repo.get_time_range_expend_income_and_book_info(b, e, "b1", v);
                 // Expense comes with a minus sign in the book totals, but without one in the
                 // category shares above.
                 out += v.total_timeof_expend + " ";
             }
             std::vector<BillBookViewObj> books;
             repo.billbook_view_find_all(books);
             return out + books.at(0).expend;
         },
         "-14.00 -9.00 -26.00 -26.00"},
        {"items by date",
         [&] {
             std::vector<BillItemObj> on16, on6;
             repo.billitem_find_all_by_date("2023-11-16", 0, on16);
             repo.billitem_find_all_by_date("2023-11-06", 0, on6);
             std::string out;
             for (const auto& i : on16) out += i.id + " ";
             // The 6th is asked for with its zero, although the item was given as "2023-11-6". The
             // guard turns a missing item into a readable mismatch.
             return out + "/ " + (on6.empty() ? std::string() : on6[0].id);
         },
         "full t_form date / unpadded"},
        {"weekly list of the 16th",
         [&] {
             std::vector<WeeklyAccountingObj> items;
             book.get_list_of_weekly_accounting_objects(d16b, d16e, "b1", items);
             return listed(as_json(items));
         },
         kDay16},
        {"weekly list of the category on the 6th",
         [&] {
             std::vector<WeeklyAccountingObj> items;
             // Begin and end are the same midnight, and the item's time is that midnight too, so
             // the bounds have to be included.
             book.get_list_of_weekly_accounting_objects_by_usercategoryid("2023-11-06 00:00:00", "2023-11-06 00:00:00", "b1", "c1", items);
             return listed(as_json(items));
         },
         "unpadded@00:00 2023年11月6日"},
        {"daily totals of November",
         [&] {
             std::vector<DailyIncomeAndExpenditureObj> days;
             book.get_time_range_expend_income__info("2023-11-01 00:00:00", "2023-11-30 00:00:00", "b1", days, "DESC");
             std::string out;
             // Days without items get no entry, so the thirty days asked for yield three. The date
             // is in padded form whatever form the item came in.
             for (const auto& d : days) out += d.record_date + " " + d.expend + ", ";
             return out;
         },
         "2023-11-17 -3.00, 2023-11-16 -14.00, 2023-11-06 -9.00, "},
        {"totals by day and by month",
         [&] {
             std::vector<DailyIncomeAndExpenditureObj> days, months;
             // The same call takes days or first days of months. October and December hold nothing
             // and add no entry, which the text would show.
             book.get_time_range_expend_income_statistics({"2023-11-06", "2023-11-16"}, "b1", days);
             book.get_time_range_expend_income_statistics({"2023-10-01", "2023-11-01", "2023-12-01"}, "b1", months);
             std::string out;
             for (const auto& d : days) out += d.record_date + " " + d.expend + ", ";
             for (const auto& d : months) out += d.record_date + " " + d.expend;
             return out;
         },
         "2023-11-06 9.00, 2023-11-16 14.00, 2023-11 26.00"},
        {"search by remark",
         [&] {
             Json::Value found(Json::arrayValue);
             // Only the remark of one item contains this text, so a single row is expected.
             repo.search_bill("", "r t_form", found);
             return listed(found);
         },
         "t_form@08:00 2023年11月16日"},
        {"advanced search by day",
         [&] {
             Json::Value found(Json::arrayValue);
             // The condition is an equality on the day, so items given with a time, with a T or as
             // a bare date must all come down to the same "2023-11-16".
             repo.advanced_search_bills("", "record_date = '2023-11-16'", "", "", "", Json::Value(), found);
             return listed(found);
         },
         kDay16},
        {"overview of the week",
         [&] {
             Json::Value page;
             repo.get_list_of_accounting_objects("2023-11-13 00:00:00", "2023-11-19 00:00:00", "b1", page);
             // The week covers the 16th and 17th but not the 6th: 14.00 + 3.00 = 17.00, shown as
             // expense.
             std::string out = page["viewbook"]["total_timeof_expend"].asString();
             // Gives each day's title, sum and number of items; the sums of the two days must add
             // up to the total in front.
             for (const Json::Value& day : page["data"])
                 out += " | " + day["title"].asString() + " " + day["expand_oftime_range"].asString() + " " +
                        std::to_string(day["item_list"].size());
             return out;
         },
         "-17.00 | 2023年11月17日 -3.00 1 | 2023年11月16日 -14.00 3"},
        {"curve of November, its 6th and 16th",
         [&] {
             Json::Value page;
             repo.get_list_of_accounting_curvilinear_figure("2023-11-01 00:00:00", "2023-11-30 00:00:00", "b1", 0, page);
             const Json::Value& points = page["itemlist"];
             // The curve has a point for each day from the 1st, so the 6th is at index 5 and the
             // 16th at index 15.
             return points[5]["record_date"].asString() + " " + points[5]["data"].asString() + ", " +
                    points[15]["record_date"].asString() + " " + points[15]["data"].asString();
         },
         "2023-11-06 9.00, 2023-11-16 14.00"},
        {"category list of the week",
         [&] {
             Json::Value page;
             repo.get_list_of_time_range_biilitem_objects_by_category_id("2023-11-13 00:00:00", "2023-11-19 00:00:00", "c1", page);
             std::string out = page["billusercategory"]["bill_category_total"].asString();
             for (const Json::Value& day : page["data"])
                 if (!day["item_list"].empty()) out += " | " + listed(day["item_list"]);
             return out;
         },
         std::string("17.00 | evening@23:59 2023年11月17日 | ") + kDay16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The read runs here and must come before the status check, which looks at the state it
        // leaves behind.
        EXPECT_EQ(c.expected, c.read());
        EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());
    }
}

// The name function ends the test names in Written or OlderRows instead of an index, so a failure
// tells which origin broke.
INSTANTIATE_TEST_SUITE_P(Stored, BillRecordTimeTest, ::testing::Values(Stored::kWritten, Stored::kOlderRows),
                         [](const auto& info) {
                             return std::string(info.param == Stored::kWritten ? "Written" : "OlderRows");
                         });

// Sends each text through the repo and checks the stored row as well as the status. One repo and
// book serve the whole run, so rows from earlier cases stay and counts have to be compared, not
// fixed.
TEST_F(BillBookTest, RecordTimesAreStoredInOneFormOrRefused) {
    auto book = std::shared_ptr<CBillDB>(open().release());
    CBillDBRepo repo(book);
    // Accepted texts may leave out the zeros, the seconds or the whole time, use a T, or carry a
    // fraction, which is dropped. Refused are other separators or orders, dates not in the
    // calendar (02-29 passes in 2024 but not in 2023), hour 24, a zone offset, an hour without
    // minutes, and extra spaces.
    const struct {
        const char* given;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"2024-07-09 17:12:33", "2024-07-09 17:12:33"},
        {"2024-07-09", "2024-07-09 00:00:00"},
        {"2024-7-9 8:05", "2024-07-09 08:05:00"},
        {"2024-07-09T17:12:33", "2024-07-09 17:12:33"},
        {"2024-07-09 17:12:33.250", "2024-07-09 17:12:33"},
        {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
        {"", nullptr},
        {"yesterday", nullptr},
        {"2024/07/09", nullptr},
        {"09-07-2024", nullptr},
        {"2023-02-29", nullptr},
        {"2024-09-31 10:00:00", nullptr},
        {"2024-07-09 24:00:00", nullptr},
        {"2024-07-09 17:12:33+08:00", nullptr},
        {"2024-07-09  17:12:33", nullptr},
        {"2024-07-09 17", nullptr},
        {" 2024-07-09", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Ids follow the order of the cases, so i1 is the first one; the check after the loop
        // relies on that.
        const std::string id = "i" + std::to_string(++n);
        // Each text comes with a good item in the same batch: a refusal stores neither.
        const std::string batch =
            R"([{"id":"ok)" + id + R"(","bill_book_id":"b1","record_time":"2024-07-01 00:00:00"},)"
            R"({"id":")" + id + R"(","bill_book_id":"b1","money":5,"record_time":")" + c.given + R"("}])";
        // Taken before the write, because accepted cases keep adding two rows each.
        const int before = count(*book, "billitem");
        repo.insert_update_bill_item_by_arr(batch);
        if (c.stored) {
            EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());
            EXPECT_EQ(c.stored, scalar(*book, "SELECT record_time FROM billitem WHERE id = ?1", {SQLiteValue(id)}));
            // An update writes the one form too.
            repo.insert_update_bill_item_by_arr(R"([{"id":")" + id + R"(","bill_book_id":"b1","record_time":")" + c.given + R"("}])");
            // The id already exists by now, so this checks the update path and not another insert.
            EXPECT_EQ(c.stored, scalar(*book, "SELECT record_time FROM billitem WHERE id = ?1", {SQLiteValue(id)}));
        } else {
            EXPECT_EQ(903091, repo.code());
            // The refused text is repeated after the colon as given; for the empty text the
            // message ends there.
            EXPECT_EQ(std::string("记账时间无法识别：") + c.given, repo.message());
            // The good item is first in the batch, so an unchanged count shows that it was not
            // kept either.
            EXPECT_EQ(before, count(*book, "billitem"));
        }
    }
    // A stored item is not changed by a refused update of it.
    repo.insert_update_bill_item_by_arr(R"([{"id":"i1","bill_book_id":"b1","record_time":"soon"}])");
    EXPECT_EQ(903091, repo.code());
    // Still the time from the first case, both the insert and its repeat.
    EXPECT_EQ("2024-07-09 17:12:33", scalar(*book, "SELECT record_time FROM billitem WHERE id = 'i1'"));
}

// Rows of an older book in forms the book reads are rewritten once when it opens; a text it
// cannot read stays as it was, and the rows' sync marks are left alone.
TEST_F(BillBookTest, OlderRecordTimesAreRewrittenOnceWhenTheBookOpens) {
    {
        // The inner scope closes the book, so the open() after it finds the rows already in the
        // file.
        auto book = open();
        // The time doubles as the id, since ?1 is bound to both columns. The marks are set to
        // known values: usn 3, modify_time 'm' and modified 0.
        for (const char* time : {"2023-11-6", "2023-11-16T08:00:00", "someday", "2023-11-16 10:00:00"})
            book->connection().execute(
                "INSERT INTO billitem (id, usn, bill_account_id, bill_book_id, bill_category_id,"
                " type, money, record_time, create_time, modify_time, deleted, modified)"
                " VALUES (?1, 3, '', 'b1', '', 0, 1, ?1, 'c', 'm', 0, 0)",
                {SQLiteValue(time)});
    }
    auto book = open();
    // Sorted as text, the digits come before the letters, which puts "someday" last.
    EXPECT_EQ("2023-11-06 00:00:00|2023-11-16 08:00:00|2023-11-16 10:00:00|someday",
              scalar(*book, "SELECT group_concat(record_time, '|') FROM (SELECT record_time FROM billitem ORDER BY 1)"));
    // A maximum of 0 for modified means no row was flagged as changed, and a minimum of 3 means no
    // usn was lowered.
    EXPECT_EQ("0|m|3", scalar(*book, "SELECT max(modified) || '|' || max(modify_time) || '|' || min(usn) FROM billitem"));
}

}  // namespace
}  // namespace kesto::test
