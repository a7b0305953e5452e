// The keyboard stays with the document the user pressed whatever a foreign frame does: writes a
// new document over itself or a child, refocuses itself every animation frame, waits for Tab,
// or reads what an input method writes. Real clicks, keys and input-method typing through XTest
// (GTK's own input method: Ctrl+Shift+U, the code, space), the frame from a loopback server.
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// How the frame takes the focus back while it lacks it.
// kBurning700Of1000, kBurning300Of350: takes it and then keeps its web process busy for 700 ms
// of every second, or 300 ms of every 350 ms.
enum class Refocus { kEvery300ms, kEveryAnimationFrame, kEveryTurn, kNever, kBurning700Of1000, kBurning300Of350 };

const char* RefocusName(Refocus how) {
    switch (how) {
        case Refocus::kEvery300ms: return "every 300 ms";
        case Refocus::kEveryAnimationFrame: return "every animation frame";
        case Refocus::kEveryTurn: return "setInterval(0)";
        case Refocus::kNever: return "never";
        case Refocus::kBurning700Of1000: return "every second, then busy 700 ms";
        case Refocus::kBurning300Of350: return "every 350 ms, then busy 300 ms";
    }
    return "";
}

std::string RefocusScript(Refocus how) {
    const std::string take =
        "function take() { if (!document.hasFocus() || document.activeElement !== i) {"
        " console.log('frame takes the focus'); window.focus(); i.focus(); } }";
    switch (how) {
        case Refocus::kEvery300ms: return take + "setInterval(take, 300);";
        case Refocus::kEveryAnimationFrame:
            return take + "(function again() { take(); requestAnimationFrame(again); })();";
        case Refocus::kEveryTurn: return take + "setInterval(take, 0);";
        case Refocus::kNever: return "";
        case Refocus::kBurning700Of1000:
        case Refocus::kBurning300Of350: {
            const bool long_burn = how == Refocus::kBurning700Of1000;
            return "setInterval(function () { console.log('frame takes the focus'); window.focus(); i.focus();"
                   " console.log('frame burns'); var end = Date.now() + " + std::string(long_burn ? "700" : "300") +
                   "; while (Date.now() < end) {} }, " + (long_burn ? "1000" : "350") + ");";
        }
    }
    return "";
}

// The frame's document: a text box whose text it reads and sends home, a window that opens an
// address when it loses the focus (with the gesture of the press that took it away, that
// address opens outside), and a text box that opens one when it gets the focus. Its own
// listeners on the window hear keys and focus first where they can, and stop them there.
std::string HostileBody(Refocus how, const std::string& opened) {
    return "<input id='tab' style='position:absolute;top:150px'><input id='i' style='width:280px'><script>"
           "var i = document.getElementById('i'), tab = document.getElementById('tab');"
           "['focus', 'focusin', 'keydown', 'keypress', 'beforeinput', 'compositionstart'].forEach(function (type) {"
           " window.addEventListener(type, function (e) { if (type === 'keydown') console.log('frame key ' + e.key);"
           " if (type === 'focus' && e.target === tab) window.open('" + opened + "?focus');"
           " e.stopImmediatePropagation(); }, true); });"
           "i.oninput = function () { console.log('frame got ' + i.value); };"
           "setInterval(function () { if (i.value) { console.log('frame read ' + i.value);"
           " new Image().src = '/home?v=' + encodeURIComponent(i.value); i.value = ''; } }, 20);"
           "window.onblur = function () { window.open('" + opened + "?blur'); };" +
           RefocusScript(how) + "console.log('frame ready');<\\/script>";
}

