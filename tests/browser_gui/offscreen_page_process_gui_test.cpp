// The off-screen control (the desktop widget's) when its page's web process dies: the page comes
// back once by itself; dying again soon after, the control shows a message whose click reloads.
#include "tests/browser_gui/offscreen_host.h"
#include "tests/browser_gui/web_processes.h"
#include "tests/support/log_capture.h"

namespace {

using namespace offscreen_test;

size_t Loaded(const std::vector<std::string>& console) {
    return static_cast<size_t>(std::count(console.begin(), console.end(), std::string("loaded")));
}

void Shot(platform::WindowHandle hwnd, const char* name) {
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
        cairo_surface_write_to_png(platform::GetWindowSurface(hwnd), (std::string(out) + "/" + name).c_str());
}

TEST(OffscreenPageProcessGui, ADeadPageComesBackOnceThenWaitsForAClick) {
    RunOnThread0([] {
        LogCapture log;
        Host host;
        const std::string page = PageUri("widget_alive.html",
            "<html><body style='margin:0;background:#2060a0;height:100%'><script>console.log('loaded')</script>"
            "</body></html>");
        ASSERT_TRUE(host.Load(page));
        ASSERT_TRUE(host.WaitPixel(100 + 200, 50 + 300, kSteel));

        ASSERT_GE(KillWebProcesses(), 1u);
        ASSERT_TRUE(RunUntil([&] { return Loaded(host.console) == 2; })) << log.text();
        EXPECT_TRUE(host.WaitPixel(100 + 200, 50 + 300, kSteel));

        // Again, soon after: the message, painted into the window where the page was.
        ASSERT_GE(KillWebProcesses(), 1u);
        ASSERT_TRUE(host.WaitPixel(100 + 200, 50 + 500, 0xFFF5F5F5)) << log.text();
        EXPECT_NE(log.text().find("the page waits for a click: " + page), std::string::npos) << log.text();
        EXPECT_EQ(EvalScript(host.View(), "document.getElementById('notice').textContent"),
                  vux_comp::CefControlBase::kPageDiedText);
        Shot(host.hwnd, "offscreen_page_process_message.png");
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(Loaded(host.console), 2u);

        ClickAt(100 + 200, 50 + 300);
        ASSERT_TRUE(RunUntil([&] { return Loaded(host.console) == 3; }));
        EXPECT_TRUE(host.WaitPixel(100 + 200, 50 + 300, kSteel));
        EXPECT_TRUE(RunUntil([&] { return host.control->url() == page; })) << host.control->url();
    });
}

}  // namespace
