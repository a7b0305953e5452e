// CBillDB: the book's file, connection and schema. The row operations live in
// bill_db_upserts.cpp, bill_db_finds.cpp, bill_db_statistics.cpp and bill_db_search.cpp.

#include "accounts/bill_db.h"

#include <cstdint>
#include <filesystem>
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
// pass over the book's items, decrypt each page once instead of on every pass. A failure only
// costs speed.
void tune_connection(SQLiteDB& db) {
    if (!db.is_open()) return;
    guarded(IgnoreStoreFailure{}, GuardSite(), [&] { db.execute("PRAGMA cache_size=-32768"); });
}

// A book with damaged pages still opens, and what is readable stays usable; what SQLite's quick
// check finds is logged once, so that later failing reads can be traced to the file.
void log_book_quick_check(SQLiteDB& db, const std::string& path) {
    std::string found;
    on_store_failure<SQLiteException>([&](const SQLiteException& e) { found = e.message(); }, [&] {
        for (SQLiteQuery q = db.query("PRAGMA quick_check(20)"); !q.at_end(); q.advance()) {
            if (!found.empty()) found += "; ";
            found += q.text_value(0);
        }
    });
    if (found == "ok") return;
    kesto::accounts::log_error("CBillDB::create_meta", "quick_check " + path + "：" + found);
}

// Indexes the reads use when the file has them; a book that cannot take them (read-only, say)
// is only slower.
void add_indexes(SQLiteDB& db) {
    guarded(IgnoreStoreFailure{}, GuardSite(), [&] { db.execute(kesto::accounts::sql::kCreateItemDayIndex); });
}

}  // namespace

CBillDB::CBillDB(const std::string& data_dir, const std::string& user_id, const std::string& icon_dir)
    : root_dir_(data_dir),
      user_id_(user_id),
      file_name_(user_id + "_account.db"),
      user_id_copy_(user_id),
      icon_dir_(icon_dir),
      book_sums_(std::make_unique<kesto::accounts::BookSumsCache>()) {
    db_.set_busy_timeout(60000);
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
    const bool existed = path_exists(db_path_);
    // A book that cannot be opened leaves the constructor (named in the log first).
    on_store_failure<SQLiteException>(
        [&](const SQLiteException& e) {
            kesto::accounts::log_error("CBillDB::create_meta", "存储文件无法打开：" + db_path_ + "：" + e.message());
            throw;
        },
        [&] { db_.open(AnsiToUtf8(db_path_), kDatabaseKey); });
    tune_connection(db_);
    if (existed) log_book_quick_check(db_, db_path_);
    // A book that is there without its tables is made anew, which the log says like the others.
    if (existed && !guarded(IgnoreStoreFailure{}, GuardSite(), [&] { return db_.has_table("billbook"); }))
        LogSite("Common", LOG_LEVEL_WARN, "CBillDB::create_meta").writef("存储文件缺少数据表，重新建表：%s", db_path_.c_str());
    logging_store_failure<SQLiteException>(LOG_LEVEL_ERROR, "CBillDB::create_meta", "Create tables failed!", [&] {
        for (const char* table : kesto::accounts::sql::kCreateTables) db_.execute(table);
        db_.execute(kesto::accounts::sql::kCreateViewBillBook);
        db_.execute(kesto::accounts::sql::kCreateViewDaily);
        add_indexes(db_);
        if (user_id_copy_ == kSignedOutUser) {
            bool empty;
            {
                SQLiteQuery rows = db_.query("SELECT * FROM billbook");
                empty = rows.at_end();
                rows.finish();
            }
            if (empty) db_.execute(kesto::accounts::sql::kSeedBook);
        }
    });
}

void CBillDB::check_meta_connection() {
    if (db_.is_open()) return;
    {
        // SQLite hands out a handle even when the open fails; drop it so that the next
        // operation tries again instead of running on a connection that cannot work.
        OnUnwind drop([this] { db_.close(); });
        db_.open(AnsiToUtf8(db_path_), kDatabaseKey);
    }
    if (!db_.is_open()) throw BillConnectionError();
    book_sums_->clear();
    tune_connection(db_);
}
