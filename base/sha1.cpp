/*
 * Hashes a byte string with OpenSSL's one-shot SHA1; the explicit length keeps zero bytes.
 */
#include "base/sha1.h"

#include <openssl/sha.h>

std::string sha1_digest(std::string_view bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}
