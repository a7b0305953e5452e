// Downloads from a loopback server through the transfer loops, beside curl(1) fetching the same
// URL in the same run. File mode: a 256 MiB body through the file download that attachments
// and installers take (two loops, a temporary file, the rename; pictures stop at 64 MiB) against
// `curl -s -o <file>`; memory mode: a 16 MiB GET through
// KestoUrlRequestClient against `curl -s -o /dev/null`. bytes/s is the throughput; the
// counter peak_rss_MiB is how far the process's resident memory rose during a file-mode
// download above where it stood before, also with a writer slowed down on "browser-file".

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_home.h"
#include "bench/bench_memory.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/url_request_client.h"
#include "tests/support/http_test_server.h"

namespace {

constexpr int64_t kFileSize = 256ll << 20;
constexpr int64_t kMemorySize = 16ll << 20;

kesto::test::HttpTestServer* g_server = nullptr;
std::filesystem::path g_folder;

using kesto::bench::RssSampler;

// Waits for one completion.
class Done {
public:
    DownloadCompletion callback() {
        return [this](int32_t code, const std::string&) {
            std::lock_guard<std::mutex> hold(lock_);
            code_ = code;
            done_ = true;
            cv_.notify_all();
        };
    }
    int32_t wait() {
        std::unique_lock<std::mutex> hold(lock_);
        cv_.wait(hold, [this] { return done_; });
        return code_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool done_ = false;
    int32_t code_ = 0;
};

int32_t DownloadFileMode(const std::string& url, const std::string& target) {
    Done done;
    PostTransferTask(TID_UI, [target, url, cb = done.callback()] { StartFileDownload(target, url, {}, cb); });
    return done.wait();
}

void BM_FileMode_Kesto(benchmark::State& state) {
    const bool throttled = state.range(0) != 0;
    const std::string target = (g_folder / "kesto.bin").string();
    double peak = 0;
    for (auto _ : state) {
        std::atomic<bool> slow{throttled};
        // A slow disk: "browser-file" is held for 10 ms of every 20.
        std::thread throttle([&slow] {
            while (slow) {
                PostTransferTask(TID_FILE, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        RssSampler rss;
        const int32_t code = DownloadFileMode(g_server->url("/file"), target);
        rss.Stop();
        slow = false;
        throttle.join();
        if (code != 0) state.SkipWithError("download failed");
        peak = std::max(peak, rss.peak_mib());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_MiB"] = peak;
}

void BM_FileMode_Curl(benchmark::State& state) {
    const std::string cmd = "curl -s -o '" + (g_folder / "curl.bin").string() + "' '" + g_server->url("/file") + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

class MemoryDone : public UrlRequestCompletionCallback {
public:
    explicit MemoryDone(Done& done) : done_(done.callback()) {}
    void OnCompletion(int32_t code, const std::string& data) override {
        done_(static_cast<int64_t>(data.size()) == kMemorySize ? code : -1, "");
        delete this;
    }

private:
    DownloadCompletion done_;
};

void BM_MemoryMode_Kesto(benchmark::State& state) {
    const std::string url = g_server->url("/memory");
    for (auto _ : state) {
        Done done;
        PostTransferTask(TID_UI, [&done, url] {
            auto client = std::make_shared<KestoUrlRequestClient>(new MemoryDone(done));
            client->Get(url, {});
        });
        if (done.wait() != 0) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kMemorySize);
}

void BM_MemoryMode_Curl(benchmark::State& state) {
    const std::string cmd = "curl -s -o /dev/null '" + g_server->url("/memory") + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kMemorySize);
}

BENCHMARK(BM_FileMode_Kesto)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileMode_Curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryMode_Kesto)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryMode_Curl)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("url_request");
    g_folder = home.root() / "downloads";
    std::filesystem::create_directories(g_folder);
    kesto::test::HttpTestServer server;
    server.on("/file", kesto::test::HttpReply::Generated(kFileSize));
    server.on("/memory", kesto::test::HttpReply::Generated(kMemorySize));
    g_server = &server;
    StartTransferThreads();
    kesto::bench::MarkBaseline();
    const int rc = kesto::bench::run_benchmarks(argc, argv);
    StopTransferThreads();
    return rc;
}
