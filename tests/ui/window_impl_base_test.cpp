// ui::WindowImplBase over the recording backend: creating from a skin, failures, the caption
// buttons, hit tests, maximised placement and the window's end.

#include "ui/window_impl_base.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/child_box.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/label.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using platform::WindowHandle;
using test::Wide;

// KESTO_UI_TEST_DATA has to be a string macro defined by the build. SetUp appends a slash before
// passing the path on, so the skins are looked up below this directory.
const std::string kData = KESTO_UI_TEST_DATA;

// What a test window saw; outlives the window, which deletes itself.
struct Seen {
    // Written by the destructor of SkinnedWindow, so a test can ask whether the object is gone
    // without touching it.
    bool deleted = false;
    // The fields ending in at_init are copied inside InitWindow. They show what was ready at that
    // step of creation, which a check after Create could not tell.
    bool root_at_init = false;
    bool close_button_at_init = false;
    uint32_t style_at_init = 0;
    std::u16string resource_path_at_init;
    // Names passed to CreateControl in call order, including those it answered with null.
    std::vector<std::u16string> asked;
    int close_messages = 0;
};

// Overrides hooks of WindowImplBase and copies what they see into a Seen. The pointer is borrowed
// and must stay valid until the destructor has run, because the destructor writes through it too.
class SkinnedWindow : public WindowImplBase {
public:
    SkinnedWindow(Seen* seen, std::u16string file) : seen_(seen), file_(std::move(file)) {}
    ~SkinnedWindow() override { seen_->deleted = true; }

    std::u16string WindowClassName() const override { return u"KestoSkinnedTest"; }
    std::u16string GetSkinFolder() override { return u"skinned"; }
    std::u16string GetSkinFile() override { return file_; }
    void InitWindow() override {
        seen_->root_at_init = GetRoot() != nullptr;
        seen_->close_button_at_init = FindControl(kCloseButton) != nullptr;
        // Read back from the native window rather than from the arguments of Create, which still
        // contain WS_CAPTION.
        seen_->style_at_init = static_cast<uint32_t>(platform::GetWindowLong(hwnd_, platform::GWL_STYLE));
        seen_->resource_path_at_init = GetResourcePath();
    }
    // The name is logged before the answer, so refused names show up in the test as well. A new
    // control is handed to the caller; null means that this class has nothing of that name.
    Control* CreateControl(const std::u16string& name) override {
        seen_->asked.push_back(name);
        return name == u"Custom" ? new Control() : nullptr;
    }
    // Counts first and passes the message on last: the base class's handling may end in the
    // deletion of this object, after which seen_ could no longer be read.
    LResult OnClose(uint32_t message, WParam wparam, LParam lparam, bool& handled) override {
        ++seen_->close_messages;
        return WindowImplBase::OnClose(message, wparam, lparam, handled);
    }
    // Opens a member of the base class to the tests. An empty rectangle brings back the monitor's
    // work area, as MinMaxInfoFromTheWorkAreaAndTheSizes shows.
    void SetMaximizeRect(const Rect& rect) { maximize_rect_ = rect; }
    // Stores the limits exactly as given, whereas SetMinimumSize adds the shadow: 300 x 200 is
    // then kept as 328 x 228. This lets a test set a limit that consists of nothing but the
    // shadow.
    void SetRawMinMax(Size min, Size max) {
        min_size_ = min;
        max_size_ = max;
    }

private:
    Seen* seen_;
    std::u16string file_;
};

class WindowImplBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetToolkit();
        SkinRegistry::Startup(Wide(kData + "/"), nullptr, u"window_theme", u"lang");
        // The hook answers each message box with IDOK at once and keeps its arguments, so a failed
        // load neither waits for a user nor goes unnoticed. The lambda captures the fixture, which
        // is why TearDown has to put the previous hook back.
        previous_hook_ = platform::SetMessageBoxHook(
            [this](WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type) {
                boxes_.push_back({owner, std::u16string(text), std::u16string(caption), type});
                return platform::IDOK;
            });
    }
    // The windows go first, while the hook, the timer queue and the skin registry still exist for
    // whatever their destruction uses. IsWindow skips those that a test has already closed.
    void TearDown() override {
        for (WindowHandle h : made_) {
            if (platform::IsWindow(h)) platform::DestroyWindow(h);
        }
        platform::SetMessageBoxHook(previous_hook_);
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Shutdown();
        SkinRegistry::ResetForTesting();
    }

    // Creates the window of the skin file at (50, 40) and lets it lay out and paint.
    SkinnedWindow* Make(const std::u16string& file, Seen* seen, WindowHandle* handle = nullptr) {
        // Nothing here deletes the object: it deletes itself when its native window ends, also
        // when creation fails halfway.
        auto* window = new SkinnedWindow(seen, file);
        // The rectangle is left, top, right, bottom, so this asks for 200 x 100 pixels. WS_CAPTION
        // is passed in although the window drops it, which gives the first test something to
        // check.
        const WindowHandle h = window->Create({}, u"skinned",
                                              platform::WS_POPUP | platform::WS_VISIBLE | platform::WS_CAPTION,
                                              0, false, Rect(50, 40, 250, 140));
        if (handle) *handle = h;
        // After a failed Create the object is already deleted and `window` dangles, so null is
        // returned in its place.
        if (!h) return nullptr;
        // Recorded before the messages run, so TearDown knows the window even if something goes
        // wrong while it is laid out.
        made_.push_back(h);
        fake_.RunUntilIdle();
        return window;
    }

    // Outlives the windows TearDown destroys.
    Seen& NewSeen() { return seen_.emplace_back(); }

    // The middle in client coordinates, rounded by integer division. It needs a finished layout,
    // since the position comes from GetPos.
    static Point Centre(Control* control) {
        const Rect pos = control->GetPos();
        return Point{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    }

    void ClickOn(SkinnedWindow* window, const char16_t* name) {
        fake_.RunUntilIdle();  // laid out for the window's current size
        Control* control = window->FindControl(name);
        // The assertion returns from this helper and not from the test, which goes on with its
        // next line after a failed lookup.
        ASSERT_NE(control, nullptr);
        const Point at = Centre(control);
        fake_.Click(window->GetHWND(), platform::Point{at.x, at.y});
        fake_.RunUntilIdle();
    }

    // Takes client coordinates. WM_NCHITTEST carries screen coordinates packed into its lparam,
    // hence the conversion: for a client area starting at (50, 40), the point (15, 150) is sent as
    // (65, 190).
    static int HitTest(SkinnedWindow* window, int x, int y) {
        platform::Point screen{x, y};
        platform::ClientToScreen(window->GetHWND(), &screen);
        return static_cast<int>(platform::SendMessage(window->GetHWND(), platform::WM_NCHITTEST, 0,
                                                      platform::PointToLParam(screen)));
    }

    // One recorded message box. The texts are copies, because the hook receives views that need
    // not outlive the call.
    struct Box_ {
        WindowHandle owner;
        std::u16string text;
        std::u16string caption;
        uint32_t type;
    };

    // Declared first, so it is built before the other members and destroyed after them.
    platform::ScopedFakeBackend fake_;
    platform::MessageBoxHook previous_hook_;
    std::vector<Box_> boxes_;
    std::vector<WindowHandle> made_;
    // A deque, because emplace_back leaves the existing elements where they are. The windows hold
    // pointers to them, and a growing vector would move them away.
    std::deque<Seen> seen_;
};

TEST_F(WindowImplBaseTest, CreateBuildsTheSkinInsideTheShadow) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(boxes_.empty());
    // The caption bits were gone before the window set itself up.
    EXPECT_EQ(seen.style_at_init & platform::WS_CAPTION, 0u);
    EXPECT_NE(seen.style_at_init & platform::WS_POPUP, 0u);
    // GetSkinFolder returns the folder without a slash; the window has added it by the time
    // InitWindow runs.
    EXPECT_EQ(seen.resource_path_at_init, u"skinned/");
    EXPECT_TRUE(seen.root_at_init);
    EXPECT_TRUE(seen.close_button_at_init);
    // The shadow box holds the skin's tree; the window grew by the shadow on every side.
    ASSERT_TRUE(window->IsShadowAttached());
    ASSERT_NE(dynamic_cast<ShadowBox*>(window->GetRoot()), nullptr);
    ASSERT_EQ(window->GetRoot()->GetCount(), 1);
    EXPECT_EQ(window->GetRoot()->GetItemAt(0)->GetName(), u"content");
    platform::Rect rect;
    ASSERT_TRUE(platform::GetWindowRect(window->GetHWND(), &rect));
    // The skin's content is 400 x 300 and the shadow adds 14 pixels on each side: 400 + 28 = 428
    // and 300 + 28 = 328. The corner stays at the (50, 40) of Make, while the 200 x 100 given
    // there yields to the skin.
    EXPECT_EQ(rect, (platform::Rect{50, 40, 50 + 428, 40 + 328}));
    EXPECT_EQ(window->FindControl(u"closebtn")->GetPos().GetWidth(), 20);
}

