// The page bridge against a bare message round trip between the view and its web process.
// Each case runs a batch of round trips per iteration; compare the "per_call_us" counters of a
// bridge case with its bare case of the same payload (same run). "ui_cpu_us" and "web_cpu_us"
// are the CPU time per call of thread 0 and of the web process.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// CPU time of the web processes (every thread), read from /proc: on a loaded machine the wall
// clock says little, the CPU each side spends per call still shows which side bounds a case.
int64_t WebProcessCpuNs() {
    int64_t total = 0;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(proc.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        const size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        if (line.compare(open + 1, 9, "WebKitWeb") != 0) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid != self) continue;
        for (const auto& task : std::filesystem::directory_iterator(proc.path() / "task", ec)) {
            std::ifstream sched(task.path() / "schedstat");
            int64_t ns = 0;
            if (sched >> ns) total += ns;
        }
    }
    return total;
}

int64_t ThreadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// CPU spent by thread 0 and by the web processes during one batch.
struct CpuMark {
    int64_t ui = ThreadCpuNs();
    int64_t web = WebProcessCpuNs();
};

void Finish(benchmark::State& state, std::chrono::steady_clock::duration spent, int calls, const CpuMark& mark) {
    const CpuMark now;
    const double seconds = std::chrono::duration<double>(spent).count();
    state.SetIterationTime(seconds);
    state.counters["per_call_us"] = seconds * 1e6 / calls;
    state.counters["calls_per_s"] = calls / seconds;
    state.counters["ui_cpu_us"] = (now.ui - mark.ui) / 1e3 / calls;
    state.counters["web_cpu_us"] = (now.web - mark.web) / 1e3 / calls;
}

// Bare: `count` pings of `bytes` each, one after the other or all at once.
void Bare(benchmark::State& state, size_t bytes, int count, bool at_once) {
    const std::string payload = Payload(bytes);
    for (auto _ : state) {
        g_host->pongs.clear();
        const CpuMark mark;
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
        Finish(state, std::chrono::steady_clock::now() - start, count, mark);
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
        const CpuMark mark;
        const auto start = std::chrono::steady_clock::now();
        g_host->Eval(script);
        RunUntil([&] { return g_host->HasConsole("done"); }, std::chrono::seconds(60));
        Finish(state, std::chrono::steady_clock::now() - start, count, mark);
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
