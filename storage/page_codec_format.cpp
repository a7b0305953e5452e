// MD5's one-shot function is all we need; OpenSSL 3 marks it deprecated in favour of EVP, which costs
// a context per digest for the two 16/24-byte digests of every page.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "storage/page_codec_format.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>

namespace kesto::storage {

namespace {

// Encrypts and decrypts SQLite pages with AES-128-CBC, deriving a separate key and IV for each
// page number. derive_key turns a key text into the database key once; MD5 then mixes that key
// with the page number. Pages enter through on_page, which picks the read or write key and calls
// decrypt_page or encrypt_page. Page 1 has its own path because part of its header stays readable.
// The constants and the order of the hashing steps belong to the file format, so changing them
// makes existing databases unreadable.
constexpr std::uint8_t kSalt[4] = {0x73, 0x41, 0x6C, 0x54};

constexpr std::uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                       0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                       0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                       0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr std::uint8_t kPage1Prefix[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                           'o', 'r', 'm', 'a', 't', ' ', '3', 0};

constexpr int kMd5Rounds = 50;
constexpr int kRc4Passes = 20;

void md5(const void* data, std::size_t size, std::uint8_t out[16]) {
    MD5(static_cast<const unsigned char*>(data), size, out);
}

// XORs a keystream into data in place, so a second call with the same key undoes the first.
// key_size must not be 0, as it is used as a modulus.
void rc4(const std::uint8_t* key, std::size_t key_size, std::uint8_t* data, std::size_t size) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key_size]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::size_t k = 0; k < size; ++k) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

void put_le32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Park-Miller step 40692 * z mod 2147483399 without overflow (Schrage).
std::int32_t next_seed(std::int32_t z) {
    constexpr std::int32_t a = 40692;
    constexpr std::int32_t m = 2147483399;
    constexpr std::int32_t q = 52774;
    constexpr std::int32_t r = 3791;
    std::int32_t k = z / q;
    // Multiplying only the remainder keeps the product below 2^31. For z = 52775, k is 1 and v =
    // 40692 - 3791 = 36901; for z = 52774, v is -3791 and adding m gives 2147479608.
    std::int32_t v = a * (z - k * q) - r * k;
    if (v < 0) v += m;
    return v;
}

const EVP_CIPHER* aes_128_cbc() {
    // Fetched once: an implicit fetch on every initialisation would dominate small pages.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher;
}

}  // namespace

Aes128Cbc::Aes128Cbc() : ctx_(EVP_CIPHER_CTX_new()) {}

Aes128Cbc::~Aes128Cbc() { EVP_CIPHER_CTX_free(ctx_); }

bool Aes128Cbc::run(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16],
                    std::uint8_t* data, std::size_t size) {
    const EVP_CIPHER* cipher = aes_128_cbc();
    if (ctx_ == nullptr || cipher == nullptr || size % 16 != 0) return false;
    if (EVP_CipherInit_ex2(ctx_, cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1) return false;
    // With padding on, decryption would hold back the last block and produced would be 16 bytes
    // short of size. With it off, no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    int produced = 0;
    if (EVP_CipherUpdate(ctx_, data, &produced, data, static_cast<int>(size)) != 1) return false;
    return static_cast<std::size_t>(produced) == size;
}

PageCodec::PageCodec() : buffer_(kMaxPageSize + 64) {}

DatabaseKey PageCodec::derive_key(const void* key, int length) {
    std::uint8_t user_pad[32];
    const std::size_t used = length <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), 32);
    if (used > 0) std::memcpy(user_pad, key, used);
    // A 3-byte key takes the first 29 bytes of kPadding; a key of 32 bytes or more takes none.
    std::memcpy(user_pad + used, kPadding, 32 - used);

    std::uint8_t digest[16];
    md5(kPadding, sizeof kPadding, digest);
    for (int i = 0; i < kMd5Rounds; ++i) md5(digest, 16, digest);

    std::uint8_t owner[32];
    std::memcpy(owner, user_pad, 32);
    for (int i = 0; i < kRc4Passes; ++i) {
        std::uint8_t pass_key[16];
        // Each pass XORs its number into every key byte, so the 20 passes use 20 different RC4
        // keys; pass 0 uses digest unchanged.
        for (int b = 0; b < 16; ++b) pass_key[b] = static_cast<std::uint8_t>(digest[b] ^ i);
        rc4(pass_key, sizeof pass_key, owner, sizeof owner);
    }

    std::uint8_t both[64];
    std::memcpy(both, user_pad, 32);
    std::memcpy(both + 32, owner, 32);
    md5(both, sizeof both, digest);
    for (int i = 0; i < kMd5Rounds; ++i) md5(digest, 16, digest);

    DatabaseKey result;
    std::memcpy(result.data(), digest, 16);
    return result;
}

void PageCodec::page_key(const DatabaseKey& key, std::uint32_t page, std::uint8_t out[16]) {
    std::uint8_t material[24];
    std::memcpy(material, key.data(), 16);
    put_le32(material + 16, page);
    std::memcpy(material + 20, kSalt, 4);
    md5(material, sizeof material, out);
}

