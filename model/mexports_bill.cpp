// Exported operations over the accounting book. Every one answers true once the repository
// exists: a storage failure arrives as {-1, "ERROR"}, so callers look at the code.

#include "model/mexports.h"
#include "model/mexports_internal.h"

using namespace model_internal;

namespace {
// Runs each accounting-book operation by giving call_t the bill_repo member pointer, the caller's
// error object and a lambda that makes one repository call. The lambdas return nothing, so the
// repository's own result never shapes the bool, and the outcome of the work has to be read from
// error. Inputs and output containers pass straight through, with no check or conversion on the
// way. They are captured by reference, so call_t has to finish the lambda before it returns; work
// queued for later would hold dangling references.
constexpr auto kBill = &UserStores::bill_repo;
}  // namespace

namespace MExports {

// The JSON stays text at this level, so malformed input is not noticed before the repository gets
// it. A true result is therefore no proof that any icon was stored.
bool insert_update_bill_icon_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.insert_update_bill_icon_by_arr(json_text); });
}

// The vector is not cleared here. Pass an empty one unless old entries may remain beside whatever
// the repository adds.
bool billIcon_find_all(std::vector<BillIconObj>& icons, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) { r.billIcon_find_all(icons); });
}

bool insert_update_bill_common_category_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.insert_update_bill_common_category_by_arr(json_text);
    });
}

bool insert_update_bill_item_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.insert_update_bill_item_by_arr(json_text); });
}

bool insert_update_bill_book_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.insert_update_bill_book_by_arr(json_text); });
}

bool insert_update_bill_budget_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.insert_update_bill_budget_by_arr(json_text); });
}

bool insert_update_accounting_voucher_by_arr(const std::string& json_text, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.insert_update_accounting_voucher_by_arr(json_text); });
}

// The int type sits between the day string and the output. Neither filter is range-checked, so an
// unknown type reaches the repository as it is.
bool billitem_find_all_by_date(const std::string& days, int type, std::vector<BillItemObj>& items,
                               ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.billitem_find_all_by_date(days, type, items); });
}

// Unlike the list queries, this one fills a map keyed by string, so a key can hold only one
// category. The condition string is forwarded unchanged.
bool billusercategory_find_all_by_type_book(const std::string& condition,
                                            std::map<std::string, BillUserCategoryObj>& categories,
                                            ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.billusercategory_find_all_by_type_book(condition, categories);
    });
}

// An id without a match cannot be told from the bool. Start with a fresh item, because its old
// contents stay wherever the repository writes nothing. The spelling "biilitem" is part of the
// repository method's name too, so both must change together.
bool billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& item, ModelError& error) {
    return call_t(kBill, error,
                  [&](CBillDBRepo& r) { r.billitem_find_all_by_biilitem_id(id, item); });
}

bool billbook_find_all(std::vector<BillBookObj>& books, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) { r.billbook_find_all(books); });
}

// Differs from billbook_find_all in its element type, so the two result vectors are not
// interchangeable.
bool billbook_view_find_all(std::vector<BillBookViewObj>& books, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) { r.billbook_view_find_all(books); });
}

bool accountingvoucher_find_all(std::vector<AccountingVoucherObj>& vouchers, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) { r.accountingvoucher_find_all(vouchers); });
}

// begin, end and book_id are all strings, so the compiler accepts them in the wrong order; only
// type, being an int, is guarded by its position.
bool get_time_range_user_category_statistics(const std::string& begin, const std::string& end,
                                             int type, const std::string& book_id,
                                             std::vector<BillUserCategoryObj>& categories,
                                             ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.get_time_range_user_category_statistics(begin, end, type, book_id, categories);
    });
}

// Fills a single book view rather than a list, for the one book_id given.
bool get_time_range_expend_income_and_book_info(const std::string& begin, const std::string& end,
                                                const std::string& book_id, BillBookViewObj& book,
                                                ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.get_time_range_expend_income_and_book_info(begin, end, book_id, book);
    });
}

bool get_list_of_accounting_objects(const std::string& begin, const std::string& end,
                                    const std::string& book_id, Json::Value& page,
                                    ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.get_list_of_accounting_objects(begin, end, book_id, page);
    });
}

// Takes the same range and book as get_list_of_accounting_objects, plus a flag that is passed on
// uninterpreted.
bool get_list_of_accounting_curvilinear_figure(const std::string& begin, const std::string& end,
                                               const std::string& book_id, int flag,
                                               Json::Value& page, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.get_list_of_accounting_curvilinear_figure(begin, end, book_id, flag, page);
    });
}

// The third string is a category id, where the neighbouring range queries expect a book id. Mixing
// them up still compiles.
bool get_list_of_time_range_biilitem_objects_by_category_id(const std::string& begin,
                                                            const std::string& end,
                                                            const std::string& category_id,
                                                            Json::Value& page, ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.get_list_of_time_range_biilitem_objects_by_category_id(begin, end, category_id, page);
    });
}

bool search_bill(const std::string& name, const std::string& remark, Json::Value& bills,
                 ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) { r.search_bill(name, remark, bills); });
}

// Five strings come in a row, so check their order at each call. type is text here, although the
// date and statistics queries take it as an int. params is read-only input and bills is the
// output; both are Json::Value, so swapping two non-const variables would also compile.
bool advanced_search_bills(const std::string& money, const std::string& record_date,
                           const std::string& book_id, const std::string& type,
                           const std::string& name, const Json::Value& params, Json::Value& bills,
                           ModelError& error) {
    return call_t(kBill, error, [&](CBillDBRepo& r) {
        r.advanced_search_bills(money, record_date, book_id, type, name, params, bills);
    });
}

}  // namespace MExports