TEST_F(WindowImplBaseTest, WithoutShadowTheSkinIsTheRootAndOwnNamesAreAsked) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"plain.xml", &seen);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->IsShadowAttached());
    EXPECT_EQ(window->GetRoot()->GetName(), u"content");
    // The whole list is compared, so a standard control name reaching CreateControl would fail
    // here, and so would a second request for "Custom".
    EXPECT_EQ(seen.asked, (std::vector<std::u16string>{u"Custom"}));
    EXPECT_NE(window->FindControl(u"custom"), nullptr);
    // The round corner reshapes the window on every size.
    const platform::FakeBackend::FakeWindow* native = fake_.window(window->GetHWND());
    ASSERT_TRUE(native->region.has_value());
    // The region's rectangle ends at 201 x 101, one pixel past the 200 x 100 that Make asks for.
    EXPECT_EQ(native->region->rect, (platform::Rect{0, 0, 201, 101}));
    EXPECT_EQ(native->region->ellipse_width, 6);
    EXPECT_EQ(native->region->ellipse_height, 6);
}

// Neither the place nor the size given to Make survives an auto-sized root: the window ends up at
// (0, 0) instead of (50, 40), with each axis limited on its own.
TEST_F(WindowImplBaseTest, AutoSizedRootMovesTheWindowToTheOrigin) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"auto.xml", &seen);
    ASSERT_NE(window, nullptr);
    platform::Rect rect;
    ASSERT_TRUE(platform::GetWindowRect(window->GetHWND(), &rect));
    // 120 x 80 estimated, raised to the minimum width 150, lowered to the maximum height 60.
    EXPECT_EQ(rect, (platform::Rect{0, 0, 150, 60}));
}

TEST_F(WindowImplBaseTest, SkinThatDoesNotLoadFailsCreationWithTheFullPath) {
    for (const char16_t* file : {u"missing.xml", u"broken.xml", u"label_root.xml"}) {
        // Copies the UTF-16 units one by one into chars, which works because these file names are
        // plain ASCII.
        SCOPED_TRACE(std::string(file, file + std::char_traits<char16_t>::length(file)).c_str());
        // The fixture lives through all three rounds, so the boxes of the round before have to go;
        // the trace and log captures are new in each round.
        boxes_.clear();
        platform::ScopedTraceCapture trace;
        kesto::test::LogCapture log;
        Seen& seen = NewSeen();
        // Starts with a value that is not empty, so the check below proves that Make overwrote it
        // with the empty handle of the failed Create.
        WindowHandle handle{7};
        EXPECT_EQ(Make(file, &seen, &handle), nullptr);
        EXPECT_FALSE(handle);
        // The half-made window was destroyed and its object deleted (ASan sees any later use).
        EXPECT_TRUE(seen.deleted);
        // The path is built from the registry's resource path, the skin folder with its slash, and
        // the file name, so the message names the place that was really tried.
        const std::u16string expected =
            u"Failed to load xml file " + SkinRegistry::GetResourcePath() + u"skinned/" + file;
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, expected);
        EXPECT_EQ(boxes_[0].caption, u"VuxUI");
        EXPECT_EQ(boxes_[0].type, platform::MB_ICONERROR);
        EXPECT_FALSE(boxes_[0].owner);
        std::string utf8;
        // Both captures are searched as byte strings, so the expected text is converted to UTF-8
        // first.
        StringHelper::UnicodeToUtf8(expected, utf8);
        EXPECT_NE(trace.text().find(utf8), std::string::npos);
        EXPECT_NE(log.text().find(utf8), std::string::npos);
    }
}

