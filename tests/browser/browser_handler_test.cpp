// The browser handler over fake browsers, with a recording delegate and a fake host window.
#include <gtest/gtest.h>

#include <future>

#include "base/thread_registry.h"
#include "browser/handler/browser_handler.h"
#include "platform/trace.h"
#include "tests/browser/recording_delegate.h"
#include "tests/support/thread_zero.h"

namespace {

using namespace vux_comp;
using kesto::test::Log;
using kesto::test::RecordingDelegate;

// Browser host operations, written to the shared log as "<id>.<operation>".
class LoggingBrowser : public EngineBrowser {
public:
    // The log pointer is borrowed from the test fixture. The handler may keep a browser until
    // TearDown, so the log has to live at least that long.
    LoggingBrowser(int64_t id, Log* log) : id_(id), log_(log) {}
    int64_t Identifier() const override { return id_; }
    // Reports the same frame id, -1, as the fixture's `main_frame_`, with no browser attached to
    // the frame.
    std::optional<EngineFrame> MainFrame() override { return EngineFrame{-1, true, "", "", nullptr}; }
    std::optional<EngineFrame> FrameById(int64_t) override { return std::nullopt; }
    std::optional<EngineFrame> FrameByName(const std::string&) override { return std::nullopt; }
    // There is no renderer behind this browser, so a message is reported as not sent and leaves no
    // log entry.
    bool SendToRenderer(const ProcessMessage&) override { return false; }
    void LoadUrl(const std::string& url) override { Add("load " + url); }
    void Reload() override { Add("reload"); }
    void WasHidden(bool hidden) override { Add(hidden ? "hidden" : "shown"); }
    void WasResized() override { Add("resized"); }
    void CloseBrowser(bool force) override { Add(force ? "close force" : "close"); }

private:
    // Puts the browser's id in front of the operation, so one shared log can tell browsers apart:
    // browser 1 being hidden becomes "1.hidden".
    void Add(const std::string& what) { log_->push_back(std::to_string(id_) + "." + what); }
    int64_t id_;
    Log* log_;
};

ContextMenuParams Menu(uint32_t flags) {
    ContextMenuParams p;
    p.type_flags = flags;
    return p;
}
DownloadItem Download(const std::string& url) {
    DownloadItem item;
    item.url = url;
    return item;
}

// A window with fixed geometry. The client size, the root rectangle and the screen offset all
// differ, so a result shows which of them the handler asked for.
class FakeHost : public HostWindow {
public:
    bool GetClientRect(Rect* r) const override {
        *r = {0, 0, 640, 480};
        return true;
    }
    bool GetRootWindowRect(Rect* r) const override {
        *r = {100, 50, 900, 650};
        return true;
    }
    // Moves the point in place by a fixed offset, so client point (3, 4) becomes screen point
    // (113, 84).
    bool ClientToScreen(int32_t* x, int32_t* y) const override {
        *x += 110;
        *y += 80;
        return true;
    }
    // Keeps just the last cursor, which lets a test see that a later change did not arrive.
    void SetCursor(CursorHandle c) override { cursor = c; }
    CursorHandle cursor = 0;
};

// Builds a handler wired to a recording delegate and a fake window. Handler calls and delegate
// calls share one log, so their relative order can be compared, not just their presence.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on to post to
        // a thread that did not start.
        ASSERT_TRUE(thread0_.Start());
        On0([this] {
            handler_ = std::make_shared<BrowserHandler>();
            delegate_ = std::make_unique<RecordingDelegate>(&log_);
            // The handler gets plain pointers to the host and the delegate. The fixture owns both
            // and has to keep them alive while the handler can still use them.
            handler_->SetHostWindow(&host_);
            handler_->SetHandlerDelegate(delegate_.get());
        });
    }
    // The handler goes before the delegate it points to, and both go on thread 0 while that thread
    // still runs. Stopping the thread first would leave nowhere to run the release.
    void TearDown() override {
        On0([this] {
            handler_.reset();
            delegate_.reset();
        });
        thread0_.Stop();
    }

    // Runs `fn` on thread 0, then lets every task it posted run.
    static void On0(std::function<void()> fn) {
        // The first round runs `fn`; whatever it posts lands in the queue behind it. The second
        // round posts an empty task behind those, so waiting for it means they have run. Work
        // posted by those tasks in turn is not covered by the wait.
        for (int round = 0; round < 2; ++round) {
            std::promise<void> done;
            // The task captures locals by reference, which holds because this function blocks
            // until the task signals. For the same reason it must be called from a thread other
            // than thread 0.
            ASSERT_TRUE(vbase::ThreadRegistry::PostTo(0, [&] {
                if (fn) fn();
                done.set_value();
            }));
            done.get_future().wait();
            // Clearing `fn` turns the second round into a plain marker; otherwise the test step
            // would run twice.
            fn = nullptr;
        }
    }
    BrowserRef Browser(int64_t id) { return std::make_shared<LoggingBrowser>(id, &log_); }
    // Empties the log while returning it, so a check sees what happened since the previous call.
    // There is no lock: tests call it between On0 calls, when thread 0 has finished their work.
    Log Take() { return std::exchange(log_, {}); }

    // Members are destroyed in reverse order, so the thread object, the log and the host declared
    // here outlive the handler and delegate below them.
    kesto::test::ThreadZero thread0_;
    Log log_;
    FakeHost host_;
    std::shared_ptr<BrowserHandler> handler_;
    std::unique_ptr<RecordingDelegate> delegate_;
    const EngineFrame main_frame_{-1, true, "", "", nullptr};
};

