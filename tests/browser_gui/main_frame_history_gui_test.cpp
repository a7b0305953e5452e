// A foreign document never walks our main frame through the history, to a foreign entry or to
// one of ours: tried in the real engine with foreign frames from a loopback server. Only the
// view's own return to our page steps back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// Our page sends its main frame to about:blank: the view goes back to it, and our page, shown again
// by the history (never from a back/forward cache), receives the program's calls.
TEST(MainFrameGui, OurPageShownAgainByHistoryReceivesTheProgramsCalls) {
    RunOnThread0([] {
        const std::string a = FileUri(PagePath("history/a.html", "<html><body>" + Registering("own") +
            "<script>addEventListener('pageshow', function (e) { console.log('a shown, kept ' + e.persisted); });"
            "</script></body></html>"));
        OwnView view(a);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("a shown, kept false"); }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        platform::ScopedTraceCapture trace;
        StartScript(web_view, "location.href = 'about:blank'");
        ASSERT_TRUE(RunUntil([&] {
            const char* uri = webkit_web_view_get_uri(web_view);
            return uri && uri == a && !webkit_web_view_is_loading(web_view) &&
                   Count(Join(view.seen.console), "a shown") == 2;
        })) << Join(view.seen.console) << trace.text();
        EXPECT_FALSE(view.seen.Console("a shown, kept true"));
        WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(web_view);
        EXPECT_EQ(webkit_back_forward_list_get_length(list), 2u);
        EXPECT_TRUE(webkit_back_forward_list_get_forward_item(list));
        EXPECT_EQ(Count(trace.text(), "refused a history navigation"), 0u) << trace.text();
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(a));
        std::cout << "[ figures ] our page shown again by going back: "
                  << (view.seen.Console("a shown, kept true") ? "from" : "not from")
                  << " the back/forward cache, its functions answer\n";
    });
}

// A foreign frame sends the top frame to about:blank on one click, and walks the history without
// a gesture once our page is back: our page comes back once, the history never shows the
// foreign entry again, and what the user typed after the return stays.
TEST(MainFrameGui, AForeignFrameCannotWalkTheHistoryIntoALoop) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/frame.html", HttpReply::Text(200,
            "<html><body style='margin:0;height:200px' onclick=\"top.location='about:blank'\">ad<script>"
            "console.log('frame ready ' + history.length);"
            "if (history.length > 1) setTimeout(function () { console.log('frame goes back'); history.back();"
            " setTimeout(function () { console.log('frame goes forward'); history.forward(); }, 300); }, 1000);"
            "</script></body></html>", "text/html"));
        const std::string page = FileUri(PagePath("history_loop.html",
            "<html><body style='margin:0'>" + Registering("own") +
            "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;width:300px;"
            "height:200px;border:0'></iframe><input id='note' style='position:absolute;left:350px;top:50px;"
            "width:200px;height:30px'><script>console.log('own loaded')</script></body></html>"));
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("frame ready 1"); }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
        platform::ScopedTraceCapture trace;
        auto loads = [&] { return Count(Join(view.seen.console), "own loaded"); };
        auto typed = [&] { return EvalScript(web_view, "document.getElementById('note').value"); };

        ClickAt(100, 100);
        ASSERT_TRUE(RunUntil([&] {
            const char* uri = webkit_web_view_get_uri(web_view);
            return loads() == 2 && uri && uri == page && Count(Join(view.seen.console), "frame ready") == 2;
        })) << trace.text() << Join(view.seen.console);
        ASSERT_TRUE(ClickToType(web_view, 450, 65, "note"));
        for (guint key : {GDK_KEY_k, GDK_KEY_e, GDK_KEY_p, GDK_KEY_t}) Key(key);
        ASSERT_TRUE(RunUntil([&] { return typed() == "kept"; })) << typed();

        // The frame's walk is over once the engine refused it, or once our page was loaded again.
        ASSERT_TRUE(RunUntil([&] {
            return Count(trace.text(), "refused a history navigation of the main frame") > 0 || loads() > 2;
        })) << trace.text() << Join(view.seen.console);
        ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(web_view); }));
        EXPECT_EQ(loads(), 2u) << trace.text();
        EXPECT_EQ(typed(), "kept");
        EXPECT_EQ(Count(trace.text(), "left the application's pages"), 1u) << trace.text();
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        std::cout << "[ figures ] one click in a frame that walks the history: our page loaded "
                  << loads() - 1 << " more time(s), history navigations refused "
                  << Count(trace.text(), "refused a history navigation") << "\n";
    });
}

