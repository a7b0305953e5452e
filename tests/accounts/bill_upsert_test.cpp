// Batch upserts of the accounting book: insert then update, local paths, duplicates, and the
// failure table (who logs, who returns false, who raises) seen directly and through the
// repository.

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <fstream>
#include <functional>

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "base/date_time.h"
#include "tests/accounts/bill_test_util.h"
#include "tests/support/model_settings.h"

namespace fs = std::filesystem;

namespace kesto::test {
namespace {

using BillUpsertTest = BillBookTest;

// Both batches carry the ids a, b and c, so the second one finds all three rows and rewrites them.
// The count staying at 3 is what tells an update from a second insert.
TEST_F(BillUpsertTest, ItemsInsertThenUpdate) {
    auto book = open();
    const std::string first =
        R"([{"id":"a","remark":"r1","money":1},{"id":"b","remark":"r2"},{"id":"c","remark":"r3"}])";
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(first));
    EXPECT_EQ(3, count(*book, "billitem"));
    const std::string second =
        R"([{"id":"a","remark":"x1","money":2},{"id":"b","remark":"x2"},{"id":"c","remark":"x3"}])";
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(second));
    EXPECT_EQ(3, count(*book, "billitem"));
    // group_concat promises no order of its own, so the inner SELECT hands it the rows sorted by
    // id. Without that the expected x1,x2,x3 could come out shuffled.
    EXPECT_EQ("x1,x2,x3", scalar(*book, "SELECT group_concat(remark) FROM (SELECT remark FROM billitem ORDER BY id)"));
    EXPECT_EQ("2", scalar(*book, "SELECT money FROM billitem WHERE id='a'"));
    // A batch that answered true must also have ended its transaction, otherwise later statements
    // on this connection would join it.
    EXPECT_FALSE(in_transaction(*book));
}

// On insert, a resource_path with a slash decides the local path: "res/2024/a.png" gives
// resource_dir() + "/a.png", and the sent resource_path_local is dropped. With no slash, as in
// "noslash.png", the sent local path is stored as it is.
TEST_F(BillUpsertTest, ItemLocalPathIsDerivedOnInsertAndKeptOnUpdate) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(
        R"([{"id":"a","resource_path":"res/2024/a.png","resource_path_local":"ignored"},)"
        R"( {"id":"b","resource_path":"noslash.png","resource_path_local":"/kept/b.png"}])"));
    EXPECT_EQ(book->resource_dir() + "/a.png",
              scalar(*book, "SELECT resource_path_local FROM billitem WHERE id='a'"));
    EXPECT_EQ("/kept/b.png", scalar(*book, "SELECT resource_path_local FROM billitem WHERE id='b'"));

    // The update moves resource_path to z.png, but the local path keeps naming a.png. It is
    // neither derived again from the new path nor taken from the "other" that was sent.
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(
        R"([{"id":"a","resource_path":"res/2024/z.png","resource_path_local":"other"}])"));
    EXPECT_EQ(book->resource_dir() + "/a.png",
              scalar(*book, "SELECT resource_path_local FROM billitem WHERE id='a'"));
    EXPECT_EQ("res/2024/z.png", scalar(*book, "SELECT resource_path FROM billitem WHERE id='a'"));
}

// The file name is the checksum followed directly by the size, so "ABC" and 42 give "ABC42". A
// sent local_path counts for nothing, on insert or on update, unlike the local path of an item.
TEST_F(BillUpsertTest, VoucherLocalPathIsAlwaysDerived) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_accounting_voucher_by_arr(
        R"([{"id":"v","md5_checksum":"ABC","size":42,"local_path":"/elsewhere"}])"));
    EXPECT_EQ(book->resource_dir() + "/ABC42",
              scalar(*book, "SELECT local_path FROM accountingvoucher"));
    // The update writes the derived path too.
    ASSERT_TRUE(book->insert_update_accounting_voucher_by_arr(
        R"([{"id":"v","md5_checksum":"DEF","size":7,"local_path":"/elsewhere"}])"));
    EXPECT_EQ(book->resource_dir() + "/DEF7",
              scalar(*book, "SELECT local_path FROM accountingvoucher"));
}