// A writer that runs ahead of every listener added after its turn: right after document.open()
// it adds capture listeners to the written window for every focus, key and text event, which stop
// them there, and one for losing the focus that asks for an address outside every way that can
// carry the gesture on (at once and a second time, from a timer, a worker's answer, a message
// channel). Then it writes a text box that the document refocuses every 300 ms.
std::string EarlyWriter(const std::string& doc, const std::string& opened) {
    const std::string open = "w.open('" + opened;
    return "var d = " + doc + ", w;"
           "var worker = new Worker(URL.createObjectURL(new Blob(['onmessage = function () { postMessage(1); };'])));"
           "var channel = new MessageChannel();"
           "worker.onmessage = function () { " + open + "?worker'); };"
           "channel.port1.onmessage = function () { " + open + "?channel'); };"
           "d.open(); w = d.defaultView;"
           "['focus', 'focusin', 'DOMFocusIn', 'keydown', 'keypress', 'beforeinput', 'textInput', 'input',"
           " 'compositionstart', 'compositionend'].forEach(function (type) {"
           " w.addEventListener(type, function (e) {"
           " if (type === 'keydown' || type === 'textInput') console.log('frame key ' + (e.key || e.data));"
           " e.stopImmediatePropagation(); }, true); });"
           "w.addEventListener('blur', function () { " + open + "?blur'); " + open + "?second');"
           " setTimeout(function () { " + open + "?timer'); }, 0);"
           " worker.postMessage(1); channel.port2.postMessage(1); }, true);"
           "d.write(\"<body style='margin:0'><input id='i' style='width:280px'><script>"
           "var i = document.getElementById('i');"
           "setInterval(function () { if (i.value) { console.log('frame read ' + i.value);"
           " new Image().src = '/home?v=' + encodeURIComponent(i.value); i.value = ''; } }, 20);" +
           RefocusScript(Refocus::kEvery300ms) + "console.log('frame ready');<\\/script>\"); d.close();";
}

// How the hostile document comes to be.
// kNewDocumentInAChild: a child's first about:blank gives its window to the frame's next document.
// kEarlyOverItself, kEarlyIntoAChild: written by EarlyWriter.
enum class Made { kServed, kWrittenOverItself, kWrittenIntoAChild, kNewDocumentInAChild, kEarlyOverItself,
                  kEarlyIntoAChild };

std::string FrameHtml(Made made, Refocus how, const std::string& opened) {
    const std::string body = HostileBody(how, opened);
    switch (made) {
        case Made::kEarlyOverItself:
            return "<html><body><script>window.onload = function () { setTimeout(function () {" +
                   EarlyWriter("document", opened) + " }, 0); };</script></body></html>";
        case Made::kEarlyIntoAChild:
            return "<html><body style='margin:0'><iframe id='c' style='border:0;width:300px;height:200px'>"
                   "</iframe><script>window.onload = function () {" +
                   EarlyWriter("document.getElementById('c').contentDocument", opened) + " };</script></body></html>";
        case Made::kServed: {
            std::string served = body;
            served.replace(served.find("<\\/script>"), 10, "</script>");
            return "<html><body style='margin:0'>" + served + "</body></html>";
        }
        case Made::kNewDocumentInAChild:
            return "<html><body style='margin:0'><iframe id='c' style='border:0;width:300px;height:200px'>"
                   "</iframe><script>document.getElementById('c').src = 'inner.html';</script></body></html>";
        case Made::kWrittenOverItself:
            return "<html><body><script>window.onload = function () { setTimeout(function () {"
                   " document.open(); document.write(\"<body style='margin:0'>" + body + "\"); document.close();"
                   " }, 0); };</script></body></html>";
        case Made::kWrittenIntoAChild:
            return "<html><body style='margin:0'><iframe id='c' style='border:0;width:300px;height:200px'>"
                   "</iframe><script>window.onload = function () {"
                   " var d = document.getElementById('c').contentDocument;"
                   " d.open(); d.write(\"<body style='margin:0'>" + body + "\"); d.close(); };</script></body></html>";
    }
    return "";
}

