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
// (storage/repo_base.h, model/mexports_internal.h).

#include <exception>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/handled_exception.h"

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

// ---- the guard ----
// Where a guarded operation reports from: the function its log record names, and the name the
// record's text starts with (the function itself unless the site keeps an older name).
struct GuardSite {
    GuardSite() = default;
    GuardSite(const char* function) : function(function), name(function) {}  // NOLINT: a site is its name
    GuardSite(const char* function, const char* name) : function(function), name(name) {}

    const char* function = "";
    const char* name = "";
};

// The one guard of the stores, the repositories and the model layer. Resets `sink`'s status
// (sink.reset_status()), runs `fn`; whatever fn throws is handed to sink.fail(site), called
// inside the handler, which logs it once and keeps it as the status (or rethrows what it
// leaves to its caller's guard). Returns fn's result, or the value-initialised result after a
// failure; a `fn` without a result gives whether it ran to its end.
template <class Sink, class Fn>
auto guarded(Sink&& sink, const GuardSite& site, Fn&& fn) {
    using R = std::invoke_result_t<Fn&>;
    sink.reset_status();
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    } catch (...) {
        sink.fail(site);
    }
    if constexpr (std::is_void_v<R>) {
        return false;
    } else {
        return R{};
    }
}

// Writes the one record of a store failure: category "Common", level 3, the site's function,
// text `name` + "发生异常:" + message.
void log_store_failure(const GuardSite& site, std::string_view name, const std::string& message);
// Writes `prefix` + message under "Common" at `level` from `function`.
void log_store_text(int level, const char* function, std::string_view prefix, const std::string& message);

// A sink for a step whose store failure only makes it return its empty result: no status, no
// record. Anything else passes through.
struct IgnoreStoreFailure {
    void reset_status() {}
    void fail(const GuardSite&);
};

// A sink whose failure step is `handle()`, called inside the guard's handler: it may read the
// failure (handled_as, base/handled_exception.h), rethrow it (`throw;`) or throw another.
template <class Handle>
struct HandledBy {
    Handle& handle;
    void reset_status() {}
    void fail(const GuardSite&) { handle(); }
};

// Runs `fn` inside the guard, `handle` being the failure step; the result as guarded() gives it.
template <class Handle, class Fn>
auto guarded_by(Handle&& handle, Fn&& fn) {
    return guarded(HandledBy<std::remove_reference_t<Handle>>{handle}, GuardSite(), std::forward<Fn>(fn));
}

// Runs `fn` inside the guard: a failure of type `E` (any store's by default) is handed to
// `handle(const E&)`, anything else passes through. For steps that log or keep a store failure
// and go on; `handle` may rethrow it (`throw;`).
template <class E = StoreError, class Handle, class Fn>
auto on_store_failure(Handle&& handle, Fn&& fn) {
    return guarded_by(
        [&handle] {
            const E* e = handled_as<E>();
            if (!e) throw;
            handle(*e);
        },
        std::forward<Fn>(fn));
}

// Runs `fn` inside the guard; a StoreError is logged as `prefix` + its message under "Common" at
// `level` from `function`, and the step goes on (false, or the empty result).
template <class E = StoreError, class Fn>
auto logging_store_failure(int level, const char* function, const char* prefix, Fn&& fn) {
    return on_store_failure<E>([&](const E& e) { log_store_text(level, function, prefix, e.message()); },
                               std::forward<Fn>(fn));
}
