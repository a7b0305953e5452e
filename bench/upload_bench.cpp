// A chunked attachment upload to a loopback server through CefUploadResource (5 MiB signed
// multipart chunks, one after the other) beside curl(1) posting the same multipart bodies in
// turn, in the same run. bytes/s is the file's size over the time; peak_rss_MiB is how far the
// process's resident memory rose during one upload above where it stood before any transfer (the same for 20 MiB and 300 MiB files).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_home.h"
#include "bench/bench_memory.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/upload_tasks.h"
#include "tests/support/http_test_server.h"

namespace {

kesto::test::HttpTestServer* g_server = nullptr;
std::filesystem::path g_folder;

using kesto::bench::RssSampler;

int32_t UploadOnce(const std::string& path) {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    int32_t result = 0;
    cef_post_task(TID_UI, std::make_shared<CefUploadResource>(1, path, "tok", [&](int32_t code, const std::string&) {
                      std::lock_guard<std::mutex> hold(lock);
                      result = code;
                      done = true;
                      cv.notify_all();
                  }));
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return done; });
    return result;
}

std::string MakeFile(int64_t size) {
    const std::string path = (g_folder / ("file_" + std::to_string(size))).string();
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        const std::string block = kesto::test::PatternBytes(1 << 20);
        for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
    }
    return path;
}

void BM_Upload_Kesto(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    const std::string path = MakeFile(size);
    double peak = 0;
    for (auto _ : state) {
        RssSampler rss;
        if (UploadOnce(path) != 0) state.SkipWithError("upload failed");
        rss.Stop();
        peak = std::max(peak, rss.peak_mib());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = peak;
}

// The same multipart bodies, captured from one upload of the 100 MiB file, posted by curl.
void BM_Upload_Curl(benchmark::State& state) {
    const int64_t size = 100ll << 20;
    const std::string path = MakeFile(size);
    g_server->set_body_record_limit(64u << 20);
    const size_t before = g_server->request_count();
    UploadOnce(path);
    g_server->set_body_record_limit(0);
    const std::vector<kesto::test::HttpRequest> all = g_server->requests();
    std::string cmd = "curl -s";
    for (size_t i = before; i < all.size(); ++i) {
        const std::string body_file = (g_folder / ("body_" + std::to_string(i - before))).string();
        std::ofstream(body_file, std::ios::binary) << all[i].body;
        if (i > before) cmd += " --next";
        cmd += " -o /dev/null -H 'Content-Type: " + all[i].header("content-type") + "' -H 'Expect:' --data-binary @" + body_file +
               " '" + g_server->url(all[i].path) + "'";
    }
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["bodies"] = static_cast<double>(all.size() - before);
}

BENCHMARK(BM_Upload_Kesto)->Arg(20)->Arg(100)->Arg(300)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload_Curl)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("upload");
    g_folder = home.root() / "files";
    std::filesystem::create_directories(g_folder);
    kesto::test::HttpTestServer server;
    server.set_body_record_limit(0);
    server.on("/api/v1/sync/resource/chunkUpload", kesto::test::HttpReply::Text(200, "{\"code\":1}"));
    g_server = &server;
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    StartTransferThreads();
    kesto::bench::MarkBaseline();
    const int rc = kesto::bench::run_benchmarks(argc, argv);
    StopTransferThreads();
    return rc;
}
