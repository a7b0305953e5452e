#pragma once
// MD5 (RFC 1321) of texts and files as 32 upper-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    // MD5 of every byte of the text (zero bytes included); "" when hashing fails.
    static std::string GetMD5(const std::string& bytes);
    // MD5 of a file's content read in 1024-byte blocks, as a wide text; "" when the file cannot
    // be opened or read.
    static std::u16string GetFileMD5(const std::u16string& path);
    // The same for a UTF-8 path, as a narrow text.
    static std::string GetFileMD5(const std::string& path);

    // The raw 16-byte digest of a byte text.
    static std::array<uint8_t, 16> Digest(const void* data, size_t size);

    // Incremental use: Update any number of times, then Final once.
    void Update(const void* data, size_t size);
    std::array<uint8_t, 16> Final();

private:
    void Transform(const uint8_t block[64]);

    uint8_t buffer_[64];
    uint32_t count_[2];  // bits hashed so far, low word first
    uint32_t state_[4];
};
