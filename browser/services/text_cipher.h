#pragma once
// Encrypting a page's text into a blob and back: AES-128-CBC under the program's fixed key, a
// fresh IV per encryption, PKCS#7 padding. For a ciphertext C of n bytes and k = C[0] % 15 + 1
// the blob is C[0..k) + IV + C[k..n): n + 16 bytes.
//
//   std::string blob = TextCipher::Encrypt(text);
//   std::string back;
//   if (!TextCipher::Decrypt(blob, back)) ...   // damaged, cut, or another key
//
// The IV bytes are ThreadRand() % 255 after seeding with the tick (browser/common/thread_random.h),
// so two encryptions in one tick on one thread give the same blob. Runs on the caller's thread.

#include <cstddef>
#include <string>

// The AES-128 key: 16 ASCII characters.
inline constexpr char kTextCipherKey[] = "Kesto#Note!2026$";
static_assert(sizeof(kTextCipherKey) == 17);

class TextCipher {
public:
    // Never fails. Traces the plain and the padded text as hex dumps when tracing is on.
    static std::string Encrypt(const std::string& plain);
    // False for a blob too short to hold an IV and one block, and for one whose padding is not
    // PKCS#7 (damaged, or made with another key); otherwise true with the text.
    static bool Decrypt(const std::string& blob, std::string& plain);
};

// Writes a hex dump to the trace sink: "%02X " per byte, "| " between groups of four, 16 bytes
// a line, "\n" at the end (an empty input gives "\n").
void HexDump(const unsigned char* bytes, size_t length);
