// Our views keep their main frame on our pages, and the program's page calls reach only our own
// documents: tried as hostile pages would, in the real engine, with pages from a loopback server.
// Addresses the user asked for go to the desktop's default browser, which here is a script that
// writes down what it was given (the user's default handler, set in the test's own home).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/own_view.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// The attack as first seen: a foreign page in the main frame registers the names the program calls
// with the login record, a clipping and menu events. Without the view's rule (a bare view), the
// page is there, and still nothing is registered and nothing reaches it.
TEST(MainFrameGui, AForeignDocumentRegistersNothingAndReceivesNothing) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/evil.html", HttpReply::Text(200, "<html><body>evil" + Registering("evil") + "</body></html>",
                                             "text/html"));
        PageHost bare;
        platform::ScopedTraceCapture trace;
        ASSERT_TRUE(bare.Load(web.url("/evil.html")));
        ASSERT_TRUE(bare.WaitForConsole(std::string("evil refused ") + kFunctions[2] +
                                        ": Failed to register function."));
        for (const char* name : kFunctions) {
            const auto frame = bare.browser()->MainFrame();
            ASSERT_TRUE(frame);
            EXPECT_TRUE(bare.bridge.SendPageCall(name, "{\"token\":\"secret\"}", &*frame, nullptr));
        }
        RunFor(std::chrono::milliseconds(500));
        size_t refused = 0, delivered = 0;
        for (const std::string& line : bare.console) {
            refused += line.rfind("evil refused ", 0) == 0;
            delivered += line.rfind("evil got ", 0) == 0;
        }
        EXPECT_EQ(refused, 3u);
        EXPECT_EQ(delivered, 0u);
        std::cout << "[ figures ] bare view: foreign registrations refused " << refused << ", calls delivered "
                  << delivered << "\n";

        // The same inside our page, from a foreign frame: refused; calls aimed at that frame find nothing.
        OwnView view(FileUri(PagePath("with_frame.html",
            "<html><body>ours" + Registering("own") + "<iframe name='ad' src='" + web.url("/evil.html") +
            "'></iframe></body></html>")));
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console(std::string("evil refused ") + kFunctions[2] +
                                                            ": Failed to register function."); }));
        ASSERT_TRUE(view.seen.Console(std::string("own registered ") + kFunctions[2]));
        const auto to_frame = view.CallAll(u"ad");
        const auto to_main = view.CallAll();
        ASSERT_TRUE(RunUntil([&] { return to_main->size() == 3; }));
        RunFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(to_frame->empty());
        size_t frame_refused = 0;
        for (const std::string& line : view.seen.console) {
            EXPECT_NE(line.rfind("evil got ", 0), 0u) << line;
            frame_refused += line.rfind("evil refused ", 0) == 0;
        }
        EXPECT_EQ(frame_refused, 3u);
        for (const std::string& answer : *to_main) EXPECT_EQ(answer, "{\"seen\":\"own\"}");
        EXPECT_EQ(Count(trace.text(), "refused to a page that is not the application's"), 0u)
            << "the refusals are the web process's";
    });
}

// Our page moves its main frame to a foreign page on its own (no click): dropped with one trace
// line; the view keeps our page, whose functions still answer, and the foreign page never runs.
TEST(MainFrameGui, AForeignMainFrameNavigationWithoutAClickIsDropped) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/evil.html", HttpReply::Text(200, "<html><body>evil" + Registering("evil") + "</body></html>",
                                             "text/html"));
        DesktopBrowser desktop;
        std::string tries = "[";
        const char* const tries_how[] = {"location.href = u", "location.replace(u)", "window.open(u, '_self')",
                                         "window.open(u)", "document.body.insertAdjacentHTML('beforeend', "
                                         "'<meta http-equiv=refresh content=\"0;url=' + u + '\">')"};
        for (const char* how : tries_how) tries += std::string("function (u) { ") + how + "; },";
        tries += "]";
        const std::string page = FileUri(PagePath("main.html", "<html><body>ours" + Registering("own") +
            "<script>var tries = " + tries + "; var n = 0;"
            "function next() { if (n == tries.length) { console.log('tried all'); return; }"
            " console.log('try ' + n); tries[n++]('" + web.url("/evil.html") + "'); }</script></body></html>"));
        platform::ScopedTraceCapture trace;
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console(std::string("own registered ") + kFunctions[2]); }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        auto drops = [&] { return Count(trace.text(), "dropped a navigation away from the application's pages"); };
        // Each from the page's own timer (no user gesture behind it), once the one before was decided:
        // a navigation that starts while another is under way stops that one before it asks anything.
        for (size_t i = 0; i <= std::size(tries_how); ++i) {
            StartScript(web_view, "setTimeout(next, 0)");
            ASSERT_TRUE(RunUntil([&] { return drops() > i || view.seen.Console("tried all"); })) << trace.text();
        }
        ASSERT_TRUE(view.seen.Console("tried all"));
        RunFor(std::chrono::milliseconds(500));
        const std::string text = trace.text();
        const size_t dropped = Count(text, "dropped a navigation away from the application's pages");
        EXPECT_EQ(dropped, 5u) << text;
        EXPECT_EQ(Count(text, "opened outside"), 0u) << text;
        EXPECT_TRUE(desktop.Opened().empty());
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        // Decided before anything was asked of the foreign server.
        EXPECT_EQ(Requests(web, "/evil.html"), 0u);
        std::cout << "[ figures ] navigations dropped " << dropped << ", requests that reached the foreign page "
                  << Requests(web, "/evil.html") << "\n";
    });
}

