/*
 * Converts text between the bytes of a numbered code page and UTF-16. The pages treated as UTF-8
 * go through the hand-written decoder and encoder; every other page goes through iconv. Input that
 * cannot be converted does not stop the work: a replacement is written, the offending part is
 * skipped and conversion resumes behind it. Only a page that iconv cannot open gives up at once,
 * with an empty result.
 */
#include "platform/code_page.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Lenient UTF-8 decoding: every maximal ill-formed part becomes one U+FFFD, as the Unicode
// standard recommends and as Windows does.
std::u16string DecodeUtf8(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const uint8_t b0 = static_cast<uint8_t>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int trail = 0;
        uint32_t c = 0;
        // Bounds for the second byte only; later bytes take 80 to BF. The narrowed cases refuse
        // overlong forms (E0, F0), encoded surrogates (ED) and values above U+10FFFF (F4).
        uint8_t lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            trail = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            trail = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            trail = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // 80 to C1 and F5 to FF can never start a sequence, so each such byte gets its own
            // replacement.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < trail; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const uint8_t b = static_cast<uint8_t>(in[j]);
            const uint8_t min = k == 0 ? lo : 0x80;
            const uint8_t max = k == 0 ? hi : 0xBF;
            if (b < min || b > max) {
                ok = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (!ok) {
            // For E2 82 41, the 82 fits and 41 does not: one U+FFFD stands for E2 82, and 41 is
            // then decoded as "A". As j is at least i + 1, the loop always moves on.
            out.push_back(kReplacement);
            i = j;  // resume at the byte that broke the sequence
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves F600 here; its upper bits 3D give D83D and its lower ten bits 200
            // give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
    return out;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string EncodeUtf8(std::u16string_view in) {
    std::string out;
    // Three bytes per unit is the upper limit: a lone unit takes at most three, and a surrogate
    // pair takes four for two units.
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                // Steps over the low half, which would otherwise be met again as an unpaired
                // surrogate.
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// For example, 936 becomes "CP936", the name handed to iconv_open.
std::string IconvName(unsigned code_page) { return "CP" + std::to_string(code_page); }

// Owns one iconv descriptor. Copying is disabled because two owners would close it twice. Check
// ok() before calling Run or Reset, as the descriptor is unusable when opening failed.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts [in, in+size) appending to out; returns false on EILSEQ/EINVAL with `in` and
    // `size` left at the offending input.
    bool Run(char*& in, size_t& size, std::string& out) {
        char buffer[4096];
        while (size > 0) {
            char* dst = buffer;
            size_t room = sizeof(buffer);
            const size_t r = ::iconv(cd_, &in, &size, &dst, &room);
            // Appended before the result is checked, so what was converted ahead of a bad sequence
            // is kept. E2BIG only means the buffer filled up; the loop goes on with the rest of
            // the input.
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

    // Puts the descriptor back into its initial shift state, so that a failed sequence does not
    // affect what follows. With no output buffer given, nothing is written.
    void Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

}  // namespace

// Picks the length from the value: 20AC falls in the three-byte range and gives E2 82 AC.
// Surrogates are not checked for here; EncodeUtf8 replaces unpaired ones before calling.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsUtf8CodePage(unsigned code_page) {
    // The ANSI page is taken as UTF-8 too, so it never reaches iconv.
    return code_page == kCodePageAnsi || code_page == kCodePageUtf8;
}

std::u16string MultiByteToWide(unsigned code_page, std::string_view bytes) {
    if (bytes.empty()) return {};
    if (IsUtf8CodePage(code_page)) return DecodeUtf8(bytes);

    // Naming the byte order fixes the layout of the output and keeps a byte order mark out of it;
    // the replacement bytes and the reassembly below rely on low byte first.
    Converter conv("UTF-16LE", IconvName(code_page));
    if (!conv.ok()) return {};
    std::string raw;
    std::string input(bytes);
    char* in = input.data();
    size_t size = input.size();
    while (size > 0) {
        if (conv.Run(in, size, raw)) break;
        // An undecodable byte (or a cut-off sequence at the end) becomes U+FFFD.
        raw.push_back(static_cast<char>(0xFD));
        raw.push_back(static_cast<char>(0xFF));
        // Only one byte is skipped, so a byte following a bad lead byte gets its own chance to be
        // decoded.
        ++in;
        --size;
        conv.Reset();
    }
    std::u16string out(raw.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        // The casts to unsigned keep bytes of 80 and above from being sign-extended into the other
        // half: AC 20 becomes 20AC.
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                       (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    }
    return out;
}

std::string WideToMultiByte(unsigned code_page, std::u16string_view text) {
    if (text.empty()) return {};
    if (IsUtf8CodePage(code_page)) return EncodeUtf8(text);

    Converter conv(IconvName(code_page), "UTF-16LE");
    if (!conv.ok()) return {};
    std::string input;
    input.reserve(text.size() * 2);
    // Split by hand, low byte first, so the input matches "UTF-16LE" whatever the machine's own
    // byte order is.
    for (char16_t u : text) {
        input.push_back(static_cast<char>(u & 0xFF));
        input.push_back(static_cast<char>(u >> 8));
    }
    std::string out;
    char* in = input.data();
    size_t size = input.size();
    while (size > 0) {
        if (conv.Run(in, size, out)) break;
        // A character without a form in the code page becomes its default character; a pair
        // of surrogates counts as one character.
        out.push_back('?');
        // Two bytes are one UTF-16 unit. For U+1F600 the bytes 3D D8 00 DE read back as D83D and
        // DE00, so four are skipped and one "?" stands for the pair; an unpaired surrogate skips
        // two.
        size_t skip = 2;
        if (size >= 4) {
            const unsigned u0 = static_cast<uint8_t>(in[0]) | (static_cast<uint8_t>(in[1]) << 8);
            const unsigned u1 = static_cast<uint8_t>(in[2]) | (static_cast<uint8_t>(in[3]) << 8);
            if (u0 >= 0xD800 && u0 <= 0xDBFF && u1 >= 0xDC00 && u1 <= 0xDFFF) skip = 4;
        }
        if (skip > size) skip = size;
        in += skip;
        size -= skip;
        // The next character must start from the initial state, as in the other direction.
        conv.Reset();
    }
    return out;
}

}  // namespace platform
