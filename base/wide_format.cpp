#include "base/wide_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/code_page.h"

namespace base_internal {
namespace {

enum class Size { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kSizeT, kIntMax, kPtrDiff,
                  kInt64 };

void AppendAscii(std::u16string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

// Formats one numeric conversion through snprintf with a narrow copy of the spec.
template <typename T>
bool AppendNumber(std::u16string& out, const std::string& spec, T value) {
    char small[128];
    const int n = std::snprintf(small, sizeof(small), spec.c_str(), value);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof(small)) {
        AppendAscii(out, small, static_cast<size_t>(n));
        return true;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    AppendAscii(out, big.data(), static_cast<size_t>(n));
    return true;
}

void AppendPadded(std::u16string& out, std::u16string_view text, bool left, long width) {
    const long pad = width - static_cast<long>(text.size());
    if (!left && pad > 0) out.append(static_cast<size_t>(pad), u' ');
    out.append(text);
    if (left && pad > 0) out.append(static_cast<size_t>(pad), u' ');
}

}  // namespace

bool FormatWide(const char16_t* format, va_list args, std::u16string& out) {
    if (!format) return false;
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
            flags.push_back(static_cast<char>(*p++));
        }
        long width = -1;
        if (*p == u'*') {
            int w = va_arg(args, int);
            if (w < 0) {
                flags.push_back('-');
                w = -w;
            }
            width = w;
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            width = 0;
            while (*p >= u'0' && *p <= u'9') {
                width = width * 10 + (*p++ - u'0');
                if (width > 100000000) return false;
            }
        }
        long precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                const int v = va_arg(args, int);
                precision = v < 0 ? -1 : v;
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    precision = precision * 10 + (*p++ - u'0');
                    if (precision > 100000000) return false;
                }
            }
        }
        Size size = Size::kNone;
        switch (*p) {
            case u'h':
                ++p;
                if (*p == u'h') {
                    ++p;
                    size = Size::kChar;
                } else {
                    size = Size::kShort;
                }
                break;
            case u'l':
                ++p;
                if (*p == u'l') {
                    ++p;
                    size = Size::kLongLong;
                } else {
                    size = Size::kLong;
                }
                break;
            case u'L': ++p; size = Size::kLongDouble; break;
            case u'z': ++p; size = Size::kSizeT; break;
            case u'j': ++p; size = Size::kIntMax; break;
            case u't': ++p; size = Size::kPtrDiff; break;
            case u'I':
                if (p[1] == u'6' && p[2] == u'4') {
                    p += 3;
                    size = Size::kInt64;
                }
                break;
            default: break;
        }
        const char16_t conv = *p;
        if (conv == 0) return false;
        ++p;
        const bool left = flags.find('-') != std::string::npos;

        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);

        switch (conv) {
            case u'd':
            case u'i': {
                switch (size) {
                    case Size::kLong: spec += "l"; break;
                    case Size::kLongLong:
                    case Size::kInt64: spec += "ll"; break;
                    case Size::kSizeT: spec += "z"; break;
                    case Size::kIntMax: spec += "j"; break;
                    case Size::kPtrDiff: spec += "t"; break;
                    case Size::kShort: spec += "h"; break;
                    case Size::kChar: spec += "hh"; break;
                    default: break;
                }
                spec.push_back(static_cast<char>(conv));
                bool ok;
                switch (size) {
                    case Size::kLong: ok = AppendNumber(out, spec, va_arg(args, long)); break;
                    case Size::kLongLong:
                    case Size::kInt64: ok = AppendNumber(out, spec, va_arg(args, long long)); break;
                    case Size::kSizeT: ok = AppendNumber(out, spec, va_arg(args, ptrdiff_t)); break;
                    case Size::kIntMax: ok = AppendNumber(out, spec, va_arg(args, intmax_t)); break;
                    case Size::kPtrDiff: ok = AppendNumber(out, spec, va_arg(args, ptrdiff_t)); break;
                    default: ok = AppendNumber(out, spec, va_arg(args, int)); break;
                }
                if (!ok) return false;
                break;
            }
            case u'u':
            case u'o':
            case u'x':
            case u'X': {
                switch (size) {
                    case Size::kLong: spec += "l"; break;
                    case Size::kLongLong:
                    case Size::kInt64: spec += "ll"; break;
                    case Size::kSizeT: spec += "z"; break;
                    case Size::kIntMax: spec += "j"; break;
                    case Size::kPtrDiff: spec += "t"; break;
                    case Size::kShort: spec += "h"; break;
                    case Size::kChar: spec += "hh"; break;
                    default: break;
                }
                spec.push_back(static_cast<char>(conv));
                bool ok;
                switch (size) {
                    case Size::kLong: ok = AppendNumber(out, spec, va_arg(args, unsigned long)); break;
                    case Size::kLongLong:
                    case Size::kInt64:
                        ok = AppendNumber(out, spec, va_arg(args, unsigned long long));
                        break;
                    case Size::kSizeT: ok = AppendNumber(out, spec, va_arg(args, size_t)); break;
                    case Size::kIntMax: ok = AppendNumber(out, spec, va_arg(args, uintmax_t)); break;
                    case Size::kPtrDiff: ok = AppendNumber(out, spec, va_arg(args, size_t)); break;
                    default: ok = AppendNumber(out, spec, va_arg(args, unsigned int)); break;
                }
                if (!ok) return false;
                break;
            }
            case u'e':
            case u'E':
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                bool ok;
                if (size == Size::kLongDouble) {
                    spec += "L";
                    spec.push_back(static_cast<char>(conv));
                    ok = AppendNumber(out, spec, va_arg(args, long double));
                } else {
                    spec.push_back(static_cast<char>(conv));
                    ok = AppendNumber(out, spec, va_arg(args, double));
                }
                if (!ok) return false;
                break;
            }
            case u'p': {
                spec += "p";
                if (!AppendNumber(out, spec, va_arg(args, void*))) return false;
                break;
            }
            case u'c': {
                const char16_t unit = static_cast<char16_t>(va_arg(args, int));
                AppendPadded(out, std::u16string_view(&unit, 1), left, width);
                break;
            }
            case u'S':
            case u's': {
                std::u16string text;
                if (size == Size::kShort || conv == u'S') {
                    const char* narrow = va_arg(args, const char*);
                    text = narrow ? platform::MultiByteToWide(platform::kCodePageUtf8, narrow)
                                  : std::u16string(u"(null)");
                } else {
                    const char16_t* wide = va_arg(args, const char16_t*);
                    text = wide ? std::u16string(wide) : std::u16string(u"(null)");
                }
                if (precision >= 0 && static_cast<size_t>(precision) < text.size()) {
                    text.resize(static_cast<size_t>(precision));
                }
                AppendPadded(out, text, left, width);
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

}  // namespace base_internal
