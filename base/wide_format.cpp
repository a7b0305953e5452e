/*
 * Formats printf-style text by walking a UTF-16 format once. Plain units are copied; at a percent
 * sign ReadSpec parses a Spec, and AppendConversion fetches the argument and appends the result.
 * Numbers go to snprintf through a rebuilt narrow spec, while text and single characters are
 * padded here. The helpers share one va_list by pointer, so arguments must be fetched in format
 * order and with the type the size prefix calls for. A failure stops the walk but leaves in the
 * output what was already appended.
 */
#include "base/wide_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/code_page.h"

namespace base_internal {
namespace {

// The size prefix of a conversion. It selects both the va_arg type and the prefix given to
// snprintf, and the two must agree.
enum class Size { kNone, kChar, kShort, kLong, kLongLong, kLongDouble, kSizeT, kIntMax, kPtrDiff,
                  kInt64 };

void AppendAscii(std::u16string& out, const char* text, size_t length) {
    // The cast keeps a byte above 127 from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

// Formats one numeric conversion through snprintf with a narrow copy of the spec.
template <typename T>
bool AppendNumber(std::u16string& out, const std::string& spec, T value) {
    char small[128];
    const int n = std::snprintf(small, sizeof(small), spec.c_str(), value);
    if (n < 0) return false;
    // snprintf returns the full length even when it had to cut the text. Up to 127 characters fit
    // beside the terminator; "%200d" does not, and is printed again into a buffer of 201, whose
    // last zero is not appended.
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
    // Width counts UTF-16 units. "abc" in width 5 gets two spaces; no width (-1) or one not above
    // the length gives no padding, and the text is not cut here.
    const long pad = width - static_cast<long>(text.size());
    if (!left && pad > 0) out.append(static_cast<size_t>(pad), u' ');
    out.append(text);
    if (left && pad > 0) out.append(static_cast<size_t>(pad), u' ');
}

// One conversion of a format: "%", flags, width, precision, size prefix and conversion letter.
struct Spec {
    std::string flags;
    long width = -1;      // -1: none
    long precision = -1;  // -1: none
    Size size = Size::kNone;
    char16_t conv = 0;

    bool left() const { return flags.find('-') != std::string::npos; }
    // The narrow printf spec up to the size prefix: "%", flags, width, precision.
    std::string narrow() const {
        // Flags "-", width 8 and precision 0 give "%-8.0": a precision of 0 is written out, since
        // it differs from none.
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        return spec;
    }
};

// Digits at p (moved past them) into `value`; false past 100000000.
bool ReadCount(const char16_t*& p, long& value) {
    value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p++ - u'0');
        // Testing after each digit keeps the value below about a billion, which fits even a 32-bit
        // long. Without digits the value stays 0, so "%.f" means precision 0.
        if (value > 100000000) return false;
    }
    return true;
}

Size ReadSize(const char16_t*& p) {
    switch (*p) {
        case u'h':
            ++p;
            if (*p != u'h') return Size::kShort;
            ++p;
            return Size::kChar;
        case u'l':
            ++p;
            if (*p != u'l') return Size::kLong;
            ++p;
            return Size::kLongLong;
        case u'L': ++p; return Size::kLongDouble;
        case u'z': ++p; return Size::kSizeT;
        case u'j': ++p; return Size::kIntMax;
        case u't': ++p; return Size::kPtrDiff;
        case u'I':
            // An "I" without "64" is not consumed; it becomes the conversion letter, which
            // AppendConversion rejects. The tests stop at the first mismatch, so they do not read
            // past the terminator.
            if (p[1] == u'6' && p[2] == u'4') {
                p += 3;
                return Size::kInt64;
            }
            return Size::kNone;
        default: return Size::kNone;
    }
}

// Reads the conversion that follows a "%" at p (moved past it); a "*" width or precision is
// taken from `args`. False for a malformed one.
bool ReadSpec(const char16_t*& p, va_list* args, Spec& spec) {
    // A leading zero is taken as a flag: "%08d" has flag "0" and width 8.
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
        spec.flags.push_back(static_cast<char>(*p++));
    }
    if (*p == u'*') {
        int w = va_arg(*args, int);
        // As in printf, a negative width means left-aligned: -6 becomes flag "-" and width 6.
        if (w < 0) {
            spec.flags.push_back('-');
            w = -w;
        }
        spec.width = w;
        ++p;
    } else if (*p >= u'0' && *p <= u'9') {
        if (!ReadCount(p, spec.width)) return false;
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            const int v = va_arg(*args, int);
            // A negative "*" precision counts as none, so text is not cut.
            spec.precision = v < 0 ? -1 : v;
            ++p;
        } else if (!ReadCount(p, spec.precision)) {
            return false;
        }
    }
    spec.size = ReadSize(p);
    spec.conv = *p;
    // A format that ends inside a conversion fails here, before p could step over the terminator.
    if (spec.conv == 0) return false;
    ++p;
    return true;
}

// printf's length prefix of an integer size.
const char* IntegerPrefix(Size size) {
    switch (size) {
        case Size::kLong: return "l";
        case Size::kLongLong:
        // "I64" is rewritten as "ll" because its argument is fetched as long long.
        case Size::kInt64: return "ll";
        case Size::kSizeT: return "z";
        case Size::kIntMax: return "j";
        case Size::kPtrDiff: return "t";
        case Size::kShort: return "h";
        case Size::kChar: return "hh";
        default: return "";
    }
}

