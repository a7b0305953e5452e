/*
 * Checks the page codec at two levels: single pages in memory, and whole databases read and
 * written through SQLite. The namespace reference holds a second implementation of the format, and
 * both it and the codec are held against fixed answers, so that a mistake shared by the two would
 * show. Its encode_file and decode_file then produce or read complete files that SQLite has to
 * accept, or has written. The Db helper installs the codec, opens a connection and sets the key in
 * that order, and most SQLite tests close one connection before judging the file through another
 * or by its raw bytes.
 */
#include "storage/page_codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "storage/page_codec_format.h"
#include "storage/sqlite_db.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace kesto::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the high half of each byte first, as openssl prints its digests: 0x8a becomes "8a".
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// For containers with data() and size(), such as the arrays of digests and keys.
template <typename C>
std::string hex(const C& c) {
    return hex(c.data(), c.size());
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The 16 bytes that open a plain SQLite file: 15 characters and a terminating zero, which belongs
// to the header and is compared too.
const std::uint8_t kPrefix[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

// ---------------------------------------------------------------------------------------------
// An independent reading of the file format, written from its description only (OpenSSL's EVP
// MD5 and AES, a separate RC4), to check the codec against.
namespace reference {

std::array<std::uint8_t, 16> md5(const Bytes& data) {
    std::array<std::uint8_t, 16> out{};
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr);
    return out;
}

// Takes the data by value and returns the changed copy. The state is built anew from the key in
// each call, so the key stream starts over and a second call with the same key restores the input.
Bytes rc4(const std::uint8_t* key, std::size_t key_len, Bytes data) {
    int s[256];
    for (int i = 0; i < 256; ++i) s[i] = i;
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key_len]) % 256;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (auto& b : data) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        b = static_cast<std::uint8_t>(b ^ s[(s[i] + s[j]) % 256]);
    }
    return data;
}

// Must stay 32 bytes long: derive() fills short key texts from its beginning and also hashes it
// whole as the start of the digest chain.
const Bytes kPad = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Turns a key text into the 16-byte database key. The text, cut or filled to 32 bytes, is
// encrypted with keys that come from the padding alone; the digest of both halves together, hashed
// 50 times more, is the result.
std::array<std::uint8_t, 16> derive(const std::string& text) {
    // Bytes after the 32nd are dropped. A text of 14 bytes takes the first 18 bytes of the
    // padding, an empty one takes all 32.
    Bytes user(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 32));
    user.insert(user.end(), kPad.begin(), kPad.begin() + (32 - user.size()));
    // This chain does not depend on the key text: one digest of the padding and 50 digests of the
    // digest before.
    auto d = md5(kPad);
    for (int i = 0; i < 50; ++i) d = md5(Bytes(d.begin(), d.end()));
    Bytes owner = user;
    // Each of the 20 passes encrypts the output of the pass before, under the digest with every
    // byte XORed with the pass number. Pass 0 therefore uses the digest unchanged.
    for (int i = 0; i < 20; ++i) {
        std::uint8_t k[16];
        for (int b = 0; b < 16; ++b) k[b] = static_cast<std::uint8_t>(d[b] ^ i);
        owner = rc4(k, 16, owner);
    }
    Bytes both = user;
    both.insert(both.end(), owner.begin(), owner.end());
    // Here the key text enters the digest, as 32 bytes of padded text followed by their 32
    // encrypted bytes.
    d = md5(both);
    for (int i = 0; i < 50; ++i) d = md5(Bytes(d.begin(), d.end()));
    return d;
}

// Lowest byte first whatever the machine's own order, so 2 is appended as 02 00 00 00.
void le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Digest of 24 bytes: the database key, the page number and four fixed bytes. With the number in
// it, pages of equal content are stored differently.
std::array<std::uint8_t, 16> page_key(const std::array<std::uint8_t, 16>& k, std::uint32_t n) {
    Bytes m(k.begin(), k.end());
    le32(m, n);
    m.insert(m.end(), {0x73, 0x41, 0x6C, 0x54});
    return md5(m);
}

// The generator's successive values for a seed z0 (exact 64-bit arithmetic).
std::array<std::uint32_t, 4> seeds(std::uint32_t z0) {
    // Each value is the previous one times 40692, reduced by the modulus. A seed of 2 gives 81384,
    // then 3311677728 mod 2147483399 = 1164194329. Products can take 47 bits, hence the 64-bit
    // variable.
    std::array<std::uint32_t, 4> z{};
    std::uint64_t v = z0;
    for (auto& out : z) out = static_cast<std::uint32_t>(v = (40692 * v) % 2147483399);
    return z;
}

// Depends on the page number alone, not on the key. The seed is the number plus one, and the four
// values that follow it, not the seed itself, are hashed as 16 bytes.
std::array<std::uint8_t, 16> page_iv(std::uint32_t n) {
    Bytes m;
    for (std::uint32_t z : seeds(n + 1)) le32(m, z);
    return md5(m);
}

// Works in place and needs a size that is a multiple of 16: with padding off the output is as long
// as the input, and no final block has to be fetched.
void cbc(bool encrypt, const std::array<std::uint8_t, 16>& key, const std::array<std::uint8_t, 16>& iv,
         std::uint8_t* data, int size) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // OpenSSL asks for up to one block of room beyond the input length, so the result goes through
    // a larger buffer first.
    Bytes out(static_cast<std::size_t>(size) + 16);
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, data, size);
    EVP_CIPHER_CTX_free(ctx);
    std::memcpy(data, out.data(), static_cast<std::size_t>(size));
}

