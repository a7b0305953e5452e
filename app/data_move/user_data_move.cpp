#include "app/data_move/user_data_move.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "model/mexports.h"

namespace fs = std::filesystem;

namespace {

// Normalised absolute form, existing links resolved, for comparing folders.
fs::path Normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal() : p;
}

// What a copy made that was not there before, outermost first: taken back when the copy fails.
using Made = std::vector<fs::path>;

// Makes `folder` and its missing parents, noting each level it makes.
bool MakeFolder(const fs::path& folder, Made& made) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (!fs::create_directory(*level, ec)) break;
        made.push_back(*level);
    }
    return fs::is_directory(folder, ec);
}

bool CopyInto(const fs::path& from, const fs::path& to, const fs::path& skip, Made& made) {
    if (!MakeFolder(to, made)) return false;
    bool ok = true;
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
        const fs::path target = to / entry.path().filename();
        std::error_code copy_ec;
        const bool existed = fs::exists(fs::symlink_status(target, copy_ec));
        // Noted before the copy: a copy cut short leaves part of the file.
        if (!existed) made.push_back(target);
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, copy_ec);
        if (copy_ec) ok = false;
    }
    if (ec) ok = false;
    for (const fs::path& folder : folders) {
        if (!skip.empty() && Normal(folder.string()) == skip) continue;
        if (!CopyInto(folder, to / folder.filename(), skip, made)) ok = false;
    }
    return ok;
}

// Takes back what a failed copy made, innermost first; what was there before stays.
void TakeBack(const Made& made) {
    for (auto path = made.rbegin(); path != made.rend(); ++path) {
        std::error_code ec;
        fs::remove(*path, ec);  // a folder only when empty
    }
}

bool CopyTree(const std::string& from, const std::string& to, Made& made) {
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
    return CopyInto(source, target, skipped, made);
}

}  // namespace

bool CopyFolderTree(const std::string& from, const std::string& to) {
    Made made;
    return CopyTree(from, to, made);
}

bool MoveUserData(const std::string& new_dir, const std::string& old_dir) {
    // In the move's turn: switches and sign-outs asked for after it wait, none opens a store in
    // either folder meanwhile.
    return MExports::run_data_move(new_dir, [&] {
        // The folder in effect now: a move asked for before this one may have changed it.
        const std::string from = AppConfig::instance().get_user_data_dir();
        if (from != old_dir) {
            LogSite("Common", LOG_LEVEL_INFO, "MoveUserData").write("用户数据目录已是[" + from + "]，从此目录复制");
        }
        Made made;
        if (!CopyTree(from, new_dir, made)) {
            LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData").write("复制用户数据失败，仍使用目录[" + from + "]");
            TakeBack(made);
            return false;
        }
        // The new folder takes effect only now that its copy is whole: a start after a copy cut
        // short still reads the old one. A setting the file refuses leaves the old one in effect.
        if (MExports::set_app_data_dir(new_dir)) return true;
        TakeBack(made);
        return false;
    });
}
