// Costs of the UI toolkit, each beside a baseline measured in the same run; the table at the end
// gives every pair's ratio and its aim.
//
// Skin parsing: a generated 4 MiB skin (10,000 elements of 5 attributes, entities in some
// values) parsed in place, beside the UTF-8 to UTF-16 conversion of the same bytes that the
// parse starts with.
//
// Render context: 300 distinct single-line labels drawn into an 800 × 600 context, beside the
// same texts drawn straight with pango from layouts made once; 1,000 texts never measured
// before, beside measuring them with fresh pango layouts; a nine-part image (20 × 20, corners
// 5) drawn into 300 × 200, beside the nine pieces drawn by hand with cairo.
//
// Text engine: one character typed into the middle of a 10,000-character multi-line text and
// the client area redrawn, beside pango_layout_set_text plus pango_cairo_show_layout of the same
// text; the natural height of a 2,000-character text at a width of 300, beside pango's own
// measuring of it (widths alternate between 300 and 301, so both lay out anew). One WM_CHAR
// sent to a window whose focused rich edit holds the same text (routing, engine and the
// window's repaint of the damaged area), beside the engine's own insert and redraw. A 64 KiB
// text set into a fresh rich edit made as the toast's, sized to its natural height and painted,
// beside a bare pango layout of the same text at the same width, laid out and drawn. Messages
// taller than the work area (64 KiB without a break chance, 64 KiB and 1 MiB of short lines) shown
// in a toast and painted, beside a bare pango layout of the text the toast holds, laid out and drawn.
//
// Window messages (fake window backend): a batch of PostMessage calls from a worker thread to a
// window and their delivery on the UI thread, beside ThreadRegistry::PostTo(0) of as many empty
// closures to the same UI loop; a batch of pointer motions through the input translator
// (WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE to an empty procedure), beside three direct calls of
// that procedure per motion.
//
// Timers: one Poll of the timer queue with 1,000 repeating timers all due (empty callbacks),
// beside a std::priority_queue of the same tasks popped, called and pushed back. Animation:
// 1,000 players stepping through a 250 ms alpha fade on an injected clock, reported per step.
//
// Layout and painting: a VBox of 10,000 rows (each an auto-high HBox of three 50 x 20 controls)
// arranged the first time, beside arranging it again with nothing changed; the growth of the
// first arrangement from 1,000 to 10,000 to 100,000 rows; in an 800 x 600 context, a paint whose
// dirty rectangle covers one row beside a paint of the whole window.
//
// Rows from a skin: 1,000 list rows of 8 controls built from a row skin the registry parsed
// once, beside the same rows built in code; the first, parsing build is reported beside them.
//
// List box (fake window backend): a VListBox of 10,000 rows (each a list row with an icon and
// two labels of distinct text) arranged the first time on a fresh window, beside measuring the
// same 20,000 texts with fresh pango layouts; the arrangement after one row's text changed; the
// growth of the first arrangement from 1,000 to 10,000 to 100,000 rows. One wheel notch (its
// animation run to the end on the fake clock) and the repaint of the 400 px view, beside the
// repaint of the same view without scrolling; once always further down (new rows drawn), once
// down and up again.
//
// Mouse routing: WM_MOUSEMOVE into a window of 300 controls (hit test, hover change, MouseMove
// dispatch), beside a linear search of the same 300 rectangles and one callback.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>
#include <cmath>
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
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include "platform/code_page.h"
#include "ui/animation.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/circle_progress.h"
#include "ui/label.h"
#include "ui/rich_edit.h"
#include <unistd.h>
#include "ui/window.h"
#include "ui/render_context_gdiplus.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"
#include "ui/xml_document.h"
#include "browser/windows/toast.h"
#include "base/string_util.h"
#include <queue>
#include "ui/draw_target.h"
#include "ui/list_box.h"
#include "ui/virtual_list_box.h"
#include "ui/text_services.h"
#include "tests/ui/text_test_host.h"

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

// ---- Render context ----------------------------------------------------------------------------

constexpr int kLabels = 300;

std::u16string Label(int i) { return u"标签 label " + ui::StringHelper::Printf(u"%d", i); }

