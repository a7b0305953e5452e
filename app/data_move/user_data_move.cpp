#include "app/data_move/user_data_move.h"

#include "app/data_move/copy_journal.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "base/logger.h"
#include "model/mexports.h"
#include "platform/private_files.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_observer_mutex;
std::function<void(DataMoveStep, const std::string&)> g_observer;  // guarded by g_observer_mutex

void Observe(DataMoveStep step, const fs::path& path) {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    if (g_observer) g_observer(step, path.string());
}

// Normalised absolute form, existing links resolved, for comparing folders.
fs::path Normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal() : p;
}

bool SameFolder(const std::string& a, const std::string& b) { return a == b || Normal(a) == Normal(b); }

// A folder on each file system the copy wrote to: flushed once the copy is written.
using FileSystems = std::map<dev_t, fs::path>;

void NoteFileSystem(const fs::path& folder, FileSystems& written) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) written.emplace(st.st_dev, folder);
}

// Every file's data and every folder's entries on the file systems written to, on disk. One
// flush for the whole copy: a flush per file costs a journal commit each, minutes for a folder of
// a hundred thousand files.
bool FlushToDisk(const FileSystems& written) {
    for (const auto& [device, folder] : written) {
        int fd;
        do {
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return false;
        const bool flushed = ::syncfs(fd) == 0;
        ::close(fd);
        if (!flushed) return false;
        Observe(DataMoveStep::kFlushed, folder);
    }
    return true;
}

bool MakeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

// A link where the copy must write would carry the user's data, or its writes, out of the target:
// the move fails instead, with one line naming it.
void SayLinkInTarget(const fs::path& path) {
    LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("数据迁移目标中的[" + path.string() + "]是链接，不写入");
}

// Whether `folder` is no link and, when it exists, a folder.
bool NoLinkAt(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return true;
    if (S_ISLNK(st.st_mode)) SayLinkInTarget(folder);
    return false;
}

// The folder `name` in the open target folder `parent` (`path` its path, for the log), never
// through a link; -1 when it is not a real folder.
int OpenTargetFolder(int parent, const std::string& name, const fs::path& path) {
    int fd;
    do {
        fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP) SayLinkInTarget(path);
    return fd;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool CopyBytes(int in, int out, off_t size) {
    off_t done = 0;
    // The kernel copies file to file; a file system that does not is copied through a buffer.
    while (done < size) {
        const ssize_t n = ::sendfile(out, in, nullptr, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) break;
        if (n <= 0) return n == 0;
        done += n;
    }
    if (done >= size) return true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            written += w;
        }
    }
}

// Copies the file `from` to `name` in the open target folder `folder` (`path` its path), created
// with the source's mode or overwritten in place. A link there, symbolic or hard, is never
// written through: the copy fails.
bool CopyFileInto(const fs::path& from, int folder, const std::string& name, const fs::path& path) {
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat source {};
    if (in.get() < 0 || ::fstat(in.get(), &source) != 0 || !S_ISREG(source.st_mode)) return false;
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      source.st_mode & 07777);
    } while (fd < 0 && errno == EINTR);
    const FileDescriptor out(fd);
    if (fd < 0) {
        if (errno == ELOOP) SayLinkInTarget(path);
        return false;
    }
    struct stat target {};
    if (::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) return false;
    if (target.st_nlink > 1) {
        SayLinkInTarget(path);
        return false;
    }
    return ::ftruncate(fd, 0) == 0 && CopyBytes(in.get(), fd, source.st_size) &&
           ::fchmod(fd, source.st_mode & 07777) == 0;
}

// What one copy needs besides its folders: the source folder left out (the target inside it),
// the move's own note (never copied), the journal of what it makes, the file systems it wrote to.
struct CopyRun {
    fs::path skip;
    fs::path record;
    fs::path source_journal;  // a journal a copy into the source left there: never copied
    CopyJournal* journal = nullptr;
    FileSystems written;
};

// Whether the journal, if any, lists `name` in the target folder `folder` (the path `rel` below
// the target) before the copy makes it; a path that is there already is overwritten, not made,
// and never listed.
bool NoteIfNew(int folder, const std::string& name, const std::string& rel, CopyRun& run) {
    if (run.journal == nullptr) return true;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    return run.journal->Note(rel);
}