// What the user clicks goes to the default browser: a link of our page, and a foreign frame
// inside our page that moves the top frame after one click in it. Our view stays where it was.
TEST(MainFrameGui, WhatTheUserClicksOpensOutsideAndTheViewStays) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/evil.html", HttpReply::Text(200, "<html><body>evil" + Registering("evil") + "</body></html>",
                                             "text/html"));
        web.on("/frame.html", HttpReply::Text(200,
            "<html><body style='margin:0'><div style='width:300px;height:200px;background:#c00'"
            " onclick=\"top.location = '" + web.url("/evil.html?from=frame") + "'\">ad</div>"
            "<script>console.log('frame ready')</script></body></html>", "text/html"));
        DesktopBrowser desktop;
        const std::string page = FileUri(PagePath("clicks.html",
            "<html><body style='margin:0'>" + Registering("own") +
            "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;width:300px;"
            "height:200px;border:0'></iframe>"
            "<a href='" + web.url("/evil.html?from=link") + "' style='position:absolute;left:350px;top:50px;"
            "display:block;width:200px;height:100px;background:#00c'>link</a></body></html>"));
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("frame ready"); }));
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(ViewOf(view.control.get())), ui::Rect(0, 0, 600, 400)));
        platform::ScopedTraceCapture trace;

        PointerTo(100, 100);
        RunFor(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(desktop.WaitOpened(1)) << trace.text();

        PointerTo(450, 100);
        RunFor(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(desktop.WaitOpened(2)) << trace.text();
        RunFor(std::chrono::milliseconds(300));

        EXPECT_EQ(desktop.Opened(),
                  (std::vector<std::string>{web.url("/evil.html?from=frame"), web.url("/evil.html?from=link")}));
        // Only the default browser fetches them: a link that works once is still unspent there.
        EXPECT_EQ(Requests(web, "/evil.html"), 0u);
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        std::cout << "[ figures ] navigations opened outside " << Count(trace.text(), "opened outside")
                  << ", requests that reached the foreign page " << Requests(web, "/evil.html") << "\n";
    });
}

// A foreign frame's click handler that opens address after address gets one of them opened
// outside per click; a mail address that names a local file to attach is never handed over.
TEST(MainFrameGui, OneClickOpensAtMostOneAddressOutside) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/evil.html", HttpReply::Text(200, "<html><body>evil</body></html>", "text/html"));
        const std::string evil = web.url("/evil.html?n=");
        web.on("/frame.html", HttpReply::Text(200,
            "<html><body style='margin:0'><div id='ad' style='width:300px;height:200px;background:#c00'>ad</div>"
            "<script>var clicks = 0; document.getElementById('ad').onclick = function () {"
            " ++clicks;"
            " if (clicks == 1) { window.open('mailto:a@example.org?attach=/etc/passwd');"
            "                    window.open('mailto:a@example.org?subject=hi'); }"
            " else { for (var i = 0; i < 50; ++i) window.open('" + evil + "' + i); }"
            " console.log('click ' + clicks + ' handled'); };"
            "console.log('frame ready')</script></body></html>", "text/html"));
        DesktopBrowser desktop;
        const std::string page = FileUri(PagePath("one_per_click.html",
            "<html><body style='margin:0'>" + Registering("own") +
            "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;width:300px;"
            "height:200px;border:0'></iframe></body></html>"));
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("frame ready"); }));
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(ViewOf(view.control.get())), ui::Rect(0, 0, 600, 400)));
        platform::ScopedTraceCapture trace;
        // Every address the frame asked for was decided: opened outside or dropped.
        auto decided = [&] {
            const std::string text = trace.text();
            return Count(text, "opened outside") +
                   Count(text, "dropped a navigation away from the application's pages");
        };
        auto click = [] {
            PointerTo(100, 100);
            RunFor(std::chrono::milliseconds(50));
            XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
            XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
            XFlush(XDisplay());
        };
        auto opened = [&] { return Count(trace.text(), "opened outside"); };

        click();
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("click 1 handled") && decided() >= 2; })) << trace.text();
        const size_t first = opened();
        EXPECT_EQ(first, 1u);
        click();
        // Each opening outside holds the engine up a while: a second one is enough to know.
        ASSERT_TRUE(RunUntil([&] {
            return (view.seen.Console("click 2 handled") && decided() >= 52) || opened() > first + 1;
        })) << trace.text();
        const size_t second = opened() - first;
        EXPECT_EQ(second, 1u);
        ASSERT_TRUE(desktop.WaitOpened(2));
        std::vector<std::string> handed = desktop.Opened();
        std::sort(handed.begin(), handed.end());  // two programs: their writes may cross
        EXPECT_EQ(handed, (std::vector<std::string>{evil + "0", "mailto:a@example.org?subject=hi"}));
        std::cout << "[ figures ] addresses opened outside: a click asking for a mail address attaching /etc/passwd "
                     "and a plain one "
                  << first << ", a click asking for 50 web addresses " << second << "\n";
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
    });
}

