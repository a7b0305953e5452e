/*
 * Makes the hash sign of a request text, a timestamp and random hexadecimal text, three functions
 * that do not call each other. Only RandomHex32 changes state: it advances the calling thread's
 * generator by 16 draws.
 */
#include "browser/common/request_sign.h"

#include <chrono>
#include <cstdio>

#include "base/base64.h"
#include "base/sha1.h"
#include "browser/common/thread_random.h"

std::string MakeRequestSign(const std::string& text) {
    return BytesToHex(sha1_digest(text + "&key=" + kRequestSigningKey));
}

int64_t RequestTimestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction before the multiplication: 1700000000.987 s gives 1700000000000.
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) * 1000;
}

std::string RandomHex32() {
    std::string out;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(ThreadRand() % 255));
        out += two;
    }
    return out;
}
