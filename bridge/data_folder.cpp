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

}  // namespace bridge
