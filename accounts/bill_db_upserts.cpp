// The seven batch upserts of the accounting book.
//
// Each takes a JSON array text of records and writes it in two passes inside one transaction:
// every row is inserted, and the rows whose id is stored already (looked up first, or refused by
// the insert on the key) are then updated by id. Any other failure of a row, or an update that
// changes no row, rolls the whole batch back: it is logged and raised as BillDBException
// (kRolledBack) with SQLite's text, whatever the operation's row below says. The updates leave the local-path
// columns of icons, items and books alone; the voucher update writes the derived local path.
//
// A batch holds the connection's mutex from BEGIN to COMMIT, so no other thread's statement
// joins it. An error part-way finalizes the statement and rolls the open transaction back.
// What the error then does depends on the operation (kept as peers rely on it):
//
//   operation          wrapper error (SQLiteException)          any other error
//   icons              passes out                               failure text logged, raised
//   common categories  passes out                               failure text logged, raised
//   user categories    "Create tables failed!" logged, false    passes out
//   items              "Create tables failed!" logged, false    failure text raised, no log
//   books              passes out                               failure text logged, raised
//   budgets            failure text logged, raised              passes out
//   vouchers           failure text logged, raised              failure text logged, raised
//
// A failure text is raised as BillDBException (kBatchFailed) carrying it.
// The connection check's own failure (BillDBException, kNoConnection) always passes out
// unchanged, and so does an item whose record time cannot be read (kBadRecordTime, logged): the
// whole batch is refused. So is a batch with a record whose id holds a NUL (kRolledBack, logged):
// no such record is stored, and none is updated by the part of its id before the NUL.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include <json/reader.h>
#include <json/value.h>

#include "accounts/bill_db.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql_text.h"
#include "accounts/bill_tables.h"
#include "base/file_util.h"
#include "storage/json_flat_objects.h"
#include "storage/model_helpers.h"
#include "storage/stored_id.h"

