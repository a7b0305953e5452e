/*
 * Computes MD5 digests of memory and files and renders them as hexadecimal text. Update gathers
 * input in a 64-byte buffer and passes each full block to Transform, which folds it into state_;
 * Final adds the padding and bit length through Update itself, then reads the digest out of
 * state_. The static helpers each use a fresh object, since Final does not restore the starting
 * state. Failures in the text-returning helpers end as an empty string, not an exception.
 */
#include "base/md5.h"

#include <cstdio>
#include <cstring>

#include "base/text_conv.h"
#include "platform/trace.h"

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per group of 16 steps in Transform, matching its four branches on i.
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must lie in 1 to 31, because a shift by 32 is undefined; the kShift entries run from 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::string UpperHex(const std::array<uint8_t, 16>& digest) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (uint8_t b : digest) {
        // The high half of the byte comes first, so 0x3A becomes "3A".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// MD5 of a file read in 1024-byte blocks; "" when it cannot be opened or read.
std::string FileMd5Hex(const std::string& path) {
    // The "e" is a glibc extension that closes the descriptor on exec, so child programs don't
    // inherit it.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return {};
    CMD5Checksum md5;
    unsigned char block[1024];
    bool failed = false;
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof(block), file);
        if (n > 0) md5.Update(block, n);
        // A short read means end of file or an error, and ferror tells them apart. A 2048-byte
        // file needs a third read, which returns 0 and ends the loop.
        if (n < sizeof(block)) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (failed) return {};
    return UpperHex(md5.Final());
}

}  // namespace

CMD5Checksum::CMD5Checksum() {
    std::memset(buffer_, 0, sizeof(buffer_));
    count_[0] = count_[1] = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
}

void CMD5Checksum::Transform(const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Words are assembled low byte first with shifts, so the result depends on neither the
        // host's byte order nor the alignment of block. Bytes 78 56 34 12 give 0x12345678.
        m[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each later group visits the 16 words in another order: steps 16, 17 and 18 use words
            // 1, 6 and 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sums rely on unsigned arithmetic wrapping at 32 bits.
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void CMD5Checksum::Update(const void* data, size_t size) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // The bit count also gives the fill of buffer_: after 70 bytes it is 560, and 560 / 8 mod 64
    // leaves 6.
    size_t index = (count_[0] >> 3) & 0x3F;
    // Joined into 64 bits so that a carry out of the low word reaches the high one.
    const uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) +
                          (static_cast<uint64_t>(size) << 3);
    count_[0] = static_cast<uint32_t>(bits);
    count_[1] = static_cast<uint32_t>(bits >> 32);
    size_t i = 0;
    const size_t room = 64 - index;
    if (size >= room) {
        std::memcpy(buffer_ + index, in, room);
        Transform(buffer_);
        // Whole blocks are hashed straight from the input. With 10 bytes buffered and 200
        // arriving, 54 fill the buffer, blocks start at 54 and 118, and the last 18 bytes are
        // kept.
        for (i = room; i + 63 < size; i += 64) Transform(in + i);
        index = 0;
    }
    // Skipped when nothing is left, so a null pointer with size 0 never reaches memcpy.
    if (size > i) std::memcpy(buffer_ + index, in + i, size - i);
}

std::array<uint8_t, 16> CMD5Checksum::Final() {
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        // The length must be saved before padding, because Update counts the padding too.
        length[i] = static_cast<uint8_t>(count_[0] >> (8 * i));
        length[i + 4] = static_cast<uint8_t>(count_[1] >> (8 * i));
    }
    const size_t index = (count_[0] >> 3) & 0x3F;
    // Pads to 56 mod 64, leaving 8 bytes for the length. A 3-byte text gets 53 and fills one
    // block; a 60-byte text gets 60 and fills two. The pad is 1 to 64 bytes, so it fits the array.
    const size_t pad = index < 56 ? 56 - index : 120 - index;
    uint8_t padding[64] = {0x80};
    Update(padding, pad);
    Update(length, 8);
    std::array<uint8_t, 16> digest;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
    }
    return digest;
}

std::array<uint8_t, 16> CMD5Checksum::Digest(const void* data, size_t size) {
    CMD5Checksum md5;
    md5.Update(data, size);
    return md5.Final();
}

std::string CMD5Checksum::GetMD5(const std::string& bytes) {
    try {
        return UpperHex(Digest(bytes.data(), bytes.size()));
    } catch (...) {
        platform::Trace("CMD5Checksum::GetMD5: CFileException caught");
        return {};
    }
}

std::u16string CMD5Checksum::GetFileMD5(const std::u16string& path) {
    try {
        // The path conversion is inside the try as well, so its exceptions also give an empty
        // result.
        const std::string hex = FileMd5Hex(WideToUtf8(path));
        return AnsiToWide(hex);
    } catch (...) {
        return {};
    }
}

std::string CMD5Checksum::GetFileMD5(const std::string& path) {
    try {
        return FileMd5Hex(path);
    } catch (...) {
        return {};
    }
}
