#pragma once
// SQLiteException: the one failure type of the SQLite wrapper.
//
// Usage:
//   try { db.execute("..."); }
//   catch (const SQLiteException& e) { keep(e.code(), e.message()); }
//
// The message reads "<code name>[<code>]: <text>", for example "SQLITEDB_ERROR[1000]: Database
// not open" or "SQLITE_ERROR[1]: ". The type derives from no standard exception class on
// purpose: callers catch it by its own type, and `catch (const std::exception&)` does not see it.

#include <string>
#include <string_view>

// The text every store exception carries: "<code name>[<code>]: <text>".
std::string coded_error_message(const char* code_name, int code, std::string_view text);

class SQLiteException {
public:
    // Code the wrapper uses for its own failures (no connection, no statement, bad column).
    static constexpr int kWrapperError = 1000;

    // A missing text (nullptr) counts as the empty text.
    SQLiteException(int code, const char* text);
    SQLiteException(int code, const std::string& text);
    virtual ~SQLiteException();

    SQLiteException(const SQLiteException&) = default;
    SQLiteException& operator=(const SQLiteException&) = default;

    // Builds the exception from an error text that SQLite allocated (sqlite3_exec's out
    // parameter) and releases that text with sqlite3_free.
    static SQLiteException take_sqlite_text(int code, char* text);

    int code() const { return code_; }
    const std::string& message() const { return message_; }

    // "SQLITE_OK" .. "SQLITE_RANGE" for 0..25, "SQLITE_ROW" 100, "SQLITE_DONE" 101,
    // "SQLITEDB_ERROR" 1000, "UNKNOWN_ERROR" for every other value (26 and extended codes too).
    static const char* code_name(int code);

private:
    int code_;
    std::string message_;
};
