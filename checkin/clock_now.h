#pragma once
// The check-in store's clock. Every "now" of the store (stamped times, the end of today, the
// day that is still open, the bound on future logs) comes from here, so tests can fix it.
//
// Usage (tests):
//   ClockIn::ScopedNow fixed(1718000000);   // now is that instant until `fixed` dies

#include <cstdint>
#include <functional>

namespace ClockIn {

using NowFunction = std::function<int64_t()>;

// Epoch seconds of now: the installed function's value, else the system clock.
int64_t now_seconds();

// Installs a clock (an empty function restores the system clock); returns the previous one.
// Thread-safe.
NowFunction set_now_function(NowFunction now);

// Fixes now at `seconds` while it lives.
class ScopedNow {
public:
    explicit ScopedNow(int64_t seconds);
    explicit ScopedNow(NowFunction now);
    ~ScopedNow();
    ScopedNow(const ScopedNow&) = delete;
    ScopedNow& operator=(const ScopedNow&) = delete;

private:
    NowFunction previous_;
};

}  // namespace ClockIn
