// Posting closures to another thread's task loop, beside a bare mutex + condition-variable queue
// doing the same work. Each iteration posts a batch of tasks and waits until the loop thread has
// run them all; items/s is tasks per second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/framework_thread.h"
#include "base/message_loop.h"

namespace {

constexpr int kBatch = 10000;

// The reference: one consumer thread popping std::function tasks one at a time.
class BareQueue {
public:
    BareQueue() : consumer_([this] { Consume(); }) {}
    ~BareQueue() {
        Post(nullptr);
        consumer_.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void Consume() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(lock_);
                cv_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!task) return;
            task();
        }
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread consumer_;
};

// Posts kBatch tasks from `producers` threads through `post` and waits until all have run.
template <typename Post>
void RunBatch(int producers, Post&& post) {
    std::atomic<int> left{kBatch};
    std::promise<void> done;
    auto task = [&left, &done] {
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) done.set_value();
    };
    std::vector<std::thread> threads;
    for (int p = 1; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = p; i < kBatch; i += producers) post(task);
        });
    }
    for (int i = 0; i < kBatch; i += producers) post(task);
    for (auto& t : threads) t.join();
    done.get_future().wait();
}

void BM_MessageLoopPostAndRun(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    vbase::FrameworkThread worker("bench");
    worker.Start();
    auto proxy = worker.message_loop()->proxy();
    for (auto _ : state) {
        RunBatch(producers, [&](const vbase::Closure& task) { proxy->PostTask(task); });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    worker.Stop();
}

void BM_MessageLoopDirectPostAndRun(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    vbase::FrameworkThread worker("bench");
    worker.Start();
    vbase::MessageLoop* loop = worker.message_loop();
    for (auto _ : state) {
        RunBatch(producers, [&](const vbase::Closure& task) { loop->Post(task); });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    worker.Stop();
}

void BM_BareMutexQueuePostAndRun(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    BareQueue queue;
    for (auto _ : state) {
        RunBatch(producers, [&](const std::function<void()>& task) { queue.Post(task); });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_MessageLoopPostAndRun)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageLoopDirectPostAndRun)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMutexQueuePostAndRun)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
