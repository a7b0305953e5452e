#pragma once
// StoreError: the one failure type of the SQLite wrapper and of every store.
//
// A failure is {code, message}. The message reads "<code name>[<code>]: <text>", for example
// "SQLITEDB_ERROR[1000]: Database not open" or "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param";
// each database names its codes itself, so the names are data (StoreCodes) and the per-store
// types below differ only in the table they name their codes with. what() is the message.
//
// Usage:
//   throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, "Invalid param");
//   catch (const StoreError& e) { keep(e.code(), e.message()); }   // any store's failure
//   catch (const SQLiteException& e) { ... }                        // the wrapper's only
//
// Repositories and the model layer do not catch it themselves: their guard does
// (storage/store_guard.h, model/mexports_internal.h).

#include <exception>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>


// The text every store failure carries: "<code name>[<code>]: <text>".
std::string coded_error_message(const char* code_name, int code, std::string_view text);

// How one database names its codes; "UNKNOWN_ERROR" for every value it does not name.
struct NamedCode {
    int code;
    const char* name;
};
class StoreCodes {
public:
    // `names` for 0, 1, ...; `more` for single codes beyond.
    StoreCodes(std::span<const char* const> names, std::span<const NamedCode> more = {});
    // A database of the program's own: 0..4 are "<prefix>_DB_ERR_OK",
    // "<prefix>_DB_ERROR_FAILED_TO_OPEN_DB", "<prefix>_DB_ERR_NO_VERSION_DATA",
    // "<prefix>_DB_ERR_INVALID_DATA" and "<prefix>_DB_ERR_INVALID_PARAM".
    explicit StoreCodes(std::string_view database_prefix);

    const char* name(int code) const;

private:
    std::vector<std::string> owned_;
    std::vector<const char*> names_;
    std::span<const NamedCode> more_;
};

class StoreError : public std::exception {
public:
    StoreError(const StoreCodes& codes, int code, std::string_view text);

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    std::string get_message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

// The codes 0..4 of the program's own stores. Each store names them with its prefix
// (StoreCodes(prefix)); the per-store names the stores declare are aliases of these.
struct StoreCodeConstants {
    static constexpr int kOk = 0;
    static constexpr int kFailedToOpenDb = 1;
    static constexpr int kNoVersionData = 2;
    static constexpr int kInvalidData = 3;
    static constexpr int kInvalidParam = 4;
};

// A store's failure: a StoreError naming its codes with `Codes`; `Constants` adds the code
// constants a store spells through its type.
struct NoCodeConstants {};
template <const StoreCodes& Codes, class Constants = NoCodeConstants>
class StoreErrorOf : public StoreError, public Constants {
public:
    StoreErrorOf(int code, std::string_view text) : StoreError(Codes, code, text) {}
    // A missing text (nullptr) counts as the empty text.
    StoreErrorOf(int code, const char* text)
        : StoreError(Codes, code, text ? std::string_view(text) : std::string_view()) {}
    StoreErrorOf(int code, const std::string& text) : StoreError(Codes, code, text) {}

    static const char* code_name(int code) { return Codes.name(code); }
};

// ---- the SQLite wrapper ----
// "SQLITE_OK" .. "SQLITE_RANGE" for 0..25, "SQLITE_ROW" 100, "SQLITE_DONE" 101,
// "SQLITEDB_ERROR" 1000, "UNKNOWN_ERROR" for every other value (26 and extended codes too).
extern const StoreCodes kSqliteCodes;
class SQLiteException;
struct SqliteCodeConstants {
    // Code the wrapper uses for its own failures (no connection, no statement, bad column).
    static constexpr int kWrapperError = 1000;
    // Builds the failure from an error text that SQLite allocated (sqlite3_exec's out
    // parameter) and releases that text with sqlite3_free.
    static SQLiteException take_sqlite_text(int code, char* text);
};
class SQLiteException : public StoreErrorOf<kSqliteCodes, SqliteCodeConstants> {
public:
    using StoreErrorOf::StoreErrorOf;
};

// Writes `prefix` + message under "Common" at `level` from `function`: the record of a store
// failure a step catches itself and goes on from.
void log_store_text(int level, const char* function, std::string_view prefix, const std::string& message);