TEST_F(HandlerTest, NewestBrowserBecomesMainAfterTheCreatingCallReturned) {
    auto a = Browser(1), b = Browser(2);
    On0([&] {
        handler_->OnAfterCreated(a);
        // Posted: nothing happened inside the engine's callback.
        EXPECT_TRUE(log_.empty());
        // Even the main browser is set by the posted task, so code running inside the creation
        // callback can't see the new browser yet.
        EXPECT_EQ(handler_->GetBrowser(), nullptr);
    });
    // With no earlier browser there is nothing to hide, so the log holds the delegate's two
    // entries alone.
    EXPECT_EQ(Take(), (Log{"created 1", "reapply"}));
    EXPECT_EQ(handler_->GetBrowser(), a);
    On0([&] { handler_->OnAfterCreated(b); });
    // The former main browser is hidden before the delegate hears of the new one.
    EXPECT_EQ(Take(), (Log{"1.hidden", "created 2", "reapply"}));
    EXPECT_EQ(handler_->GetBrowser(), b);
    EXPECT_EQ(handler_->GetBrowserHost(), b);
    // Being hidden does not remove a browser: the first stays in the list and can become main
    // again when the second closes.
    EXPECT_EQ(handler_->browsers().size(), 2u);
}

TEST_F(HandlerTest, QueuedTasksRunOnceAfterTheNextCreationInQueuingOrder) {
    auto a = Browser(1), b = Browser(2);
    On0([&] {
        handler_->QueueAfterCreatedTask([&] { log_.push_back("task 1"); });
        // Queuing returns a closure that takes the task back out. It is kept here so the middle
        // one of three tasks can be removed before the creation.
        vbase::Closure remove = handler_->QueueAfterCreatedTask([&] { log_.push_back("removed task"); });
        handler_->QueueAfterCreatedTask([&] {
            log_.push_back("task 2");
            // Queued while the tasks run: waits for the next creation.
            handler_->QueueAfterCreatedTask([&] { log_.push_back("nested"); });
        });
        remove();
        remove();  // a second call finds nothing
        handler_->OnAfterCreated(a);
    });
    // Tasks run after the delegate was told of the browser. "nested" is missing because it was
    // queued during the run, and running it now would let a task that queues itself go on without
    // end.
    EXPECT_EQ(Take(), (Log{"created 1", "reapply", "task 1", "task 2"}));
    vbase::Closure late_removal;
    On0([&] {
        // A browser already exists at this point, yet the tasks still wait for the next creation;
        // the empty log below shows that they did not run at once.
        handler_->QueueAfterCreatedTask([&] { log_.push_back("task 3"); });
        late_removal = handler_->QueueAfterCreatedTask([&] { log_.push_back("task 4"); });
    });
    EXPECT_EQ(Take(), Log{});
    On0([&] { handler_->OnAfterCreated(b); });
    // "nested" comes first because it was queued during the first creation, ahead of tasks 3 and
    // 4.
    EXPECT_EQ(Take(), (Log{"1.hidden", "created 2", "reapply", "nested", "task 3", "task 4"}));
    // Taking back a task that ran, or after the handler is gone, does nothing.
    On0([&] {
        // Called once with the handler alive and its task already run, and once with the handler
        // destroyed. The closure can outlive the handler, so it must not depend on it being there.
        late_removal();
        handler_.reset();
        late_removal();
    });
}

