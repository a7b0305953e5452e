// Kesto::DataBase: the file, its schema, the seed rows and the column upgrades, and the
// exception type. Reading is in note_db_read.cpp, writing in note_db_write.cpp.

#include "storage/note_db.h"

#include <cinttypes>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "base/md5.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/note_db_internal.h"
#include "storage/store_file.h"

namespace Kesto {

namespace {

// The creation texts land in sqlite_master as they are, and the column check reads them there:
// keep them byte for byte.
const char kCreateNoteBook[] =
    "CREATE TABLE note_book (book_id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL,"
    "parent_id VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,size INTEGER NOT NULL,"
    "is_top BOOLEAN NOT NULL,create_time INTEGER NOT NULL,top_time INTEGER NOT NULL,"
    "deleted BOOLEAN NOT NULL,modified BOOLEAN NOT NULL,modify_time INTEGER NOT NULL)";

const char kCreateNote[] =
    "CREATE TABLE note (note_id VARCHAR(64) PRIMARY KEY,title VARCHAR(64) NOT NULL,"
    "author VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,parent_id VARCHAR(64) NOT NULL,"
    "del_parent_id VARCHAR(64) NOT NULL,tags VARCHAR(64) NOT NULL,"
    "source_url VARCHAR(64) NOT NULL,is_top BOOLEAN NOT NULL,top_time INTEGER NOT NULL,"
    "create_time INTEGER NOT NULL,modify_time INTEGER NOT NULL,size INTEGER NOT NULL,"
    "trash BOOLEAN NOT NULL,deleted BOOLEAN NOT NULL,modified BOOLEAN NOT NULL,"
    "content_words INTEGER NOT NULL,checksum VARCHAR(64) NOT NULL,"
    "content_changed BOOLEAN NOT NULL,resources VARCHAR(64) NOT NULL,"
    "content VARCHAR(512) NOT NULL,checksum_local VARCHAR(64) NOT NULL,"
    "checksum_remote VARCHAR(64) NOT NULL)";

const char kCreateRoot[] =
    "CREATE TABLE root(id VARCHAR(64) PRIMARY KEY, title VARCHAR(10) NOT NULL, "
    "usn_note INTEGER NOT NULL, usn_todo INTEGER NOT NULL, usn_tag INTEGER NOT NULL, "
    "usn_resource INTEGER NOT NULL, usn_user INTEGER NOT NULL,usn_clock INTEGER NOT NULL,"
    "base_md5 VARCHAR(64),usn_bill INTEGER NOT NULL)";

// The tab before the last two counters is part of the historical statement.
const char kSeedRoot[] =
    "INSERT INTO root (id, title, usn_note, usn_todo, usn_tag, usn_resource, "
    "usn_user,usn_clock,usn_bill) VALUES (?, ?, 0, 0, 0, 0, 0,\t0,0)";

const char kSeedBook[] =
    "INSERT INTO note_book (book_id, name, parent_id, usn, size, is_top, create_time, top_time, "
    "deleted, modified, modify_time) VALUES (?, ?, ?, 0, 0, 0, ?, 0, 0, 0, ?)";

// Columns added to files of older versions, in this order. The types are the historical ones
// (usn_bill as VARCHAR(64)); added columns carry no NOT NULL, so old rows hold NULL there.
const StoreColumn kUpgrades[] = {
    {"root", "usn_clock", " INTEGER"},
    {"root", "base_md5", " VARCHAR(64)"},
    {"root", "usn_bill", " VARCHAR(64)"},
    {"note", "checksum_local", " VARCHAR(64)"},
    {"note", "checksum_remote", " VARCHAR(64)"},
};

// A 16 MiB page cache (SQLite's default is 2 MiB) keeps a tree of some ten thousand notes in
// memory, so listing a notebook and the title search, both full passes over the note table, do
// not go back to the file for every page.
void tune_connection(SQLiteDB& db) { set_store_cache_size(db, 16384); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers of the three files

int64_t now_seconds() { return DateTime::now().to_time_t(); }

[[noreturn]] void throw_invalid_param(const char* text) {
    throw NoteDBException(NOTE_DB_ERR_INVALID_PARAM, text);
}

// ---------------------------------------------------------------------------------------------
// NoteDBException

const StoreCodes kNoteDbCodes("NOTE");

// ---------------------------------------------------------------------------------------------
// Free functions

std::string note_checksum_local(const FileObject& note) {
    std::string text;
    text.reserve(note.title.size() + note.content.size() + note.parent_id.size() +
                 note.del_parent_id.size() + 2);
    text += note.title;
    text += note.content;
    text += note.parent_id;
    text += note.del_parent_id;
    text += note.trash ? "1" : "0";
    text += note.deleted ? "1" : "0";
    return CMD5Checksum::GetMD5(text);
}

int64_t normalize_time(int64_t value) { return value > 10000000000LL ? value / 1000 : value; }

// ---------------------------------------------------------------------------------------------
// Construction, opening, creation

DataBase::DataBase(const std::string& data_dir, const std::string& user_id)
    : StoreDatabase(data_dir, user_id, user_id + ".db", "Kesto::DataBase::add_col") {
    LogSite("Common", LOG_LEVEL_INFO, "Kesto::DataBase::DataBase")
        .writef("NoteDB对象%u创建，路径：%s", object_number(this), db_path_.c_str());

    switch (open_store_file(db_, db_path_, "note_book", [this] { open_data_base(); },
                            "Kesto::DataBase::DataBase")) {
        case StoreFile::kMissing:
            create_new_store_file(db_, db_path_, [this] { create_meta(); });
            break;
        case StoreFile::kCutShort:
            create_tables_and_seeds();
            break;
        case StoreFile::kComplete:
            add_store_columns(db_, kUpgrades, "Kesto::DataBase::DataBase", "Kesto::DataBase::add_col");
            break;
    }
}

DataBase::~DataBase() {
    LogSite("Common", LOG_LEVEL_INFO, "Kesto::DataBase::~DataBase")
        .writef("NoteDB对象%u销毁", object_number(this));
    db_.close();
}

void DataBase::open_data_base() {
    if (db_.is_open()) return;
    db_.open(AnsiToUtf8(db_path_), "");
    if (!db_.is_open()) {
        throw NoteDBException(NOTE_DB_ERROR_FAILED_TO_OPEN_DB, "failed to open data base");
    }
    // A file held elsewhere fails the open; the next call opens and tunes it again.
    OnUnwind drop([this] { db_.close(); });
    tune_connection(db_);
}

void DataBase::create_meta() {
    try {
        create_path(db_path_, false);
        db_.open(AnsiToUtf8(db_path_), "");
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_INFO, "Kesto::DataBase::create_meta", "打开存储文件时发生错误:", e.message());
        return;
    }
    tune_connection(db_);
    create_tables_and_seeds();
}

void DataBase::create_tables_and_seeds() {
    // No transaction: what ran before a failing statement stays. A store without its tables
    // fails every call: it is not built.
    try {
        db_.execute(kCreateNoteBook);
        db_.execute(kCreateNote);
        db_.execute(kCreateRoot);
        db_.execute(kSeedRoot, {ROOT_ROW_ID, "0"});
        db_.execute(kSeedBook, {LOGIC_ROOT_ID, "LogicRoot", "", now_seconds(), now_seconds()});
        db_.execute(kSeedBook,
                    {DUSTBIN_ID, "dustbin", LOGIC_ROOT_ID, now_seconds(), now_seconds()});
        db_.execute(kSeedBook, {DEFAULT_BOOK_ID, AnsiToUtf8("默认笔记"), LOGIC_ROOT_ID,
                                now_seconds(), now_seconds()});
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "Kesto::DataBase::create_meta", "", e.message());
        throw;
    }
}

}  // namespace Kesto