// Pages after the first are one CBC run. Page 1 is two, bytes 0 to 15 and bytes 16 to the end,
// both starting from the same IV, and is then rearranged so that the page size can be read without
// the key.
Bytes encode_page(const std::array<std::uint8_t, 16>& k, std::uint32_t n, Bytes page) {
    const auto key = page_key(k, n);
    const auto iv = page_iv(n);
    if (n != 1) {
        cbc(true, key, iv, page.data(), static_cast<int>(page.size()));
        return page;
    }
    Bytes a(page.begin(), page.begin() + 16);
    Bytes b(page.begin() + 16, page.end());
    cbc(true, key, iv, a.data(), 16);
    cbc(true, key, iv, b.data(), static_cast<int>(b.size()));
    Bytes out(page.size());
    // Stored bytes 0 to 7 come from the first run and 8 to 15 from the start of the second. Bytes
    // 16 to 23 are the plain header, in the place of the ciphertext just moved to 8. The second
    // half of the first run is dropped, as it stands for a known constant.
    std::copy(a.begin(), a.begin() + 8, out.begin());
    std::copy(b.begin(), b.begin() + 8, out.begin() + 8);
    std::copy(page.begin() + 16, page.begin() + 24, out.begin() + 16);
    std::copy(b.begin() + 8, b.end(), out.begin() + 24);
    return out;
}

Bytes decode_page(const std::array<std::uint8_t, 16>& k, std::uint32_t n, Bytes page) {
    const auto key = page_key(k, n);
    const auto iv = page_iv(n);
    if (n != 1) {
        cbc(false, key, iv, page.data(), static_cast<int>(page.size()));
        return page;
    }
    // Page 1: bytes 8..15 are the start of the second run, bytes 16..23 are clear.
    Bytes b(page.begin() + 8, page.begin() + 16);
    b.insert(b.end(), page.begin() + 24, page.end());
    cbc(false, key, iv, b.data(), static_cast<int>(b.size()));
    // The prefix is written, not decrypted, so its presence in the result says nothing about the
    // key. Checks of the decoded file must look at what follows it.
    Bytes out(kPrefix, kPrefix + 16);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Works on plain and encrypted files alike, since these two bytes are stored clear. The bytes 4, 0
// give 1024; 0, 1 give 65536, the size that SQLite stores as the number 1.
std::uint32_t page_size_of(const Bytes& file) { return file[16] * 256u + file[17] * 65536u; }

// The length of the file must be a multiple of its page size, or the last slice would reach past
// the end.
Bytes decode_file(const std::string& key_text, const Bytes& file) {
    const auto k = derive(key_text);
    const std::uint32_t size = page_size_of(file);
    Bytes out;
    for (std::size_t at = 0; at < file.size(); at += size) {
        Bytes page(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        // Pages are numbered from 1: with 1024-byte pages, offset 4096 belongs to page 5.
        Bytes plain = decode_page(k, static_cast<std::uint32_t>(at / size + 1), page);
        out.insert(out.end(), plain.begin(), plain.end());
    }
    return out;
}

// The input is a plain database, whose header supplies the page size; the output has the same
// length.
Bytes encode_file(const std::string& key_text, const Bytes& file) {
    const auto k = derive(key_text);
    const std::uint32_t size = page_size_of(file);
    Bytes out;
    for (std::size_t at = 0; at < file.size(); at += size) {
        Bytes page(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        Bytes enc = encode_page(k, static_cast<std::uint32_t>(at / size + 1), page);
        out.insert(out.end(), enc.begin(), enc.end());
    }
    return out;
}

}  // namespace reference

// ---------------------------------------------------------------------------------------------
// SQLite helpers (C interface).

class Db {
public:
    // The codec is installed before the open, and the key is set before anything is read. The
    // results are stored rather than asserted, because some tests expect an open and a key to
    // succeed where the first read fails.
    explicit Db(const std::filesystem::path& path, const std::string& key = "") {
        install_page_codec();
        open_rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The key goes into the statement as it stands, so it must not contain an apostrophe.
        if (!key.empty()) key_rc = exec("PRAGMA key='" + key + "'");
    }
    // sqlite3_close refuses a connection that still has statements; value() finalizes its own
    // before it returns, so none are left here.
    ~Db() { sqlite3_close(db); }
    // Two copies would close the same handle twice.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    // First column of the first row as text, or "error <code>".
    std::string value(const std::string& sql) {
        // NULL and a result without rows both come out as an empty text; callers that must tell
        // them apart need a count instead.
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK) return "error " + std::to_string(rc);
        rc = sqlite3_step(st);
        std::string out;
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        } else if (rc != SQLITE_DONE) {
            out = "error " + std::to_string(rc);
        }
        sqlite3_finalize(st);
        return out;
    }

    std::string error() const { return sqlite3_errmsg(db); }

    sqlite3* db = nullptr;
    int open_rc = -1;
    // Stays 0, which is SQLITE_OK, when no key was given.
    int key_rc = 0;
};

// A table with rows that spread over many pages, and the checks that read them back.
void fill(Db& db, int rows) {
    // The index adds a second tree, so integrity_check also compares its entries with the rows.
    ASSERT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body BLOB);"
                      "CREATE INDEX t_name ON t(name)"),
              SQLITE_OK)
        << db.error();
    // One transaction for all rows, or each insert would commit and sync by itself.
    ASSERT_EQ(db.exec("BEGIN"), SQLITE_OK);
    for (int i = 1; i <= rows; ++i) {
        // The body sizes vary between 50 and 749 bytes: row 1 gets 87, row 19 gets 53. With
        // 512-byte pages the longer ones continue on overflow pages.
        ASSERT_EQ(db.exec("INSERT INTO t VALUES(" + std::to_string(i) + ", 'name-" + std::to_string(i) +
                          "', randomblob(" + std::to_string(50 + (i * 37) % 700) + "))"),
                  SQLITE_OK);
    }
    ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
}

// integrity_check walks the whole structure, the count finds lost rows and the name shows that
// content survived. The row looked at is just past the middle: id 201 of 400, id 11 of 20.
void expect_rows(Db& db, int rows) {
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.value("SELECT count(*) FROM t"), std::to_string(rows));
    EXPECT_EQ(db.value("SELECT name FROM t WHERE id=" + std::to_string(rows / 2 + 1)),
              "name-" + std::to_string(rows / 2 + 1));
}

// Also false for a missing file or one shorter than 16 bytes, so a false result alone does not
// prove encryption. The tests pair it with reading the rows back.
bool starts_plain(const std::filesystem::path& path) {
    Bytes b = read_file(path);
    return b.size() >= 16 && std::memcmp(b.data(), kPrefix, 16) == 0;
}

// ---------------------------------------------------------------------------------------------
// Format: known answers computed with the openssl command line (dgst -md5, enc -rc4 from the
// legacy provider, enc -aes-128-cbc -nopad) for the key text "kesto-test-key".