TEST_F(WindowImplBaseTest, CaptionButtonsMinimiseMaximiseRestoreAndClose) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    // Both pointers belong to the window's tree and become invalid when "closebtn" ends the window
    // below.
    Control* max = window->FindControl(u"maxbtn");
    Control* restore = window->FindControl(u"restorebtn");

    ClickOn(window, u"minbtn");
    EXPECT_TRUE(platform::IsIconic(h));
    // The next click needs a window of normal size, because ClickOn aims by the current layout.
    platform::ShowWindow(h, platform::SW_RESTORE);
    fake_.RunUntilIdle();

    ClickOn(window, u"maxbtn");
    EXPECT_TRUE(platform::IsZoomed(h));
    EXPECT_FALSE(max->IsVisible());
    EXPECT_TRUE(restore->IsVisible());
    ClickOn(window, u"restorebtn");
    EXPECT_FALSE(platform::IsZoomed(h));
    EXPECT_TRUE(max->IsVisible());
    EXPECT_FALSE(restore->IsVisible());

    // Maximising by the system command leaves the buttons as they are.
    platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE, 0);
    EXPECT_TRUE(platform::IsZoomed(h));
    EXPECT_TRUE(max->IsVisible());
    EXPECT_FALSE(restore->IsVisible());
    // Back to the normal state, so that the next click on "maxbtn" starts from a window that is
    // not maximised.
    platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
    fake_.RunUntilIdle();

    // Restoring by any means shows "maxbtn" again: the system command, and the desktop.
    ClickOn(window, u"maxbtn");
    ASSERT_TRUE(restore->IsVisible());
    // Restores without a click on "restorebtn". The swap therefore has to follow the change of the
    // window's state and not the button's own handler.
    platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
    EXPECT_FALSE(platform::IsZoomed(h));
    EXPECT_TRUE(max->IsVisible());
    EXPECT_FALSE(restore->IsVisible());
    ClickOn(window, u"maxbtn");
    ASSERT_TRUE(restore->IsVisible());
    fake_.SetWindowStateFromDesktop(h, platform::RawWindowState::kNormal);
    EXPECT_FALSE(platform::IsZoomed(h));
    EXPECT_TRUE(max->IsVisible());
    EXPECT_FALSE(restore->IsVisible());

    // "closebtn" fades the root out, then closes; the object goes with its window.
    ClickOn(window, u"closebtn");
    // The click has been handled, yet the window must still be there: the fade runs on timers, and
    // the clock has not moved.
    EXPECT_TRUE(platform::IsWindow(h));
    // Longer than the fade. The fade tested in window_test.cpp ends between 290 and 320
    // milliseconds.
    fake_.AdvanceClock(400);
    fake_.RunUntilIdle();
    // From here on `window`, `max` and `restore` dangle; the checks may use the handle and `seen`.
    EXPECT_FALSE(platform::IsWindow(h));
    EXPECT_TRUE(seen.deleted);
    EXPECT_EQ(seen.close_messages, 1);
}

TEST_F(WindowImplBaseTest, OnlyButtonsAreHookedAsCaptionButtons) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"plain.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    // A plain control named "closebtn" gets no handler.
    window->FindControl(u"closebtn")->SendEvent(EventKind::Click);
    // Waits as long as a real close would take. Without this, the window would still exist even if
    // the event had started a fade.
    fake_.AdvanceClock(400);
    fake_.RunUntilIdle();
    EXPECT_TRUE(platform::IsWindow(h));
    EXPECT_EQ(window->FindControl(u"closebtn")->GetEvents().count(EventKind::Click), 0u);
    // A button box is a button; without "restorebtn" nothing is swapped.
    Control* max = window->FindControl(u"maxbtn");
    // Sends the event straight to the control, so the handler is tested without mouse coordinates
    // or hit tests.
    max->SendEvent(EventKind::Click);
    EXPECT_TRUE(platform::IsZoomed(h));
    EXPECT_TRUE(max->IsVisible());
}

TEST_F(WindowImplBaseTest, DoubleClickOnTheCaptionDoesNothingButTheCaptionDrags) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    const Point title = Centre(window->FindControl(u"title"));
    fake_.Click(h, platform::Point{title.x, title.y});
    // The press on the title starts a window drag. It is ended before the second click, so that
    // the two clicks can follow each other as a double click would.
    fake_.EndDrag();
    fake_.Click(h, platform::Point{title.x, title.y});
    fake_.EndDrag();
    fake_.RunUntilIdle();
    EXPECT_FALSE(platform::IsZoomed(h));
    ASSERT_FALSE(fake_.drags().empty());
    EXPECT_TRUE(fake_.drags().front().move);
    // Sends the double click message itself as well, so the result does not depend on how the
    // backend pairs two clicks.
    EXPECT_EQ(platform::SendMessage(h, platform::WM_NCLBUTTONDBLCLK, platform::HTCAPTION, 0), 0);
    EXPECT_FALSE(platform::IsZoomed(h));
}

