// The desktop widget's idle cost (fake window backend, browser controls as plain controls): the
// UI thread's CPU time for one second of a shown widget with empty lists (its clock, list,
// check-in, accounting and edge timers and the repaints they cause), beside one full repaint of
// the widget measured in the same run. Aim: the second costs at most one full repaint.
//
// The reminder pop-up, also on the fake backend: each cost beside a baseline measured in the same
// run; its table gives every pair's ratio and its aim.
//
// Adding 1,000 to-do notices one after the other (each add looks for the id among the rows and
// re-sorts them), beside appending 1,000 rows built from the same skin without any of that.
// Ticking "select_all" with 1,000 rows (every row's tick, the counts and the badge), beside
// ticking the 1,000 rows' check boxes without events. A card title of 1 MiB fitted into 144 px
// (the number of measurements for 100, 10,000 and 1,000,000 characters reported), beside one
// measurement of the whole title; the 34 x 34 icon copy of a 4000 x 3000 JPEG, beside a bare
// gdk-pixbuf load and scale of the same file.

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "bench/bench_home.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/reminder/resize_image_to_png_34.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace


namespace {

constexpr int kNotices = 1000;

std::map<std::string, double> g_best;  // best seconds per iteration

void Record(const std::string& name, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

std::u16string Wide(const std::string& text) {
    std::u16string out;
    ui::StringHelper::Utf8ToUtf16(text.c_str(), out);
    return out;
}

// Reminder times in no particular order, of one fixed format.
std::u16string TimeOf(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-12 %02d:%02d", (i * 7919 / 60) % 24, (i * 7919) % 60);
    return Wide(text);
}

// The toolkit over the shipped skins, a recording backend and a hidden pop-up.
class Popup {
public:
    Popup() {
        ui::DpiScale::GetInstance().ResetForTesting();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        std::string folder;
        ui::StringHelper::UnicodeToUtf8(vbase::CurrentModuleDirectory(), folder);
        const std::string resources = (std::filesystem::path(folder) / "resources").string() + "/";
        ui::SkinRegistry::Startup(Wide(resources), nullptr, u"themes/default", u"lang/zh_CN");
        owner_ = platform::CreateWindowEx(0, u"#32770", u"", platform::WS_POPUP, 0, 0, 10, 10, {}, nullptr);
        RemindWidgetNew::Scheduler s;
        s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
        };
        s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
            ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
        };
        s.now = [] { return std::time_t{1797036000}; };
        popup_ = new RemindWidgetNew(owner_, s);
        popup_->CreatePopup();
        fake_.RunUntilIdle();
    }
    ~Popup() {
        platform::DestroyWindow(popup_->GetHWND());
        if (owner_) platform::DestroyWindow(owner_);
        fake_.RunUntilIdle();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
    }
    RemindWidgetNew* operator->() { return popup_; }
    RemindWidgetNew* get() { return popup_; }
    platform::FakeBackend& fake() { return fake_; }

private:
    platform::ScopedFakeBackend fake_;
    platform::WindowHandle owner_;
    RemindWidgetNew* popup_ = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AddNotices(benchmark::State& state) {
    for (auto _ : state) {
        Popup popup;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("add 1,000 notices", s);
    }
}
BENCHMARK(BM_AddNotices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AppendRows(benchmark::State& state) {
    for (auto _ : state) {
        Popup popup;
        auto* list = dynamic_cast<ui::ListBox*>(popup->FindControl(u"list"));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kNotices; ++i) {
            auto* row = new NoticeItem;
            ui::SkinRegistry::BuildBoxFromXml(row, NoticeItem::kSkin, nullptr);
            list->Add(row);
            row->Init(NoticeRecord{Wide(std::to_string(i)), u"title", TimeOf(i)}, [](int) {});
        }
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("append 1,000 rows", s);
    }
}
BENCHMARK(BM_AppendRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SelectAll(benchmark::State& state) {
    Popup popup;
    for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
    auto* select_all = dynamic_cast<ui::CheckBox*>(popup->FindControl(u"select_all"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        select_all->Activate();
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("tick select_all", s);
        select_all->Activate();
        popup.fake().RunUntilIdle();
    }
}
BENCHMARK(BM_SelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TickRowsWithoutEvents(benchmark::State& state) {
    Popup popup;
    for (int i = 0; i < kNotices; ++i) popup->AddTodoNotice(Wide(std::to_string(i)), u"title", TimeOf(i));
    const std::vector<NoticeItem*> rows = popup->Rows();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (NoticeItem* row : rows) row->Check()->Selected(true, false);
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("tick 1,000 check boxes", s);
        for (NoticeItem* row : rows) row->Check()->Selected(false, false);
        popup.fake().RunUntilIdle();
    }
}
BENCHMARK(BM_TickRowsWithoutEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);


// A render context with the theme's fonts, as a card's title label measures.
struct Fonts {
    Fonts() {
        ui::SkinRegistry::ResetForTesting();
        std::string folder;
        ui::StringHelper::UnicodeToUtf8(vbase::CurrentModuleDirectory(), folder);
        ui::SkinRegistry::Startup(Wide((std::filesystem::path(folder) / "resources").string() + "/"), nullptr,
                                  u"themes/default", u"lang/zh_CN");
        context = ui::SkinRegistry::CreateRenderContext();
    }
    ~Fonts() {
        context.reset();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
    }
    // As the card measures: texts too long for pango's 32-bit extents count as too wide.
    int Width(const std::u16string& text) {
        if (text.size() > 65536) return INT32_MAX;
        return context->MeasureText(text, u"1", 0x24, 0).GetWidth() - 1;
    }
    int RawWidth(const std::u16string& text) { return context->MeasureText(text, u"1", 0x24, 0).GetWidth() - 1; }
    std::unique_ptr<ui::IRenderContext> context;
};

void BM_FitTitle(benchmark::State& state) {
    Fonts fonts;
    const std::u16string title = std::u16string(state.range(0), u'跑') + u"(1/3)";
    int measured = 0;
    for (auto _ : state) {
        measured = 0;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(remind::FitTitle(title, remind::kTitleWidth, [&](const std::u16string& t) {
            ++measured;
            return fonts.Width(t);
        }));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        if (state.range(0) == 1 << 20) Record("fit a 1 MiB title", s);
    }
    state.counters["measurements"] = measured;
}
BENCHMARK(BM_FitTitle)->Arg(100)->Arg(10000)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeasureWholeTitle(benchmark::State& state) {
    Fonts fonts;
    const std::u16string title = std::u16string(1 << 20, u'跑') + u"(1/3)";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fonts.RawWidth(title));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("measure the 1 MiB title", s);
    }
}
BENCHMARK(BM_MeasureWholeTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A 4000 x 3000 JPEG of a gradient, made once.
const std::string& BigJpeg() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "kesto_widget_bench_4000x3000.jpg").string();
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < 3000; ++y) {
            for (int x = 0; x < 4000; ++x) {
                guchar* p3 = pixels + y * stride + x * 3;
                p3[0] = static_cast<guchar>(x * 255 / 4000);
                p3[1] = static_cast<guchar>(y * 255 / 3000);
                p3[2] = static_cast<guchar>((x + y) % 256);
            }
        }
        gdk_pixbuf_save(pixbuf, p.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(pixbuf);
        return p;
    }();
    return path;
}

