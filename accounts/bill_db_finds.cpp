// The finds of the accounting book: stored rows as records, appended to the caller's list.
// A wrapper failure is logged as "[error]:<name>error" and thrown as that text.

#include <map>
#include <string>
#include <vector>

#include "accounts/bill_db.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql.h"
#include "accounts/bill_sql_text.h"
#include "base/debug_output.h"
#include "base/logger.h"

namespace {

using kesto::accounts::amount_text;
using kesto::accounts::BillReader;
using kesto::accounts::guarded_read;
namespace sql = kesto::accounts::sql;

void read_item(const BillReader& row, BillItemObj& item) {
    item.id = row.text(0);
    item.usn = static_cast<uint32_t>(row.int32(1));
    item.bill_account_id = row.text(2);
    item.bill_book_id = row.text(3);
    item.bill_category_id = row.text(4);
    item.type = row.int32(5);
    item.money = row.int64(6);
    item.remark = row.text(7);
    item.resource_path = row.text(8);
    item.record_time = row.text(9);
    item.create_time = row.text(10);
    item.modify_time = row.text(11);
    item.deleted = row.int32(12);
    item.modified = row.int32(13);
    // Column 14 is the row's own resource_path_local: the vouchers' paths replace it.
    item.resource_path_local = row.text(15);
    item.billusercategory_name = row.text(16);
    item.book_name = row.text(17);
    item.resource_path_remote = row.text(18);
}

}  // namespace

bool CBillDB::billIcon_find_all(std::vector<BillIconObj>& out) {
    return guarded_read("CBillDB::billIcon_find_all", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kIconFindAll);
        while (row.next()) {
            BillIconObj icon(icon_dir_);
            icon.id = static_cast<uint32_t>(row.int32(0));
            icon.path = row.text(1);
            icon.localPath = row.text(2);
            icon.weight = static_cast<uint32_t>(row.int32(3));
            icon.create_time = row.text(4);
            icon.modify_time = row.text(5);
            icon.deleted = row.int32(6);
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
            book.id = row.text(0);
            book.name = row.text(1);
            book.background_pattern = row.text(2);
            book.background_pattern_local = row.text(3);
            book.create_time = row.text(4);
            book.modify_time = row.text(5);
            book.remark = row.text(6);
            book.initial_date = static_cast<uint32_t>(row.int32(7));
            book.usn = static_cast<uint32_t>(row.int32(8));
            book.modified = row.int32(9);
            book.is_default = row.int32(10);
            out.push_back(book);
        }
        return true;
    });
}

bool CBillDB::billbook_find_all(std::vector<BillBookViewObj>& out) {
    return guarded_read("CBillDB::billbook_find_all", [&] {
        check_meta_connection();
        BillReader row(db_, sql::kBookViewFindAll);
        while (row.next()) {
            BillBookViewObj view;
            view.book_id = row.text(0);
            view.book_name = row.text(1);
            view.is_default = row.int32(2);
            int64_t income = row.int64(3);
            int64_t expend = row.int64(4);
            view.income = "+" + amount_text(income);
            view.expend = "-" + amount_text(expend);
            view.week_budet = amount_text(row.int64(5));
            view.mouth_budget = amount_text(row.int64(6));
            view.season_budet = amount_text(row.int64(7));
            view.year_budet = amount_text(row.int64(8));
            view.book_remark = row.text(9);
            view.cash_surplus = amount_text(kesto::accounts::subtract_amounts(income, expend));
            out.push_back(view);
        }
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
        out.id = row.text(0);
        out.bill_icon_id = row.int32(1);
        out.bill_book_id = row.text(2);
        out.name = row.text(3);
        out.type = row.int32(4);
        out.week_budget = row.int64(5);
        out.month_budget = row.int64(6);
        out.season_budget = row.int64(7);
        out.year_budget = row.int64(8);
        out.use_time = row.text(9);
        out.create_time = row.text(10);
        out.modify_time = row.text(11);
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
            category.name = row.text(0);
            category.type = row.int32(1);
            category.create_time = row.text(2);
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
            voucher.id = row.text(0);
            voucher.bill_item_id = row.text(1);
            voucher.create_time = row.text(2);
            voucher.modify_time = row.text(3);
            voucher.md5_checksum = row.text(4);
            voucher.media_type = row.text(5);
            voucher.path = row.text(6);
            voucher.local_path = row.text(7);
            voucher.refer_name = row.text(8);
            voucher.deleted = row.int32(9);
            voucher.size = row.int64(10);
            voucher.usn = row.int64(11);
            out.push_back(voucher);
        }
        return true;
    });
}
