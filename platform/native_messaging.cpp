/*
 * Registers a native-messaging host by copying its manifest into the folders of the browsers
 * found, and removes those copies again. Installing and removing both ask
 * NativeMessagingHostFolders afresh, so they act on the browsers present at that moment. Neither
 * stops at the first failure; with no browser found, removing succeeds without doing anything.
 */
#include "platform/native_messaging.h"

#include <cerrno>
#include <cstdio>
#include <ios>
#include "platform/file_stream.h"
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/private_files.h"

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

}  // namespace

std::vector<std::string> NativeMessagingHostFolders() {
    std::vector<std::string> folders;
    const std::string config = ConfigFolder();
    // Without this check the browser paths would start at the root folder.
    if (config.empty()) return folders;
    for (const char* browser : kBrowsers) {
        const std::string folder = config + "/" + browser;
        // Only the browser's own folder has to exist; the subfolder may still be missing, and
        // installing creates it.
        if (IsFolder(folder)) folders.push_back(folder + "/NativeMessagingHosts");
    }
    return folders;
}

bool InstallNativeMessagingHost(const std::string& manifest_path) {
    platform::InFileStream in(manifest_path, std::ios::binary);
    if (!in) return false;
    std::stringstream manifest;
    manifest << in.rdbuf();
    if (in.bad()) return false;
    bool ok = true;
    for (const std::string& folder : NativeMessagingHostFolders()) {
        // The browser reads the manifest: readable (0644), in a folder that is not private.
        CreateSharedFolders(folder);
        if (!WriteSharedFile(folder + "/" + ManifestName(), manifest.str())) ok = false;
    }
    return ok;
}

bool RemoveNativeMessagingHost() {
    bool ok = true;
    for (const std::string& folder : NativeMessagingHostFolders()) {
        const std::string path = folder + "/" + ManifestName();
        // A copy that was never there counts as removed.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) ok = false;
    }
    return ok;
}

}  // namespace platform