// A batch of icons is the complete new set, not a change to the old one. After p1 and p2, a batch
// with only id 2 leaves one row, q2, and icon 1 is gone.
TEST_F(BillUpsertTest, IconsReplaceTheWholeSet) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_icon_by_arr(R"([{"id":1,"path":"p1"},{"id":2,"path":"p2"}])"));
    EXPECT_EQ(2, count(*book, "billicon"));
    // The local path is built from the id, not from "path": the icon folder string, then "1.png".
    // No slash is put between them.
    EXPECT_EQ(AppConfig::instance().get_bill_icon_dir() + "1.png",
              scalar(*book, "SELECT localPath FROM billicon WHERE id=1"));
    ASSERT_TRUE(book->insert_update_bill_icon_by_arr(R"([{"id":2,"path":"q2"}])"));
    EXPECT_EQ("q2", scalar(*book, "SELECT group_concat(path) FROM billicon"));

    // Unset id: stored as -1.
    ASSERT_TRUE(book->insert_update_bill_icon_by_arr(R"([{"path":"noid"}])"));
    EXPECT_EQ("-1", scalar(*book, "SELECT id FROM billicon"));

    // An empty array and a text that does not parse both clear the table and still answer true.
    // Each pass stores an icon first, so the count of 0 proves the clearing and not just a table
    // that was empty anyway.
    for (const char* text : {"[]", "not json at all"}) {
        ASSERT_TRUE(book->insert_update_bill_icon_by_arr(R"([{"id":3,"path":"p"}])"));
        EXPECT_TRUE(book->insert_update_bill_icon_by_arr(text)) << text;
        EXPECT_EQ(0, count(*book, "billicon")) << text;
    }
}

// A root of the wrong kind is an empty batch, not an error: the answer is true and no row or open
// transaction is left. This differs from a wrong element inside an array, which raises a failure.
TEST_F(BillUpsertTest, RootsThatAreNoArraysInsertNothing) {
    auto book = open();
    for (const char* text : {R"({"id":"a"})", "5", "\"text\"", "null", ""}) {
        EXPECT_TRUE(book->insert_update_bill_item_by_arr(text)) << text;
        EXPECT_EQ(0, count(*book, "billitem")) << text;
        EXPECT_FALSE(in_transaction(*book)) << text;
    }
}

TEST_F(BillUpsertTest, NullElementIsARecordOfInitialValues) {
    auto book = open();
    // Taken before the batch so that it is a lower bound for the record's time. The check below
    // compares texts, so it depends on to_string() giving a form whose alphabetical order is also
    // the order in time.
    std::string before = DateTime::now().to_string();
    ASSERT_TRUE(book->insert_update_bill_item_by_arr("[null]"));
    SQLiteQuery row = book->connection().query(
        "SELECT id, record_time, create_time, modify_time, money, remark FROM billitem");
    ASSERT_FALSE(row.at_end());
    EXPECT_EQ("", row.text_value(0));
    EXPECT_GE(row.text_value(1), before);
    // The three times must be equal to the character, so one reading of the clock has to serve
    // them all. Separate readings could differ whenever the clock ticks between them.
    EXPECT_EQ(row.text_value(1), row.text_value(2));
    EXPECT_EQ(row.text_value(1), row.text_value(3));
    EXPECT_EQ(0, row.int64_value(4));
    EXPECT_EQ(3, row.value_type(5));  // an empty text, never NULL
}

// The second element finds the row the first one has just inserted and updates it inside the same
// transaction. For budget "w" the total goes from 100 to 250 and the type from 0 to 1. For book
// "b" the name follows the later element, but the local pattern stays at the first one's l1.
TEST_F(BillUpsertTest, DuplicateIdInOneBatchKeepsTheLaterElement) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_budget_by_arr(
        R"([{"id":"w","budget_total":100},{"id":"w","budget_total":250,"type":1}])"));
    EXPECT_EQ(1, count(*book, "billbudget"));
    EXPECT_EQ("250|1", scalar(*book, "SELECT budget_total || '|' || type FROM billbudget"));

    ASSERT_TRUE(book->insert_update_bill_book_by_arr(
        R"([{"id":"b","name":"first","background_pattern_local":"l1"},)"
        R"( {"id":"b","name":"second","background_pattern_local":"l2"}])"));
    EXPECT_EQ("second|l1", scalar(*book, "SELECT name || '|' || background_pattern_local FROM billbook"));
}

