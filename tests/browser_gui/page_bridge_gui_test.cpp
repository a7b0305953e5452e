// The page bridge with the real engine: pages in a test resources folder, a plain GTK window.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "platform/trace.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

// Gives a test page the function report(tag), which makes an answer callback that logs its two
// arguments as one JSON array: report('root') called with true and {root: 1} logs
// root:[true,{"root":1}]. The tests compare whole console lines, so a change of this format breaks
// their expectations. It has to stand before the page scripts that call report.
const char kReport[] =
    "<script>function report(tag) { return function (ok, v) {"
    " console.log(tag + ':' + JSON.stringify([ok, v])); }; }</script>";

// Registered during static initialization, so its SetUp runs before the first test; GoogleTest
// takes ownership of the object. Page() depends on that SetUp, which fills in res_.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

std::string Page(const std::string& name, const std::string& html) {
    const fs::path p = EngineEnvironment::res_ / name;
    write_file(p, html);
    return FileUri(p.string());
}

// A native function that answers success with the very text it was given, and first records that
// text when `seen` is not null. The pointer is captured, not the vector, so the vector has to live
// as long as calls can arrive.
vux_comp::NativeFunction Echo(std::vector<std::string>* seen) {
    return [seen](const std::string& p, vux_comp::NativeReply r) {
        if (seen) seen->push_back(p);
        r(true, p);
    };
}

// Counts newline characters, so a last line without one would not be counted.
size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST(PageBridgeGui, EveryFrameHasTheObjectBeforeItsOwnScripts) {
    RunOnThread0([] {
        PageHost host;
        // Written before the main page, whose iframe loads it by relative name. An object that
        // came too late would make either script log "undefined" in place of "object", and the
        // wait for the exact line would run out.
        Page("child.html", "<html><head><script>console.log('child:' + typeof VuxCefWebInstance)</script></head></html>");
        const auto main = Page("main.html", "<html><head><script>console.log('main:' + typeof VuxCefWebInstance)"
                                            "</script></head><body><iframe src='child.html'></iframe></body></html>");
        ASSERT_TRUE(host.Load(main));
        EXPECT_TRUE(host.WaitForConsole("main:object"));
        EXPECT_TRUE(host.WaitForConsole("child:object"));
    });
}

TEST(PageBridgeGui, CallsReachNativeFunctionsAndAnswersReachThePage) {
    RunOnThread0([] {
        PageHost host;
        std::vector<std::string> root_params, echo_params;
        // One function is registered with this browser and the next with a null browser; the page
        // must reach both.
        host.bridge.RegisterNativeFunction("kesto_get_root_entry", [&](const std::string& p, vux_comp::NativeReply r) {
            root_params.push_back(p);
            r(true, "{\"root\":1}");
        }, host.browser().get());
        host.bridge.RegisterNativeFunction("echo", Echo(&echo_params), nullptr);
        ASSERT_TRUE(host.Load(Page("calls.html", std::string("<html><head>") + kReport + "</head></html>")));
        // Three shapes of call: no parameters, an object, and a name that was never registered.
        // The call without parameters reaches the native side as "{}", as checked below. The
        // closing 1 gives Eval a plain value to turn into text.
        host.Eval("VuxCefWebInstance.call('kesto_get_root_entry', report('root'));"
                  "VuxCefWebInstance.call('echo', {a: 1}, report('echo'));"
                  "VuxCefWebInstance.call('nope', report('nope')); 1");
        EXPECT_TRUE(host.WaitForConsole("root:[true,{\"root\":1}]"));
        EXPECT_TRUE(host.WaitForConsole("echo:[true,{\"a\":1}]"));
        EXPECT_TRUE(host.WaitForConsole("nope:[false,{\"message\":\"Function does not exist.\"}]"));
        EXPECT_EQ(root_params, std::vector<std::string>{"{}"});
        EXPECT_EQ(echo_params, std::vector<std::string>{"{\"a\":1}"});

        // The script object's errors are thrown; the members return undefined.
        const char* kThrown = "(function (f) { try { return String(f()); } catch (e) { return String(e); } })";
        // Wraps `body` in a function and turns either its return value or what it throws into
        // text, so "undefined" means it returned normally and "Error: ..." means it threw.
        auto thrown = [&](const std::string& body) { return host.Eval(std::string(kThrown) + "(function () { " + body + " })"); };
        EXPECT_EQ(thrown("return VuxCefWebInstance.call('echo', {a: 1});"), "Error: Invalid arguments.");
        EXPECT_EQ(thrown("return VuxCefWebInstance.call('echo');"), "Error: Invalid arguments.");
        EXPECT_EQ(thrown("return VuxCefWebInstance.register(5, function () {});"), "Error: Invalid arguments.");
        // The order of these two lines matters: the first registration of 'r' succeeds, and only
        // then does the second fail as a duplicate in the same page.
        EXPECT_EQ(thrown("return VuxCefWebInstance.register('r', function () {});"), "undefined");
        EXPECT_EQ(thrown("return VuxCefWebInstance.register('r', function () {});"), "Error: Failed to register function.");
        EXPECT_EQ(thrown("return typeof call + typeof register;"), "undefinedundefined");
        // Leaves time for a call that was wrongly sent despite its exception to arrive. The count
        // must stay at 1, from the valid echo call at the top.
        RunFor(std::chrono::milliseconds(100));
        EXPECT_EQ(echo_params.size(), 1u);
    });
}

