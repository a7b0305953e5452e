/*
 * Encrypts text into a self-contained blob and recovers it, with an optional hex trace of the
 * input. Encryption pads, encrypts and then hides the IV inside the ciphertext at an offset taken
 * from the first cipher byte; decryption reads that same byte to find the IV, takes it out and
 * checks the padding. The two directions must agree on the offset formula and the key.
 */
#include "browser/services/text_cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

#include "browser/common/thread_random.h"
#include "platform/trace.h"

namespace {

constexpr size_t kBlock = 16;

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

const unsigned char* Key() { return reinterpret_cast<const unsigned char*>(kTextCipherKey); }

}  // namespace

void HexDump(const unsigned char* bytes, size_t length) {
    std::string text;
    text.reserve(length * 3 + length / 4 * 2 + 1);
    size_t group = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0 && i % 16 == 0) {
            text += '\n';
            group = 0;
        }
        // Puts the bar before bytes 4, 8 and 12 of a line; the reset of group at a line break
        // keeps it from opening the next line.
        if (group > 0 && group % 4 == 0) text += "| ";
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X ", bytes[i]);
        text += hex;
        ++group;
    }
    text += '\n';
    platform::Trace(text);
}

std::string TextCipher::Encrypt(const std::string& plain) {
    unsigned char iv[kBlock];
    ThreadSrand(SeedTickCount());
    for (unsigned char& b : iv) b = static_cast<unsigned char>(ThreadRand() % 255);

    // Always 1..16: 5 bytes get 11 more, and 16 bytes get a full extra block. Even an empty text
    // thus yields one block, so cipher[0] below exists.
    const size_t pad = kBlock - plain.size() % kBlock;
    std::string padded = plain;
    padded.append(pad, static_cast<char>(pad));

    // The dumps hold the plain text: only when someone reads the trace.
    if (platform::TraceEnabled()) {
        platform::Trace("raw data:\n");
        HexDump(Bytes(plain), plain.size());
        platform::Trace("after padding:\n");
        HexDump(Bytes(padded), padded.size());
    }

    std::string cipher(padded.size(), '\0');
    // CBC encryption overwrites the IV buffer it is given, so it works on a copy and the original
    // goes into the blob.
    unsigned char working_iv[kBlock];
    std::copy(iv, iv + kBlock, working_iv);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_enc(&aes, Key(), 128);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded.size(), working_iv, Bytes(padded),
                          Bytes(cipher));
    mbedtls_aes_free(&aes);
    mbedtls_platform_zeroize(&aes, sizeof(aes));
    mbedtls_platform_zeroize(Bytes(padded), padded.size());

    // k is 1..15, for example 3 when the first byte is 32. Being at least 1, it leaves cipher[0]
    // at the blob's front, where Decrypt reads it.
    const size_t k = static_cast<unsigned char>(cipher[0]) % 15 + 1;
    std::string blob;
    blob.reserve(cipher.size() + kBlock);
    blob.append(cipher, 0, k);
    blob.append(reinterpret_cast<const char*>(iv), kBlock);
    blob.append(cipher, k, std::string::npos);
    return blob;
}

bool TextCipher::Decrypt(const std::string& blob, std::string& plain) {
    if (blob.empty()) return false;
    const size_t k = static_cast<unsigned char>(blob[0]) % 15 + 1;
    if (blob.size() < k + kBlock) return false;
    unsigned char iv[kBlock];
    std::copy(Bytes(blob) + k, Bytes(blob) + k + kBlock, iv);
    std::string cipher = blob.substr(0, k) + blob.substr(k + kBlock);
    // CBC needs whole blocks, so a leftover tail is dropped: 35 bytes are decrypted as 32.
    const size_t n = cipher.size() / kBlock * kBlock;
    if (n < kBlock) return false;

    std::string out(n, '\0');
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_dec(&aes, Key(), 128);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, n, iv, Bytes(cipher), Bytes(out));
    mbedtls_aes_free(&aes);

    // PKCS#7: the last byte p is 1..16 and the last p bytes all equal p.
    const unsigned char p = static_cast<unsigned char>(out.back());
    // This range check also keeps n - p from wrapping below zero in the loop.
    if (p < 1 || p > kBlock) return false;
    for (size_t i = n - p; i < n; ++i) {
        if (static_cast<unsigned char>(out[i]) != p) return false;
    }
    out.resize(n - p);
    plain = std::move(out);
    return true;
}
