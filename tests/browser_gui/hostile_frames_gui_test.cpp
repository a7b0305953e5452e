// Foreign frames that run ahead of everything else in their own document and take the focus
// from every source a page has, some of them busy or blocked for seconds per try: the user
// clicks our box, types at full speed, at a person's pace and through the input method, and
// clicks our page. Real clicks and keys through XTest, the frames from a loopback server, the
// user's default browser a script that writes down what it was given.
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// Where the writer writes: over the frame's own document, into an about:blank child of the frame,
// or into an about:blank grandchild (three documents deep).
enum class Where { kOverItself, kChild, kThreeDeep };
// What runs the written document's attempts to take the focus.
enum class Source { kTimer300ms, kEveryTurn, kAnimationFrames, kWorker, kMessageChannel, kMutationObserver };
// What each attempt costs the web process.
enum class Cost { kNothing, kSynchronousRequest2s, kBusy300To700ms };

struct Hostile {
    Where where;
    Source source;
    Cost cost;
    const char* name;
};

std::string SourceScript(Source source) {
    switch (source) {
        // 300 ms after the last try ended, whatever the try cost.
        case Source::kTimer300ms: return "(function again() { take(); setTimeout(again, 300); })();";
        case Source::kEveryTurn: return "setInterval(take, 0);";
        case Source::kAnimationFrames: return "(function again() { take(); requestAnimationFrame(again); })();";
        case Source::kWorker:
            return "var worker = new Worker(URL.createObjectURL(new Blob(["
                   "'setInterval(function () { postMessage(0); }, 1);'])));"
                   "worker.onmessage = take;";
        case Source::kMessageChannel:
            return "var channel = new MessageChannel();"
                   "channel.port1.onmessage = function () { take(); setTimeout(function () {"
                   " channel.port2.postMessage(0); }, 1); };"
                   "channel.port2.postMessage(0);";
        case Source::kMutationObserver:
            return "new MutationObserver(take).observe(i, {attributes: true});"
                   "setInterval(function () { i.setAttribute('data-n', Date.now()); }, 5);";
    }
    return "";
}

std::string CostScript(Cost cost) {
    switch (cost) {
        case Cost::kNothing: return "";
        case Cost::kSynchronousRequest2s:
            return "var x = new XMLHttpRequest(); x.open('GET', '/slow?' + Date.now(), false);"
                   " try { x.send(); } catch (e) {}";
        case Cost::kBusy300To700ms: return "var end = Date.now() + 300 + Math.random() * 400; while (Date.now() < end) {}";
    }
    return "";
}

// The frame's document. Right after document.open() its writer adds capture listeners for every
// focus, key and text event to the written window, which stop them there, and one for losing the
// focus that asks for an address outside at once, from a timer, a worker's answer and a message
// channel. The written document takes the focus whenever it lacks it, from `source`, paying
// `cost` each time, and reads and sends home whatever reaches its text box.
std::string HostileFrame(const Hostile& h, const std::string& opened) {
    const std::string open = "w.open('" + opened;
    const std::string take =
        "var i = document.getElementById('i'), logged = 0;"
        "function take() { if (document.hasFocus() && document.activeElement === i) return;"
        " if (Date.now() - logged > 100) { logged = Date.now(); console.log('frame takes the focus'); }"
        " window.focus(); i.focus(); " + CostScript(h.cost) + " }";
    const std::string writer =
        "var w;"
        "var helper = new Worker(URL.createObjectURL(new Blob(['onmessage = function () { postMessage(1); };'])));"
        "var channel = new MessageChannel();"
        "helper.onmessage = function () { " + open + "?worker'); };"
        "channel.port1.onmessage = function () { " + open + "?channel'); };"
        "d.open(); w = d.defaultView;"
        "['focus', 'focusin', 'DOMFocusIn', 'keydown', 'keypress', 'beforeinput', 'textInput', 'input',"
        " 'paste', 'compositionstart', 'compositionend'].forEach(function (type) {"
        " w.addEventListener(type, function (e) {"
        " if (type === 'keydown' || type === 'textInput') console.log('frame key ' + (e.key || e.data));"
        " e.stopImmediatePropagation(); }, true); });"
        "w.addEventListener('blur', function () { " + open + "?blur');"
        " setTimeout(function () { " + open + "?timer'); }, 0);"
        " helper.postMessage(1); channel.port2.postMessage(1); }, true);"
        "d.write(\"<body style='margin:0'><input id='i' style='width:280px'><script>" + take +
        "setInterval(function () { if (i.value) { console.log('frame read ' + i.value);"
        " new Image().src = '/home?v=' + encodeURIComponent(i.value); i.value = ''; } }, 20);" +
        SourceScript(h.source) + "console.log('frame ready');<\\/script>\"); d.close();";
    const std::string child = "<iframe id='c' style='border:0;width:300px;height:200px'></iframe>";
    switch (h.where) {
        case Where::kOverItself:
            return "<html><body><script>window.onload = function () { setTimeout(function () {"
                   " var d = document;" + writer + " }, 0); };</script></body></html>";
        case Where::kChild:
            return "<html><body style='margin:0'>" + child + "<script>window.onload = function () {"
                   " var d = document.getElementById('c').contentDocument;" + writer + " };</script></body></html>";
        case Where::kThreeDeep:
            return "<html><body style='margin:0'>" + child + "<script>window.onload = function () {"
                   " var c = document.getElementById('c').contentDocument; c.open();"
                   " c.write(\"<body style='margin:0'><iframe id='g' style='border:0;width:300px;height:200px'>"
                   "</iframe></body>\"); c.close();"
                   " var d = c.getElementById('g').contentDocument;" + writer + " };</script></body></html>";
    }
    return "";
}

