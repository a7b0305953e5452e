#pragma once
// Fan-out helper of the check-in statistics: one plain thread per piece of work.

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ClockIn {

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

}  // namespace ClockIn