void EnsureFont() {
    if (!ui::SkinRegistry::GetFont(u"bench")) {
        ui::SkinRegistry::AddFont(u"bench", u"system", 12, false, false, false, false);
    }
}

// Argument 0: straight pango from layouts made once; 1: DrawText (its layouts warm after the
// first round).
void BM_DrawLabels(benchmark::State& state) {
    EnsureFont();
    const bool context = state.range(0) != 0;
    ui::RenderContext_GdiPlus rc;
    rc.Resize(800, 600);
    cairo_t* cr = rc.GetDC()->cr();
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    std::vector<PangoLayout*> layouts;
    for (int i = 0; i < kLabels; ++i) {
        PangoLayout* layout = pango_layout_new(pc);
        const std::string text = platform::WideToMultiByte(platform::kCodePageUtf8, Label(i));
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_font_description(layout, ui::SkinRegistry::GetFont(u"bench")->font);
        layouts.push_back(layout);
    }
    for (auto _ : state) {
        rc.Clear();
        const double s = Seconds([&] {
            for (int i = 0; i < kLabels; ++i) {
                const int x = (i % 6) * 130, y = (i / 6) * 12;
                if (context) {
                    rc.DrawText(ui::Rect(x, y, x + 128, y + 12), Label(i), 0xFF202020, u"bench",
                                ui::DT_SINGLELINE | ui::DT_VCENTER);
                } else {
                    cairo_save(cr);
                    cairo_rectangle(cr, x, y, 128, 12);
                    cairo_clip(cr);
                    cairo_set_source_rgba(cr, 0.125, 0.125, 0.125, 254 / 255.0);
                    cairo_move_to(cr, x, y);
                    pango_cairo_show_layout(cr, layouts[i]);
                    cairo_restore(cr);
                }
            }
            cairo_surface_flush(rc.GetDC()->surface());
        });
        Record(context ? "DrawText 300 labels" : "pango 300 labels", s);
    }
    for (PangoLayout* layout : layouts) g_object_unref(layout);
    g_object_unref(pc);
}
BENCHMARK(BM_DrawLabels)->ArgName("context")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// Argument 0: fresh pango layouts; 1: MeasureText. Every round measures texts not seen before.
void BM_MeasureNewTexts(benchmark::State& state) {
    EnsureFont();
    const bool context = state.range(0) != 0;
    static int serial = 0;
    ui::RenderContext_GdiPlus rc;
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    const PangoFontDescription* font = ui::SkinRegistry::GetFont(u"bench")->font;
    long sum = 0;
    for (auto _ : state) {
        const int first = serial;
        serial += 1000;
        std::vector<std::u16string> texts;
        for (int i = 0; i < 1000; ++i) texts.push_back(u"测量 text " + ui::StringHelper::Printf(u"%d", first + i));
        const double s = Seconds([&] {
            for (const auto& text : texts) {
                if (context) {
                    sum += rc.MeasureText(text, u"bench", ui::DT_SINGLELINE, -1).right;
                } else {
                    PangoLayout* layout = pango_layout_new(pc);
                    const std::string utf8 = platform::WideToMultiByte(platform::kCodePageUtf8, text);
                    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
                    pango_layout_set_font_description(layout, font);
                    PangoRectangle logical;
                    pango_layout_get_extents(layout, nullptr, &logical);
                    sum += logical.width / PANGO_SCALE + 1;
                    g_object_unref(layout);
                }
            }
        });
        Record(context ? "MeasureText 1000 new" : "pango measure 1000", s);
    }
    benchmark::DoNotOptimize(sum);
    g_object_unref(pc);
}
BENCHMARK(BM_MeasureNewTexts)->ArgName("context")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// Argument 0: the nine pieces by hand; 1: DrawImage.
void BM_NinePartImage(benchmark::State& state) {
    const bool context = state.range(0) != 0;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    {
        cairo_t* p = cairo_create(picture);
        cairo_set_source_rgba(p, 0.2, 0.4, 0.8, 1);
        cairo_paint(p);
        cairo_destroy(p);
    }
    ui::RenderContext_GdiPlus rc;
    rc.Resize(300, 200);
    cairo_t* cr = rc.GetDC()->cr();
    const int c = 5;
    // (dest, source) of the nine pieces: middle first, then the borders.
    const int xs[] = {0, c, 300 - c, 300}, ys[] = {0, c, 200 - c, 200};
    const int sx[] = {0, c, 20 - c, 20}, sy[] = {0, c, 20 - c, 20};
    for (auto _ : state) {
        const double s = Seconds([&] {
            for (int i = 0; i < 10; ++i) {
                if (context) {
                    rc.DrawImage(ui::Rect(0, 0, 300, 200), picture, false, ui::Rect(0, 0, 300, 200),
                                 ui::Rect(0, 0, 20, 20), ui::Rect(c, c, c, c));
                    continue;
                }
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        const double dw = xs[col + 1] - xs[col], dh = ys[row + 1] - ys[row];
                        const double sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
                        cairo_save(cr);
                        cairo_rectangle(cr, xs[col], ys[row], dw, dh);
                        cairo_clip(cr);
                        cairo_translate(cr, xs[col], ys[row]);
                        cairo_scale(cr, dw / sw, dh / sh);
                        cairo_set_source_surface(cr, picture, -sx[col], -sy[row]);
                        cairo_pattern_set_filter(cairo_get_source(cr), dw == sw && dh == sh
                                                                           ? CAIRO_FILTER_NEAREST
                                                                           : CAIRO_FILTER_GOOD);
                        cairo_set_operator(cr, dw == sw && dh == sh ? CAIRO_OPERATOR_OVER
                                                                    : CAIRO_OPERATOR_SOURCE);
                        cairo_paint(cr);
                        cairo_restore(cr);
                    }
                }
            }
            cairo_surface_flush(rc.GetDC()->surface());
        });
        Record(context ? "DrawImage nine-part x10" : "cairo nine pieces x10", s);
    }
    cairo_surface_destroy(picture);
}
BENCHMARK(BM_NinePartImage)->ArgName("context")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// ---- Presenting on the GTK backend -----------------------------------------------------------------

