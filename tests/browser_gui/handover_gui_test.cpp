// Foreign frames that block their web process with synchronous requests: the user clicks our box
// (inside a request and after one) and types at full speed and at a person's pace. Keys come late
// while the frame holds the web process, but every one reaches our box, in order, and none the
// frame. Real clicks and keys through XTest, the frames and their slow requests from a loopback
// server.
#include <gtest/gtest.h>

#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// "/slow" answers after 2 s (GuardedPage).
constexpr char kSlowRequest[] =
    "function slow() { var x = new XMLHttpRequest(); x.open('GET', '/slow?' + Date.now(), false);"
    " try { x.send(); } catch (e) {} }"
    "window.addEventListener('keydown', function (e) { console.log('frame key ' + e.key); }, true);";

// Never pressed; wraps each try to focus its own box (every 300 ms) in a 2 s synchronous request,
// so that it holds its web process nearly all the time.
std::string FocusInsideRequests(const std::string&) {
    return std::string("<html><body style='margin:0'><input id='i' style='width:280px'><script>") + kSlowRequest +
           "var i = document.getElementById('i');"
           "i.oninput = function () { console.log('frame got ' + i.value); };"
           "setInterval(function () { console.log('frame request'); window.focus(); i.focus(); slow();"
           " console.log('frame request done'); }, 300);"
           "console.log('frame ready');</script></body></html>";
}

// Never tries for the focus; makes a 2 s synchronous request every 3 s.
std::string RequestEvery3s(const std::string&) {
    return std::string("<html><body style='margin:0'><input id='i' style='width:280px'><script>") + kSlowRequest +
           "setInterval(function () { console.log('frame request'); slow(); console.log('frame request done'); },"
           " 3000);"
           "console.log('frame ready');</script></body></html>";
}

struct Round {
    bool inside;  // the click lands inside one of the frame's requests (else right after one)
    bool paced;   // a person's pace: each key once the one before it arrived (else full speed)
};

// Before each round the keyboard is with the window around the view, as after the user worked in
// the program's own widgets: the click on our box brings it to the page.
void TypeRounds(GuardedPage& page, const std::string& text, std::initializer_list<Round> rounds) {
    for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.inside ? "click inside a request" : "click after a request") +
                     (round.paced ? ", a person's pace" : ", full speed"));
        ASSERT_EQ(page.Eval("document.getElementById('box').value = ''; document.activeElement.blur(); 1"), "1");
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(page.view()));
        gtk_window_set_focus(GTK_WINDOW(top), nullptr);
        const std::string moment = round.inside ? "frame request" : "frame request done";
        const size_t seen = page.Lines(moment);
        ASSERT_TRUE(RunUntil([&] { return page.Lines(moment) > seen; }));
        ClickAt(kBoxX, kBoxY);
        if (round.paced) {
            for (size_t n = 1; n <= text.size(); ++n) {
                Type(text.substr(n - 1, 1));
                if (!RunUntil([&] { return page.Box().size() >= n; })) break;
            }
        } else {
            Type(text);
        }
        // As many characters as were typed; then they must be those, in order.
        RunUntil([&] { return page.Box().size() >= text.size(); });
        EXPECT_EQ(page.Box(), text);
        EXPECT_EQ(Readings(page), 0u) << FrameReadings(page);
        std::cout << "[ figures ] " << (round.inside ? "inside" : "after") << " a request, "
                  << (round.paced ? "paced" : "full speed") << ": our box \"" << page.Box() << "\" of \"" << text
                  << "\", frame readings " << Readings(page) << "\n";
    }
}

TEST(HandOverGui, AFrameThatFocusesInsideSynchronousRequestsDelaysKeysButLosesNone) {
    RunOnThread0([] {
        GuardedPage page(FocusInsideRequests, "");
        ASSERT_TRUE(page.Ready());
        // Each key event waits for one of the frame's requests: few keys keep the test short.
        TypeRounds(page, "note", {{true, false}, {true, true}});
    });
}

TEST(HandOverGui, AClickInsideAFramesSynchronousRequestKeepsTheKeysAfterIt) {
    RunOnThread0([] {
        GuardedPage page(RequestEvery3s, "");
        ASSERT_TRUE(page.Ready());
        TypeRounds(page, "secret-note", {{true, false}, {false, false}, {true, true}, {false, true}});
    });
}

}  // namespace