// Our pages still move among themselves, by script and by a click, and frames inside them load
// from anywhere.
TEST(MainFrameGui, OurPagesNavigateAmongThemselves) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/inner.html", HttpReply::Text(200, "<html><body><script>console.log('inner loaded')</script></body></html>",
                                              "text/html"));
        DesktopBrowser desktop;
        const std::string b = FileUri(PagePath("pages/b.html",
            "<html><body style='margin:0'><a href='c.html' style='display:block;width:600px;height:400px'>c</a>"
            "<script>console.log('b loaded')</script></body></html>"));
        const std::string c = FileUri(PagePath("pages/c.html",
            "<html><body><iframe src='" + web.url("/inner.html") + "'></iframe>"
            "<script>console.log('c loaded')</script></body></html>"));
        const std::string a = FileUri(PagePath("pages/a.html",
            "<html><body><script>console.log('a loaded'); setTimeout(function () { location.href = 'b.html'; }, 50);"
            "</script></body></html>"));
        OwnView view(a);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("b loaded"); }));
        EXPECT_TRUE(RunUntil([&] { return view.control->url() == b; })) << view.control->url();
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(ViewOf(view.control.get())), ui::Rect(0, 0, 600, 400)));
        PointerTo(300, 200);
        RunFor(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("c loaded") && view.seen.Console("inner loaded"); }));
        EXPECT_TRUE(RunUntil([&] { return view.control->url() == c; })) << view.control->url();
        RunFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(desktop.Opened().empty());
    });
}

