/*
 * Formats text, converts between UTF-8 and UTF-16, takes paths apart, and creates folders and
 * files. Paths are UTF-16 for callers and turn into UTF-8 bytes just before a system call, through
 * PathToBytes and PathFromBytes. The variadic formatters forward to their va_list forms, the
 * module functions build on ModuleFilePath, and CreateDirectoryTree walks the pieces that
 * SplitPathComponents yields. No state is kept between calls, and the path splitters clear their
 * output argument first, so a failure leaves no old content in it.
 */
#include "base/string_util.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wide_format.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace vbase {
namespace {

constexpr size_t kFirstBuffer = 1024;
constexpr size_t kLargestBuffer = 32u * 1024u * 1024u;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::string PathToBytes(const std::u16string& path) {
    return platform::WideToMultiByte(platform::kCodePageUtf8, path);
}

std::u16string PathFromBytes(const std::string& path) {
    return platform::MultiByteToWide(platform::kCodePageUtf8, path);
}

bool IsDirectoryPath(const std::string& path) {
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatStringV(format, args);
    va_end(args);
    return result;
}

std::string FormatStringV(const char* format, va_list args) {
    if (!format) return {};
    // The text must be shorter than the buffer that holds it: 1023 characters fit the first
    // buffer of 1024, and nothing of 32 Mi characters or more is produced.
    char first[kFirstBuffer];
    // vsnprintf uses up the list it is given, so each pass gets its own copy and args stays valid
    // for the second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(first, sizeof(first), format, copy);
    va_end(copy);
    if (n < 0) return {};
    const size_t length = static_cast<size_t>(n);
    if (length < kFirstBuffer) return std::string(first, length);
    if (length >= kLargestBuffer) return {};
    // One extra place takes the terminating zero that vsnprintf writes; the resize below drops it
    // again.
    std::string result(length + 1, '\0');
    va_copy(copy, args);
    const int m = std::vsnprintf(result.data(), result.size(), format, copy);
    va_end(copy);
    if (m < 0 || static_cast<size_t>(m) != length) return {};
    result.resize(length);
    return result;
}

std::u16string FormatWideString(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string result = FormatWideStringV(format, args);
    va_end(args);
    return result;
}

std::u16string FormatWideStringV(const char16_t* format, va_list args) {
    std::u16string result;
    va_list copy;
    va_copy(copy, args);
    const bool ok = base_internal::FormatWide(format, copy, result);
    va_end(copy);
    if (!ok || result.size() >= kLargestBuffer) return {};
    return result;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        int trail;
        // Stray continuation bytes 0x80 to 0xBF land here too and are refused by the lead check
        // below.
        if (lead < 0xC0) trail = 0;
        else if (lead < 0xE0) trail = 1;
        else if (lead < 0xF0) trail = 2;
        else if (lead < 0xF8) trail = 3;
        else if (lead < 0xFC) trail = 4;
        else trail = 5;
        if (i + trail >= n) return {};  // truncated
        // Well-formedness (no overlong forms, surrogates or values above U+10FFFF).
        if ((lead >= 0x80 && lead <= 0xC1) || lead > 0xF4) return {};
        // The lead gives its low bits and each trail byte adds six more: E2 82 AC starts at 0x2,
        // becomes 0x82, then 0x20AC.
        uint32_t c = trail == 0 ? lead : trail == 1 ? (lead & 0x1F) : trail == 2 ? (lead & 0x0F)
                                                                               : (lead & 0x07);
        for (int k = 1; k <= trail; ++k) {
            const uint8_t b = static_cast<uint8_t>(utf8[i + k]);
            if (b < 0x80 || b > 0xBF) return {};
            if (k == 1) {
                // Four leads narrow the range of the second byte: below A0 after E0 or below 90
                // after F0 would be overlong, above 9F after ED a surrogate, above 8F after F4
                // past U+10FFFF.
                if (lead == 0xE0 && b < 0xA0) return {};
                if (lead == 0xED && b > 0x9F) return {};
                if (lead == 0xF0 && b < 0x90) return {};
                if (lead == 0xF4 && b > 0x8F) return {};
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Example: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten
            // bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>((c >> 10) + 0xD800));
            out.push_back(static_cast<char16_t>((c & 0x3FF) + 0xDC00));
        }
        i += trail + 1;
    }
    return out;
}

// A non-empty well-formed text yields at least one unit, so an empty result can mean only a
// refusal.
bool IsUtf8(const std::string& text) { return text.empty() || !Utf8ToUtf16(text).empty(); }

std::string Utf16ToUtf8(const std::u16string& utf16) {
    std::string out;
    // Three bytes per unit is the upper bound, as a surrogate pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == n) return {};
            const uint32_t low = utf16[i + 1];
            // A high surrogate without a low one after it keeps its own value, and the next unit
            // is handled in its own turn. D83D DE00 joins to 0x1F600.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                ++i;
            }
        }
        platform::AppendUtf8(out, c);
    }
    return out;
}

