// The browser handler with the real engine: a bare view in a plain GTK window, a recording
// delegate standing for the browser control, the page bridge routed through the handler.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <filesystem>

#include "browser/engine/browser_client.h"
#include "tests/browser/recording_delegate.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Writes the page into the engine's resource directory and returns its file URI. A second call
// with the same name replaces the content, as the popup test does with a.html. All pages land in
// one directory, so a relative href such as b.html resolves to another page made here, provided it
// was written first.
std::string Page(const std::string& name, const std::string& html) {
    const fs::path p = EngineEnvironment::res_ / name;
    write_file(p, html);
    return FileUri(p.string());
}

// Real input through XTest, as a user's.
Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
// Takes root window coordinates; -1 means the screen the pointer is on. Xlib buffers requests, so
// without the flush the motion could stay in this process. The call returns before GTK has seen
// the event, so callers have to run the main loop afterwards.
void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}
// Buttons use X numbering: 1 is left, 3 is right. Press and release are separate so that a drag
// can hold the button down in between. Each press needs its release, or the button stays down on
// the X server.
void Button(int button, bool press) {
    XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}
// GDK key values and X keysyms share their numbers, so the value can be looked up directly as a
// keysym. The server sends the key to whichever window has the focus. No modifier is added here:
// for Ctrl+V the caller presses Control_L first and releases it last.
void Key(guint keyval, bool press) {
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyval), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}

// Toplevel windows on screen other than `own` (a dialog, a menu, a popup view).
int OtherVisibleToplevels(GtkWidget* own) {
    int n = 0;
    // The list covers only this process's GTK windows. The caller frees the list itself but not
    // the widgets in it.
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
        if (w->data != own && gtk_widget_get_visible(GTK_WIDGET(w->data))) ++n;
    g_list_free(all);
    return n;
}

// A handler with a recording delegate and one browser made by it, in a plain window at 0, 0.
class HandlerHost {
public:
    // The bridge and the delegate are attached before the browser is created, so callbacks made
    // during creation are already recorded. The main loop then runs until the handler knows its
    // browser.
    HandlerHost() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        gtk_window_move(GTK_WINDOW(window_), 0, 0);
        handler = std::make_shared<vux_comp::BrowserHandler>();
        delegate.bridge = &bridge;
        handler->SetHandlerDelegate(&delegate);
        browser = vux_comp::CreateBrowser(handler, "");
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view()));
        gtk_widget_show_all(window_);
        gtk_widget_grab_focus(GTK_WIDGET(view()));
        RunUntil([&] { return handler->GetBrowser() != nullptr; });
    }
    // The delegate is detached first, so closing the browser records nothing more. The close
    // finishes on the main loop, so the handler's list has to empty before the references are
    // dropped, and the window goes last because it holds the view.
    ~HandlerHost() {
        handler->SetHandlerDelegate(nullptr);
        browser->CloseBrowser(true);
        RunUntil([&] { return handler->browsers().empty(); });
        browser.reset();
        handler.reset();
        gtk_widget_destroy(window_);
    }
    HandlerHost(const HandlerHost&) = delete;
    HandlerHost& operator=(const HandlerHost&) = delete;

    // Loads `uri` and waits until its own load has ended or failed and the view loads nothing
    // more: the end or error of a load it replaced (a popup's address loading in place) may still
    // come after the call, while the page asked for is not there yet.
    [[nodiscard]] bool Load(const std::string& uri) {
        // Remembers how much was recorded before this load, so an earlier load of the same address
        // cannot satisfy the wait. The popup test loads a.html three times and depends on this.
        const size_t before = delegate.load_addresses.size();
        webkit_web_view_load_uri(view(), uri.c_str());
        return RunUntil([&] {
            // The start position is recomputed from begin() on each check, because the container
            // grows while the loop runs. The address must equal `uri` exactly.
            const auto& loaded = delegate.load_addresses;
            return !webkit_web_view_is_loading(view()) &&
                   std::find(loaded.begin() + before, loaded.end(), uri) != loaded.end();
        });
    }
    // The script's result comes back as text. Scripts run for their side effects end in a plain
    // value, so one ending in `1` gives "1".
    std::string Eval(const std::string& script) { return EvalScript(view(), script); }
    // Lines logged before the call count too. A test that waits for the same line a second time
    // has to clear `log` first.
    [[nodiscard]] bool WaitForLog(const std::string& line) {
        return RunUntil([&] { return delegate.Logged(line); });
    }
    [[nodiscard]] bool WaitForConsole(const std::string& text) {
        return RunUntil([&] { return HasConsole(text); });
    }
    // Compares whole messages, not parts, and looks only at what has arrived so far. To show that
    // a message never came, run the loop for a while first.
    bool HasConsole(const std::string& text) const {
        return std::any_of(delegate.console.begin(), delegate.console.end(),
                           [&](const auto& c) { return c.message == text; });
    }
    std::string Id() const { return std::to_string(browser->Identifier()); }
    // The view's origin on screen.
    std::pair<int, int> Origin() {
        // The position is in root window coordinates, as PointerTo expects. The view must have its
        // GdkWindow by then, which showing the window in the constructor provides.
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view())), &x, &y);
        return {x, y};
    }

    WebKitWebView* view() const { return browser->view(); }
    GtkWidget* window() const { return window_; }

    // Declared before the delegate, which keeps a pointer to it: members are destroyed in reverse
    // order, so the log outlives its user.
    Log log;
    RecordingDelegate delegate{&log};
    vux_comp::CefJSBridge bridge;
    std::shared_ptr<vux_comp::BrowserHandler> handler;
    std::shared_ptr<vux_comp::WebViewBrowser> browser;

