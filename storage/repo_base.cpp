/*
 * Keeps one status per thread in a map keyed by thread id, with each access under one mutex and
 * reads returned as copies. report_failure() logs first and then stores through set_error(), which
 * takes the lock itself, so logging runs unlocked.
 */
#include "storage/repo_base.h"


RepoStatus RepoBase::status() const {
    std::lock_guard<std::mutex> guard(status_mutex_);
    auto it = statuses_.find(std::this_thread::get_id());
    return it == statuses_.end() ? RepoStatus{} : it->second;
}

void RepoBase::reset_status() {
    std::lock_guard<std::mutex> guard(status_mutex_);
    statuses_[std::this_thread::get_id()] = RepoStatus{};
}

void RepoBase::set_error(int code, const std::string& message) {
    std::lock_guard<std::mutex> guard(status_mutex_);
    RepoStatus& status = statuses_[std::this_thread::get_id()];
    status.code = code;
    if (&status.message != &message) status.message = message;
}

void RepoBase::report_failure(const GuardSite& site, int code, const std::string& message) {
    // Only the log text names the file; the status keeps the bare message for the caller.
    const std::string logged = log_file_.empty() ? message : message + "（存储文件：" + log_file_ + "）";
    if (log_class_) {
        const std::string_view function(site.function);
        const size_t colons = function.find("::");
        std::string name = log_class_;
        if (colons != std::string_view::npos) name += function.substr(colons);
        log_store_failure(site, name, logged);
    } else {
        log_store_failure(site, site.name, logged);
    }
    set_error(code, message);
}
