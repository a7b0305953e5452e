#include "app/data_move/copy_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>


namespace fs = std::filesystem;

namespace {

constexpr size_t kFirstStayed = 5;

std::string JournalPath(const std::string& target) { return (fs::path(target) / kCopyJournalName).string(); }

// A token is a part of a file name: never empty, never a folder's.
bool UsableToken(const std::string& token) { return !token.empty() && token.find('/') == std::string::npos; }

// The journal before its token is in it: the token in its name.
std::string UnplacedJournalPath(const std::string& target, const std::string& token) {
    return JournalPath(target) + "." + token;
}

// Removes the journal a kill left before it was put in place; whether there was one.
bool RemoveUnplacedJournal(const std::string& target, const std::string& token) {
    const std::string unplaced = UnplacedJournalPath(target, token);
    struct stat st {};
    if (::lstat(unplaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::unlink(unplaced.c_str()) == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The paths the journal in `target` lists, when it is a plain file of this user's there under
// `token`, and when it was last written. A last entry without its NUL was cut short by a kill
// before the copy made it.
std::optional<std::vector<std::string>> ReadJournal(const std::string& target, const std::string& token,
                                                    timespec* written = nullptr) {
    if (!UsableToken(token)) return std::nullopt;
    const std::string file = JournalPath(target);
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    bool read_whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    for (char buffer[65536]; read_whole;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read_whole = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!read_whole) return std::nullopt;
    if (written) *written = st.st_mtim;
    const size_t line_end = std::min(text.find('\n'), text.size());
    if (text.compare(0, line_end, token) != 0) return std::nullopt;
    std::vector<std::string> paths;
    for (size_t start = line_end + 1; start < text.size();) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos) break;
        paths.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// A listed path is taken at its word only inside the target: relative, without "." or ".." parts,
// and reached through real folders, never through a link.
bool InsideTarget(const fs::path& target, const std::string& relative) {
    if (relative.empty() || relative.front() == '/') return false;
    fs::path at = target;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        start = slash + 1;
    }
}

// Normalised absolute form, existing links resolved, without a trailing separator.
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::path(path).lexically_normal();
    while (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

std::vector<std::string> HomeFolders() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(home);
    struct passwd pwd {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pwd, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        homes.emplace_back(result->pw_dir);
    return homes;
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void NoteStayed(TakeBackResult& result, const fs::path& path, int error) {
    if (result.stayed++ == 0) result.error = std::strerror(error);
    if (result.first_stayed.size() < kFirstStayed) result.first_stayed.push_back(path.string());
}

}  // namespace

std::string NewCopyToken() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

CopyJournal::~CopyJournal() { Close(); }

bool CopyJournal::Open(const std::string& target, const std::string& token, bool go_on,
                       const std::function<void(const std::string& path)>& made) {
    Close();
    if (!UsableToken(token)) return false;
    const std::string file = JournalPath(target);
    if (go_on && ReadJournal(target, token)) {
        fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        return fd_ >= 0;
    }
    // Written whole under a name of the token's, then put in place: a kill never leaves the
    // journal without its token, and what it leaves under that name the take-back knows as ours.
    const std::string unplaced = UnplacedJournalPath(target, token);
    if (::unlink(unplaced.c_str()) != 0 && errno != ENOENT) return false;
    fd_ = ::open(unplaced.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return false;
    if (made) made(unplaced);
    // On disk before the copy writes anything: a note whose target lacks its mark removes nothing.
    if (!WriteAll(fd_, token + "\n") || ::fsync(fd_) != 0 || ::rename(unplaced.c_str(), file.c_str()) != 0) {
        Close();
        ::unlink(unplaced.c_str());
        return false;
    }
    if (!SyncFolder(target)) {
        Close();
        return false;
    }
    return true;
}

bool CopyJournal::Note(const std::string& relative) {
    // One write per path, before the path is made: a kill never leaves a made path unlisted.
    return fd_ >= 0 && WriteAll(fd_, relative + std::string(1, '\0'));
}

void CopyJournal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ProtectedFolder(const std::string& folder) {
    if (folder.empty() || !fs::path(folder).is_absolute()) return true;
    const fs::path normal = Resolved(folder);
    if (normal == normal.root_path()) return true;
    for (const std::string& home : HomeFolders()) {
        const fs::path home_path = Resolved(home);
        // The home folder itself or a folder above it.
        if (std::mismatch(normal.begin(), normal.end(), home_path.begin(), home_path.end()).first == normal.end())
            return true;
    }
    return false;
}

TakeBackResult TakeBackCopy(const std::string& target, const std::string& token) {
    TakeBackResult result;
    if (ProtectedFolder(target)) {
        result.outcome = TakeBackResult::kProtected;
        return result;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return result;
    timespec journal_written {};
    const std::optional<std::vector<std::string>> paths = ReadJournal(target, token, &journal_written);
    // A copy killed before its journal was in place made nothing else there.
    const bool unplaced = UsableToken(token) && RemoveUnplacedJournal(target, token);
    if (!paths) {
        if (!unplaced) result.outcome = TakeBackResult::kNotOurs;
        return result;
    }
    const fs::path root(target);
    // Latest first: what a folder of the copy holds goes before the folder.
    for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
        if (!InsideTarget(root, *it)) continue;
        const fs::path path = root / *it;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) NoteStayed(result, path, errno);
            continue;
        }
        // Each file of the copy was written before the next path was noted: one written after the
        // journal's last note is someone else's since (all but the last path, which the copy may
        // have been writing when it stopped).
        if (!S_ISDIR(st.st_mode) && it != paths->rbegin() && Later(st.st_mtim, journal_written)) continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder holding what the copy did not make is not the copy's to remove.
            if (::rmdir(path.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
                NoteStayed(result, path, errno);
        } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            NoteStayed(result, path, errno);
        }
    }
    if (result.stayed == 0 && ::unlink(JournalPath(target).c_str()) != 0 && errno != ENOENT)
        NoteStayed(result, JournalPath(target), errno);
    if (result.stayed != 0) result.outcome = TakeBackResult::kIncomplete;
    return result;
}

bool RemoveCopyJournal(const std::string& target, const std::string& token) {
    if (!ReadJournal(target, token)) return true;
    return ::unlink(JournalPath(target).c_str()) == 0 || errno == ENOENT;
}