// The local columns hold what the insert gave them, and later data for the same id does not reach
// them. The cases cover a repeated id inside one batch for icons and items, and two separate
// batches for books.
TEST_F(BillUpsertTest, UpdatesLeaveTheLocalColumnsOfIconsItemsAndBooksAlone) {
    auto book = open();
    // Icons are cleared before each batch, so only a duplicate inside one batch is updated.
    ASSERT_TRUE(book->insert_update_bill_icon_by_arr(
        R"([{"id":5,"path":"p1","localPath":"/first.png","weight":1},)"
        R"( {"id":5,"path":"p2","localPath":"/second.png","weight":2}])"));
    EXPECT_EQ("p2|/first.png|2", scalar(*book, "SELECT path || '|' || localPath || '|' || weight FROM billicon"));

    ASSERT_TRUE(book->insert_update_bill_item_by_arr(
        R"([{"id":"i","remark":"one","resource_path_local":"/first"},)"
        R"( {"id":"i","remark":"two","resource_path_local":"/second","money":7}])"));
    EXPECT_EQ("two|/first|7", scalar(*book, "SELECT remark || '|' || resource_path_local || '|' || money FROM billitem"));

    ASSERT_TRUE(book->insert_update_bill_book_by_arr(R"([{"id":"b","background_pattern_local":"/l1"}])"));
    ASSERT_TRUE(book->insert_update_bill_book_by_arr(
        R"([{"id":"b","background_pattern":"bp","background_pattern_local":"/l2","usn":9}])"));
    EXPECT_EQ("bp|/l1|9", scalar(*book, "SELECT background_pattern || '|' || background_pattern_local || '|' || usn FROM billbook"));

    // Every other column follows the later element.
    ASSERT_TRUE(book->insert_update_bill_user_category_by_arr(
        R"([{"id":"c","name":"a","usn":1,"year_budget":5,"deleted":0,"modified":1}])"));
    // Zero counts as a value here: modified goes from 1 back to 0. An update that skipped zeros or
    // empty values would fail on this column.
    ASSERT_TRUE(book->insert_update_bill_user_category_by_arr(
        R"([{"id":"c","name":"b","usn":2,"year_budget":6,"deleted":1,"modified":0,"use_time":"u"}])"));
    EXPECT_EQ("b|2|6|1|0|u", scalar(*book, "SELECT name || '|' || usn || '|' || year_budget || '|' || "
                                           "deleted || '|' || modified || '|' || use_time FROM billusercategory"));
}

// Each batch starts with a good element, so the count of 0 shows that the row for "a" was rolled
// back and not merely that the bad element was skipped. A null element is different: it is
// accepted as a record of initial values.
TEST_F(BillUpsertTest, ElementThatIsNoObjectEndsTheBatch) {
    auto book = open();
    for (const char* batch : {R"([{"id":"a"},5])", R"([{"id":"a"},"text"])", R"([{"id":"a"},[]])"}) {
        try {
            book->insert_update_bill_item_by_arr(batch);
            ADD_FAILURE() << "no failure: " << batch;
        } catch (const kesto::accounts::BillDBException& e) {
            EXPECT_EQ(kesto::accounts::BillDBException::kBatchFailed, e.code()) << batch;
            // The failure text is "[error]:", the qualified name and "error" joined without
            // spaces. The two failure table tests build the same text through qualified().
            EXPECT_EQ("[error]:CBillDB::insert_update_bill_item_by_arrerror", e.text()) << batch;
        }
        EXPECT_EQ(0, count(*book, "billitem")) << batch;
        EXPECT_FALSE(in_transaction(*book)) << batch;
    }
}

