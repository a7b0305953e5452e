// Our page is loaded again only when its document's own load was cut before the user could use
// it. The engine stops every load of the page when a main-frame navigation starts, a refused one
// too: a picture, a script, a style sheet, a request or a frame still on its way is cut, and the
// page the user typed in stays as it is. Tried in the real engine with real clicks and typing,
// and foreign frames and slow replies from a loopback server.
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

// What our page still waits for when the main frame is asked to go elsewhere.
enum class Pending {
    kPicture,
    kAll,  // a picture, a script and a style sheet added by the page's script, a request and a frame
    kOwnScript,      // a script the parser waits for, before the field: our document is not there yet
    kOwnScriptLast,  // a script the parser waits for, after the field the user types in
};

// How the main frame is asked to go elsewhere.
enum class Move {
    kLinkClicked,       // a foreign frame's link aimed at the top frame: opened outside
    kTopMovedByScript,  // by our page's script, without a click
    kHistoryStep,       // a foreign frame's step back: refused
};

struct CutCase {
    const char* name;
    const char* what;
    Pending pending;
    Move move;
    bool reloads;
};

// The held replies of one kind of wait, and where they are.
struct Held {
    const char* path;
    HttpReply reply;
};

std::vector<Held> HeldReplies(Pending pending) {
    auto held = [](const char* body, const char* type) {
        HttpReply r = HttpReply::Text(200, body, type);
        r.hold = true;
        r.headers.push_back({"Access-Control-Allow-Origin", "*"});
        return r;
    };
    const Held picture{"/slow.svg", held("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'/>",
                                         "image/svg+xml")};
    const Held script{"/slow.js", held("console.log('late script ran')", "text/javascript")};
    const Held sheet{"/slow.css", held("body { color: #333 }", "text/css")};
    const Held request{"/slow.txt", held("late", "text/plain")};
    const Held frame{"/slow_frame.html", held("<html><body>late frame</body></html>", "text/html")};
    switch (pending) {
        case Pending::kPicture: return {picture};
        case Pending::kAll: return {picture, script, sheet, request, frame};
        case Pending::kOwnScript:
        case Pending::kOwnScriptLast: return {{"/own.js", held("console.log('own script ran')", "text/javascript")}};
    }
    return {};
}

// The markup that makes our page wait for `pending`, at the end of its body.
std::string Waiting(Pending pending, const HttpTestServer& web) {
    const std::string picture = "<img src='" + web.url("/slow.svg") + "'>";
    const std::string script = "<script>var s = document.createElement('script'); s.src = '" + web.url("/slow.js") +
                               "'; document.head.appendChild(s);</script>";
    const std::string sheet = "<script>var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = '" +
                              web.url("/slow.css") + "'; document.body.appendChild(l);</script>";
    const std::string request = "<script>fetch('" + web.url("/slow.txt") + "').then(function (r) { return r.text(); })"
                                ".then(function (t) { console.log('fetched ' + t); }, function () {});</script>";
    const std::string frame = "<iframe src='" + web.url("/slow_frame.html") + "' style='position:absolute;"
                              "left:350px;top:150px;width:200px;height:100px;border:0'></iframe>";
    switch (pending) {
        case Pending::kPicture: return picture;
        // A style sheet holds up the scripts after it: it comes last.
        case Pending::kAll: return picture + script + request + frame + sheet;
        case Pending::kOwnScript: return "";
        case Pending::kOwnScriptLast: return "<script src='" + web.url("/own.js") + "'></script>";
    }
    return "";
}

class CutLoadGui : public ::testing::TestWithParam<CutCase> {};

