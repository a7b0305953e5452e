/*
 * Sets glibc malloc's mmap and trim thresholds, trying the second even when the first was refused.
 */
#include "platform/heap_policy.h"

#include <malloc.h>

namespace platform {

bool KeepFreedMemory() {
    const bool mapped = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockLimit)) == 1;
    const bool trimmed = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)) == 1;
    return mapped && trimmed;
}

}  // namespace platform