TEST(PageBridgeGui, OnlyTheApplicationsOwnPagesAreAnswered) {
    RunOnThread0([] {
        HttpTestServer web;
        // The same page is served for whatever path is asked, so its script tells its two uses
        // apart by window === top: it logs "web false" inside the iframe and "web true" when
        // loaded as the main page.
        web.set_default([](const HttpRequest&) {
            return HttpReply::Text(200, std::string("<html><head>") + kReport +
                                            "<script>VuxCefWebInstance.call('echo', {w: 1}, report('web ' + (window === top)));"
                                            "</script></head></html>", "text/html; charset=utf-8");
        });
        PageHost host;
        std::vector<std::string> seen;
        host.bridge.RegisterNativeFunction("echo", Echo(&seen), nullptr);
        Page("own_child.html", std::string("<html><head>") + kReport +
                                   "<script>VuxCefWebInstance.call('echo', {o: 1}, report('own child'));</script></head></html>");
        const auto main = Page("own.html", "<html><body><iframe src='own_child.html'></iframe><iframe src='" +
                                               web.origin() + "/page.html'></iframe></body></html>");
        // Capture starts before the first load so that both refusals fall into it: one from the
        // foreign iframe, one from the foreign main page. The own child's call must add no line,
        // hence exactly two.
        platform::ScopedTraceCapture trace;
        ASSERT_TRUE(host.Load(main));
        EXPECT_TRUE(host.WaitForConsole("own child:[true,{\"o\":1}]"));
        EXPECT_TRUE(host.WaitForConsole("web false:[false,{\"message\":\"Function does not exist.\"}]"));
        ASSERT_TRUE(host.Load(web.origin() + "/main.html"));
        EXPECT_TRUE(host.WaitForConsole("web true:[false,{\"message\":\"Function does not exist.\"}]"));
        // The native function ran for the own child alone; the refused calls never got as far as
        // recording {"w":1}.
        EXPECT_EQ(seen, std::vector<std::string>{"{\"o\":1}"});
        const std::string text = trace.text();
        EXPECT_EQ(Lines(text), 2u) << text;
        EXPECT_NE(text.find("\"echo\" refused to a page that is not the application's: " + web.origin() + "/page.html"),
                  std::string::npos);
        EXPECT_NE(text.find(web.origin() + "/main.html"), std::string::npos);
    });
}