// Our page, shown and typed into unless it is to be loaded again, waits for something when the
// main frame is asked to go elsewhere: what the user typed stays and our page is not loaded again,
// unless the engine cut our document before the user could use it.
TEST_P(CutLoadGui, OnlyADocumentCutBeforeItCouldBeUsedIsLoadedAgain) {
    const CutCase& c = GetParam();
    RunOnThread0([&c] {
        HttpTestServer web;
        const std::vector<Held> held = HeldReplies(c.pending);
        for (const Held& h : held) web.on(h.path, h.reply);
        const std::string outside = web.url("/outside.html");
        web.on("/frame.html", HttpReply::Text(200,
            "<html><body style='margin:0'><a href='" + outside + "' target='_top' style='display:block;"
            "width:300px;height:200px;background:#c00'>ad</a><script>addEventListener('message', function (e) {"
            " if (e.data == 'step') history.back(); });"
            "console.log('frame ready')</script></body></html>", "text/html"));
        DesktopBrowser desktop;
        const std::string start = FileUri(PagePath("cut/start.html", "<html><body>start</body></html>"));
        const std::string page = FileUri(PagePath("cut/page.html",
            "<html><body style='margin:0'><script>console.log('own started')</script>"
            "<iframe id='ad' src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;"
            "width:300px;height:200px;border:0'></iframe>" +
            (c.pending == Pending::kOwnScript ? "<script src='" + web.url("/own.js") + "'></script>" : "") +
            "<input id='note' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>" +
            Registering("own") + "<script>console.log('own loaded')</script>" + Waiting(c.pending, web) +
            "</body></html>"));
        // Our page follows another of ours, so that a step back has somewhere to go.
        OwnView view(start);
        ASSERT_TRUE(RunUntil([&] {
            WebKitWebView* v = ViewOf(view.control.get());
            const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
            return uri && uri == start && !webkit_web_view_is_loading(v);
        }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        StartScript(web_view, "location.href = 'page.html'");
        ASSERT_TRUE(RunUntil([&] {
            bool requested = true;
            for (const Held& h : held) requested = requested && Requests(web, h.path) == 1;
            return requested && view.seen.Console("frame ready");
        })) << Join(view.seen.console) << [&] {
            std::string paths;
            for (const HttpRequest& r : web.requests()) paths += r.path + " ";
            return paths;
        }();
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
        auto typed = [&] { return EvalScript(web_view, "document.getElementById('note').value"); };
        auto started = [&] { return ConsoleLines(view.seen, "own started"); };
        if (!c.reloads) {
            ASSERT_TRUE(ClickToType(web_view, 450, 65, "note"));
            Type("UNSAVED");
            ASSERT_TRUE(RunUntil([&] { return typed() == "UNSAVED"; })) << typed();
        }

        platform::ScopedTraceCapture trace;
        LoadEvents events(web_view);
        const std::string post = "document.getElementById('ad').contentWindow.postMessage('";
        switch (c.move) {
            case Move::kLinkClicked:
                ClickAt(100, 100);
                ASSERT_TRUE(desktop.WaitOpened(1)) << trace.text() << Join(view.seen.console);
                ASSERT_TRUE(RunUntil([&] { return events.EndedWithoutADocument(); })) << trace.text();
                break;
            case Move::kTopMovedByScript:
                StartScript(web_view, "location.href = '" + outside + "?moved'");
                // Dropped, or opened outside for the user's last key press.
                ASSERT_TRUE(RunUntil([&] {
                    const std::string text = trace.text();
                    return Count(text, "dropped a navigation away from the application's pages") +
                                   Count(text, "opened outside") == 1 &&
                           events.EndedWithoutADocument();
                })) << trace.text() << Join(view.seen.console);
                break;
            case Move::kHistoryStep:
                StartScript(web_view, post + "step', '*')");
                ASSERT_TRUE(RunUntil([&] {
                    return Count(trace.text(), "refused a history navigation of the main frame") == 1;
                })) << trace.text();
                break;
        }
        // The view loads our page again, if at all, as the navigation ends or is refused: by the
        // time the page has answered, the web process has told the view that load's start.
        const std::string kept = typed();
        const size_t refused_loads = c.move == Move::kHistoryStep ? 0 : 1;
        const size_t reloads_asked = Count(trace.text(), "cut the loading of");
        web.release_held();
        if (c.reloads) {
            ASSERT_TRUE(RunUntil([&] {
                return started() == 2 && view.seen.Console("own loaded") && !webkit_web_view_is_loading(web_view);
            })) << trace.text() << Join(view.seen.console);
            EXPECT_EQ(events.Started(), refused_loads + 1) << trace.text();
            EXPECT_EQ(Count(trace.text(), "cut the loading of"), 1u) << trace.text();
        } else {
            EXPECT_EQ(kept, "UNSAVED");
            EXPECT_EQ(reloads_asked, 0u) << trace.text();
            EXPECT_EQ(events.Started(), refused_loads) << trace.text();
            ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(web_view); }));
            EXPECT_EQ(started(), 1u) << trace.text();
            EXPECT_EQ(typed(), "UNSAVED");
            EXPECT_EQ(Count(trace.text(), "cut the loading of"), 0u) << trace.text();
        }
        if (c.move == Move::kLinkClicked) {
            EXPECT_EQ(desktop.Opened().size(), 1u);
        } else if (c.move == Move::kHistoryStep) {
            EXPECT_TRUE(desktop.Opened().empty());
        }
        EXPECT_EQ(Requests(web, "/outside.html"), 0u);
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        std::cout << "[ figures ] " << c.what << ": our page loaded " << started() - 1
                  << " more time(s), the field holds \"" << typed() << "\"\n";
    });
}

