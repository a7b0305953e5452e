#include "platform/damaged_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/file_stream.h"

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

bool ReadSettingsText(const std::string& path, std::string& text, std::string& reason) {
    text.clear();
    reason.clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) reason = std::string("unreadable: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "a folder, not a file";
        return false;
    }
    errno = 0;
    InFileStream in(path, std::ios::binary);
    if (in.is_open()) {
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (!in.bad()) text = buffer.str();
    }
    if (!in.is_open() || in.bad()) {
        reason = std::string("unreadable: ") + std::strerror(errno != 0 ? errno : EIO);
        text.clear();
        return false;
    }
    if (text.empty()) {
        reason = "empty file";
        return false;
    }
    return true;
}

}  // namespace platform
