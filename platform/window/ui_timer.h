#pragma once
// The UI timer: one periodic timer per process, run on the UI thread by the backend (a GLib
// timeout on the UI context; the fake's clock in tests). Ticks that come late merge into one.
// UI thread only.

#include <cstdint>
#include <functional>

namespace platform {

// Starts the timer, or changes its period and callback when it runs (the period set last is the
// one that fires). A period of 0 counts as 1 ms.
void SetUITimer(uint32_t period_ms, std::function<void()> callback);
// Stops it (no effect when it is not running).
void KillUITimer();
bool IsUITimerRunning();
// The period now set; 0 when the timer is stopped.
uint32_t UITimerPeriod();

// The monotonic clock the UI timer runs on, in nanoseconds (CLOCK_MONOTONIC on a real backend,
// the fake's clock in tests). 0 when no backend is installed.
int64_t UITimerNowNs();

}  // namespace platform
