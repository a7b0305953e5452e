/*
 * Puts a status-reporting layer over the accounting database. Each operation wraps one CBillDB
 * call in a lambda and hands it to reported(), which resets the status, runs the lambda at once
 * and turns whatever it throws into a status and false. book() is called inside the lambda, so a
 * failure to obtain the database takes the same route. The lambda has finished when reported()
 * returns, which is why it can capture the arguments by reference. A false returned without an
 * exception passes through, and reported() sets no error for it.
 */
#include "accounts/bill_repo.h"

#include <exception>
#include <utility>

// The base class keeps the pointer; book() asks for it back as a CBillDB on each call, so this
// class has no member of its own for it.
CBillDBRepo::CBillDBRepo(std::shared_ptr<CBillDB> database) : RepoBase(std::move(database)) {}

bool CBillDBRepo::insert_update_bill_icon_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_icon_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_bill_common_category_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_common_category_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_bill_user_category_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_user_category_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_bill_item_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_item_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_bill_book_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_book_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_bill_budget_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_bill_budget_by_arr(json_text); });
}

bool CBillDBRepo::insert_update_accounting_voucher_by_arr(const std::string& json_text) {
    return reported([&] { return book().insert_update_accounting_voucher_by_arr(json_text); });
}

bool CBillDBRepo::billIcon_find_all(std::vector<BillIconObj>& out) {
    return reported([&] { return book().billIcon_find_all(out); });
}

bool CBillDBRepo::billitem_find_all_by_date(const std::string& days, int type,
                                            std::vector<BillItemObj>& out) {
    return reported([&] { return book().billitem_find_all_by_date(days, type, out); });
}

bool CBillDBRepo::billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& out) {
    return reported([&] { return book().billitem_find_all_by_biilitem_id(id, out); });
}

bool CBillDBRepo::billbook_find_all(std::vector<BillBookObj>& out) {
    return reported([&] { return book().billbook_find_all(out); });
}

// Shares the database method's name with the plain book list: the element type of `out` picks the
// overload, so changing the vector's type changes which database operation is called.
bool CBillDBRepo::billbook_view_find_all(std::vector<BillBookViewObj>& out) {
    return reported([&] { return book().billbook_find_all(out); });
}

bool CBillDBRepo::billusercategory_find_all_by_type_book(
    const std::string& condition, std::map<std::string, BillUserCategoryObj>& out) {
    // Success here means that nothing was thrown: the lambda returns true itself, so a map that
    // gains no entry still comes back with true.
    return reported([&] {
        book().billusercategory_find_all_by_type_book(condition, out);
        return true;
    });
}

bool CBillDBRepo::accountingvoucher_find_all(std::vector<AccountingVoucherObj>& out) {
    return reported([&] { return book().accountingvoucher_find_all(out); });
}

bool CBillDBRepo::get_time_range_user_category_statistics(const std::string& begin,
                                                          const std::string& end, int type,
                                                          const std::string& book_id,
                                                          std::vector<BillUserCategoryObj>& out) {
    return reported([&] {
        // The last argument is SQL text rather than a value: 1=1 holds for any row, so it filters
        // nothing out.
        return book().get_time_range_user_category_statistics(begin, end, type, book_id, out,
                                                              " and 1=1 ");
    });
}

bool CBillDBRepo::get_time_range_expend_income_and_book_info(const std::string& begin,
                                                             const std::string& end,
                                                             const std::string& book_id,
                                                             BillBookViewObj& out) {
    return reported(
        [&] { return book().get_time_range_expend_income_and_book_info(begin, end, book_id, out); });
}

bool CBillDBRepo::search_bill(const std::string& name, const std::string& remark,
                              Json::Value& out) {
    return reported([&] { return book().search_bill(name, remark, out); });
}

bool CBillDBRepo::advanced_search_bills(const std::string& money, const std::string& record_date,
                                        const std::string& book_id, const std::string& type,
                                        const std::string& name, const Json::Value& params,
                                        Json::Value& out) {
    return reported([&] {
        return book().advanced_search_bills(money, record_date, book_id, type, name, params, out);
    });
}
