#include "bridge/data_folder.h"

#include <unistd.h>

#include <filesystem>

#include "platform/private_files.h"

namespace bridge {

bool CreateWritableFolder(const std::string& folder) {
    std::error_code ec;
    platform::CreatePrivateFolders(folder);  // it will hold the user's data
    return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool SingleEntryName(const std::string& name) {
    constexpr size_t kMaxNameBytes = 255;
    return name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace bridge
