#pragma once
// RepoBase: the status part every repository is built on.
//
// The status {code, message} describes the last operation *of the calling thread* on this
// repository: each thread has its own pair, so an operation's outcome reaches its own caller
// even when several threads use one repository. The model layer reads status() right after
// the call, on the same thread.
//
// Usage (a repository operation):
//   bool RepoCategory::find_one(const std::string& id, TodoFolderObj& out) {
//       reset_status();                                   // {0, "OK"}
//       if (id.empty()) { set_error(903042, "..."); return false; }   // a rule of its own
//       return guard<TodoDBException>("RepoCategory::find_one", "Category::find_one", false,
//                                     [&] { out = db<TodoDB>()->find_folder(id); return true; });
//   }
// guard() runs the call; on the database's own exception or SQLiteException it writes one log
// record (category "Common", level 3, `function` as the function, no file) reading
// `name` + "发生异常:" + the exception's message, stores {code, whole message} as the status and
// returns `failure`. Any other exception passes through.
//
// The database exception type used with guard() must offer `code()` (int) and `message()`
// (something convertible to std::string): its whole message.
//
// A helper thread started by an operation reads its own status() and hands it to the caller,
// which stores it with set_status() (or set_error()).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "storage/sqlite_exception.h"

struct RepoStatus {
    int code = 0;
    std::string message = "OK";

    bool ok() const { return code == 0; }
    bool operator==(const RepoStatus&) const = default;
};

class RepoBase {
public:
    RepoBase() = default;
    explicit RepoBase(std::shared_ptr<void> database) : database_(std::move(database)) {}
    ~RepoBase() = default;
    RepoBase(const RepoBase&) = delete;
    RepoBase& operator=(const RepoBase&) = delete;

    // The calling thread's status ({0, "OK"} before its first operation).
    RepoStatus status() const;
    int code() const { return status().code; }
    std::string message() const { return status().message; }

    // {0, "OK"} for the calling thread: the first step of every operation.
    void reset_status();
    void set_error(int code, const std::string& message);
    void set_status(const RepoStatus& status) { set_error(status.code, status.message); }

    // The database object this repository works on, as its own type.
    template <class Db>
    std::shared_ptr<Db> db() const { return std::static_pointer_cast<Db>(database_); }
    const std::shared_ptr<void>& database() const { return database_; }

    // Runs fn(); on DbException or SQLiteException logs, keeps the status and returns failure.
    // `name` is the log prefix's name: the record reads name + "发生异常:" + message.
    template <class DbException, class Fn, class R = std::invoke_result_t<Fn&>>
    R guard(const char* function, std::string_view name, R failure, Fn&& fn) {
        try {
            return fn();
        } catch (const DbException& e) {
            report_failure(function, name, e.code(), std::string(e.message()));
        } catch (const SQLiteException& e) {
            report_failure(function, name, e.code(), e.message());
        }
        return failure;
    }

    // guard() for operations without a result: returns whether fn() completed.
    template <class DbException, class Fn>
    bool guard_void(const char* function, std::string_view name, Fn&& fn) {
        return guard<DbException>(function, name, false, [&] { fn(); return true; });
    }

    // Logs one failure record as guard() does and stores {code, message} as the status.
    void report_failure(const char* function, std::string_view name, int code,
                        const std::string& message);

private:
    std::shared_ptr<void> database_;
    mutable std::mutex status_mutex_;  // guards statuses_
    std::unordered_map<std::thread::id, RepoStatus> statuses_;
};

// An exception type that never matches, for repositories whose database has no exception
// of its own: guard<NoDatabaseException>(...) catches SQLiteException only.
struct NoDatabaseException {
    int code() const { return 0; }
    std::string message() const { return {}; }
};
