// The browser control base over fake browsers, on a worker standing for thread 0.
#include <gtest/gtest.h>

#include <future>

#include "base/thread_registry.h"
#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "browser/control/cef_control_base.h"
#include "platform/trace.h"
#include "tests/support/thread_zero.h"

namespace {

using namespace vux_comp;
using Log = std::vector<std::string>;

// A browser with a main frame (id 1) and one iframe "side" (id 2); loads and renderer messages
// go to the log.
class FakeBrowser : public EngineBrowser, public std::enable_shared_from_this<FakeBrowser> {
public:
    // Borrows the log from the fixture, which must outlive the browser.
    explicit FakeBrowser(Log* log) : log_(log) {}
    int64_t Identifier() const override { return 7; }
    // The frame holds a shared reference to this browser, so the object must be created with
    // make_shared; shared_from_this throws for one that no shared_ptr owns.
    std::optional<EngineFrame> MainFrame() override { return EngineFrame{1, true, "", "", shared_from_this()}; }
    std::optional<EngineFrame> FrameById(int64_t) override { return std::nullopt; }
    // Knows a single name. Any other gives no frame, which is how the tests reach the failure path
    // for an unknown frame.
    std::optional<EngineFrame> FrameByName(const std::string& name) override {
        if (name != "side") return std::nullopt;
        return EngineFrame{2, false, "", "side", shared_from_this()};
    }
    // Logs the message name, its first argument and its fourth, which holds the frame id as text.
    // The first argument has to be a string; a fourth that is not one is shown as "?".
    bool SendToRenderer(const ProcessMessage& m) override {
        const std::string* frame = m.Get<std::string>(3);
        log_->push_back(m.name + " " + *m.Get<std::string>(0) + " frame " + (frame ? *frame : "?"));
        return true;
    }
    void LoadUrl(const std::string& url) override { log_->push_back("load " + url); }
    void Reload() override { log_->push_back("reload"); }
    // The address goes to the log and the markup to `last_html`, so log comparisons stay short and
    // tests can search the page text separately.
    void LoadHtml(const std::string& html, const std::string& address) override {
        log_->push_back("html " + address);
        last_html = html;
    }
    bool OpenOutside(const std::string& url) override {
        log_->push_back("outside " + url);
        return true;
    }
    std::string last_html;

private:
    Log* log_;
};

// The smallest usable control: it has a handler and bridge but starts no engine, and it logs the
// calls that would touch a window.
class TestControl : public CefControlBase {
public:
    explicit TestControl(Log* log) : log_(log) {}
    // Sets up the receiving side without making a browser. The browser arrives later, when a test
    // reports its creation to the handler, which allows tests of the time in between.
    void CreateBrowser() override { CreateHandlerAndBridge(); }
    // Just sets the open flag, so closing can be tested without a tools window.
    bool OpenDevTools() override {
        SetDevToolsOpen(true);
        return true;
    }
    // Logs before passing on, which shows when the control's position is applied again.
    void SetPos(ui::Rect pos) override {
        log_->push_back("pos");
        CefControlBase::SetPos(pos);
    }
    // Shares ownership, so a test can keep the handler alive after the control is destroyed.
    std::shared_ptr<BrowserHandler> shared_handler() const { return handler_; }

protected:
    void CloseBrowserDevTools() override { log_->push_back("close tools"); }

private:
    Log* log_;
};

class ControlBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetOwnPagesFolder("/p");
        ASSERT_TRUE(thread0_.Start());
        On0([this] {
            control_ = std::make_unique<TestControl>(&log_);
            control_->CreateBrowser();
        });
    }
    void TearDown() override {
        // The control was made on thread 0 and is released there too, before the thread stops.
        On0([this] { control_.reset(); });
        thread0_.Stop();
    }
    // Runs `fn` on thread 0, then lets every task it posted run.
    static void On0(std::function<void()> fn) {
        // The second round posts an empty task behind everything `fn` posted. Once it has run, the
        // effects of those posted tasks can be checked from the test thread.
        for (int round = 0; round < 2; ++round) {
            std::promise<void> done;
            ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [&] {
                if (fn) fn();
                done.set_value();
            }));
            done.get_future().wait();
            fn = nullptr;
        }
    }
    // Reports the browser's creation through the handler. On return the posted part has run as
    // well, so the control has its browser and the log holds a "pos" entry that most tests
    // discard.
    void Create() {
        On0([this] { control_->handler()->OnAfterCreated(browser_); });
    }
    // Hands over the entries and leaves an empty log for the next step.
    Log Take() { return std::exchange(log_, {}); }

    kesto::test::ThreadZero thread0_;
    Log log_;
    std::shared_ptr<FakeBrowser> browser_ = std::make_shared<FakeBrowser>(&log_);
    std::unique_ptr<TestControl> control_;
};