void PageCodec::page_iv(std::uint32_t page, std::uint8_t out[16]) {
    std::uint8_t words[16];
    // Page 1 starts from 2, so its first value is 40692 * 2 = 81384 (0x00013DE8), stored as E8 3D
    // 01 00.
    auto z = static_cast<std::int32_t>(page + 1);
    for (int i = 0; i < 4; ++i) {
        z = next_seed(z);
        put_le32(words + 4 * i, static_cast<std::uint32_t>(z));
    }
    md5(words, sizeof words, out);
}

std::uint32_t PageCodec::clear_header_page_size(const std::uint8_t* page) {
    // SQLite stores the size big-endian and writes 65536 as 1. Weighting the second byte by 65536
    // covers both: hex 10 00 gives 4096, 00 01 gives 65536.
    const std::uint32_t size = page[16] * 256u + page[17] * 65536u;
    if (!is_page_size(size)) return 0;
    // SQLite fixes these payload fractions at 64, 32 and 32, so encrypted bytes are unlikely to
    // pass for a clear header.
    if (page[21] != 64 || page[22] != 32 || page[23] != page[22]) return 0;
    return size;
}

bool PageCodec::has_clear_header(const std::uint8_t* page) { return clear_header_page_size(page) != 0; }

bool PageCodec::crypt_region(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16],
                             std::uint8_t* data, std::size_t size) {
    return cipher_.run(encrypt, key, iv, data, size);
}

namespace {

// The key and the IV of one page.
struct PageSecret {
    PageSecret(const DatabaseKey& database_key, std::uint32_t page) {
        PageCodec::page_key(database_key, page, key);
        PageCodec::page_iv(page, iv);
    }
    std::uint8_t key[16];
    std::uint8_t iv[16];
};

}  // namespace

bool PageCodec::encrypt_page(const DatabaseKey& key, std::uint32_t page, std::uint8_t* data,
                             std::size_t size) {
    const PageSecret secret(key, page);
    if (page != 1) return crypt_region(true, secret.key, secret.iv, data, size);

    std::uint8_t header[8];
    std::memcpy(header, data + 16, 8);
    if (!crypt_region(true, secret.key, secret.iv, data, 16)) return false;
    // Starts a new CBC chain at byte 16, so decrypt_page can decode this region without the first
    // block, half of which is overwritten next.
    if (!crypt_region(true, secret.key, secret.iv, data + 16, size - 16)) return false;
    // The ciphertext of bytes 16 to 23 moves to 8 to 15, making room for the clear header. Bytes 0
    // to 7 keep the encrypted prefix.
    std::memcpy(data + 8, data + 16, 8);
    std::memcpy(data + 16, header, 8);
    return true;
}

bool PageCodec::decrypt_page(const DatabaseKey& key, std::uint32_t page, std::uint8_t* data,
                             std::size_t size) {
    const PageSecret secret(key, page);
    if (page != 1 || !has_clear_header(data)) {
        return crypt_region(false, secret.key, secret.iv, data, size);
    }

    std::uint8_t header[8];
    std::memcpy(header, data + 16, 8);
    // Puts back the ciphertext that encrypt_page moved. Once decrypted, it must equal the clear
    // header, which serves as the key check.
    std::memcpy(data + 16, data + 8, 8);
    if (!crypt_region(false, secret.key, secret.iv, data + 16, size - 16)) return false;
    // Under a wrong key the prefix stays as stored, and SQLite rejects the file.
    if (std::memcmp(data + 16, header, 8) == 0) std::memcpy(data, kPage1Prefix, 16);
    return true;
}

std::uint8_t* PageCodec::on_page(std::uint8_t* data, std::uint32_t page, int operation,
                                 std::size_t size) {
    switch (operation) {
    case kReadPage:
    case kReadPage2:
    case kReloadPage:
        if (encrypted && has_read_key) {
            if (!decrypt_page(read_key, page, data, size)) return nullptr;
        }
        return data;
    case kWriteDb:
    case kWriteJournal: {
        const bool to_db = operation == kWriteDb;
        // The journal uses the read key because a rollback during a rekey must restore pages that
        // still open under the old key. Without a key for its target, a page goes out as it is.
        if (!encrypted || !(to_db ? has_write_key : has_read_key)) return data;
        // Only the copy is encrypted, so the caller's page stays plain. The returned pointer holds
        // this page only until the next write reuses buffer_.
        std::memcpy(buffer_.data(), data, size);
        if (!encrypt_page(to_db ? write_key : read_key, page, buffer_.data(), size)) return nullptr;
        return buffer_.data();
    }
    default:
        return data;
    }
}

void PageCodec::copy_from(const PageCodec& other) {
    encrypted = other.encrypted;
    has_read_key = other.has_read_key;
    read_key = other.read_key;
    has_write_key = other.has_write_key;
    write_key = other.write_key;
}

void PageCodec::set_key(const void* key, int length) {
    if (key == nullptr || length <= 0) return;
    encrypted = true;
    has_read_key = true;
    has_write_key = true;
    read_key = derive_key(key, length);
    write_key = read_key;
}

// With encrypted false, on_page passes pages through; the key bytes are overwritten too, so the
// old keys do not linger in the object.
void PageCodec::clear() {
    encrypted = false;
    has_read_key = false;
    has_write_key = false;
    read_key.fill(0);
    write_key.fill(0);
}

}  // namespace kesto::storage