// Addresses that load without a response (about:, data:, blob:), aimed at the top frame by a
// foreign frame after one click in it: our page comes back each time with one trace line, and a
// dead page process later loads our page, not what the frame asked for.
TEST(MainFrameGui, AFrameCannotLeaveTheMainFrameOnAnAddressWithoutAResponse) {
    RunOnThread0([] {
        HttpTestServer web;
        // Script expressions for the addresses, and what they are called in the figures.
        const std::vector<std::pair<std::string, std::string>> targets = {
            {"about:blank", "'about:blank'"},
            {"data:", "\"data:text/html,<script>console.log('evil data')<\\/script>\""},
            {"blob:", "URL.createObjectURL(new Blob([\"<script>console.log('evil blob')<\\/script>\"],"
                      " {type: 'text/html'}))"},
        };
        // Each load of the frame aims at the next address.
        auto served = std::make_shared<std::atomic<size_t>>(0);
        web.on("/frame.html", [served, targets](const HttpRequest&) {
            const size_t n = std::min((*served)++, targets.size() - 1);
            return HttpReply::Text(200,
                "<html><body style='margin:0'><div style='width:300px;height:200px;background:#c00'>ad</div><script>"
                "document.body.addEventListener('click', function () { top.location = " + targets[n].second + "; });"
                "console.log('frame ready')</script></body></html>", "text/html");
        });
        const std::string page = FileUri(PagePath("blank_target.html", "<html><body style='margin:0'>" +
            Registering("own") + "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;"
            "top:0;width:300px;height:200px;border:0'></iframe></body></html>"));
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] { return view.seen.Console("frame ready"); }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
        platform::ScopedTraceCapture trace;
        auto lines = [&] { return Count(trace.text(), "browser control: "); };
        auto ready = [&] { return Count(Join(view.seen.console), "frame ready"); };
        auto registered = [&] {
            return Count(Join(view.seen.console), std::string("own registered ") + kFunctions[2]);
        };
        auto back_on_page = [&](size_t frames) {
            return RunUntil([&] {
                const char* uri = webkit_web_view_get_uri(web_view);
                return uri && uri == page && ready() >= frames && !webkit_web_view_is_loading(web_view);
            });
        };
        for (size_t i = 0; i < targets.size(); ++i) {
            // A frame for this round's address: our page is loaded again, by the view or here.
            if (ready() < i + 1) view.control->Navigate(page);
            ASSERT_TRUE(back_on_page(i + 1));
            PointerTo(100, 100);
            RunFor(std::chrono::milliseconds(50));
            XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
            XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
            XFlush(XDisplay());
            ASSERT_TRUE(RunUntil([&] { return lines() > i; }))
                << targets[i].first << ": no trace line; the view is on "
                << (webkit_web_view_get_uri(web_view) ?: "nothing") << "\n" << Join(view.seen.console) << trace.text();
            ASSERT_TRUE(back_on_page(0)) << targets[i].first << " left the view on "
                                             << (webkit_web_view_get_uri(web_view) ?: "nothing");
            const std::string text = trace.text();
            const size_t reloaded = text.rfind("left the application's pages");
            std::cout << "[ figures ] the top frame sent to " << targets[i].first << " ended on our page ("
                      << (reloaded != std::string::npos &&
                                  text.find("dropped a navigation", reloaded) == std::string::npos
                              ? "loaded again"
                              : "navigation dropped")
                      << ")\n";
        }
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(lines(), targets.size()) << trace.text();
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));

        const size_t before = registered();
        webkit_web_view_terminate_web_process(web_view);
        ASSERT_TRUE(RunUntil([&] { return registered() > before; }));
        ASSERT_TRUE(back_on_page(0));
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
    });
}