TEST_F(ControlBaseTest, LoadsAskedBeforeTheBrowserRunAfterItsCreationInOrder) {
    On0([this] {
        // No browser exists yet, so both loads are kept for later; a newer one does not replace
        // the older.
        control_->Navigate("a");
        control_->Navigate("b");
    });
    EXPECT_TRUE(Take().empty());
    Create();
    // The position is applied first, then the kept loads run in the order they were asked for.
    EXPECT_EQ(Take(), (Log{"pos", "load a", "load b"}));
    On0([this] { control_->Navigate("c"); });
    EXPECT_EQ(Take(), (Log{"load c"}));
    // Plain paths become file addresses (escaped); addresses with a scheme go unchanged.
    On0([this] {
        control_->Navigate("/p/a b#c.html");
        control_->Navigate("file:///p/x.html#y");
        control_->Navigate("http://127.0.0.1:1/z");
    });
    // In a plain path '#' is part of the file name, so it becomes %23 and the space %20. In the
    // file: address '#' starts the fragment and has to stay.
    EXPECT_EQ(Take(), (Log{"load file:///p/a%20b%23c.html", "load file:///p/x.html#y", "load http://127.0.0.1:1/z"}));

    // A control that dies before its browser issues no load.
    std::shared_ptr<BrowserHandler> handler;
    // The second control dies at the end of this step with its load still waiting, while its
    // handler is kept alive outside.
    On0([&] {
        auto other = std::make_unique<TestControl>(&log_);
        other->CreateBrowser();
        other->Navigate("lost");
        handler = other->shared_handler();
    });
    // The creation reaches a handler whose control is gone. The waiting load must notice that and
    // do nothing.
    On0([&] { handler->OnAfterCreated(std::make_shared<FakeBrowser>(&log_)); });
    On0([&] { handler.reset(); });
    EXPECT_TRUE(Take().empty());
}

