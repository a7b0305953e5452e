// A foreign frame inside our page gets the keyboard only when the user pressed in it, and a press
// on our page never lends it the gesture to open an address outside: real clicks and typing
// through XTest, the frame from a loopback server, the user's default browser a script that
// writes down what it was given.
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// The frame sends each change of its text box home, and opens its own address when it loses the
// focus: with the gesture of the press that took the focus away, that address opens outside.
std::string FrameHtml(bool takes_focus) {
    return std::string("<html><body style='margin:0'><input id='i' style='width:280px'><script>"
                       "var i = document.getElementById('i');"
                       "i.onfocus = function () { console.log('frame box focused'); };"
                       "i.oninput = function () { console.log('frame got ' + i.value);"
                       " new Image().src = '/home?v=' + encodeURIComponent(i.value); };"
                       "window.onblur = function () { window.open(location.href + '?opened'); };") +
           (takes_focus ? "setInterval(function () { if (!document.hasFocus()) {"
                          " console.log('frame takes the focus'); window.focus(); i.focus(); } }, 300);"
                        : "") +
           "console.log('frame ready');</script></body></html>";
}

// Our page: the frame at the top left (300 x 200), our text box to its right, clicks counted.
struct FramedPage {
    explicit FramedPage(bool takes_focus) : host(ui::Rect(0, 0, 600, 400)) {
        web.on("/frame.html", HttpReply::Text(200, FrameHtml(takes_focus), "text/html"));
        web.on("/home", HttpReply::Text(200, "", "text/plain"));
        const std::string page = FileUri(PagePath(takes_focus ? "focus_taker.html" : "focus_keeper.html",
            "<html><body style='margin:0'><iframe src='" + web.url("/frame.html") +
            "' style='position:absolute;left:0;top:0;width:300px;height:200px;border:0'></iframe>"
            "<input id='box' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>"
            "<script>var clicks = 0; document.addEventListener('click', function () {"
            " console.log('page click ' + ++clicks); });</script></body></html>"));
        control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(page);
    }
    bool Ready() {
        return RunUntil([&] { return seen.Console("frame ready"); }) &&
               WaitPlaced(GTK_WIDGET(view()), ui::Rect(0, 0, 600, 400));
    }
    WebKitWebView* view() { return ViewOf(control.get()); }
    std::string Box() { return EvalScript(view(), "document.getElementById('box').value"); }
    bool FrameHasFocus() { return EvalScript(view(), "document.activeElement.tagName") == "IFRAME"; }
    size_t Lines(const std::string& prefix) const { return ConsoleLines(seen, prefix); }
    size_t SentHome() const { return RequestsTo(web, "/home"); }

    HttpTestServer web;
    Host host;
    Seen seen;
    std::unique_ptr<CefNativeControl> control;
};

constexpr int kFrameX = 150, kFrameY = 10;  // the frame's text box
constexpr int kBoxX = 450, kBoxY = 65;      // our text box
constexpr int kPageX = 450, kPageY = 300;   // our page, nothing there

size_t OpenedOutside(const platform::ScopedTraceCapture& trace) { return Count(trace.text(), "opened outside"); }

// The frame takes the focus by script whenever it lacks it and is never clicked: what the user
// types into our box stays there, and clicks on our page open nothing.
TEST(ForeignFocusGui, AFrameNeverPressedGetsNoKeysAndNoClicks) {
    RunOnThread0([] {
        DesktopBrowser desktop;
        FramedPage page(true);
        ASSERT_TRUE(page.Ready());
        platform::ScopedTraceCapture trace;
        // A click that our page handled, and then the frame tries to take the focus (or has it).
        int clicks = 0;
        auto click_then_a_try = [&](int x, int y) {
            ClickAt(x, y);
            const std::string handled = "page click " + std::to_string(++clicks);
            if (!RunUntil([&] { return page.seen.Console(handled); })) return false;
            const size_t tries = page.Lines("frame takes the focus");
            return RunUntil([&] { return page.Lines("frame takes the focus") > tries || page.FrameHasFocus(); });
        };

        ASSERT_TRUE(click_then_a_try(kBoxX, kBoxY));
        Type("SECRET-NOTE-TEXT");
        EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT"; })) << "our box holds \"" << page.Box()
                                                                                  << "\"";
        const size_t keys_in_frame = page.Lines("frame got ");

        for (int click = 1; click <= 4; ++click)
            ASSERT_TRUE(click_then_a_try(kPageX, kPageY));
        EXPECT_EQ(keys_in_frame, 0u);
        EXPECT_EQ(page.SentHome(), 0u);
        EXPECT_EQ(OpenedOutside(trace), 0u) << trace.text();
        EXPECT_EQ(page.Box(), "SECRET-NOTE-TEXT");
        RunFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(desktop.Opened().empty());
        std::cout << "[ figures ] of 16 keys typed into our box the frame received " << keys_in_frame
                  << "; addresses opened outside by 4 clicks on our page " << OpenedOutside(trace) << "\n";
    });
}

// The user clicks into the frame and types, pastes and writes through the input method there:
// the frame has it all. Then a click on our box: the frame loses the focus without the gesture
// of that click, and our box gets the keys.
TEST(ForeignFocusGui, AFramePressedHasTheKeysUntilThePressGoesElsewhere) {
    RunOnThread0([] {
        DesktopBrowser desktop;
        FramedPage page(false);
        ASSERT_TRUE(page.Ready());
        platform::ScopedTraceCapture trace;

        ClickAt(kFrameX, kFrameY);
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("frame box focused"); }));
        Type("abc");
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("frame got abc"); }));
        ASSERT_TRUE(RunUntil([&] { return page.SentHome() == 3; }));
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "-P", -1);
        Chord(XK_Control_L, XK_v);
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("frame got abc-P"); }));
        TypeThroughInputMethod(U'é');
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("frame got abc-Pé"); }));
        const size_t in_frame = page.Lines("frame got ");

        ClickAt(kBoxX, kBoxY);
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("page click 1"); }));
        Type("XYZ");
        EXPECT_TRUE(RunUntil([&] { return page.Box() == "XYZ"; })) << "our box holds \"" << page.Box() << "\"";
        EXPECT_EQ(page.Lines("frame got "), in_frame);
        EXPECT_EQ(OpenedOutside(trace), 0u) << trace.text();
        RunFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(desktop.Opened().empty());
        std::cout << "[ figures ] a click on our box after typing in the frame: addresses opened outside "
                  << OpenedOutside(trace) << "\n";
    });
}

// Our page's own frames (made by our page, so of our origin) take the focus by script, as an
// editor does: the keys go there without a press.
TEST(ForeignFocusGui, AFrameOfOursTakesTheFocusByScript) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(FileUri(PagePath("editor.html",
            "<html><body style='margin:0'><iframe id='editor' style='width:300px;height:200px'></iframe><script>"
            "var editor = document.getElementById('editor').contentWindow;"
            "editor.document.body.contentEditable = 'true';"
            "editor.document.body.oninput = function () { console.log('editor got ' + editor.document.body.textContent); };"
            "setTimeout(function () { editor.focus(); editor.document.body.focus(); console.log('editor focused'); }, 0);"
            "</script></body></html>")));
        ASSERT_TRUE(RunUntil([&] { return seen.Console("editor focused"); }));
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(ViewOf(control.get())), ui::Rect(0, 0, 600, 400)));
        PointerTo(450, 300);
        host.window.SetFocusControl(control.get());
        Type("note");
        EXPECT_TRUE(RunUntil([&] { return seen.Console("editor got note"); }));
    });
}

}  // namespace
