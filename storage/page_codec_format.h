#pragma once
// The on-disk format of encrypted databases: key derivation, the key and IV of each page, and the
// page transform (page 1 keeps its bytes 16 to 23 in clear so that SQLite can read the page size
// before any key is known).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace kesto::storage {

using DatabaseKey = std::array<std::uint8_t, 16>;

// AES-128 in CBC mode over whole 16-byte blocks, in place; one context reused for every region.
class Aes128Cbc {
public:
    Aes128Cbc();
    ~Aes128Cbc();
    Aes128Cbc(const Aes128Cbc&) = delete;
    Aes128Cbc& operator=(const Aes128Cbc&) = delete;

    // `size` must be a multiple of 16. Returns false when the cipher cannot run.
    bool run(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16], std::uint8_t* data,
             std::size_t size);

private:
    EVP_CIPHER_CTX* ctx_;
};

// One encrypted database file's keys and the means to transform its pages.
class PageCodec {
public:
    static constexpr std::size_t kMaxPageSize = 65536;

    // SQLite's page operations as the pager numbers them.
    enum Operation { kReadPage = 0, kReadPage2 = 2, kReloadPage = 3, kWriteDb = 6, kWriteJournal = 7 };

    PageCodec();

    // MD5/RC4 derivation of the 16-byte database key from the key text (only its first 32 bytes count).
    static DatabaseKey derive_key(const void* key, int length);
    // MD5 of the database key, the page number (little-endian) and the salt.
    static void page_key(const DatabaseKey& key, std::uint32_t page, std::uint8_t out[16]);
    // MD5 of four successive values of the Park-Miller generator seeded with page + 1.
    static void page_iv(std::uint32_t page, std::uint8_t out[16]);
    // Whether bytes 16 to 23 of a stored page 1 hold SQLite's clear header fields.
    static bool has_clear_header(const std::uint8_t* page);
    // Page size that a clear header announces, 0 when bytes 16 to 23 are not one.
    static std::uint32_t clear_header_page_size(const std::uint8_t* page);
    // Whether `size` is a possible SQLite page size.
    static bool is_page_size(std::size_t size) {
        return size >= 512 && size <= kMaxPageSize && (size & (size - 1)) == 0;
    }

    // In place; `size` is the page size. Return false only when the cipher fails. Decrypting may also
    // be given the first `size` bytes of a page only (a multiple of 16, at least 32): the result is
    // then the first `size` bytes of the plain page.
    bool encrypt_page(const DatabaseKey& key, std::uint32_t page, std::uint8_t* data, std::size_t size);
    bool decrypt_page(const DatabaseKey& key, std::uint32_t page, std::uint8_t* data, std::size_t size);

    // Transforms one page for the given operation: reads are decrypted in place with the read key and
    // return `data`; writes return an encrypted copy in the codec's own buffer (database file: write
    // key; rollback journal: read key); anything else returns `data` unchanged. Null on a cipher failure.
    std::uint8_t* on_page(std::uint8_t* data, std::uint32_t page, int operation, std::size_t size);

    // Takes the three flags and both keys of another codec (an attached database inherits them).
    void copy_from(const PageCodec& other);
    // Installs a key text: encrypted, both keys derived from it. An empty text changes nothing.
    void set_key(const void* key, int length);
    void clear();

    bool encrypted = false;
    bool has_read_key = false;
    DatabaseKey read_key{};
    bool has_write_key = false;
    DatabaseKey write_key{};

private:
    bool crypt_region(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16],
                      std::uint8_t* data, std::size_t size);

    Aes128Cbc cipher_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace kesto::storage
