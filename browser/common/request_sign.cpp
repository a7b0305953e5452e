#include "browser/common/request_sign.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "base/base64.h"
#include "browser/common/sha1.h"
#include "platform/tick_source.h"

namespace {

std::mutex g_tick_lock;
std::function<uint32_t()> g_tick;  // guarded by g_tick_lock; empty: the real tick

thread_local uint32_t t_random_state = 1;  // the run-time's state before any seed

}  // namespace

std::string MakeRequestSign(const std::string& text) {
    return BytesToHex(sha1_digest(text + "&key=" + kRequestSigningKey));
}

int64_t RequestTimestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) * 1000;
}

void SeedThreadRandomFromTick() {
    uint32_t tick;
    {
        std::lock_guard<std::mutex> hold(g_tick_lock);
        tick = g_tick ? g_tick() : platform::TickCount32();
    }
    t_random_state = tick;
}

int32_t ThreadRandom() {
    // The generator of the Windows C run-time.
    t_random_state = t_random_state * 214013u + 2531011u;
    return static_cast<int32_t>((t_random_state >> 16) & 0x7fff);
}

std::string RandomHex32() {
    std::string out;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(ThreadRandom() % 255));
        out += two;
    }
    return out;
}

void SetRandomTickSourceForTesting(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> hold(g_tick_lock);
    g_tick = std::move(source);
}
