/*
 * Converts byte strings to and from Base64 and hexadecimal text, with std::string serving as the
 * byte buffer in both directions. Both Base64 directions work on 24-bit groups, three bytes
 * against four 6-bit values, and treat a short last group apart. Bytes are cast to uint8_t before
 * any shift or lookup, since a signed char of 0x80 or above would spread its sign bits.
 */
#include "base/base64.h"

#include <cstdint>

#include "base/string_helpers.h"

namespace {

// Gives the character's index in BASE64_ALPHABET, 0 to 63, or -1 for anything else, "=" included.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(BASE64_ALPHABET[(v >> 18) & 0x3F]);
        out.push_back(BASE64_ALPHABET[(v >> 12) & 0x3F]);
        out.push_back(BASE64_ALPHABET[(v >> 6) & 0x3F]);
        out.push_back(BASE64_ALPHABET[v & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: "M" (0x4D) gives 19 and 16, so "TQ==".
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out.push_back(BASE64_ALPHABET[(v >> 18) & 0x3F]);
        out.push_back(BASE64_ALPHABET[(v >> 12) & 0x3F]);
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8);
        out.push_back(BASE64_ALPHABET[(v >> 18) & 0x3F]);
        out.push_back(BASE64_ALPHABET[(v >> 12) & 0x3F]);
        out.push_back(BASE64_ALPHABET[(v >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (char c : text) {
        const int v = Base64Value(c);
        if (v < 0) break;  // "=" and anything outside the alphabet end the text
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 is 77, "M".
    if (count == 2) {
        out.push_back(static_cast<char>(group >> 4));
    } else if (count == 3) {
        // Three characters hold 18 bits: two bytes, then 2 filler bits that the shifts drop.
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}

std::string HexToBytes(const std::string& text) {
    std::string out;
    if (text.size() < 2) return out;
    out.reserve(text.size() / 2);
    // Steps by whole pairs: "4D6" gives the single byte 4 * 16 + 13 = 77.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1])));
    }
    return out;
}

std::string BytesToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}