const char kKeyText[] = "kesto-test-key";

// These values come from outside both implementations. Should one change, existing databases would
// no longer open, so the expectations must not be adjusted to fit the code.
TEST(PageCodecFormat, KnownAnswersForKeyPageKeysAndIvs) {
    const DatabaseKey k = PageCodec::derive_key(kKeyText, static_cast<int>(std::strlen(kKeyText)));
    EXPECT_EQ(hex(k), "8aaa62b683b1f570f8cccd0b36d4e1c1");

    std::uint8_t out[16];
    PageCodec::page_key(k, 1, out);
    EXPECT_EQ(hex(out, 16), "c2ec4a4168a822feebbc2b4d54b099de");
    PageCodec::page_iv(1, out);
    EXPECT_EQ(hex(out, 16), "20d7420f9c37a35dca6fe92a1c6999a9");
    PageCodec::page_key(k, 2, out);
    EXPECT_EQ(hex(out, 16), "0bcfce0f65bb7f2956cf3a74211d4eb7");
    PageCodec::page_iv(2, out);
    EXPECT_EQ(hex(out, 16), "b2547aac5270eef583e1d267a725d988");

    // The IV of page 1 starts from z0 = 2.
    EXPECT_EQ(reference::seeds(2)[0], 81384u);
    EXPECT_EQ(hex(reference::page_iv(1)), "20d7420f9c37a35dca6fe92a1c6999a9");
}