// A second entry of our page in the history, and a foreign frame in it that, once the user has
// typed, steps back and forth every 300 ms without a gesture. No step moves the main frame: our
// page is not loaded again and the text stays. Loading our page again after its process died
// makes no second entry at all.
TEST(MainFrameGui, AForeignFrameNeverWalksOurPageThroughTheHistory) {
    enum class Second { kProcessDied, kLoadedAgain, kOpenedInPlace, kAnotherPage };
    struct Case {
        const char* what;
        Second second;
        unsigned entries;  // in the history once our page shows again
    };
    // The engine makes no entry for a load of the address shown: the others name another address.
    const Case cases[] = {{"our page's process died", Second::kProcessDied, 1},
                          {"the program loaded our page under a query", Second::kLoadedAgain, 2},
                          {"our page opened another of ours in place", Second::kOpenedInPlace, 2},
                          {"our page went to another of ours", Second::kAnotherPage, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnThread0([&c] {
            HttpTestServer web;
            HttpReply go = HttpReply::Text(200, "go");
            go.hold = true;
            web.on("/walk", go);
            web.on("/frame.html", HttpReply::Text(200,
                "<html><body>ad<script>console.log('frame ready');"
                "fetch('/walk').then(function () { var n = 0; setInterval(function () {"
                " ++n; console.log('walk ' + n); history.go(n % 2 ? -1 : 1); }, 300); });"
                "</script></body></html>", "text/html"));
            const std::string body = "<html><body style='margin:0'>" + Registering("own") +
                "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;width:300px;"
                "height:200px;border:0'></iframe><div id='note' contenteditable style='position:absolute;"
                "left:350px;top:50px;width:200px;height:30px'></div><script>console.log('own loaded')</script>"
                "</body></html>";
            const std::string first = FileUri(PagePath("walk/first.html", body));
            const std::string second = FileUri(PagePath("walk/second.html", body));
            const std::string page = c.second == Second::kProcessDied  ? first
                                     : c.second == Second::kLoadedAgain ? first + "?again"
                                                                        : second;
            OwnView view(first);
            view.control->SetBeforePopupCallback([](const std::u16string&) { return true; });
            auto loads = [&] { return Count(Join(view.seen.console), "own loaded"); };
            auto shown = [&](size_t n) {
                return RunUntil([&] {
                    WebKitWebView* v = ViewOf(view.control.get());
                    const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
                    return loads() == n && Count(Join(view.seen.console), "frame ready") == n && uri &&
                           uri == (n == 1 ? first : page) && !webkit_web_view_is_loading(v);
                });
            };
            ASSERT_TRUE(shown(1));
            WebKitWebView* web_view = ViewOf(view.control.get());
            switch (c.second) {
                case Second::kProcessDied: webkit_web_view_terminate_web_process(web_view); break;
                case Second::kLoadedAgain: view.control->Navigate(page); break;
                case Second::kOpenedInPlace: StartScript(web_view, "window.open('second.html')"); break;
                case Second::kAnotherPage: StartScript(web_view, "location.href = 'second.html'"); break;
            }
            ASSERT_TRUE(shown(2)) << Join(view.seen.console);
            WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(web_view);
            const unsigned entries = webkit_back_forward_list_get_length(list);
            EXPECT_EQ(entries, c.entries);
            ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
            auto typed = [&] { return EvalScript(web_view, "document.getElementById('note').textContent"); };
            ASSERT_TRUE(ClickToType(web_view, 450, 65, "note"));
            for (guint key : {GDK_KEY_k, GDK_KEY_e, GDK_KEY_p, GDK_KEY_t}) Key(key);
            ASSERT_TRUE(RunUntil([&] { return typed() == "kept"; })) << typed();

            platform::ScopedTraceCapture trace;
            web.release_held();
            // Four steps of the frame in the document it walked from, or our page loaded again.
            ASSERT_TRUE(RunUntil([&] { return view.seen.Console("walk 4") || loads() > 2; }))
                << Join(view.seen.console);
            const size_t refused = Count(trace.text(), "refused a history navigation of the main frame");
            // With a second entry, every step back is asked about and refused.
            if (c.entries > 1) {
                EXPECT_TRUE(RunUntil([&] {
                    return Count(trace.text(), "refused a history navigation of the main frame") >= 2 || loads() > 2;
                })) << trace.text();
            }
            EXPECT_EQ(loads(), 2u) << trace.text();
            EXPECT_EQ(typed(), "kept");
            ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
            std::cout << "[ figures ] " << c.what << ": " << entries << " entr"
                      << (entries == 1 ? "y" : "ies") << ", a frame's 4 steps: history navigations refused "
                      << refused << ", our page loaded " << loads() - 2 << " more time(s)\n";
        });
    }
}

// A foreign frame steps back while our page's parser still waits for a script of our page: the
// engine stops the page's loads, the script and the parser with them, before it asks about the
// step, which is refused. Our page is loaded again once; a frame that steps back in every load of
// it gets no second load.
TEST(MainFrameGui, AHistoryStepRefusedWhileOurPageLoadsLoadsItAgainOnce) {
    struct Case {
        const char* what;
        bool every_load;
    };
    const Case cases[] = {{"a frame that steps back once", false}, {"a frame that steps back in every load", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnThread0([&c] {
            HttpTestServer web;
            HttpReply own_script = HttpReply::Text(200, "console.log('own script ran')", "text/javascript");
            own_script.hold = true;
            web.on("/own.js", own_script);
            auto served = std::make_shared<std::atomic<int>>(0);
            const bool every = c.every_load;
            web.on("/frame.html", [served, every](const HttpRequest&) {
                const bool step = every || (*served)++ == 0;
                return HttpReply::Text(200, std::string("<html><body>ad<script>console.log('frame ready');") +
                    (step ? "console.log('frame steps back'); history.back();" : "") + "</script></body></html>",
                    "text/html");
            });
            const std::string a = FileUri(
                PagePath("cut_by_step/a.html", "<html><body><script>console.log('a loaded')</script></body></html>"));
            const std::string b = FileUri(PagePath("cut_by_step/b.html", "<html><body>" + Registering("own") +
                "<script>console.log('b started')</script><iframe src='" + web.url("/frame.html") + "'></iframe>"
                "<script src='" + web.url("/own.js") + "'></script><script>console.log('b loaded')</script>"
                "</body></html>"));
            OwnView view(a);
            ASSERT_TRUE(RunUntil([&] {
                WebKitWebView* v = ViewOf(view.control.get());
                const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
                return uri && uri == a && !webkit_web_view_is_loading(v);
            }));
            WebKitWebView* web_view = ViewOf(view.control.get());
            platform::ScopedTraceCapture trace;
            auto loads = [&] { return Count(Join(view.seen.console), "b started"); };
            auto refused = [&] { return Count(trace.text(), "refused a history navigation of the main frame"); };
            StartScript(web_view, "location.href = 'b.html'");
            const size_t steps = c.every_load ? 2 : 1;
            // The steps were refused, and our page loads again or was left as it was; or a step went.
            ASSERT_TRUE(RunUntil([&] {
                const bool settled = (loads() == 2 && Count(Join(view.seen.console), "frame ready") == 2) ||
                                     !webkit_web_view_is_loading(web_view);
                return (refused() >= steps && settled) || loads() > 2 ||
                       Count(Join(view.seen.console), "a loaded") > 1;
            })) << trace.text() << Join(view.seen.console);
            ASSERT_EQ(Count(Join(view.seen.console), "a loaded"), 1u) << "a step moved the main frame";
            ASSERT_EQ(loads(), 2u) << trace.text();
            web.release_held();
            if (!c.every_load) {
                ASSERT_TRUE(RunUntil([&] { return view.seen.Console("b loaded"); })) << Join(view.seen.console);
            }
            ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(web_view); }));
            EXPECT_EQ(loads(), 2u) << trace.text();
            EXPECT_EQ(refused(), steps) << trace.text();
            EXPECT_EQ(Count(trace.text(), "cut the loading of"), 1u) << trace.text();
            ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(b));
            std::cout << "[ figures ] " << c.what << " while our page loads: steps refused " << refused()
                      << ", our page loaded " << loads() - 1 << " more time(s), "
                      << (view.seen.Console("b loaded") ? "complete" : "left cut") << "\n";
        });
    }
}

}  // namespace
