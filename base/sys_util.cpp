/*
 * Answers version queries about the running program and words the current errno as a message. The
 * version is KESTO_VERSION, given out only when the asked path is the running executable itself.
 */
#include "base/sys_util.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/string_helpers.h"


namespace {

bool EqualNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string GetFileVersionString(const std::string& file_path, const std::string& key) {
    struct stat file;
    struct stat self;
    if (file_path.empty() || ::stat(file_path.c_str(), &file) != 0) return {};
    if (::stat("/proc/self/exe", &self) != 0) return {};
    // Device and inode together identify a file, so a link or another spelling of the path matches
    // too.
    if (file.st_dev != self.st_dev || file.st_ino != self.st_ino) return {};
    if (EqualNoCase(key, "FileVersion") || EqualNoCase(key, "ProductVersion")) return KESTO_VERSION;
    return {};
}

std::string LastErrorText(const std::string& operation) {
    // Saved first, since the calls below may change errno.
    const int code = errno;
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof(buffer));
    std::string system_text;
    // A code without a known text keeps its number in the message and adds nothing after it.
    if (text && std::strncmp(text, "Unknown error", 13) != 0) {
        system_text = std::string(text) + "\r\n";
    }
    return "在执行" + operation + "时发生错误[" + UIntToString(static_cast<uint32_t>(code)) +
           "]:" + system_text;
}
