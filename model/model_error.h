#pragma once
// ModelError: the outcome of one exported operation, {code, message}; {0, "OK"} is success.
//
// Usage:
//   ModelError error;
//   if (!MExports::tags_find_one(id, tag, error)) show(error.code, error.message);
//
// Built from a repository's status (the calling thread's pair) or from a fixed pair; handed to
// the caller by move assignment.

#include <cstdint>
#include <string>
#include <utility>

#include "storage/repo_base.h"

struct ModelError {
    int32_t code = 0;
    std::string message = "OK";

    ModelError() = default;
    ModelError(int32_t error_code, std::string error_message)
        : code(error_code), message(std::move(error_message)) {}
    explicit ModelError(const RepoStatus& status) : code(status.code), message(status.message) {}
    ModelError(const ModelError&) = default;
    ModelError(ModelError&&) noexcept = default;
    ModelError& operator=(const ModelError&) = default;
    // Code first, then the message; assigning an object to itself changes nothing.
    ModelError& operator=(ModelError&& other) noexcept {
        if (this != &other) {
            code = other.code;
            message = std::move(other.message);
        }
        return *this;
    }

    bool ok() const { return code == 0; }
    bool operator==(const ModelError&) const = default;
};

// The pair every store operation reports while no user is selected.
inline constexpr int32_t kModelNotReadyCode = 77889900;
inline constexpr const char* kModelNotReadyMessage =
    "The Model Layer Was Not Ready, Please Try To Set A User ID";

inline ModelError model_not_ready() { return ModelError(kModelNotReadyCode, kModelNotReadyMessage); }