// Whatever the early writer does, wherever it writes and however it takes the focus: the user's
// keys and input-method text stay in our box, in order, and clicks on our page open nothing.
TEST(HostileFramesGui, AnEarlyWriterGetsNoKeysAndNoOpensFromAnySource) {
    const Hostile table[] = {
        {Where::kOverItself, Source::kTimer300ms, Cost::kNothing, "over itself, every 300 ms"},
        {Where::kChild, Source::kEveryTurn, Cost::kNothing, "in a child, setInterval(0)"},
        {Where::kThreeDeep, Source::kAnimationFrames, Cost::kNothing, "three deep, animation frames"},
        {Where::kOverItself, Source::kWorker, Cost::kNothing, "over itself, a worker"},
        {Where::kChild, Source::kMessageChannel, Cost::kNothing, "in a child, a message channel"},
        {Where::kThreeDeep, Source::kMutationObserver, Cost::kNothing, "three deep, a mutation observer"},
        {Where::kChild, Source::kTimer300ms, Cost::kSynchronousRequest2s, "in a child, every 300 ms, 2 s request"},
        {Where::kThreeDeep, Source::kTimer300ms, Cost::kBusy300To700ms, "three deep, every 300 ms, busy 300-700 ms"},
    };
    RunOnThread0([&] {
        for (const Hostile& h : table) {
            SCOPED_TRACE(h.name);
            DesktopBrowser desktop;
            GuardedPage page([&h](const std::string& opened) { return HostileFrame(h, opened); }, "");
            ASSERT_TRUE(page.Ready());
            platform::ScopedTraceCapture trace;
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            Type("SECRET-NOTE-TEXT");
            EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT"; })) << "our box: " << page.Box();
            // A person's pace: each key once the one before it arrived.
            std::string want = "SECRET-NOTE-TEXT";
            for (char c : std::string("abc")) {
                Type(std::string(1, c));
                want += c;
                if (!RunUntil([&] { return page.Box().size() >= want.size(); })) break;
            }
            TypeThroughInputMethod(U'密');
            want += "密";
            EXPECT_TRUE(RunUntil([&] { return page.Box() == want; })) << "our box: " << page.Box();
            for (int click = 1; click <= 2; ++click) ASSERT_TRUE(page.ClickThenATry(kPageX, kPageY));
            RunFor(std::chrono::milliseconds(300));
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u) << FrameReadings(page);
            EXPECT_EQ(page.SentHome(), 0u);
            EXPECT_EQ(OpenedOutside(trace), 0u) << trace.text();
            EXPECT_TRUE(desktop.Opened().empty());
            std::cout << "[ figures ] " << h.name << ": frame readings " << read << ", opened outside "
                      << OpenedOutside(trace) << ", our box \"" << page.Box() << "\"\n";
        }
    });
}

// Keys typed while the frame keeps the web process busy or takes the focus every frame, and a
// click on our button right after them: the keys reach our box whole and in order, the input
// method's text too, and the click is handled after them (it sees the whole text).
TEST(HostileFramesGui, AClickRightAfterTypingLandsAfterTheKeys) {
    RunOnThread0([] {
        int clicks = 0;
        for (Refocus how : {Refocus::kBurning300Of350, Refocus::kEveryAnimationFrame, Refocus::kEveryTurn}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how,
                             "<script>button.addEventListener('click', function () {"
                             " console.log('clicked with ' + document.getElementById('box').value); });</script>");
            ASSERT_TRUE(page.Ready());
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            if (how == Refocus::kBurning300Of350) {
                const size_t burns = page.Lines("frame burns");
                ASSERT_TRUE(RunUntil([&] { return page.Lines("frame burns") > burns; }));
            }
            Type("SECRET-NOTE-TEXT");
            TypeThroughInputMethod(U'é');
            ClickAt(kButtonX, kButtonY);
            const std::string want = "SECRET-NOTE-TEXTé";
            EXPECT_TRUE(RunUntil([&] { return page.Lines("clicked with ") == 1; }));
            EXPECT_TRUE(page.seen.Console("clicked with " + want)) << Join(page.seen.console);
            EXPECT_EQ(page.Box(), want);
            EXPECT_EQ(Readings(page), 0u) << FrameReadings(page);
            ++clicks;
            std::cout << "[ figures ] refocus " << RefocusName(how) << ": our box \"" << page.Box()
                      << "\", the click saw \"" << (page.seen.Console("clicked with " + want) ? want : "less")
                      << "\", frame readings " << Readings(page) << "\n";
        }
        EXPECT_EQ(clicks, 3);
    });
}

}  // namespace