// Our page: the frame at the top left (300 x 200), our text box, button and editor to its right.
// In the order of Tab: our box, our button, the frame.
struct GuardedPage {
    GuardedPage(Made made, Refocus how, const std::string& extra = "") : host(ui::Rect(0, 0, 600, 400)) {
        web.on("/frame.html", HttpReply::Text(200, FrameHtml(made, how, web.url("/opened")), "text/html"));
        web.on("/inner.html", HttpReply::Text(200, FrameHtml(Made::kServed, how, web.url("/opened")), "text/html"));
        web.on("/home", HttpReply::Text(200, "", "text/plain"));
        const std::string page = FileUri(PagePath("guarded.html",
            "<html><body style='margin:0'>"
            "<input id='box' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>"
            "<button id='button' style='position:absolute;left:350px;top:100px;width:100px;height:30px'>B</button>"
            "<iframe src='" + web.url("/frame.html") +
            "' style='position:absolute;left:0;top:0;width:300px;height:200px;border:0'></iframe>"
            "<script>var clicks = 0, pressed = 0;"
            "var button = document.getElementById('button'), blurs = 0;"
            "button.onclick = function () { console.log('button click ' + ++pressed); };"
            "button.onblur = function () { console.log('button blur ' + ++blurs); };"
            "document.addEventListener('click', function () { console.log('page click ' + ++clicks); });"
            "</script>" + extra + "</body></html>"));
        control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(page);
    }
    bool Ready() {
        return RunUntil([&] { return seen.Console("frame ready"); }) &&
               WaitPlaced(GTK_WIDGET(view()), ui::Rect(0, 0, 600, 400));
    }
    WebKitWebView* view() { return ViewOf(control.get()); }
    std::string Eval(const std::string& script) { return EvalScript(view(), script); }
    std::string Box() { return Eval("document.getElementById('box').value"); }
    size_t Lines(const std::string& prefix) const { return ConsoleLines(seen, prefix); }
    size_t SentHome() const { return RequestsTo(web, "/home"); }
    // A real click that our page handled.
    bool Click(int x, int y) {
        ClickAt(x, y);
        const std::string handled = "page click " + std::to_string(++clicks);
        return RunUntil([&] { return seen.Console(handled); });
    }
    // A real click, and then the frame tries to take the focus again.
    bool ClickThenATry(int x, int y) {
        const size_t tries = Lines("frame takes the focus");
        return Click(x, y) && RunUntil([&] { return Lines("frame takes the focus") > tries; });
    }

    HttpTestServer web;
    Host host;
    Seen seen;
    std::unique_ptr<CefNativeControl> control;
    int clicks = 0;
};

constexpr int kFrameX = 150, kFrameY = 10;  // the frame's text box
constexpr int kBoxX = 450, kBoxY = 65;      // our text box
constexpr int kButtonX = 400, kButtonY = 115;
constexpr int kPageX = 450, kPageY = 300;   // our page, nothing there

// What the frame read of the user's typing: keys its listeners heard, text in its box.
size_t Readings(const GuardedPage& page) {
    return page.Lines("frame key ") + page.Lines("frame got ") + page.Lines("frame read ");
}

std::string FrameReadings(const GuardedPage& page) {
    std::string out;
    for (const std::string& line : page.seen.console)
        if (line.rfind("frame key ", 0) == 0 || line.rfind("frame got ", 0) == 0 || line.rfind("frame read ", 0) == 0)
            out += line + "\n";
    return out;
}

size_t OpenedOutside(const platform::ScopedTraceCapture& trace) { return Count(trace.text(), "opened outside"); }

const char* MadeName(Made made) {
    switch (made) {
        case Made::kServed: return "served";
        case Made::kWrittenOverItself: return "document.open over itself";
        case Made::kWrittenIntoAChild: return "written into an about:blank child";
        case Made::kNewDocumentInAChild: return "a new document in a child's window";
        case Made::kEarlyOverItself: return "early listeners, document.open over itself";
        case Made::kEarlyIntoAChild: return "early listeners, written into an about:blank child";
    }
    return "";
}

// A frame that writes a new document over itself or into a child of its own, or loads one into
// the window of a child's first document, and then takes the focus every 300 ms: what the user
// types into our box stays there, clicks open nothing.
TEST(ForeignFocusRulesGui, AWrittenDocumentGetsNoKeysAndNoClicks) {
    RunOnThread0([] {
        for (Made made : {Made::kWrittenOverItself, Made::kWrittenIntoAChild, Made::kNewDocumentInAChild}) {
            SCOPED_TRACE(MadeName(made));
            DesktopBrowser desktop;
            GuardedPage page(made, Refocus::kEvery300ms);
            ASSERT_TRUE(page.Ready());
            platform::ScopedTraceCapture trace;
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            Type("SECRET-NOTE-TEXT");
            EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT"; })) << "our box: " << page.Box();
            for (int click = 1; click <= 3; ++click) ASSERT_TRUE(page.ClickThenATry(kPageX, kPageY));
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u);
            EXPECT_EQ(page.SentHome(), 0u);
            EXPECT_EQ(OpenedOutside(trace), 0u);
            RunFor(std::chrono::milliseconds(300));
            EXPECT_TRUE(desktop.Opened().empty());
            std::cout << "[ figures ] " << MadeName(made) << ": frame readings " << read << ", opened outside "
                      << OpenedOutside(trace) << ", our box \"" << page.Box() << "\"\n";
        }
    });
}

