/*
 * Opens files through the POSIX call so that close-on-exec is set in the same step as the
 * descriptor is made, then wraps the descriptor in a buffer the stream owns. Opening closes the
 * previous file first, so a failed open leaves the stream with no file. A separate sweep marks
 * descriptors that were opened elsewhere.
 */
#include "platform/file_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

OutFileStream::OutFileStream() : std::ostream(nullptr) {}

OutFileStream::OutFileStream(const std::string& path, std::ios::openmode mode) : OutFileStream() { open(path, mode); }

OutFileStream::~OutFileStream() { close(); }

void OutFileStream::open(const std::string& path, std::ios::openmode mode) {
    close();
    // Of the mode only app counts here: it keeps the old content, and without it the file is
    // emptied.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & std::ios::app) ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | (mode & std::ios::app), kBufferSize);
    rdbuf(buffer_.get());
    clear();
}

void OutFileStream::close() {
    if (!buffer_) return;
    flush();
    buffer_->close();
    // Detached before the buffer is freed, so the stream never points at a dead one; with none,
    // later writes fail.
    rdbuf(nullptr);
    buffer_.reset();
}

InFileStream::InFileStream() : std::istream(nullptr) {}

InFileStream::InFileStream(const std::string& path, std::ios::openmode mode) : InFileStream() { open(path, mode); }

InFileStream::~InFileStream() { close(); }

void InFileStream::open(const std::string& path, std::ios::openmode) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in, kBufferSize);
    rdbuf(buffer_.get());
    clear();
}

void InFileStream::close() {
    if (!buffer_) return;
    buffer_->close();
    rdbuf(nullptr);
    buffer_.reset();
}

void MarkDescriptorsCloseOnExec() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    // The listing includes its own descriptor, which closedir ends anyway.
    const int own = ::dirfd(folder);
    while (dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." yield no digits and drop out here; "7" passes.
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

}  // namespace platform