namespace {

using kesto::accounts::BillDBException;
using kesto::accounts::failure_text;
using kesto::accounts::log_error;
namespace sql = kesto::accounts::sql;

enum class Handling { PassOut, LogAndRaise, RaiseWithoutLog, LogCreateTablesAndFalse };

namespace tables = kesto::accounts::tables;

// The description of one upsert family member.
template <class Record>
struct Upsert {
    const char* name;          // qualified operation name
    const char* insert_sql;
    const char* update_sql;
    const char* exists_sql;    // one row when the id (the insert's first value) is stored
    Handling on_wrapper_error;
    Handling on_other_error;
    // Completes the record of one element (local paths, the icon folder); may be null.
    void (*derive)(Record& record, const CBillDB& book);
    SQLiteValues (*insert_values)(const Record&);
    SQLiteValues (*update_values)(const Record&);
};

Json::Value parse_batch(const std::string& json_text) {
    Json::Value root;
    Json::Reader reader;
    reader.parse(json_text, root);  // a text that does not parse leaves a null root
    return root;
}

bool is_array(const Json::Value& root) { return root.isArray(); }
bool is_array(const std::vector<FlatJsonObject>&) { return true; }

void bind_and_step(SQLiteStatement& statement, const SQLiteValues& values) {
    statement.reset();
    statement.bind_all(values);
    statement.step();
}

// The id as the insert binds it (its first value).
template <class Id>
SQLiteValue key(const Id& id) {
    return SQLiteValue(kesto::accounts::BillBound{}(id));
}

// Whether a record's own id holds a NUL (storage/stored_id.h); numbered ids never do.
template <class Id>
bool holds_nul(const Id& id) {
    if constexpr (std::is_same_v<Id, std::string>)
        return id_holds_nul(id);
    else
        return false;
}

// Whether the row's id is stored already, so that its insert would fail. When the lookup itself
// fails, the insert is tried and decides.
bool stored(SQLiteStatement& exists, const SQLiteValue& id) {
    try {
        exists.reset();
        exists.bind(1, id);
        const bool found = exists.step();
        exists.reset();
        return found;
    } catch (const StoreError&) {
        return false;
    }
}

// Whether the insert that just threw failed on an id that is stored already (the primary key or
// a unique id): the one failure that sends a row to the update pass.
bool failed_on_stored_id(SQLiteDB& db, const SQLiteException& e) {
    if (e.code() != SQLITE_CONSTRAINT) return false;
    const int extended = sqlite3_extended_errcode(db.handle());
    return extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE;
}

// The two passes over the elements of `root` (a jsoncpp array or the flat objects), in one
// transaction. A statement that cannot be prepared, a failure of a row other than its stored id
// (a full disk, an I/O error, a damaged page), or an update that changes no row rolls the whole
// batch back and raises BillDBException (kRolledBack) with SQLite's text: no row of an answered
// batch is lost.
// The record of one element; icons take the book's icon folder.
template <class Record, class Element>
Record record_of(const Element& element, const CBillDB& book) {
    if constexpr (std::is_same_v<Record, BillIconObj>)
        return BillIconObj::from_json(element, book.icon_dir());
    else
        return Record::from_json(element);
}

template <class Record, class Root>
bool run_passes(CBillDB& book, const Upsert<Record>& op, const Root& root) {
    SQLiteDB& db = book.connection();
    std::vector<Record> set_aside;
    db.require_open();
    SQLiteTransaction batch(db);  // rolls back unless committed
    try {
        std::optional<SQLiteStatement> insert;
        std::optional<SQLiteStatement> exists;
        insert.emplace(db, op.insert_sql);
        // Without the lookup every row tries its insert.
        try {
            exists.emplace(db, op.exists_sql);
        } catch (const StoreError&) {
        }
        if (is_array(root)) {
            set_aside.reserve(root.size());
            for (const auto& element : root) {
                Record record = record_of<Record>(element, book);
                if (op.derive) op.derive(record, book);
                // An id holding a NUL names no record: the batch is refused whole, nothing is stored.
                if (holds_nul(record.id)) throw BillDBException::rolled_back(kIdHoldsNul);
                // A stored id is set aside without the insert that would fail on it.
                if (exists && stored(*exists, key(record.id))) {
                    set_aside.push_back(std::move(record));
                    continue;
                }
                try {
                    bind_and_step(*insert, op.insert_values(record));
                } catch (const SQLiteException& e) {
                    if (!failed_on_stored_id(db, e)) throw;
                    insert->reset();
                    set_aside.push_back(std::move(record));
                }
            }
        }
        exists.reset();
        insert.reset();

        if (!set_aside.empty()) {
            std::optional<SQLiteStatement> update;
            update.emplace(db, op.update_sql);
            for (const Record& record : set_aside) {
                update->reset();
                update->bind_all(op.update_values(record));
                if (update->run() == 0)
                    throw BillDBException::rolled_back(
                        coded_error_message(SQLiteException::code_name(SQLITE_NOTFOUND),
                                            SQLITE_NOTFOUND, "row neither inserted nor updated"));
            }
        }
        batch.commit();
    } catch (const SQLiteException& e) {
        throw BillDBException::rolled_back(e.message());
    }
    return true;
}

[[noreturn]] void raise(Handling how, const char* name) {
    std::string message = failure_text(name);
    if (how == Handling::LogAndRaise) log_error(name, message);
    throw BillDBException::batch_failed(std::move(message));
}

template <class Record>
bool upsert(CBillDB& book, const Upsert<Record>& op, const std::string& json_text,
            void (*before)(CBillDB&) = nullptr) {
    // By the failure's kind, as the table at the top gives it; only the one logged as "Create
    // tables failed!" ends in false.
    try {
        book.check_meta_connection();
        if (before) before(book);
        // The usual batch, an array of flat objects, is read without jsoncpp's tree.
        std::vector<FlatJsonObject> elements;
        if (read_flat_json_objects(json_text, elements))
            return run_passes(book, op, elements);
        return run_passes(book, op, parse_batch(json_text));
    } catch (const BillDBException& e) {
        if (e.code() != BillDBException::kNoConnection) log_error(op.name, e.text());
        throw;
    } catch (const SQLiteException& e) {
        if (op.on_wrapper_error == Handling::PassOut) throw;
        if (op.on_wrapper_error != Handling::LogCreateTablesAndFalse) raise(op.on_wrapper_error, op.name);
        log_error(op.name, "Create tables failed!" + e.message());
        return false;
    } catch (const std::exception&) {
        if (op.on_other_error == Handling::PassOut) throw;
        raise(op.on_other_error, op.name);
    }
}

// ---- the members ----

void derive_icon(BillIconObj& record, const CBillDB&) {
    if (!path_exists(record.icon_dir)) create_path(record.icon_dir, true);
}

// The member for `Record`: the insert binds every column of `table`, in its order; the update the
// columns outside `updated_left_out`, then the id.
template <class Record, const auto& table, ColumnMask updated_left_out>
Upsert<Record> upsert_of(const char* name, const char* insert_sql, const char* update_sql, const char* exists_sql,
                         Handling on_wrapper_error, Handling on_other_error,
                         void (*derive)(Record&, const CBillDB&)) {
    return {name, insert_sql, update_sql, exists_sql, on_wrapper_error, on_other_error, derive,
            [](const Record& r) { return table.values(r); },
            [](const Record& r) { return table.values(r, updated_left_out, {key(r.id)}); }};
}

const auto kIcons = upsert_of<BillIconObj, tables::kIcon, tables::kIconUpdated>(
    "CBillDB::insert_update_bill_icon_by_arr", sql::kIconInsert, sql::kIconUpdate, sql::kIconExists,
    Handling::PassOut, Handling::LogAndRaise, derive_icon);

const auto kCommonCategories = upsert_of<BillCommonCategoryObj, tables::kCommonCategory, tables::kWithoutId>(
    "CBillDB::insert_update_bill_common_category_by_arr", sql::kCommonCategoryInsert,
    sql::kCommonCategoryUpdate, sql::kCommonCategoryExists,
    Handling::PassOut, Handling::LogAndRaise, nullptr);

const auto kUserCategories = upsert_of<BillUserCategoryObj, tables::kUserCategory, tables::kWithoutId>(
    "CBillDB::insert_update_bill_user_category_by_arr", sql::kUserCategoryInsert,
    sql::kUserCategoryUpdate, sql::kUserCategoryExists,
    Handling::LogCreateTablesAndFalse, Handling::PassOut, nullptr);

void derive_item(BillItemObj& record, const CBillDB& book) {
    // Stored in the book's one form, or refused: the batch is rolled back, nothing is stored.
    std::optional<std::string> when = kesto::accounts::canonical_record_time(record.record_time);
    if (!when) throw BillDBException::bad_record_time(record.record_time);
    record.record_time = std::move(*when);
    size_t slash = record.resource_path.rfind('/');
    if (!record.resource_path.empty() && slash != std::string::npos)
        record.resource_path_local = join_path(book.resource_dir(), record.resource_path.substr(slash + 1));
}

const auto kItems = upsert_of<BillItemObj, tables::kItem, tables::kItemUpdated>(
    "CBillDB::insert_update_bill_item_by_arr", sql::kItemInsert, sql::kItemUpdate, sql::kItemExists,
    Handling::LogCreateTablesAndFalse, Handling::RaiseWithoutLog, derive_item);

const auto kBooks = upsert_of<BillBookObj, tables::kBook, tables::kBookUpdated>(
    "CBillDB::insert_update_bill_book_by_arr", sql::kBookInsert, sql::kBookUpdate, sql::kBookExists,
    Handling::PassOut, Handling::LogAndRaise, nullptr);

const auto kBudgets = upsert_of<BillBudgetObj, tables::kBudget, tables::kWithoutId>(
    "CBillDB::insert_update_bill_budget_by_arr", sql::kBudgetInsert, sql::kBudgetUpdate, sql::kBudgetExists,
    Handling::LogAndRaise, Handling::PassOut, nullptr);

void derive_voucher(AccountingVoucherObj& record, const CBillDB& book) {
    record.local_path = join_path(book.resource_dir(), record.md5_checksum + std::to_string(record.size));
}

const auto kVouchers = upsert_of<AccountingVoucherObj, tables::kVoucher, tables::kWithoutId>(
    "CBillDB::insert_update_accounting_voucher_by_arr", sql::kVoucherInsert, sql::kVoucherUpdate, sql::kVoucherExists,
    Handling::LogAndRaise, Handling::LogAndRaise, derive_voucher);

}  // namespace

bool CBillDB::insert_update_bill_icon_by_arr(const std::string& json_text) {
    // Every icon row goes before the batch is read: the server sends the whole set.
    return upsert(*this, kIcons, json_text,
                  [](CBillDB& book) { book.connection().execute("delete from billicon"); });
}

bool CBillDB::insert_update_bill_common_category_by_arr(const std::string& json_text) {
    return upsert(*this, kCommonCategories, json_text);
}

bool CBillDB::insert_update_bill_user_category_by_arr(const std::string& json_text) {
    return upsert(*this, kUserCategories, json_text);
}

bool CBillDB::insert_update_bill_item_by_arr(const std::string& json_text) {
    return upsert(*this, kItems, json_text);
}

bool CBillDB::insert_update_bill_book_by_arr(const std::string& json_text) {
    return upsert(*this, kBooks, json_text);
}

bool CBillDB::insert_update_bill_budget_by_arr(const std::string& json_text) {
    return upsert(*this, kBudgets, json_text);
}

bool CBillDB::insert_update_accounting_voucher_by_arr(const std::string& json_text) {
    return upsert(*this, kVouchers, json_text);
}
