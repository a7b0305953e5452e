#pragma once
// CBillDB: one user's accounting book on disk.
//
// The book is the SQLite file "<user id>_account.db" in the user's folder under the user data
// folder it is given, encrypted page by page through "PRAGMA key". The constructor opens it (the
// connection then stays open until the destructor), creates the seven tables and two views that
// are missing and, for the signed-out user "-100" only, seeds the default expense book while
// `billbook` holds no row at all. The folder "note-data/resourcebill" beside the file receives
// the book's downloaded attachments.
//
// Operations, by kind:
//   - batch upserts: a JSON array text of records; each row is inserted, and a row whose insert
//     does not finish (its id exists) is updated by id in a second transaction;
//   - finds, statistics queries and searches: read statements whose rows become records.
//
// Failures. The finds, statistics queries and searches catch the wrapper's SQLiteException,
// log "[error]:<qualified name>error" and raise that text as the book's kReadFailed (the share
// statistics let the SQLiteException through instead); each batch upsert follows its own row of
// the failure table in bill_db_upserts.cpp. The book's own failures are BillDBExceptions
// (accounts/bill_error.h): a connection that cannot be reopened, a failed read or batch, a
// rolled-back batch, a page's query past its time budget, a figure beyond 64 bits, an
// unreadable record time. The repository
// (CBillDBRepo) turns each into the status its code gives, every other failure into
// {-1, "ERROR"}.
//
// Every value that reaches SQL is bound. The SQL fragments that pages write (the category
// "filter", the conditions of the advanced search) are kept, but a statement built from them
// must compile as exactly one read-only statement (only blanks may follow it); the order word
// must be "ASC", "DESC" or empty.
//
// Thread safety: one connection shared by every caller; the wrapper's per-connection mutex
// serialises statements, and each batch holds it from BEGIN to COMMIT or ROLLBACK.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "accounts/bill_error.h"
#include "accounts/bill_periods.h"
#include "accounts/bill_records.h"
#include "storage/sqlite_db.h"

namespace kesto::accounts {
class BookSumsCache;
}

// One day of a book: the sums of its items that are not deleted, by the first ten characters of
// record_time. `expend` sums type 0, `income` type 1; a day whose items are all of other types
// is listed with both sums 0.
struct BillDayTotals {
    std::string date;
    kesto::accounts::AmountSum expend = 0;
    kesto::accounts::AmountSum income = 0;
};

// The row of view_bill_book for one book, with the book's all-time sums.
struct BillBookColumns {
    bool found = false;  // false: no such book, or a deleted one
    std::string id;
    std::string name;
    int32_t is_default = 0;
    kesto::accounts::AmountSum income = 0;
    kesto::accounts::AmountSum expend = 0;
    int64_t budgets[4] = {0, 0, 0, 0};  // week, month, season, year (0 without one)
    std::string remark;
};

// The record get_time_range_expend_income_and_book_info gives for [begin, end], from the
// range's sums (`items_in_range`: whether any item of the book lies in it) and the book's row;
// false, `out` untouched, when there is neither such an item nor the book. A figure of the record
// that does not fit 64 bits refuses the record (BillDBException, kAmountOverflow).
bool book_view_of_range(const std::string& begin, const std::string& end,
                        const std::string& book_id, bool items_in_range,
                        kesto::accounts::AmountSum range_expend,
                        kesto::accounts::AmountSum range_income, const BillBookColumns& book,
                        BillBookViewObj& out);
// The same from a book's day totals (ascending or not: every day is looked at).
bool book_view_of_range(const std::string& begin, const std::string& end,
                        const std::string& book_id, const std::vector<BillDayTotals>& days,
                        const BillBookColumns& book, BillBookViewObj& out);

// Named values bound to a caller-written condition (":name" parameters).
using BillNamedValues = std::vector<std::pair<std::string, SQLiteValue>>;

class CBillDB {
public:
    static constexpr const char* kSignedOutUser = "-100";

    // Builds the paths, creates the folders, opens the book and makes sure of its schema.
    // A file that cannot be opened, or whose tables cannot be made, raises SQLiteException (no
    // object is built; a file made here is removed first). `icon_dir` is
    // where the icon pictures live (with a trailing separator); the icon records take it.
    CBillDB(const std::string& data_dir, const std::string& user_id, const std::string& icon_dir);
    ~CBillDB();
    CBillDB(const CBillDB&) = delete;
    CBillDB& operator=(const CBillDB&) = delete;

    // Opens the connection with the key, creates the missing tables and views and seeds the
    // signed-out user's book. A failure while creating is logged ("Create tables failed!").
    void create_meta();
    // Reopens a closed connection. A failed open raises its SQLiteException and leaves the
    // connection closed, so the next operation tries again; BillDBException (kNoConnection) is
    // raised when it stays closed without a failure.
    void check_meta_connection();

