#include "platform/damaged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>


namespace platform {
namespace {

std::mutex g_report_lock;
DamagedFileReporter g_damaged_file_reporter = nullptr;  // g_report_lock

// What was kept or set aside before the log could say it (a start reads files before its log is
// open): said once the reporter is set. Bounded: a start sets aside a handful of files.
struct Notice {
    std::string path, copy, reason;
};
std::vector<Notice>& PendingNotices() {  // g_report_lock
    static auto* notices = new std::vector<Notice>;
    return *notices;
}
constexpr size_t kMaxPendingNotices = 64;

void Report(const std::string& path, const std::string& copy, const std::string& reason) {
    DamagedFileReporter report;
    {
        std::lock_guard<std::mutex> hold(g_report_lock);
        report = g_damaged_file_reporter;
        if (!report) {
            if (PendingNotices().size() < kMaxPendingNotices) PendingNotices().push_back({path, copy, reason});
            return;
        }
    }
    report(path, copy, reason);
}

}  // namespace

void SetDamagedFileReporter(DamagedFileReporter reporter) {
    std::vector<Notice> pending;
    {
        std::lock_guard<std::mutex> hold(g_report_lock);
        g_damaged_file_reporter = reporter;
        if (reporter) pending.swap(PendingNotices());
    }
    for (const Notice& notice : pending) reporter(notice.path, notice.copy, notice.reason);
}

void ForgetUnreportedFilesForTesting() {
    std::lock_guard<std::mutex> hold(g_report_lock);
    PendingNotices().clear();
}

namespace {

// Tries for a free copy name before giving up: another writer may take one between the look and
// the move.
constexpr int kCopyNameTries = 8;

}  // namespace

bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name made first (link(2) follows no link), then
    // the old one dropped.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

namespace {

// Copies the regular file `path` (or the regular file of this user's a link there names) into a
// new file `copy`, created here and never an existing one. False with errno; EEXIST when `copy`
// is taken, nothing written then.
bool CopyIntoNewFile(const std::string& path, const std::string& copy) {
    const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) ok = false;
            else done += written;
        }
        if (!ok) break;
    }
    int error = ok ? 0 : errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(copy.c_str());
        errno = error == EEXIST ? EIO : error;  // EEXIST means a name taken, nothing else
    }
    return ok;
}

// The bytes of the regular file at `path` (a link there is followed only when `follow`), false
// when there is none or it cannot be read whole.
bool ReadRegularFile(const std::string& path, bool follow, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              static_cast<unsigned long long>(st.st_size) <= kMaxOwnFileBytes;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
        ok = bytes.size() <= kMaxOwnFileBytes;
    }
    ::close(fd);
    return ok;
}

// The newest copy of `path` when it is a file holding just what `path` holds now: a file damaged
// the same way at every start is kept once, not once per start. "" otherwise.
std::string SameAsNewestCopy(const std::string& path) {
    const std::string free_copy = FreeDamagedCopyName(path);
    std::string newest;
    if (free_copy == path + ".bad.1") {
        newest = path + ".bad";
    } else if (free_copy != path + ".bad") {
        const size_t dot = free_copy.rfind('.');
        const int n = std::atoi(free_copy.c_str() + dot + 1);
        newest = n > 1 ? path + ".bad." + std::to_string(n - 1) : std::string();
    }
    struct stat st, copy;
    if (newest.empty() || ::stat(path.c_str(), &st) != 0 || ::lstat(newest.c_str(), &copy) != 0 ||
        !S_ISREG(copy.st_mode) || copy.st_size != st.st_size)
        return std::string();
    std::string bytes, kept;
    if (!ReadRegularFile(path, true, bytes) || !ReadRegularFile(newest, false, kept) || bytes != kept)
        return std::string();
    return newest;
}

