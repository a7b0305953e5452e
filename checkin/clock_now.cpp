/*
 * Supplies the current time from one replaceable function behind a mutex, or from the system clock
 * when none is installed. ScopedNow swaps its function in and restores the previous one on
 * destruction, so nested ones must end in reverse order.
 */
#include "checkin/clock_now.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

namespace ClockIn {
namespace {

std::mutex& now_mutex() {
    static std::mutex m;
    return m;
}

NowFunction& installed() {
    static NowFunction fn;
    return fn;
}

}  // namespace

int64_t now_seconds() {
    NowFunction fn;
    {
        std::lock_guard<std::mutex> hold(now_mutex());
        // Copied so that it runs outside the lock and may itself call set_now_function.
        fn = installed();
    }
    if (fn) return fn();
    return static_cast<int64_t>(std::time(nullptr));
}

NowFunction set_now_function(NowFunction now) {
    std::lock_guard<std::mutex> hold(now_mutex());
    NowFunction previous = std::move(installed());
    installed() = std::move(now);
    return previous;
}

ScopedNow::ScopedNow(int64_t seconds) : previous_(set_now_function([seconds] { return seconds; })) {}

ScopedNow::ScopedNow(NowFunction now) : previous_(set_now_function(std::move(now))) {}

ScopedNow::~ScopedNow() { set_now_function(std::move(previous_)); }

}  // namespace ClockIn