// A full 800 x 600 backing surface of an opaque window presented by the draw handler (expose,
// paint, X round trip), beside cairo_paint of the same surface into an image surface. Needs a
// display (run under xvfb-run); skipped without one. No aim beyond one present per frame.
void BM_PresentWindow(benchmark::State& state) {
    constexpr int kBatch = 20;
    if (!platform::gtk::Initialize()) {
        state.SkipWithError("no X display");
        return;
    }
    platform::WindowClass c;
    c.name = u"BenchPresent";
    c.procedure = &platform::DefWindowProc;
    platform::RegisterClass(c);
    const platform::WindowHandle h = platform::CreateWindowEx(
        0, u"BenchPresent", u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 800, 600, {}, nullptr);
    cairo_surface_t* backing = platform::GetWindowSurface(h);
    cairo_t* fill = cairo_create(backing);
    cairo_set_source_rgb(fill, 0.2, 0.4, 0.6);
    cairo_paint(fill);
    cairo_destroy(fill);
    GdkWindow* top = gtk_widget_get_window(platform::gtk::NativeWindow(h));
    GdkWindow* area = nullptr;
    for (GList* l = gdk_window_peek_children(top); l; l = l->next) area = static_cast<GdkWindow*>(l->data);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (auto _ : state) {
        Record("present 800x600", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) {
                       gdk_window_invalidate_rect(area, nullptr, FALSE);
                       gdk_window_process_updates(area, FALSE);
                       gdk_display_sync(gdk_display_get_default());
                   }
               }));
        Record("cairo_paint 800x600", Seconds([&] {
                   for (int i = 0; i < kBatch; ++i) {
                       cairo_t* cr = cairo_create(target);
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_set_source_surface(cr, backing, 0, 0);
                       cairo_paint(cr);
                       cairo_destroy(cr);
                       cairo_surface_flush(target);
                   }
               }));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_surface_destroy(target);
    platform::DestroyWindow(h);
    platform::gtk::Shutdown();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PresentWindow)->Unit(benchmark::kMillisecond);

// ---- Timers and animation ----------------------------------------------------------------------

constexpr int kTimers = 1000;
constexpr int64_t kTickNs = 16 * 1000000LL;