TEST_F(HandlerTest, ClosingShowsAndReloadsTheLastRemainingBrowser) {
    // The third browser is never announced through OnAfterCreated, so the handler does not know it
    // when it closes.
    auto a = Browser(1), b = Browser(2), stranger = Browser(9);
    On0([&] {
        handler_->OnAfterCreated(a);
        handler_->OnAfterCreated(b);
    });
    Take();
    On0([&] { handler_->OnBeforeClose(b); });
    // Browser 2 was main and browser 1 hidden. Browser 1 is shown and reloaded before the delegate
    // learns of the closing, so the delegate finds a main browser in place.
    EXPECT_EQ(Take(), (Log{"1.shown", "1.reload", "closed 2"}));
    EXPECT_EQ(handler_->GetBrowser(), a);
    On0([&] { handler_->OnBeforeClose(a); });
    // Nothing remains to be shown, so the closing is just reported and the main browser becomes
    // null.
    EXPECT_EQ(Take(), (Log{"closed 1"}));
    EXPECT_EQ(handler_->GetBrowser(), nullptr);
    EXPECT_EQ(handler_->GetBrowserHost(), nullptr);
    // Closing an unknown browser changes no other browser, but the delegate is still told.
    On0([&] { handler_->OnBeforeClose(stranger); });
    EXPECT_EQ(Take(), (Log{"closed 9"}));
}

TEST_F(HandlerTest, ClosingAnEarlierBrowserKeepsTheMainOne) {
    auto a = Browser(1), b = Browser(2);
    On0([&] {
        handler_->OnAfterCreated(a);
        handler_->OnAfterCreated(b);
    });
    Take();
    On0([&] { handler_->OnBeforeClose(a); });
    // Browser 1 was hidden and is not the main one, so browser 2 is neither shown again nor
    // reloaded.
    EXPECT_EQ(Take(), (Log{"closed 1"}));
    EXPECT_EQ(handler_->GetBrowser(), b);
    On0([&] { handler_->CloseAllBrowsers(); });
    // One entry, because browser 1 left the list when it closed. The remaining browser is closed
    // with force.
    EXPECT_EQ(Take(), (Log{"2.close force"}));
}

