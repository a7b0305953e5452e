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

bool CopyInto(const fs::path& from, const fs::path& to, const fs::path& skip) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (!fs::is_directory(to)) return false;
    bool ok = true;
    std::vector<fs::path> folders;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : it) {
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
            folders.push_back(entry.path());
            continue;
        }
        std::error_code copy_ec;
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, copy_ec);
        if (copy_ec) ok = false;
    }
    for (const fs::path& folder : folders) {
        if (!skip.empty() && Normal(folder.string()) == skip) continue;
        if (!CopyInto(folder, to / folder.filename(), skip)) ok = false;
    }
    return ok;
}

}  // namespace

bool CopyFolderTree(const std::string& from, const std::string& to) {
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
    return CopyInto(source, target, skipped);
}

bool MoveUserData(const std::string& new_dir, const std::string& old_dir) {
    const std::string user = AppConfig::instance().get("uid");
    MExports::release_user();
    const bool copied = CopyFolderTree(old_dir, new_dir);
    if (!copied) {
        LogSite("Common", LOG_LEVEL_ERROR, "MoveUserData")
            .write("复制用户数据失败，仍使用目录[" + old_dir + "]");
        AppConfig::instance().set_user_data_dir(old_dir);
    }
    MExports::reload_user_id(user);
    return copied;
}
