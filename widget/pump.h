#pragma once
// A wait that keeps the UI thread's windows responsive: the thread's main context is iterated
// until `ms` milliseconds of the monotonic tick have passed, with 1 ms sleeps while nothing is
// ready; a pending quit message ends it early. UI thread only.

#include <cstdint>

namespace desk_widget {

void PumpMessagesFor(uint32_t ms);

}  // namespace desk_widget
