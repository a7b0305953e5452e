/*
 * Checks the base64 and hex conversions against tables of literal pairs, then by round trips over
 * byte strings. The tables also fix what malformed text gives: the base64 decoder returns the
 * bytes gathered before the text broke off, while the hex decoder still yields a zero byte for
 * "zz".
 */
#include "base/base64.h"

#include <gtest/gtest.h>

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"a", "YQ=="},    {"ab", "YWI="},        {"abc", "YWJj"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"中文", "5Lit5paH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

// A tail shorter than four characters gives the whole bytes its bits fill: "YW" carries 12 bits
// and gives "a", "Y" carries 6 and gives nothing.
TEST(Base64, DecodeStopsWhereTheTextStopsBeingBase64) {
    struct Case {
        std::string text, bytes;
    };
    const Case cases[] = {
        {"YWJj", "abc"}, {"YWI=", "ab"},  {"YW", "a"},       {"Y", ""},
        {"YW Jj", "a"},  {"YWJj\nYWJj", "abc"}, {"=YWJj", ""}, {"YWJjZA", "abcd"},
        {"YWJj*ZA", "abc"}, {"Zm9vYmFy====", "foobar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    // Seven lengths cover each remainder by three, hence each padding: 250 ends in "==", 251 in
    // "=", 252 in none.
    for (size_t cut = 250; cut <= 256; ++cut) {
        const std::string part = bytes.substr(0, cut);
        EXPECT_EQ(Base64Decode(Base64Encode(part)), part) << cut;
    }
}

TEST(Hex, HexToBytes) {
    struct Case {
        std::string text, bytes;
    };
    // An odd last digit is dropped: "abc" gives the single byte 0xab.
    const Case cases[] = {
        {"0aFf", "\x0a\xff"},
        {"abc", "\xab"},
        {"zz", std::string(1, '\0')},
        {"a", ""},
        {"", ""},
        {"4B6573746f", "Kesto"},
        {"0g", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexToBytes(c.text), c.bytes);
    }
}

TEST(Hex, BytesToHex) {
    EXPECT_EQ(BytesToHex(std::string("\x00\x7f\xff", 3)), "007FFF");
    EXPECT_EQ(BytesToHex(""), "");
    EXPECT_EQ(BytesToHex("Kesto"), "4B6573746F");
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(HexToBytes(BytesToHex(bytes)), bytes);
}
