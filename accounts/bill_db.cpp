// CBillDB: the book's file, connection and schema. The row operations live in
// bill_db_upserts.cpp, bill_db_finds.cpp, bill_db_statistics.cpp and bill_db_search.cpp.

#include "accounts/bill_db.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
#include <system_error>

#include "accounts/bill_book_sums.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql_text.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/store_file.h"

namespace {

// The page codec encrypts every page of the book with this key.
constexpr const char kDatabaseKey[] = "Zx!7mPr$4k";

// Pages of the book are decrypted when they enter SQLite's page cache. A 32 MiB cache (the
// default is 2 MiB) holds a book of some hundred thousand items, so the statistics pages, which
// pass over the book's items, decrypt each page once instead of on every pass.
void tune_connection(SQLiteDB& db) {
    if (db.is_open()) set_store_cache_size(db, 32768);
}

// A book with damaged pages still opens, and what is readable stays usable; what SQLite's quick
// check finds is logged once, so that later failing reads can be traced to the file. Whether the
// book passed.
bool log_book_quick_check(SQLiteDB& db, const std::string& path) {
    std::string found;
    try {
        for (SQLiteQuery q = db.query("PRAGMA quick_check(20)"); !q.at_end(); q.advance()) {
            if (!found.empty()) found += "; ";
            found += q.text_value(0);
        }
    } catch (const SQLiteException& e) {
        found = e.message();
    }
    if (found == "ok") return true;
    kesto::accounts::log_error("CBillDB::create_meta", "存储文件已损坏：" + path + "：quick_check " + found);
    return false;
}

// Indexes the reads use when the file has them; a book that cannot take them (read-only, say)
// is only slower.
void add_indexes(SQLiteDB& db) {
    try {
        db.execute(kesto::accounts::sql::kCreateItemDayIndex);
    } catch (const StoreError&) {
    }
}

// Items whose time is not in the book's one form (see canonical_record_time).
constexpr const char kOddRecordTimes[] =
    "SELECT rowid, record_time FROM billitem WHERE record_time NOT GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'";

// Item times written before the book kept one form ("2023-11-16", "2023-11-6",
// "2023-11-16T08:00:00") are rewritten into it once, when the book opens: the views, the
// statements that compare the stored texts and the conditions pages write then all count each
// item on its own day, with no reader having to know the older forms. Only the form changes,
// not the time named, so neither `modified` nor `modify_time` is touched. A text that cannot be
// read stays as it was; a book that cannot be written keeps its rows and is tried again at the
// next open.
void normalise_record_times(SQLiteDB& db, const std::string& path) {
    std::vector<std::pair<int64_t, std::string>> changes;
    try {
        for (SQLiteQuery q = db.query(kOddRecordTimes); !q.at_end(); q.advance()) {
            std::optional<std::string> canonical = kesto::accounts::canonical_record_time(q.text_value(1));
            if (canonical) changes.emplace_back(q.int64_value(0), std::move(*canonical));
        }
        if (changes.empty()) return;
        SQLiteTransaction batch(db);
        for (const auto& [rowid, when] : changes)
            db.execute("UPDATE billitem SET record_time = ?1 WHERE rowid = ?2",
                       {SQLiteValue(when), SQLiteValue(static_cast<long long>(rowid))});
        batch.commit();
    } catch (const StoreError& e) {
        // A warning only: the rows keep their texts, and a damaged book is named once already.
        LogSite("Common", LOG_LEVEL_WARN, "CBillDB::create_meta")
            .write("记账时间未能统一：" + path + "：" + e.message());
        return;
    }
    LogSite("Common", LOG_LEVEL_INFO, "CBillDB::create_meta")
        .write("记账时间已统一为 YYYY-MM-DD HH:MM:SS：" + std::to_string(changes.size()) + " 条，" + path);
}

}  // namespace

CBillDB::CBillDB(const std::string& data_dir, const std::string& user_id, const std::string& icon_dir)
    : root_dir_(data_dir),
      user_id_(user_id),
      file_name_(user_id + "_account.db"),
      user_id_copy_(user_id),
      icon_dir_(icon_dir),
      book_sums_(std::make_unique<kesto::accounts::BookSumsCache>()) {
    db_.set_busy_timeout(SQLiteDB::user_store_busy_timeout_ms());
    db_path_ = store_file_path(root_dir_, user_id_, file_name_);
    // Every table and view is created when missing, so a cut-short creation finishes here too.
    create_meta();
    resource_dir_ = join_path(join_path(root_dir_, user_id_), "note-data/resourcebill");
    create_path(resource_dir_, true);
}

CBillDB::~CBillDB() {
    LogSite("Common", LOG_LEVEL_INFO, "CBillDB::~CBillDB")
        .writef("CBillDB对象%u销毁", object_number(this));
    db_.close();
}

void CBillDB::create_meta() {
    const auto open_book = [this] {
        db_.open(AnsiToUtf8(db_path_), kDatabaseKey);
        tune_connection(db_);
    };
    // Every table and view is created when missing, so a book cut short gets its tables back.
    switch (open_store_file(db_, db_path_, "billbook", open_book, "CBillDB::create_meta")) {
        case StoreFile::kMissing:
            create_new_store_file(db_, db_path_, [&] {
                try {
                    open_book();
                } catch (const SQLiteException& e) {
                    kesto::accounts::log_error("CBillDB::create_meta", "存储文件无法打开：" + db_path_ + "：" + e.message());
                    throw;
                }
                create_tables();
            });
            return;
        case StoreFile::kComplete:
            // A book whose pages are damaged still opens: what is readable stays usable.
            log_book_quick_check(db_, db_path_);
            break;
        case StoreFile::kCutShort:
            break;
    }
    create_tables();
}

void CBillDB::create_tables() {
    // A book without its tables fails every call: it is not built.
    try {
        for (const char* table : kesto::accounts::sql::kCreateTables) db_.execute(table);
        db_.execute(kesto::accounts::sql::kCreateViewBillBook);
        db_.execute(kesto::accounts::sql::kCreateViewDaily);
        add_indexes(db_);
        normalise_record_times(db_, db_path_);
        if (user_id_copy_ == kSignedOutUser) {
            bool empty;
            {
                SQLiteQuery rows = db_.query("SELECT * FROM billbook");
                empty = rows.at_end();
                rows.finish();
            }
            if (empty) db_.execute(kesto::accounts::sql::kSeedBook);
        }
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "CBillDB::create_meta", "Create tables failed!", e.message());
        throw;
    }
}

void CBillDB::check_meta_connection() {
    if (db_.is_open()) return;
    {
        // SQLite hands out a handle even when the open fails; drop it so that the next
        // operation tries again instead of running on a connection that cannot work.
        OnUnwind drop([this] { db_.close(); });
        db_.open(AnsiToUtf8(db_path_), kDatabaseKey);
        tune_connection(db_);
    }
    if (!db_.is_open()) throw kesto::accounts::BillDBException::connection_closed();
    book_sums_->clear();
}
