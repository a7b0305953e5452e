#include "bridge/data_folder.h"

#include <unistd.h>

#include <filesystem>

#include "platform/private_files.h"

namespace bridge {

namespace fs = std::filesystem;

bool CreateWritableFolder(const std::string& folder, std::string* made) {
    std::error_code ec;
    fs::path outermost;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        outermost = p;
        if (p == p.parent_path()) break;
    }
    platform::CreatePrivateFolders(folder);  // it will hold the user's data
    if (made) *made = fs::is_directory(outermost, ec) ? outermost.string() : std::string();
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void TakeBackFolder(const std::string& folder, const std::string& made) {
    if (made.empty()) return;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        fs::remove(p, ec);  // a folder only when empty; a level never made is passed over
        if (ec) return;
        if (p == fs::path(made) || p == p.parent_path()) return;
    }
}

bool SingleEntryName(const std::string& name) {
    constexpr size_t kMaxNameBytes = 255;
    return name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace bridge