TEST_F(HandlerTest, PopupsNeverOpenWindowsAndLoadInTheMainBrowserByTheRule) {
    auto a = Browser(1);
    // One row for each way the decision can go. `answer` is what the delegate would reply; in the
    // "no delegate" row nobody is asked and the address loads anyway. In the last row the delegate
    // is not even asked, because there is no browser to load into.
    struct Case {
        const char* what;
        bool with_delegate;
        bool answer;
        std::string url;
        bool main_browser;
        Log expected;
    } cases[] = {
        {"no delegate", false, true, "u", true, {"1.load u"}},
        {"delegate true", true, true, "u", true, {"popup u", "1.load u"}},
        {"delegate false", true, false, "u", true, {"popup u"}},
        {"empty address", true, true, "", true, {}},
        {"no main browser", true, true, "u", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handler for each row keeps a main browser or delegate set by one row from deciding
        // the next.
        auto handler = std::make_shared<BrowserHandler>();
        On0([&] {
            if (c.with_delegate) handler->SetHandlerDelegate(delegate_.get());
            if (c.main_browser) handler->OnAfterCreated(a);
        });
        // Drops the entries the creation left, so `expected` lists the popup's effects alone.
        Take();
        delegate_->popup_answer = c.answer;
        bool result = false;
        On0([&] { result = handler->OnBeforePopup(a, main_frame_, c.url, "", WOD_NEW_FOREGROUND_TAB, true); });
        EXPECT_TRUE(result);  // never a popup window
        EXPECT_EQ(Take(), c.expected);
        // Releases the row's handler on thread 0, as TearDown does with the fixture's own.
        On0([&] { handler.reset(); });
    }
}

TEST_F(HandlerTest, QuotaIsGrantedUpToTwentyMebibytesAtOnce) {
    // Records the replies. It lives on the stack, which is enough because the handler answers
    // before OnQuotaRequest returns.
    struct Answer : QuotaCallback {
        void Continue(bool allow) override { answers.push_back(allow); }
        std::vector<bool> answers;
    } answer;
    // 20 * 1024 * 1024 = 20971520, so this request sits exactly on the limit and is granted, while
    // one byte more is refused. Both calls return true: the request was handled, and the decision
    // travels through the callback.
    EXPECT_TRUE(handler_->OnQuotaRequest(nullptr, "file://", 20971520, answer));
    EXPECT_TRUE(handler_->OnQuotaRequest(nullptr, "file://", 20971521, answer));
    EXPECT_EQ(answer.answers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(QuotaAllowed(0));
}

TEST_F(HandlerTest, BridgeMessagesReachTheDelegateWithTheirAnswers) {
    auto a = Browser(1);
    On0([&] {
        // The handler keeps this state itself, so the message adds no delegate entry to the log
        // checked below.
        EXPECT_TRUE(handler_->OnProcessMessageReceived(a, main_frame_, {"FocusedNodeChanged", {true}}));
        EXPECT_TRUE(handler_->IsFocusedNodeEditable());
        EXPECT_TRUE(handler_->OnProcessMessageReceived(
            a, main_frame_, {"CallCppFunction", {std::string("f"), std::string("{}"), 7, std::string("file:///r/a.html")}}));
        // The message was delivered, as the log shows; the false is the delegate's own answer
        // passed back. The message carries the text first and the number 3 second, while the log
        // prints the number first.
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_,
                                                        {"ExecuteCppCallback", {std::string("{\"a\":1}"), 3}}));
    });
    EXPECT_EQ(Take(), (Log{"call f {} 7 1 file:///r/a.html", "callback 3 {\"a\":1}"}));
    On0([&] {
        platform::ScopedTraceCapture trace;
        // Unknown names and wrong shapes: ignored, false.
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_, {"Other", {}}));
        // The argument is an integer where a bool is expected. It is rejected, not converted, so
        // the editable state set earlier must survive, which is checked after the other malformed
        // messages.
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_, {"FocusedNodeChanged", {1}}));
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_, {"CallCppFunction", {std::string("f")}}));
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_, {"ExecuteCppCallback", {3, std::string("x")}}));
        EXPECT_TRUE(handler_->IsFocusedNodeEditable());
        // Without a delegate a well-formed function call still counts as handled, while a callback
        // message returns false. Neither is logged.
        handler_->SetHandlerDelegate(nullptr);
        EXPECT_TRUE(handler_->OnProcessMessageReceived(
            a, main_frame_, {"CallCppFunction", {std::string("f"), std::string("{}"), 8, std::string("")}}));
        EXPECT_FALSE(handler_->OnProcessMessageReceived(a, main_frame_,
                                                        {"ExecuteCppCallback", {std::string("{}"), 3}}));
    });
    EXPECT_EQ(Take(), Log{});
}

