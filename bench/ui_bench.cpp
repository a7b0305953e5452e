// Costs of the UI toolkit, each beside a baseline measured in the same run; the table at the end
// gives every pair's ratio and its aim.
//
// Skin parsing: a generated 4 MiB skin (10,000 elements of 5 attributes, entities in some
// values) parsed in place, beside the UTF-8 to UTF-16 conversion of the same bytes that the
// parse starts with.
//
// Window messages (fake window backend): a batch of PostMessage calls from a worker thread to a
// window and their delivery on the UI thread, beside ThreadRegistry::PostTo(0) of as many empty
// closures to the same UI loop; a batch of pointer motions through the input translator
// (WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE to an empty procedure), beside three direct calls of
// that procedure per motion.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/framework_thread.h"
#include "base/thread_registry.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "ui/string_helper.h"
#include "ui/xml_document.h"

namespace {

// Best seconds per iteration, per benchmark row name.
std::map<std::string, double> g_best;

void Record(const std::string& name, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr size_t kSkinBytes = 4 * 1024 * 1024;
constexpr int kSkinElements = 10000;

std::string MakeElement(int i, size_t pad) {
    std::string text = (i % 4 == 0) ? "Save &amp; close &lt;" : "\xE4\xBF\x9D\xE5\xAD\x98 text ";
    text.append(pad, 'x');
    return "  <Button name=\"button_" + std::to_string(i) + "\" pos=\"" + std::to_string(i % 800) +
           ",10,120,36\" text=\"" + text + "\" tooltip=\"Tip &quot;" + std::to_string(i) +
           "&quot;\" normalimage=\"file='public/btn/btn_normal.png' corner='4,4,4,4'\"/>\n";
}

const std::string& Skin() {
    static const std::string skin = [] {
        const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"800,600\">\n";
        const std::string tail = "</Window>\n";
        size_t bare = head.size() + tail.size();
        for (int i = 0; i < kSkinElements; ++i) bare += MakeElement(i, 0).size();
        const size_t pad = (kSkinBytes - bare) / kSkinElements;
        std::string s = head;
        for (int i = 0; i < kSkinElements; ++i) s += MakeElement(i, pad);
        s += tail;
        s.append(kSkinBytes - s.size(), ' ');
        return s;
    }();
    return skin;
}

// Argument 0: the conversion alone; 1: the whole parse. The two alternate, so a busy machine
// weighs on both alike.
void BM_SkinParse(benchmark::State& state) {
    const std::string& skin = Skin();
    const bool parse = state.range(0) != 0;
    ui::XmlDocument doc;
    std::u16string wide;
    for (auto _ : state) {
        const double s = Seconds([&] {
            if (parse) {
                if (!doc.LoadFromMemory(skin.data(), skin.size())) std::abort();
            } else {
                ui::StringHelper::MbcsToUnicode(skin, wide, 65001);
                benchmark::DoNotOptimize(wide.data());
            }
        });
        Record(parse ? "skin parse" : "skin utf8->utf16", s);
    }
    if (parse && doc.GetElementCount() != kSkinElements + 2) std::abort();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * skin.size()));
}
BENCHMARK(BM_SkinParse)
    ->ArgName("parse")
    ->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond);

// ---- Window messages ---------------------------------------------------------------------------

// The UI thread: a UI loop registered as thread 0, with the fake backend and one window whose
// procedure counts WM_USER down.
class UiThread : public vbase::FrameworkThread {
public:
    UiThread() : FrameworkThread("ui") {}
    ~UiThread() override { Stop(); }

    static platform::LResult Proc(platform::WindowHandle h, uint32_t m, platform::WParam w, platform::LParam l) {
        if (m == platform::WM_USER) {
            current->CountDown();
            return 0;
        }
        return platform::DefWindowProc(h, m, w, l);
    }

    void Expect(int n) {
        std::lock_guard<std::mutex> lock(lock_);
        done_ = false;
        left_.store(n);
    }
    void CountDown() {
        if (left_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            done_ = true;
        }
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(lock_);
        cv_.wait(lock, [this] { return done_; });
    }

