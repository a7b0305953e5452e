/*
 * Collects a download in a temporary file beside its target and moves it into place at the end.
 * Data passes from Create through Write to Commit, which renames, or Discard, which deletes; a
 * write error is remembered and surfaces in Flush or Commit.
 */
#include "browser/transfer/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/private_files.h"

std::shared_ptr<DownloadFile> DownloadFile::Create(const std::string& target) {
    struct stat st;
    if (target.empty() || target.back() == '/' || (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return nullptr;
    const size_t slash = target.rfind('/');
    // The temporary file shares the target's folder, so the rename stays within one directory.
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<uint32_t> counter{0};
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%d.%u.%llx.part", static_cast<int>(::getpid()),
                      counter.fetch_add(1), stamp & 0xffffffffull);
        // Hidden, and short enough to stay within the name limit whatever the target's name.
        std::string temp = folder + "." + name.substr(0, 160) + suffix;
        // Private while in progress and once renamed: downloads land in the user's data.
        const int fd = platform::OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0) return std::shared_ptr<DownloadFile>(new DownloadFile(target, std::move(temp), fd));
        // Only a name collision is worth another try, with the next counter value; any other error
        // would repeat.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

DownloadFile::~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
    // An object dropped without Commit or Discard leaves no partial file behind.
    if (!done_) ::unlink(temp_path_.c_str());
}

void DownloadFile::Write(const char* data, size_t size) {
    if (failed_ || fd_ < 0) return;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Closes the file, so later writes are ignored; a second call just repeats the verdict.
bool DownloadFile::Flush() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0) failed_ = true;
        fd_ = -1;
    }
    return !failed_;
}

bool DownloadFile::Commit() {
    // Closing comes before the rename because close can still report a failed write, and then an
    // existing target must stay as it was.
    Flush();
    done_ = true;
    if (!failed_ && ::rename(temp_path_.c_str(), target_.c_str()) == 0) return true;
    ::unlink(temp_path_.c_str());
    return false;
}

void DownloadFile::Discard() {
    Flush();
    done_ = true;
    ::unlink(temp_path_.c_str());
}
