// The finds of the accounting book: stored rows as records, appended to the caller's list.
// A wrapper failure is logged as "[error]:<name>error" and thrown as that text.

#include <map>
#include <string>
#include <vector>

#include "accounts/bill_book_sums.h"
#include "accounts/bill_db.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql.h"
#include "accounts/bill_sql_text.h"
#include "accounts/bill_tables.h"
#include "base/debug_output.h"
#include "base/logger.h"

namespace {

using kesto::accounts::amount_text;
using kesto::accounts::BillReader;
using kesto::accounts::guarded_read;
namespace sql = kesto::accounts::sql;

namespace tables = kesto::accounts::tables;

// A row of kItemsByDate or kItemById: the item's own columns (SELECT * in table order), then
// what the joins add; its own resource_path_local (column 14) is passed over.
void read_item(const BillReader& row, BillItemObj& item) {
    using I = BillItemObj;
    tables::kItem.read(row, item, tables::kItemFound);
    kesto::accounts::read_columns_from(row, 15, item, &I::resource_path_local, &I::billusercategory_name,
                                       &I::book_name, &I::resource_path_remote);
}

}  // namespace

bool CBillDB::billIcon_find_all(std::vector<BillIconObj>& out) {
    return guarded_read("CBillDB::billIcon_find_all", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kIconFindAll);
        while (row.next()) {
            BillIconObj icon(icon_dir_);
            tables::kIcon.read(row, icon);
            out.push_back(icon);
        }
        return true;
    });
}

bool CBillDB::billitem_find_all_by_date(const std::string& days, int type,
                                        std::vector<BillItemObj>& out) {
    return guarded_read("CBillDB::billitem_find_all_by_date", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kItemsByDate);
        row.bind(1, type);
        row.bind(2, kesto::accounts::json_text_array(kesto::accounts::split_days(days)));
        const char* sign = type != 0 ? "+" : "-";
        while (row.next()) {
            BillItemObj item;
            read_item(row, item);
            item.str_money = sign + amount_text(item.money);
            out.push_back(item);
        }
        return true;
    });
}

bool CBillDB::billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& out) {
    static const std::string kName = "CBillDB::billitem_find_all_by_biilitem_id";
    if (id.empty()) {
        kesto::accounts::log_error(kName, "[error]:" + kName + "bill_id isnull error");
        return false;
    }
    return guarded_read(kName, [&] {
        check_meta_connection();
        OutputDebugStringA(sql::kItemById);
        BillReader row(db_, sql::kItemById);
        row.bind(1, id);
        if (!row.next()) return false;
        read_item(row, out);
        return true;
    });
}

bool CBillDB::billbook_find_all(std::vector<BillBookObj>& out) {
    return guarded_read("CBillDB::billbook_find_all", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kBookFindAll);
        while (row.next()) {
            BillBookObj book;
            tables::kBook.read(row, book, tables::kBookFound);
            out.push_back(book);
        }
        return true;
    });
}