TEST(PageCodecFormat, KnownAnswersForEncryptedPages) {
    const DatabaseKey k = PageCodec::derive_key(kKeyText, static_cast<int>(std::strlen(kKeyText)));
    PageCodec codec;

    // A pattern that runs through all byte values: index 36 gives 255, index 37 wraps to 6.
    Bytes page2(512);
    for (int i = 0; i < 512; ++i) page2[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    ASSERT_TRUE(codec.encrypt_page(k, 2, page2.data(), page2.size()));
    // The digest covers the whole page; the first 32 bytes are compared as well, so that a failure
    // shows where the layout went off.
    EXPECT_EQ(hex(reference::md5(page2)), "a53423370f2ec9fe996b46881f8bfd00");
    EXPECT_EQ(hex(page2.data(), 32), "b745a3d953f48ed32655971b72f4cd46bf30f5b486baa56ecbd95f302b066686");

    Bytes page1(512);
    for (int i = 0; i < 512; ++i) page1[i] = static_cast<std::uint8_t>(i);
    std::memcpy(page1.data(), kPrefix, 16);
    // The bytes 2, 0 stand for 512, the size of this buffer, and 64, 32, 32 are the values that
    // mark a clear header. They reappear unchanged in the expected text below as 0200010100402020.
    const std::uint8_t header[8] = {2, 0, 1, 1, 0, 64, 32, 32};
    std::memcpy(page1.data() + 16, header, 8);
    ASSERT_TRUE(codec.encrypt_page(k, 1, page1.data(), page1.size()));
    EXPECT_EQ(hex(reference::md5(page1)), "cd1deaeaf8b6eb6c25f51ff14e7e8781");
    EXPECT_EQ(hex(page1.data(), 32), "077b464a49153c636f4ed5a4fbf944d50200010100402020b326de0ca561843b");
}

TEST(PageCodecFormat, KeyDerivation) {
    // Bytes beyond the 32nd do not count.
    const std::string k40 = "0123456789abcdef0123456789ABCDEFtrailing";
    ASSERT_EQ(k40.size(), 40u);
    EXPECT_EQ(hex(PageCodec::derive_key(k40.data(), 40)), "4e32d5fd7d2dbe422c63026ac4d5996c");
    EXPECT_EQ(PageCodec::derive_key(k40.data(), 40), PageCodec::derive_key(k40.data(), 32));
    // The 32nd byte does count: with 31 bytes given, its place is taken by the first byte of the
    // padding.
    EXPECT_NE(PageCodec::derive_key(k40.data(), 31), PageCodec::derive_key(k40.data(), 32));
    // No key bytes: the padding string alone.
    EXPECT_EQ(PageCodec::derive_key(nullptr, 0), PageCodec::derive_key("", -1));
    // The texts cover a single byte, a middle length, characters of several bytes, where the
    // length is counted in bytes, and exactly 32 bytes, which leave no room for padding.
    for (const std::string text : {"a", "kesto-test-key", "密码", "0123456789abcdef0123456789abcdef"})
        EXPECT_EQ(PageCodec::derive_key(text.data(), static_cast<int>(text.size())), reference::derive(text)) << text;
}

class PageCodecRoundTrip : public ::testing::TestWithParam<int> {};

// Compares the codec with the reference in both directions, so that an error which encryption and
// decryption have in common cannot cancel itself out.
TEST_P(PageCodecRoundTrip, PagesComeBack) {
    const int size = GetParam();
    // Seeded with the page size, so a failure can be repeated with the same bytes.
    std::mt19937 rng(size);
    const DatabaseKey k = PageCodec::derive_key("round", 5);
    const DatabaseKey other = PageCodec::derive_key("wrong", 5);
    const auto kr = reference::derive("round");
    PageCodec codec;

    Bytes plain1(static_cast<std::size_t>(size));
    for (auto& b : plain1) b = static_cast<std::uint8_t>(rng());
    std::memcpy(plain1.data(), kPrefix, 16);
    // Page 1 needs a valid header with its own size in it, or the codec would not treat it as the
    // special layout. 4096 is written as 16, 0 and 65536 as 0, 1.
    const std::uint8_t header[8] = {static_cast<std::uint8_t>((size >> 8) & 0xFF), static_cast<std::uint8_t>(size >> 16),
                                    1, 1, 0, 64, 32, 32};
    std::memcpy(plain1.data() + 16, header, 8);

    Bytes stored1 = plain1;
    ASSERT_TRUE(codec.encrypt_page(k, 1, stored1.data(), stored1.size()));
    EXPECT_NE(std::memcmp(stored1.data(), kPrefix, 16), 0);
    EXPECT_EQ(std::memcmp(stored1.data() + 16, header, 8), 0);  // clear bytes 16..23
    EXPECT_EQ(stored1, reference::encode_page(kr, 1, plain1));
    Bytes back1 = stored1;
    ASSERT_TRUE(codec.decrypt_page(k, 1, back1.data(), back1.size()));
    EXPECT_EQ(back1, plain1);
    EXPECT_EQ(reference::decode_page(kr, 1, stored1), plain1);

    // Under a wrong key the first 16 bytes stay as stored.
    Bytes wrong1 = stored1;
    // The call succeeds even so: CBC without padding has no means of noticing a wrong key. That is
    // left to SQLite, which rejects the content.
    ASSERT_TRUE(codec.decrypt_page(other, 1, wrong1.data(), wrong1.size()));
    EXPECT_EQ(std::memcmp(wrong1.data(), stored1.data(), 16), 0);

    // The first bytes of a page decrypt on their own (SQLite reads 16 and 100 bytes of page 1).
    for (std::size_t prefix : {32u, 48u, 112u}) {
        Bytes part(stored1.begin(), stored1.begin() + static_cast<long>(prefix));
        ASSERT_TRUE(codec.decrypt_page(k, 1, part.data(), part.size()));
        EXPECT_EQ(part, Bytes(plain1.begin(), plain1.begin() + static_cast<long>(prefix))) << prefix;
    }

    // Ordinary pages have no clear bytes and no header to respect, so random content is enough.
    // The large number brings the higher bytes of the page number into key and IV.
    for (std::uint32_t n : {2u, 7u, 1000000u}) {
        Bytes plain(static_cast<std::size_t>(size));
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        Bytes stored = plain;
        ASSERT_TRUE(codec.encrypt_page(k, n, stored.data(), stored.size()));
        EXPECT_NE(stored, plain);
        EXPECT_EQ(stored, reference::encode_page(kr, n, plain));
        ASSERT_TRUE(codec.decrypt_page(k, n, stored.data(), stored.size()));
        EXPECT_EQ(stored, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, PageCodecRoundTrip, ::testing::Values(512, 1024, 4096, 65536));

// Page 1 encrypted as one plain CBC run, with no bytes moved, must be recognized by its lack of a
// clear header and decrypted the same way.
TEST(PageCodecFormat, PageOneWithoutClearHeaderIsDecryptedWhole) {
    const DatabaseKey k = PageCodec::derive_key("whole", 5);
    Bytes plain(1024);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
    std::uint8_t key[16];
    std::uint8_t iv[16];
    PageCodec::page_key(k, 1, key);
    PageCodec::page_iv(1, iv);
    Aes128Cbc aes;
    Bytes stored = plain;
    ASSERT_TRUE(aes.run(true, key, iv, stored.data(), stored.size()));
    // Encrypted bytes could resemble a header by chance, and the test would then exercise the
    // other layout without saying so.
    ASSERT_FALSE(PageCodec::has_clear_header(stored.data()));
    PageCodec codec;
    ASSERT_TRUE(codec.decrypt_page(k, 1, stored.data(), stored.size()));
    EXPECT_EQ(stored, plain);
}

// The size is accepted when it is a power of two from 512 to 65536 and bytes 21 to 23 are 64, 32,
// 32. Refused with 0 are 1, 0 (256, too small), 3, 0 (768, no power of two), 0, 2 (131072, too
// large) and three headers with one or two of the fixed bytes off.
TEST(PageCodecFormat, ClearHeaderTest) {
    std::uint8_t p[24] = {};
    auto set = [&](int b16, int b17, int b21, int b22, int b23) {
        p[16] = static_cast<std::uint8_t>(b16);
        p[17] = static_cast<std::uint8_t>(b17);
        p[21] = static_cast<std::uint8_t>(b21);
        p[22] = static_cast<std::uint8_t>(b22);
        p[23] = static_cast<std::uint8_t>(b23);
    };
    struct Case { int b16, b17, b21, b22, b23; std::uint32_t size; };
    for (const Case& c : {Case{2, 0, 64, 32, 32, 512}, Case{16, 0, 64, 32, 32, 4096}, Case{0, 1, 64, 32, 32, 65536},
                          Case{1, 0, 64, 32, 32, 0}, Case{3, 0, 64, 32, 32, 0}, Case{16, 0, 65, 32, 32, 0},
                          Case{16, 0, 64, 33, 33, 0}, Case{16, 0, 64, 32, 31, 0}, Case{0, 2, 64, 32, 32, 0}}) {
        set(c.b16, c.b17, c.b21, c.b22, c.b23);
        EXPECT_EQ(PageCodec::clear_header_page_size(p), c.size) << c.b16 << " " << c.b17;
    }
}

// Follows the pointer that on_page() returns: the page itself when nothing was changed or when it
// was decrypted in place, another buffer when it was encrypted.
TEST(PageCodecFormat, OnPageFollowsKeysAndOperation) {
    PageCodec codec;
    Bytes page(512, 0x5A);
    EXPECT_EQ(codec.on_page(page.data(), 2, PageCodec::kWriteDb, 512), page.data());  // not encrypted
    codec.set_key("k", 1);
    std::uint8_t* out = codec.on_page(page.data(), 2, PageCodec::kWriteDb, 512);
    ASSERT_NE(out, page.data());
    EXPECT_EQ(page, Bytes(512, 0x5A));  // the page itself is untouched
    // Copied out of the codec's buffer, so that the read below can decrypt in place without
    // working on memory that the codec owns.
    Bytes copy(out, out + 512);
    EXPECT_EQ(codec.on_page(copy.data(), 2, PageCodec::kReadPage, 512), copy.data());
    EXPECT_EQ(copy, page);
    // Journal writes use the read key, database writes the write key.
    codec.write_key = PageCodec::derive_key("new", 3);
    // The two calls supply the begin and the end of one range, which requires that both return the
    // same buffer.
    Bytes journal(codec.on_page(page.data(), 2, PageCodec::kWriteJournal, 512),
                  codec.on_page(page.data(), 2, PageCodec::kWriteJournal, 512) + 512);
    Bytes db(codec.on_page(page.data(), 2, PageCodec::kWriteDb, 512),
             codec.on_page(page.data(), 2, PageCodec::kWriteDb, 512) + 512);
    EXPECT_EQ(journal, reference::encode_page(reference::derive("k"), 2, page));
    EXPECT_EQ(db, reference::encode_page(reference::derive("new"), 2, page));
    EXPECT_EQ(codec.on_page(page.data(), 2, 1, 512), page.data());  // other operations pass
}

// ---------------------------------------------------------------------------------------------
// Through SQLite.

class PageCodecSqlite : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives the connections that a test body opens and closes.
    test::TempDir dir;
};

class PageCodecSqliteSizes : public PageCodecSqlite, public ::testing::WithParamInterface<int> {};

// Covers the smallest and the largest page size of SQLite; with 65536 the size no longer fits the
// first of its two header bytes.
TEST_P(PageCodecSqliteSizes, EncryptedFileRoundTrip) {
    const int size = GetParam();
    const auto path = dir / "sizes.db";
    {
        Db db(path, "secret");
        ASSERT_EQ(db.open_rc, SQLITE_OK);
        ASSERT_EQ(db.key_rc, SQLITE_OK);
        // Has to precede the first table, since the size is fixed once the database has pages.
        ASSERT_EQ(db.exec("PRAGMA page_size=" + std::to_string(size)), SQLITE_OK);
        fill(db, 400);
    }
    const Bytes file = read_file(path);
    // More than one page, so that both the special layout of page 1 and the ordinary one occur in
    // the file.
    ASSERT_GT(file.size(), static_cast<std::size_t>(size));
    EXPECT_FALSE(starts_plain(path));
    EXPECT_EQ(reference::page_size_of(file), static_cast<std::uint32_t>(size));
    EXPECT_EQ(file[21], 64);
    EXPECT_EQ(file[22], 32);
    EXPECT_EQ(file[23], 32);
    // No page size is set this time: SQLite must find it in the clear header bytes before page 1
    // can be decrypted as a whole.
    Db db(path, "secret");
    expect_rows(db, 400);
    EXPECT_EQ(db.value("PRAGMA page_size"), std::to_string(size));
}

INSTANTIATE_TEST_SUITE_P(PageSizes, PageCodecSqliteSizes, ::testing::Values(512, 1024, 4096, 65536));

TEST_F(PageCodecSqlite, IndependentDecoderReadsWhatSqliteWrote) {
    const auto path = dir / "written.db";
    {
        Db db(path, kKeyText);
        ASSERT_EQ(db.exec("PRAGMA page_size=1024"), SQLITE_OK);
        fill(db, 300);
        // The id lies outside the range that fill() uses, so this row cannot be mistaken for one
        // of its own.
        ASSERT_EQ(db.exec("INSERT INTO t VALUES(9999, 'known row', x'00')"), SQLITE_OK);
    }
    // Read after the connection has closed, when everything has reached the file.
    const Bytes stored = read_file(path);
    EXPECT_FALSE(starts_plain(path));
    const Bytes plain = reference::decode_file(kKeyText, stored);
    ASSERT_EQ(plain.size(), stored.size());
    EXPECT_EQ(std::memcmp(plain.data(), kPrefix, 16), 0);
    EXPECT_EQ(std::memcmp(plain.data() + 16, stored.data() + 16, 8), 0);
    EXPECT_EQ(reference::page_size_of(plain), 1024u);

    // The decoded file is an ordinary SQLite database.
    const auto copy = dir / "decoded.db";
    write_file(copy, plain);
    // Opened without a key, so the codec has no part in reading the copy. The integrity check is
    // the real proof, as the decoder writes the prefix itself.
    Db db(copy);
    EXPECT_EQ(db.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.value("SELECT name FROM t WHERE id=9999"), "known row");
}

// The opposite direction: the reference encrypts a plain database and SQLite has to read it
// through the codec. Errors that the codec makes alike in writing and reading would surface here.
TEST_F(PageCodecSqlite, FileFromIndependentEncoderOpensThroughCodec) {
    const auto plain_path = dir / "plain.db";
    {
        Db db(plain_path);
        ASSERT_EQ(db.exec("PRAGMA page_size=4096"), SQLITE_OK);
        fill(db, 250);
    }
    ASSERT_TRUE(starts_plain(plain_path));
    const auto path = dir / "encoded.db";
    write_file(path, reference::encode_file("outside", read_file(plain_path)));
    Db db(path, "outside");
    expect_rows(db, 250);
    // And it keeps working for writes.
    EXPECT_EQ(db.exec("INSERT INTO t VALUES(100000, 'added', NULL)"), SQLITE_OK);
    EXPECT_EQ(db.value("SELECT name FROM t WHERE id=100000"), "added");
}

TEST_F(PageCodecSqlite, WrongKeyFailsOnFirstRead) {
    const auto path = dir / "wrong.db";
    {
        Db db(path, "right");
        fill(db, 20);
    }
    Db db(path, "wrong");
    EXPECT_EQ(db.open_rc, SQLITE_OK);
    EXPECT_EQ(db.key_rc, SQLITE_OK);
    EXPECT_EQ(db.exec("SELECT count(*) FROM t"), SQLITE_NOTADB);
    EXPECT_EQ(db.error(), "file is not a database");
    // The failed attempt left the file intact.
    Db right(path, "right");
    expect_rows(right, 20);
}

// A key given for an unencrypted file is not ignored: reading fails as it does with a wrong key,
// and the rows are not handed out as if the key had been right.
TEST_F(PageCodecSqlite, PlainFileOpenedWithKeyFails) {
    const auto path = dir / "plain.db";
    {
        Db db(path);
        fill(db, 20);
    }
    Db db(path, "some key");
    EXPECT_EQ(db.key_rc, SQLITE_OK);
    EXPECT_EQ(db.exec("SELECT count(*) FROM t"), SQLITE_NOTADB);
}

TEST_F(PageCodecSqlite, EmptyKeyInstallsNothing) {
    const auto path = dir / "empty.db";
    {
        Db db(path);
        EXPECT_EQ(db.exec("PRAGMA key=''"), SQLITE_OK);
        fill(db, 20);
    }
    EXPECT_TRUE(starts_plain(path));
    Db db(path);
    expect_rows(db, 20);
}

TEST_F(PageCodecSqlite, ThroughTheWrapper) {
    const auto path = dir / "wrapped.db";
    {
        SQLiteDB db;
        // The apostrophe checks that the wrapper passes a key on whole, which the Db helper above
        // could not do.
        db.open(path.string(), "pass'word");
        db.execute("CREATE TABLE book(id INTEGER PRIMARY KEY, title TEXT)");
        db.execute("INSERT INTO book(title) VALUES(?)", {std::string("账本")});
    }
    EXPECT_FALSE(starts_plain(path));
    {
        SQLiteDB db;
        db.open(path.string(), "pass'word");
        SQLiteQuery q = db.query("SELECT title FROM book");
        ASSERT_FALSE(q.at_end());
        EXPECT_EQ(q.text_value(0), "账本");
    }
    SQLiteDB db;
    db.open(path.string(), "other");
    try {
        db.execute("SELECT title FROM book");
        FAIL() << "a wrong key must not read";
    } catch (const SQLiteException& e) {
        // 26 is SQLITE_NOTADB. The code and the message are both compared, since callers of the
        // wrapper see them.
        EXPECT_EQ(e.code(), 26);
        EXPECT_EQ(e.message(), "UNKNOWN_ERROR[26]: file is not a database");
    }
    // Reading through query() has to throw like execute(), instead of returning an empty result.
    try {
        db.query("SELECT title FROM book");
        FAIL() << "a wrong key must not read";
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.code(), 26);
    }
}

// A file attached without a key of its own takes over the state of the main database, encrypted or
// plain. Each attached file is afterwards opened alone to see what it really holds.
TEST_F(PageCodecSqlite, AttachWithoutKeyInheritsMainKeys) {
    const auto main_path = dir / "main.db";
    const auto aux_path = dir / "aux.db";
    const auto old_path = dir / "old.db";
    {
        Db old(old_path, "family");
        fill(old, 30);
    }
    {
        Db db(main_path, "family");
        fill(db, 10);
        // The file does not exist yet, so its first pages are already written under the inherited
        // key.
        ASSERT_EQ(db.exec("ATTACH '" + aux_path.string() + "' AS aux"), SQLITE_OK) << db.error();
        ASSERT_EQ(db.exec("CREATE TABLE aux.u(x TEXT); INSERT INTO aux.u VALUES('attached row')"), SQLITE_OK);
        // An existing file encrypted with the same key has to be readable and writable after a
        // bare ATTACH.
        ASSERT_EQ(db.exec("ATTACH '" + old_path.string() + "' AS old"), SQLITE_OK) << db.error();
        EXPECT_EQ(db.value("SELECT count(*) FROM old.t"), "30");
        EXPECT_EQ(db.exec("INSERT INTO old.t VALUES(31, 'name-31', NULL)"), SQLITE_OK);
    }
    EXPECT_FALSE(starts_plain(aux_path));
    Db aux(aux_path, "family");
    EXPECT_EQ(aux.value("SELECT x FROM u"), "attached row");
    Db old(old_path, "family");
    expect_rows(old, 31);

    // A plain main database passes its plainness on.
    const auto plain_main = dir / "plain_main.db";
    const auto plain_aux = dir / "plain_aux.db";
    {
        Db db(plain_main);
        ASSERT_EQ(db.exec("ATTACH '" + plain_aux.string() + "' AS aux; CREATE TABLE aux.u(x)"), SQLITE_OK);
    }
    EXPECT_TRUE(starts_plain(plain_aux));

    // A main database in memory has no keys to pass on, whatever an attached file has.
    const auto keyed = dir / "keyed_aux.db";
    const auto second = dir / "second_aux.db";
    {
        Db db(":memory:");
        ASSERT_EQ(db.exec("ATTACH '" + keyed.string() + "' AS a; PRAGMA a.key='own'; CREATE TABLE a.u(x)"), SQLITE_OK);
        ASSERT_EQ(db.exec("ATTACH '" + second.string() + "' AS b; CREATE TABLE b.u(x)"), SQLITE_OK);
    }
    EXPECT_FALSE(starts_plain(keyed));
    EXPECT_TRUE(starts_plain(second));
}

// Leads one file through all kinds of change: plain to encrypted, one key to another, and back to
// plain. After each step the connection that did it and a new one must agree on the content.
TEST_F(PageCodecSqlite, RekeyPlainToEncryptedToOtherToPlain) {
    const auto path = dir / "rekey.db";
    {
        Db db(path);
        fill(db, 300);
        ASSERT_EQ(db.exec("PRAGMA rekey='first'"), SQLITE_OK) << db.error();
        // The connection goes on under the new key.
        expect_rows(db, 300);
        ASSERT_EQ(db.exec("INSERT INTO t VALUES(301, 'name-301', NULL)"), SQLITE_OK);
    }
    EXPECT_FALSE(starts_plain(path));
    // Compares the length alone, which shows that the file still consists of whole pages. The
    // decoded content is examined after the second rekey.
    EXPECT_EQ(reference::decode_file("first", read_file(path)).size(), read_file(path).size());
    {
        // Without a key the encrypted file is no database, so the rekey did reach page 1.
        Db plain(path);
        EXPECT_EQ(plain.exec("SELECT * FROM t"), SQLITE_NOTADB);
    }
    {
        Db db(path, "first");
        expect_rows(db, 301);
        ASSERT_EQ(db.exec("PRAGMA rekey='second'"), SQLITE_OK) << db.error();
        expect_rows(db, 301);
    }
    {
        Db old(path, "first");
        EXPECT_EQ(old.exec("SELECT * FROM t"), SQLITE_NOTADB);
    }
    {
        // What the file holds is exactly the format under the new key.
        const auto copy = dir / "decoded.db";
        write_file(copy, reference::decode_file("second", read_file(path)));
        Db decoded(copy);
        expect_rows(decoded, 301);
    }
    {
        Db db(path, "second");
        expect_rows(db, 301);
        // An empty new key means decryption; the connection itself has to go on plain afterwards.
        ASSERT_EQ(db.exec("PRAGMA rekey=''"), SQLITE_OK) << db.error();
        expect_rows(db, 301);
    }
    EXPECT_TRUE(starts_plain(path));
    // A journal left behind would be taken for an interrupted write at the next open and rolled
    // back, into pages under the former key.
    EXPECT_FALSE(std::filesystem::exists(dir / "rekey.db-journal"));
    Db db(path);
    expect_rows(db, 301);
}

TEST_F(PageCodecSqlite, RekeyOfEmptyDatabaseAndOfPlainWithoutKey) {
    const auto path = dir / "fresh.db";
    {
        Db db(path);
        EXPECT_EQ(db.exec("PRAGMA rekey=''"), SQLITE_OK);  // plain stays plain, nothing to do
        EXPECT_EQ(db.exec("PRAGMA rekey='k'"), SQLITE_OK);   // empty file: only the key changes
        fill(db, 5);
    }
    EXPECT_FALSE(starts_plain(path));
    Db db(path, "k");
    expect_rows(db, 5);
}

TEST_F(PageCodecSqlite, RekeyRefusedInsideWriteTransactionAndWithWrongKey) {
    const auto path = dir / "busy.db";
    {
        Db db(path, "old");
        fill(db, 10);
    }
    {
        Db db(path, "old");
        // The insert, not BEGIN, starts the write. The refusal must leave this transaction usable,
        // and row 11, committed after it, is counted at the end.
        ASSERT_EQ(db.exec("BEGIN; INSERT INTO t VALUES(11, 'name-11', NULL)"), SQLITE_OK);
        EXPECT_EQ(db.exec("PRAGMA rekey='new'"), SQLITE_ERROR);
        ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
    }
    {
        Db wrong(path, "wrong");
        // A rekey has to read the database first. Going ahead under a wrong key would encrypt
        // unreadable pages a second time and lose them.
        EXPECT_EQ(wrong.exec("PRAGMA rekey='new'"), SQLITE_NOTADB);
    }
    Db db(path, "old");
    expect_rows(db, 11);
}

// The rollback journal holds each page exactly as the database file stored it (encrypted under the
// read key) with SQLite's check sum over those stored bytes.
TEST_F(PageCodecSqlite, JournalHoldsStoredPages) {
    const auto path = dir / "journal.db";
    {
        Db db(path, "jkey");
        ASSERT_EQ(db.exec("PRAGMA page_size=1024"), SQLITE_OK);
        fill(db, 200);
    }
    const Bytes before = read_file(path);
    Db db(path, "jkey");
    // The large cache keeps changed pages in memory, so the file stays as it was while the journal
    // fills. The new table changes the schema, which lives on page 1, and so brings page 1 into
    // the journal.
    ASSERT_EQ(db.exec("PRAGMA cache_size=1000; BEGIN; UPDATE t SET name = name || '!' WHERE id % 3 = 0; "
                      "CREATE TABLE more(x)"),
              SQLITE_OK);
    const Bytes journal = read_file(dir / "journal.db-journal");
    ASSERT_GT(journal.size(), 1024u);
    // Numbers in the journal are stored highest byte first. The header has the nonce of the check
    // sums at offset 12, the sector size at 20 and the page size at 24.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{journal[at]} << 24) | (std::uint32_t{journal[at + 1]} << 16) |
               (std::uint32_t{journal[at + 2]} << 8) | journal[at + 3];
    };
    const std::uint32_t nonce = be32(12);
    const std::uint32_t sector = be32(20);
    ASSERT_EQ(be32(24), 1024u);
    int records = 0;
    bool saw_page1 = false;
    // Records begin one sector into the file and take 1032 bytes each: a page number of 4 bytes,
    // the stored page of 1024 and the check sum of 4. The walk ends at a zero page number or where
    // no whole record follows.
    for (std::size_t at = sector; at + 1024 + 8 <= journal.size(); at += 1024 + 8) {
        const std::uint32_t page = be32(at);
        if (page == 0) break;
        // The journal holds pages that existed before the transaction, so a larger number would
        // mean that the records were misread.
        ASSERT_LE(static_cast<std::size_t>(page) * 1024, before.size());
        EXPECT_EQ(std::memcmp(journal.data() + at + 4, before.data() + (page - 1) * 1024, 1024), 0) << page;
        std::uint32_t sum = nonce;
        // SQLite adds one byte in 200 to the nonce, counted from the end: for 1024 bytes those at
        // 824, 624, 424, 224 and 24. A sum over the decrypted page would differ, and recovery
        // would stop at that record.
        for (int i = 1024 - 200; i > 0; i -= 200) sum += journal[at + 4 + i];
        EXPECT_EQ(be32(at + 4 + 1024), sum) << page;
        saw_page1 = saw_page1 || page == 1;
        ++records;
    }
    EXPECT_GT(records, 1);
    EXPECT_TRUE(saw_page1);
    ASSERT_EQ(db.exec("ROLLBACK"), SQLITE_OK);
    // Byte for byte, since the rollback must not encrypt anything differently from before.
    EXPECT_EQ(read_file(path), before);
}

