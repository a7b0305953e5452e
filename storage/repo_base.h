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
//       if (id.empty()) return refuse(903042, "...");           // a rule of its own
//       return guarded("RepoCategory::find_one",
//                      [&] { return db<TodoDB>()->find_folder(id, out); });
//   }
// guarded() (storage/store_guard.h) resets the status to {0, "OK"} and runs the call; on a
// StoreError it writes one log record (category "Common", level 3, the site's function, no
// file) reading the site's name + "发生异常:" + the error's message, stores {code, whole
// message} as the status and returns the value-initialised result (false for a call without
// one). Any other exception passes through to the caller's guard (the model layer's).
// A repository whose records carry another class name (the to-do repositories log
// "Category::find_one" from "RepoCategory::find_one") says so once with set_log_class().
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

#include "storage/store_guard.h"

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
    // `log_class` as set_log_class gives it.
    RepoBase(std::shared_ptr<void> database, const char* log_class)
        : database_(std::move(database)), log_class_(log_class) {}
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

    // The guard of an operation, its site written once.
    template <class Fn>
    auto guarded(const GuardSite& site, Fn&& fn) {
        reset_status();
        return ::guarded(*this, site, std::forward<Fn>(fn));
    }
    // The guard for a step of an operation that has set its status already: the status is not
    // reset first, a failure replaces it.
    template <class Fn>
    auto guarded_step(const GuardSite& site, Fn&& fn) {
        return ::guarded(*this, site, std::forward<Fn>(fn));
    }

    // The guard of an edit of one record by id: `write` answers whether a row had the id, and a
    // record that is not there is reported as {missing_code, missing_text}, never as done.
    template <class Write>
    bool guarded_edit(const GuardSite& site, int missing_code, const char* missing_text, Write&& write) {
        bool found = false;
        if (!guarded(site, [&] { found = write(); })) return false;
        if (!found) set_error(missing_code, missing_text);
        return found;
    }

    // Logs one failure record as guarded() does and stores {code, message} as the status.
    void report_failure(const GuardSite& site, int code, const std::string& message);

protected:
    // The class name the log records give in place of the site's own ("Category" for
    // "RepoCategory::find_one"); null: the site's name as written.
    void set_log_class(const char* log_class) { log_class_ = log_class; }
    // The store's file, named in every failure record after SQLite's text.
    void set_log_file(std::string path) { log_file_ = std::move(path); }

private:
    std::shared_ptr<void> database_;
    const char* log_class_ = nullptr;
    std::string log_file_;
    mutable std::mutex status_mutex_;  // guards statuses_
    std::unordered_map<std::thread::id, RepoStatus> statuses_;
};
