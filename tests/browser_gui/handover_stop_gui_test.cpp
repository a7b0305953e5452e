// Input the view holds while its web process is stopped (SIGSTOP): when the process is then
// killed, the page loaded in its place gets none of it; when it goes on, a wheel turned after a
// click does not overtake the click's press and release. Real clicks, keys and wheel through
// XTest.
#include <gtest/gtest.h>

#include "tests/browser_gui/held_input.h"
#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/log_capture.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

std::string Heard(GuardedPage& page) { return page.Eval("heard.join(', ')"); }

// The user types and clicks our button while the web processes are stopped; then they are
// killed, and the control loads our page again. That page was never shown when the user typed:
// no key, press, release or click may reach it.
TEST(HandOverStopGui, InputHeldForAKilledWebProcessNeverReachesThePageLoadedInItsPlace) {
    RunOnThread0([] {
        LogCapture log;
        GuardedPage page(Made::kServed, Refocus::kNever, kHeard);
        ASSERT_TRUE(page.Ready());
        ASSERT_TRUE(page.Click(kBoxX, kBoxY));
        ASSERT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.id") == "box"; }));
        EventsAtTheView at_view(page.view());
        StoppedWebProcesses stopped;
        ASSERT_FALSE(stopped.empty());
        Type("abc");
        ClickAt(kButtonX, kButtonY);
        // The view has them all, and no web process to give them to.
        ASSERT_TRUE(RunUntil([&] {
            return at_view.Count(GDK_KEY_PRESS) >= 3 && at_view.Count(GDK_BUTTON_RELEASE) >= 1;
        }));
        stopped.Kill();
        ASSERT_TRUE(RunUntil([&] {
            return page.Lines("page starts") == 2 && page.Lines("frame ready") == 2 &&
                   page.Eval("document.readyState") == "complete";
        }))
            << log.text() << Join(page.seen.console) << "still loading: " << webkit_web_view_is_loading(page.view());
        size_t new_page = 0, starts = 0;
        while (starts < 2) starts += page.seen.console[new_page++] == "page starts";
        // A wait for something that must not come has no state to end on: the span is long beside
        // the half second in which held input reached a new page, so that a late replay shows too.
        const bool reached = RunUntil([&] { return !Heard(page).empty(); }, std::chrono::seconds(20));
        EXPECT_FALSE(reached) << "the new page heard: " << Heard(page);
        EXPECT_EQ(Heard(page), "");
        for (size_t i = new_page; i < page.seen.console.size(); ++i)
            EXPECT_EQ(page.seen.console[i].rfind("button click", 0), std::string::npos) << page.seen.console[i];
        std::cout << "[ figures ] killed with 3 keys and a click held: the new page heard \"" << Heard(page)
                  << "\"\n";
    });
}

// Our button sits where the page scrolls it away: the wheel, turned right after the click while
// the web process is stopped for 6 s, reaches the page after the press and the release, so the
// button gets both and its click runs; then the page scrolls.
TEST(HandOverStopGui, AWheelTurnedAfterAClickDuringAStopComesAfterTheClick) {
    RunOnThread0([] {
        GuardedPage page(Made::kServed, Refocus::kNever,
                         std::string(kHeard) + "<div style='height:5000px'></div>");
        ASSERT_TRUE(page.Ready());
        PointerTo(kPageX, kPageY);
        RunFor(std::chrono::milliseconds(50));
        EventsAtTheView at_view(page.view());
        constexpr auto kStop = std::chrono::seconds(6);
        const auto until = std::chrono::steady_clock::now() + kStop;
        StoppedWebProcesses stopped;
        ASSERT_FALSE(stopped.empty());
        // The pointer comes to the button during the stop, as the user's would.
        ClickAt(kButtonX, kButtonY);
        for (int turn = 0; turn < 5; ++turn) {
            XTestFakeButtonEvent(XDisplay(), 5, True, CurrentTime);
            XTestFakeButtonEvent(XDisplay(), 5, False, CurrentTime);
        }
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil([&] { return at_view.Count(GDK_SCROLL) >= 1; }));
        // The stop itself is what is tried: the view holds the press for the whole of it.
        RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, kStop + std::chrono::seconds(1));
        stopped.Resume();
        ASSERT_TRUE(RunUntil([&] {
            const std::string heard = Heard(page);
            return heard.find("mouseup") != std::string::npos && heard.find("scroll") != std::string::npos;
        })) << Heard(page);
        const std::string heard = Heard(page);
        EXPECT_EQ(heard.substr(0, heard.find(", scroll")), "mousedown button, mouseup button, click button") << heard;
        EXPECT_EQ(page.Eval("pressed"), "1");  // the button's own handler
        EXPECT_GT(std::stoi("0" + page.Eval("Math.round(window.scrollY)")), 0);
        std::cout << "[ figures ] a click and the wheel during a 6 s stop: the page heard \"" << heard << "\"\n";
    });
}

}  // namespace