// A crash inside a write transaction leaves a hot journal; opening with a wrong key first must not
// damage the file, and the right key rolls it back.
TEST_F(PageCodecSqlite, HotJournalRollsBackEvenAfterWrongKey) {
    const auto path = dir / "hot.db";
    {
        Db db(path, "hot");
        fill(db, 300);
    }
    const Bytes before = read_file(path);
    const auto crashed = dir / "crashed.db";
    {
        Db db(path, "hot");
        // A small cache forces pages to the database file before the commit.
        ASSERT_EQ(db.exec("PRAGMA cache_size=2; BEGIN; UPDATE t SET body = randomblob(300), name = 'changed'"),
                  SQLITE_OK);
        // Copied while the transaction is open, these two files are what a crash would leave. No
        // connection holds a lock on the copy, and the journal bears its name, so the next open
        // takes it for a hot one.
        std::filesystem::copy_file(path, crashed);
        std::filesystem::copy_file(dir / "hot.db-journal", dir / "crashed.db-journal");
        ASSERT_EQ(db.exec("ROLLBACK"), SQLITE_OK);
    }
    // Some changed pages must have reached the file already; otherwise there would be nothing to
    // roll back and the test would pass without proving anything.
    ASSERT_NE(read_file(crashed), before);
    {
        Db wrong(crashed, "not-hot");
        // Whether the journal is rolled back at this point is left open, so any error will do.
        // What counts is that the right key still finds everything below.
        EXPECT_NE(wrong.exec("SELECT count(*) FROM t"), SQLITE_OK);
    }
    Db db(crashed, "hot");
    expect_rows(db, 300);
    // The update gave all rows this name, so a single one left over would reveal an incomplete
    // rollback.
    EXPECT_EQ(db.value("SELECT count(*) FROM t WHERE name = 'changed'"), "0");
    EXPECT_EQ(read_file(crashed), before);
}

