// The keyboard stays with the document the user pressed whatever a foreign frame does: writes a
// new document over itself or a child, refocuses itself every animation frame, waits for Tab,
// or reads what an input method writes. Real clicks, keys and input-method typing through XTest
// (GTK's own input method: Ctrl+Shift+U, the code, space), the frame from a loopback server.
#include <gtest/gtest.h>

#include "platform/trace.h"
#include "tests/browser_gui/desktop_browser.h"
#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/hostile_frame.h"
#include "tests/browser_gui/own_view.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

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
// pressed in the foreign frame, a press in our editor takes the keyboard back for good. The
// frame, which the engine now lets take the focus whenever it likes, does so between the keys
// too; the keyboard goes back without the gesture of the key that found it there, so the window
// the frame asks for as it loses the focus opens nowhere.
TEST(ForeignFocusRulesGui, OurWrittenEditorFrameTakesTheKeyboardBackByAPress) {
    RunOnThread0([] {
        for (Refocus how : {Refocus::kEvery300ms, Refocus::kEveryAnimationFrame, Refocus::kEveryTurn}) {
            SCOPED_TRACE(RefocusName(how));
            DesktopBrowser desktop;
            GuardedPage page(Made::kServed, how,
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
            EXPECT_EQ(read, 0u) << FrameReadings(page);
            RunFor(std::chrono::milliseconds(300));
            EXPECT_EQ(OpenedOutside(trace), 0u) << trace.text();
            EXPECT_TRUE(desktop.Opened().empty());
            std::cout << "[ figures ] our written editor, refocus " << RefocusName(how) << ": frame readings " << read
                      << ", opened outside " << OpenedOutside(trace) << ", editor \"" << page.Eval(editor) << "\"\n";
        }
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

// A foreign frame that focuses itself at once and every 40 ms (every turn when "fast"), asks for
// a window whenever it loses the focus, and 200 ms on rewrites itself with document.open,
// navigates itself, or sends our page's top elsewhere.
std::string ChurningFrameHtml() {
    const std::string take =
        "var i = document.getElementById('i');"
        "i.oninput = function () { console.log('frame got ' + i.value); };"
        "setInterval(function () { window.focus(); i.focus(); }, /fast/.test(location.search) ? 0 : 40);"
        "window.focus(); i.focus();"
        "window.addEventListener('blur', function () { window.open('/opened'); });";
    return "<html><body style='margin:0'><input id='i' autofocus><script>" + take +
           "var how = location.search.slice(1).split('&')[0];"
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
            " f.src = '" + web.url("/churn.html") + "?' + ways[made++ % 3] + (made % 2 ? '&fast' : '');"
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
