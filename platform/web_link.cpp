#include "platform/web_link.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace platform {
namespace {

bool HasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF) without C0/C1
// controls or DEL.
bool IsCleanUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return false;
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F))
            return false;
        i += length;
    }
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string DecodedInLowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
    }
    return out;
}

// What a mail program may trim before a field's name: controls, blanks and "+", and every byte
// beyond ASCII (no-break and other Unicode spaces, C1 controls, invisible marks, a bare Latin-1
// no-break space): none of them begins a field name.
bool SkippedBeforeName(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '+' || c >= 0x80;
}

// Mail programs take "attach" and "attachment" fields of a mailto address as local files to send.
// Read as loosely as any of them might: decoded until nothing changes, any case, any of the
// separators, anything blank before the name.
bool NamesAnAttachment(std::string_view mail) {
    std::string text(mail);
    for (std::string next = DecodedInLowerCase(text); next != text; next = DecodedInLowerCase(text)) text = next;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '?' && text[i] != '&' && text[i] != ';') continue;
        size_t name = i + 1;
        while (name < text.size() && SkippedBeforeName(static_cast<unsigned char>(text[name]))) ++name;
        if (text.compare(name, 6, "attach") == 0) return true;
    }
    return false;
}

}  // namespace

bool IsOpenableWebLink(std::string_view url) {
    if (url.size() > kMaxWebLinkBytes) return false;
    const bool web = HasPrefixIgnoringCase(url, "http://") || HasPrefixIgnoringCase(url, "https://");
    const bool mail = HasPrefixIgnoringCase(url, "mailto:");
    if (!web && !mail) return false;
    // Something must follow the scheme.
    const size_t rest = url.size() - (mail ? 7 : url[4] == ':' ? 7 : 8);
    return rest > 0 && IsCleanUtf8(url) && !(mail && NamesAnAttachment(url.substr(7)));
}

}  // namespace platform