// Memory-mapped reads and a write-ahead log would both bypass the page transform.
TEST_F(PageCodecSqlite, NoMappingAndNoWriteAheadLog) {
    const auto path = dir / "nomap.db";
    {
        Db db(path, "map");
        fill(db, 200);
    }
    Db db(path, "map");
    ASSERT_EQ(db.exec("PRAGMA mmap_size=268435456"), SQLITE_OK);
    expect_rows(db, 200);
    EXPECT_EQ(db.value("SELECT sum(length(body)) > 0 FROM t"), "1");
    EXPECT_EQ(db.value("PRAGMA journal_mode=WAL"), "delete");
    EXPECT_EQ(db.exec("INSERT INTO t VALUES(201, 'name-201', NULL)"), SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(dir / "nomap.db-wal"));
    Db again(path, "map");
    expect_rows(again, 201);
}

// A rekey waits for readers of other connections to finish; those then need the new key.
TEST_F(PageCodecSqlite, RekeyWaitsForOtherReaders) {
    const auto path = dir / "readers.db";
    {
        Db db(path, "before");
        fill(db, 100);
    }
    // BEGIN alone takes no lock. The first SELECT takes the shared one, and the open transaction
    // keeps it until COMMIT.
    Db reader(path, "before");
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(reader.value("SELECT count(*) FROM t"), "100");  // holds a shared lock
    // The reader lets go once the rekey sleeps between its tries for the lock.
    const pid_t rekeyer = kesto::test::ThisThreadId();
    std::atomic<bool> releasing{false};
    std::thread release([&] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(rekeyer, kesto::test::kTimedSleep));
        // Set before the COMMIT, so that it is sure to be true once the rekey has got its lock.
        // The other order could let the rekey finish first and fail the check below.
        releasing = true;
        reader.exec("COMMIT");
    });
    Db db(path, "before");
    // The test sets no busy timeout on this connection, so the waiting belongs to the rekey
    // itself.
    EXPECT_EQ(db.exec("PRAGMA rekey='after'"), SQLITE_OK) << db.error();
    EXPECT_TRUE(releasing);  // it waited for the reader
    // The reader connection is used again below, so the thread that commits on it must have ended.
    release.join();
    expect_rows(db, 100);
    // This connection still holds the old key, and its cached pages no longer count after the file
    // has changed.
    EXPECT_EQ(reader.exec("SELECT count(*) FROM t"), SQLITE_NOTADB);
    Db after(path, "after");
    expect_rows(after, 100);
}

