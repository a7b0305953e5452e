#pragma once
// The shape shared by the exported operations: take one snapshot of the repository the call
// needs, run the repository operation on it, copy that repository's status (this thread's pair)
// into the caller's ModelError and answer by the operation's result rule:
//   call_r: the repository operation's own bool;
//   call_c: true exactly when the copied code is 0;
//   call_t: true whenever the repository exists (the caller decides by the code).
// Without a selected user the ModelError becomes the not-ready pair and the answer is false;
// out-arguments are then untouched.

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base/logger.h"
#include "model/model_error.h"
#include "model/model_instance.h"

namespace model_internal {

// Creates the usage-statistics store when it does not exist yet and resets its send states.
void prepare_statistics_store();

template <class Repo>
std::shared_ptr<Repo> current(std::shared_ptr<Repo> UserStores::*field) {
    ModelInstance* instance = model_instance();
    return instance ? instance->member(field) : nullptr;
}

// A failure the repository let through (an allocation failure, a JSON type error ...): the call
// fails with it instead of ending the calling thread.
inline ModelError escaped_failure(const char* what) {
    LogSite("Common", LOG_LEVEL_ERROR, "MExports").write(std::string("发生异常:") + what);
    return ModelError(-1, what);
}

template <class Repo, class Fn>
bool call_r(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    try {
        bool result = fn(*repo);
        error = ModelError(repo->status());
        return result;
    } catch (const std::exception& e) {
        error = escaped_failure(e.what());
        return false;
    }
}

template <class Repo, class Fn>
bool call_c(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    try {
        fn(*repo);
        error = ModelError(repo->status());
        return error.code == 0;
    } catch (const std::exception& e) {
        error = escaped_failure(e.what());
        return false;
    }
}

template <class Repo, class Fn>
bool call_t(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    try {
        fn(*repo);
        error = ModelError(repo->status());
        return true;
    } catch (const std::exception& e) {
        error = escaped_failure(e.what());
        return false;
    }
}

}  // namespace model_internal
