#include "platform/native_messaging.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace platform {
namespace {

// Configuration folders of the Chromium-family browsers, relative to the configuration folder.
constexpr const char* kBrowsers[] = {
    "google-chrome",     "google-chrome-beta", "google-chrome-unstable",
    "chromium",          "BraveSoftware/Brave-Browser", "microsoft-edge",
    "microsoft-edge-beta", "vivaldi",
};

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ManifestName() { return std::string(kNativeMessagingHostName) + ".json"; }

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << bytes;
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> NativeMessagingHostFolders() {
    std::vector<std::string> folders;
    const std::string config = ConfigFolder();
    if (config.empty()) return folders;
    for (const char* browser : kBrowsers) {
        const std::string folder = config + "/" + browser;
        if (IsFolder(folder)) folders.push_back(folder + "/NativeMessagingHosts");
    }
    return folders;
}

bool InstallNativeMessagingHost(const std::string& manifest_path) {
    std::ifstream in(manifest_path, std::ios::binary);
    if (!in) return false;
    std::stringstream manifest;
    manifest << in.rdbuf();
    if (in.bad()) return false;
    bool ok = true;
    for (const std::string& folder : NativeMessagingHostFolders()) {
        ::mkdir(folder.c_str(), 0755);
        if (!WriteFileAtomically(folder + "/" + ManifestName(), manifest.str())) ok = false;
    }
    return ok;
}

bool RemoveNativeMessagingHost() {
    bool ok = true;
    for (const std::string& folder : NativeMessagingHostFolders()) {
        const std::string path = folder + "/" + ManifestName();
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) ok = false;
    }
    return ok;
}

}  // namespace platform