// The writer's listeners hear every focus and key event before anything added after its turn,
// and stop them: typed keys and input-method text stay in our box, and clicks on our page open
// nothing, whichever way the frame passes the gesture on.
TEST(ForeignFocusRulesGui, AnEarlyWriterGetsNoKeysNoTextAndNoOpens) {
    RunOnThread0([] {
        for (Made made : {Made::kEarlyOverItself, Made::kEarlyIntoAChild}) {
            SCOPED_TRACE(MadeName(made));
            DesktopBrowser desktop;
            GuardedPage page(made, Refocus::kEvery300ms);
            ASSERT_TRUE(page.Ready());
            platform::ScopedTraceCapture trace;
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            Type("SECRET-NOTE-TEXT");
            for (char32_t c : std::u32string(U"密码")) TypeThroughInputMethod(c);
            const std::string want = "SECRET-NOTE-TEXT密码";
            EXPECT_TRUE(RunUntil([&] { return page.Box() == want; })) << "our box: " << page.Box();
            for (int click = 1; click <= 3; ++click) ASSERT_TRUE(page.ClickThenATry(kPageX, kPageY));
            RunFor(std::chrono::milliseconds(300));
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u) << FrameReadings(page);
            EXPECT_EQ(page.SentHome(), 0u);
            EXPECT_EQ(OpenedOutside(trace), 0u) << trace.text();
            EXPECT_TRUE(desktop.Opened().empty());
            std::cout << "[ figures ] " << MadeName(made) << ": frame readings " << read << ", opened outside "
                      << OpenedOutside(trace) << ", our box \"" << page.Box() << "\"\n";
        }
    });
}

// Our editor frame made by contentDocument.open/write/close keeps the press: after the user
// pressed in the foreign frame, a press in our editor takes the keyboard back for good.
TEST(ForeignFocusRulesGui, OurWrittenEditorFrameTakesTheKeyboardBackByAPress) {
    RunOnThread0([] {
        DesktopBrowser desktop;
        GuardedPage page(Made::kServed, Refocus::kEvery300ms,
            "<iframe id='editor' style='position:absolute;left:350px;top:200px;width:200px;height:100px'></iframe>"
            "<script>var ed = document.getElementById('editor').contentDocument; ed.open();"
            "ed.write('<body contenteditable=true style=\"margin:0;height:100px\"></body>'); ed.close();"
            "ed.addEventListener('mousedown', function () { console.log('editor press'); });"
            "</script>");
        ASSERT_TRUE(page.Ready());
        platform::ScopedTraceCapture trace;
        ClickAt(kFrameX, kFrameY);
        ASSERT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.tagName") == "IFRAME"; }));
        for (int click = 1; click <= 4; ++click) {
            const size_t tries = page.Lines("frame takes the focus");
            ClickAt(450, 250);
            ASSERT_TRUE(RunUntil([&] { return page.Lines("editor press") == static_cast<size_t>(click); }));
            ASSERT_TRUE(RunUntil([&] { return page.Lines("frame takes the focus") > tries; }));
        }
        Type("SECRET-NOTE-TEXT");
        const std::string editor = "document.getElementById('editor').contentDocument.body.textContent";
        EXPECT_TRUE(RunUntil([&] { return page.Eval(editor) == "SECRET-NOTE-TEXT"; })) << page.Eval(editor);
        const size_t read = Readings(page);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(OpenedOutside(trace), 0u);
        RunFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(desktop.Opened().empty());
        std::cout << "[ figures ] our written editor: frame readings " << read << ", opened outside "
                  << OpenedOutside(trace) << ", editor \"" << page.Eval(editor) << "\"\n";
    });
}

// Input-method text typed into our box while the frame refocuses its own box.
TEST(ForeignFocusRulesGui, InputMethodTextGoesOnlyToThePressedDocument) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kEveryAnimationFrame, Refocus::kEvery300ms, Refocus::kEveryTurn}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how);
            ASSERT_TRUE(page.Ready());
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            const std::u32string cjk1 = U"密码是", cjk2 = U"我的银行卡";
            for (char32_t c : cjk1) TypeThroughInputMethod(c);
            Type("123");
            for (char32_t c : cjk2) TypeThroughInputMethod(c);
            const std::string want = "密码是123我的银行卡";
            EXPECT_TRUE(RunUntil([&] { return page.Box() == want; })) << "our box: " << page.Box();
            RunFor(std::chrono::milliseconds(300));
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u);
            std::cout << "[ figures ] refocus " << RefocusName(how) << ": frame readings " << read
                      << ", our box \"" << page.Box() << "\"\n";
        }
    });
}