TEST_F(WindowImplBaseTest, HitTestTable) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    // Window 428 x 328: shadow 14 on each side, size box 4, caption band 30 high under the
    // shadow; the content spans 14..414 x 14..314.
    const Point title = Centre(window->FindControl(u"title"));
    const Point close = Centre(window->FindControl(u"closebtn"));
    // The resize border lies inside the shadow: on the left it covers x = 14 to 17, so 17 is
    // HTLEFT and 18 is client area. On the right it covers 410 to 413 and at the bottom 310 to
    // 313. The caption band ends at 14 + 30 = 44, so a point at y = 50 is below it.
    const struct {
        int x, y, code;
    } cases[] = {
        {5, 150, platform::HTCLIENT},        // in the shadow band
        {13, 150, platform::HTCLIENT},
        {15, 150, platform::HTLEFT},
        {17, 150, platform::HTLEFT},
        {18, 150, platform::HTCLIENT},       // inside, under the caption band
        {412, 150, platform::HTRIGHT},
        {420, 150, platform::HTCLIENT},
        {200, 15, platform::HTTOP},
        {200, 5, platform::HTCLIENT},
        {200, 312, platform::HTBOTTOM},
        {200, 320, platform::HTCLIENT},
        {15, 15, platform::HTTOPLEFT},
        {412, 15, platform::HTTOPRIGHT},
        {15, 312, platform::HTBOTTOMLEFT},
        {412, 312, platform::HTBOTTOMRIGHT},
        {title.x, title.y, platform::HTCAPTION},   // a label in the caption band
        {close.x, close.y, platform::HTCLIENT},    // a button in it
        {title.x, 50, platform::HTCLIENT},         // below the band
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HitTest(window, c.x, c.y), c.code) << c.x << "," << c.y;
    }
    // Without a shadow the band starts at the window's edge; a rich edit in it takes its own
    // clicks.
    SkinnedWindow* edit = Make(u"caption_edit.xml", &NewSeen());
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->FindControl(u"search"), nullptr);
    const Point search = Centre(edit->FindControl(u"search"));
    const Point label = Centre(edit->FindControl(u"title"));
    EXPECT_EQ(HitTest(edit, search.x, search.y), platform::HTCLIENT);
    EXPECT_EQ(HitTest(edit, label.x, label.y), platform::HTCAPTION);
    // Without a shadow the resize border begins at x = 0, so x = 2 hits it, whereas x = 5 in the
    // first window was still in the shadow band.
    EXPECT_EQ(HitTest(edit, 2, 50), platform::HTLEFT);
    // Maximised: no resize border, no shadow band.
    platform::ShowWindow(window->GetHWND(), platform::SW_MAXIMIZE);
    fake_.RunUntilIdle();
    EXPECT_EQ(HitTest(window, 1, 150), platform::HTCLIENT);
    // In the normal state a corner inside the content resizes. Maximised, the border is gone and
    // the caption band starts at the top edge, so the corner is caption.
    EXPECT_EQ(HitTest(window, 1, 1), platform::HTCAPTION);
}

