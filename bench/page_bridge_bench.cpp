// The page bridge against a bare message round trip between the view and its web process.
// Each case runs a batch of round trips per iteration; compare the "per_call_us" counters of a
// bridge case with its bare case of the same payload (same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/string_util.h"
#include "bench/bench_home.h"
#include "browser/bridge/own_pages.h"
#include "tests/browser_gui/page_host.h"

namespace {

using kesto::test::PageHost;
using kesto::test::RunUntil;

constexpr int kSequential = 200;
constexpr int kInFlight = 1000;

PageHost* g_host = nullptr;

std::string Payload(size_t bytes) { return std::string(bytes, 'x'); }

void Finish(benchmark::State& state, std::chrono::steady_clock::duration spent, int calls) {
    const double seconds = std::chrono::duration<double>(spent).count();
    state.SetIterationTime(seconds);
    state.counters["per_call_us"] = seconds * 1e6 / calls;
    state.counters["calls_per_s"] = calls / seconds;
}

// Bare: `count` pings of `bytes` each, one after the other or all at once.
void Bare(benchmark::State& state, size_t bytes, int count, bool at_once) {
    const std::string payload = Payload(bytes);
    for (auto _ : state) {
        g_host->pongs.clear();
        const auto start = std::chrono::steady_clock::now();
        if (at_once) {
            for (int i = 0; i < count; ++i) g_host->browser()->SendToRenderer({vux_comp::kPingMessage, {payload}});
            RunUntil([&] { return g_host->pongs.size() == static_cast<size_t>(count); });
        } else {
            for (int i = 0; i < count; ++i) {
                g_host->browser()->SendToRenderer({vux_comp::kPingMessage, {payload}});
                RunUntil([&] { return g_host->pongs.size() == static_cast<size_t>(i + 1); });
            }
        }
        Finish(state, std::chrono::steady_clock::now() - start, count);
    }
}

// Through the bridge: the page calls "echo" `count` times with a text parameter whose JSON
// text has `bytes` bytes, one after the other or all at once.
void Bridge(benchmark::State& state, size_t bytes, int count, bool at_once) {
    const std::string value = bytes >= 2 ? Payload(bytes - 2) : std::string();
    const std::string call = bytes == 2 ? "VuxCefWebInstance.call('echo', next)" : "VuxCefWebInstance.call('echo', v, next)";
    for (auto _ : state) {
        g_host->console.clear();
        const std::string script =
            "(function () { var v = 'x'.repeat(" + std::to_string(value.size()) + "); var left = " +
            std::to_string(count) + ";" +
            (at_once ? "var next = function () { if (--left === 0) console.log('done'); };"
                       "for (var i = 0; i < left; ++i) " + call + "; return 1;"
                     : "var next = function () { if (--left === 0) console.log('done'); else " + call + "; };" + call +
                           "; return 1;") +
            "})()";
        const auto start = std::chrono::steady_clock::now();
        g_host->Eval(script);
        RunUntil([&] { return g_host->HasConsole("done"); }, std::chrono::seconds(60));
        Finish(state, std::chrono::steady_clock::now() - start, count);
    }
}

void Register(const char* name, void (*fn)(benchmark::State&, size_t, int, bool), size_t bytes, int count, bool at_once) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { fn(s, bytes, count, at_once); })
        ->UseManualTime()
        ->Iterations(count >= kInFlight || bytes > 1024 ? 5 : 10)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("page_bridge");
    const auto tmp = std::filesystem::temp_directory_path() / ("kesto_page_bridge_tmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp / "resources");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    vux_comp::CefSettings settings;
    if (!vux_comp::CefManager::GetInstance()->Initialize(vbase::TempDirectory() + u"kesto_cef_temp/", settings)) return 1;
    vux_comp::SetOwnPagesFolder((tmp / "resources").string());
    vbase::WriteWholeFile(vbase::Utf8ToUtf16((tmp / "resources" / "bench.html").string()), "<html><body>bench</body></html>");

    Register("bare/sequential/{}", Bare, 2, kSequential, false);
    Register("bridge/sequential/{}", Bridge, 2, kSequential, false);
    Register("bare/sequential/1KiB", Bare, 1024, kSequential, false);
    Register("bridge/sequential/1KiB", Bridge, 1024, kSequential, false);
    Register("bare/in_flight/1000", Bare, 2, kInFlight, true);
    Register("bridge/in_flight/1000", Bridge, 2, kInFlight, true);
    Register("bare/sequential/1MiB", Bare, 1 << 20, 10, false);
    Register("bridge/sequential/1MiB", Bridge, 1 << 20, 10, false);

    kesto::test::RunOnThread0([&] {
        PageHost host;
        g_host = &host;
        host.bridge.RegisterNativeFunction("echo", [](const std::string& p, vux_comp::NativeReply r) { r(true, p); }, nullptr);
        host.Load(kesto::test::FileUri((tmp / "resources" / "bench.html").string()));
        benchmark::RunSpecifiedBenchmarks();
        g_host = nullptr;
    });
    vux_comp::cef_shutdown();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
