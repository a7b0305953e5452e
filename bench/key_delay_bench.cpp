// Input delay in a real WebKit view with the view's hand-over of the user's input, each row beside
// a bare WebKit view (a plain view in a window of its own, in a web context without the program's
// extension, rendering as ours does) of the same page in the same run. Times are from the XTest
// event to the page's report of it (it sets its title), as thread 0 sees it.
//
// Rows:
//   keys, no frame / keys, churning frame: keys at a person's pace (each once the one before it
//     reached the page) into our box, alone and beside a foreign frame from a loopback server
//     that takes the focus every turn and writes a new document over itself every 200 ms;
//   first key after a click, busy frames: a click on our box and a key at once, on a page whose
//     animation-frame callback is busy 1 s of every 2 s;
//   pointer moves, plain / busy frames: 300 XTest moves 5 ms apart over the page, and how many
//     "mousemove" the page got, per second of sending.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/key_delay_bench [--keys N] [--pairs N]

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "bench/bench_home.h"
#include "browser/bridge/own_pages.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/http_test_server.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using kesto::test::RunFor;
using kesto::test::RunUntil;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: key_delay_bench [--keys N] [--pairs N] [--help]\n"
    "  Input delay through the view's hand-over beside a bare WebKit view of the same page.\n"
    "  Needs an X server with XTest (e.g. xvfb-run -a -s \"-screen 0 1280x1024x24\").\n"
    "  --keys N   keys at a person's pace per key row (default 60)\n"
    "  --pairs N  click+key pairs on the busy page (default 8)\n";

// Takes the focus every turn and writes a new document over itself every 200 ms.
constexpr char kChurningFrame[] =
    "<html><body style='margin:0'><input id='i'><script>"
    "function take() { var i = document.getElementById('i'); if (i) { window.focus(); i.focus(); } }"
    "setInterval(take, 0);"
    "setTimeout(function () { document.open(); document.write(\"<body style='margin:0'><input id='i'>"
    "<script>setInterval(function () { window.focus(); document.getElementById('i').focus(); }, 0);"
    "setTimeout(function () { location.reload(); }, 200);<\\/script>\"); document.close(); }, 200);"
    "</script></body></html>";

// Every 2 s the page's animation-frame callback runs 1 s.
constexpr char kBusyFrames[] =
    "<script>var last = 0;"
    "requestAnimationFrame(function frame() { if (Date.now() - last >= 2000) { last = Date.now();"
    " var end = last + 1000; while (Date.now() < end) {} } requestAnimationFrame(frame); });</script>";

// Our box at the top left, the title "typed <length>" after each change, the moves counted.
std::string Page(const std::string& frame, const std::string& extra) {
    return "<html><body style='margin:0;height:600px'>"
           "<input id='box' style='position:absolute;left:20px;top:20px;width:150px;height:30px'>" +
           (frame.empty() ? std::string()
                          : "<iframe src='" + frame +
                                "' style='position:absolute;left:200px;top:0;width:180px;height:150px;border:0'></iframe>") +
           "<script>var box = document.getElementById('box'), moves = 0;"
           "box.addEventListener('input', function () { document.title = 'typed ' + box.value.length; });"
           "addEventListener('mousemove', function () { ++moves; });"
           "document.title = 'ready';</script>" + extra + "</body></html>";
}

constexpr int kBoxX = 60, kBoxY = 35;

