#pragma once
// The book's seven stored tables (internal to accounts/), each column named once in the order
// of its CREATE TABLE text. The upserts bind from them and the finds read through them; every
// fixed statement that lists a table's columns is checked against its table when the program is
// compiled (store_table.h), so a text and its values or reader cannot drift apart by position.

#include <cstdint>
#include <string>

#include "accounts/bill_records.h"
#include "accounts/bill_sql.h"
#include "accounts/bill_sql_text.h"
#include "storage/store_table.h"

namespace kesto::accounts {

// How a member binds: a text whole, every byte of it, so that an id holding a NUL never names the
// record of the part before it (the upserts refuse a record under such an id, and a reference
// holding one names no record); 32-bit members as signed 32-bit integers (an unset icon id is
// stored as -1); 64-bit members as they are.
struct BillBound {
    const std::string& operator()(const std::string& v) const { return v; }
    int operator()(int32_t v) const { return static_cast<int>(v); }
    int operator()(uint32_t v) const { return static_cast<int>(static_cast<int32_t>(v)); }
    long long operator()(int64_t v) const { return static_cast<long long>(v); }
};

template <class Record, class Member>
constexpr auto bill_column(std::string_view name, Member Record::*member) {
    return column(name, member, BillBound{});
}

namespace tables {

using I = BillIconObj;
inline constexpr auto kIcon = store_table(
    bill_column("id", &I::id), bill_column("path", &I::path), bill_column("localPath", &I::localPath),
    bill_column("weight", &I::weight), bill_column("create_time", &I::create_time),
    bill_column("modify_time", &I::modify_time), bill_column("deleted", &I::deleted));
inline constexpr ColumnMask kIconUpdated = columns_but({0, 2});  // the id binds last; local path kept

using CC = BillCommonCategoryObj;
inline constexpr auto kCommonCategory = store_table(
    bill_column("id", &CC::id), bill_column("name", &CC::name), bill_column("bill_icon_id", &CC::bill_icon_id),
    bill_column("type", &CC::type), bill_column("create_time", &CC::create_time),
    bill_column("modify_time", &CC::modify_time), bill_column("deleted", &CC::deleted));

using UC = BillUserCategoryObj;
inline constexpr auto kUserCategory = store_table(
    bill_column("id", &UC::id), bill_column("usn", &UC::usn), bill_column("bill_icon_id", &UC::bill_icon_id),
    bill_column("bill_book_id", &UC::bill_book_id), bill_column("name", &UC::name),
    bill_column("type", &UC::type), bill_column("week_budget", &UC::week_budget),
    bill_column("month_budget", &UC::month_budget), bill_column("season_budget", &UC::season_budget),
    bill_column("year_budget", &UC::year_budget), bill_column("use_time", &UC::use_time),
    bill_column("create_time", &UC::create_time), bill_column("modify_time", &UC::modify_time),
    bill_column("deleted", &UC::deleted), bill_column("modified", &UC::modified));
// The find by id leaves out usn and the two flags.
inline constexpr ColumnMask kUserCategoryFound = columns_but({1, 13, 14});
// The categories of books: name, type and create_time only.
inline constexpr ColumnMask kUserCategoryNamed = columns_but({0, 1, 2, 3, 6, 7, 8, 9, 10, 12, 13, 14});

using IT = BillItemObj;
inline constexpr auto kItem = store_table(
    bill_column("id", &IT::id), bill_column("usn", &IT::usn), bill_column("bill_account_id", &IT::bill_account_id),
    bill_column("bill_book_id", &IT::bill_book_id), bill_column("bill_category_id", &IT::bill_category_id),
    bill_column("type", &IT::type), bill_column("money", &IT::money), bill_column("remark", &IT::remark),
    bill_column("resource_path", &IT::resource_path), bill_column("record_time", &IT::record_time),
    bill_column("create_time", &IT::create_time), bill_column("modify_time", &IT::modify_time),
    bill_column("deleted", &IT::deleted), bill_column("modified", &IT::modified),
    bill_column("resource_path_local", &IT::resource_path_local));
inline constexpr ColumnMask kItemUpdated = columns_but({0, 14});
// A find's row: the item's own columns but its local path (the vouchers' paths replace it).
inline constexpr ColumnMask kItemFound = columns_but({14});

using B = BillBookObj;
inline constexpr auto kBook = store_table(
    bill_column("id", &B::id), bill_column("name", &B::name),
    bill_column("background_pattern", &B::background_pattern),
    bill_column("background_pattern_local", &B::background_pattern_local),
    bill_column("create_time", &B::create_time), bill_column("modify_time", &B::modify_time),
    bill_column("remark", &B::remark), bill_column("initial_date", &B::initial_date), bill_column("usn", &B::usn),
    bill_column("modified", &B::modified), bill_column("is_default", &B::is_default),
    bill_column("deleted", &B::deleted));
inline constexpr ColumnMask kBookUpdated = columns_but({0, 3});
inline constexpr ColumnMask kBookFound = columns_but({11});

using BU = BillBudgetObj;
inline constexpr auto kBudget = store_table(
    bill_column("id", &BU::id), bill_column("bill_book_id", &BU::bill_book_id),
    bill_column("create_time", &BU::create_time), bill_column("modify_time", &BU::modify_time),
    bill_column("usn", &BU::usn), bill_column("budget_total", &BU::budget_total), bill_column("type", &BU::type),
    bill_column("deleted", &BU::deleted), bill_column("modified", &BU::modified));

using V = AccountingVoucherObj;
inline constexpr auto kVoucher = store_table(
    bill_column("id", &V::id), bill_column("bill_item_id", &V::bill_item_id),
    bill_column("create_time", &V::create_time), bill_column("modify_time", &V::modify_time),
    bill_column("md5_checksum", &V::md5_checksum), bill_column("media_type", &V::media_type),
    bill_column("path", &V::path), bill_column("local_path", &V::local_path),
    bill_column("refer_name", &V::refer_name), bill_column("deleted", &V::deleted), bill_column("size", &V::size),
    bill_column("usn", &V::usn));

// The tables' own order, which a row read with SELECT * comes in.
static_assert(kIcon.creates(sql::kCreateTables[0]));
static_assert(kCommonCategory.creates(sql::kCreateTables[1]));
static_assert(kUserCategory.creates(sql::kCreateTables[2]));
static_assert(kItem.creates(sql::kCreateTables[3]));
static_assert(kBook.creates(sql::kCreateTables[4]));
static_assert(kBudget.creates(sql::kCreateTables[5]));
static_assert(kVoucher.creates(sql::kCreateTables[6]));
static_assert(kBook.inserts(sql::kSeedBook));

// The writes: inserts bind every column, updates the columns they set and then the id.
inline constexpr ColumnMask kWithoutId = columns_but({0});
static_assert(kIcon.inserts(sql::kIconInsert));
static_assert(kIcon.updates(sql::kIconUpdate, kIconUpdated));
static_assert(kCommonCategory.inserts(sql::kCommonCategoryInsert));
static_assert(kCommonCategory.updates(sql::kCommonCategoryUpdate, kWithoutId));
static_assert(kUserCategory.inserts(sql::kUserCategoryInsert));
static_assert(kUserCategory.updates(sql::kUserCategoryUpdate, kWithoutId));
static_assert(kItem.inserts(sql::kItemInsert));
static_assert(kItem.updates(sql::kItemUpdate, kItemUpdated));
static_assert(kBook.inserts(sql::kBookInsert));
static_assert(kBook.updates(sql::kBookUpdate, kBookUpdated));
static_assert(kBudget.inserts(sql::kBudgetInsert));
static_assert(kBudget.updates(sql::kBudgetUpdate, kWithoutId));
static_assert(kVoucher.inserts(sql::kVoucherInsert));
static_assert(kVoucher.updates(sql::kVoucherUpdate, kWithoutId));

// The finds.
static_assert(kIcon.selects(sql::kIconFindAll));
static_assert(kBook.selects(sql::kBookFindAll, kBookFound));
static_assert(kVoucher.selects(sql::kVoucherFindAll));
static_assert(kUserCategory.selects(sql::kUserCategoryById, kUserCategoryFound));
static_assert(kUserCategory.selects(sql::kUserCategoriesOfBooks, kUserCategoryNamed));

}  // namespace tables
}  // namespace kesto::accounts
