#pragma once
// Peak resident memory of a stretch of a benchmark, above a baseline taken once before any of
// the measured work (MarkBaseline).

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

namespace kesto::bench {

inline int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

inline std::atomic<int64_t>& BaselineBytes() {
    static std::atomic<int64_t> base{0};
    return base;
}

// Freed memory goes back to the system first, so that the figure shows what is in use.
inline void MarkBaseline() {
    malloc_trim(0);
    BaselineBytes() = ResidentBytes();
}

// Samples the resident size every 2 ms while it lives.
class RssSampler {
public:
    RssSampler() : thread_([this] {
        while (!stop_) {
            const int64_t now = ResidentBytes();
            if (now > peak_) peak_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {
        malloc_trim(0);
    }
    ~RssSampler() { Stop(); }
    RssSampler(const RssSampler&) = delete;
    RssSampler& operator=(const RssSampler&) = delete;

    void Stop() {
        if (!stop_.exchange(true)) thread_.join();
    }
    // The highest sample above the baseline, in MiB.
    double peak_mib() const {
        return static_cast<double>(std::max<int64_t>(0, peak_ - BaselineBytes())) / (1 << 20);
    }

private:
    std::atomic<int64_t> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kesto::bench
