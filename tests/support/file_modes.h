#pragma once
// What a run created under the test's home folders, and which of it others may read: a snapshot
// of every entry (links not followed) before the run, compared with one after it.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kesto::test {

// The folders a program writes the user's things to, as the test environment sets them.
inline std::vector<std::filesystem::path> UserFolders() {
    std::vector<std::filesystem::path> out;
    for (const char* name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* v = std::getenv(name); v && *v) out.emplace_back(v);
    return out;
}

// Every entry below `folders` with its mode.
inline std::map<std::string, mode_t> ModesBelow(const std::vector<std::filesystem::path>& folders) {
    std::map<std::string, mode_t> out;
    for (const auto& folder : folders) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) out[it->path().string()] = st.st_mode;
        }
    }
    return out;
}

// The entries that are new in `after` (or whose mode changed) and have group or other bits,
// except those whose path contains one of `shared` (files made for other programs on purpose).
inline std::vector<std::string> NewEntriesOpenToOthers(const std::map<std::string, mode_t>& before,
                                                       const std::map<std::string, mode_t>& after,
                                                       const std::vector<std::string>& shared = {}) {
    std::vector<std::string> out;
    for (const auto& [path, mode] : after) {
        auto was = before.find(path);
        if (was != before.end() && was->second == mode) continue;
        if ((mode & 077) == 0) continue;
        bool exempt = false;
        for (const auto& s : shared) exempt = exempt || path.find(s) != std::string::npos;
        if (!exempt) out.push_back(path);
    }
    return out;
}

}  // namespace kesto::test
