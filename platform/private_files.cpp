#include "platform/private_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/damaged_file.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr mode_t kGroupOther = 077;
// Deeper trees are not the program's: its own folders are a few levels deep.
constexpr int kMaxDepth = 64;

std::mutex& RefusedLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& RefusedFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// "\" read as "/", repeated separators collapsed, no trailing one (except for "/" itself).
std::string Normalized(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mode without group and other bits, for a file or folder of this user that has some.
bool NeedsTightening(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & kGroupOther) != 0;
}

mode_t Tightened(const struct stat& st) { return st.st_mode & 07777 & ~kGroupOther; }

// One level with exactly `mode` (a umask can only take bits away from what mkdir gets).
bool MakeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        ::chmod(path.c_str(), mode);
        return true;
    }
    return errno == EEXIST && IsFolder(path);
}

// Whether the helpers may create or write at `path` (errno set when not).
bool MayWrite(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (IsRefusedPath(path)) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& folder, mode_t mode) {
    const std::string path = Normalized(folder);
    if (!MayWrite(path)) return false;
    if (IsFolder(path)) return true;
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string level = pos == std::string::npos ? path : path.substr(0, pos);
        if (!IsFolder(level) && !MakeFolder(level, mode)) return false;
        if (pos == std::string::npos) return true;
    }
}

// Writes every byte; false with errno.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rename itself reaches the disk with its folder; a failure leaves the new file in place.
void SyncParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

bool ReplaceWhole(const std::string& link_or_path, const std::string& bytes, mode_t mode) {
    if (!MayWrite(link_or_path)) return false;
    // Where a read of it comes from: a link to the user's own file is written through and kept.
    const std::string path = SettingsWriteTarget(link_or_path);
    if (path.empty() || !MayWrite(path)) return false;
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd;
    do {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Exactly `mode`: a stale temporary file keeps its own, and a umask may have taken bits.
    // Synced before the rename: after a crash the name holds the old bytes or all the new ones.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    SyncParentFolder(path);
    return true;
}

// Seconds since the epoch at which process `pid` started; -1 when unknown.
long long ProcessStartTime(long pid) {
    static const long long boot = [] {
        std::FILE* f = std::fopen("/proc/stat", "re");
        long long value = -1;
        if (!f) return value;
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "btime %lld", &value) == 1) break;
        }
        std::fclose(f);
        return value;
    }();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || ticks <= 0) return -1;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return -1;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const char* rest = std::strrchr(buffer, ')');
    if (!rest) return -1;
    unsigned long long start_ticks = 0;
    // Field 22 (start time) is the 20th after the name.
    if (std::sscanf(rest + 1, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                    &start_ticks) != 1)
        return -1;
    return boot + static_cast<long long>(start_ticks / static_cast<unsigned long long>(ticks));
}

// Whether the temporary file `st` could still belong to a running writer with `pid`.
bool WriterMayLive(long pid, const struct stat& st) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    const long long started = ProcessStartTime(pid);
    // A process that started after the file's last write reuses the pid of a gone writer.
    return started < 0 || started <= static_cast<long long>(st.st_mtim.tv_sec) + 1;
}

// "<pid>.<n>" with both numbers in decimal: the pid, else -1.
long TemporaryPid(const std::string& suffix) {
    const size_t dot = suffix.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == suffix.size() || dot > 9) return -1;
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (i != dot && (suffix[i] < '0' || suffix[i] > '9')) return -1;
    }
    const long pid = std::stol(suffix.substr(0, dot));
    return pid > 0 ? pid : -1;
}

void Refuse(const std::string& folder, const char* why) {
    {
        std::lock_guard<std::mutex> guard(RefusedLock());
        auto& folders = RefusedFolders();
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return;
        folders.push_back(folder);
    }
    std::fprintf(stderr, "kesto: refusing to use the folder %s: %s\n", folder.c_str(), why);
}

// Removes group and other bits from the open folder `fd` and from everything of this user's
// below it. Symbolic links are neither followed nor changed; another user's entries are left
// alone (root could change them, and must not).
void TightenTree(int fd, int depth) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
    if (NeedsTightening(st)) ::fchmod(fd, Tightened(st));
    if (depth >= kMaxDepth) return;
    const int list_fd = ::dup(fd);
    if (list_fd < 0) return;
    DIR* dir = ::fdopendir(list_fd);
    if (!dir) {
        ::close(list_fd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat child;
        if (::fstatat(fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(child.st_mode)) {
            folders.push_back(name);
        } else if (!S_ISLNK(child.st_mode) && NeedsTightening(child)) {
            ::fchmodat(fd, name.c_str(), Tightened(child), 0);
        }
    }
    ::closedir(dir);
    for (const auto& name : folders) {
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        TightenTree(child, depth + 1);
        ::close(child);
    }
}

}  // namespace