// An amount beyond 64 bits is refused the same way below as above, and nothing of its batch is
// stored; the two ends themselves are stored as sent.
TEST_F(BillUpsertTest, AmountsBeyond64BitsAreRefusedAtBothEnds) {
    // The test keeps its own share of the book so that it can call the operation both through the
    // repository and directly, and read the table in between.
    auto book = std::make_shared<CBillDB>(kesto::test::user_data_dir(), "u1", kesto::test::bill_icon_dir());
    CBillDBRepo repo(book);
    // The first two amounts are the largest and smallest 64-bit integers, and the next two lie one
    // step beyond them. "-9223372036854775808.0" equals the smallest in value but is written as a
    // decimal number, and it is refused as well.
    const struct {
        const char* money;
        bool stored;
    } cases[] = {
        {"9223372036854775807", true},   {"-9223372036854775808", true},
        {"9223372036854775808", false},  {"-9223372036854775809", false},
        {"-9223372036854775808.0", false}, {"-1e19", false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.money);
        // A new id for each case, m1 to m6, keeps a row stored by an earlier case from answering
        // the query of a later one.
        const std::string id = "m" + std::to_string(++serial);
        const std::string batch = R"([{"id":")" + id + R"(","money":)" + c.money + "}]";
        EXPECT_EQ(c.stored, repo.insert_update_bill_item_by_arr(batch));
        EXPECT_EQ(c.stored ? RepoStatus({0, "OK"}) : RepoStatus({-1, "ERROR"}), repo.status());
        // For a refused amount no row has this id, and scalar() gives "" for an empty result, so
        // the same comparison covers both outcomes.
        EXPECT_EQ(c.stored ? c.money : "", scalar(*book, "SELECT money FROM billitem WHERE id=?", {id}));
        // The repository turns the failure into a status, so a refused batch is sent again
        // straight to the book to see the exception and its code.
        if (c.stored) continue;
        try {
            book->insert_update_bill_item_by_arr(batch);
            ADD_FAILURE() << "no failure";
        } catch (const kesto::accounts::BillDBException& e) {
            EXPECT_EQ(kesto::accounts::BillDBException::kBatchFailed, e.code()) << e.what();
        }
    }
}

TEST_F(BillUpsertTest, UserCategoryWithoutNameAndCommonCategories) {
    auto book = open();
    // In SQL, joining anything with NULL by || gives NULL. The expected "|0|5" therefore also
    // proves that the missing name is stored as empty text and the missing type as 0.
    ASSERT_TRUE(book->insert_update_bill_user_category_by_arr(R"([{"id":"c","week_budget":5}])"));
    EXPECT_EQ("|0|5", scalar(*book, "SELECT name || '|' || type || '|' || week_budget FROM billusercategory"));
    // The second element has no type, and the row ends with 0 and not the 1 of the first. A field
    // left out of an update is written with its initial value; it does not keep the stored one.
    ASSERT_TRUE(book->insert_update_bill_common_category_by_arr(
        R"([{"id":1,"name":"a","type":1},{"id":1,"name":"b"}])"));
    EXPECT_EQ("b|0", scalar(*book, "SELECT name || '|' || type FROM billcommoncategory"));
}

TEST_F(BillUpsertTest, TextsStopAtTheirFirstZeroByteAndQuotesAreData) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(R"([{"id":"q'\"x","remark":"a\u0000b"}])"));
    EXPECT_EQ("a", scalar(*book, "SELECT remark FROM billitem WHERE id=?", {"q'\"x"}));
}

