/*
 * Checks CMD5Checksum against known digests, then checks that its ways of taking input agree: text
 * in one call, pieces through Update and Final, and files by narrow or wide path. Digests are
 * upper-case hexadecimal text.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text_conv.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        std::string in;
        const char* digest;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CMD5Checksum::GetMD5(c.in), c.digest);
    }
}

TEST(Md5, ZeroBytesAndBlockBoundariesCount) {
    EXPECT_EQ(CMD5Checksum::GetMD5(std::string(1, '\0')), "93B885ADFE0DA089CDF634904FD59F71");
    // The length 3 is given because a string built from the bare literal would end at the zero
    // byte and equal "a".
    EXPECT_NE(CMD5Checksum::GetMD5(std::string("a\0b", 3)), CMD5Checksum::GetMD5("a"));
    // Lengths around the 56- and 64-byte padding limits; incremental feeding agrees.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        SCOPED_TRACE(length);
        std::string data;
        for (size_t i = 0; i < length; ++i) data.push_back(static_cast<char>(i * 31 + 7));
        CMD5Checksum md5;
        // Pieces of 13 bytes do not line up with 64-byte blocks: the one starting at 52 runs
        // across the first boundary. The last piece may be shorter.
        for (size_t i = 0; i < data.size(); i += 13) {
            md5.Update(data.data() + i, std::min<size_t>(13, data.size() - i));
        }
        EXPECT_EQ(md5.Final(), CMD5Checksum::Digest(data.data(), data.size()));
    }
    // A million "a" (a well-known vector).
    EXPECT_EQ(CMD5Checksum::GetMD5(std::string(1000000, 'a')), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(Md5, FileDigestEqualsTheDigestOfItsContent) {
    kesto::test::TempDir dir;
    for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 4096u, 10000u}) {
        SCOPED_TRACE(size);
        std::string content;
        // A period of 251 does not divide 1024, so neighbouring stretches of 1024 bytes differ and
        // one read twice would change the digest.
        for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>(i % 251));
        const fs::path path = dir / ("附件-" + std::to_string(size));
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(CMD5Checksum::GetFileMD5(Utf8ToWide(path.string())),
                  Utf8ToWide(CMD5Checksum::GetMD5(content)));
        EXPECT_EQ(CMD5Checksum::GetFileMD5(path.string()), CMD5Checksum::GetMD5(content));
    }
}

// Empty text marks the failure. A readable file of size 0 gives the digest of no bytes instead, as
// the test above shows.
TEST(Md5, FileThatCannotBeReadGivesEmptyText) {
    kesto::test::TempDir dir;
    EXPECT_EQ(CMD5Checksum::GetFileMD5(Utf8ToWide((dir / "missing").string())), u"");
    EXPECT_EQ(CMD5Checksum::GetFileMD5(Utf8ToWide(dir.str())), u"");  // a folder
    EXPECT_EQ(CMD5Checksum::GetFileMD5(std::u16string()), u"");
}