// Copies the tree of `from` into `to` (the path `rel` below the target, an existing folder open
// as `to_fd`), the folder's files before its sub-folders. Every level of the target is reached
// from its parent without following a link.
bool CopyInto(const fs::path& from, const fs::path& to, int to_fd, const std::string& rel, CopyRun& run) {
    NoteFileSystem(to, run.written);
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
            folders.push_back(entry.path());
            continue;
        }
        if (entry.path() == run.record || entry.path() == run.source_journal) continue;
        // A pipe, socket or device holds no data to copy (a pipe the program set aside where its
        // own file belonged among them): left out, never opened.
        if (fs::is_other(entry.status(type_ec))) continue;
        const std::string name = entry.path().filename().string();
        const fs::path target = to / name;
        if (!NoteIfNew(to_fd, name, rel.empty() ? name : rel + "/" + name, run)) return false;
        if (!CopyFileInto(entry.path(), to_fd, name, target)) return false;
        Observe(DataMoveStep::kFileCopied, target);
    }
    if (ec) return false;
    for (const fs::path& folder : folders) {
        if (!run.skip.empty() && Normal(folder.string()) == run.skip) continue;
        const std::string name = folder.filename().string();
        const std::string folder_rel = rel.empty() ? name : rel + "/" + name;
        const fs::path target = to / name;
        if (!NoteIfNew(to_fd, name, folder_rel, run)) return false;
        if (::mkdirat(to_fd, name.c_str(), platform::kPrivateFolderMode) != 0 && errno != EEXIST) return false;
        const FileDescriptor sub(OpenTargetFolder(to_fd, name, target));
        if (sub.get() < 0 || !CopyInto(folder, target, sub.get(), folder_rel, run)) return false;
    }
    return true;
}

bool CopyTree(const std::string& from, const std::string& to, CopyJournal* journal) {
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return false;
    const fs::path source = Normal(from);
    const fs::path target = Normal(to);
    if (source == target) return true;
    CopyRun run;
    // The target inside the source: its own content is not copied into itself.
    if (std::mismatch(source.begin(), source.end(), target.begin(), target.end()).first == source.end())
        run.skip = target;
    run.record = Normal(DataMoveRecord::path());
    run.source_journal = source / kCopyJournalName;
    run.journal = journal;
    // The target's own name in its folder, which the request may have made just before.
    NoteFileSystem(target.parent_path(), run.written);
    if (!NoLinkAt(to) || !MakeFolders(to)) return false;
    const FileDescriptor root(OpenTargetFolder(AT_FDCWD, to, to));
    if (root.get() < 0 || !CopyInto(source, target, root.get(), "", run)) return false;
    return FlushToDisk(run.written);
}

// Takes back what the copy of `entry` made, and says in the process log what stayed (one line for
// the lot) or why the target was left as it is.
TakeBackResult::Outcome TakeBackAndSay(const DataMoveRecord::Entry& entry) {
    const TakeBackResult result = TakeBackCopy(entry.to, entry.marker);
    switch (result.outcome) {
        case TakeBackResult::kDone:
            break;
        case TakeBackResult::kNotOurs:
            LogSite("Common", LOG_LEVEL_WARN, "TakeBackCopy")
                .write("数据迁移记录中的目录[" + entry.to + "]没有这次复制留下的标记，其中的文件都未删除");
            break;
        case TakeBackResult::kProtected:
            LogSite("Common", LOG_LEVEL_WARN, "TakeBackCopy")
                .write("数据迁移记录中的目录[" + entry.to + "]是根目录或主目录，其中的文件都未删除");
            break;
        case TakeBackResult::kIncomplete: {
            std::string named;
            for (const std::string& path : result.first_stayed) named += (named.empty() ? "" : "、") + path;
            if (result.stayed > result.first_stayed.size()) named += " 等";
            LogSite("Common", LOG_LEVEL_ERROR, "TakeBackCopy")
                .write("数据迁移复制到[" + entry.to + "]的文件有" + std::to_string(result.stayed) +
                       "个未能删除（" + result.error + "），下次启动时再试：" + named);
            break;
        }
    }
    return result.outcome;
}

// Takes back a copy that did not end, and drops its note unless something of it stayed.
bool TakeBackAndForget(const DataMoveRecord::Entry& entry) {
    if (TakeBackAndSay(entry) == TakeBackResult::kIncomplete) return false;
    DataMoveRecord::Remove(entry.to);
    return true;
}

std::optional<DataMoveRecord::Entry> UnfinishedCopyInto(const std::string& folder) {
    for (DataMoveRecord::Entry& entry : DataMoveRecord::Read())
        if (SameFolder(entry.to, folder)) return std::move(entry);
    return std::nullopt;
}

