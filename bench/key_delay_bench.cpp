// Key delay in a real WebKit view with the view's hand-over of the user's input: XTest keys at a
// person's pace (each once the one before it reached the page), and for each the time from the
// key to the page's console line that reports it in our text box, as thread 0 sees it. Rows: our
// page alone, and beside a foreign frame from a loopback server that takes the focus every turn
// and writes a new document over itself every 200 ms. Prints the median and the worst of each.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/dev/bench/key_delay_bench [--keys N]

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

using kesto::test::RunUntil;

// Takes the focus every turn and writes a new document over itself every 200 ms.
constexpr char kChurningFrame[] =
    "<html><body style='margin:0'><input id='i'><script>"
    "function take() { var i = document.getElementById('i'); if (i) { window.focus(); i.focus(); } }"
    "setInterval(take, 0);"
    "setTimeout(function () { document.open(); document.write(\"<body style='margin:0'><input id='i'>"
    "<script>setInterval(function () { window.focus(); document.getElementById('i').focus(); }, 0);"
    "setTimeout(function () { location.reload(); }, 200);<\\/script>\"); document.close(); }, 200);"
    "</script></body></html>";

std::string Page(const std::string& frame) {
    return "<html><body style='margin:0'>"
           "<input id='box' style='position:absolute;left:20px;top:20px;width:150px;height:30px'>" +
           (frame.empty() ? std::string()
                          : "<iframe src='" + frame +
                                "' style='position:absolute;left:200px;top:0;width:180px;height:150px;border:0'></iframe>") +
           "<script>var box = document.getElementById('box');"
           "box.addEventListener('input', function () { console.log('typed ' + box.value.length); });"
           "console.log('ready');</script></body></html>";
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    const char* name;
    std::vector<double> delays_ms;
};

void Measure(Row& row, const std::string& page, int keys) {
    kesto::test::PageHost host;
    gtk_window_move(GTK_WINDOW(host.window()), 0, 0);
    if (!host.Load(page) || !host.WaitForConsole("ready")) {
        std::fprintf(stderr, "%s: the page did not load\n", row.name);
        return;
    }
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    RunUntil([&] {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(host.window()), &x, &y);
        return x == 0 && y == 0 && gtk_widget_get_mapped(host.window());
    }, std::chrono::seconds(10));
    XTestFakeMotionEvent(display, -1, 60, 35, CurrentTime);
    XFlush(display);
    kesto::test::RunFor(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    if (!RunUntil([&] { return host.Eval("document.activeElement.id") == "box"; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "%s: our box did not get the focus\n", row.name);
        return;
    }
    const KeyCode code = XKeysymToKeycode(display, XK_a);
    for (int n = 1; n <= keys; ++n) {
        const std::string line = "typed " + std::to_string(n);
        const auto start = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        if (!RunUntil([&] { return host.HasConsole(line); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "%s: key %d never reached our box\n", row.name, n);
            return;
        }
        row.delays_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        kesto::test::RunFor(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int keys = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--keys") == 0) keys = std::max(1, std::atoi(argv[i + 1]));
    kesto::bench::BenchHome home("key_delay");
    const auto tmp = std::filesystem::temp_directory_path() / ("kesto_key_delay_tmp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp / "resources");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    vux_comp::CefSettings settings;
    if (!vux_comp::CefManager::GetInstance()->Initialize(vbase::TempDirectory() + u"kesto_cef_temp/", settings)) return 1;
    vux_comp::SetOwnPagesFolder((tmp / "resources").string());

    std::vector<Row> rows = {{"no frame", {}}, {"churning frame", {}}};
    kesto::test::RunOnThread0([&] {
        kesto::test::HttpTestServer web;
        web.on("/churn.html", kesto::test::HttpReply::Text(200, kChurningFrame, "text/html"));
        const std::string frames[] = {std::string(), web.url("/churn.html")};
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto path = tmp / "resources" / ("page" + std::to_string(r) + ".html");
            vbase::WriteWholeFile(vbase::Utf8ToUtf16(path.string()), Page(frames[r]));
            Measure(rows[r], kesto::test::FileUri(path.string()), keys);
        }
    });
    std::printf("%-16s %6s %12s %12s\n", "row", "keys", "median ms", "worst ms");
    for (const Row& row : rows)
        std::printf("%-16s %6zu %12.1f %12.1f\n", row.name, row.delays_ms.size(), Median(row.delays_ms),
                    row.delays_ms.empty() ? 0.0 : *std::max_element(row.delays_ms.begin(), row.delays_ms.end()));
    vux_comp::cef_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