    // ---- batch upserts: JSON array text in; true when the passes ran to their end ----
    bool insert_update_bill_icon_by_arr(const std::string& json_text);
    bool insert_update_bill_common_category_by_arr(const std::string& json_text);
    bool insert_update_bill_user_category_by_arr(const std::string& json_text);
    bool insert_update_bill_item_by_arr(const std::string& json_text);
    bool insert_update_bill_book_by_arr(const std::string& json_text);
    bool insert_update_bill_budget_by_arr(const std::string& json_text);
    bool insert_update_accounting_voucher_by_arr(const std::string& json_text);

    // ---- finds: results are appended to the caller's list ----
    bool billIcon_find_all(std::vector<BillIconObj>& out);
    // `days`: one day "2024-07-09" or several joined by "','".
    bool billitem_find_all_by_date(const std::string& days, int type, std::vector<BillItemObj>& out);
    bool billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& out);
    bool billbook_find_all(std::vector<BillBookObj>& out);
    bool billbook_find_all(std::vector<BillBookViewObj>& out);
    bool billusercategory_find_one_by_category_id(const std::string& id, BillUserCategoryObj& out);
    // `condition` continues "... where bill_book_id in " (a parenthesised list of book ids,
    // possibly followed by further conditions). Of several categories with one name the one
    // created first is kept.
    void billusercategory_find_all_by_type_book(const std::string& condition,
                                                std::map<std::string, BillUserCategoryObj>& out);
    bool accountingvoucher_find_all(std::vector<AccountingVoucherObj>& out);

    // ---- statistics queries ----
    // `extra` is a condition on billusercategory appended after its type test (" and 1=1 ");
    // `extra_values` binds its ":name" parameters.
    bool get_time_range_user_category_statistics(const std::string& begin, const std::string& end,
                                                 int type, const std::string& book_id,
                                                 std::vector<BillUserCategoryObj>& out,
                                                 const std::string& extra,
                                                 const BillNamedValues& extra_values = {});
    bool get_time_range_expend_income_and_book_info(const std::string& begin,
                                                    const std::string& end,
                                                    const std::string& book_id,
                                                    BillBookViewObj& out);
    // `order`: "DESC", "ASC" or "" (ascending).
    void get_time_range_expend_income__info(const std::string& begin, const std::string& end,
                                            const std::string& book_id,
                                            std::vector<DailyIncomeAndExpenditureObj>& out,
                                            const std::string& order);
    // Three or twelve period texts are months (keys "YYYY-MM"), any other count days.
    bool get_time_range_expend_income_statistics(const std::vector<std::string>& periods,
                                                 const std::string& book_id,
                                                 std::vector<DailyIncomeAndExpenditureObj>& out);
    bool get_list_of_weekly_accounting_objects(const std::string& begin, const std::string& end,
                                               const std::string& book_id,
                                               std::vector<WeeklyAccountingObj>& out);
    bool get_list_of_weekly_accounting_objects_by_usercategoryid(
        const std::string& begin, const std::string& end, const std::string& book_id,
        const std::string& category_id, std::vector<WeeklyAccountingObj>& out);

    // ---- bulk reads of the statistics pages: one pass over the book's items ----
    // The days in [first_date, last_date] (dates compared as texts) on which the book has items
    // that are not deleted, ascending, and the book's row with its all-time sums. Failures as
    // the other statistics queries.
    bool read_book_day_totals(const std::string& book_id, const std::string& first_date,
                              const std::string& last_date, std::vector<BillDayTotals>& days,
                              BillBookColumns& book);

    // ---- searches: rows appended to `out` as WeeklyAccountingObj JSON, newest first ----
    bool search_bill(const std::string& name, const std::string& remark, Json::Value& out);
    // Five SQL conditions over the joined row (an empty one stands for " 1=1 ") and the page's
    // parameter object, whose "remark" member adds a remark pattern.
    bool advanced_search_bills(const std::string& money, const std::string& record_date,
                               const std::string& book_id, const std::string& type,
                               const std::string& name, const Json::Value& params,
                               Json::Value& out);

    const std::string& database_path() const { return db_path_; }
    const std::string& resource_dir() const { return resource_dir_; }
    const std::string& icon_dir() const { return icon_dir_; }
    SQLiteDB& connection() { return db_; }

private:
    // The tables, views and indexes that are missing, and the signed-out user's first book.
    void create_tables();

    std::string root_dir_;
    std::string user_id_;
    std::string db_path_;
    std::string file_name_;
    std::string user_id_copy_;
    SQLiteDB db_;
    std::string resource_dir_;
    std::string icon_dir_;
    // The books' sums, kept until the file changes (guarded by the connection's mutex).
    std::unique_ptr<kesto::accounts::BookSumsCache> book_sums_;
};