    static UiThread* current;
    platform::WindowHandle window;

protected:
    void Init() override {
        vbase::ThreadRegistry::RegisterCurrentThread(0);
        fake_ = std::make_unique<platform::FakeBackend>();
        platform::InstallNativeBackend(fake_.get());
        platform::WindowClass c;
        c.name = u"BenchCounter";
        c.procedure = &Proc;
        platform::RegisterClass(c);
        window = platform::CreateWindowEx(0, u"BenchCounter", u"", platform::WS_POPUP, 0, 0, 10, 10, {}, nullptr);
    }
    void Cleanup() override {
        platform::UninstallNativeBackend();
        fake_.reset();
        vbase::ThreadRegistry::UnregisterCurrentThread();
    }

private:
    std::unique_ptr<platform::FakeBackend> fake_;
    std::atomic<int> left_{0};
    std::mutex lock_;
    std::condition_variable cv_;
    bool done_ = false;
};
UiThread* UiThread::current = nullptr;

// One iteration: a batch of posted messages, then a batch of posted closures, each waited for.
void BM_PostMessage(benchmark::State& state) {
    constexpr int kBatch = 5000;
    UiThread ui;
    UiThread::current = &ui;
    ui.StartWithLoop(vbase::MessageLoop::kUILoop);
    for (auto _ : state) {
        ui.Expect(kBatch);
        Record("post message", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) platform::PostMessage(ui.window, platform::WM_USER, 0, i);
                   ui.Wait();
               }));
        ui.Expect(kBatch);
        Record("post task to 0", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) vbase::ThreadRegistry::PostTo(0, [&ui] { ui.CountDown(); });
                   ui.Wait();
               }));
    }
    ui.Stop();
    UiThread::current = nullptr;
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

platform::LResult EmptyProc(platform::WindowHandle, uint32_t m, platform::WParam, platform::LParam) {
    return m == platform::WM_NCHITTEST ? platform::HTCLIENT : 0;
}

void BM_PointerMotion(benchmark::State& state) {
    constexpr int kBatch = 20000;
    platform::ScopedFakeBackend fake;
    platform::WindowClass c;
    c.name = u"BenchEmpty";
    c.procedure = &EmptyProc;
    platform::RegisterClass(c);
    const platform::WindowHandle h = platform::CreateWindowEx(
        0, u"BenchEmpty", u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 800, 600, {}, nullptr);
    platform::WindowProc volatile direct = &EmptyProc;
    for (auto _ : state) {
        Record("pointer motion", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) fake.Move(h, platform::Point{i % 700, i % 500});
               }));
        Record("3 direct calls", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) {
                       const platform::LParam screen = platform::MakeLParam(i % 700, i % 500);
                       const platform::LResult hit = direct(h, platform::WM_NCHITTEST, 0, screen);
                       benchmark::DoNotOptimize(direct(h, platform::WM_SETCURSOR, h.id,
                                                       platform::MakeLParam(static_cast<int32_t>(hit), platform::WM_MOUSEMOVE)));
                       benchmark::DoNotOptimize(direct(h, platform::WM_MOUSEMOVE, 0, screen));
                   }
               }));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PointerMotion)->Unit(benchmark::kMillisecond);

struct Pair {
    const char* operation;
    const char* baseline;
    double aim;
};
const Pair kPairs[] = {
    {"skin parse", "skin utf8->utf16", 3.0},
    {"post message", "post task to 0", 1.5},
    {"pointer motion", "3 direct calls", 3.0},
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-24s %10s %-24s %10s %7s %6s\n", "operation", "best ms", "baseline", "best ms",
                "ratio", "aim");
    for (const Pair& p : kPairs) {
        if (!g_best.count(p.operation) || !g_best.count(p.baseline)) continue;
        const double op = g_best[p.operation];
        const double base = g_best[p.baseline];
        const double ratio = base > 0 ? op / base : 0;
        std::printf("%-24s %10.3f %-24s %10.3f %7.2f %6.1f%s\n", p.operation, op * 1000, p.baseline,
                    base * 1000, ratio, p.aim, ratio <= p.aim ? "" : "  MISSED");
    }
    return 0;
}