TEST_F(HandlerTest, ContextMenusAreClearedWithoutADelegateAndLeftToOne) {
    auto a = Browser(1);
    // The page or frame bit decides: a menu with either is cleared, even when a link bit is set as
    // well. A link alone, or an editable field with a selection, keeps both items.
    struct Case {
        uint32_t flags;
        size_t expected_count;
    } cases[] = {{CM_TYPEFLAG_PAGE, 0}, {CM_TYPEFLAG_FRAME | CM_TYPEFLAG_LINK, 0}, {CM_TYPEFLAG_LINK, 2},
                 {CM_TYPEFLAG_EDITABLE | CM_TYPEFLAG_SELECTION, 2}};
    On0([&] {
        handler_->SetHandlerDelegate(nullptr);
        for (const auto& c : cases) {
            // A new two-item model for each row, since a cleared one would make the next row pass
            // or fail for the wrong reason.
            ContextMenuModel model({"Back", "Reload"});
            handler_->OnBeforeContextMenu(a, main_frame_, Menu(c.flags), model);
            EXPECT_EQ(model.GetCount(), c.expected_count) << c.flags;
        }
        handler_->SetHandlerDelegate(delegate_.get());
        ContextMenuModel model({"Back", "Reload"});
        handler_->OnBeforeContextMenu(a, main_frame_, Menu(CM_TYPEFLAG_PAGE), model);
        EXPECT_EQ(model.GetCount(), 2u);
        // With a delegate set, the handler leaves the model alone even for a plain page menu,
        // which it would otherwise clear.
        EXPECT_FALSE(model.changed());
    });
    // One entry for the last call; the four rows above ran with no delegate to record them.
    ASSERT_EQ(delegate_->menus.size(), 1u);
    EXPECT_EQ(delegate_->menus[0].count, 2u);
}

TEST_F(HandlerTest, GeometryComesFromTheControlOrTheHostWindow) {
    auto a = Browser(1);
    On0([&] {
        handler_->ResizeView({1, 1, 2, 2});  // no main browser yet: only stored
        handler_->OnAfterCreated(a);
    });
    // This needs its own step: the browser becomes main in a posted task, which has run by the
    // time the previous On0 returns.
    On0([&] { handler_->ResizeView({10, 20, 410, 320}); });
    // One resize for two ResizeView calls, because the first had no browser to tell.
    EXPECT_EQ(Take(), (Log{"created 1", "reapply", "1.resized"}));
    On0([&] {
        ViewRect rect{5, 5, 5, 5};
        handler_->GetViewRect(a, rect);
        // The stored rectangle gives edges, the view rectangle gives a size at the origin: 410 -
        // 10 = 400 and 320 - 20 = 300.
        EXPECT_EQ(rect, (ViewRect{0, 0, 400, 300}));
        EXPECT_TRUE(handler_->GetRootScreenRect(a, rect));
        // Unlike the view, the root rectangle keeps its position: 900 - 100 = 800 and 650 - 50 =
        // 600 at (100, 50).
        EXPECT_EQ(rect, (ViewRect{100, 50, 800, 600}));
        int x = 0, y = 0;
        EXPECT_TRUE(handler_->GetScreenPoint(a, 3, 4, x, y));
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(113, 84));
        handler_->OnCursorChange(a, 77, 0);
        EXPECT_EQ(host_.cursor, 77u);

        handler_->SetHandlerDelegate(nullptr);
        handler_->GetViewRect(a, rect);
        // Once the delegate is gone, the rectangle stored by ResizeView is no longer used and the
        // host's client area takes its place.
        EXPECT_EQ(rect, (ViewRect{0, 0, 640, 480}));
        handler_->SetHostWindow(nullptr);
        rect = {1, 2, 3, 4};
        handler_->GetViewRect(a, rect);  // left as the engine passed it
        EXPECT_EQ(rect, (ViewRect{1, 2, 3, 4}));
        EXPECT_FALSE(handler_->GetRootScreenRect(a, rect));
        EXPECT_FALSE(handler_->GetScreenPoint(a, 3, 4, x, y));
        handler_->OnCursorChange(a, 78, 0);
    });
    // Cursor 78 came after the host was detached, so the window still holds 77.
    EXPECT_EQ(host_.cursor, 77u);
}