void BM_TimerPoll(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    int64_t now = 0;
    ui::TimerQueue& queue = ui::TimerQueue::GetInstance();
    queue.ResetForTesting([&now] { return now; });
    vbase::WeakCallbackFlag flag;
    int calls = 0;
    for (int i = 0; i < kTimers; ++i) queue.AddTimer(flag.GetWeakFlag(), [&calls] { ++calls; }, 16, -1);

    struct Task {
        int64_t due;
        int64_t interval;
        std::function<void()> callback;
        bool operator<(const Task& other) const { return due > other.due; }
    };
    std::priority_queue<Task> plain;
    for (int i = 0; i < kTimers; ++i) plain.push(Task{kTickNs, kTickNs, [&calls] { ++calls; }});
    int64_t plain_now = 0;

    for (auto _ : state) {
        now += kTickNs;
        Record("timer poll 1000 due", Seconds([&] { queue.Poll(); }));
        plain_now += kTickNs;
        Record("priority_queue 1000", Seconds([&] {
                   while (!plain.empty() && plain.top().due <= plain_now) {
                       Task task = plain.top();
                       plain.pop();
                       task.callback();
                       task.due = plain_now + task.interval;
                       plain.push(std::move(task));
                   }
               }));
    }
    benchmark::DoNotOptimize(calls);
    queue.ResetForTesting();
    state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_TimerPoll)->Unit(benchmark::kMicrosecond);

void BM_AnimationSteps(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    int64_t now = 0;
    ui::TimerQueue& queue = ui::TimerQueue::GetInstance();
    queue.ResetForTesting([&now] { return now; });
    int64_t sink = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ui::AnimationPlayer>> players;
        for (int i = 0; i < kTimers; ++i) {
            auto p = std::make_unique<ui::AnimationPlayer>();
            p->SetStartValue(0);
            p->SetEndValue(255);
            p->SetTotalMillSeconds(250);
            p->SetSpeedUpRatio(0.3);
            p->SetSpeedDownRatio(0.7);
            p->SetCallback([&sink](int32_t v) { sink += v; });
            p->Start();
            players.push_back(std::move(p));
        }
        int polls = 0;
        const double s = Seconds([&] {
            while (queue.GetTaskCount() > 0 && polls < 100) {
                now += kTickNs;
                queue.Poll();
                ++polls;
            }
        });
        // One step is one player advanced by one poll.
        Record("animation step", s / (static_cast<double>(polls) * kTimers));
    }
    benchmark::DoNotOptimize(sink);
    queue.ResetForTesting();
}
BENCHMARK(BM_AnimationSteps)->Unit(benchmark::kMillisecond);
class BenchWindow : public ui::Window {
public:
    BenchWindow() { shadow_.SetShadowAttached(false); }
    // Registers `class_name` for the toolkit's procedure and opens a visible window of it here.
    platform::WindowHandle Open(const char16_t* class_name, int width, int height) {
        platform::WindowClass wc;
        wc.name = class_name;
        wc.procedure = &ui::Window::WindowProcedure;
        platform::RegisterClass(wc);
        const platform::WindowHandle h = platform::CreateWindowEx(
            0, wc.name, u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, width, height, {}, this);
        Init(h);
        return h;
    }
};

// The text engine, then layout and painting.
#include "bench/ui_bench_text.h"
#include "bench/ui_bench_layout.h"

// ---- List box ------------------------------------------------------------------------------------

// A fake window of the given size whose context measures and paints; the list becomes its root.
struct ListWindow {
    explicit ListWindow(int width, int height) {
        platform::WindowClass wc;
        wc.name = u"KestoBenchList";
        wc.procedure = &ui::Window::WindowProcedure;
        platform::RegisterClass(wc);
        handle = platform::CreateWindowEx(0, wc.name, u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, width,
                                          height, {}, &window);
        window.Init(handle);
    }
    ~ListWindow() {
        platform::SetWindowLongPtr(handle, platform::GWL_USERDATA, 0);
        platform::DestroyWindow(handle);
    }
    BenchWindow window;
    platform::WindowHandle handle;
};

std::u16string ListTitle(int i) { return ui::StringHelper::Printf(u"Row %d title", i); }
std::u16string ListDetail(int i) { return ui::StringHelper::Printf(u"detail %d of the list", i); }