TEST_F(WindowImplBaseTest, MinMaxInfoFromTheWorkAreaAndTheSizes) {
    // Two monitors; the second one's work area leaves 36 pixels at its top.
    platform::MonitorInfo primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, platform::MONITORINFOF_PRIMARY};
    platform::MonitorInfo second{{1920, 0, 3200, 1024}, {1920, 36, 3200, 1024}, 0};
    fake_.SetMonitors({primary, second});
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    // Fills the track sizes with 1 to 4 beforehand, so a field that the window leaves alone can be
    // told from one it writes. The local struct can be passed by address because SendMessage
    // returns after the message has been handled.
    auto ask = [&] {
        platform::MinMaxInfo info;
        info.min_track_size = {1, 2};
        info.max_track_size = {3, 4};
        platform::SendMessage(h, platform::WM_GETMINMAXINFO, 0, reinterpret_cast<platform::LParam>(&info));
        return info;
    };
    platform::MinMaxInfo info = ask();
    EXPECT_EQ(info.max_position, (platform::Point{0, 0}));
    // The height is the 1040 of the work area and not the 1080 of the monitor.
    EXPECT_EQ(info.max_size, (platform::Point{1920, 1040}));
    EXPECT_EQ(info.min_track_size, (platform::Point{1, 2}));  // no limits: as the system filled it
    EXPECT_EQ(info.max_track_size, (platform::Point{3, 4}));

    window->SetMaximizeRect(Rect(10, 20, 810, 620));
    window->SetMinimumSize(300, 200);  // + the shadow: 328 x 228
    window->SetMaximumSize(1000, 0);
    info = ask();
    EXPECT_EQ(info.max_position, (platform::Point{10, 20}));
    // The rectangle gives position and size separately: 810 - 10 = 800 and 620 - 20 = 600.
    EXPECT_EQ(info.max_size, (platform::Point{800, 600}));
    EXPECT_EQ(info.min_track_size, (platform::Point{328, 228}));
    // The width is 1000 plus 28 for the shadow. A maximum height of 0 means no limit, so the 4
    // filled in by `ask` stays.
    EXPECT_EQ(info.max_track_size, (platform::Point{1028, 4}));
    // A size that is only the shadow's insets is no limit.
    window->SetRawMinMax(Size{28, 28}, Size{0, 28});
    info = ask();
    EXPECT_EQ(info.min_track_size, (platform::Point{1, 2}));
    EXPECT_EQ(info.max_track_size, (platform::Point{3, 4}));

    // On the second monitor: the work area relative to that monitor.
    window->SetMaximizeRect(Rect());
    platform::SetWindowPos(h, {}, 2000, 100, 428, 328, platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    info = ask();
    // Relative to the monitor's corner at (1920, 0): the work area starts at 1920 - 1920 = 0 and
    // 36 - 0 = 36. Its size is 3200 - 1920 = 1280 by 1024 - 36 = 988.
    EXPECT_EQ(info.max_position, (platform::Point{0, 36}));
    EXPECT_EQ(info.max_size, (platform::Point{1280, 988}));
    // A maximised window off the primary monitor keeps to that monitor's work area.
    platform::ShowWindow(h, platform::SW_MAXIMIZE);
    // Proposes a tiny rectangle on the primary monitor, which the handler must replace by writing
    // into this struct.
    platform::WindowPos pos{h, {}, 5, 5, 10, 10, platform::SWP_FRAMECHANGED};
    platform::SendMessage(h, platform::WM_WINDOWPOSCHANGING, 0, reinterpret_cast<platform::LParam>(&pos));
    // These are screen coordinates, unlike max_position above, which counts from the monitor's
    // corner.
    EXPECT_EQ((platform::Rect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy}),
              (platform::Rect{1920, 36, 3200, 1024}));
}

TEST_F(WindowImplBaseTest, SystemCloseSendsCloseAndTheEndDeletesTheObject) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    bool notified = false;
    window->AttachWindowHandler(EventKind::WindowClose, [&](EventArgs*) {
        notified = true;
        return true;
    });
    // Unlike "closebtn", the system command closes without a fade: when SendMessage returns, the
    // native window and the object are both gone, and `window` must not be used again.
    EXPECT_EQ(platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0), 0);
    EXPECT_EQ(seen.close_messages, 1);
    EXPECT_FALSE(platform::IsWindow(h));
    EXPECT_TRUE(notified);
    EXPECT_TRUE(seen.deleted);
}

TEST_F(WindowImplBaseTest, NonClientAnswersAndActivation) {
    Seen& seen = NewSeen();
    SkinnedWindow* window = Make(u"main.xml", &seen);
    ASSERT_NE(window, nullptr);
    const WindowHandle h = window->GetHWND();
    // A wparam of 0 announces that the window turns inactive, and the answer 1 lets that happen.
    // The activation is answered with 0.
    EXPECT_EQ(platform::SendMessage(h, platform::WM_NCACTIVATE, 0, 0), 1);
    EXPECT_EQ(platform::SendMessage(h, platform::WM_NCACTIVATE, 1, 0), 0);
    // The lparam is null, so the answer has to come without reading a rectangle from it.
    EXPECT_EQ(platform::SendMessage(h, platform::WM_NCCALCSIZE, 0, 0), 0);

    platform::ShowWindow(h, platform::SW_MINIMIZE);
    // The same call has to undo two different states: it restores a minimised window here and
    // shows a hidden one below.
    window->ActivateWindow();
    EXPECT_FALSE(platform::IsIconic(h));
    platform::ShowWindow(h, platform::SW_HIDE);
    window->ActivateWindow();
    EXPECT_TRUE(platform::IsWindowVisible(h));
    EXPECT_EQ(platform::GetForegroundWindow(), h);

    window->SetWindowTitle(u"Kesto");
    EXPECT_EQ(platform::GetWindowText(h), u"Kesto");
    // Starts as true, so the false afterwards proves that FilterMessage writes the flag even when
    // it does nothing with the message.
    bool handled = true;
    EXPECT_EQ(window->FilterMessage(platform::WM_CLOSE, 0, 0, handled), 0);
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace ui