TEST_F(HandlerTest, AfterTheControlDetachesEventsTakeDefaultsAndPostedCallsDoNothing) {
    auto a = Browser(1);
    On0([&] { handler_->OnAfterCreated(a); });
    Take();
    On0([&] {
        // Posted before the detach, run after it.
        handler_->OnTitleChange(a, "t");
        handler_->OnAddressChange(a, main_frame_, "u");
        handler_->OnLoadEnd(a, main_frame_, 200);
        handler_->OnRenderProcessTerminated(a, TS_PROCESS_CRASHED);
        std::vector<uint8_t> pixels(4, 1);
        handler_->OnPaint(a, PET_VIEW, {}, pixels.data(), 1, 1);
        // Detaching in the same task as the events above guarantees that their posted halves run
        // afterwards, when there is no delegate left.
        handler_->SetHandlerDelegate(nullptr);
        handler_->SetHostWindow(nullptr);
        // Arriving after it.
        handler_->OnTitleChange(a, "t2");
        handler_->OnConsoleMessage(a, 2, "m", "s", 1);
        bool shortcut = false;
        EXPECT_FALSE(handler_->OnPreKeyEvent(a, {KEYEVENT_RAWKEYDOWN, 0, 123, 0, false}, nullptr, &shortcut));
        EXPECT_FALSE(handler_->OnDragEnter(a, {}, DRAG_OPERATION_COPY));
        EXPECT_FALSE(handler_->OnBeforeBrowse(a, main_frame_, {"u"}, false, false));
        EXPECT_FALSE(handler_->OnFileDialog(a, FILE_DIALOG_OPEN, "", "", {}, 0, nullptr));
        EXPECT_FALSE(handler_->OnContextMenuCommand(a, main_frame_, {}, 1, 0));
        EXPECT_EQ(handler_->OnBeforeResourceLoad(a, main_frame_, {"u"}, nullptr), RV_CONTINUE);
        handler_->OnBeforeDownload(a, Download("u"), "n", nullptr);
        // Starts false, so the true checked below must have been set by the handler.
        bool suppress = false;
        EXPECT_FALSE(handler_->OnJSDialog(a, "", 0, "x", "", suppress));
        EXPECT_TRUE(suppress);
    });
    EXPECT_EQ(Take(), Log{});
    // Painted frames are kept apart from the log, so the dropped paint needs its own check.
    EXPECT_TRUE(delegate_->painted.empty());
    // A delegate destroyed while its calls wait: they do nothing either.
    On0([&] {
        handler_->SetHandlerDelegate(delegate_.get());
        handler_->OnTitleChange(a, "t3");
        // The title call is already waiting when the delegate dies. It must look up the current
        // delegate when it runs; a pointer remembered at posting time would dangle here.
        delegate_.reset();
        handler_->SetHandlerDelegate(nullptr);
    });
    EXPECT_EQ(Take(), Log{});
}

