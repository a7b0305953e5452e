/*
 * Picks a folder private to the user and uses a non-blocking flock on a file in it to tell the
 * first running instance from later ones. RuntimeFolder tries its candidates in order and returns
 * the first that SecureProgramFolder accepts. Acquire opens the file once and keeps the descriptor
 * for later attempts, Release drops only the lock, and the destructor closes the descriptor.
 */
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/paths.h"
#include "platform/private_files.h"

namespace platform {
namespace {

// The session's runtime folder counts only when nobody else can reach into it.
bool OwnPrivateFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // lstat does not follow a link, so a link to a suitable folder fails S_ISDIR. The mode must be
    // exactly 0700.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

}  // namespace

std::string RuntimeFolder() {
    // Trailing slashes have to go before the check, because lstat on "name/" would follow a link
    // called "name".
    std::string runtime = GetEnv("XDG_RUNTIME_DIR");
    while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
    if (OwnPrivateFolder(runtime)) {
        const std::string folder = runtime + "/kesto";
        if (SecureProgramFolder(folder)) return folder;
    }
    const std::string fallback = "/tmp/kesto-" + std::to_string(::geteuid());
    if (SecureProgramFolder(fallback)) return fallback;
    // Another user may have made that name first: the guard then lives in a folder only this
    // user can make, below the user's own cache folder.
    const std::string cache = CacheFolder();
    // A relative cache path would depend on the working folder, and two instances could then lock
    // different files.
    if (!cache.empty() && cache[0] == '/') {
        const std::string own = cache + "/kesto/runtime";
        if (SecureProgramFolder(own)) return own;
    }
    return {};
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = RuntimeFolder();
}

SingleInstance::~SingleInstance() {
    // Closing the descriptor also gives up a lock still held through it.
    if (fd_ >= 0) ::close(fd_);
}

SingleInstance::Outcome SingleInstance::Acquire() {
    if (folder_.empty()) {
        error_ = "no runtime folder";
        return Outcome::kUnguarded;
    }
    const std::string path = folder_ + "/" + kSingleInstanceLockName;
    // O_CLOEXEC keeps a program started by this one from inheriting the descriptor and holding the
    // lock after this process ends.
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = path + ": " + std::strerror(errno);
        return Outcome::kUnguarded;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
        return Outcome::kFirst;
    }
    // Held elsewhere is an expected answer, not an error, so error_ is left as it was.
    if (errno == EWOULDBLOCK) return Outcome::kSecond;
    error_ = path + ": " + std::strerror(errno);
    return Outcome::kUnguarded;
}

void SingleInstance::Release() {
    if (fd_ >= 0 && held_) ::flock(fd_, LOCK_UN);
    held_ = false;
}

}  // namespace platform
