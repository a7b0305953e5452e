#include "storage/repo_base.h"

#include "base/logger.h"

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

void RepoBase::report_failure(const char* function, std::string_view name, int code,
                              const std::string& message) {
    std::string text(name);
    text += "发生异常:";
    text += message;
    LogSite("Common", LOG_LEVEL_ERROR, function ? function : "").write(text);
    set_error(code, message);
}
