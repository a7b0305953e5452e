// Our page runs a script for seconds and then loads another of our pages in its place
// (location.assign) or loads itself again, while the user types: the page that comes gets none of
// the keys typed for the one that went, and the first key typed once it is shown reaches it. Real
// keys through XTest.
#include <gtest/gtest.h>

#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

constexpr int kBoxX = 150, kBoxY = 65;

// One of our pages: a box it focuses at once, and every key, press and click it hears (window
// capture, before any listener of its own) in `heard`, as "<type> <key> <event's time> <time>" (ms
// since the document began).
std::string OwnPage(const std::string& name) {
    return "<html><body style='margin:0'>"
           "<input id='box' autofocus style='position:absolute;left:50px;top:50px;width:200px;height:30px'>"
           "<script>var heard = [];"
           "['keydown', 'keyup', 'mousedown', 'click'].forEach(function (type) {"
           " window.addEventListener(type, function (e) {"
           " heard.push(type + ' ' + (e.key || '-') + ' ' + Math.round(e.timeStamp) + ' ' + Math.round(performance.now())); }, true); });"
           "console.log('" + name + " starts');</script></body></html>";
}

size_t Lines(const Seen& seen, const std::string& line) {
    return static_cast<size_t>(std::count(seen.console.begin(), seen.console.end(), line));
}

struct Round {
    const char* what;
    const char* then;  // what the script does once its busy time is over
    const char* comes;  // the page that comes: the console line it starts with
    int busy_ms;
};

TEST(HandOverLoadGui, APageLoadedInPlaceOfOurBusyPageGetsNoneOfTheKeysTypedForIt) {
    RunOnThread0([] {
        const std::string a = FileUri(PagePath("load/a.html", OwnPage("a")));
        PagePath("load/b.html", OwnPage("b"));
        const Round rounds[] = {
            {"another of our pages", "location.assign('b.html')", "b starts", 3000},
            {"the page itself again", "location.reload()", "a starts", 3000},
            {"another of our pages after a longer busy time", "location.assign('b.html')", "b starts", 5000},
        };
        OwnView own(a);
        ASSERT_TRUE(RunUntil([&] { return own.seen.Console("a starts"); })) << Join(own.seen.console);
        WebKitWebView* view = ViewOf(own.control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));
        for (const Round& round : rounds) {
            SCOPED_TRACE(round.what);
            own.control->Navigate(a);
            ASSERT_TRUE(RunUntil([&] { return EvalScript(view, "location.pathname.slice(-6) + document.readyState") ==
                                              "a.htmlcomplete"; }));
            ASSERT_TRUE(ClickToType(view, kBoxX, kBoxY, "box"));
            const size_t comes = Lines(own.seen, round.comes);
            const size_t busy = Lines(own.seen, "busy");
            StartScript(view, std::string("setTimeout(function () { console.log('busy'); var end = Date.now() + ") +
                                  std::to_string(round.busy_ms) + "; while (Date.now() < end) {} " + round.then +
                                  "; }, 0);");
            ASSERT_TRUE(RunUntil([&] { return Lines(own.seen, "busy") > busy; }));
            // A person's pace, all of it inside the busy time.
            for (char c : std::string("typed")) {
                Type(std::string(1, c));
                RunFor(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(RunUntil([&] {
                return Lines(own.seen, round.comes) > comes &&
                       EvalScript(view, "document.readyState + ' ' + (document.activeElement || {}).id") ==
                           "complete box";
            })) << Join(own.seen.console);
            // The first key typed once the page is shown comes after any that went astray.
            Type("z");
            ASSERT_TRUE(RunUntil([&] { return EvalScript(view, "document.getElementById('box').value").find('z') !=
                                              std::string::npos; }))
                << EvalScript(view, "heard.join(', ')");
            const std::string heard = EvalScript(view, "heard.join(', ')");
            EXPECT_EQ(EvalScript(view, "heard.filter(function (h) { return h.split(' ')[1] !== 'z'; }).join(', ')"),
                      "")
                << heard;
            EXPECT_EQ(EvalScript(view, "document.getElementById('box').value"), "z") << heard;
            std::cout << "[ figures ] busy " << round.busy_ms << " ms, then " << round.then << ": the new page heard \""
                      << heard << "\"\n";
        }
    });
}

}  // namespace