// A row of an icon and two labels (items 1 and 2) without texts.
ui::ListContainerElement* MakeListRow(int height) {
    auto* row = new ui::ListContainerElement();
    row->SetLayout(new ui::HLayout());
    row->SetFixedHeight(height);
    auto* icon = new ui::Control();
    icon->SetFixedWidth(16);
    icon->SetFixedHeight(16);
    icon->SetBkColor(u"benchblue");
    row->Add(icon);
    for (int k = 0; k < 2; ++k) {
        auto* label = new ui::Label();
        label->SetFont(u"bench");
        row->Add(label);
    }
    return row;
}

void SetListRowTexts(ui::Control* row, int i) {
    auto* box = static_cast<ui::ListContainerElement*>(row);
    static_cast<ui::Label*>(box->GetItemAt(1))->SetText(ListTitle(i));
    static_cast<ui::Label*>(box->GetItemAt(2))->SetText(ListDetail(i));
}

// Rows of an icon and two labels of distinct text, 24 px high.
ui::VListBox* MakeList(int rows, ui::Label** first_title = nullptr) {
    auto* list = new ui::VListBox();
    list->SetAttribute(u"vscrollbar", u"true");
    for (int i = 0; i < rows; ++i) {
        ui::ListContainerElement* row = MakeListRow(24);
        SetListRowTexts(row, i);
        if (i == 0 && first_title) *first_title = static_cast<ui::Label*>(row->GetItemAt(1));
        list->Add(row);
    }
    return list;
}