// Keeps `path` under the first free copy name: copied (moved there when it cannot be read) into
// what this call creates itself, so no earlier copy, and nothing a link there names, is written.
// Reports it; the copy's name, "" when none could be made.
std::string keep_damaged_copy(const std::string& path, const std::string& reason) {
    const std::string same = SameAsNewestCopy(path);
    if (!same.empty()) {
        Report(path, same, reason);
        return same;
    }
    int error = 0;
    for (int attempt = 0; attempt < kCopyNameTries; ++attempt) {
        const std::string copy = FreeDamagedCopyName(path);
        if (CopyIntoNewFile(path, copy)) {
            Report(path, copy, reason);
            return copy;
        }
        error = errno;
        if (error == EEXIST) continue;
        // A file that cannot be read cannot be copied; moved aside it is kept all the same, and
        // the store's defaults can take its place.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) break;
        if (MoveWithoutReplacing(path, copy)) {
            Report(path, copy, reason);
            return copy;
        }
        if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    Report(path, std::string(), reason + "; no copy: " + std::strerror(error));
    return std::string();
}

}  // namespace

bool KeepDamagedFile(const std::string& path, const std::string& reason) {
    return !keep_damaged_copy(path, reason).empty();
}

std::string FreeDamagedCopyName(const std::string& path) {
    std::string copy = path + ".bad";
    std::error_code ignored;
    for (int n = 1; n < 1000 && std::filesystem::exists(std::filesystem::symlink_status(copy, ignored)); ++n)
        copy = path + ".bad." + std::to_string(n);
    return copy;
}

bool KeepDamagedFileOnce(const std::string& path, const std::string& reason) {
    static std::mutex lock;
    static std::map<std::string, std::pair<std::string, std::string>> kept;  // path -> what it was, its copy
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string key = std::to_string(st.st_ino) + "\n" + std::to_string(st.st_size) + "\n" +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    std::lock_guard<std::mutex> hold(lock);
    auto& [last, last_copy] = kept[path];
    struct stat copy;
    if (last == key && !last_copy.empty() && ::stat(last_copy.c_str(), &copy) == 0) return true;
    const std::string new_copy = keep_damaged_copy(path, reason);
    if (new_copy.empty()) {
        last.clear();
        return false;
    }
    last = key;
    last_copy = new_copy;
    return true;
}

bool SetAsideFile(const std::string& path, const std::string& reason) {
    static std::mutex lock;
    static std::set<std::string> told;  // what could not be moved, by path and content
    std::lock_guard<std::mutex> hold(lock);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // A link is renamed itself: what it names stays as it is; so does what holds a copy's name.
    int error = EEXIST;
    for (int attempt = 0; attempt < kCopyNameTries && error == EEXIST; ++attempt) {
        const std::string copy = FreeDamagedCopyName(path);
        if (MoveWithoutReplacing(path, copy)) {
            Report(path, copy, reason);
            return true;
        }
        error = errno;
    }
    const std::string key = path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n" +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (told.insert(key).second) Report(path, std::string(), reason + "; not moved: " + std::strerror(error));
    errno = error;
    return false;
}

namespace {

int OpenNoWait(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What is wrong with the open file `st` for the settings reader, null when it is a regular file of
// this user's (a folder is the caller's damage, not this).
const char* Foreign(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "another user's file";
    return nullptr;
}

// What is wrong with `st`, the file a link names, for reading or writing through the link; null
// when it is a regular file of this user's of at most `max_bytes`.
const char* LinkedFault(const struct stat& st, size_t max_bytes) {
    if (S_ISDIR(st.st_mode)) return "a symbolic link to a folder";
    if (!S_ISREG(st.st_mode)) return "a symbolic link to what is not a regular file";
    if (st.st_uid != ::geteuid()) return "a symbolic link to another user's file";
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return "a symbolic link to a file larger than the program ever writes it";
    return nullptr;
}

constexpr char kFolderReason[] = "a folder, not a file";

// The file a link at `path` names, opened for reading only when it is a regular file of this
// user's of at most `max_bytes` (dotfiles managers link the user's settings from elsewhere):
// nothing else is ever opened, so no device is touched. -1 with `foreign` set otherwise, or with
// errno when the link names nothing that can be looked at.
int OpenLinkedFile(const std::string& path, size_t max_bytes, const char*& foreign) {
    foreign = nullptr;
    // The named file itself, held without being opened for reading, is what is checked and read.
    const int named = OpenNoWait(path.c_str(), O_PATH);
    if (named < 0) {
        foreign = "a symbolic link to nothing";
        return -1;
    }
    struct stat st;
    int fd = -1;
    if (::fstat(named, &st) != 0) {
        foreign = "a symbolic link to what cannot be looked at";
    } else if ((foreign = LinkedFault(st, max_bytes))) {
    } else {
        fd = OpenNoWait(("/proc/self/fd/" + std::to_string(named)).c_str(), O_RDONLY);
        // Without /proc: by name, and only the very file checked is kept.
        if (fd < 0 && errno == ENOENT) fd = OpenNoWait(path.c_str(), O_RDONLY);
        const int error = errno;
        struct stat opened;
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
            ::close(fd);
            fd = -1;
            foreign = "a symbolic link that changed while it was opened";
        }
        errno = error;
    }
    const int error = errno;
    ::close(named);
    errno = error;
    return fd;
}

}  // namespace

