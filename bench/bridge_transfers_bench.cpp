// The system group's transfer functions against the bare transfer tasks, one run:
//   DownloadResource_Bare / _Page   a 50 MiB attachment from the loopback server through
//                                   CefDownloadResourceTask alone, and through
//                                   "net_ext_do_download_resource" (handler on thread 0, the
//                                   answer handed back to it); "ui_busy_us" is thread 0's time in
//                                   tasks per download (aim: <= one BareRoundTrip plus one);
//   UpdateChecksum_Direct / _Task   a 200 MiB installer's MD5 directly and through the checksum
//                                   on "browser-file";
//   CancelUpdate_Direct / _FrameInline / _RealHops   "net_cancel_download_update";
//   BareRoundTrip                   a post to a worker and back to thread 0.
// Aims: Page <= 1.05 x Bare; Task <= 1.05 x Direct; FrameInline - Direct <= 10 us;
// RealHops - FrameInline <= 1.5 x BareRoundTrip.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "app/transfers/browser_transfers.h"
#include "base/framework_thread.h"
#include "base/md5.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "bench/bench_home.h"
#include "bench/bench_host.h"
#include "bench/null_window.h"
#include "bench/thread_zero_run.h"
#include "bridge/host.h"
#include "bridge/os_group.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/support/http_test_server.h"
#include "tests/support/model_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the main window and keeps only the update download's handle. Nothing in these
// benchmarks calls SetUpdateDownload, so a fresh window answers with a null handle.
class BenchWindow : public kesto::bench::NullMainWindow {
public:
    void SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> d) override { download_ = std::move(d); }
    std::shared_ptr<bridge::TransferHandle> UpdateDownload() override { return download_; }

private:
    std::shared_ptr<bridge::TransferHandle> download_;
};

// Thread 0's own loop for the UI; `worker` (when set) for every other loop.
using BenchHost = kesto::bench::WorkerHost<BenchWindow>;

// Time thread 0 spends in tasks.
class BusyMeter : public vbase::TaskObserver {
public:
    // A single start time is kept, so each DidProcessTask must follow its own WillProcessTask with
    // no other task in between; tasks that nest would overwrite it.
    void WillProcessTask() override { start_ = Clock::now(); }
    void DidProcessTask() override { busy_ += Clock::now() - start_; }
    Clock::duration busy() const { return busy_; }

private:
    Clock::time_point start_;
    Clock::duration busy_{};
};

// Must run on a thread that has a current MessageLoop, because it pumps that loop itself. The
// acquire load pairs with the callbacks' release store, so whatever the callback wrote before
// setting the flag is visible once this returns. It yields instead of blocking, so the flag is
// seen without waiting for a wakeup.
void run_until(const std::atomic<bool>& done) {
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    while (!done.load(std::memory_order_acquire))
        if (!loop->DoWork()) std::this_thread::yield();
}

vbase::FrameworkThread* g_worker = nullptr;
std::string g_installer;
std::string g_installer_md5;
constexpr char kResource[] = "big50";

void BM_DownloadResource_Bare(benchmark::State& state) {
    for (auto _ : state) {
        // The callback holds this local by reference. That works because run_until does not return
        // before the callback has set the flag, so the iteration cannot end first.
        std::atomic<bool> done{false};
        cef_post_task(TID_UI, std::make_shared<CefDownloadResourceTask>(kResource, "", [&done](int32_t code, const std::string&) {
            // A failed download would finish early and be counted as a fast one, so any code but 0
            // ends the program.
            if (code != 0) std::abort();
            done.store(true, std::memory_order_release);
        }));
        run_until(done);
    }
    // 50 << 20 is 52,428,800 bytes, the size main gives the generated resource. The two must
    // change together, or the reported throughput is wrong.
    state.SetBytesProcessed(state.iterations() * (50 << 20));
}

void BM_DownloadResource_Page(benchmark::State& state) {
    BenchHost host(g_worker->message_loop()->proxy());
    bridge::RegisterOsFunctions(host, host);
    const vux_comp::NativeFunction& fn = host.function("net_ext_do_download_resource");
    // The pieces join to {"md5_size":"big50","token":""}. kResource goes in unescaped, so it must
    // hold no quote or backslash.
    const std::string params = std::string(R"({"md5_size":")") + kResource + R"(","token":""})";
    BusyMeter meter;
    vbase::MessageLoop::current()->AddTaskObserver(&meter);
    Clock::duration handler{};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        fn(params, [&done](bool flag, const std::string&) {
            if (!flag) std::abort();
            done.store(true, std::memory_order_release);
        });
        // The handler is called straight from this function, not as a task of the loop, so the
        // observer does not see it as a task. Its time is taken by hand and added to the meter's.
        handler += Clock::now() - start;
        run_until(done);
    }
    // The meter lives on this stack frame and the loop holds a pointer to it, so it has to be
    // removed before the function returns.
    vbase::MessageLoop::current()->RemoveTaskObserver(&meter);
    const double busy = std::chrono::duration<double, std::micro>(meter.busy() + handler).count();
    // Thread 0's total is divided by the downloads: 600 us over 6 iterations gives 100. Time spent
    // yielding in run_until is not counted.
    state.counters["ui_busy_us"] = busy / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * (50 << 20));
}

