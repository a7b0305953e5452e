#pragma once
// One queued closure of a task loop.

#include <cstdint>
#include <utility>

#include "base/closure.h"

namespace vbase {

struct QueuedTask {
    QueuedTask() = default;
    QueuedTask(Closure c, int64_t when, bool can_nest)
        : run_time(when), nestable(can_nest), closure(std::move(c)) {}

    int64_t run_time = 0;         // tick-clock microseconds; 0 = run as soon as possible
    int32_t sequence_number = 0;  // given when the task enters the delayed heap
    bool nestable = true;         // false: never runs inside a nested run of the loop
    Closure closure;              // an empty closure is skipped when its turn comes
};

}  // namespace vbase