// An id holding a NUL names no record. An upsert under it is refused whole: the record named by
// the part before the NUL keeps what it had, and nothing else of the batch is stored.
TEST_F(BillUpsertTest, AnIdHoldingANulNeverWritesTheRecordOfThePartBeforeIt) {
    // Each case names one operation, its table and a record template. The %s stands bare where the
    // column takes a number and inside quotes where it takes text, so the same "100" and "999"
    // serve both kinds.
    const struct {
        const char* name;
        bool (CBillDB::*op)(const std::string&);
        const char* table;
        const char* column;  // the value the test tells the writes apart by
        const char* fields;  // the rest of each record, the value as %s
    } cases[] = {
        {"items", &CBillDB::insert_update_bill_item_by_arr, "billitem", "money",
         R"("money":%s,"remark":"orig","record_time":"2024-07-01 12:00:00")"},
        {"books", &CBillDB::insert_update_bill_book_by_arr, "billbook", "name", R"("name":"%s")"},
        {"budgets", &CBillDB::insert_update_bill_budget_by_arr, "billbudget", "budget_total",
         R"("budget_total":%s,"bill_book_id":"b")"},
        {"user categories", &CBillDB::insert_update_bill_user_category_by_arr, "billusercategory", "name",
         R"("name":"%s","bill_book_id":"b")"},
    };
    const auto record = [](const std::string& id, const char* fields, const std::string& value) {
        std::string rest = fields;
        rest.replace(rest.find("%s"), 2, value);
        return R"({"id":")" + id + R"(",)" + rest + "}";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = open(std::string("u-") + c.table);
        ASSERT_TRUE(((*book).*c.op)("[" + record("bill-00001", c.fields, "100") + "]"));
        // hex() shows the bytes of the id, including those after a NUL. An id stored as
        // "bill-00001", NUL, "zz" would read like the original as plain text but would be longer
        // in hex.
        const std::string rows = std::string("SELECT hex(id) || '=' || ") + c.column + " FROM " + c.table;
        const std::string original = "62696C6C2D3030303031=100";  // "bill-00001"
        ASSERT_EQ(scalar(*book, rows), original);
        // Alone, after a fresh record, and under a part before the NUL that names nothing.
        for (const std::string& batch :
             {"[" + record(R"(bill-00001\u0000zz)", c.fields, "999") + "]",
              "[" + record("bill-00002", c.fields, "999") + "," + record(R"(bill-00001\u0000zz)", c.fields, "999") +
                  "]",
              "[" + record(R"(bill-00003\u0000zz)", c.fields, "999") + "]"}) {
            SCOPED_TRACE(batch);
            // The operation may refuse the batch by answering false or by raising kRolledBack. The
            // flag starts as false, so both ways pass the check below, while any other failure
            // code is reported.
            bool answered = false;
            try {
                answered = ((*book).*c.op)(batch);
            } catch (const kesto::accounts::BillDBException& e) {
                EXPECT_EQ(e.code(), kesto::accounts::BillDBException::kRolledBack) << e.what();
            }
            EXPECT_FALSE(answered);
            // scalar() reads just the first row, so the count is needed to notice an extra one,
            // such as bill-00002 from the second batch or a cut-off bill-00003 from the third.
            EXPECT_EQ(count(*book, c.table), 1);
            EXPECT_EQ(scalar(*book, rows), original);
            EXPECT_FALSE(in_transaction(*book));
        }
    }
}

// A record's reference to another one that holds a NUL names no record either: an item never
// joins the book named by the part before the NUL.
TEST_F(BillUpsertTest, AReferenceHoldingANulNamesNoRecord) {
    // Unlike a NUL in a record's own id, a NUL in bill_book_id does not refuse the batch: both
    // items are stored. The join then finds only i1, because the reference of i2 does not equal
    // the id "b".
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_book_by_arr(R"([{"id":"b","name":"home"}])"));
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(
        R"([{"id":"i1","bill_book_id":"b","money":100,"record_time":"2024-07-01 12:00:00"},)"
        R"( {"id":"i2","bill_book_id":"b\u0000zz","money":999,"record_time":"2024-07-01 12:00:00"}])"));
    EXPECT_EQ(count(*book, "billitem"), 2);
    EXPECT_EQ(scalar(*book, "SELECT group_concat(i.id) FROM billitem i JOIN billbook b ON i.bill_book_id = b.id"),
              "i1");
}