TEST_F(HandlerTest, PostedEventsReachTheDelegateInOrderAndDirectOnesAnswer) {
    auto a = Browser(1);
    On0([&] {
        handler_->OnLoadingStateChange(a, true, false, false);
        handler_->OnLoadStart(a, main_frame_, TT_EXPLICIT);
        handler_->OnAddressChange(a, main_frame_, "file:///p.html");
        handler_->OnTitleChange(a, "T");
        handler_->OnLoadEnd(a, main_frame_, 0);
        handler_->OnLoadError(a, main_frame_, -6, "gone", "file:///q.html");
        handler_->OnPopupShow(a, true);
        handler_->OnPopupSize(a, {0, 0, 30, 40});
        handler_->OnRenderProcessTerminated(a, TS_PROCESS_CRASHED);
        EXPECT_TRUE(log_.empty());  // all posted
        // These settings are made after the posted events were queued, and affect the direct calls
        // that follow.
        delegate_->ignore_navigations = true;
        // Makes the delegate take key 123, so the first key event is reported as consumed and the
        // one with key 86 is not.
        delegate_->consumed_keys = {123};
        EXPECT_TRUE(handler_->OnConsoleMessage(a, 3, "w", "s", 2));
        EXPECT_TRUE(handler_->OnBeforeBrowse(a, main_frame_, {"file:///x"}, true, false));
        bool shortcut = false;
        EXPECT_TRUE(handler_->OnPreKeyEvent(a, {KEYEVENT_RAWKEYDOWN, EVENTFLAG_CONTROL_DOWN, 123, 96, false},
                                            nullptr, &shortcut));
        EXPECT_FALSE(handler_->OnPreKeyEvent(a, {KEYEVENT_RAWKEYDOWN, EVENTFLAG_CONTROL_DOWN, 86, 55, false},
                                             nullptr, &shortcut));
        handler_->OnBeforeDownload(a, Download("http://127.0.0.1/f"), "f", nullptr);
        delegate_->refuse_drags = true;
        EXPECT_TRUE(handler_->OnDragEnter(a, {}, DRAG_OPERATION_COPY));
    });
    // The console, browse and download calls ran directly, so they precede the nine posted events,
    // although those were raised earlier. The key and drag calls show their result through the
    // return value alone.
    EXPECT_EQ(Take(), (Log{"console 3 w", "browse file:///x", "download http://127.0.0.1/f", "loading 1",
                           "load start", "address 1 file:///p.html", "title 1 T", "load end 0",
                           "load error -6 file:///q.html", "popup show 1", "popup size 30", "terminated 1 2"}));
}

TEST_F(HandlerTest, EachPaintedFrameCarriesItsOwnSizeAndTypeAndTheNewestWins) {
    auto a = Browser(1);
    // Four bytes per pixel, with a different fill for each buffer, so the painted bytes reveal
    // which frame they came from.
    std::vector<uint8_t> view1(2 * 2 * 4, 0x11), popup(1 * 1 * 4, 0x22), view2(3 * 1 * 4, 0x33);
    On0([&] {
        handler_->OnPaint(a, PET_VIEW, {{0, 0, 2, 2}}, view1.data(), 2, 2);
        handler_->OnPaint(a, PET_POPUP, {{0, 0, 1, 1}}, popup.data(), 1, 1);
        handler_->OnPaint(a, PET_VIEW, {{0, 0, 3, 1}}, view2.data(), 3, 1);
        // The engine's buffer is free once the call returned.
        std::fill(view2.begin(), view2.end(), 0x44);
    });
    // Three frames came in before the posted paint ran, but two are painted: the newer view
    // replaced the older one. The popup is kept apart and is not displaced by a view.
    ASSERT_EQ(delegate_->painted.size(), 2u);
    const auto& view = delegate_->painted[0];
    EXPECT_EQ(view.type, PET_VIEW);
    EXPECT_EQ(std::make_pair(view.width, view.height), std::make_pair(3, 1));
    // 3 * 1 * 4 = 12 bytes. Finding 0x33 and not 0x44 shows that the pixels were copied during the
    // call.
    EXPECT_EQ(view.bytes, std::vector<uint8_t>(12, 0x33));
    const auto& pop = delegate_->painted[1];
    EXPECT_EQ(pop.type, PET_POPUP);
    EXPECT_EQ(pop.bytes, std::vector<uint8_t>(4, 0x22));
    // A later frame is painted on its own.
    On0([&] { handler_->OnPaint(a, PET_VIEW, {}, view1.data(), 2, 2); });
    ASSERT_EQ(delegate_->painted.size(), 3u);
    EXPECT_EQ(delegate_->painted[2].width, 2);
}

