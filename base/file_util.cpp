/*
 * Builds folder paths, creates folders through the platform layer, tests paths with stat and
 * writes files in two ways. copy_file settles the target name and hands over to CopyRegularFile,
 * which truncates and fills the target directly. replace_file_contents instead fills a temporary
 * neighbour and renames it into place. No state is kept between calls.
 */
#include "base/file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace {

bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Copies the content of one regular file, replacing the target; the target keeps the source's
// permission bits when it is created.
bool CopyRegularFile(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat src;
    // The check uses the open descriptor, so it covers the very file that is read below. A folder
    // can be opened read-only and is turned away here.
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
        ::close(in);
        return false;
    }
    struct stat dst;
    // Device and inode are compared rather than names, so a hard link or symbolic link to the
    // source is noticed too. This must come before the open below, whose O_TRUNC empties the
    // target.
    if (::stat(target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        ::close(in);  // a file copied onto itself would be emptied
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           src.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        // write may take fewer bytes than asked: if 40000 of 65536 go out, the next call starts at
        // offset 40000 with 25536 left.
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a delayed write error only at close, so its result counts towards
    // success.
    if (::close(out) != 0) ok = false;
    return ok;
}

}  // namespace

std::string app_data_dir() {
    const std::string folder = platform::AppDataFolder();
    if (folder.empty() || folder == "/") return "/";
    // A value that already ends with a separator of either kind gets no second one; the
    // separator produced is the native one.
    if (folder.back() == '\\') return folder.substr(0, folder.size() - 1) + "/";
    return folder + "/";
}

std::string home_dir() {
    const std::string folder = platform::HomeFolder();
    if (folder.empty() || folder == "/") return "/";
    return folder + "/";
}

void create_path(const std::string& path, bool is_directory) {
    if (path.empty()) return;
    const std::string native = native_path(path);
    const size_t end = is_directory ? native.size() : native.rfind('/');
    if (end == std::string::npos || end == 0) return;
    platform::CreatePrivateFolders(native.substr(0, end));  // failures are ignored
}

void create_folder(const std::string& path) { platform::CreatePrivateFolder(native_path(path)); }

bool path_exists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string native_path(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

std::string native_separator() { return "/"; }

bool copy_file(const std::string& destination, const std::string& source) {
    std::string target = destination;
    // With an existing folder out, copying in/a.txt writes out/a.txt.
    if (is_directory(destination)) {
        // Into the folder, under the source's name.
        if (!EndsWithSeparator(target)) target += native_separator();
        target += File(source).name();
    }
    return CopyRegularFile(source, target);
}

bool replace_file_contents(const std::string& path, const std::string& contents) {
    const size_t slash = path.rfind('/');
    // The folder is needed only for the final flush: a/b.txt gives a, b.txt gives the current
    // folder and /b.txt gives the root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string temp = path + ".XXXXXX";
    // mkostemp overwrites the six X characters with the name it chose, so temp holds the real file
    // name from here on.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // close and unlink may change errno, so the error of the failed step is saved around them.
    // Once close has been tried, close_fd is false: the number may already belong to a file opened
    // by another thread.
    auto fail = [&](bool close_fd) {
        const int saved = errno;
        if (close_fd) ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    };
    for (size_t done = 0; done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(true);
        done += static_cast<size_t>(n);
    }
    // mkstemp makes the file 0600 (private to the user); a file being replaced keeps its mode.
    struct stat old_state {};
    if (::stat(path.c_str(), &old_state) == 0) ::fchmod(fd, old_state.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a crash could leave the path
    // naming a file whose contents were never stored.
    if (::fsync(fd) != 0) return fail(true);
    if (::close(fd) != 0) return fail(false);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(false);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // the rename itself; a failure here leaves the new contents in place
        ::close(dir);
    }
    return true;
}