TEST_F(BillUpsertTest, MissingTableFailsTheBatchWithSQLitesText) {
    auto book = open();
    // The operation does not create the table again, so the batch reaches SQLite and fails there.
    // That failure carries kRolledBack and SQLite's own message, where a conversion error carries
    // kBatchFailed and the fixed failure text.
    book->connection().execute("DROP TABLE billbudget");
    try {
        book->insert_update_bill_budget_by_arr(R"([{"id":"w"}])");
        ADD_FAILURE() << "no failure";
    } catch (const kesto::accounts::BillDBException& e) {
        EXPECT_EQ(kesto::accounts::BillDBException::kRolledBack, e.code());
        EXPECT_NE(e.text().find("no such table"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(in_transaction(*book));
}

// ---- the failure table ----

using Op = bool (CBillDB::*)(const std::string&);
using RepoOp = bool (CBillDBRepo::*)(const std::string&);

// False stands for any normal return of the operation, FailureText for a BillDBException, and
// PassesOut for an SQLiteException or Json::Exception that the operation let through.
enum class Outcome { False, FailureText, PassesOut };

// One row of expectations per operation. The conversion test reads on_other and other_logged, and
// the test with the broken connection reads on_wrapper and wrapper_logged.
struct FailureCase {
    const char* name;
    Op op;
    RepoOp repo_op;
    const char* table;
    const char* bad_batch;  // a text where a number belongs, after one good element
    Outcome on_other;       // JSON conversion error
    bool other_logged;
    Outcome on_wrapper;     // SQLiteException (the connection cannot be reopened)
    // Not consulted when on_wrapper is False; the test then looks for the "Create tables failed!"
    // entry instead.
    bool wrapper_logged;
};

// The operations do not share one way of failing. Icons turn a conversion error into the failure
// text and let an SQLiteException pass out, while budgets do the reverse. A change to the error
// handling of one operation has to be matched in its row.
const FailureCase kFailureCases[] = {
    {"icons", &CBillDB::insert_update_bill_icon_by_arr, &CBillDBRepo::insert_update_bill_icon_by_arr,
     "billicon", R"([{"id":1},{"id":2,"weight":"x"}])",
     Outcome::FailureText, true, Outcome::PassesOut, false},
    {"common categories", &CBillDB::insert_update_bill_common_category_by_arr,
     &CBillDBRepo::insert_update_bill_common_category_by_arr, "billcommoncategory",
     R"([{"id":1},{"id":2,"type":"x"}])", Outcome::FailureText, true, Outcome::PassesOut, false},
    {"user categories", &CBillDB::insert_update_bill_user_category_by_arr,
     &CBillDBRepo::insert_update_bill_user_category_by_arr, "billusercategory",
     R"([{"id":"1"},{"id":"2","type":"x"}])", Outcome::PassesOut, false, Outcome::False, true},
    {"items", &CBillDB::insert_update_bill_item_by_arr, &CBillDBRepo::insert_update_bill_item_by_arr,
     "billitem", R"([{"id":"1"},{"id":"2","money":"x"}])",
     Outcome::FailureText, false, Outcome::False, true},
    {"books", &CBillDB::insert_update_bill_book_by_arr, &CBillDBRepo::insert_update_bill_book_by_arr,
     "billbook", R"([{"id":"1"},{"id":"2","usn":"x"}])",
     Outcome::FailureText, true, Outcome::PassesOut, false},
    {"budgets", &CBillDB::insert_update_bill_budget_by_arr,
     &CBillDBRepo::insert_update_bill_budget_by_arr, "billbudget",
     R"([{"id":"1"},{"id":"2","type":"x"}])", Outcome::PassesOut, false, Outcome::FailureText, true},
    {"vouchers", &CBillDB::insert_update_accounting_voucher_by_arr,
     &CBillDBRepo::insert_update_accounting_voucher_by_arr, "accountingvoucher",
     R"([{"id":"1"},{"id":"2","size":"x"}])", Outcome::FailureText, true, Outcome::FailureText, true},
};

// Qualified name of the operation, as it appears in failure texts.
std::string qualified(const FailureCase& c) {
    // Keyed by FailureCase::name. The lookup below uses at(), which throws for an unknown key, so
    // a new row in the table needs an entry here too.
    static const std::map<std::string, std::string> names = {
        {"icons", "insert_update_bill_icon_by_arr"},
        {"common categories", "insert_update_bill_common_category_by_arr"},
        {"user categories", "insert_update_bill_user_category_by_arr"},
        {"items", "insert_update_bill_item_by_arr"},
        {"books", "insert_update_bill_book_by_arr"},
        {"budgets", "insert_update_bill_budget_by_arr"},
        {"vouchers", "insert_update_accounting_voucher_by_arr"}};
    return "CBillDB::" + names.at(c.name);
}

// Runs the operation and classifies what came out of it.
Outcome run(CBillDB& book, Op op, const std::string& batch, std::string& what) {
    try {
        bool result = (book.*op)(batch);
        what = result ? "true" : "false";
        // A true answer ends up here as well. The caller has to look at the text in "what" to tell
        // "true" from "false".
        return Outcome::False;
    } catch (const SQLiteException& e) {
        what = e.message();
        return Outcome::PassesOut;
    } catch (const Json::Exception& e) {
        what = e.what();
        return Outcome::PassesOut;
    } catch (const kesto::accounts::BillDBException& e) {
        // The failure text travels as the book's own failure, like every other it raises.
        what = e.code() == kesto::accounts::BillDBException::kBatchFailed ? e.text() : e.what();
        return Outcome::FailureText;
    }
}

// Makes the next reopen fail: the connection is closed and a folder stands where the file was.
void break_connection(CBillDB& book) {
    // The order matters: the connection lets go of the file first, then the file is moved, and
    // only then is its name free for the folder. SQLite cannot open a folder as a database and
    // answers SQLITE_CANTOPEN, code 14.
    book.connection().close();
    fs::rename(book.database_path(), book.database_path() + ".moved");
    fs::create_directory(book.database_path());
}

TEST_F(BillUpsertTest, FailureTableForConversionErrors) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        // Declared before the book, so it is destroyed after it and the folder object outlives the
        // connection. A new folder for each row means that "u1" starts with empty tables every
        // time.
        TempDir user_root;
        AppConfig::instance().set_user_data_dir(user_root.str());
        CBillDB book(kesto::test::user_data_dir(), "u1", kesto::test::bill_icon_dir());
        // The log file is the fixture's and grows across all rows. Remembering its length limits
        // the search below to what this operation writes.
        size_t log_before = log_text().size();
        std::string what;
        Outcome outcome = run(book, c.op, c.bad_batch, what);
        EXPECT_EQ(c.on_other, outcome) << what;
        if (outcome == Outcome::FailureText) {
            EXPECT_EQ("[error]:" + qualified(c) + "error", what);
        }
        bool logged = log_text().find("[error]:" + qualified(c) + "error", log_before) != std::string::npos;
        EXPECT_EQ(c.other_logged, logged);
        // The rows before the failing element are rolled back; no transaction stays open.
        EXPECT_EQ(0, count(book, c.table));
        EXPECT_FALSE(in_transaction(book));
        // The next batch on the connection commits only its own rows.
        std::string good = std::string(c.bad_batch);
        // Cuts the batch after its first element: [{"id":1},{"id":2,"weight":"x"}] becomes
        // [{"id":1}]. This works only while the first element is a flat object, since the cut is
        // made at the first "},".
        good = good.substr(0, good.find("},") + 1) + "]";
        EXPECT_TRUE((book.*c.op)(good));
        // One row and not two: had the first element of the failed batch stayed pending, it would
        // have been committed along with this one.
        EXPECT_EQ(1, count(book, c.table));

        // Through the repository every raised error is {-1, "ERROR"}.
        auto shared = std::make_shared<CBillDB>(kesto::test::user_data_dir(), "u2", kesto::test::bill_icon_dir());
        CBillDBRepo repo(shared);
        EXPECT_FALSE((repo.*c.repo_op)(c.bad_batch));
        EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo.status());
        EXPECT_TRUE((repo.*c.repo_op)(good));
        // The status describes the latest call, so a good batch after a failed one sets it back to
        // {0, "OK"}.
        EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());
    }
    // The last user_root is gone by now, so the shared setting is pointed back at the fixture's
    // own folder.
    AppConfig::instance().set_user_data_dir(dir_.str());
}