private:
    GtkWidget* window_ = nullptr;
};

// A popup shows up as a "popup" line followed by an "address" line carrying the same browser's
// identifier. The unchanged browser count and the lack of other visible toplevels show that the
// view itself was reused.
TEST(BrowserHandlerGui, PopupsLoadInPlaceAndNoWindowOpens) {
    RunOnThread0([] {
        HandlerHost host;
        const auto b = Page("b.html", "<html><body>b</body></html>");
        ASSERT_TRUE(host.Load(Page("a.html", "<html><body><a id='l' href='b.html' target='_blank'>b</a></body></html>")));
        ASSERT_EQ(host.Eval("window.open('b.html'); 1"), "1");
        ASSERT_TRUE(host.WaitForLog("popup " + b));
        ASSERT_TRUE(host.WaitForLog("address " + host.Id() + " " + b));
        EXPECT_EQ(host.handler->browsers().size(), 1u);
        EXPECT_EQ(OtherVisibleToplevels(host.window()), 0);

        // The link clicked in the page asked for, once it is there (b.html may still be loading).
        ASSERT_TRUE(host.Load(Page("a.html", "<html><body><a id='l' href='b.html' target='_blank'>b</a></body></html>")));
        // window.open has already logged the same two lines, so without clearing, the waits below
        // would pass before the click had any effect.
        host.log.clear();
        ASSERT_EQ(host.Eval("document.getElementById('l').click(); 1"), "1");
        ASSERT_TRUE(host.WaitForLog("popup " + b));
        ASSERT_TRUE(host.WaitForLog("address " + host.Id() + " " + b));

        // A page opening windows in a loop: still no window, and thread 0 goes on.
        host.delegate.popup_answer = false;
        ASSERT_TRUE(host.Load(Page("a.html", "<html><body>a</body></html>")));
        host.log.clear();
        // The addresses run from b.html?0 to b.html?49. Getting 'done' back shows that the script
        // got through all 50 calls.
        EXPECT_EQ(host.Eval("for (var i = 0; i < 50; ++i) window.open('b.html?' + i); 'done'"), "done");
        // Gives the remaining requests time to arrive. The count must then be exactly 50, so a
        // lost request and a repeated one both fail.
        RunFor(std::chrono::milliseconds(200));
        EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(), [](const std::string& l) { return l.rfind("popup ", 0) == 0; }), 50);
        EXPECT_EQ(host.handler->browsers().size(), 1u);
        EXPECT_EQ(OtherVisibleToplevels(host.window()), 0);
    });
}