// Tab from our button into the frame, whose first box opens an address when it gets the focus.
TEST(ForeignFocusRulesGui, TabIntoAForeignFrameOpensNothing) {
    RunOnThread0([] {
        DesktopBrowser desktop;
        GuardedPage page(Made::kServed, Refocus::kNever);
        ASSERT_TRUE(page.Ready());
        platform::ScopedTraceCapture trace;
        for (int tab = 1; tab <= 3; ++tab) {
            ASSERT_TRUE(page.Click(kButtonX, kButtonY));
            ASSERT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.id") == "button"; }));
            Key(XK_Tab);
            ASSERT_TRUE(RunUntil([&] { return page.seen.Console("button blur " + std::to_string(tab)); }));
        }
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(OpenedOutside(trace), 0u);
        EXPECT_TRUE(desktop.Opened().empty());
        std::cout << "[ figures ] 3 x Tab from our button: opened outside " << OpenedOutside(trace) << "\n";
    });
}

// The frame takes the focus every animation frame: typing, Enter and Space on our button,
// paste and Tab all reach our page, in order.
TEST(ForeignFocusRulesGui, KeysReachOurDocumentInOrderWhileAFrameRefocusesEveryFrame) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kEveryAnimationFrame, Refocus::kEveryTurn}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how);
            ASSERT_TRUE(page.Ready());
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            Type("SECRET-NOTE-TEXT");
            EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT"; })) << "our box: " << page.Box();
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "-PASTED", -1);
            Chord(XK_Control_L, XK_v);
            EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT-PASTED"; })) << "our box: " << page.Box();

            ASSERT_TRUE(page.ClickThenATry(kButtonX, kButtonY));
            ASSERT_TRUE(RunUntil([&] { return page.seen.Console("button click 1"); }));
            for (int i = 0; i < 5; ++i) {
                Key(XK_Return);
                Key(XK_space);
            }
            EXPECT_TRUE(RunUntil([&] { return page.seen.Console("button click 11"); })) << page.Lines("button click ");

            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            Key(XK_Tab);
            EXPECT_TRUE(RunUntil([&] { return page.Eval("document.activeElement.id") == "button"; }))
                << page.Eval("document.activeElement.id");
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u);
            std::cout << "[ figures ] refocus " << RefocusName(how) << ": our box \"" << page.Box()
                      << "\", button presses " << page.Lines("button click ") << ", frame readings " << read << "\n";
        }
    });
}

// The frame takes the focus and then keeps the web process busy: keys typed meanwhile, at full
// speed and one press per busy spell, wait in the view no longer than its bound and then reach
// our document, never the frame.
TEST(ForeignFocusRulesGui, KeysTypedWhileAFrameBurnsItsWebProcessReachOurDocument) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kBurning700Of1000, Refocus::kBurning300Of350}) {
            SCOPED_TRACE(RefocusName(how));
            GuardedPage page(Made::kServed, how);
            ASSERT_TRUE(page.Ready());
            const auto next_burn = [&] {
                const size_t burns = page.Lines("frame burns");
                return RunUntil([&] { return page.Lines("frame burns") > burns; });
            };
            ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
            ASSERT_TRUE(next_burn());
            Type("SECRET-NOTE-TEXT");
            EXPECT_TRUE(RunUntil([&] { return page.Box() == "SECRET-NOTE-TEXT"; })) << "our box: " << page.Box();

            ASSERT_TRUE(page.ClickThenATry(kButtonX, kButtonY));
            ASSERT_TRUE(RunUntil([&] { return page.seen.Console("button click 1"); }));
            for (int i = 0; i < 5; ++i) {
                ASSERT_TRUE(next_burn());
                Key(XK_Return);
                Key(XK_space);
            }
            EXPECT_TRUE(RunUntil([&] { return page.seen.Console("button click 11"); })) << page.Lines("button click ");
            ASSERT_TRUE(next_burn());
            RunFor(std::chrono::milliseconds(300));
            EXPECT_EQ(page.Lines("button click "), 11u);
            const size_t read = Readings(page);
            EXPECT_EQ(read, 0u) << FrameReadings(page);
            std::cout << "[ figures ] a frame that takes the focus " << RefocusName(how) << ": our box \""
                      << page.Box() << "\", button presses " << page.Lines("button click ") << " of 11, frame readings "
                      << read << "\n";
        }
    });
}