void BM_ResizeIcon(benchmark::State& state) {
    const std::string target = BigJpeg() + "_34_34.png";
    for (auto _ : state) {
        std::filesystem::remove(target);
        const auto start = std::chrono::steady_clock::now();
        resize_image_to_png_34(vbase::Utf8ToUtf16(BigJpeg()), vbase::Utf8ToUtf16(target));
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Record("34 x 34 copy of a JPEG", s);
    }
    std::filesystem::remove(target);
}
BENCHMARK(BM_ResizeIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PixbufLoadAndScale(benchmark::State& state) {
    BigJpeg();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(BigJpeg().c_str(), nullptr);
        GdkPixbuf* small = gdk_pixbuf_scale_simple(pixbuf, 34, 34, GDK_INTERP_HYPER);
        const double s = Seconds(start);
        g_object_unref(small);
        g_object_unref(pixbuf);
        state.SetIterationTime(s);
        Record("gdk-pixbuf load and scale", s);
    }
}
BENCHMARK(BM_PixbufLoadAndScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The desktop widget's idle second beside one full repaint; non-zero when it could not run.
int DesktopWidgetIdle() {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                              u"lang/zh_CN");
    DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
    auto* widget = new DesktopWidgetWndEx();
    widget->SetWaitForTesting([](int32_t, bool) {});
    const platform::WindowHandle hwnd =
        widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    if (!hwnd) {
        std::fprintf(stderr, "the widget was not made\n");
        return 1;
    }
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    fake.Leave(hwnd, {100, 900});  // the pointer elsewhere; the widget away from every edge
    fake.RunUntilIdle();
    fake.AdvanceClock(3000);  // settle: first ticks, first paints

    constexpr int kRounds = 15;
    std::vector<double> repaint;
    std::vector<double> second;
    for (int i = 0; i < kRounds; ++i) {
        double t = ThreadCpuMs();
        widget->GetRoot()->Invalidate();
        const int painted = fake.RunUntilIdle();
        repaint.push_back(ThreadCpuMs() - t);
        if (painted == 0) {
            std::fprintf(stderr, "the repaint painted nothing\n");
            return 1;
        }

        t = ThreadCpuMs();
        fake.AdvanceClock(1000);
        second.push_back(ThreadCpuMs() - t);
    }
    const double r = Median(repaint);
    const double s = Median(second);
    std::printf("\n%-34s %10s\n", "operation", "median ms");
    std::printf("%-34s %10.3f\n", "one full repaint (baseline)", r);
    std::printf("%-34s %10.3f\n", "one second of a shown widget", s);
    std::printf("%-34s %10.2f (aim <= 1.00)%s\n", "ratio", s / r, s <= r ? "" : "  MISSED");
    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    return 0;
}

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("widget");
    const int widget_result = DesktopWidgetIdle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    struct Pair {
        const char* operation;
        const char* baseline;
        double aim;
    };
    const Pair pairs[] = {
        {"add 1,000 notices", "append 1,000 rows", 3.0},
        {"tick select_all", "tick 1,000 check boxes", 2.0},
        {"fit a 1 MiB title", "measure the 1 MiB title", 25.0},
        {"34 x 34 copy of a JPEG", "gdk-pixbuf load and scale", 1.1},
    };
    std::printf("\n%-24s %10s %-24s %10s %7s %6s\n", "operation", "best ms", "baseline", "best ms", "ratio", "aim");
    for (const Pair& p : pairs) {
        if (!g_best.count(p.operation) || !g_best.count(p.baseline)) continue;
        const double op = g_best[p.operation];
        const double base = g_best[p.baseline];
        const double ratio = base > 0 ? op / base : 0;
        std::printf("%-24s %10.3f %-24s %10.3f %7.2f %6.1f%s\n", p.operation, op * 1000, p.baseline, base * 1000, ratio,
                    p.aim, ratio <= p.aim ? "" : "  MISSED");
    }
    return widget_result;
}
