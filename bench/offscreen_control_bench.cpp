// The off-screen browser control against a bare off-screen WebKit view of the same size and page.
// - frame/*: from a damage of the off-screen window to the pixels in place: for the bare view the
//   copy of its surface into an image surface, for the control everything up to its paint into
//   the window's render context. Compare "per_frame_us" of the two (same run). For the control
//   also the medians of its paint alone ("paint_us") and of the wait from the frame's arrival to
//   that paint ("held_to_paint_us").
// - memory: the resident size one control adds against one bare view, and the control's size
//   after 1,000 animated frames against after 10 ("extra_bytes", "growth_bytes").
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_home.h"
#include "browser/bridge/own_pages.h"
#include "browser/control/cef_control.h"
#include "browser/engine/cef_manager.h"
#include "browser/engine/web_view_browser.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/browser_gui/page_host.h"
#include "ui/box.h"
#include "ui/skin_registry.h"

namespace {

using kesto::test::RunFor;
using kesto::test::RunUntil;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 400;
constexpr int kHeight = 600;

std::string g_page;       // a still page
std::string g_animated;   // a page that paints every animation frame

long ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return 0;
}

// A bare view in an off-screen window; on damage its surface is copied into an image surface.
class BareView {
public:
    BareView() {
        view_ = vux_comp::CreateWebView();
        g_object_ref_sink(view_);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
        window_ = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view_), kWidth, kHeight);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(window_, "damage-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
            auto* bare = static_cast<BareView*>(self);
            if (!bare->idle_) bare->idle_ = g_idle_add_full(GDK_PRIORITY_REDRAW + 1, &BareView::Copy, self, nullptr);
            return FALSE;
        }), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
            if (e == WEBKIT_LOAD_FINISHED) ++static_cast<BareView*>(self)->loads_;
        }), this);
        gtk_widget_show_all(window_);
    }
    ~BareView() {
        if (idle_) g_source_remove(idle_);
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
        g_object_unref(view_);
        if (image_) cairo_surface_destroy(image_);
    }
    bool Load(const std::string& uri) {
        webkit_web_view_load_uri(view_, uri.c_str());
        return RunUntil([&] { return loads_ > 0 && frames > 0; });
    }
    GtkWidget* window() const { return window_; }

    static gboolean Copy(gpointer self) {
        auto* bare = static_cast<BareView*>(self);
        bare->idle_ = 0;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(bare->window_));
        if (!surface) return G_SOURCE_REMOVE;
        if (!bare->image_) bare->image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(bare->image_);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(bare->image_);
        ++bare->frames;
        bare->done = Clock::now();
        return G_SOURCE_REMOVE;
    }

    int frames = 0;
    Clock::time_point done;

private:
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    cairo_surface_t* image_ = nullptr;
    guint idle_ = 0;
    int loads_ = 0;
};

// The control, noting when it painted into the render context.
class TimedControl : public vux_comp::CefControl {
public:
    void Paint(ui::IRenderContext* context, const ui::Rect& dirty) override {
        started = Clock::now();
        CefControl::Paint(context, dirty);
        ++paints;
        done = Clock::now();
    }
    void OnPaint(vux_comp::BrowserRef b, vux_comp::PaintElementType t, const std::vector<vux_comp::ViewRect>& r,
                 const void* p, int w, int h) override {
        ++frames;
        CefControl::OnPaint(b, t, r, p, w, h);
    }
    bool OnHeldFrame(vux_comp::BrowserRef b, const std::vector<vux_comp::ViewRect>& r, int w, int h) override {
        ++frames;
        held = Clock::now();
        return CefControl::OnHeldFrame(b, r, w, h);
    }
    int paints = 0;
    int frames = 0;
    Clock::time_point started;
    Clock::time_point held;
    Clock::time_point done;
};

