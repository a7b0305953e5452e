/*
 * Finds the per-user folders from environment variables, with fallbacks below the home folder, and
 * locates the running executable through /proc. The fallbacks go through UnderHome to HomeFolder,
 * so an unknown home makes them empty instead of pointing at the root. The environment is read on
 * each call and nothing is cached.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

// Keeps a lone "/": "/home/a//" becomes "/home/a", and "//" becomes "/".
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An XDG folder variable: only absolute values count.
std::string XdgFolder(const char* name) {
    std::string value = GetEnv(name);
    if (value.empty() || value[0] != '/') return {};
    return StripTrailingSlashes(value);
}

std::string UnderHome(const char* relative) {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    // Joining as below would give "//.config".
    if (home == "/") return std::string("/") + relative;
    return home + "/" + relative;
}

}  // namespace

std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = GetEnv("HOME");
    if (!home.empty()) return StripTrailingSlashes(home);
    struct passwd pwd;
    struct passwd* result = nullptr;
    char buffer[4096];
    // A return of 0 with a null result means the user has no entry. The strings point into buffer,
    // so the folder is copied before returning.
    if (::getpwuid_r(::getuid(), &pwd, buffer, sizeof(buffer), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0]) {
        return StripTrailingSlashes(result->pw_dir);
    }
    return {};
}

std::string AppDataFolder() {
    std::string appdata = GetEnv("APPDATA");
    if (!appdata.empty()) return StripTrailingSlashes(appdata);
    std::string xdg = XdgFolder("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    return UnderHome(".local/share");
}

std::string ConfigFolder() {
    std::string xdg = XdgFolder("XDG_CONFIG_HOME");
    if (!xdg.empty()) return xdg;
    return UnderHome(".config");
}

std::string StateFolder() {
    std::string xdg = XdgFolder("XDG_STATE_HOME");
    if (!xdg.empty()) return xdg;
    return UnderHome(".local/state");
}

std::string CacheFolder() {
    std::string xdg = XdgFolder("XDG_CACHE_HOME");
    if (!xdg.empty()) return xdg;
    return UnderHome(".cache");
}

std::string TempFolder() {
    std::string tmp = GetEnv("TMPDIR");
    if (!tmp.empty()) return StripTrailingSlashes(tmp);
    return CacheFolder();
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminator and cuts silently, so a result that fills the buffer is treated
    // as unreadable.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // For an executable directly in the root, the cut below would leave an empty text, which means
    // unknown.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace platform