bool CreatePrivateFolders(const std::string& folder) { return MakeFolders(folder, kPrivateFolderMode); }

bool CreatePrivateFolder(const std::string& folder) {
    const std::string path = Normalized(folder);
    return MayWrite(path) && MakeFolder(path, kPrivateFolderMode);
}

bool CreateSharedFolders(const std::string& folder) { return MakeFolders(folder, kSharedFolderMode); }

int OpenPrivateFile(const std::string& path, int flags) {
    if (!MayWrite(path)) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const int saved = errno;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && NeedsTightening(st)) {
        ::fchmod(fd, Tightened(st));
    }
    errno = saved;
    return fd;
}

bool PreparePrivateFile(const std::string& path) {
    // Creating and tightening need no read or write permission on an existing file: try both.
    int fd = OpenPrivateFile(path, O_RDONLY | O_CREAT | O_NOCTTY);
    if (fd < 0 && errno == EACCES && !IsRefusedPath(path)) {
        fd = OpenPrivateFile(path, O_WRONLY | O_CREAT | O_NOCTTY);
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool WritePrivateFile(const std::string& path, const std::string& bytes) {
    return ReplaceWhole(path, bytes, kPrivateFileMode);
}

bool WriteSharedFile(const std::string& path, const std::string& bytes) {
    return ReplaceWhole(path, bytes, kSharedFileMode);
}

namespace {

int RemoveStaleTemporariesBeside(const std::string& path) {
    const std::string normal = Normalized(path);
    const size_t slash = normal.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : normal.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? normal : normal.substr(slash + 1)) + ".tmp.";
    if (IsRefusedPath(folder)) return 0;
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    const int list_fd = ::dup(dir_fd);
    DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!dir) {
        if (list_fd >= 0) ::close(list_fd);
        ::close(dir_fd);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const long pid = TemporaryPid(name.substr(prefix.size()));
        if (pid < 0) continue;
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!WriterMayLive(pid, st)) stale.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& name : stale) {
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
    }
    ::close(dir_fd);
    return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& path) {
    int removed = RemoveStaleTemporariesBeside(path);
    // A link's writes happen beside the file it names.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) removed += RemoveStaleTemporariesBeside(real);
        std::free(real);
    }
    return removed;
}

std::vector<std::string> ProgramFolders() {
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& base, const char* name) {
        if (base.empty()) return;
        const std::string folder = Normalized(base + "/" + name);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    };
    add(AppDataFolder(), "kesto");
    add(ConfigFolder(), "kesto");
    add(CacheFolder(), "kesto");
    add(StateFolder(), "kesto");
    add(TempFolder(), "kesto_cef_temp");
    return folders;
}

bool SecureProgramFolder(const std::string& folder, bool create) {
    const std::string path = Normalized(folder);
    if (!MayWrite(path)) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || !create) return false;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 &&
            !MakeFolders(path.substr(0, slash), kPrivateFolderMode)) {
            return false;
        }
        if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return false;
        // Whatever is there now is checked like a folder found at start.
        if (::lstat(path.c_str(), &st) != 0) return false;
    }
    const char* why = nullptr;
    if (S_ISLNK(st.st_mode)) {
        why = "it is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
        why = "it is not a folder";
    } else if (st.st_uid != ::geteuid()) {
        why = "it belongs to another user";
    }
    if (why) {
        Refuse(path, why);
        errno = EACCES;
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    TightenTree(fd, 0);
    ::close(fd);
    return true;
}

bool SecureProgramFolders() {
    bool ok = true;
    for (const auto& folder : ProgramFolders()) {
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0) continue;  // made private when first created
        if (!SecureProgramFolder(folder, false)) ok = false;
    }
    return ok;
}

bool IsRefusedPath(const std::string& path) {
    const std::string normal = Normalized(path);
    std::lock_guard<std::mutex> guard(RefusedLock());
    for (const auto& folder : RefusedFolders()) {
        if (normal.compare(0, folder.size(), folder) != 0) continue;
        if (normal.size() == folder.size() || normal[folder.size()] == '/') return true;
    }
    return false;
}

void ResetRefusedFoldersForTesting() {
    std::lock_guard<std::mutex> guard(RefusedLock());
    RefusedFolders().clear();
}

}  // namespace platform