// The engine draws a page it has just shown only once the page has enough to show or its load has
// ended; until then it holds the mouse's events behind a pointer move. A page of ours whose body is
// shown once its pictures are there (transparent till then), one of them held by the server: a
// click on its field, made as the pointer comes to it, gives the field the keyboard, and the keys
// typed right after the click reach the field behind it.
TEST(NotDrawnGui, AClickOnAFieldOfAPageStillLoadingReachesItBeforeTheKeysAfterIt) {
    RunOnThread0([] {
        HttpTestServer web;
        const std::string picture = HeldPicture(web);
        const std::string page = FileUri(PagePath("cut/undrawn.html",
            "<html><body style='margin:0;opacity:0'><script>addEventListener('load', function () {"
            " document.body.style.opacity = 1; }); requestAnimationFrame(function () { console.log('drawn'); });"
            "</script><input id='note' style='position:absolute;left:350px;top:50px;width:200px;height:30px'>" +
            Registering("own") + picture + "</body></html>"));
        platform::ScopedTraceCapture trace;
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return ViewOf(view.control.get()) != nullptr; }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
        auto typed = [&] { return EvalScript(web_view, "document.getElementById('note').value"); };
        ASSERT_TRUE(RunUntil([&] {
            return Requests(web, "/slow.svg") == 1 &&
                   EvalScript(web_view, "(document.elementFromPoint(450, 65) || {}).id") == "note";
        })) << Join(view.seen.console);
        // The pointer comes from elsewhere in the view.
        PointerTo(590, 390);
        ClickAt(450, 65);
        Type("abc");
        ASSERT_TRUE(RunUntil([&] { return typed() == "abc"; }))
            << typed() << " " << FocusState(web_view, 450, 65) << "\n" << trace.text() << Join(view.seen.console);
        EXPECT_EQ(EvalScript(web_view, "document.readyState"), "interactive");
        const bool drawn = view.seen.Console("drawn");
        web.release_held();
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("page complete, picture 40"); }))
            << Join(view.seen.console);
        EXPECT_EQ(typed(), "abc");
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        std::cout << "[ figures ] the page was " << (drawn ? "" : "not ") << "drawn when the click reached its field\n";
    });
}

const CutCase kCutCases[] = {
    {"Picture_LinkClicked", "a picture, a link clicked", Pending::kPicture, Move::kLinkClicked, false},
    {"All_LinkClicked", "all of them, a link clicked", Pending::kAll, Move::kLinkClicked, false},
    {"All_TopMovedByScript", "all of them, the top moved by script", Pending::kAll, Move::kTopMovedByScript, false},
    {"All_HistoryStep", "all of them, a history step", Pending::kAll, Move::kHistoryStep, false},
    {"OwnScriptAfterTheField_LinkClicked", "our own script after the field typed in, a link clicked",
     Pending::kOwnScriptLast, Move::kLinkClicked, false},
    {"OwnScript_LinkClicked", "our own script, a link clicked", Pending::kOwnScript, Move::kLinkClicked, true},
    {"OwnScript_TopMovedByScript", "our own script, the top moved by script", Pending::kOwnScript,
     Move::kTopMovedByScript, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CutLoadGui, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
