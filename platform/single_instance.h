#pragma once
// One instance of the application per user: a lock file held with flock(2) while the process
// runs, in the per-user runtime folder.
//
// The runtime folder is $XDG_RUNTIME_DIR/kesto when $XDG_RUNTIME_DIR is an absolute folder of
// this user with mode 0700, else /tmp/kesto-<uid>, else (that name taken by another user)
// <cache folder>/kesto/runtime; each is made 0700 and must be a real folder of this user
// (platform::SecureProgramFolder). The window directory (window_directory.h) keeps
// its sockets there too.
//
// Usage (start routine):
//   platform::SingleInstance instance;                 // RuntimeFolder()
//   switch (instance.Acquire()) { case kSecond: ...hand over...; }
//   ...
//   instance.Release();                                // the descriptor stays open

#include <string>

namespace platform {

inline constexpr char kSingleInstanceLockName[] = "KestoSingletonMutex.lock";

// The per-user runtime folder (created); "" when neither candidate is usable.
std::string RuntimeFolder();

class SingleInstance {
public:
    enum class Outcome {
        kFirst,      // the lock is ours
        kSecond,     // another process holds it
        kUnguarded,  // the lock could not be tried: run as the first instance without it
    };

    // `folder` "" means RuntimeFolder().
    explicit SingleInstance(std::string folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting; may be tried again after kSecond.
    Outcome Acquire();
    // Gives the lock up (the file stays, and so does the descriptor until the object dies).
    void Release();

    const std::string& folder() const { return folder_; }
    // Why the last Acquire gave kUnguarded.
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace platform