bool AppendSigned(std::u16string& out, const Spec& spec, va_list* args) {
    const std::string narrow = spec.narrow() + IntegerPrefix(spec.size) +
                               static_cast<char>(spec.conv);
    switch (spec.size) {
        case Size::kLong: return AppendNumber(out, narrow, va_arg(*args, long));
        case Size::kLongLong:
        case Size::kInt64: return AppendNumber(out, narrow, va_arg(*args, long long));
        case Size::kSizeT: return AppendNumber(out, narrow, va_arg(*args, ptrdiff_t));
        case Size::kIntMax: return AppendNumber(out, narrow, va_arg(*args, intmax_t));
        case Size::kPtrDiff: return AppendNumber(out, narrow, va_arg(*args, ptrdiff_t));
        // char and short arguments arrive promoted to int, so they share this case with plain
        // "%d"; the prefix makes snprintf narrow them, and "%hhd" of 300 prints 44.
        default: return AppendNumber(out, narrow, va_arg(*args, int));
    }
}

// Works as AppendSigned does, with unsigned types, and serves octal and hexadecimal as well.
bool AppendUnsigned(std::u16string& out, const Spec& spec, va_list* args) {
    const std::string narrow = spec.narrow() + IntegerPrefix(spec.size) +
                               static_cast<char>(spec.conv);
    switch (spec.size) {
        case Size::kLong: return AppendNumber(out, narrow, va_arg(*args, unsigned long));
        case Size::kLongLong:
        case Size::kInt64: return AppendNumber(out, narrow, va_arg(*args, unsigned long long));
        case Size::kSizeT: return AppendNumber(out, narrow, va_arg(*args, size_t));
        case Size::kIntMax: return AppendNumber(out, narrow, va_arg(*args, uintmax_t));
        case Size::kPtrDiff: return AppendNumber(out, narrow, va_arg(*args, size_t));
        default: return AppendNumber(out, narrow, va_arg(*args, unsigned int));
    }
}

bool AppendFloating(std::u16string& out, const Spec& spec, va_list* args) {
    if (spec.size == Size::kLongDouble) {
        return AppendNumber(out, spec.narrow() + "L" + static_cast<char>(spec.conv),
                            va_arg(*args, long double));
    }
    // A float arrives promoted to double, so prefixes other than "L" change nothing and are left
    // out of the spec.
    return AppendNumber(out, spec.narrow() + static_cast<char>(spec.conv), va_arg(*args, double));
}

// "%s" (UTF-16), "%hs" and "%S" (UTF-8), cut to the precision and padded to the width.
void AppendText(std::u16string& out, const Spec& spec, va_list* args) {
    std::u16string text;
    // Other prefixes are ignored for text: "%ls" reads UTF-16 just as "%s" does.
    if (spec.size == Size::kShort || spec.conv == u'S') {
        const char* narrow = va_arg(*args, const char*);
        text = narrow ? platform::MultiByteToWide(platform::kCodePageUtf8, narrow)
                      : std::u16string(u"(null)");
    } else {
        const char16_t* wide = va_arg(*args, const char16_t*);
        text = wide ? std::u16string(wide) : std::u16string(u"(null)");
    }
    // Precision counts UTF-16 units after conversion, not UTF-8 bytes, and cuts "(null)" too:
    // "%.3s" of nullptr gives "(nu". The argument must be zero-terminated even with a precision,
    // as it is read whole first.
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) {
        text.resize(static_cast<size_t>(spec.precision));
    }
    AppendPadded(out, text, spec.left(), spec.width);
}

bool AppendConversion(std::u16string& out, const Spec& spec, va_list* args) {
    switch (spec.conv) {
        case u'd':
        case u'i': return AppendSigned(out, spec, args);
        case u'u':
        case u'o':
        case u'x':
        case u'X': return AppendUnsigned(out, spec, args);
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A': return AppendFloating(out, spec, args);
        case u'p': return AppendNumber(out, spec.narrow() + "p", va_arg(*args, void*));
        case u'c': {
            // A char16_t is promoted to int in a variable argument list. The one-unit view below
            // means a zero unit is appended like any other.
            const char16_t unit = static_cast<char16_t>(va_arg(*args, int));
            AppendPadded(out, std::u16string_view(&unit, 1), spec.left(), spec.width);
            return true;
        }
        case u'S':
        case u's': AppendText(out, spec, args); return true;
        // An unknown letter fails without taking an argument.
        default: return false;
    }
}

}  // namespace

bool FormatWide(const char16_t* format, va_list args, std::u16string& out) {
    if (!format) return false;
    va_list rest;
    // The copy leaves the caller's list where it was. It also gives a real va_list object to point
    // at, since a va_list parameter may be an array decayed to a pointer.
    va_copy(rest, args);
    bool ok = true;
    for (const char16_t* p = format; ok && *p;) {
        if (*p != u'%') {
            out.push_back(*p++);
        } else if (p[1] == u'%') {
            // Just two adjacent percent signs count; "%5%" goes to ReadSpec and fails as an
            // unknown conversion.
            out.push_back(u'%');
            p += 2;
        } else {
            ++p;
            Spec spec;
            // ReadSpec must run first, because "*" arguments precede the value; if it fails, no
            // value is fetched.
            ok = ReadSpec(p, &rest, spec) && AppendConversion(out, spec, &rest);
        }
    }
    va_end(rest);
    return ok;
}

}  // namespace base_internal