std::u16string ModuleFilePath(ModuleHandle module) {
    if (module) {
        // Any address inside a shared object names that object.
        Dl_info info;
        // Without an absolute path for the object, control falls through to the executable's path.
        if (::dladdr(module, &info) && info.dli_fname && info.dli_fname[0] == '/') {
            char resolved[PATH_MAX];
            if (::realpath(info.dli_fname, resolved)) return PathFromBytes(resolved);
        }
    }
    return PathFromBytes(platform::ExecutablePath());
}

std::u16string ModuleDirectory(ModuleHandle module) {
    std::u16string dir;
    DirectoryOfPath(ModuleFilePath(module), dir);
    return dir;
}

std::u16string ModuleFileName(ModuleHandle module) {
    std::u16string name;
    FileNameOfPath(ModuleFilePath(module), name);
    return name;
}

std::u16string CurrentModuleDirectory() {
    // The base runtime is linked into the executable.
    return ModuleDirectory(nullptr);
}

std::u16string CurrentModuleFileName() { return ModuleFileName(nullptr); }

std::u16string TempDirectory() {
    const std::string temp = platform::TempFolder();
    if (temp.empty()) return {};
    return PathFromBytes(temp == "/" ? temp : temp + "/");
}

bool DirectoryOfPath(const std::u16string& path, std::u16string& dir) {
    dir.clear();
    if (path.size() < 2) return false;
    // The scan stops before index 0, so "/a" has no directory part here, while "/tmp/x" gives
    // "/tmp/". The size check above keeps i from starting below 1.
    for (size_t i = path.size() - 1; i >= 1; --i) {
        if (IsSeparator(path[i])) {
            dir = i == path.size() - 1 ? path : path.substr(0, i + 1);
            return true;
        }
    }
    return false;
}

bool FileNameOfPath(const std::u16string& path, std::u16string& name) {
    name.clear();
    if (path.empty()) return false;
    size_t pos = path.rfind(u'\\');
    // A "/" counts only when the path has no "\" at all: "a\b/c" gives "b/c".
    if (pos == std::u16string::npos) pos = path.rfind(u'/');
    if (pos == std::u16string::npos) {
        name = path;
        return true;
    }
    if (pos == path.size() - 1) return false;
    name = path.substr(pos + 1);
    return true;
}

bool SplitPathComponents(const char16_t* path, std::vector<std::u16string>& components) {
    components.clear();
    if (!path) return false;
    return SplitPathComponents(std::u16string(path), components);
}

bool SplitPathComponents(const std::u16string& path, std::vector<std::u16string>& components) {
    components.clear();
    size_t i = 0;
    const size_t n = path.size();
    // Example: "/usr//lib" gives "/", "usr/" and "lib"; either separator is stored as "/".
    if (i < n && IsSeparator(path[i])) {
        components.push_back(u"/");
        while (i < n && IsSeparator(path[i])) ++i;
    }
    while (i < n) {
        const size_t start = i;
        while (i < n && !IsSeparator(path[i])) ++i;
        std::u16string component = path.substr(start, i - start);
        if (i < n) {
            component.push_back(u'/');
            while (i < n && IsSeparator(path[i])) ++i;
        }
        components.push_back(std::move(component));
    }
    return !components.empty();
}

bool CreateDirectoryTree(const char16_t* path) {
    if (!path) return false;
    return CreateDirectoryTree(std::u16string(path));
}

bool CreateDirectoryTree(const std::u16string& path) {
    if (path.empty()) return false;
    if (IsDirectoryPath(PathToBytes(path))) return true;
    std::vector<std::u16string> components;
    if (!SplitPathComponents(path, components)) return false;
    std::u16string prefix;
    for (const auto& component : components) {
        // Components keep their "/", so plain joining rebuilds each level in turn: "/", "/a/",
        // "/a/b".
        prefix += component;
        const std::string bytes = PathToBytes(prefix);
        if (IsDirectoryPath(bytes)) continue;
        if (platform::CreatePrivateFolder(bytes)) continue;
        // Another thread may have made it meanwhile.
        if (errno == EEXIST && IsDirectoryPath(bytes)) continue;
        return false;
    }
    return true;
}

int32_t WriteWholeFile(const std::u16string& path, const std::string& bytes) {
    // The size limit keeps the returned count within int32_t, where -1 is reserved for failure.
    if (path.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return -1;
    const std::string file = PathToBytes(path);
    const int fd = platform::OpenPrivateFile(file, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered, so each round continues from the count reached.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The descriptor is closed after a failed write as well, and an error reported by close also
    // makes the result -1.
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed) return -1;
    return static_cast<int32_t>(written);
}

}  // namespace vbase