// The first arrangement of the list (every text measured on a fresh window context) beside
// measuring the same texts with fresh pango layouts; at 10,000 rows also the arrangement after
// one row's text changed.
void BM_ListArrange(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(u"/nonexistent/", nullptr, u"", u"");
    EnsureFont();
    ui::SkinRegistry::AddTextColor(u"benchblue", 0xFF3333CC);
    const int rows = static_cast<int>(state.range(0));
    const std::string n = std::to_string(rows);
    PangoContext* pc = pango_font_map_create_context(pango_cairo_font_map_get_default());
    const PangoFontDescription* font = ui::SkinRegistry::GetFont(u"bench")->font;
    std::vector<std::string> texts;
    for (int i = 0; i < rows; ++i) {
        texts.push_back(platform::WideToMultiByte(platform::kCodePageUtf8, ListTitle(i)));
        texts.push_back(platform::WideToMultiByte(platform::kCodePageUtf8, ListDetail(i)));
    }
    long sum = 0;
    for (auto _ : state) {
        Record("pango measure " + n + " rows", Seconds([&] {
                   for (const std::string& text : texts) {
                       PangoLayout* layout = pango_layout_new(pc);
                       pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
                       pango_layout_set_font_description(layout, font);
                       PangoRectangle logical;
                       pango_layout_get_extents(layout, nullptr, &logical);
                       sum += logical.width;
                       g_object_unref(layout);
                   }
               }));
        ListWindow host(800, 400);
        ui::Label* title = nullptr;
        ui::VListBox* list = MakeList(rows, &title);
        host.window.SetRoot(list);
        const ui::Rect rect(0, 0, 800, 400);
        Record("list arrange " + n + " rows first", Seconds([&] { list->SetPos(rect); }));
        if (rows == 10000) {
            title->SetText(u"A changed title");
            Record("list arrange 10000 after a change", Seconds([&] { list->SetPos(rect); }));
        }
    }
    benchmark::DoNotOptimize(sum);
    g_object_unref(pc);
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_ListArrange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One wheel notch with its animation run to the end (the fake clock jumps past it, so the view
// is painted once) and the repaint of the 400 px view, beside the repaint of the same view with
// nothing scrolled.
void BM_ListScroll(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(u"/nonexistent/", nullptr, u"", u"");
    EnsureFont();
    ui::SkinRegistry::AddTextColor(u"benchblue", 0xFF3333CC);
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF202020);
    ui::TimerQueue::GetInstance().ResetForTesting();
    ListWindow host(800, 400);
    ui::VListBox* list = MakeList(10000);
    host.window.SetRoot(list);
    fake.RunUntilIdle();
    const platform::Rect whole{0, 0, 800, 400};
    const platform::WParam notch = static_cast<platform::WParam>(static_cast<uint16_t>(-120)) << 16;
    const platform::WParam notch_up = static_cast<platform::WParam>(static_cast<uint16_t>(120)) << 16;
    const platform::LParam point = (static_cast<platform::LParam>(200) << 16) | 100;
    for (auto _ : state) {
        if (list->GetScrollPos().y > 200000) list->SetScrollPosY(0);
        fake.RunUntilIdle();
        Record("list repaint 400 px", Seconds([&] {
                   for (int k = 0; k < 10; ++k) {
                       platform::InvalidateRect(host.handle, &whole, false);
                       fake.RunUntilIdle();
                   }
               }));
        Record("list wheel notch + repaint", Seconds([&] {
                   for (int k = 0; k < 10; ++k) {
                       host.window.HandleMessage(platform::WM_MOUSEWHEEL, notch, point);
                       fake.JumpClock(1000);
                       fake.RunUntilIdle();
                   }
               }));
        // Down and up again: the rows shown were drawn before, so only the scrolling is left.
        Record("list notch down/up + repaint", Seconds([&] {
                   for (int k = 0; k < 10; ++k) {
                       host.window.HandleMessage(platform::WM_MOUSEWHEEL, k % 2 == 0 ? notch : notch_up, point);
                       fake.JumpClock(1000);
                       fake.RunUntilIdle();
                   }
               }));
    }
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_ListScroll)->Unit(benchmark::kMillisecond);

// ---- Virtual list box ----------------------------------------------------------------------------

// Rows as MakeList's, 30 px high; a fill gives the labels the item's texts.
class BenchProvider : public ui::VirtualItemProvider {
public:
    explicit BenchProvider(int count) : count_(count) {}
    ui::Control* CreateElement() override { return MakeListRow(30); }
    void FillElement(ui::Control* row, int index) override { SetListRowTexts(row, index); }
    int GetElementCount() override { return count_; }

private:
    int count_;
};

// Scrolling a virtual list (pool 20, 400 px view) down by one row and repainting, beside the
// repaint alone; at 1,000,000 items the same step again (its cost must not grow with the count).
void BM_VirtualListScroll(benchmark::State& state) {
    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(u"/nonexistent/", nullptr, u"", u"");
    EnsureFont();
    ui::SkinRegistry::AddTextColor(u"benchblue", 0xFF3333CC);
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF202020);
    ui::TimerQueue::GetInstance().ResetForTesting();
    const int items = static_cast<int>(state.range(0));
    const std::string name = items >= 1000000 ? "virtual 1M: row down + repaint" : "virtual 10k: row down + repaint";
    BenchProvider provider(items);
    ListWindow host(800, 400);
    auto* list = new ui::VirtualListBox();
    list->SetAttribute(u"vscrollbar", u"true");
    list->SetDataProvider(&provider);
    list->SetElementHeight(30);
    host.window.SetRoot(list);
    list->InitElement(20);
    fake.RunUntilIdle();
    const platform::Rect whole{0, 0, 800, 400};
    for (auto _ : state) {
        if (list->GetScrollPos().y > list->GetScrollRange().cy - 1000) list->SetScrollPosY(0);
        fake.RunUntilIdle();
        Record("virtual repaint 400 px", Seconds([&] {
                   for (int k = 0; k < 10; ++k) {
                       platform::InvalidateRect(host.handle, &whole, false);
                       fake.RunUntilIdle();
                   }
               }));
        Record(name, Seconds([&] {
                   for (int k = 0; k < 10; ++k) {
                       list->SetScrollPosY(list->GetScrollPos().y + 30);
                       platform::InvalidateRect(host.handle, &whole, false);
                       fake.RunUntilIdle();
                   }
               }));
    }
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::ResetForTesting();
}
BENCHMARK(BM_VirtualListScroll)->Arg(10000)->Arg(1000000)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

