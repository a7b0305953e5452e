#pragma once
// How the process's allocator keeps memory it got back.
//
// Long page-function replies (a list of 10,000 records is a text of ten megabytes or more, and
// the store's vector of records beside it) are made and freed on every call. By default glibc
// hands such memory back to the system as soon as it is freed, so the next call faults every
// page of it in afresh, which costs more than writing the reply. KeepFreedMemory() makes large
// blocks come from the heap and keeps up to kKeptFreeBytes of freed memory for reuse.
//
// Called once, early, by the program's start routine (and by the benchmarks that measure it).

#include <cstddef>

namespace platform {

// Blocks below this come from the heap rather than from a mapping of their own (glibc's limit
// for this setting on 64-bit systems).
inline constexpr size_t kHeapBlockLimit = size_t{32} << 20;
// Freed memory at the heap's end is returned to the system only beyond this much.
inline constexpr size_t kKeptFreeBytes = size_t{128} << 20;

// Applies both settings; false if the allocator refused one (the defaults then stay).
bool KeepFreedMemory();

}  // namespace platform
