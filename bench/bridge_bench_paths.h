#pragma once
// The paths bridge_bench.cpp times a page function on: thread 0's host with its loops, the frame
// inline, the real hops to the "noteasio" worker, and those call by call beside the direct call and
// the bare round trip, also on the worker itself. Only that file includes this: its names are
// file-local.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "bench/bench_host.h"
#include "bench/null_window.h"
#include "bridge/host.h"
#include "bridge/notes_group.h"

namespace {

std::mutex g_drop_lock;
std::vector<std::string> g_dropped;  // the window's dropped-file list

class NoWindow : public kesto::bench::NullMainWindow {
public:
    // As the main window does: the list is swapped out under the lock.
    std::vector<std::string> TakeDroppedFiles() override {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        std::vector<std::string> out;
        out.swap(g_dropped);
        return out;
    }
};

// Thread 0's own loop for the UI; `worker` (when set) for every other loop.
class BenchHost : public kesto::bench::WorkerHost<NoWindow> {
public:
    using WorkerHost::WorkerHost;
    // The QQ/WeChat window's functions run as in a binding window.
    bridge::QQWechatWindowPort* qq_wechat_window() override { return &binding_; }

private:
    struct BindingWindow : bridge::QQWechatWindowPort {
        Kind kind() override { return Kind::kBinding; }
        void CloseWindow() override {}
    } binding_;
};

// Runs thread 0's tasks until `done`, giving the processor away while there are none.
void run_until(const std::atomic<bool>& done) {
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    while (!done.load(std::memory_order_acquire))
        if (!loop->DoWork()) std::this_thread::yield();
}

vbase::FrameworkThread* g_worker = nullptr;
clockid_t g_worker_clock;  // the worker thread's CPU clock

// Microseconds of CPU time `clock` has counted.
double cpu_us(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void call_function(benchmark::State& state, BenchHost& host, const char* name,
                   const std::string& params) {
    const vux_comp::NativeFunction& fn = host.function(name);
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    for (auto _ : state) {
        done = false;
        fn(params, reply);
        run_until(done);
    }
}

using GroupFn = void (*)(bridge::Registrar&, bridge::Host&);

void frame_inline(benchmark::State& state, const char* name, const std::string& params,
                  GroupFn group = bridge::RegisterKestoFunctions) {
    BenchHost host(nullptr);
    group(host, host);
    call_function(state, host, name, params);
}

void real_hops(benchmark::State& state, const char* name, const std::string& params,
               GroupFn group = bridge::RegisterKestoFunctions) {
    BenchHost host(g_worker->message_loop()->proxy());
    group(host, host);
    call_function(state, host, name, params);
}

// Direct, frame inline, real hops and a bare round trip, call by call, so that a busy machine
// weighs on each alike. Counters: the mean of each path, "inline_over_direct_us" (aim <= 10) and
// "hops_over_bare" = (hops - inline) / bare (aim <= 1.5). `before_each` runs ahead of each path,
// untimed (a state the call consumes is made again).
template <class Direct, class Before = void (*)()>
void interleaved(benchmark::State& state, GroupFn group, const char* name,
                 const std::string& params, Direct direct, Before before_each = [] {}) {
    BenchHost inline_host(nullptr);
    BenchHost real_host(g_worker->message_loop()->proxy());
    group(inline_host, inline_host);
    group(real_host, real_host);
    const vux_comp::NativeFunction& inline_fn = inline_host.function(name);
    const vux_comp::NativeFunction& real_fn = real_host.function(name);
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration times[4] = {};
    // Each hop path follows a thread-0-only path of about the same length, so the worker has
    // idled alike before the real hops and before the bare round trip.
    for (auto _ : state) {
        before_each();
        const auto t0 = Clock::now();
        direct();
        const auto t1 = Clock::now();
        before_each();
        const auto t1b = Clock::now();
        done = false;
        real_fn(params, reply);
        run_until(done);
        const auto t2 = Clock::now();
        before_each();
        const auto t2b = Clock::now();
        done = false;
        inline_fn(params, reply);
        run_until(done);
        const auto t3 = Clock::now();
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
        const auto t4 = Clock::now();
        times[0] += t1 - t0;
        times[2] += t2 - t1b;
        times[1] += t3 - t2b;
        times[3] += t4 - t3;
    }
    double ns[4];
    for (int i = 0; i < 4; ++i)
        ns[i] = std::chrono::duration<double, std::nano>(times[i]).count() /
                static_cast<double>(state.iterations());
    state.counters["direct_ns"] = ns[0];
    state.counters["inline_ns"] = ns[1];
    state.counters["real_hops_ns"] = ns[2];
    state.counters["bare_ns"] = ns[3];
    state.counters["inline_over_direct_us"] = (ns[1] - ns[0]) / 1000.0;
    state.counters["hops_over_bare"] = (ns[2] - ns[1]) / ns[3];
}

// A list through the real hops beside its direct call, call by call, so that a busy machine
// weighs on both alike. Counters: the mean of each (ms) and "hops_over_direct" (aim <= 2.0).
template <class Direct>
void list_interleaved(benchmark::State& state, GroupFn group, const char* name,
                      const std::string& params, Direct direct) {
    BenchHost host(g_worker->message_loop()->proxy());
    group(host, host);
    const vux_comp::NativeFunction& fn = host.function(name);
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration direct_time{}, hops_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        direct();
        const auto t1 = Clock::now();
        done = false;
        fn(params, reply);
        run_until(done);
        const auto t2 = Clock::now();
        direct_time += t1 - t0;
        hops_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double direct_ms = std::chrono::duration<double, std::milli>(direct_time).count() / n;
    const double hops_ms = std::chrono::duration<double, std::milli>(hops_time).count() / n;
    state.counters["direct_ms"] = direct_ms;
    state.counters["hops_ms"] = hops_ms;
    state.counters["hops_over_direct"] = hops_ms / direct_ms;
}

// Runs `fn` on the worker while thread 0 waits. The worker stands in as thread 0 meanwhile, so
// that a frame-inline call made there hands its reply to its own loop, as it does on thread 0.
template <class Fn>
void run_on_worker(Fn& fn) {
    auto must = [](bool ok) {
        if (!ok) std::abort();  // the inline reply would be dropped and the run would hang
    };
    must(vbase::ThreadRegistry::UnregisterCurrentThread());
    std::atomic<bool> finished{false};
    g_worker->message_loop()->proxy()->PostTask([&fn, &finished, must] {
        must(vbase::ThreadRegistry::RegisterCurrentThread(0));
        fn();
        must(vbase::ThreadRegistry::UnregisterCurrentThread());
        finished.store(true, std::memory_order_release);
    });
    while (!finished.load(std::memory_order_acquire)) std::this_thread::yield();
    must(vbase::ThreadRegistry::RegisterCurrentThread(0));
}

// What worker_paths times: lists (direct, real hops); single records (also the frame inline
// and the bare round trip); and the same with each path also timed on a worker that has slept.
enum class Paths { kList, kSingle, kSingleAndCold };

// Far longer than the worker's watch for new work, and long enough for this guest to halt the
// worker's processor: the cold paths then cost about what they cost after seconds of idling.
constexpr std::chrono::milliseconds kColdPause{10};

// Mean times (ns) of each path of worker_paths, and CPU times (us) of the inline call and of the
// worker's part of the real hops.
struct WorkerPathTimes {
    double direct = 0, inline_ = 0, hops = 0, bare = 0;
    double cold_direct = 0, cold_inline = 0, cold_hops = 0, cold_bare = 0;
    double cpu_inline_us = 0, cpu_worker_hops_us = 0;
};

// The paths of a function whose work runs on a store's own worker, call by call. The direct call
// and the frame inline run on that worker too, each in a posted task that times itself: the
// program uses such a store on its worker alone, so the hop is measured against baselines that
// find the store's memory in the same cache, on the same processor (this guest's two processors
// may run the same work at speeds 1.7 times apart). The real hops follow the timed baselines and
// the bare round trip the same baselines untimed, so the worker is still watching for work before
// both. A call that comes long after the worker's last task finds it asleep, its processor halted
// and its caches cooled: the cold paths each follow a pause of kColdPause. `before_each` runs on
// thread 0 ahead of each path (a state the call consumes is made again).
template <class Direct, class Before = void (*)()>
WorkerPathTimes worker_paths(benchmark::State& state, GroupFn group, const char* name,
                             const std::string& params, Direct direct, Paths paths,
                             Before before_each = [] {}) {
    BenchHost inline_host(nullptr);
    BenchHost real_host(g_worker->message_loop()->proxy());
    group(inline_host, inline_host);
    group(real_host, real_host);
    const vux_comp::NativeFunction& inline_fn = inline_host.function(name);
    const vux_comp::NativeFunction& real_fn = real_host.function(name);
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    auto call = [&](const vux_comp::NativeFunction& fn) {
        done = false;
        fn(params, reply);
        run_until(done);
    };
    auto bare = [&] {
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration direct_time{}, inline_time{}, hops_time{}, bare_time{};
    Clock::duration cold_direct_time{}, cold_inline_time{}, cold_hops_time{}, cold_bare_time{};
    Clock::duration scratch{};
    double inline_cpu = 0, worker_cpu = 0;
    auto timed = [](Clock::duration& sum, auto&& fn) {
        const auto t0 = Clock::now();
        fn();
        sum += Clock::now() - t0;
    };
    auto direct_on_worker = [&](Clock::duration& sum) {
        before_each();
        auto run = [&] { timed(sum, direct); };
        run_on_worker(run);
    };
    auto inline_on_worker = [&](Clock::duration& sum, double* cpu) {
        before_each();
        auto run = [&] {
            const double c0 = cpu_us(CLOCK_THREAD_CPUTIME_ID);
            timed(sum, [&] { call(inline_fn); });
            if (cpu) *cpu += cpu_us(CLOCK_THREAD_CPUTIME_ID) - c0;
        };
        run_on_worker(run);
    };
    const bool single = paths != Paths::kList;
    for (auto _ : state) {
        if (paths == Paths::kSingleAndCold) {
            std::this_thread::sleep_for(kColdPause);
            direct_on_worker(cold_direct_time);
            std::this_thread::sleep_for(kColdPause);
            inline_on_worker(cold_inline_time, nullptr);
            std::this_thread::sleep_for(kColdPause);
            before_each();
            timed(cold_hops_time, [&] { call(real_fn); });
            std::this_thread::sleep_for(kColdPause);
            timed(cold_bare_time, bare);
        }
        if (single) {
            direct_on_worker(scratch);
            inline_on_worker(scratch, nullptr);
            timed(bare_time, bare);
        }
        direct_on_worker(direct_time);
        if (single) inline_on_worker(inline_time, &inline_cpu);
        before_each();
        const double w0 = cpu_us(g_worker_clock);
        timed(hops_time, [&] { call(real_fn); });
        worker_cpu += cpu_us(g_worker_clock) - w0;
    }
    const double n = static_cast<double>(state.iterations());
    auto ns = [n](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
    return WorkerPathTimes{ns(direct_time),      ns(inline_time),      ns(hops_time),      ns(bare_time),
                           ns(cold_direct_time), ns(cold_inline_time), ns(cold_hops_time), ns(cold_bare_time),
                           inline_cpu / n,       worker_cpu / n};
}

}  // namespace
