#pragma once
// The guard of the repositories: one operation's store failure becomes its status.
//
//   return guarded("RepoCategory::find_one", [&] { return db<TodoDB>()->find_folder(id, out); });
//
// RepoBase::guarded (storage/repo_base.h) resets the status and runs the call through guarded()
// below; a StoreError is logged once and kept as the status, anything else passes through to
// the model layer's guard (model/mexports_internal.h). A step that translates a failure its own
// way writes a plain typed catch instead.

#include <string>
#include <string_view>
#include <type_traits>

#include "storage/store_error.h"

// Where a guarded operation reports from: the function its log record names, and the name the
// record's text starts with (the function itself unless the site keeps an older name).
struct GuardSite {
    GuardSite() = default;
    GuardSite(const char* function) : function(function), name(function) {}  // NOLINT: a site is its name
    GuardSite(const char* function, const char* name) : function(function), name(name) {}

    const char* function = "";
    const char* name = "";
};

// Writes the one record of a store failure: category "Common", level 3, the site's function,
// text `name` + "发生异常:" + message.
void log_store_failure(const GuardSite& site, std::string_view name, const std::string& message);

// Runs `fn`; a StoreError it throws is handed to repo.report_failure(site, code, message).
// Returns fn's result, or the value-initialised result after a failure; a `fn` without a
// result gives whether it ran to its end.
template <class Repo, class Fn>
auto guarded(Repo& repo, const GuardSite& site, Fn&& fn) {
    using R = std::invoke_result_t<Fn&>;
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    } catch (const StoreError& e) {
        repo.report_failure(site, e.code(), e.message());
    }
    if constexpr (std::is_void_v<R>) {
        return false;
    } else {
        return R{};
    }
}