TEST(BrowserHandlerGui, ScriptDialogsShowNothingAndAnswerFalseAndNull) {
    RunOnThread0([] {
        HandlerHost host;
        std::vector<std::string> seen;
        host.bridge.RegisterNativeFunction("report", [&](const std::string& p, vux_comp::NativeReply r) {
            seen.push_back(p);
            r(true, "{}");
        }, nullptr);
        ASSERT_TRUE(host.Load(Page("dialogs.html", "<html><body>d</body></html>")));
        // Script dialogs block the page until they are answered, so the native call at the end is
        // reached only if every dialog was answered without a user.
        host.Eval("alert('x'); var c = confirm('x'); var p = prompt('x', 'default');"
                  "for (var i = 0; i < 20; ++i) alert(i);"
                  "VuxCefWebInstance.call('report', {c: c, p: p}, function () {}); 1");
        ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }));
        // The prompt gives null rather than its default text, just as if it had been cancelled.
        EXPECT_EQ(seen[0], "{\"c\":false,\"p\":null}");
        EXPECT_EQ(OtherVisibleToplevels(host.window()), 0);
    });
}

TEST(BrowserHandlerGui, ARightClickReachesTheDelegateWhichEmptiesTheMenu) {
    RunOnThread0([] {
        HandlerHost host;
        host.delegate.clear_menus = true;
        ASSERT_TRUE(host.Load(Page("menu.html", "<html><body style='height:100%'>menu</body></html>")));
        const auto [x, y] = host.Origin();
        // A point 150 pixels in from both edges lies well inside the 400 by 300 window, over the
        // page body.
        PointerTo(x + 150, y + 150);
        Button(3, true);
        Button(3, false);
        ASSERT_TRUE(RunUntil([&] { return !host.delegate.menus.empty(); }));
        // The flags are a bit mask, so only the page bit is tested and others may be set as well.
        EXPECT_TRUE(host.delegate.menus[0].flags & vux_comp::CM_TYPEFLAG_PAGE);
        EXPECT_GE(host.delegate.menus[0].count, 1u);
        // A menu would open only after the delegate's callback, so the loop runs on before windows
        // are counted.
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(OtherVisibleToplevels(host.window()), 0);
    });
}

TEST(BrowserHandlerGui, ConsoleLinesArriveWithLevelsSourceAndLine) {
    RunOnThread0([] {
        HandlerHost host;
        const auto page = Page("console.html",
                               "<html><head><script>\n"
                               "console.log('l');\n"
                               "console.warn('w');\n"
                               "console.error('e');\n"
                               "for (var i = 0; i < 500; ++i) console.log('flood');\n"
                               "</script></head></html>");
        ASSERT_TRUE(host.Load(page));
        ASSERT_TRUE(RunUntil([&] {
            return std::count_if(host.delegate.console.begin(), host.delegate.console.end(),
                                 [](const auto& c) { return c.message == "flood"; }) == 500;
        }));
        // A reference, not a copy, so the size checked at the end includes messages that arrive
        // later.
        const auto& c = host.delegate.console;
        ASSERT_GE(c.size(), 3u);
        // The levels expected are 2 for log, 3 for warn and 4 for error.
        EXPECT_EQ(c[0].level, 2);
        EXPECT_EQ(c[0].message, "l");
        EXPECT_EQ(c[0].source, page);
        EXPECT_EQ(c[0].line, 2);
        EXPECT_EQ(c[1].level, 3);
        EXPECT_EQ(c[1].line, 3);
        EXPECT_EQ(c[2].level, 4);
        EXPECT_EQ(c[2].message, "e");
        RunFor(std::chrono::milliseconds(100));
        // Three single lines and 500 from the loop make 503. The short run before this gives any
        // duplicate time to show up.
        EXPECT_EQ(c.size(), 503u);  // one callback per message
    });
}