TEST(PageBridgeGui, NativeCallsPageFunctionsInFrames) {
    RunOnThread0([] {
        PageHost host;
        // Both frames register the same name but answer differently, {b: 2} here and {a: p.n} in
        // the outer page, so the answer shows which frame a call really reached.
        Page("inner.html", "<html><head><script>VuxCefWebInstance.register('jsf_x', function (p) {"
                           " console.log('inner ran ' + JSON.stringify(p)); return {b: 2}; });</script></head></html>");
        ASSERT_TRUE(host.Load(Page("outer.html",
            "<html><head><script>VuxCefWebInstance.register('jsf_x', function (p) { return {a: p.n}; });"
            "</script></head><body><iframe name='inner' src='inner.html'></iframe></body></html>")));
        std::vector<std::string> got;
        std::vector<int32_t> threads;
        auto cb = [&](const std::string& j) {
            got.push_back(j);
            // Notes the thread the answer arrives on, which has to be thread 0.
            threads.push_back(vbase::ThreadRegistry::CurrentThreadIdentifier());
        };
        auto main = host.browser()->MainFrame();
        ASSERT_TRUE(host.bridge.SendPageCall("jsf_x", "{\"n\":1}", &*main, cb));
        ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
        EXPECT_EQ(got[0], "{\"a\":1}");
        EXPECT_EQ(threads[0], 0);

        // The end of the main load does not have to mean that the browser knows the iframe yet, so
        // wait for it before dereferencing the optional. The value is copied, which lets the test
        // use it again after the frame is gone.
        ASSERT_TRUE(RunUntil([&] { return host.browser()->FrameByName("inner").has_value(); }));
        const auto inner = *host.browser()->FrameByName("inner");
        ASSERT_TRUE(host.bridge.SendPageCall("jsf_x", "{\"m\":2}", &inner, cb));
        ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
        EXPECT_EQ(got[1], "{\"b\":2}");
        EXPECT_TRUE(host.HasConsole("inner ran {\"m\":2}"));

        host.Eval("document.querySelector('iframe').remove(); 1");
        // Sending to the removed frame still reports true, but neither the page function nor the
        // callback may run. Success here therefore says nothing about an answer to come.
        ASSERT_TRUE(host.bridge.SendPageCall("jsf_x", "{\"m\":3}", &inner, cb));
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(got.size(), 2u);
        EXPECT_FALSE(host.HasConsole("inner ran {\"m\":3}"));
    });
}

TEST(PageBridgeGui, NavigationDropsPendingCallsAndThePageRegistersAgain) {
    RunOnThread0([] {
        PageHost host;
        std::vector<vux_comp::NativeReply> held;
        // Keeps the reply instead of calling it, so the test can answer after the page has been
        // left.
        host.bridge.RegisterNativeFunction("slow", [&](auto, vux_comp::NativeReply r) { held.push_back(r); }, nullptr);
        const auto page = Page("nav.html", std::string("<html><head>") + kReport +
            "<script>VuxCefWebInstance.register('jsf', function () { return {}; }); console.log('registered');"
            "VuxCefWebInstance.call('slow', report('late'));</script></head></html>");
        ASSERT_TRUE(host.Load(page));
        // The call must have reached the native side before the navigation; otherwise there would
        // be no pending call to drop.
        ASSERT_TRUE(RunUntil([&] { return held.size() == 1; }));
        // Without this the "registered" line of the first load would satisfy the wait below. The
        // line is logged after register() returns, so it also shows that the same name was
        // accepted again in the new document.
        host.console.clear();
        ASSERT_TRUE(host.Load(page));
        EXPECT_TRUE(host.WaitForConsole("registered"));
        // held[0] belongs to the first document. The reloaded page has made its own 'slow' call
        // with the same tag, so an answer delivered to the wrong document would show up as a
        // "late:" line.
        held[0](true, "{\"x\":1}");
        RunFor(std::chrono::milliseconds(300));
        for (const auto& l : host.console) EXPECT_EQ(l.rfind("late:", 0), std::string::npos) << l;
    });
}