class BenchWindow : public ui::Window {
public:
    platform::LResult HandleMessage(uint32_t m, platform::WParam w, platform::LParam l) override {
        if (m == platform::WM_CREATE) Init(hwnd_);
        return Window::HandleMessage(m, w, l);
    }
    std::u16string WindowClassName() const override { return u"KestoOffscreenBench"; }
};

// A layered window 600 x 700 with the control 400 x 600 at (100, 50).
struct ControlHost {
    // Without `with_control` the place stays empty until AddControl.
    explicit ControlHost(bool with_control = true) {
        hwnd = window.Create({}, u"bench", platform::WS_POPUP | platform::WS_VISIBLE, 0, true, ui::Rect(0, 0, 600, 700));
        auto* root = new ui::VBox();
        auto* top = new ui::Control();
        top->SetFixedHeight(50, false);
        row = new ui::HBox();
        row->SetFixedHeight(kHeight, false);
        auto* left = new ui::Control();
        left->SetFixedWidth(100, false, false);
        row->Add(left);
        root->Add(top);
        root->Add(row);
        window.SetRoot(root);
        if (with_control) AddControl();
        platform::InvalidateRect(hwnd, nullptr, false);
    }
    void AddControl() {
        control = new TimedControl();
        control->SetFixedWidth(kWidth, false, false);
        control->SetLoadEndCallback([this](int) { ++loads; });
        row->Add(control);
    }
    ~ControlHost() { platform::DestroyWindow(hwnd); }
    bool Load(const std::string& uri) {
        if (!RunUntil([&] { return control->handler()->GetBrowser() != nullptr; })) return false;
        control->Navigate(uri);
        return RunUntil([&] { return loads > 0 && control->paints > 0 && control->frames > 0; });
    }
    GtkWidget* OffscreenWindow() const {
        auto browser = std::dynamic_pointer_cast<vux_comp::WebViewBrowser>(control->handler()->GetBrowser());
        return gtk_widget_get_toplevel(GTK_WIDGET(browser->view()));
    }

    BenchWindow window;
    platform::WindowHandle hwnd;
    ui::HBox* row = nullptr;
    TimedControl* control = nullptr;
    int loads = 0;
};

// One damage of the whole off-screen window, as the engine's paint reports it.
void Damage(GtkWidget* window) {
    GdkEvent* e = gdk_event_new(GDK_DAMAGE);
    e->expose.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->expose.area = GdkRectangle{0, 0, kWidth, kHeight};
    e->expose.region = cairo_region_create_rectangle(&e->expose.area);
    gboolean handled = FALSE;
    g_signal_emit_by_name(window, "damage-event", e, &handled);
    gdk_event_free(e);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Runs what the loop has ready (a bounded number of turns).
void Drain() {
    for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn) g_main_context_iteration(nullptr, FALSE);
}

// Damages `window` once per iteration, from a loop with nothing else to do, and waits until
// `count` grew; the time until `done`. Counters: the median wall time, and the median UI-thread
// CPU time per frame including what the frame leaves for the loop afterwards (the window's
// presentation).
template <typename Count, typename Done>
void RunFrames(benchmark::State& state, GtkWidget* window, Count count, Done done) {
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        Drain();
        const int before = count();
        const double cpu_start = ThreadCpuSeconds();
        const auto start = Clock::now();
        Damage(window);
        RunUntil([&] { return count() > before; });
        const double spent = std::chrono::duration<double>(done() - start).count();
        Drain();
        cpu.push_back(ThreadCpuSeconds() - cpu_start);
        wall.push_back(spent);
        state.SetIterationTime(spent);
    }
    state.counters["per_frame_us"] = Median(wall) * 1e6;
    state.counters["per_frame_cpu_us"] = Median(cpu) * 1e6;
}

void FrameBare(benchmark::State& state) {
    BareView bare;
    if (!bare.Load(g_page)) state.SkipWithError("page did not load");
    RunFrames(state, bare.window(), [&] { return bare.frames; }, [&] { return bare.done; });
}

