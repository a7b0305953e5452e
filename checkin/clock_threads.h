#pragma once
// Fan-out helper of the check-in statistics: one plain thread per piece of work.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ClockIn {

// The time since `start` in whole milliseconds, to the debugger output under the function's name.
void trace_elapsed(const char* function, std::chrono::steady_clock::time_point start);

// Starts `work` on a thread of its own; when no thread can be started, runs it on the calling
// thread instead, so the result is the same and no started thread is left unjoined.
template <class Work>
void start_or_run(std::vector<std::thread>& threads, Work&& work) {
    try {
        threads.emplace_back(work);
    } catch (const std::system_error&) {
        work();
    }
}

// Runs work(i) for every i < count on a few threads, the calling one included (about
// `per_thread` indices per thread); each index is taken by exactly one thread.
template <class Work>
void for_each_index(size_t count, size_t per_thread, Work&& work) {
    std::atomic<size_t> next{0};
    const auto drain = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 2);
    const size_t helpers = std::min(cores - 1, count / std::max<size_t>(per_thread, 1));
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) start_or_run(threads, drain);
    drain();
    for (std::thread& t : threads) t.join();
}

}  // namespace ClockIn
