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

// What a wait for a state allows: a busy machine may take long to bring it, and a wait returns as
// soon as the state holds.
inline constexpr std::chrono::milliseconds kStateWait = std::chrono::minutes(1);

// What the waits still ahead of a test that has failed share in all: its later steps and its
// fixture's teardown then end within their own failed wait and this span, never at ctest's limit.
inline std::chrono::milliseconds g_waits_after_a_failure = std::chrono::seconds(10);

// How the running test's failures bound a wait, when the program is a test program: the tests'
// main sets it (tests/support/test_main.cpp); a benchmark that borrows the helpers keeps none.
inline std::chrono::milliseconds (*g_failed_test_bound)(std::chrono::milliseconds limit) = nullptr;

// `limit`, or less once the running test has failed: the first wait after the failure starts the
// shared span, and each later one gets what is left of it (a look at its state at least).
inline std::chrono::milliseconds WithinTheTestsBudget(std::chrono::milliseconds limit) {
    return g_failed_test_bound ? g_failed_test_bound(limit) : limit;
}

// Polls `done` until it holds or `limit` has passed, and answers its last result. `between` runs
// before each new look (a GUI test dispatches its pending events there).
template <typename Done, typename Between>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit, Between&& between) {
    const auto end = std::chrono::steady_clock::now() + WithinTheTestsBudget(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        between();
        // The state comes from another thread or process: leave it the processor meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kStateWait) {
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
                             std::chrono::milliseconds limit = kStateWait) {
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