TEST(BrowserHandlerGui, KeysReachTheDelegateFirstAndConsumedOnesNeverThePage) {
    RunOnThread0([] {
        HandlerHost host;
        // 123 is the Windows key code of F12, so the delegate consumes that key and lets the
        // others through.
        host.delegate.consumed_keys = {123};
        ASSERT_TRUE(host.Load(Page("keys.html", "<html><body><script>"
                                                "document.addEventListener('keydown', function (e) {"
                                                " console.log('key:' + e.keyCode); });</script></body></html>")));
        // XTest keys go to the focused window, so the host window is brought forward, and the
        // click below then puts the focus in the page.
        gtk_window_present(GTK_WINDOW(host.window()));
        const auto [x, y] = host.Origin();
        PointerTo(x + 100, y + 100);
        Button(1, true);
        Button(1, false);
        RunFor(std::chrono::milliseconds(100));
        Key(GDK_KEY_F12, true);
        Key(GDK_KEY_F12, false);
        Key(GDK_KEY_Control_L, true);
        Key(GDK_KEY_v, true);
        Key(GDK_KEY_v, false);
        Key(GDK_KEY_Control_L, false);
        // V is pressed after F12. Once the page has reported key 86, an F12 that had been let
        // through should have been reported too, which gives the final check for key 123 its
        // meaning.
        ASSERT_TRUE(host.WaitForConsole("key:86"));
        RunFor(std::chrono::milliseconds(100));
        // Finds the first recorded event with both this code and this type, since press and
        // release share a code. The pointer leads into the delegate's own list, so it is good only
        // while no further key is recorded. The cast on the null return gives both returns the
        // same type, which the lambda's deduced return type requires.
        auto find = [&](int code, vux_comp::KeyEventType type) {
            for (const auto& k : host.delegate.keys)
                if (k.windows_key_code == code && k.type == type) return &k;
            return static_cast<const vux_comp::KeyEvent*>(nullptr);
        };
        ASSERT_NE(find(123, vux_comp::KEYEVENT_RAWKEYDOWN), nullptr);
        // The release is still reported to the delegate although the press was consumed.
        EXPECT_NE(find(123, vux_comp::KEYEVENT_KEYUP), nullptr);
        const auto* v = find(86, vux_comp::KEYEVENT_RAWKEYDOWN);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->modifiers & vux_comp::EVENTFLAG_CONTROL_DOWN);
        EXPECT_FALSE(v->modifiers & vux_comp::EVENTFLAG_ALT_DOWN);
        EXPECT_GT(v->native_key_code, 0);
        EXPECT_FALSE(host.HasConsole("key:123"));
    });
}