TEST_F(BillUpsertTest, FailureTableForWrapperErrors) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        TempDir user_root;
        AppConfig::instance().set_user_data_dir(user_root.str());
        {
            CBillDB book(kesto::test::user_data_dir(), "u1", kesto::test::bill_icon_dir());
            break_connection(book);
            // Measured after the connection is broken, so entries from opening the book are not
            // taken for those of the operation.
            size_t log_before = log_text().size();
            std::string what;
            Outcome outcome = run(book, c.op, R"([{"id":"1"}])", what);
            EXPECT_EQ(c.on_wrapper, outcome) << what;
            // run() gives False for a true answer too, so the text is checked to make sure the
            // operation really answered false.
            if (outcome == Outcome::False) {
                EXPECT_EQ("false", what);
            }
            if (outcome == Outcome::FailureText) {
                EXPECT_EQ("[error]:" + qualified(c) + "error", what);
            }
            if (outcome == Outcome::PassesOut) {
                // 14 is SQLite's SQLITE_CANTOPEN. Finding it shows that the failure came from
                // reopening the connection and not from the batch.
                EXPECT_NE(std::string::npos, what.find("[14]")) << what;
            }
            std::string log = log_text().substr(log_before);
            // The operations that answer false leave the reopening error in the log, so that entry
            // is looked for. For the others the question is whether their own failure text was
            // logged.
            if (c.on_wrapper == Outcome::False)
                EXPECT_NE(std::string::npos, log.find("Create tables failed!SQLITE_CANTOPEN[14]")) << log;
            else
                EXPECT_EQ(c.wrapper_logged, log.find("[error]:" + qualified(c) + "error") != std::string::npos);
        }
        {
            auto shared = std::make_shared<CBillDB>(kesto::test::user_data_dir(), "u2", kesto::test::bill_icon_dir());
            break_connection(*shared);
            CBillDBRepo repo(shared);
            EXPECT_FALSE((repo.*c.repo_op)(R"([{"id":"1"}])"));
            // False without a failure keeps {0, "OK"}; a raised error becomes {-1, "ERROR"}.
            RepoStatus expected = c.on_wrapper == Outcome::False ? RepoStatus{0, "OK"}
                                                                 : RepoStatus{-1, "ERROR"};
            // For user categories and items the false answer is the only sign of failure here,
            // since the status still reads {0, "OK"}. A caller has to look at both.
            EXPECT_EQ(expected, repo.status());
        }
    }
    AppConfig::instance().set_user_data_dir(dir_.str());
}

