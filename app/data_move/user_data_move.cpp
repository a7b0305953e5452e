#include "app/data_move/user_data_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "base/logger.h"
#include "model/mexports.h"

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

// Copies the tree of `from` into `to`, the folder's files before its sub-folders. `skip`: a
// folder of the source left out (the target inside it); `record`: the move's own note, never
// copied.
bool CopyInto(const fs::path& from, const fs::path& to, const fs::path& skip, const fs::path& record,
              FileSystems& written) {
    if (!MakeFolders(to)) return false;
    NoteFileSystem(to, written);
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
        if (entry.path() == record) continue;
        const fs::path target = to / entry.path().filename();
        std::error_code copy_ec;
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, copy_ec);
        if (copy_ec) return false;
        Observe(DataMoveStep::kFileCopied, target);
    }
    if (ec) return false;
    for (const fs::path& folder : folders) {
        if (!skip.empty() && Normal(folder.string()) == skip) continue;
        if (!CopyInto(folder, to / folder.filename(), skip, record, written)) return false;
    }
    return true;
}

bool CopyTree(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return false;
    const fs::path source = Normal(from);
    const fs::path target = Normal(to);
    if (source == target) return true;
    // The target inside the source: its own content is not copied into itself.
    fs::path skipped;
    if (std::mismatch(source.begin(), source.end(), target.begin(), target.end()).first == source.end())
        skipped = target;
    FileSystems written;
    // The target's own name in its folder, which the request may have made just before.
    NoteFileSystem(target.parent_path(), written);
    if (!CopyInto(source, target, skipped, Normal(DataMoveRecord::path()), written)) return false;
    return FlushToDisk(written);
}

// What lies below `folder` now, as paths relative to it ("/"-separated).
std::vector<std::string> ListBelow(const fs::path& folder) {
    std::vector<std::string> listed;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return listed;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        listed.push_back(it->path().lexically_relative(folder).generic_string());
    }
    return listed;
}

void LogKept(const fs::path& path, const std::error_code& error) {
    LogSite("Common", LOG_LEVEL_ERROR, "TakeBackCopy")
        .write("未能删除数据迁移复制的文件[" + path.string() + "]：" + error.message());
}

// Removes below `folder` (the path `rel` below the target) what the copy made: a path the source
// has too and the target did not hold before. Whether all of it went; each path that stays is
// logged.
bool TakeBackBelow(const fs::path& folder, const std::string& rel, const fs::path& source, bool source_gone,
                   const std::set<std::string>& kept) {
    bool all = true;
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        LogKept(folder, ec);
        return false;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string entry_rel = rel.empty() ? name : rel + "/" + name;
        std::error_code type_ec;
        const bool is_folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
        const bool was_there = kept.count(entry_rel) != 0;
        const bool copied = !was_there && (source_gone || fs::exists(fs::symlink_status(source / entry_rel, type_ec)));
        if (is_folder && (was_there || copied)) {
            if (!TakeBackBelow(entry.path(), entry_rel, source, source_gone, kept)) all = false;
        }
        if (!copied) continue;
        std::error_code remove_ec;
        fs::remove(entry.path(), remove_ec);
        // A folder holding what is not the copy's stays without a word: it is not ours.
        if (remove_ec && remove_ec != std::errc::directory_not_empty && remove_ec != std::errc::no_such_file_or_directory) {
            LogKept(entry.path(), remove_ec);
            all = false;
        }
    }
    return all;
}

bool TakeBackCopy(const DataMoveRecord::Entry& entry) {
    std::error_code ec;
    const fs::path target(entry.to);
    if (!fs::exists(fs::symlink_status(target, ec))) return true;
    // Without its source the copy's paths cannot be told apart: all but what was there before.
    const bool source_gone = !fs::is_directory(entry.from, ec);
    const std::set<std::string> kept(entry.kept.begin(), entry.kept.end());
    return TakeBackBelow(target, "", fs::path(entry.from), source_gone, kept);
}

// Takes back a copy that did not end, and drops its note once nothing of it is left.
bool TakeBackAndForget(const DataMoveRecord::Entry& entry) {
    if (!TakeBackCopy(entry)) {
        LogSite("Common", LOG_LEVEL_ERROR, "TakeBackCopy")
            .write("数据迁移复制到[" + entry.to + "]的文件未能全部删除，下次启动时再试");
        return false;
    }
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
    DataMoveRecord::Entry entry{new_dir, from, {}};
    // A copy into this folder that did not end is taken back first; what the folder held before
    // it is what it holds before this one.
    if (std::optional<DataMoveRecord::Entry> earlier = UnfinishedCopyInto(new_dir)) {
        TakeBackCopy(*earlier);
        entry.kept = std::move(earlier->kept);
        if (earlier->to != new_dir) DataMoveRecord::Remove(earlier->to);
    } else {
        entry.kept = ListBelow(new_dir);
    }
    // Noted before anything is copied: a kill from now on leaves a copy the next start finds.
    if (!DataMoveRecord::Add(entry)) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("未能记录数据迁移，仍使用目录[" + from + "]");
        return false;
    }
    if (!CopyTree(from, new_dir)) {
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
    DataMoveRecord::Remove(new_dir);
    return true;
}

}  // namespace

bool CopyFolderTree(const std::string& from, const std::string& to) { return CopyTree(from, to); }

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
            DataMoveRecord::Remove(entry.to);
            continue;
        }
        if (!TakeBackAndForget(entry)) all = false;
    }
    return all;
}