struct Pair {
    const char* operation;
    const char* baseline;
    double aim;
};
const Pair kPairs[] = {
    {"skin parse", "skin utf8->utf16", 3.0},
    {"post message", "post task to 0", 1.5},
    {"pointer motion", "3 direct calls", 3.0},
    {"present 800x600", "cairo_paint 800x600", 1000.0},  // reported; no aim under Xvfb
    {"DrawText 300 labels", "pango 300 labels", 1.3},
    {"MeasureText 1000 new", "pango measure 1000", 1.3},
    {"DrawImage nine-part x10", "cairo nine pieces x10", 1.5},
    {"timer poll 1000 due", "priority_queue 1000", 2.0},
    {"text edit + redraw", "pango set_text + show", 2.0},
    {"natural height 2000", "pango height 2000", 1.2},
    {"rich edit WM_CHAR + repaint", "text edit + redraw", 1.5},
    {"rich edit set text, 64 KiB", "pango layout 64 KiB", 3.0},
    {"toast 64 KiB, no breaks", "pango shown, no breaks", 3.0},
    {"toast 64 KiB short lines", "pango shown, 64 KiB lines", 3.0},
    {"toast 1 MiB short lines", "pango shown, 1 MiB lines", 3.0},
    {"arrange 10000 rows again", "arrange 10000 rows first", 1.1},
    {"paint one row", "paint whole window", 0.1},
    {"mouse move 300 controls", "linear search 300 rects", 3.0},
    {"full repaint 300 controls", "cairo+pango same picture", 2.0},
    {"full repaint 300 controls", "bare cairo paint 800x600", 110.0},
    {"hover repaint one button", "full repaint 300 controls", 0.05},
    {"1000 rows from cached skin", "1000 rows in code", 1.5},
    {"first row build (parse)", "one row from cached skin", 1000.0},  // reported; no aim
    {"list arrange 10000 rows first", "pango measure 10000 rows", 1.5},
    {"list arrange 10000 after a change", "list arrange 10000 rows first", 1.1},
    {"list wheel notch + repaint", "list repaint 400 px", 1.2},
    {"list notch down/up + repaint", "list repaint 400 px", 1.2},
    {"virtual 10k: row down + repaint", "virtual repaint 400 px", 1.5},
    {"virtual 1M: row down + repaint", "virtual 10k: row down + repaint", 1.1},
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-26s %10s %-26s %10s %7s %6s\n", "operation", "best ms", "baseline", "best ms",
                "ratio", "aim");
    for (const Pair& p : kPairs) {
        if (!g_best.count(p.operation) || !g_best.count(p.baseline)) continue;
        const double op = g_best[p.operation];
        const double base = g_best[p.baseline];
        const double ratio = base > 0 ? op / base : 0;
        std::printf("%-26s %10.3f %-26s %10.3f %7.2f %6.1f%s\n", p.operation, op * 1000, p.baseline,
                    base * 1000, ratio, p.aim, ratio <= p.aim ? "" : "  MISSED");
    }
    if (g_best.count("arrange 1000 rows first") && g_best.count("arrange 100000 rows first")) {
        // The exponent of n in the cost, fitted over two decades.
        const double e = std::log10(g_best["arrange 100000 rows first"] / g_best["arrange 1000 rows first"]) / 2;
        std::printf("%-26s %10.3f %-26s %10.3f %7.2f %6.2f%s\n", "arrange growth exponent",
                    g_best["arrange 100000 rows first"] * 1000, "arrange 1000 rows first",
                    g_best["arrange 1000 rows first"] * 1000, e, 1.15, e <= 1.15 ? "" : "  MISSED");
    }
    if (g_best.count("list arrange 1000 rows first") && g_best.count("list arrange 100000 rows first")) {
        const double a = g_best["list arrange 1000 rows first"];
        const double b = g_best["list arrange 10000 rows first"];
        const double c = g_best["list arrange 100000 rows first"];
        std::printf("%-26s exponents 1k->10k %.2f, 10k->100k %.2f, over both %.2f (aim 1.15)\n", "list arrange growth",
                    std::log10(b / a), std::log10(c / b), std::log10(c / a) / 2);
    }
    if (g_best.count("animation step"))
        std::printf("%-26s %10.3f us per player step (1,000 players, 250 ms fade)\n", "animation step",
                    g_best["animation step"] * 1e6);
    return 0;
}
