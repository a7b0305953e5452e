#pragma once
// Bounded waits for a state that another thread or process brings about, so that a test never
// sleeps a fixed time in the hope that the state has come meanwhile.
//
// WaitUntil polls a condition. WaitUntilBlocked waits until a thread of this process sleeps in
// the kernel (on a mutex or condition variable, in poll, in a timed sleep): the moment a test
// wants when it checks that one side waits for the other.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

namespace kesto::test {

// Polls `done` until it holds or `limit` has passed, and answers its last result. `between` runs
// before each new look (a GUI test dispatches its pending events there).
template <typename Done, typename Between>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit, Between&& between) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        between();
        // The state comes from another thread or process: leave it the processor meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return WaitUntil(std::forward<Done>(done), limit, [] {});
}

// The kernel's id of the calling thread.
inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The system call a thread of this process sleeps in, or -1 while it runs in user space.
inline long BlockingCall(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string first;
    if (!(file >> first) || first == "running") return -1;
    try {
        return std::stol(first);
    } catch (...) {
        return -1;
    }
}

// The calls a thread waits in: for a mutex, a condition variable or a join; for a file
// descriptor; for a timed sleep.
inline constexpr std::initializer_list<long> kLockWait = {SYS_futex};
inline constexpr std::initializer_list<long> kPollWait = {SYS_poll, SYS_ppoll, SYS_select, SYS_pselect6,
                                                         SYS_epoll_wait, SYS_epoll_pwait};
inline constexpr std::initializer_list<long> kTimedSleep = {SYS_nanosleep, SYS_clock_nanosleep};

// Waits until `thread` sleeps in one of `calls`; false when it did not within `limit`.
inline bool WaitUntilBlocked(pid_t thread, std::initializer_list<long> calls,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return WaitUntil(
        [&] {
            const long call = BlockingCall(thread);
            for (long c : calls)
                if (call == c) return true;
            return false;
        },
        limit);
}

}  // namespace kesto::test
