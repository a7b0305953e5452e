/*
 * Checks the text cipher's blob format, its refusal of bad input and its trace output, with
 * OpenSSL as a second opinion on the AES work. A blob is padded CBC ciphertext with its 16-byte IV
 * spliced in at an offset taken from the first ciphertext byte; K finds that offset and
 * ReferenceDecryptBlocks uses it to take the blob apart. The fixture replaces the seed tick with
 * g_tick, so blobs are repeatable, and a test moves the tick on when it wants a different one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "browser/common/thread_random.h"
#include "browser/services/text_cipher.h"
#include "platform/trace.h"

namespace {

// Atomic because SameTickSameBlob also encrypts on a second thread.
std::atomic<uint32_t> g_tick{1000};
uint32_t FixedTick() { return g_tick.load(); }

// Every test runs on a tick it sets itself.
class TextCipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests advance the tick, so each one starts again from 1000 whatever ran before it.
        g_tick = 1000;
        SetSeedTickFunctionForTesting(FixedTick);
    }
    void TearDown() override { SetSeedTickFunctionForTesting(nullptr); }
};

std::string Counting(size_t n) {
    std::string s(n, '\0');
    // 37 is odd, so the bytes repeat only after 256 places and blocks within that span differ. The
    // first three are 11, 48 and 85.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + 11);
    return s;
}

// AES-128-CBC without padding removal, done by OpenSSL (independent of the code under test).
std::string ReferenceCbc(bool encrypt, const std::string& key, const std::string& iv,
                         const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                      reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // With padding off, the input must be a whole number of 16-byte blocks, and callers add or
    // strip the padding themselves. The key and IV go in as bare pointers, so each must hold at
    // least 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(in.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The offset is 1 to 15, so byte 0 is always ciphertext and can be read before the IV is located.
// A first byte of 0x1F is 31, which gives 31 % 15 + 1 = 2. Without the cast, bytes from 0x80 up
// could turn negative and give a wrong offset.
size_t K(const std::string& blob) { return static_cast<unsigned char>(blob[0]) % 15 + 1; }

// The whole blocks of a blob's ciphertext, decrypted by the reference.
std::string ReferenceDecryptBlocks(const std::string& blob) {
    const size_t k = K(blob);
    const std::string iv = blob.substr(k, 16);
    std::string c = blob.substr(0, k) + blob.substr(k + 16);
    // Drops a tail that does not fill a block: a 41-byte blob has 25 bytes left without its IV,
    // and 16 of them are kept.
    c.resize(c.size() / 16 * 16);
    return ReferenceCbc(false, kTextCipherKey, iv, c);
}

bool ValidPadding(const std::string& padded) {
    if (padded.empty()) return false;
    const unsigned char p = static_cast<unsigned char>(padded.back());
    // A p larger than the text has to stop here, or the start index below would wrap round.
    if (p < 1 || p > 16 || p > padded.size()) return false;
    for (size_t i = padded.size() - p; i < padded.size(); ++i)
        if (static_cast<unsigned char>(padded[i]) != p) return false;
    return true;
}

TEST_F(TextCipherTest, BlobSizes) {
    // The size is 16 bytes of IV plus the padded text. Padding is always added, so 0 bytes become
    // 16, while 16 and 17 bytes both become 32.
    EXPECT_EQ(TextCipher::Encrypt("").size(), 32u);
    EXPECT_EQ(TextCipher::Encrypt(std::string(16, 'a')).size(), 48u);
    EXPECT_EQ(TextCipher::Encrypt(std::string(17, 'a')).size(), 48u);
}

TEST_F(TextCipherTest, RoundTrip) {
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 100; ++n) texts.push_back(Counting(n));
    texts.push_back("\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c");  // CJK
    // The length is given because the zero bytes would otherwise end the literal early.
    texts.push_back(std::string("\0\0a\0\xff\x10\x10", 7));
    texts.push_back(std::string(16, '\x10'));  // looks like a padding block itself
    for (const std::string& t : texts) {
        g_tick += 1;
        // Preset so that the empty text passes only if Decrypt really writes its result.
        std::string back = "untouched";
        ASSERT_TRUE(TextCipher::Decrypt(TextCipher::Encrypt(t), back)) << t.size();
        EXPECT_EQ(back, t);
    }
}

TEST_F(TextCipherTest, ShortBlobsAreRefused) {
    // The smallest blob is an IV plus one block, 32 bytes, so 31 is the longest that is too short.
    // A refusal must also leave the output as it was.
    for (size_t n = 0; n < 32; ++n) {
        for (const std::string& blob : {Counting(n), std::string(n, '\0'), std::string(n, '\xff')}) {
            std::string out = "untouched";
            EXPECT_FALSE(TextCipher::Decrypt(blob, out)) << n;
            EXPECT_EQ(out, "untouched");
        }
    }
}

// The layout, read back with another AES implementation.
TEST_F(TextCipherTest, BlobLayout) {
    for (size_t n : {0, 5, 16, 33, 100}) {
        g_tick += 7;
        const std::string plain = Counting(n);
        const std::string blob = TextCipher::Encrypt(plain);
        std::string padded = plain;
        // Runs from 1 to 16: 5 bytes take 11 of padding, 33 take 15, and 16 take a full extra
        // block.
        const size_t p = 16 - n % 16;
        padded.append(p, static_cast<char>(p));
        EXPECT_EQ(ReferenceDecryptBlocks(blob), padded) << n;
        // The ciphertext is CBC under the spliced IV.
        const size_t k = K(blob);
        const std::string c = blob.substr(0, k) + blob.substr(k + 16);
        EXPECT_EQ(ReferenceCbc(true, kTextCipherKey, blob.substr(k, 16), padded), c);
    }
}

TEST_F(TextCipherTest, SameTickSameBlob) {
    const std::string a = TextCipher::Encrypt("same text");
    const std::string b = TextCipher::Encrypt("same text");
    EXPECT_EQ(a, b);
    std::string on_thread;
    // A fresh thread must give the same blob, so the result may not depend on per-thread state.
    // The join comes before on_thread is read.
    std::thread([&] { on_thread = TextCipher::Encrypt("same text"); }).join();
    EXPECT_EQ(on_thread, a);
    g_tick += 1;
    EXPECT_NE(TextCipher::Encrypt("same text"), a);
}

TEST_F(TextCipherTest, IvBytesAreBelow255) {
    std::set<int> seen;
    for (int i = 0; i < 10000; ++i) {
        g_tick += 1;
        const std::string blob = TextCipher::Encrypt("x");
        for (size_t j = K(blob); j < K(blob) + 16; ++j) seen.insert(static_cast<unsigned char>(blob[j]));
    }
    // 255 different values with 254 as the largest mean that each value from 0 to 254 came up and
    // 255 did not. The loop gathers 160000 IV bytes, ample for that.
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(*seen.rbegin(), 254);
}

TEST_F(TextCipherTest, DamagedOrForeignBlobsAreRefused) {
    const std::string plain = "a text of some length, 41 bytes long....";
    const std::string blob = TextCipher::Encrypt(plain);
    for (size_t back : {1, 5, 16}) {
        std::string damaged = blob;
        // All three positions fall in the last ciphertext block, the one that decrypts to the
        // padding.
        damaged[damaged.size() - back] ^= 0x5A;
        std::string out;
        EXPECT_FALSE(TextCipher::Decrypt(damaged, out)) << back;
    }

    // The same layout under another key.
    std::string padded = plain;
    padded.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
    const std::string iv(16, '\x07');
    const std::string c = ReferenceCbc(true, "AnotherKey123456", iv, padded);
    // The offset comes from this ciphertext's own first byte, so the layout is right and only the
    // key differs.
    const size_t k = static_cast<unsigned char>(c[0]) % 15 + 1;
    std::string out;
    EXPECT_FALSE(TextCipher::Decrypt(c.substr(0, k) + iv + c.substr(k), out));
}

// A cut blob keeps its whole blocks: it decrypts only when the last of them ends in valid padding.
TEST_F(TextCipherTest, CutBlobs) {
    for (size_t n = 0; n < 80; ++n) {
        g_tick += 3;
        const std::string blob = TextCipher::Encrypt(Counting(n));
        // The cut must leave at least 32 bytes, or the length alone would decide. Texts under 16
        // bytes give 32-byte blobs and are skipped.
        if (blob.size() < 7 + 32) continue;
        const std::string cut = blob.substr(0, blob.size() - 7);
        const std::string blocks = ReferenceDecryptBlocks(cut);
        std::string out;
        const bool ok = TextCipher::Decrypt(cut, out);
        // For a 16-byte text the cut leaves one whole block, the text itself. Its last byte is 54,
        // which is no padding length, so the blob must be refused.
        EXPECT_EQ(ok, ValidPadding(blocks)) << n;
        if (ok) {
            EXPECT_EQ(out, blocks.substr(0, blocks.size() - static_cast<unsigned char>(blocks.back())));
        }
    }
}

// Bars stand between groups of four and a row ends after 16 bytes. A full last row is not followed
// by an empty one, yet zero bytes still give a newline.
TEST(HexDumpTest, Lines) {
    const struct {
        size_t length;
        const char* text;
    } cases[] = {
        {0, "\n"},
        {5, "00 01 02 03 | 04 \n"},
        {16, "00 01 02 03 | 04 05 06 07 | 08 09 0A 0B | 0C 0D 0E 0F \n"},
        {17, "00 01 02 03 | 04 05 06 07 | 08 09 0A 0B | 0C 0D 0E 0F \n10 \n"},
    };
    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i);
    for (const auto& c : cases) {
        platform::ScopedTraceCapture trace;
        // Captured to show that the dump goes to the trace and not to standard output.
        testing::internal::CaptureStdout();
        HexDump(bytes, c.length);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(trace.text(), c.text) << c.length;
    }
}

TEST_F(TextCipherTest, EncryptTracesBothDumps) {
    // The capture must exist before Encrypt runs. Two bytes leave 14 to fill, so the padding byte
    // is 0E.
    platform::ScopedTraceCapture trace;
    TextCipher::Encrypt("\xab\xcd");
    EXPECT_EQ(trace.text(),
              "raw data:\nAB CD \nafter padding:\n"
              "AB CD 0E 0E | 0E 0E 0E 0E | 0E 0E 0E 0E | 0E 0E 0E 0E \n");
}

}  // namespace