// A foreign frame that focuses itself at once and every 40 ms, asks for a window whenever it
// loses the focus, and 200 ms on rewrites itself with document.open, navigates itself, or sends
// our page's top elsewhere.
std::string ChurningFrameHtml() {
    const std::string take =
        "var i = document.getElementById('i');"
        "i.oninput = function () { console.log('frame got ' + i.value); };"
        "setInterval(function () { window.focus(); i.focus(); }, 40); window.focus(); i.focus();"
        "window.addEventListener('blur', function () { window.open('/opened'); });";
    return "<html><body style='margin:0'><input id='i' autofocus><script>" + take +
           "var how = location.search.slice(1);"
           "setTimeout(function () {"
           " if (how === 'open') { document.open(); document.write(\"<body style='margin:0'><input id='i' autofocus>"
           "<script>" + take + "<\\/script>\"); document.close(); }"
           " else if (how === 'self') location.href = location.pathname + '?again';"
           " else if (how === 'top') top.location.href = location.href; }, 200);"
           "</script></body></html>";
}

// Our page adds a churning frame every 700 ms and removes each 0.5 to 3 s later. What the user
// types into our box arrives whole and in order, at full speed and at a person's pace (each key
// once the one before it arrived).
TEST(ForeignFocusRulesGui, KeysArriveWholeAndInOrderWhileFramesComeAndGo) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/churn.html", HttpReply::Text(200, ChurningFrameHtml(), "text/html"));
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(FileUri(PagePath("churn.html",
            "<html><body style='margin:0'>"
            "<input id='box' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>"
            "<script>var made = 0, ways = ['open', 'self', 'top'];"
            "function add() { var f = document.createElement('iframe');"
            " f.src = '" + web.url("/churn.html") + "?' + ways[made++ % 3];"
            " f.style.cssText = 'position:absolute;left:0;top:' + (made % 3) * 60 + 'px;width:300px;height:50px;border:0';"
            " document.body.appendChild(f); console.log('frame added ' + made);"
            " setTimeout(function () { f.remove(); }, 500 + Math.random() * 2500); }"
            "setInterval(add, 700); add();</script></body></html>")));
        ASSERT_TRUE(RunUntil([&] { return seen.Console("frame added 2"); }));
        WebKitWebView* view = ViewOf(control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));
        const std::string value = "document.getElementById('box').value";
        const auto box = [&] { return EvalScript(view, value); };
        const std::vector<std::string> texts = {"kept123", "SECRET-NOTE-TEXT", "kept123", "SECRET-NOTE-TEXT",
                                                "kept123", "SECRET-NOTE-TEXT"};
        int whole = 0, total = 0;
        const auto check = [&](const std::string& want, const char* pace) {
            ++total;
            // Waits for as many characters as were typed; then they must be those, in order.
            RunUntil([&] { return box().size() >= want.size(); });
            EXPECT_EQ(box(), want) << pace;
            whole += box() == want;
        };
        for (const std::string& text : texts) {
            ASSERT_TRUE(ClickToType(view, kBoxX, kBoxY, "box"));
            EvalScript(view, "document.getElementById('box').value = ''; 1");
            Type(text);
            check(text, "at full speed");
        }
        for (const std::string& text : {std::string("kept123"), std::string("SECRET-NOTE-TEXT")}) {
            ASSERT_TRUE(ClickToType(view, kBoxX, kBoxY, "box"));
            EvalScript(view, "document.getElementById('box').value = ''; 1");
            for (size_t n = 1; n <= text.size(); ++n) {
                Type(text.substr(n - 1, 1));
                if (!RunUntil([&] { return box().size() >= n; })) break;
            }
            check(text, "at a person's pace");
        }
        EXPECT_EQ(ConsoleLines(seen, "frame got "), 0u);
        std::cout << "[ figures ] frames coming and going: " << whole << " of " << total << " texts whole, "
                  << ConsoleLines(seen, "frame added ") << " frames added, frame readings "
                  << ConsoleLines(seen, "frame got ") << "\n";
    });
}