TEST(PageBridgeGui, ManyCallsOfOneScriptTurnAreAnsweredOnceEachInOrder) {
    RunOnThread0([] {
        PageHost host;
        std::vector<std::string> seen, page_results;
        host.bridge.RegisterNativeFunction("echo", Echo(&seen), nullptr);
        // A native function that calls the page before it answers.
        host.bridge.RegisterNativeFunction("ask_page", [&](const std::string& p, vux_comp::NativeReply r) {
            seen.push_back(p);
            auto main = host.browser()->MainFrame();
            // Sent before r() below, so the page function has to run before the page gets the
            // answer to this call; jsfBeforeAnswer checks that on the page's side.
            host.bridge.SendPageCall("jsf", "{}", &*main, [&page_results](const std::string& j) { page_results.push_back(j); });
            r(true, p);
        }, nullptr);
        ASSERT_TRUE(host.Load(Page("many.html", "<html><head><script>"
            "var jsfRuns = 0; VuxCefWebInstance.register('jsf', function () { ++jsfRuns; return {fromPage: 1}; });"
            "</script></head></html>")));
        // More calls than one message carries, one of them large, one to a native function that
        // calls the page, one to an unknown name; the first answer's callback calls again.
        constexpr int kCalls = 1500, kBig = 700, kAsk = 300, kUnknown = 900;
        // The numbers fill the %d places in order: the count, the index that adds an unknown call,
        // the one that uses ask_page, the one with the large text, then ask_page and the large
        // text again inside the callback. A failed answer pushes -1 and a damaged large text -2,
        // so got equals 0, 1, 2 ... only if each answer came intact and in order.
        host.Eval(vbase::FormatString(
            "var N = %d, got = [], again = [], jsfBeforeAnswer = false, unknown = [];"
            "var big = 'y'.repeat(100 * 1024);"
            "for (var i = 0; i < N; ++i) (function (i) {"
            "  if (i === %d) { VuxCefWebInstance.call('nope', function (ok, v) { unknown.push(ok); }); }"
            "  var name = i === %d ? 'ask_page' : 'echo';"
            "  VuxCefWebInstance.call(name, i === %d ? {n: i, big: big} : {n: i}, function (ok, v) {"
            "    if (!ok) { got.push(-1); return; }"
            "    if (i === %d) jsfBeforeAnswer = jsfRuns === 1;"
            "    if (i === %d && v.big !== big) { got.push(-2); return; }"
            "    got.push(v.n);"
            "    if (i === 0) VuxCefWebInstance.call('echo', {again: 1}, function (ok2, w) { again.push(w.again); });"
            "    if (got.length === N) console.log('many:' + got.every(function (n, k) { return n === k; }));"
            "  });"
            "})(i); 1",
            kCalls, kUnknown, kAsk, kBig, kAsk, kBig));
        EXPECT_TRUE(host.WaitForConsole("many:true"));
        RunFor(std::chrono::milliseconds(200));
        // Read after a pause so that surplus answers would show: 1500 answers, one nested answer
        // with value 1, the page function run before ask_page's answer, one failure for the
        // unknown name, and one run of the page function.
        EXPECT_EQ(host.Eval("[got.length, again.join(), String(jsfBeforeAnswer), unknown.join(), jsfRuns].join(' ')"),
                  "1500 1 true false 1");
        // The 1500 calls plus the nested one. The unknown name reaches no native function, and
        // ask_page records into the same vector, so seen[i] is the text of call i.
        ASSERT_EQ(seen.size(), static_cast<size_t>(kCalls + 1));
        for (int i = 0; i < kCalls; ++i) {
            if (i == kBig) continue;
            EXPECT_EQ(seen[i], "{\"n\":" + std::to_string(i) + "}");
        }
        EXPECT_EQ(seen[kBig], "{\"n\":" + std::to_string(kBig) + ",\"big\":\"" + std::string(100 * 1024, 'y') + "\"}");
        // The nested call comes last because it is made in an answer's callback, which cannot run
        // until the loop's script turn has ended.
        EXPECT_EQ(seen[kCalls], "{\"again\":1}");
        EXPECT_EQ(page_results, std::vector<std::string>{"{\"fromPage\":1}"});
    });
}

