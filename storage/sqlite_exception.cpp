/*
 * Turns a SQLite result code and an optional text into one finished message at construction,
 * putting the code's symbolic name in front so that a catcher needs no further lookup.
 */
#include "storage/sqlite_exception.h"

#include <sqlite3.h>

std::string coded_error_message(const char* code_name, int code, std::string_view text) {
    std::string message = code_name;
    message += '[';
    message += std::to_string(code);
    message += "]: ";
    message += text;
    return message;
}

SQLiteException::SQLiteException(int code, const char* text)
    : code_(code), message_(coded_error_message(code_name(code), code, text ? text : "")) {}

SQLiteException::SQLiteException(int code, const std::string& text)
    : SQLiteException(code, text.c_str()) {}

SQLiteException::~SQLiteException() = default;

SQLiteException SQLiteException::take_sqlite_text(int code, char* text) {
    // The constructor copies the text into its own message, so SQLite's buffer may be freed only
    // after this line.
    SQLiteException e(code, static_cast<const char*>(text));
    if (text) sqlite3_free(text);
    return e;
}

const char* SQLiteException::code_name(int code) {
    // The code itself is the index, so the order is fixed: entry 5 is SQLITE_BUSY and the last,
    // entry 25, is SQLITE_RANGE.
    static const char* const kNames[] = {
        "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",
        "SQLITE_ABORT",    "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",
        "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",   "SQLITE_CORRUPT",
        "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
        "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",
        "SQLITE_FORMAT",   "SQLITE_RANGE",
    };
    // The bound must stay equal to the table's last index.
    if (code >= 0 && code <= 25) return kNames[code];
    switch (code) {
        case 100: return "SQLITE_ROW";
        case 101: return "SQLITE_DONE";
        case kWrapperError: return "SQLITEDB_ERROR";
        default: return "UNKNOWN_ERROR";
    }
}