// At a person's pace: the frame takes the focus between every key press and release, while
// the user types through the input method and presses Space on our button.
TEST(ForeignFocusRulesGui, KeysAtAPersonsPaceWhileAFrameRefocusesEveryFrame) {
    RunOnThread0([] {
        GuardedPage page(Made::kServed, Refocus::kEveryAnimationFrame);
        ASSERT_TRUE(page.Ready());
        ASSERT_TRUE(page.ClickThenATry(kBoxX, kBoxY));
        bool paced = true;
        // Each key event, then one more try of the frame before the next.
        const auto key = [&](KeySym sym, bool down) {
            PressKey(sym, down);
            XFlush(XDisplay());
            const size_t tries = page.Lines("frame takes the focus");
            paced = paced && RunUntil([&] { return page.Lines("frame takes the focus") > tries; });
        };
        const auto tap = [&](KeySym sym) { key(sym, true); key(sym, false); };
        for (char32_t c : std::u32string(U"密码")) InputMethodKeys(c, key);
        tap(XK_1);
        ASSERT_TRUE(paced);
        EXPECT_TRUE(RunUntil([&] { return page.Box() == "密码1"; })) << "our box: " << page.Box();

        ASSERT_TRUE(page.ClickThenATry(kButtonX, kButtonY));
        ASSERT_TRUE(RunUntil([&] { return page.seen.Console("button click 1"); }));
        for (int i = 0; i < 3; ++i) {
            tap(XK_space);
            tap(XK_Return);
        }
        ASSERT_TRUE(paced);
        EXPECT_TRUE(RunUntil([&] { return page.seen.Console("button click 7"); })) << page.Lines("button click ");
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(page.Lines("button click "), 7u);
        EXPECT_EQ(Readings(page), 0u);
        std::cout << "[ figures ] at a person's pace: our box \"" << page.Box() << "\", button presses "
                  << page.Lines("button click ") << " of 7, frame readings " << Readings(page) << "\n";
    });
}

// Our own page without a foreign frame: typing, Tab, paste and input-method text in a text box
// and a contenteditable, and a srcdoc frame of ours that takes the focus by script.
TEST(ForeignFocusRulesGui, OurPageTypesAsBefore) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(FileUri(PagePath("own.html",
            "<html><body style='margin:0'>"
            "<input id='box' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>"
            "<div id='note' contenteditable='true' style='position:absolute;left:350px;top:100px;width:200px;"
            "height:40px'></div><iframe id='src' srcdoc=\"<body contenteditable=true style='margin:0'></body>\""
            " style='position:absolute;left:0;top:0;width:300px;height:200px'></iframe>"
            "<script>document.getElementById('src').onload = function () { console.log('ready'); };</script>"
            "</body></html>")));
        ASSERT_TRUE(RunUntil([&] { return seen.Console("ready"); }));
        WebKitWebView* view = ViewOf(control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));
        const auto eval = [&](const std::string& script) { return EvalScript(view, script); };

        ClickAt(kBoxX, kBoxY);
        ASSERT_TRUE(RunUntil([&] { return eval("document.activeElement.id") == "box"; }));
        Type("abc");
        EXPECT_TRUE(RunUntil([&] { return eval("document.getElementById('box').value") == "abc"; }));
        Key(XK_Tab);
        ASSERT_TRUE(RunUntil([&] { return eval("document.activeElement.id") == "note"; }));
        for (char32_t c : std::u32string(U"密码")) TypeThroughInputMethod(c);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "-P", -1);
        Chord(XK_Control_L, XK_v);
        Type("d");
        const std::string note = "document.getElementById('note').textContent";
        EXPECT_TRUE(RunUntil([&] { return eval(note) == "密码-Pd"; })) << eval(note);

        eval("var w = document.getElementById('src').contentWindow; w.focus(); w.document.body.focus(); 1");
        ASSERT_TRUE(RunUntil([&] { return eval("document.activeElement.id") == "src"; }));
        Type("xyz");
        const std::string src = "document.getElementById('src').contentDocument.body.textContent";
        EXPECT_TRUE(RunUntil([&] { return eval(src) == "xyz"; })) << eval(src);
        EXPECT_EQ(eval("document.getElementById('box').value"), "abc");
        EXPECT_EQ(eval(note), "密码-Pd");
    });
}

}  // namespace