void BM_UpdateChecksum_Direct(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CMD5Checksum::GetFileMD5(g_installer));
}

void BM_UpdateChecksum_Task(benchmark::State& state) {
    BrowserTransfers transfers;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The expected digest was computed from the same file in main, so a mismatch means the
        // check itself failed and the timing would be worthless.
        transfers.CheckFileMd5(g_installer, g_installer_md5, [&done](bool match) {
            if (!match) std::abort();
            done.store(true, std::memory_order_release);
        });
        run_until(done);
    }
}

void BM_CancelUpdate_Direct(benchmark::State& state) {
    BenchWindow window;
    for (auto _ : state) {
        // The handle is null here, so what is timed is the copy of a shared_ptr and its test, the
        // floor for the two paths through the host.
        if (auto d = window.UpdateDownload()) d->Cancel();
        benchmark::DoNotOptimize(window);
    }
}

// With a null `worker` the host runs everything on thread 0's loop; with a proxy the other loops
// go to that worker. The registration and the lookup stay outside the timed loop.
void call_cancel(benchmark::State& state, std::shared_ptr<vbase::MessageLoopProxy> worker) {
    BenchHost host(std::move(worker));
    bridge::RegisterOsFunctions(host, host);
    const vux_comp::NativeFunction& fn = host.function("net_cancel_download_update");
    for (auto _ : state) {
        std::atomic<bool> done{false};
        fn("", [&done](bool, const std::string& text) {
            benchmark::DoNotOptimize(text.data());
            done.store(true, std::memory_order_release);
        });
        run_until(done);
    }
}
void BM_CancelUpdate_FrameInline(benchmark::State& state) { call_cancel(state, nullptr); }
void BM_CancelUpdate_RealHops(benchmark::State& state) { call_cancel(state, g_worker->message_loop()->proxy()); }

void BM_BareRoundTrip(benchmark::State& state) {
    auto worker = g_worker->message_loop()->proxy();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The inner lambda's reference is bound to the local flag itself, not to the outer
        // closure, so it stays valid after the worker has destroyed the first task.
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
    }
}

// The iterations are fixed because each is long: 6 downloads move 300 MiB, and 3 checksums read
// 600 MiB. Wall time is used because the transfer work runs on other threads, where thread 0's CPU
// time would not show it.
BENCHMARK(BM_DownloadResource_Bare)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_DownloadResource_Page)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_UpdateChecksum_Direct)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UpdateChecksum_Task)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CancelUpdate_Direct);
BENCHMARK(BM_CancelUpdate_FrameInline);
BENCHMARK(BM_CancelUpdate_RealHops);
BENCHMARK(BM_BareRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("bridge_transfers");
    init_model_instance(kesto::test::model_settings());
    MExports::set_user_id("bench");
    kesto::test::HttpTestServer server;
    // The path is /res/big50, so the name the tasks ask for and the one served both come from
    // kResource.
    server.on(std::string("/res/") + kResource, kesto::test::HttpReply::Generated(50 << 20));
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    SetAppResourceDirProvider([] { return MExports::get_app_resource_dir(); });
    if (!StartTransferThreads()) return 1;

    g_installer = (std::filesystem::path(MExports::get_app_resource_dir()) / "installer.bin").string();
    std::filesystem::create_directories(std::filesystem::path(g_installer).parent_path());
    {
        std::ofstream out(g_installer, std::ios::binary);
        // 200 blocks of 1 MiB make 209,715,200 bytes. The enclosing block closes the stream, so
        // the file is fully written before its MD5 is taken below.
        const std::string block = kesto::test::PatternBytes(1 << 20);
        for (int i = 0; i < 200; ++i) out << block;
    }
    g_installer_md5 = CMD5Checksum::GetFileMD5(g_installer);
    if (g_installer_md5.empty()) return 1;

    vbase::FrameworkThread worker("noteasio");
    worker.Start();
    // The benchmarks reach the worker through this pointer to a local, so they may run only
    // between Start and Stop.
    g_worker = &worker;
    // The replies are posted to thread 0 and run_until needs a current loop, so the benchmarks
    // have to run inside this call.
    const int result = kesto::bench::RunAsThreadZero([&] { return kesto::bench::run_benchmarks(argc, argv); });
    worker.Stop();
    StopTransferThreads();
    return result;
}
