/*
 * Compares sha1_digest with known digests. The function returns twenty raw bytes, which hex()
 * turns into lower-case text to match the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/sha1.h"

namespace {

// Bytes are read as unsigned char so that 0xda gives the indexes 13 and 10, "da"; a negative char
// would index before the table.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

// FIPS 180-2 appendix vectors, plus the empty input and a text with a zero byte.
TEST(Sha1Digest, PublishedVectors) {
    struct Case { std::string input; const char* digest; };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},
    };
    for (const auto& c : cases) {
        const std::string d = sha1_digest(c.input);
        EXPECT_EQ(d.size(), 20u);
        // Prints the length instead of the input, which is a million characters in one row.
        EXPECT_EQ(hex(d), c.digest) << c.input.size();
    }
}
