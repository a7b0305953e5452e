#pragma once
// The shape shared by the exported operations: take one snapshot of the repository the call
// needs, run the repository operation on it, copy that repository's status (this thread's pair)
// into the caller's ModelError and answer by the operation's result rule:
//   call_r: the repository operation's own bool;
//   call_c: true exactly when the copied code is 0;
//   call_t: true whenever the repository exists, also when the call failed (the caller decides
//           by the code).
// Without a selected user the ModelError becomes the not-ready pair and the answer is false;
// out-arguments are then untouched.

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base/logger.h"
#include "model/model_error.h"
#include "model/model_instance.h"
#include "storage/store_error.h"

namespace model_internal {

template <class Repo>
std::shared_ptr<Repo> current(std::shared_ptr<Repo> UserStores::*field) {
    ModelInstance* instance = model_instance();
    return instance ? instance->member(field) : nullptr;
}

// A failure the repository let through (an allocation failure, a JSON type error, a database
// exception it did not catch ...): the call fails with it instead of ending the calling thread.
inline ModelError escaped_failure(int32_t code, const std::string& what) {
    LogSite("Common", LOG_LEVEL_ERROR, "MExports").write("发生异常:" + what);
    return ModelError(code, what);
}
inline ModelError escaped_failure(const char* what) { return escaped_failure(-1, what); }

// The model layer's guard: whatever `fn` throws becomes `error` (a store's {code, message},
// else -1 and the text) with one record. True when fn ran to its end.
template <class Fn>
bool no_escape(ModelError& error, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const StoreError& e) {
        error = escaped_failure(e.code(), e.message());
    } catch (const std::exception& e) {
        error = escaped_failure(e.what());
    } catch (...) {
        error = escaped_failure("unknown exception");
    }
    return false;
}

template <class Repo, class Fn>
bool call_r(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    bool result = false;
    if (!no_escape(error, [&] { result = fn(*repo); })) return false;
    error = ModelError(repo->status());
    return result;
}

template <class Repo, class Fn>
bool call_c(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    if (!no_escape(error, [&] { fn(*repo); })) return false;
    error = ModelError(repo->status());
    return error.code == 0;
}

template <class Repo, class Fn>
bool call_t(std::shared_ptr<Repo> UserStores::*field, ModelError& error, Fn&& fn) {
    std::shared_ptr<Repo> repo = current(field);
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    // Still true when the call failed: once the repository exists these callers decide by the
    // code alone.
    if (no_escape(error, [&] { fn(*repo); })) error = ModelError(repo->status());
    return true;
}

}  // namespace model_internal