TEST(PageBridgeGui, FocusChangesAreReportedOnce) {
    RunOnThread0([] {
        PageHost host;
        ASSERT_TRUE(host.Load(Page("focus.html", "<html><body><input id='t'><input id='u'><button id='b'>b</button></body></html>")));
        host.Eval("document.getElementById('t').focus(); 1");
        ASSERT_TRUE(RunUntil([&] { return host.focus.size() == 1; }));
        // Moving from one text field to another must give no report; only the move on to the
        // button does, with false. That leaves two entries for three focus changes.
        host.Eval("document.getElementById('u').focus(); 1");
        host.Eval("document.getElementById('b').focus(); 1");
        ASSERT_TRUE(RunUntil([&] { return host.focus.size() == 2; }));
        RunFor(std::chrono::milliseconds(200));
        EXPECT_EQ(host.focus, (std::vector<bool>{true, false}));
    });
}

TEST(PageBridgeGui, TextsCrossByteExact) {
    RunOnThread0([] {
        PageHost host;
        std::vector<std::string> seen;
        host.bridge.RegisterNativeFunction("名字😀", Echo(&seen), nullptr);
        host.bridge.RegisterNativeFunction("f", Echo(&seen), nullptr);
        host.bridge.RegisterNativeFunction("a\xEF\xBF\xBD" "b", Echo(&seen), nullptr);
        // The byte 0xFF is not valid UTF-8; the page must receive U+FFFD in its place rather than
        // lose the answer.
        host.bridge.RegisterNativeFunction("bad", [](auto, vux_comp::NativeReply r) { r(true, "{\"t\":\"a\xFF" "b\"}"); }, nullptr);
        ASSERT_TRUE(host.Load(Page("texts.html", std::string("<html><head><meta charset='utf-8'>") + kReport + "</head></html>")));
        host.Eval("VuxCefWebInstance.call('名字😀', {t: '中文😀'}, report('cjk'));"
                  "VuxCefWebInstance.call('f\\u0000x', report('zero'));"
                  "VuxCefWebInstance.call('a\\uD800b', report('surrogate'));"
                  "VuxCefWebInstance.call('bad', function (ok, v) { console.log('bad:' + (v.t === 'a\\uFFFDb')); }); 1");
        EXPECT_TRUE(host.WaitForConsole("cjk:[true,{\"t\":\"中文😀\"}]"));
        EXPECT_TRUE(host.WaitForConsole("zero:[false,{\"message\":\"Function does not exist.\"}]"));
        EXPECT_TRUE(host.WaitForConsole("surrogate:[true,{}]"));
        EXPECT_TRUE(host.WaitForConsole("bad:true"));
        EXPECT_EQ(seen, (std::vector<std::string>{"{\"t\":\"中文😀\"}", "{}"}));
    });
}