TEST_F(ControlBaseTest, NativeFunctionsRegisterOnlyOnceTheBrowserExists) {
    NativeFunction f = [](const std::string&, NativeReply) {};
    // Each flag starts as the opposite of its expected value, so a call that does not happen fails
    // the test.
    bool before = true, after = false, again = true;
    // Too early: registration is refused, not kept for later. The same name succeeds after the
    // creation, so the failed try left nothing behind.
    On0([&] { before = control_->RegisterNativeFunction(u"echo", f, false); });
    Create();
    On0([&] {
        after = control_->RegisterNativeFunction(u"echo", f, false);
        // The name is taken now, so the second registration returns false.
        again = control_->RegisterNativeFunction(u"echo", f, false);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_FALSE(again);
}

TEST_F(ControlBaseTest, PageCallsGoToTheNamedFrame) {
    bool none = true, main = false, unknown = true, side = false;
    // Before the creation there is no browser to send to, so the call fails at once.
    On0([&] { none = control_->CallPageFunction(u"f", u"{}", nullptr, u""); });
    Create();
    Take();
    On0([&] {
        main = control_->CallPageFunction(u"f", u"{}", [](const std::string&) {}, u"");
        // The frame lookup finds nothing, so the call returns false and no message is sent; "g" is
        // missing from the log below.
        unknown = control_->CallPageFunction(u"g", u"{}", [](const std::string&) {}, u"nowhere");
        side = control_->CallPageFunction(u"h", u"{}", [](const std::string&) {}, u"side");
    });
    EXPECT_FALSE(none);
    EXPECT_TRUE(main);
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(side);
    // The last part is the id of the target frame: 1 for the main frame and 2 for "side".
    EXPECT_EQ(Take(), (Log{"CallJsFunction f frame 1", "CallJsFunction h frame 2"}));
}

TEST_F(ControlBaseTest, MainUrlChangeFiresOnlyWhenThePartBeforeTheHashChanges) {
    On0([this] {
        control_->SetUrlChangeCallback([this](const std::u16string& u) {
            // Narrows one UTF-16 unit at a time, which keeps the text intact because the addresses
            // used here are plain ASCII.
            log_.push_back("url " + std::string(u.begin(), u.end()));
        });
        control_->SetMainUrlChangeCallback(
            [this](const std::string& o, const std::string& n) { log_.push_back("main " + o + " -> " + n); });
    });
    // The rows build on each other, as each compares with the address stored before it. From #a to
    // #b the part before the hash is equal, so no main change fires. Going to other.html does fire
    // one, and the old address is reported with its #b. The iframe row is announced but leaves the
    // stored address alone. The last row tries a very long address with several hashes.
    struct Case {
        bool main;
        std::string url;
        Log expected;
        std::string stored;
    } cases[] = {
        {true, "file:///p/main.html#a", {"url file:///p/main.html#a", "main  -> file:///p/main.html#a"},
         "file:///p/main.html#a"},
        {true, "file:///p/main.html#b", {"url file:///p/main.html#b"}, "file:///p/main.html#b"},
        {true, "file:///p/other.html#c",
         {"url file:///p/other.html#c", "main file:///p/main.html#b -> file:///p/other.html#c"},
         "file:///p/other.html#c"},
        {false, "file:///p/frame.html", {"url file:///p/frame.html"}, "file:///p/other.html#c"},
        {true, std::string(70000, 'x') + "#" + std::string(10, '#'),
         {"url " + std::string(70000, 'x') + "#" + std::string(10, '#'),
          "main file:///p/other.html#c -> " + std::string(70000, 'x') + "#" + std::string(10, '#')},
         std::string(70000, 'x') + "#" + std::string(10, '#')},
    };
    for (const Case& c : cases) {
        On0([&] { control_->OnAddressChange(browser_, EngineFrame{c.main ? 1 : 2, c.main, c.url, "", browser_}, c.url); });
        // Prints at most 40 characters of the address, since the last row has more than 70000.
        EXPECT_EQ(Take(), c.expected) << c.url.substr(0, 40);
        EXPECT_EQ(control_->url(), c.stored);
    }
    // The cut is made at the first hash, not the last; an address without one comes back whole.
    EXPECT_EQ(CefControlBase::UrlWithoutFragment("a#b#c"), "a");
    EXPECT_EQ(CefControlBase::UrlWithoutFragment("abc"), "abc");
}

TEST_F(ControlBaseTest, UnsetSlotsGiveTheDefaults) {
    On0([this] {
        const EngineFrame f{1, true, "", "", browser_};
        ContextMenuParams params;
        ContextMenuModel model;
        PopupFeatures features;
        WindowInfo info;
        BrowserHandler* client = nullptr;
        BrowserSettings settings;
        bool shortcut = false;
        // The calls below go straight to the control, not through the handler, so their effects
        // are there when they return.
        auto& c = *control_;
        c.OnBeforeContextMenu(browser_, f, params, model);
        EXPECT_FALSE(c.OnContextMenuCommand(browser_, f, params, 1, 0));
        c.OnRenderProcessTerminated(browser_, TerminationStatus{});  // nothing shown yet: nothing to load
        c.OnAddressChange(browser_, f, "x");
        c.OnTitleChange(browser_, "t");
        c.OnLoadingStateChange(browser_, true, false, false);
        c.OnLoadStart(browser_, f, TT_LINK);
        c.OnLoadEnd(browser_, f, 200);
        c.OnLoadError(browser_, f, -6, "e", "u");
        // A web address without a user gesture is dropped: the popup is refused and nothing is
        // opened outside.
        EXPECT_FALSE(c.OnBeforePopup(browser_, f, "http://x/", "", WOD_NEW_POPUP, false, features, info, client,
                                     settings, nullptr));
        // Called directly, this adds no "pos" entry; that appears when the creation comes through
        // the handler.
        c.OnAfterCreated(browser_);
        c.OnBeforeClose(browser_);
        c.OnConsoleMessage(2, "m", "s", 1);
        // One of our own pages with no callback set: the navigation goes ahead.
        EXPECT_FALSE(c.OnBeforeBrowse(browser_, f, Request{"file:///p/a.html"}, false, false));
        EXPECT_EQ(c.OnBeforeResourceLoad(browser_, f, Request{}, nullptr), RV_CONTINUE);
        c.OnBeforeDownload(browser_, DownloadItem{}, "n", nullptr);
        c.OnDownloadUpdated(browser_, DownloadItem{}, nullptr);
        EXPECT_FALSE(c.OnFileDialog(browser_, FILE_DIALOG_OPEN, "t", "", {}, 0, nullptr));
        EXPECT_FALSE(c.OnPreKeyEvent(browser_, KeyEvent{}, nullptr, &shortcut));
        // The control refuses drags by default, whereas a handler without a delegate lets them in.
        EXPECT_TRUE(c.OnDragEnter(browser_, DragData{}, 0));  // refused
        c.OnDraggableRegionsChanged(browser_, f, {});
        // No callback is waiting under this number, so the answer is false.
        EXPECT_FALSE(c.OnExecuteCppCallback(12345, "{}"));
    });
    EXPECT_TRUE(Take().empty());
}

// The main frame stays on our pages: elsewhere is the user's default browser when the user asked
// for it, and nowhere otherwise; frames inside our pages go anywhere. The window's own callback
// hears only of what the rule lets through.
TEST_F(ControlBaseTest, TheMainFrameStaysOnOwnPages) {
    // `refused` is the return value, where true stops the navigation, and `log` lists who heard of
    // it: the window's callback or the outside browser.
    struct Case {
        bool main;
        std::string url;
        bool gesture;
        bool refused;
        Log log;
    };
    // The address is judged after its path is resolved: /p/../q/ starts with our folder but leads
    // out of it. The main frame is refused about:blank, while an inner frame may load it.
    const std::vector<Case> cases = {
        {true, "file:///p/main.html", false, false, {"callback file:///p/main.html"}},
        {true, "file:///p/sub/a.html#x", true, false, {"callback file:///p/sub/a.html#x"}},
        {true, "http://127.0.0.1:1234/evil.html", false, true, {}},
        {true, "http://127.0.0.1:1234/evil.html", true, true, {"outside http://127.0.0.1:1234/evil.html"}},
        {true, "https://example.org/", true, true, {"outside https://example.org/"}},
        {true, "file:///q/other.html", true, true, {}},  // not a web link: never handed out
        {true, "file:///p/../q/other.html", true, true, {}},
        {true, "about:blank", true, true, {}},
        {true, "data:text/html,x", false, true, {}},
        {false, "http://127.0.0.1:1234/frame.html", true, false, {"callback http://127.0.0.1:1234/frame.html"}},
        {false, "about:blank", false, false, {"callback about:blank"}},
    };
    Log seen;
    On0([&] {
        // Answers false, so it does not refuse anything itself; a refusal in the table comes from
        // the control's own rule.
        control_->SetBeforeBrowseCallback([&](BrowserRef, const EngineFrame&, const Request& r, bool) {
            log_.push_back("callback " + r.url);
            return false;
        });
    });
    for (const Case& c : cases) {
        bool refused = false;
        // A new capture for each row, so the line count below covers that row's navigation alone.
        platform::ScopedTraceCapture trace;
        On0([&] {
            const EngineFrame frame{c.main ? 1 : 0, c.main, "", "", browser_};
            refused = control_->OnBeforeBrowse(browser_, frame, Request{c.url}, c.gesture, false);
        });
        EXPECT_EQ(refused, c.refused) << c.url;
        EXPECT_EQ(Take(), c.log) << c.url;
        // Every refusal leaves one line: where it went, or that it was dropped.
        const std::string text = trace.text();
        // Refusals leave one line whether the address was opened outside or dropped; allowed
        // navigations leave none.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.refused ? 1 : 0) << text;
    }

    // Popups: ours go to the window's callback, the others the same way as navigations.
    std::vector<std::string> popups;
    On0([&] {
        // The comma expression records the address and then returns true, which OnBeforePopup
        // passes on for our own page.
        control_->SetBeforePopupCallback([&](const std::u16string& u) { return popups.push_back(vbase::Utf16ToUtf8(u)), true; });
        PopupFeatures features;
        WindowInfo info;
        BrowserHandler* client = nullptr;
        BrowserSettings settings;
        const EngineFrame f{1, true, "", "", browser_};
        EXPECT_TRUE(control_->OnBeforePopup(browser_, f, "file:///p/help.html", "", WOD_NEW_POPUP, false, features,
                                            info, client, settings, nullptr));
        EXPECT_FALSE(control_->OnBeforePopup(browser_, f, "https://example.org/a", "", WOD_NEW_POPUP, true,
                                             features, info, client, settings, nullptr));
        // The same site as above but without a gesture: it reaches neither the callback nor the
        // outside browser, as the two lists below show.
        EXPECT_FALSE(control_->OnBeforePopup(browser_, f, "https://example.org/b", "", WOD_NEW_POPUP, false,
                                             features, info, client, settings, nullptr));
    });
    EXPECT_EQ(popups, std::vector<std::string>{"file:///p/help.html"});
    EXPECT_EQ(Take(), Log{"outside https://example.org/a"});
}

// A dead page process: the page comes back once; dying again soon after leaves a message in the
// page area whose click loads the page.
TEST_F(ControlBaseTest, ADeadPageProcessReloadsOnceThenShowsAClickableMessage) {
    const std::string page = "file:///p/main.html?a=1#top";
    // Tells the control which page it is on, giving it an address to come back to.
    On0([&] { control_->OnAddressChange(browser_, EngineFrame{1, true, page, "", browser_}, page); });
    Take();
    // A main frame that ended elsewhere gets our page back, and so does the reload after a death.
    int load_ends = 0;
    On0([&] {
        control_->SetLoadEndCallback([&](int) { ++load_ends; });
        const EngineFrame blank{1, true, "about:blank", "", browser_};
        // The control keeps our page as the one to return to. Remembering about:blank would make
        // the load below bring back the blank page.
        control_->OnAddressChange(browser_, blank, blank.url);
        control_->OnLoadEnd(browser_, blank, 0);
    });
    // The page comes back with its query and fragment intact.
    EXPECT_EQ(Take(), Log{"load " + page});
    // The end of the foreign page's load is not passed on, so the window does not take it for its
    // own page being ready.
    EXPECT_EQ(load_ends, 0);
    On0([&] { control_->OnRenderProcessTerminated(browser_, TS_PROCESS_CRASHED); });
    // The last address shown was about:blank, so a plain reload would bring that back; the control
    // loads our page by address.
    EXPECT_EQ(Take(), Log{"load " + page});
    On0([&] { control_->OnRenderProcessTerminated(browser_, TS_PROCESS_WAS_KILLED); });
    // The second death follows at once, so the control stops retrying and shows the message under
    // the page's own address.
    EXPECT_EQ(Take(), Log{"html " + page});
    const std::string& html = browser_->last_html;
    EXPECT_NE(html.find(CefControlBase::kPageDiedText), std::string::npos);
    EXPECT_NE(html.find("location.replace(\"file:///p/main.html?a=1#top\")"), std::string::npos) << html;
    // An address cannot end the script or the string.
    const std::string odd = "file:///p/x.html?q=\"</script><b>'\\";
    // Makes an address full of quotes, tags and a backslash the current one, so the next message
    // page has to embed it in its script.
    On0([&] { control_->OnAddressChange(browser_, EngineFrame{1, true, odd, "", browser_}, odd); });
    Take();
    On0([&] { control_->OnRenderProcessTerminated(browser_, TS_PROCESS_OOM); });
    EXPECT_EQ(Take(), Log{"html " + odd});
    // The raw closing tag would end the script block early, whatever quotes surround it.
    EXPECT_EQ(browser_->last_html.find("</script><b>"), std::string::npos);
    EXPECT_NE(browser_->last_html.find("\\u0022\\u003c/script\\u003e\\u003cb\\u003e\\u0027\\u005c"),
              std::string::npos)
        << browser_->last_html;
}

// Our page shown when its process died is loaded again in place, not as a new history entry.
TEST_F(ControlBaseTest, ADeadPageProcessReloadsThePageShown) {
    const std::string page = "file:///p/main.html?a=1#top";
    // Here our page is the last address shown, unlike in the test above, where the frame had ended
    // on about:blank.
    On0([&] { control_->OnAddressChange(browser_, EngineFrame{1, true, page, "", browser_}, page); });
    Take();
    On0([&] { control_->OnRenderProcessTerminated(browser_, TS_PROCESS_CRASHED); });
    // The first death gives a reload in place, not a load by address.
    EXPECT_EQ(Take(), Log{"reload"});
}

TEST_F(ControlBaseTest, PopupsWithoutAddressAndDevToolsClosing) {
    int popups = 0;
    bool result = true;
    std::vector<bool> states;
    On0([&] {
        // Counts the call and returns true, so the count tells whether the callback was asked at
        // all.
        control_->SetBeforePopupCallback([&](const std::u16string&) { return ++popups, true; });
        control_->SetDevToolsStateChangeCallback([&](bool open) { states.push_back(open); });
        PopupFeatures features;
        WindowInfo info;
        BrowserHandler* client = nullptr;
        BrowserSettings settings;
        const EngineFrame f{1, true, "", "", browser_};
        result = control_->OnBeforePopup(browser_, f, "", "", WOD_NEW_POPUP, false, features, info, client,
                                         settings, nullptr);
        EXPECT_TRUE(control_->OnBeforePopup(browser_, f, "file:///p/x.html", "", WOD_NEW_POPUP, false, features,
                                            info, client, settings, nullptr));
        control_->CloseDevTools();  // closed: nothing
        control_->OpenDevTools();
        control_->CloseDevTools();  // open, no browser: flag and callback only
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(popups, 1);
    // One entry for one open and one close: opening does not fire the state callback, and closing
    // tools that were not open does not either.
    EXPECT_EQ(states, (std::vector<bool>{false}));
    EXPECT_FALSE(control_->IsDevToolsOpen());
    Create();
    Take();
    On0([&] {
        control_->OpenDevTools();
        control_->CloseDevTools();
    });
    // With a browser present, closing also reaches CloseBrowserDevTools. The earlier close, made
    // without a browser, left no such entry.
    EXPECT_EQ(Take(), (Log{"close tools"}));
}

TEST_F(ControlBaseTest, PostedEventsRunAfterTheCurrentOneDirectOnesInsideIt) {
    Create();
    Take();
    On0([&] {
        control_->SetTitleChangeCallback([&](const std::u16string&) { log_.push_back("title"); });
        control_->SetConsoleMessageCallback([&](int, const std::string&, const std::string&, int) {
            // Checks that the callback runs on thread 0, where the control lives.
            EXPECT_EQ(vbase::ThreadRegistry::CurrentThreadIdentifier(), 0);
            log_.push_back("console");
        });
    });
    On0([&] {
        // Events enter through the handler here, because that is where it is decided which are
        // posted and which are passed on directly.
        BrowserHandler* h = control_->handler();
        h->OnTitleChange(browser_, "t");
        h->OnConsoleMessage(browser_, 2, "m", "s", 1);
        log_.push_back("event done");
    });
    // The console callback ran inside its event, so it precedes "event done". The title was raised
    // first but posted, so it comes last.
    EXPECT_EQ(Take(), (Log{"console", "event done", "title"}));
}

TEST_F(ControlBaseTest, ACallbackThatDestroysTheControlEndsCleanly) {
    Create();
    On0([&] {
        // Destroys the control in the middle of its own OnAddressChange. When this returns, that
        // method must notice the control is gone and stop before touching any member.
        control_->SetUrlChangeCallback([&](const std::u16string&) { control_.reset(); });
        // This callback would come next for a changed main address, so an entry from it would mean
        // the method carried on after the destruction.
        control_->SetMainUrlChangeCallback([&](const std::string&, const std::string&) { log_.push_back("main"); });
        control_->OnAddressChange(browser_, EngineFrame{1, true, "file:///z", "", browser_}, "file:///z");
    });
    EXPECT_EQ(control_, nullptr);
    // Searches the log instead of comparing it whole, because the "pos" entry from the creation is
    // still there.
    EXPECT_TRUE(std::find(log_.begin(), log_.end(), "main") == log_.end());
}

}  // namespace