// The reader uses the same connection as the writer, and SQLite shows a connection its own
// uncommitted rows. The transaction alone would not hide a half-written batch, so the operation
// has to keep other threads off the connection from its first row to its commit.
TEST_F(BillUpsertTest, BatchHoldsTheConnectionAgainstOtherThreads) {
    auto book = open();
    std::string batch = "[";
    for (int i = 0; i < 2000; ++i) batch += (i ? "," : "") + std::string(R"({"id":"i)") + std::to_string(i) + "\"}";
    batch += "]";
    std::atomic<bool> stop{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        // The loop runs until the batch has returned, so counts can be taken before, during and
        // after it. Only 0 and 2000 are whole states; anything between them is counted as partial.
        while (!stop) {
            int n = std::stoi(scalar(*book, "SELECT count(*) FROM billitem"));
            if (n != 0 && n != 2000) ++partial;  // a reader must never see half a batch
        }
    });
    // EXPECT and not ASSERT: an ASSERT would leave the test on failure before the join, and
    // destroying a thread that is still joinable ends the whole program.
    EXPECT_TRUE(book->insert_update_bill_item_by_arr(batch));
    stop = true;
    // Joining first makes the count of partial reads final and ends the reader's use of the book
    // before the checks below.
    reader.join();
    EXPECT_EQ(0, partial.load());
    EXPECT_EQ(2000, count(*book, "billitem"));
}

}  // namespace
}  // namespace kesto::test