TEST(PageBridgeGui, LargeTextsCrossUpToTheCap) {
    RunOnThread0([] {
        PageHost host;
        std::vector<std::string> seen;
        host.bridge.RegisterNativeFunction("echo", Echo(&seen), nullptr);
        ASSERT_TRUE(host.Load(Page("big.html", "<html></html>")));
        // The repeated pair takes 1 + 3 = 4 bytes in UTF-8, so 4 * 1024 * 1024 repeats make 16
        // MiB. The native side sees it as JSON, with two quotes more, which gives the + 2 below.
        host.Eval("var s = 'x\\u4e2d'.repeat(4 * 1024 * 1024);"
                  "VuxCefWebInstance.call('echo', s, function (ok, v) { console.log('big:' + ok + ':' + (v === s)); }); 1");
        EXPECT_TRUE(host.WaitForConsole("big:true:true"));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].size(), 16u * 1024 * 1024 + 2);
        // Too large to send: call() throws in the page, and the count checked after the pause
        // shows that nothing reached the native side.
        EXPECT_EQ(host.Eval("(function () { try { VuxCefWebInstance.call('echo', 'x'.repeat(64 * 1024 * 1024), function () {}); return 'sent'; }"
                            " catch (e) { return String(e); } })()"),
                  "Error: Invalid arguments.");
        RunFor(std::chrono::milliseconds(100));
        EXPECT_EQ(seen.size(), 1u);

        // An 80 MB reply: one failure that says why, nothing else.
        host.bridge.RegisterNativeFunction("huge", [](const std::string&, vux_comp::NativeReply r) {
            // Answered as a success, yet the page must get a failure carrying kReplyTooLarge. The
            // page counts its callbacks so that a second answer would be noticed.
            r(true, "\"" + std::string(80u * 1000 * 1000, 'h') + "\"");
        }, nullptr);
        host.Eval("var answers = 0; VuxCefWebInstance.call('huge', function (ok, v) {"
                  " ++answers; console.log('huge:' + ok + ':' + JSON.stringify(v)); }); 1");
        EXPECT_TRUE(host.WaitForConsole(std::string("huge:false:{\"message\":\"") + vux_comp::kReplyTooLarge + "\"}"));
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(host.Eval("String(answers)"), "1");
    });
}

TEST(PageBridgeGui, ViewSettingsAndCharset) {
    RunOnThread0([] {
        PageHost host;
        // The page declares no charset, so its text reads correctly only if the view's default of
        // utf-8 is applied.
        ASSERT_TRUE(host.Load(Page("charset.html", "<html><body>中文</body></html>")));
        EXPECT_EQ(host.Eval("document.body.textContent"), "中文");
        WebKitSettings* s = webkit_web_view_get_settings(host.view());
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(s), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The same-origin policy holds between our pages and foreign ones, whose focus rules the
        // engine keeps only without universal access.
        EXPECT_FALSE(webkit_settings_get_disable_web_security(s));
        EXPECT_FALSE(webkit_settings_get_allow_universal_access_from_file_urls(s));
        EXPECT_TRUE(webkit_settings_get_allow_file_access_from_file_urls(s));
        EXPECT_STREQ(webkit_settings_get_default_charset(s), "utf-8");
        EXPECT_EQ(webkit_web_view_get_zoom_level(host.view()), 1.0);
    });
}

TEST(PageBridgeGui, MessagesOfOtherNamesOrShapesAreIgnored) {
    RunOnThread0([] {
        PageHost host;
        host.bridge.RegisterNativeFunction("echo", Echo(nullptr), nullptr);
        ASSERT_TRUE(host.Load(Page("shapes.html", std::string("<html><head>") + kReport + "</head></html>")));
        host.Eval("VuxCefWebInstance.call('echo', {}, report('first')); 1");
        // Shows that calls work before the odd messages are sent, so a failure of the 'after' call
        // can be put down to them.
        ASSERT_TRUE(host.WaitForConsole("first:[true,{}]"));
        // A reply of the wrong shape and a message nobody knows reach the web process.
        webkit_web_view_send_message_to_page(host.view(), webkit_user_message_new("ExecuteJsCallback", g_variant_new("(s)", "x")),
                                             nullptr, nullptr, nullptr);
        webkit_web_view_send_message_to_page(host.view(), webkit_user_message_new("kesto.unknown", nullptr), nullptr, nullptr, nullptr);
        host.Eval("VuxCefWebInstance.call('echo', {n: 2}, report('after')); 1");
        EXPECT_TRUE(host.WaitForConsole("after:[true,{\"n\":2}]"));
        // The bare round trip the benchmark measures against.
        host.browser()->SendToRenderer({vux_comp::kPingMessage, {std::string("p\0q", 3)}});
        ASSERT_TRUE(RunUntil([&] { return host.pongs.size() == 1; }));
        EXPECT_EQ(host.pongs[0], std::string("p\0q", 3));
    });
}

}  // namespace