// A view in a window at the screen's origin: ours (the program's view with its hand-over) or a
// bare one.
class Surface {
public:
    explicit Surface(bool ours) {
        if (ours) {
            host_ = std::make_unique<kesto::test::PageHost>();
            window_ = host_->window();
            view_ = host_->view();
        } else {
            // A context of its own: the program's extension stays out of its web process.
            context_ = webkit_web_context_new();
            view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
            WebKitSettings* settings = webkit_web_view_get_settings(view_);
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
            window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
            gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
            gtk_widget_show_all(window_);
            gtk_widget_grab_focus(GTK_WIDGET(view_));
        }
        g_signal_connect(view_, "notify::title", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer self) {
            const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
            static_cast<Surface*>(self)->titles_.push_back(title ? title : "");
        }), this);
        gtk_window_move(GTK_WINDOW(window_), 0, 0);
    }
    ~Surface() {
        g_signal_handlers_disconnect_by_data(view_, this);
        if (host_) {
            host_.reset();
        } else {
            gtk_widget_destroy(window_);
            g_object_unref(context_);
        }
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Loads `uri`, and waits until the page says it is ready and the window is at the origin.
    bool Load(const std::string& uri) {
        webkit_web_view_load_uri(view_, uri.c_str());
        if (!RunUntil([&] { return Titled("ready"); }, std::chrono::seconds(30))) return false;
        return RunUntil([&] {
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
            return x == 0 && y == 0 && gtk_widget_get_mapped(window_);
        }, std::chrono::seconds(10));
    }
    bool Titled(const std::string& title) const {
        return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
    }
    std::string Eval(const std::string& script) { return kesto::test::EvalScript(view_, script); }

private:
    std::unique_ptr<kesto::test::PageHost> host_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::vector<std::string> titles_;
};

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void Click(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    RunFor(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
}

void KeyA() {
    const KeyCode code = XKeysymToKeycode(XDisplay(), XK_a);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    XFlush(XDisplay());
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One measure in one view: delays in ms, or a rate.
struct Figures {
    std::vector<double> delays_ms;
    double rate = -1;  // per second; below 0: a delay row
    int delivered = 0;
    std::string failure;
};

// Keys at a person's pace into our box.
void Keys(Surface& s, int keys, Figures& out) {
    Click(kBoxX, kBoxY);
    if (!RunUntil([&] { return s.Eval("document.activeElement.id") == "box"; }, std::chrono::seconds(20))) {
        out.failure = "our box did not get the focus";
        return;
    }
    for (int n = 1; n <= keys; ++n) {
        const std::string title = "typed " + std::to_string(n);
        const auto start = Clock::now();
        KeyA();
        if (!RunUntil([&] { return s.Titled(title); }, std::chrono::seconds(20))) {
            out.failure = "key " + std::to_string(n) + " never reached our box";
            return;
        }
        out.delays_ms.push_back(Ms(Clock::now() - start));
        RunFor(std::chrono::milliseconds(20));
    }
}

// A click on our box and a key at once, `pairs` times, 700 ms apart so that they meet the busy
// spells at different points; the pointer comes from elsewhere in the box each time, as a hand's
// would.
void KeysAfterClicks(Surface& s, int pairs, Figures& out) {
    for (int n = 1; n <= pairs; ++n) {
        Click(kBoxX + (n % 2 ? -20 : 20), kBoxY);
        const auto start = Clock::now();
        KeyA();
        if (!RunUntil([&] { return s.Titled("typed " + std::to_string(n)); }, std::chrono::seconds(20))) {
            out.failure = "the key after click " + std::to_string(n) + " did not reach our box within 20 s";
            return;
        }
        out.delays_ms.push_back(Ms(Clock::now() - start));
        RunFor(std::chrono::milliseconds(700));
    }
}

// 300 moves 5 ms apart over the page; the moves the page got, counted a second after the last.
void PointerMoves(Surface& s, Figures& out) {
    constexpr int kMoves = 300;
    XTestFakeMotionEvent(XDisplay(), -1, 100, 200, CurrentTime);
    XFlush(XDisplay());
    RunFor(std::chrono::milliseconds(300));
    s.Eval("moves = 0");
    const auto start = Clock::now();
    for (int n = 0; n < kMoves; ++n) {
        XTestFakeMotionEvent(XDisplay(), -1, 100 + n % 200, 200 + (n / 200) * 20, CurrentTime);
        XFlush(XDisplay());
        RunFor(std::chrono::milliseconds(5));
    }
    const double span_s = std::chrono::duration<double>(Clock::now() - start).count();
    RunFor(std::chrono::milliseconds(1000));
    out.delivered = std::atoi(s.Eval("moves").c_str());
    out.rate = out.delivered / span_s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Cell(const Figures& f) {
    char text[64];
    if (!f.failure.empty())
        std::snprintf(text, sizeof text, "failed");
    else if (f.rate >= 0)
        std::snprintf(text, sizeof text, "%d of 300, %.1f/s", f.delivered, f.rate);
    else
        std::snprintf(text, sizeof text, "%zu: %.1f / %.1f ms", f.delays_ms.size(), Median(f.delays_ms),
                      f.delays_ms.empty() ? 0.0 : *std::max_element(f.delays_ms.begin(), f.delays_ms.end()));
    return text;
}

struct Row {
    const char* name;
    std::string page;  // file name under resources
    std::function<void(Surface&, Figures&)> measure;
    Figures ours, bare;
};

}  // namespace

int main(int argc, char** argv) {
    int keys = 60, pairs = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool valued = i + 1 < argc;
        if (valued && std::strcmp(argv[i], "--keys") == 0) {
            keys = std::max(1, std::atoi(argv[++i]));
        } else if (valued && std::strcmp(argv[i], "--pairs") == 0) {
            pairs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "key_delay_bench: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    kesto::bench::BenchHome home("key_delay");
    const auto tmp = std::filesystem::temp_directory_path() / ("kesto_key_delay_tmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp / "resources");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    vux_comp::CefSettings settings;
    if (!vux_comp::CefManager::GetInstance()->Initialize(vbase::TempDirectory() + u"kesto_cef_temp/", settings)) return 1;
    vux_comp::SetOwnPagesFolder((tmp / "resources").string());

    std::vector<Row> rows = {
        {"keys, no frame", "plain.html", [&](Surface& s, Figures& f) { Keys(s, keys, f); }, {}, {}},
        {"keys, churning frame", "churn.html", [&](Surface& s, Figures& f) { Keys(s, keys, f); }, {}, {}},
        {"first key after a click, busy frames", "busy.html",
         [&](Surface& s, Figures& f) { KeysAfterClicks(s, pairs, f); }, {}, {}},
        {"pointer moves, plain", "plain.html", [](Surface& s, Figures& f) { PointerMoves(s, f); }, {}, {}},
        {"pointer moves, busy frames", "busy.html", [](Surface& s, Figures& f) { PointerMoves(s, f); }, {}, {}},
    };
    kesto::test::RunOnThread0([&] {
        kesto::test::HttpTestServer web;
        web.on("/churn.html", kesto::test::HttpReply::Text(200, kChurningFrame, "text/html"));
        const auto write = [&](const char* name, const std::string& html) {
            vbase::WriteWholeFile(vbase::Utf8ToUtf16((tmp / "resources" / name).string()), html);
        };
        write("plain.html", Page("", ""));
        write("churn.html", Page(web.url("/churn.html"), ""));
        write("busy.html", Page("", kBusyFrames));
        for (Row& row : rows) {
            for (bool ours : {true, false}) {
                Figures& figures = ours ? row.ours : row.bare;
                Surface surface(ours);
                if (!surface.Load(kesto::test::FileUri((tmp / "resources" / row.page).string()))) {
                    figures.failure = "the page did not load";
                } else {
                    row.measure(surface, figures);
                }
                if (!figures.failure.empty())
                    std::fprintf(stderr, "%s, %s view: %s\n", row.name, ours ? "our" : "bare", figures.failure.c_str());
            }
        }
    });
    std::printf("%-38s %-28s %-28s\n", "row (delays: count: median / worst)", "our view", "bare view");
    for (const Row& row : rows) std::printf("%-38s %-28s %-28s\n", row.name, Cell(row.ours).c_str(), Cell(row.bare).c_str());
    vux_comp::cef_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