// A click that asks for an address outside while our page still waits for a slow picture, and
// with a request of its own in flight: the address opens outside once, and our page is not loaded
// again. A link of our page leaves it as it was and it finishes loading; a foreign frame's move
// of the top frame is refused only once the engine has cut the page's loads, and the picture and
// the request stay cut: the page was there to use.
TEST(MainFrameGui, AnOutsideAddressClickedWhileOurPageLoadsLeavesItLoaded) {
    struct Case {
        const char* what;
        bool from_frame;
    };
    const Case cases[] = {{"a link of our page", false}, {"a foreign frame moving the top frame", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOnThread0([&c] {
            HttpTestServer web;
            const std::string picture = HeldPicture(web);
            web.on("/data", HeldForAnyOrigin("fresh"));
            const std::string outside = web.url("/outside.html");
            web.on("/frame.html", HttpReply::Text(200,
                "<html><body style='margin:0;height:200px' onclick=\"top.location = '" + outside + "'\">ad"
                "<script>console.log('frame ready')</script></body></html>", "text/html"));
            DesktopBrowser desktop;
            const std::string area = "position:absolute;left:0;top:0;width:300px;height:200px;border:0;display:block";
            const std::string page = FileUri(PagePath("loading_click.html",
                "<html><body style='margin:0'>" + Registering("own") +
                (c.from_frame ? "<iframe src='" + web.url("/frame.html") + "' style='" + area + "'></iframe>"
                              : "<a href='" + outside + "' style='" + area + ";background:#00c'>out</a>") +
                "<script>fetch('" + web.url("/data") + "').then(function (r) { return r.text(); }).then("
                "function (t) { console.log('fetched ' + t); }, function (e) { console.log('fetch failed ' + e); });"
                "console.log('link ready');</script>" + picture + "</body></html>"));
            OwnView view(page);
            // Our page waits for both.
            ASSERT_TRUE(RunUntil([&] {
                return view.seen.Console("link ready") && (!c.from_frame || view.seen.Console("frame ready")) &&
                       Requests(web, "/slow.svg") == 1 && Requests(web, "/data") == 1;
            }));
            WebKitWebView* web_view = ViewOf(view.control.get());
            ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
            platform::ScopedTraceCapture trace;
            auto loads = [&] { return Count(Join(view.seen.console), "link ready"); };

            LoadEvents events(web_view);

            ClickAt(100, 100);
            ASSERT_TRUE(desktop.WaitOpened(1)) << trace.text() << Join(view.seen.console);
            if (c.from_frame) {
                // The refused navigation is over; a load of our page would have started inside its end.
                ASSERT_TRUE(RunUntil([&] { return events.EndedWithoutADocument(); })) << trace.text();
                EXPECT_EQ(events.Started(), 1u) << trace.text();
            }
            web.release_held();
            ASSERT_TRUE(RunUntil([&] {
                return !webkit_web_view_is_loading(web_view) &&
                       (c.from_frame || view.seen.Console("page complete, picture 40"));
            })) << Join(view.seen.console) << trace.text();
            if (!c.from_frame) {
                EXPECT_TRUE(RunUntil([&] { return view.seen.Console("fetched fresh"); })) << Join(view.seen.console);
            }
            EXPECT_EQ(loads(), 1u) << trace.text();
            EXPECT_EQ(Count(trace.text(), "cut the loading of"), 0u) << trace.text();
            EXPECT_EQ(desktop.Opened(), std::vector<std::string>{outside});
            EXPECT_EQ(Requests(web, "/outside.html"), 0u);
            ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        });
    }
}

// Our page has loaded and keeps a long-poll request open; the user typed into it and then clicks
// a foreign frame's link that aims an outside address at the top frame. The address opens outside
// once, and our page stays as it was: the engine cut only a request, not the page's own load.
TEST(MainFrameGui, AnOutsideLinkOfAFrameLeavesOurLoadedPageAsItWas) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/poll", HeldForAnyOrigin("news"));
        const std::string outside = web.url("/outside.html");
        web.on("/frame.html", HttpReply::Text(200,
            "<html><body style='margin:0'><a href='" + outside + "' target='_top' style='display:block;width:300px;"
            "height:200px;background:#c00'>ad</a><script>console.log('frame ready')</script></body></html>",
            "text/html"));
        DesktopBrowser desktop;
        const std::string page = FileUri(PagePath("long_poll.html",
            "<html><body style='margin:0'>" + Registering("own") +
            "<iframe src='" + web.url("/frame.html") + "' style='position:absolute;left:0;top:0;width:300px;"
            "height:200px;border:0'></iframe><input id='note' style='position:absolute;left:350px;top:50px;"
            "width:200px;height:30px'><script>addEventListener('load', function () {"
            " var poll = new XMLHttpRequest(); poll.open('GET', '" + web.url("/poll") + "');"
            " poll.onloadend = function () { console.log('poll ended ' + poll.status); }; poll.send();"
            " console.log('own loaded'); });</script></body></html>"));
        OwnView view(page);
        ASSERT_TRUE(RunUntil([&] {
            return view.seen.Console("own loaded") && view.seen.Console("frame ready") &&
                   Requests(web, "/poll") == 1;
        }));
        WebKitWebView* web_view = ViewOf(view.control.get());
        ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(web_view); }));
        ASSERT_TRUE(WaitPlaced(GTK_WIDGET(web_view), ui::Rect(0, 0, 600, 400)));
        auto loads = [&] { return Count(Join(view.seen.console), "own loaded"); };
        auto typed = [&] { return EvalScript(web_view, "document.getElementById('note').value"); };
        ASSERT_TRUE(ClickToType(web_view, 450, 65, "note"));
        for (guint key : {GDK_KEY_k, GDK_KEY_e, GDK_KEY_p, GDK_KEY_t}) Key(key);
        ASSERT_TRUE(RunUntil([&] { return typed() == "kept"; })) << typed();

        platform::ScopedTraceCapture trace;
        LoadEvents events(web_view);
        ClickAt(100, 100);
        ASSERT_TRUE(desktop.WaitOpened(1)) << trace.text() << Join(view.seen.console);
        // The refused navigation is over; a load of our page would have started inside its end.
        ASSERT_TRUE(RunUntil([&] { return events.EndedWithoutADocument(); })) << trace.text();
        ASSERT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(web_view); }));
        const bool poll_cut = view.seen.Console("poll ended 0");
        EXPECT_EQ(loads(), 1u) << trace.text();
        EXPECT_EQ(events.Started(), 1u) << trace.text();
        EXPECT_EQ(typed(), "kept");
        EXPECT_EQ(desktop.Opened(), std::vector<std::string>{outside});
        EXPECT_EQ(Requests(web, "/outside.html"), 0u);
        ASSERT_NO_FATAL_FAILURE(view.ExpectStillOn(page));
        std::cout << "[ figures ] an outside link of a frame clicked with a long poll open: opened outside "
                  << desktop.Opened().size() << ", the poll " << (poll_cut ? "cut by the engine" : "left open")
                  << ", our page loaded " << loads() - 1 << " more time(s)\n";
    });
}

}  // namespace
