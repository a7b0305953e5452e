// A page whose web process dies (killed here with SIGKILL, as the kernel's OOM killer would): the
// view loads its page again once, and when the process dies again soon after, the page area says
// so and a click brings the page back.
#include <gtest/gtest.h>

#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/web_processes.h"
#include "tests/support/log_capture.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

void Shot(GtkWidget* window, const char* name) {
    const char* out = std::getenv("KESTO_UI_PNG_DIR");
    if (!out) return;
    RunFor(std::chrono::milliseconds(300));
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, 600, 400)) {
        gdk_pixbuf_save(shot, (std::string(out) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(shot);
    }
}

TEST(PageProcessGui, ADeadPageComesBackOnceThenWaitsForAClick) {
    RunOnThread0([] {
        LogCapture log;
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        const std::string page = FileUri(PagePath("alive.html",
            "<html><body style='margin:0;background:#2060a0;color:white;font-size:40px'>alive"
            "<script>console.log('loaded')</script></body></html>"));
        control->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return Count(seen.console, "loaded") == 1; }));
        WebKitWebView* view = ViewOf(control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));

        // Killed once: the page comes back by itself, and the log says so.
        ASSERT_GE(KillWebProcesses(), 1u);
        ASSERT_TRUE(RunUntil([&] { return Count(seen.console, "loaded") == 2; })) << log.text();
        EXPECT_TRUE(RunUntil([&] { return control->url() == page; })) << control->url();
        EXPECT_NE(log.text().find("the page's process ended (2); loading the page again: " + page), std::string::npos)
            << log.text();
        Shot(host.native(), "page_process_back.png");

        // Killed again soon after: no endless reloading; the page area tells the user.
        ASSERT_GE(KillWebProcesses(), 1u);
        ASSERT_TRUE(RunUntil([&] {
            return EvalScript(view, "document.getElementById('notice') ? document.getElementById('notice').textContent : ''") ==
                   vux_comp::CefControlBase::kPageDiedText;
        })) << log.text();
        RunFor(std::chrono::milliseconds(500));
        EXPECT_EQ(Count(seen.console, "loaded"), 2u);
        EXPECT_NE(log.text().find("the page's process ended again (2); the page waits for a click: " + page),
                  std::string::npos)
            << log.text();
        Shot(host.native(), "page_process_message.png");

        // A click anywhere in the page area loads the page.
        ClickAt(300, 300);
        ASSERT_TRUE(RunUntil([&] { return Count(seen.console, "loaded") == 3; }));
        EXPECT_TRUE(RunUntil([&] { return control->url() == page; })) << control->url();
        EXPECT_EQ(EvalScript(view, "document.body.firstChild.textContent"), "alive");
        Shot(host.native(), "page_process_clicked.png");
    });
}

}  // namespace