// The move itself, in its turn: the copy from the folder in effect, then the setting.
bool CopyAndStore(const std::string& new_dir, const std::string& from) {
    if (SameFolder(from, new_dir)) return MExports::set_app_data_dir(new_dir);
    // Nothing to copy: the new folder is not even made.
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("复制用户数据失败，仍使用目录[" + from + "]");
        return false;
    }
    // Nor is anything noted or marked in a folder that is a link to another.
    if (!NoLinkAt(new_dir)) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("复制用户数据失败，仍使用目录[" + from + "]");
        return false;
    }
    DataMoveRecord::Entry entry{new_dir, from, NewCopyToken()};
    bool go_on = false;
    std::string earlier_note;  // the earlier copy's note under another spelling of the folder
    // A copy into this folder that did not end is taken back first; what of it stays remains
    // listed in the journal this copy continues, and noted under this copy's note.
    if (std::optional<DataMoveRecord::Entry> earlier = UnfinishedCopyInto(new_dir)) {
        if (TakeBackAndSay(*earlier) == TakeBackResult::kIncomplete) {
            entry.marker = earlier->marker;
            go_on = true;
        }
        if (earlier->to != new_dir) earlier_note = earlier->to;
        if (!go_on && !earlier_note.empty()) DataMoveRecord::Remove(earlier_note);
    }
    // Noted before anything is copied: a kill from now on leaves a copy the next start finds.
    if (!DataMoveRecord::Add(entry)) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("未能记录数据迁移，仍使用目录[" + from + "]");
        return false;
    }
    if (go_on && !earlier_note.empty()) DataMoveRecord::Remove(earlier_note);
    CopyJournal journal;
    if (!MakeFolders(fs::path(new_dir)) || !journal.Open(new_dir, entry.marker, go_on, [](const std::string& made) {
            Observe(DataMoveStep::kJournalMade, made);
        })) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData")
            .write("未能在目录[" + new_dir + "]中记录复制，仍使用目录[" + from + "]");
        if (!go_on) DataMoveRecord::Remove(new_dir);
        return false;
    }
    const bool copied = CopyTree(from, new_dir, &journal);
    journal.Close();
    if (!copied) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("复制用户数据失败，仍使用目录[" + from + "]");
        TakeBackAndForget(entry);
        return false;
    }
    // The new folder takes effect only now that its copy is whole and on disk: a start after a
    // copy cut short still reads the old one. A setting the file refuses leaves the old one.
    if (!MExports::set_app_data_dir(new_dir)) {
        TakeBackAndForget(entry);
        return false;
    }
    RemoveCopyJournal(new_dir, entry.marker);
    DataMoveRecord::Remove(new_dir);
    return true;
}

}  // namespace

bool CopyFolderTree(const std::string& from, const std::string& to) { return CopyTree(from, to, nullptr); }

void SetDataMoveObserverForTesting(std::function<void(DataMoveStep step, const std::string& path)> observer) {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    g_observer = std::move(observer);
}

DataMoveEnd RunDataMove(const std::string& new_dir, const std::string& old_dir) {
    DataMoveEnd end;
    std::string from;
    // In the move's turn: switches and sign-outs asked for after it wait, none opens a store in
    // either folder meanwhile.
    end.moved = MExports::run_data_move(new_dir, [&] {
        // The folder in effect now: a move asked for before this one may have changed it.
        from = AppConfig::instance().get_user_data_dir();
        if (from != old_dir) {
            LogSite("Common", LOG_LEVEL_INFO, "MoveUserData").write("用户数据目录已是[" + from + "]，从此目录复制");
        }
        return CopyAndStore(new_dir, from);
    });
    if (end.moved) {
        end.newdir = new_dir;
        end.olddir = from;
    } else {
        end.newdir = end.olddir = AppConfig::instance().get_user_data_dir();
    }
    return end;
}

bool MoveUserData(const std::string& new_dir, const std::string& old_dir) { return RunDataMove(new_dir, old_dir).moved; }

bool TakeBackUnfinishedDataMoves() {
    const std::string in_effect = AppConfig::instance().get_user_data_dir();
    bool all = true;
    for (const DataMoveRecord::Entry& entry : DataMoveRecord::Read()) {
        // Killed after the setting named it: the copy was whole.
        if (SameFolder(entry.to, in_effect)) {
            RemoveCopyJournal(entry.to, entry.marker);
            DataMoveRecord::Remove(entry.to);
            continue;
        }
        if (!TakeBackAndForget(entry)) all = false;
    }
    return all;
}
