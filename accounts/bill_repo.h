#pragma once
// CBillDBRepo: the one object through which the model layer reaches a user's accounting book.
//
// Each plain operation resets the calling thread's status to {0, "OK"}, forwards its arguments
// to one CBillDB operation and returns that operation's result. A failure of the book's own
// (BillDBException, accounts/bill_error.h, its failure texts included) becomes the status its
// code gives; any other failure of the database operation (a SQLiteException, a JSON conversion
// error, an exhausted allocation ...) becomes {-1, "ERROR"}; the result is then false and
// nothing escapes. The
// repository writes no log of its own. Out arguments hold whatever the database operation put
// there before it failed; lists are appended to, never emptied.
//
// The three statistics-page builders (bill_stat_pages.cpp) assemble the JSON of the accounting
// statistics pages from several reads under the same convention, with two rule failures of
// their own: {-1, "category_id 为空"} and {-1, "billUserCategory 对象为空"}.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "accounts/bill_db.h"
#include "accounts/bill_records.h"
#include "storage/repo_base.h"

class CBillDBRepo : public RepoBase {
public:
    explicit CBillDBRepo(std::shared_ptr<CBillDB> database);

    bool insert_update_bill_icon_by_arr(const std::string& json_text);
    bool insert_update_bill_common_category_by_arr(const std::string& json_text);
    bool insert_update_bill_user_category_by_arr(const std::string& json_text);
    bool insert_update_bill_item_by_arr(const std::string& json_text);
    bool insert_update_bill_book_by_arr(const std::string& json_text);
    bool insert_update_bill_budget_by_arr(const std::string& json_text);
    bool insert_update_accounting_voucher_by_arr(const std::string& json_text);

    bool billIcon_find_all(std::vector<BillIconObj>& out);
    bool billitem_find_all_by_date(const std::string& days, int type, std::vector<BillItemObj>& out);
    bool billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& out);
    bool billbook_find_all(std::vector<BillBookObj>& out);
    bool billbook_view_find_all(std::vector<BillBookViewObj>& out);
    bool billusercategory_find_all_by_type_book(const std::string& condition,
                                                std::map<std::string, BillUserCategoryObj>& out);
    bool accountingvoucher_find_all(std::vector<AccountingVoucherObj>& out);

    // Covers every user category of the book and type (passes " and 1=1 ").
    bool get_time_range_user_category_statistics(const std::string& begin, const std::string& end,
                                                 int type, const std::string& book_id,
                                                 std::vector<BillUserCategoryObj>& out);
    bool get_time_range_expend_income_and_book_info(const std::string& begin,
                                                    const std::string& end,
                                                    const std::string& book_id,
                                                    BillBookViewObj& out);
    bool search_bill(const std::string& name, const std::string& remark, Json::Value& out);
    bool advanced_search_bills(const std::string& money, const std::string& record_date,
                               const std::string& book_id, const std::string& type,
                               const std::string& name, const Json::Value& params,
                               Json::Value& out);

    // ---- statistics pages: members written into the caller's object ----
    // "viewbook", "account_type", "title", "data".
    bool get_list_of_accounting_objects(const std::string& begin, const std::string& end,
                                        const std::string& book_id, Json::Value& out);
    // "itemlist": one element per sub-period, oldest first; flag 0 expenses, else income.
    bool get_list_of_accounting_curvilinear_figure(const std::string& begin,
                                                   const std::string& end,
                                                   const std::string& book_id, int flag,
                                                   Json::Value& out);
    // "account_type", "billusercategory", "title", "data".
    bool get_list_of_time_range_biilitem_objects_by_category_id(const std::string& begin,
                                                                const std::string& end,
                                                                const std::string& category_id,
                                                                Json::Value& out);

private:
    CBillDB& book() const { return *db<CBillDB>(); }

    // The repository's one translation of failures into its status, without a log record:
    // resets the status, runs `fn` and returns its result; a failure of the book's own
    // (BillDBException) gives the status its code names, any other failure {-1, "ERROR"}, and
    // the result is then false. Nothing leaves it.
    template <class Fn>
    bool reported(Fn&& fn) {
        reset_status();
        try {
            return fn();
        } catch (const kesto::accounts::BillDBException& e) {
            const auto [code, message] = e.page_status();
            set_error(code, message);
        } catch (...) {
            set_error(-1, "ERROR");
        }
        return false;
    }
};
