// The view's hand-over of the user's input when the web process stalls longer than the view waits
// for it, and when a foreign frame the user pressed once takes the keyboard back by script: the
// keys and presses reach the page in the order the user made them, and a key that a frame caught
// goes to the document that has the keyboard. Real clicks and keys through XTest, the frames from a
// loopback server, the web process stopped with SIGSTOP.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"
#include "tests/browser_gui/web_processes.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// Four times the view's 3 s bound: the bound then let key events go to the engine unanswered,
// which a press handed at once would overtake.
constexpr int kStallMs = 12000;
// A stopped web process needs longer for that: it reads the messages that wait for it in one go.
constexpr int kStopMs = 20000;

constexpr char kClickSees[] =
    "<script>button.addEventListener('click', function () {"
    " console.log('clicked with ' + document.getElementById('box').value); });</script>";

// Types `text` at 100 ms a key.
void TypeAtAPace(const std::string& text) {
    for (char c : text) {
        Type(std::string(1, c));
        RunFor(std::chrono::milliseconds(100));
    }
}

// The page's first key starts 12 s of busy work in our own document; the user types on and then
// clicks our button: the click's handler sees every character, and the box keeps them.
TEST(HandOverStallGui, AClickAfterALongBusySpellSeesEveryKeyBeforeIt) {
    RunOnThread0([] {
        GuardedPage page(Made::kServed, Refocus::kNever,
                         std::string(kClickSees) + "<script>document.getElementById('box').addEventListener('input',"
                         " function () { if (this.value === 'b') { console.log('busy'); var end = Date.now() + " +
                             std::to_string(kStallMs) + "; while (Date.now() < end) {} } });</script>");
        ASSERT_TRUE(page.Ready());
        ASSERT_TRUE(page.Click(kBoxX, kBoxY));
        const std::string text = "busy-page-text-x";
        TypeAtAPace(text);
        ClickAt(kButtonX, kButtonY);
        ASSERT_TRUE(RunUntil([&] { return page.Lines("clicked with ") == 1; }));
        EXPECT_TRUE(page.seen.Console("clicked with " + text)) << Join(page.seen.console);
        EXPECT_EQ(page.Box(), text);
        std::cout << "[ figures ] busy " << kStallMs << " ms: our box \"" << page.Box() << "\", the click saw it "
                  << (page.seen.Console("clicked with " + text) ? "whole" : "short") << "\n";
    });
}

// The web processes stopped for 20 s while the user types and clicks our button.
TEST(HandOverStallGui, AClickWhileTheWebProcessIsStoppedSeesEveryKeyBeforeIt) {
    RunOnThread0([] {
        GuardedPage page(Made::kServed, Refocus::kNever, kClickSees);
        ASSERT_TRUE(page.Ready());
        ASSERT_TRUE(page.Click(kBoxX, kBoxY));
        const auto stopped = WebProcesses();
        ASSERT_FALSE(stopped.empty());
        struct Resume {
            std::set<pid_t> pids;
            ~Resume() { for (pid_t pid : pids) ::kill(pid, SIGCONT); }
        } resume{stopped};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopMs);
        for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
        const std::string text = "during-stop-text";
        TypeAtAPace(text);
        ClickAt(kButtonX, kButtonY);
        RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::milliseconds(kStopMs + 1000));
        for (pid_t pid : stopped) ::kill(pid, SIGCONT);
        ASSERT_TRUE(RunUntil([&] { return page.Lines("clicked with ") == 1; }));
        EXPECT_TRUE(page.seen.Console("clicked with " + text)) << Join(page.seen.console);
        EXPECT_EQ(page.Box(), text);
        std::cout << "[ figures ] web process stopped " << kStopMs << " ms: our box \"" << page.Box()
                  << "\", the click saw it " << (page.seen.Console("clicked with " + text) ? "whole" : "short")
                  << "\n";
    });
}

// The user pressed in the frame once and then clicked our box; the frame takes the keyboard back
// every turn or every 300 ms. The web process stops each key that reaches the frame and gives the
// keyboard back: our box gets every key, in order.
TEST(HandOverStallGui, KeysAFramePressedOnceCatchesGoToOurBox) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kEveryTurn, Refocus::kEvery300ms}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how);
            ASSERT_TRUE(page.Ready());
            ClickAt(kFrameX, kFrameY);
            ASSERT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.tagName") == "IFRAME"; }));
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            const std::string text = "SECRET-NOTE-TEXT";
            Type(text);
            RunUntil([&] { return page.Box().size() >= text.size(); });
            EXPECT_EQ(page.Box(), text);
            std::string paced;
            for (char c : std::string("abc")) {
                const size_t tries = page.Lines("frame takes the focus");
                if (!RunUntil([&] { return page.Lines("frame takes the focus") > tries; })) break;
                Type(std::string(1, c));
                paced += c;
                if (!RunUntil([&] { return page.Box().size() >= text.size() + paced.size(); })) break;
            }
            EXPECT_EQ(page.Box(), text + "abc");
            std::cout << "[ figures ] a pressed frame refocusing " << RefocusName(how) << ": our box \""
                      << page.Box() << "\", frame readings " << Readings(page) << "\n";
        }
    });
}

// A frame that takes the focus and then burns its web process 5 s of every 7 s: Enter and Space on
// our button, each typed during a burn, all reach the button.
TEST(HandOverStallGui, EnterAndSpaceOnOurButtonBesideABurningFrame) {
    RunOnThread0([] {
        const auto frame = [](const std::string&) {
            return std::string("<html><body style='margin:0'><input id='i' style='width:280px'><script>"
                               "var i = document.getElementById('i');"
                               "window.addEventListener('keydown', function (e) { console.log('frame key ' + e.key); },"
                               " true);"
                               "function burn() { console.log('frame takes the focus'); window.focus(); i.focus();"
                               " console.log('frame burns'); var end = Date.now() + 5000; while (Date.now() < end) {} }"
                               "setInterval(burn, 7000); setTimeout(burn, 500);"
                               "console.log('frame ready');</script></body></html>");
        };
        GuardedPage page(frame, "<script>document.addEventListener('keydown', function (e) {"
                                " console.log('page key ' + e.key + ' on ' + (document.activeElement.id || 'nothing'));"
                                " });</script>");
        ASSERT_TRUE(page.Ready());
        ASSERT_TRUE(page.Click(kButtonX, kButtonY));
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("button click 1"); }));
        for (int burn = 0; burn < 2; ++burn) {
            const size_t burns = page.Lines("frame burns");
            ASSERT_TRUE(RunUntil([&] { return page.Lines("frame burns") > burns; }));
            Key(XK_Return);
            Key(XK_space);
        }
        EXPECT_TRUE(RunUntil([&] { return page.Lines("button click ") >= 5; })) << Join(page.seen.console);
        EXPECT_EQ(page.Lines("page key Enter on button") + page.Lines("page key   on button"), 4u)
            << Join(page.seen.console);
        EXPECT_EQ(Readings(page), 0u) << FrameReadings(page);
        std::cout << "[ figures ] beside a burning frame: button presses " << page.Lines("button click ")
                  << " of 5, frame readings " << Readings(page) << "\n";
    });
}

}  // namespace
