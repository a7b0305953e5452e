#include "platform/damaged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>


namespace platform {
namespace {

std::atomic<DamagedFileReporter> g_damaged_file_reporter{nullptr};

}  // namespace

void SetDamagedFileReporter(DamagedFileReporter reporter) { g_damaged_file_reporter = reporter; }

namespace {

// Copies `path` to `copy` (moves it there when it cannot be read) and reports it.
bool keep_damaged_copy(const std::string& path, const std::string& copy, const std::string& reason) {
    std::error_code error;
    bool copied = std::filesystem::copy_file(
        path, copy, std::filesystem::copy_options::overwrite_existing, error);
    // A file that cannot be read cannot be copied; moved aside it is kept all the same, and
    // the store's defaults can take its place.
    std::error_code ignored;
    if (!copied && std::filesystem::is_regular_file(path, ignored)) {
        std::error_code moved;
        std::filesystem::rename(path, copy, moved);
        copied = !moved;
    }
    if (DamagedFileReporter report = g_damaged_file_reporter.load())
        report(path, copied ? copy : std::string(), copied ? reason : reason + "; no copy: " + error.message());
    return copied;
}

}  // namespace

bool KeepDamagedFile(const std::string& path, const std::string& reason) {
    return keep_damaged_copy(path, path + ".bad", reason);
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
    const std::string free_copy = FreeDamagedCopyName(path);
    if (!keep_damaged_copy(path, free_copy, reason)) {
        last.clear();
        return false;
    }
    last = key;
    last_copy = free_copy;
    return true;
}

bool SetAsideFile(const std::string& path, const std::string& reason) {
    static std::mutex lock;
    static std::set<std::string> told;  // what could not be moved, by path and content
    std::lock_guard<std::mutex> hold(lock);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    const std::string copy = FreeDamagedCopyName(path);
    const DamagedFileReporter report = g_damaged_file_reporter.load();
    if (::rename(path.c_str(), copy.c_str()) == 0) {
        if (report) report(path, copy, reason);
        return true;
    }
    const int error = errno;
    const std::string key = path + "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n" +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (told.insert(key).second && report) report(path, std::string(), reason + "; not moved: " + std::strerror(error));
    return false;
}

bool ReadSettingsText(const std::string& path, std::string& text, std::string& reason, size_t max_bytes) {
    text.clear();
    reason.clear();
    // Neither through a link nor waiting for a writer of a pipe: what is there is looked at first.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return false;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            SetAsideFile(path, S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file");
            return false;
        }
        reason = std::string("unreadable: ") + std::strerror(error);
        return false;
    }
    struct stat st;
    const char* foreign = nullptr;
    if (::fstat(fd, &st) != 0) {
        reason = std::string("unreadable: ") + std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = "a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        foreign = "not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        foreign = "another user's file";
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
                reason = std::string("unreadable: ") + std::strerror(errno);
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
        SetAsideFile(path, foreign);
        return false;
    }
    if (!reason.empty()) return false;
    if (text.empty()) {
        reason = "empty file";
        return false;
    }
    return true;
}

}  // namespace platform