TEST_F(HandlerTest, AFrameMadeOnThread0IsPaintedAtOnceAndDropsTheOneWaiting) {
    auto a = Browser(1);
    std::vector<uint8_t> waiting(2 * 2 * 4, 0x11), now(2 * 2 * 4, 0x55);
    // Counted inside the task, before any posted paint could run, to prove that the frame was
    // painted within the OnPaintNow call.
    size_t painted_in_call = 0;
    On0([&] {
        handler_->OnPaint(a, PET_VIEW, {{0, 0, 1, 1}}, waiting.data(), 2, 2);
        handler_->OnPaintNow(a, PET_VIEW, {{1, 1, 1, 1}}, now.data(), 2, 2);
        painted_in_call = delegate_->painted.size();
    });
    EXPECT_EQ(painted_in_call, 1u);
    // Still one after the posted work ran, so the frame that was waiting did not get painted over
    // the newer one.
    ASSERT_EQ(delegate_->painted.size(), 1u);
    EXPECT_EQ(delegate_->painted[0].bytes, now);
    // The dropped frame's damage is still to paint.
    EXPECT_EQ(delegate_->painted[0].dirty_rects, 2u);

    // Off thread 0 the frame is copied and waits like any other.
    handler_->OnPaintNow(a, PET_VIEW, {}, waiting.data(), 2, 2);
    // Overwriting the buffer right after the call shows that the handler took a copy; the paint
    // below still finds 0x11 in all 2 * 2 * 4 = 16 bytes.
    std::fill(waiting.begin(), waiting.end(), 0x22);
    On0([] {});
    ASSERT_EQ(delegate_->painted.size(), 2u);
    EXPECT_EQ(delegate_->painted[1].bytes, std::vector<uint8_t>(16, 0x11));
}

TEST_F(HandlerTest, AHeldFrameDropsTheFrameWaitingOnlyWhenTheDelegateTakesIt) {
    auto a = Browser(1);
    std::vector<uint8_t> waiting(2 * 2 * 4, 0x11);
    // A 2x2 frame waits in each row. Refused, it is painted as usual. Taken at 2x2, the held frame
    // carries both damage rectangles, 1 + 1 = 2. Taken at 3x1, the old damage no longer fits the
    // size, so one rectangle covers the whole frame.
    struct Case {
        const char* name;
        bool take;
        int width, height;
        // held frames, their damage rectangles, pixel frames painted
        size_t held;
        size_t held_rects;
        size_t painted;
    };
    const Case cases[] = {
        {"refused: the waiting frame is still painted", false, 2, 2, 0, 0, 1},
        {"taken: the waiting frame is dropped, its damage kept", true, 2, 2, 1, 2, 0},
        {"taken at another size: all of it is damaged", true, 3, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_->painted.clear();
        delegate_->held.clear();
        delegate_->take_held = c.take;
        // Starts as the opposite of the expected answer, so the check fails if the call never sets
        // it.
        bool answer = !c.take;
        On0([&] {
            handler_->OnPaint(a, PET_VIEW, {{0, 0, 1, 1}}, waiting.data(), 2, 2);
            answer = handler_->OnHeldFrame(a, {{1, 1, 1, 1}}, c.width, c.height);
        });
        EXPECT_EQ(answer, c.take);
        ASSERT_EQ(delegate_->held.size(), c.held);
        // A refused frame leaves the list empty, so its first element may be read only in the
        // other rows.
        if (c.held) {
            EXPECT_EQ(std::make_pair(delegate_->held[0].width, delegate_->held[0].height),
                      std::make_pair(c.width, c.height));
            EXPECT_EQ(delegate_->held[0].dirty_rects, c.held_rects);
        }
        ASSERT_EQ(delegate_->painted.size(), c.painted);
        if (c.painted) {
            EXPECT_EQ(delegate_->painted[0].bytes, waiting);
        }
    }

    // Off thread 0 nothing is held.
    delegate_->take_held = true;
    delegate_->held.clear();
    // The delegate is willing to take the frame, so the false comes from the calling thread alone.
    EXPECT_FALSE(handler_->OnHeldFrame(a, {}, 2, 2));
    EXPECT_TRUE(delegate_->held.empty());
}

}  // namespace