// Connections on several threads, each with its own key state, over their own and a shared file.
TEST_F(PageCodecSqlite, ConnectionsOnManyThreads) {
    const auto shared = dir / "shared.db";
    {
        Db db(shared, "family");
        fill(db, 100);
    }
    std::vector<std::thread> threads;
    // One slot for each thread. They write to different elements and are joined before the texts
    // are read, so no lock is needed; a later failure replaces an earlier one.
    std::vector<std::string> failures(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const auto own = dir / ("own" + std::to_string(t) + ".db");
            const auto solo = dir / ("solo" + std::to_string(t) + ".db");
            for (int round = 0; round < 5; ++round) {
                Db db(own, "family");
                if (round == 0 && db.exec("CREATE TABLE u(x)") != SQLITE_OK) failures[t] = "create";
                if (db.exec("INSERT INTO u VALUES(" + std::to_string(round) + ")") != SQLITE_OK) failures[t] = "insert";
                // Inherits the key of the thread's own file, which is why both use the same one.
                // The threads only read the shared file, so they do not block each other.
                if (db.exec("ATTACH '" + shared.string() + "' AS s") != SQLITE_OK) failures[t] = "attach";
                if (db.value("SELECT count(*) FROM s.t") != "100") failures[t] = "attached read";
                // Its key differs from thread to thread and from the connection open beside it, so
                // key state shared between connections would show up as an unreadable file.
                Db alone(solo, "solo" + std::to_string(t));
                if (alone.exec("CREATE TABLE IF NOT EXISTS v(x); INSERT INTO v VALUES(1)") != SQLITE_OK)
                    failures[t] = "solo write";
            }
            Db db(own, "family");
            // One row from each of the five rounds, read by a connection opened after them.
            if (db.value("SELECT count(*) FROM u") != "5") failures[t] = "own rows";
            Db alone(solo, "solo" + std::to_string(t));
            if (alone.value("SELECT count(*) FROM v") != "5") failures[t] = "solo rows";
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(PageCodecSqlite, SavepointsAndVacuum) {
    const auto path = dir / "vacuum.db";
    Db db(path, "vac");
    fill(db, 300);
    // The small cache makes pages leave memory and return within the transaction. The first DELETE
    // is undone and the second keeps ids up to 200, so expect_rows() looks at id 101, a row that
    // was deleted and brought back.
    ASSERT_EQ(db.exec("PRAGMA cache_size=5; BEGIN; SAVEPOINT a; DELETE FROM t WHERE id > 100; ROLLBACK TO a; "
                      "DELETE FROM t WHERE id > 200; COMMIT"),
              SQLITE_OK);
    expect_rows(db, 200);
    // VACUUM builds the database anew and copies it back over the file, so all pages are written
    // again and must come out encrypted under the same key.
    ASSERT_EQ(db.exec("VACUUM"), SQLITE_OK) << db.error();
    expect_rows(db, 200);
    Db again(path, "vac");
    expect_rows(again, 200);
    EXPECT_FALSE(starts_plain(path));
}

}  // namespace
}  // namespace kesto::storage