bool ReadSettingsText(const std::string& path, std::string& text, std::string& reason, size_t max_bytes) {
    text.clear();
    reason.clear();
    // Never waiting for a writer of a pipe, never through a link unchecked: what is there is
    // looked at first.
    int fd = OpenNoWait(path.c_str(), O_RDONLY | O_NOFOLLOW);
    bool linked = false;
    if (fd < 0 && errno == ELOOP) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const char* foreign = nullptr;
            fd = OpenLinkedFile(path, max_bytes, foreign);
            if (foreign) {
                SetAsideFile(path, foreign);
                errno = 0;
                return false;
            }
            linked = fd >= 0;
        } else {
            errno = ELOOP;
        }
    }
    if (fd < 0) {
        const int error = errno;
        // Nothing there: a missing file, or a folder above it that is no folder.
        if (error == ENOENT || error == ENOTDIR) return false;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            SetAsideFile(path, S_ISDIR(st.st_mode) ? kFolderReason : "not a regular file");
            errno = 0;
            return false;
        }
        reason = std::string("unreadable: ") + std::strerror(error);
        errno = error;
        return false;
    }
    struct stat st;
    const char* foreign = nullptr;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        reason = std::string("unreadable: ") + std::strerror(error);
    } else if (S_ISDIR(st.st_mode)) {
        foreign = kFolderReason;
    } else {
        foreign = Foreign(st);
    }
    // Read up to one byte past the bound: a file that grew since the look is refused all the same.
    bool too_large = reason.empty() && !foreign && static_cast<unsigned long long>(st.st_size) > max_bytes;
    if (reason.empty() && !foreign && !too_large) {
        char buffer[65536];
        for (;;) {
            const size_t want = std::min(sizeof buffer, max_bytes + 1 - text.size());
            const ssize_t n = ::read(fd, buffer, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                reason = std::string("unreadable: ") + std::strerror(error);
                text.clear();
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > max_bytes) {
                too_large = true;
                text.clear();
                break;
            }
        }
    }
    ::close(fd);
    if (too_large) foreign = "larger than the program ever writes it";
    if (foreign) {
        SetAsideFile(path, linked ? std::string("a symbolic link: ") + foreign : std::string(foreign));
        errno = 0;
        return false;
    }
    errno = error;
    if (!reason.empty()) return false;
    if (text.empty()) {
        reason = kEmptyFileReason;
        return false;
    }
    return true;
}

std::string SettingsWriteTarget(const std::string& path, size_t max_bytes) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : std::string();
    const char* odd = nullptr;
    if (S_ISLNK(st.st_mode)) {
        struct stat named;
        if (::stat(path.c_str(), &named) != 0) {
            odd = "a symbolic link to nothing";
        } else if (!(odd = LinkedFault(named, max_bytes))) {
            // The named file's own folder takes the temporary file and the rename, so the link
            // (a chain of them too) stays and names the new content.
            char* real = ::realpath(path.c_str(), nullptr);
            std::string target = real ? real : "";
            std::free(real);
            struct stat again;
            if (!target.empty() && ::lstat(target.c_str(), &again) == 0 && again.st_dev == named.st_dev &&
                again.st_ino == named.st_ino)
                return target;
            odd = "a symbolic link that changed while it was looked at";
        }
    } else if (S_ISDIR(st.st_mode)) {
        odd = kFolderReason;
    } else if (!S_ISREG(st.st_mode)) {
        odd = "not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        odd = "another user's file";
    } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        odd = "larger than the program ever writes it";
    } else {
        return path;
    }
    if (SetAsideFile(path, odd)) return path;
    if (errno == ENOENT) return path;  // gone meanwhile: nothing to keep
    return std::string();
}

}  // namespace platform