namespace {

// A book of view_bill_book with its all-time sums; false when a figure does not fit 64 bits.
bool book_view(const BillReader& row, kesto::accounts::AmountSum income,
               kesto::accounts::AmountSum expend, BillBookViewObj& view) {
    using kesto::accounts::fits_amount;
    if (!fits_amount(income) || !fits_amount(expend) || !fits_amount(income - expend)) return false;
    const auto shown_income = static_cast<int64_t>(income);
    const auto shown_expend = static_cast<int64_t>(expend);
    const auto surplus = static_cast<int64_t>(income - expend);
    view.book_id = row.text(0);
    view.book_name = row.text(1);
    view.is_default = row.int32(2);
    view.income = "+" + amount_text(shown_income);
    view.expend = "-" + amount_text(shown_expend);
    view.week_budet = amount_text(row.int64(5));
    view.mouth_budget = amount_text(row.int64(6));
    view.season_budet = amount_text(row.int64(7));
    view.year_budet = amount_text(row.int64(8));
    view.book_remark = row.text(9);
    view.cash_surplus = amount_text(surplus);
    return true;
}

// view_bill_book's rows without its two sums (columns 3 and 4 are NULL), for a book whose sums
// SQLite refuses: the same joins, so the same rows in the same order.
constexpr const char kBookViewWithoutSums[] =
    "SELECT c.id, c.name, c.is_default, NULL, NULL, f.week_budget, g.mouth_budget,"
    " h.season_budget, k.year_budget, c.remark FROM billbook c"
    " LEFT JOIN (SELECT budget_total AS week_budget, bill_book_id AS book_id_week FROM billbudget"
    " WHERE type = 0 AND deleted = 0) f ON c.id = f.book_id_week"
    " LEFT JOIN (SELECT budget_total AS mouth_budget, bill_book_id AS book_id_mouth FROM billbudget"
    " WHERE type = 1 AND deleted = 0) g ON c.id = g.book_id_mouth"
    " LEFT JOIN (SELECT budget_total AS season_budget, bill_book_id AS book_id_season FROM"
    " billbudget WHERE type = 2 AND deleted = 0) h ON c.id = h.book_id_season"
    " LEFT JOIN (SELECT budget_total AS year_budget, bill_book_id AS book_id_year FROM billbudget"
    " WHERE type = 3 AND deleted = 0) k ON c.id = k.book_id_year"
    " WHERE c.deleted = 0 ORDER BY c.create_time ASC";

// The books of view_bill_book appended to `out`; false, `out` unchanged, when a book's figures
// do not fit 64 bits.
bool read_view_books(SQLiteDB& db, std::vector<BillBookViewObj>& out) {
    std::vector<BillBookViewObj> books;
    try {
        BillReader row(db, sql::kBookViewFindAll);
        while (row.next()) {
            BillBookViewObj view;
            if (!book_view(row, row.int64(3), row.int64(4), view)) return false;
            books.push_back(std::move(view));
        }
    } catch (const SQLiteException& e) {
        if (!kesto::accounts::is_sum_overflow(e)) throw;
        return false;
    }
    out.insert(out.end(), books.begin(), books.end());
    return true;
}

}  // namespace

bool CBillDB::billbook_find_all(std::vector<BillBookViewObj>& out) {
    return guarded_read("CBillDB::billbook_find_all", [&] {
        check_meta_connection();
        if (read_view_books(db_, out)) return true;
        // The view sums every book in SQL, and one book's sum beyond 64 bits makes SQLite refuse
        // them all. The books are then read again with their sums taken here: only a book whose
        // own figures do not fit is left out, and the read ends refused after listing the others.
        bool refused = false;
        BillReader row(db_, kBookViewWithoutSums);
        while (row.next()) {
            const kesto::accounts::BookSums& sums = book_sums_->sums(db_, row.text(0));
            BillBookViewObj view;
            if (book_view(row, sums.income, sums.expend, view))
                out.push_back(std::move(view));
            else
                refused = true;
        }
        if (refused) throw kesto::accounts::BillDBException::amount_overflow();
        return true;
    });
}

bool CBillDB::billusercategory_find_one_by_category_id(const std::string& id,
                                                       BillUserCategoryObj& out) {
    return guarded_read("CBillDB::billusercategory_find_one_by_category_id", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kUserCategoryById);
        row.bind(1, id);
        if (!row.next()) return false;
        tables::kUserCategory.read(row, out, tables::kUserCategoryFound);
        return true;
    });
}

void CBillDB::billusercategory_find_all_by_type_book(
    const std::string& condition, std::map<std::string, BillUserCategoryObj>& out) {
    guarded_read("CBillDB::billusercategory_find_all_by_type_book", [&] {
        // The condition is a fragment the page writes; BillReader lets it through only as part
        // of one read-only statement.
        BillReader row(db_, kesto::accounts::with_condition(sql::kUserCategoriesOfBooks, condition),
                       BillReader::Source::kPage);
        while (row.next()) {
            BillUserCategoryObj category;
            tables::kUserCategory.read(row, category, tables::kUserCategoryNamed);
            out.emplace(category.name, category);  // the earlier-created one stays
        }
        return true;
    });
}

bool CBillDB::accountingvoucher_find_all(std::vector<AccountingVoucherObj>& out) {
    return guarded_read("CBillDB::accountingvoucher_find_all", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kVoucherFindAll);
        while (row.next()) {
            AccountingVoucherObj voucher;
            tables::kVoucher.read(row, voucher);
            out.push_back(voucher);
        }
        return true;
    });
}
