/*
 * Decides whether an address names something below the application's page folder. The path is
 * stripped of query and fragment, percent-decoded, resolved to components and compared with the
 * folder's; a step that cannot make sense of its input refuses the address. Decoding must come
 * before resolving, so that "%2e%2e" counts as "..". The folder is shared state behind one lock.
 */
#include "browser/bridge/own_pages.h"

#include <mutex>
#include <optional>
#include <vector>

#include "base/string_util.h"

namespace vux_comp {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; none for a broken escape or a decoded zero.
std::optional<std::string> PercentDecode(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // An escape needs three characters counting the "%", so a text ending in "%4" is
            // refused.
            if (in.size() - i < 3) return std::nullopt;
            const int h = HexValue(in[i + 1]), l = HexValue(in[i + 2]);
            if (h < 0 || l < 0) return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash, which Normalise then treats as a separator.
            c = static_cast<char>(h * 16 + l);
            i += 2;
        }
        // Catches a raw zero as well as "%00"; code that reads the path as a C string would stop
        // there.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// The components of an absolute path after "." and ".." are resolved; none for a relative
// path or one that climbs above the root.
std::optional<std::vector<std::string>> Normalise(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // "/a/../b" resolves to the single component "b", but "/../b" is refused instead of
            // staying at the root.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

// Only s is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::mutex g_folder_lock;
std::optional<std::string> g_folder;  // protected by g_folder_lock

}  // namespace

bool IsAddressInsideFolder(const std::string& url, const std::string& folder) {
    static constexpr char kScheme[] = "file://";
    if (!StartsWithNoCase(url, kScheme)) return false;
    std::string rest = url.substr(sizeof(kScheme) - 1);
    const size_t cut = rest.find_first_of("?#");
    // Cut before decoding, so an encoded "%3F" stays part of the file name.
    if (cut != std::string::npos) rest.resize(cut);
    if (rest.empty() || rest[0] != '/') return false;  // a host, or nothing
    const auto decoded = PercentDecode(rest);
    if (!decoded) return false;
    const auto page = Normalise(*decoded);
    const auto base = Normalise(folder);
    // The page needs at least one component more than the folder, so the folder's own address does
    // not count as inside.
    if (!page || !base || page->size() <= base->size()) return false;
    // Whole components are compared: with the folder "/app/res", "/app/res/a.html" matches and
    // "/app/res2/a.html" does not.
    for (size_t i = 0; i < base->size(); ++i)
        if ((*page)[i] != (*base)[i]) return false;
    return true;
}

std::string OwnPagesFolder() {
    std::lock_guard<std::mutex> hold(g_folder_lock);
    // Worked out once, on first use, unless SetOwnPagesFolder has already supplied a folder.
    if (!g_folder) g_folder = vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + "resources";
    return *g_folder;
}

void SetOwnPagesFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(g_folder_lock);
    g_folder = folder;
}

bool IsOwnPage(const std::string& url) { return IsAddressInsideFolder(url, OwnPagesFolder()); }

}  // namespace vux_comp