// A file dragged from a source widget of the test's own onto the view, with the real pointer.
class DragSource {
public:
    // The window is placed at x = 500, clear of the host's 400 pixel wide window at 0, so neither
    // should cover the other. The signal handlers keep `this`, so the object must stay at its
    // address until its destructor destroys the window.
    explicit DragSource(std::vector<std::string> uris) : uris_(std::move(uris)) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 100, 100);
        gtk_window_move(GTK_WINDOW(window_), 500, 0);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window_), box);
        // GtkTargetEntry wants a non-const string, hence the cast. GTK copies the entry, so a
        // local is enough.
        GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
        // Runs when the drop target asks for the data, not when the drag starts. It reads `uris_`
        // at that moment, so SetUris takes effect for the next drag without setting up the source
        // again.
        g_signal_connect(box, "drag-data-get", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data,
                                                              guint, guint, gpointer self) {
            auto* source = static_cast<DragSource*>(self);
            // GTK expects an array of C strings ending in null. The pointers borrow from `uris_`,
            // and GTK copies the text into the selection, so the array may go away afterwards.
            std::vector<gchar*> list;
            for (auto& u : source->uris_) list.push_back(u.data());
            list.push_back(nullptr);
            gtk_selection_data_set_uris(data, list.data());
        }), this);
        g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
            static_cast<DragSource*>(self)->began = true;
        }), this);
        g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
            static_cast<DragSource*>(self)->ended = true;
        }), this);
        gtk_widget_show_all(window_);
        // Lets the window appear before DragTo asks for its origin and presses on it.
        RunFor(std::chrono::milliseconds(100));
    }
    ~DragSource() { gtk_widget_destroy(window_); }

    void SetUris(std::vector<std::string> uris) { uris_ = std::move(uris); }
    // Presses on the source, moves in steps onto (x, y) and releases there once `arrived` holds
    // (the view has the drag): a release before that drops on nothing.
    void DragTo(int x, int y, const std::function<bool()>& arrived) {
        // The flags are cleared because one source can be dragged several times, and values left
        // from the last drag would end the waits below at once.
        began = false;
        ended = false;
        gint sx = 0, sy = 0;
        gdk_window_get_origin(gtk_widget_get_window(window_), &sx, &sy);
        // The window is 100 by 100, so adding 50 aims at its middle.
        sx += 50;
        sy += 50;
        PointerTo(sx, sy);
        RunFor(std::chrono::milliseconds(50));
        Button(1, true);
        RunFor(std::chrono::milliseconds(50));
        for (int i = 1; i <= 20; ++i) {
            // GTK starts a drag only after the pointer has moved a certain distance with the
            // button held, so the way is covered in 20 steps, with the loop run after each. From
            // sx = 550 to x = 150 the first step goes to 530 and the last lands exactly on 150.
            PointerTo(sx + (x - sx) * i / 20, sy + (y - sy) * i / 20);
            RunFor(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(RunUntil([&] { return began; })) << "the drag did not start";
        // One more pixel produces a new motion event over the view now that the drag is under way.
        PointerTo(x + 1, y + 1);
        EXPECT_TRUE(RunUntil(arrived)) << "the view did not get the drag";
        Button(1, false);
        // Waits for the source's drag-end, so that the next drag does not begin while this one is
        // still finishing.
        RunUntil([&] { return ended; });
    }

    bool began = false;
    bool ended = false;

private:
    GtkWidget* window_;
    std::vector<std::string> uris_;
};

TEST(BrowserHandlerGui, DraggedFilesReachTheDelegateWhichRefusesOrAccepts) {
    RunOnThread0([] {
        HandlerHost host;
        // The name holds a space and a character outside ASCII, so it must survive being escaped
        // in the URI and decoded again.
        const fs::path file = root() / "drag \xE6\x96\x87.txt";
        write_file(file, "x");
        // A name that is not UTF-8.
        const fs::path odd = root() / std::string("odd\xFF.txt");
        write_file(odd, "y");
        // Thousands of names in one drag.
        std::vector<std::string> uris{FileUri(file.string()), FileUri(odd.string())};
        // Only the names matter here: these 2000 files are never created. With the two real ones
        // the drag carries 2002 names.
        for (int i = 0; i < 2000; ++i) uris.push_back(FileUri((root() / ("many" + std::to_string(i))).string()));
        DragSource source(uris);
        // The page cancels dragover, which is how HTML pages declare that they take a drop. A
        // missing "drop:" message is therefore due to the delegate's refusal and not to the page.
        ASSERT_TRUE(host.Load(Page("drop.html",
                                   "<html><body style='margin:0;height:300px'"
                                   " ondragover='event.preventDefault()'"
                                   " ondrop='event.preventDefault(); console.log(\"drop:\" + event.dataTransfer.types.join())'>"
                                   "drop</body></html>")));
        const auto [x, y] = host.Origin();

        host.delegate.refuse_drags = true;
        source.DragTo(x + 150, y + 150, [&] { return !host.delegate.drags.empty(); });
        ASSERT_EQ(host.delegate.drags.size(), 1u);  // once per drag
        const auto& data = host.delegate.drags[0];
        EXPECT_FALSE(data.IsLink());
        ASSERT_EQ(data.file_names.size(), 2002u);
        EXPECT_EQ(data.file_names[0], file.string());
        // The byte FF is not valid UTF-8 and arrives as the replacement character U+FFFD, which is
        // EF BF BD in UTF-8.
        EXPECT_EQ(data.file_names[1], (root() / "odd\xEF\xBF\xBD.txt").string());
        RunFor(std::chrono::milliseconds(200));
        EXPECT_FALSE(std::any_of(host.delegate.console.begin(), host.delegate.console.end(),
                                 [](const auto& c) { return c.message.rfind("drop:", 0) == 0; }));

        // Accepted: the page's drop listener gets the drop (WebKitGTK hands it the uri-list type).
        host.delegate.refuse_drags = false;
        source.SetUris({FileUri(file.string())});
        // The first drag's record is still in the list, so the second drag has arrived when the
        // size reaches 2.
        source.DragTo(x + 150, y + 150, [&] { return host.delegate.drags.size() >= 2; });
        EXPECT_EQ(host.delegate.drags.size(), 2u);
        EXPECT_TRUE(RunUntil([&] {
            return std::any_of(host.delegate.console.begin(), host.delegate.console.end(), [](const auto& c) {
                return c.message.rfind("drop:", 0) == 0 && c.message.find("text/uri-list") != std::string::npos;
            });
        }));
    });
}

TEST(BrowserHandlerGui, LoadsEndWithTheirStatusOrFailWithTheirCode) {
    RunOnThread0([] {
        HandlerHost host;
        HttpTestServer web;
        web.on("/ok", HttpReply::Text(200, "<html>ok</html>", "text/html"));
        web.on("/missing", HttpReply::Text(404, "<html>no</html>", "text/html"));
        ASSERT_TRUE(host.Load(Page("file.html", "<html>f</html>")));
        // A file has no HTTP status, so its load ends with 0.
        ASSERT_TRUE(host.WaitForLog("load end 0"));
        const auto start = std::find(host.log.begin(), host.log.end(), "load start");
        // Compares positions in the log. If "load start" were missing, its position would be the
        // log's size, which is not less than that of "load end 0", so the check fails in that case
        // too.
        EXPECT_LT(start - host.log.begin(), std::find(host.log.begin(), host.log.end(), "load end 0") - host.log.begin());
        // Load returns true for a missing file as well, because a failed load counts as finished.
        // The failure itself is checked through the recorded code.
        ASSERT_TRUE(host.Load(FileUri((EngineEnvironment::res_ / "nothing-here.html").string())));
        EXPECT_EQ(host.delegate.load_errors, (std::vector<int>{-6}));
        ASSERT_TRUE(host.Load(web.url("/ok")));
        EXPECT_EQ(host.delegate.load_ends.back(), 200);
        ASSERT_TRUE(host.Load(web.url("/missing")));
        // A 404 reply still brings a page, so it counts as a normal end with that status and not
        // as a load error.
        EXPECT_EQ(host.delegate.load_ends.back(), 404);
        EXPECT_TRUE(host.WaitForLog("loading 0"));
    });
}

TEST(BrowserHandlerGui, TitleAndAddressChangesArePosted) {
    RunOnThread0([] {
        HandlerHost host;
        const auto page = Page("title.html", "<html><head><title>one</title></head></html>");
        ASSERT_TRUE(host.Load(page));
        // pushState changes the address without loading anything, so the new address has to be
        // reported apart from any load.
        host.Eval("document.title = 'two'; history.pushState({}, '', '#moved'); 1");
        EXPECT_TRUE(host.WaitForLog("title " + host.Id() + " two"));
        EXPECT_TRUE(host.WaitForLog("address " + host.Id() + " " + page + "#moved"));
    });
}

TEST(BrowserHandlerGui, AnUnshowableReplyAsksForADownloadAndWritesNothingUnanswered) {
    RunOnThread0([] {
        HandlerHost host;
        HttpTestServer web;
        // WebKit does not display application/octet-stream, so following the link leads to a
        // download decision instead of a page.
        web.on("/file.bin", HttpReply::Text(200, std::string(4096, 'z'), "application/octet-stream"));
        ASSERT_TRUE(host.Load(Page("dl.html", "<html><body><a id='l' href='" + web.url("/file.bin") + "'>f</a></body></html>")));
        host.Eval("document.getElementById('l').click(); 1");
        ASSERT_TRUE(RunUntil([&] { return !host.delegate.downloads.empty(); }));
        EXPECT_EQ(host.delegate.downloads[0].url, web.url("/file.bin"));
        EXPECT_EQ(host.delegate.downloads[0].mime_type, "application/octet-stream");
        RunFor(std::chrono::milliseconds(300));
        // Searches by part of the name, so a partial file such as file.bin.part would be found
        // too.
        for (const auto& e : fs::recursive_directory_iterator(root()))
            EXPECT_EQ(e.path().filename().string().find("file.bin"), std::string::npos) << e.path();
    });
}

TEST(BrowserHandlerGui, ADeadWebProcessIsReportedAndPendingCallsStayUnanswered) {
    RunOnThread0([] {
        HandlerHost host;
        bool called = false;
        // Keeps the reply after the callback has returned, so the call is still pending when the
        // web process ends.
        vux_comp::NativeReply held;
        host.bridge.RegisterNativeFunction("hold", [&](const std::string&, vux_comp::NativeReply r) {
            called = true;
            held = r;
        }, nullptr);
        ASSERT_TRUE(host.Load(Page("dies.html", "<html><body>x</body></html>")));
        host.Eval("VuxCefWebInstance.call('hold', function () { console.log('answered'); }); 1");
        // The call has to reach the native side before the process is ended, or there would be no
        // pending reply to test.
        ASSERT_TRUE(RunUntil([&] { return called; }));
        webkit_web_view_terminate_web_process(host.view());
        EXPECT_TRUE(host.WaitForLog("terminated " + host.Id() + " 1"));
        held(true, "{}");  // the page is gone: nobody answers, nothing breaks
        RunFor(std::chrono::milliseconds(100));
        EXPECT_FALSE(host.HasConsole("answered"));
    });
}

TEST(BrowserHandlerGui, PageCallsThroughTheHandlerReachTheBridgeAndAreAnswered) {
    RunOnThread0([] {
        HandlerHost host;
        host.bridge.RegisterNativeFunction("echo", [](const std::string& p, vux_comp::NativeReply r) { r(true, p); },
                                           nullptr);
        const auto page = Page("call.html", "<html><body>c</body></html>");
        ASSERT_TRUE(host.Load(page));
        // The bridge passes the parameters as JSON text, and echo sends that text straight back.
        // The page turns the value into a string again, so the expected message shows that both
        // the success flag and the object came through.
        host.Eval("VuxCefWebInstance.call('echo', {a: 1}, function (ok, v) {"
                  " console.log('echo:' + ok + JSON.stringify(v)); }); 1");
        EXPECT_TRUE(host.WaitForConsole("echo:true{\"a\":1}"));
        // The delegate's line also carries the calling browser's identifier and the page's
        // address, so this checks where the call came from as well as what it held.
        EXPECT_TRUE(host.delegate.Logged("call echo {\"a\":1} 0 " + host.Id() + " " + page));
    });
}

}  // namespace
