/*
 * Maps numeric store codes to names, builds exception messages from them and writes failures to
 * the log. A code table is set up first; each exception then looks its code up there once and
 * keeps the finished text. The SQLite codes are one such table, defined here.
 */
#include "storage/store_error.h"
#include "storage/store_guard.h"

#include <sqlite3.h>

#include "base/logger.h"

std::string coded_error_message(const char* code_name, int code, std::string_view text) {
    std::string message = code_name;
    message += '[';
    message += std::to_string(code);
    message += "]: ";
    message += text;
    return message;
}

// Copies the name pointers, not the characters, so the strings must outlive this object.
StoreCodes::StoreCodes(std::span<const char* const> names, std::span<const NamedCode> more)
    : names_(names.begin(), names.end()), more_(more) {}

StoreCodes::StoreCodes(std::string_view database_prefix) {
    for (const char* suffix : {"_DB_ERR_OK", "_DB_ERROR_FAILED_TO_OPEN_DB", "_DB_ERR_NO_VERSION_DATA",
                               "_DB_ERR_INVALID_DATA", "_DB_ERR_INVALID_PARAM"})
        owned_.push_back(std::string(database_prefix) + suffix);
    // Runs only once owned_ is complete: the pointers refer into its strings, and growth could
    // move those.
    for (const std::string& name : owned_) names_.push_back(name.c_str());
}

// Position decides first, then the list of sparse codes. With the SQLite table, 5 gives
// SQLITE_BUSY by index, 101 lies past the 26 names and is found in the list, and 26 is in neither.
const char* StoreCodes::name(int code) const {
    if (code >= 0 && static_cast<size_t>(code) < names_.size()) return names_[code];
    for (const NamedCode& c : more_)
        if (c.code == code) return c.name;
    return "UNKNOWN_ERROR";
}

StoreError::StoreError(const StoreCodes& codes, int code, std::string_view text)
    : code_(code), message_(coded_error_message(codes.name(code), code, text)) {}

namespace {

constexpr const char* kSqliteNames[] = {
    "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",
    "SQLITE_ABORT",    "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",
    "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",   "SQLITE_CORRUPT",
    "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
    "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
    "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",
    "SQLITE_FORMAT",   "SQLITE_RANGE",
};
constexpr NamedCode kSqliteMore[] = {
    {100, "SQLITE_ROW"},
    {101, "SQLITE_DONE"},
    {SqliteCodeConstants::kWrapperError, "SQLITEDB_ERROR"},
};

}  // namespace

const StoreCodes kSqliteCodes{kSqliteNames, kSqliteMore};

SQLiteException SqliteCodeConstants::take_sqlite_text(int code, char* text) {
    // The message takes its copy here, before the buffer goes back to SQLite.
    SQLiteException e(code, static_cast<const char*>(text));
    if (text) sqlite3_free(text);
    return e;
}

// Logs at error level under the guarded function's name; the fixed Chinese words mean "an
// exception occurred:".
void log_store_failure(const GuardSite& site, std::string_view name, const std::string& message) {
    std::string text(name);
    text += "发生异常:";
    text += message;
    LogSite("Common", LOG_LEVEL_ERROR, site.function).write(text);
}

// The caller picks the level and supplies any separator in the prefix, as none is added.
void log_store_text(int level, const char* function, std::string_view prefix, const std::string& message) {
    std::string text(prefix);
    text += message;
    LogSite("Common", level, function).write(text);
}

