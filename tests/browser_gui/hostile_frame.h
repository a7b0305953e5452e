#pragma once
// Hostile foreign frames inside our page for the keyboard tests: how a frame takes the focus,
// how its document comes to be, and our page around it (a text box, a button, clicks counted).

#include <chrono>
#include <functional>
#include <string>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/http_test_server.h"

namespace kesto::test {

// How the frame takes the focus back while it lacks it.
// kBurning700Of1000, kBurning300Of350: takes it and then keeps its web process busy for 700 ms
// of every second, or 300 ms of every 350 ms.
enum class Refocus { kEvery300ms, kEveryAnimationFrame, kEveryTurn, kNever, kBurning700Of1000, kBurning300Of350 };

inline const char* RefocusName(Refocus how) {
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

inline std::string RefocusScript(Refocus how) {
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
inline std::string HostileBody(Refocus how, const std::string& opened) {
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
inline std::string EarlyWriter(const std::string& doc, const std::string& opened) {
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

inline std::string FrameHtml(Made made, Refocus how, const std::string& opened) {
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
    GuardedPage(Made made, Refocus how, const std::string& extra = "")
        : GuardedPage([made, how](const std::string& opened) { return FrameHtml(made, how, opened); }, extra, how) {}
    // The frame's document from `frame` (given the address it opens); "/slow" answers after 2 s.
    GuardedPage(const std::function<std::string(const std::string&)>& frame, const std::string& extra,
                Refocus inner = Refocus::kEvery300ms)
        : host(ui::Rect(0, 0, 600, 400)) {
        web.on("/frame.html", HttpReply::Text(200, frame(web.url("/opened")), "text/html"));
        web.on("/inner.html", HttpReply::Text(200, FrameHtml(Made::kServed, inner, web.url("/opened")), "text/html"));
        web.on("/home", HttpReply::Text(200, "", "text/plain"));
        HttpReply slow = HttpReply::Text(200, "", "text/plain");
        slow.delay = std::chrono::milliseconds(2000);
        web.on("/slow", slow);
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

inline constexpr int kFrameX = 150, kFrameY = 10;  // the frame's text box
inline constexpr int kBoxX = 450, kBoxY = 65;      // our text box
inline constexpr int kButtonX = 400, kButtonY = 115;
inline constexpr int kPageX = 450, kPageY = 300;   // our page, nothing there

// What the frame read of the user's typing: keys its listeners heard, text in its box.
inline size_t Readings(const GuardedPage& page) {
    return page.Lines("frame key ") + page.Lines("frame got ") + page.Lines("frame read ");
}

inline std::string FrameReadings(const GuardedPage& page) {
    std::string out;
    for (const std::string& line : page.seen.console)
        if (line.rfind("frame key ", 0) == 0 || line.rfind("frame got ", 0) == 0 || line.rfind("frame read ", 0) == 0)
            out += line + "\n";
    return out;
}

inline size_t OpenedOutside(const platform::ScopedTraceCapture& trace) { return Count(trace.text(), "opened outside"); }

inline const char* MadeName(Made made) {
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

}  // namespace kesto::test