void FrameControl(benchmark::State& state) {
    ControlHost host;
    if (!host.Load(g_page)) state.SkipWithError("page did not load");
    std::vector<double> inside, between;
    RunFrames(state, host.OffscreenWindow(), [&] { return host.control->paints; }, [&] {
        const TimedControl* c = host.control;
        inside.push_back(std::chrono::duration<double>(c->done - c->started).count());
        between.push_back(std::chrono::duration<double>(c->started - c->held).count());
        return c->done;
    });
    state.counters["paint_us"] = Median(inside) * 1e6;
    state.counters["held_to_paint_us"] = Median(between) * 1e6;
}

void Memory(benchmark::State& state) {
    for (auto _ : state) {
        {
            // The first view of the process sets up what every later one shares.
            BareView warm;
            warm.Load(g_page);
        }
        RunFor(std::chrono::milliseconds(300));
        long before = ResidentBytes();
        long bare_added = 0;
        {
            BareView bare;
            bare.Load(g_page);
            RunFor(std::chrono::milliseconds(300));
            bare_added = ResidentBytes() - before;
        }
        // The window is there before: only the control is counted.
        ControlHost host(false);
        RunFor(std::chrono::milliseconds(300));
        before = ResidentBytes();
        host.AddControl();
        host.Load(g_animated);
        RunUntil([&] { return host.control->frames >= 10; });
        const long control_added = ResidentBytes() - before;
        const long at_10 = ResidentBytes();
        RunUntil([&] { return host.control->frames >= 1000; }, std::chrono::seconds(60));
        const long at_1000 = ResidentBytes();
        state.counters["bare_added_bytes"] = static_cast<double>(bare_added);
        state.counters["control_added_bytes"] = static_cast<double>(control_added);
        state.counters["extra_bytes"] = static_cast<double>(control_added - bare_added);
        state.counters["frame_buffers"] = static_cast<double>(control_added - bare_added) / (kWidth * kHeight * 4.0);
        state.counters["growth_bytes"] = static_cast<double>(at_1000 - at_10);
        state.counters["frames"] = host.control->frames;
    }
}

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("offscreen_control");
    const auto tmp = std::filesystem::temp_directory_path() / ("kesto_offscreen_tmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp / "resources");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    benchmark::Initialize(&argc, argv);
    if (!platform::gtk::Initialize()) return 1;
    ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(tmp.string() + "/"), nullptr, u"", u"lang");
    vux_comp::CefSettings settings;
    if (!vux_comp::CefManager::GetInstance()->Initialize(vbase::TempDirectory() + u"kesto_cef_temp/", settings)) return 1;
    vux_comp::SetOwnPagesFolder((tmp / "resources").string());
    const auto still = tmp / "resources" / "still.html";
    const auto animated = tmp / "resources" / "animated.html";
    vbase::WriteWholeFile(vbase::Utf8ToUtf16(still.string()),
                          "<html><body style='margin:0;background:linear-gradient(#f00,#00f)'>page</body></html>");
    vbase::WriteWholeFile(vbase::Utf8ToUtf16(animated.string()),
                          "<html><body style='margin:0'><div id='d' style='width:100px;height:100px;background:red'>"
                          "</div><script>let n = 0; function step() { d.style.marginLeft = (++n % 200) + 'px';"
                          " requestAnimationFrame(step); } requestAnimationFrame(step);</script></body></html>");
    g_page = kesto::test::FileUri(still.string());
    g_animated = kesto::test::FileUri(animated.string());

    benchmark::RegisterBenchmark("frame/bare_copy", FrameBare)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("frame/control", FrameControl)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("memory/control_vs_bare", Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

    kesto::test::RunOnThread0([&] { benchmark::RunSpecifiedBenchmarks(); });
    vux_comp::cef_shutdown();
    platform::gtk::Shutdown();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
