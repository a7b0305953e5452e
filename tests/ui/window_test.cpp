// ui::Window over the recording backend: creation and lifetime, sizes, painting and the routing
// of window messages into control events.

#include "ui/window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/draw_target.h"
#include "ui/layout.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using platform::WindowHandle;

// Turns a control into readable text for the log and for failure messages; a null control becomes
// "null" instead of a crash.
std::string Name(Control* control) {
    if (!control) return "null";
    std::string out;
    StringHelper::UnicodeToUtf8(control->GetName(), out);
    return out;
}

// Every event a control receives, as one line: "Kind name" plus the parameters that matter.
std::vector<std::string>* g_log = nullptr;

std::string KindName(EventKind kind) {
    switch (kind) {
    case EventKind::RawDoubleClick: return "RawDoubleClick";
    case EventKind::ContextMenuRequest: return "ContextMenuRequest";
    case EventKind::MouseMove: return "MouseMove";
    case EventKind::MouseEnter: return "MouseEnter";
    case EventKind::MouseLeave: return "MouseLeave";
    case EventKind::ButtonDown: return "ButtonDown";
    case EventKind::ButtonUp: return "ButtonUp";
    case EventKind::RButtonDown: return "RButtonDown";
    case EventKind::RButtonUp: return "RButtonUp";
    case EventKind::ScrollWheel: return "ScrollWheel";
    case EventKind::KeyDown: return "KeyDown";
    case EventKind::KeyUp: return "KeyUp";
    case EventKind::Char: return "Char";
    case EventKind::Click: return "Click";
    case EventKind::SetFocus: return "SetFocus";
    case EventKind::KillFocus: return "KillFocus";
    // Unlisted kinds are written with their number, so two of them stay distinguishable in the
    // log.
    default: return "kind" + std::to_string(static_cast<int>(kind));
    }
}

// Logs each event it receives and then treats it like an ordinary Control. The log is reached
// through a global that is set while a WindowTest runs, so the controls need no link to the
// fixture.
class RecordingControl : public Control {
public:
    explicit RecordingControl(const char16_t* name, int width = 100) {
        SetName(name);
        // Fixes the width alone; the height follows the row, which is 300 in the default test
        // window.
        SetFixedWidth(width, false, false);
        SetBkColor(u"steel");
    }
    void DispatchEvent(EventArgs* args) override {
        if (g_log) {
            // Names the sender of the event and not the control that handles it.
            std::string line = KindName(args->kind) + " " + Name(args->sender);
            if (args->kind == EventKind::ScrollWheel) {
                // Cast to a signed type, so one notch down reads -120 and not a huge unsigned
                // number.
                line += " w=" + std::to_string(static_cast<intptr_t>(args->wparam));
            } else if (args->kind == EventKind::ContextMenuRequest) {
                // The lparam of a menu request holds a control's address; the log notes whether it
                // is this one, since an address would differ from run to run.
                line += args->lparam == reinterpret_cast<platform::LParam>(this) ? " l=self" : " l=other";
            } else if (args->kind == EventKind::KeyDown || args->kind == EventKind::KeyUp) {
                line += " w=" + std::to_string(args->wparam);
            }
            // Written before the base class acts, so events caused by the handling appear after
            // their cause.
            g_log->push_back(line);
        }
        Control::DispatchEvent(args);
    }
    bool IsWantTab() const override { return want_tab; }
    // Set by a test to make the control keep the Tab key for itself.
    bool want_tab = false;
};

// Gives each test fresh singletons, an empty skin directory, a few named colours and a recording
// backend. Tests build a tree, inject input or messages, and compare either the lines in log_ or
// the pixels of the backing surface.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The singletons outlive a single test, so their state is dropped before Startup sets up
        // the registry anew.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(test::Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        const std::pair<const char16_t*, uint32_t> colors[] = {
            {u"white", 0xFFFFFFFF}, {u"steel", 0xFF2060A0}, {u"dark", 0xFF102030}, {u"green", 0xFF00FF00},
            {u"red", 0xFFFF0000}, {u"blue", 0xFF0000FF}, {u"halfred", 0x80FF0000}};
        // The values are ARGB. "halfred" has alpha 0x80 and serves the tests that need translucent
        // pixels.
        for (const auto& [name, argb] : colors) SkinRegistry::AddTextColor(name, argb);
        g_log = &log_;
    }
    void TearDown() override {
        // Cleared first, so no control can write to log_ once the fixture goes away.
        g_log = nullptr;
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    // A row of a, b (100 wide each) and a root that takes the rest.
    static HBox* Row(RecordingControl** a, RecordingControl** b) {
        // With 100 pixels each, x = 50 lies in a and x = 150 in b, the points at which most mouse
        // tests aim. The row owns both controls, and a window given the row by SetRoot deletes
        // them with it.
        auto* root = new HBox();
        root->SetName(u"root");
        root->SetBkColor(u"white");
        *a = new RecordingControl(u"a");
        *b = new RecordingControl(u"b");
        root->Add(*a);
        root->Add(*b);
        return root;
    }

    // Keeps the lines whose first word is in `kinds`, in their order and with repeats. A test can
    // thus compare exact sequences while events it does not care about drop out.
    std::vector<std::string> Only(const std::set<std::string>& kinds) const {
        std::vector<std::string> out;
        for (const std::string& line : log_)
            if (kinds.count(line.substr(0, line.find(' ')))) out.push_back(line);
        return out;
    }

    // Cairo must be flushed before its memory is read. The stride is in bytes, so the row is found
    // on the byte pointer before the cast to pixels. The result is premultiplied ARGB, and the
    // caller must keep x and y inside the surface.
    static uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
        cairo_surface_flush(surface);
        const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }

    kesto::test::TempDir dir_;
    platform::ScopedFakeBackend fake_;
    std::vector<std::string> log_;
};

// ---- creation and lifetime --------------------------------------------------------------------------

TEST_F(WindowTest, CreationRegistersOnceDropsTheCaptionAndRefusesUnknownSuperclasses) {
    test::TestWindow first;
    // Both windows share one class name, so the second creation has to work with the class that
    // the first one registered.
    test::TestWindow second;
    const WindowHandle a = first.Make();
    const WindowHandle b = second.Make();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(platform::GetWindowLong(a, platform::GWL_STYLE) & platform::WS_CAPTION, 0);
    EXPECT_EQ(first.GetHWND(), a);
    EXPECT_EQ(first.Count(platform::WM_CREATE), 1);

    test::TestWindow orphan(u"KestoWindowTestSuper");
    orphan.super_name = u"NoSuchClass";
    EXPECT_FALSE(orphan.Make());
    // A failed creation must not leave the class registered under its name.
    EXPECT_FALSE(platform::GetClassInfo(u"KestoWindowTestSuper", nullptr));

    // A superclass of a class this process registered routes through the object, and what the
    // object leaves goes on to the base class's procedure.
    static int base_calls = 0;
    platform::WindowClass base;
    base.name = u"KestoWindowTestBase";
    // Captures nothing; the counter is static so that the lambda can serve as a plain window
    // procedure.
    base.procedure = [](WindowHandle hwnd, uint32_t m, platform::WParam w, platform::LParam l) {
        ++base_calls;
        return platform::DefWindowProc(hwnd, m, w, l);
    };
    ASSERT_TRUE(platform::RegisterClass(base));
    test::TestWindow built_on(u"KestoWindowTestSuper2");
    built_on.super_name = u"KestoWindowTestBase";
    const WindowHandle c = built_on.Make();
    ASSERT_TRUE(c);
    EXPECT_EQ(built_on.Count(platform::WM_CREATE), 1);
    // How many messages the base procedure sees during creation is not fixed, so the test asks for
    // at least one.
    EXPECT_GT(base_calls, 0);
    platform::DestroyWindow(c);
    // The superclassed window must also get its end: the object has seen the final message and has
    // let go of the handle.
    EXPECT_TRUE(built_on.final_message);
    EXPECT_FALSE(built_on.GetHWND());
}

TEST_F(WindowTest, CloseWithoutRootPostsAtOnceAndWithRootAfterTheFade) {
    test::TestWindow bare;
    const WindowHandle h = bare.Make();
    // Without a root there is nothing to fade. The close is still posted and not sent, so the
    // messages have to run before the window is gone.
    bare.Close();
    fake_.RunPostedMessages();
    EXPECT_FALSE(platform::IsWindow(h));
    EXPECT_TRUE(bare.final_message);

    test::TestWindow rooted;
    const WindowHandle r = rooted.Make();
    rooted.SetRoot(new Box());
    fake_.RunUntilIdle();
    rooted.Close(7);
    // Two steps frame the length of the fade: at 290 milliseconds the window is untouched, and at
    // 290 + 30 = 320 it has been closed.
    fake_.AdvanceClock(290);
    EXPECT_TRUE(platform::IsWindow(r));
    EXPECT_EQ(rooted.Count(platform::WM_CLOSE), 0);
    fake_.AdvanceClock(30);
    EXPECT_FALSE(platform::IsWindow(r));
    EXPECT_EQ(rooted.Count(platform::WM_CLOSE), 1);

    // The object dies inside the fade: the timer posts nothing to the still living window.
    WindowHandle kept;
    {
        test::TestWindow dying;
        // The native window then outlives the C++ object, which is the situation a late timer
        // would have to cope with.
        dying.keep_native = true;
        kept = dying.Make();
        dying.SetRoot(new Box());
        fake_.RunUntilIdle();
        dying.Close();
    }
    // Far past the fade, so a timer left behind by the dead object would have fired by now.
    fake_.AdvanceClock(1000);
    EXPECT_TRUE(platform::IsWindow(kept));
    // No object looks after this window any more, so the test destroys it itself.
    platform::DestroyWindow(kept);
}

TEST_F(WindowTest, ModalWindowGivesItsOwnerBackInputAndFocus) {
    test::TestWindow owner;
    const WindowHandle o = owner.Make();
    test::TestWindow dialog;
    const WindowHandle d = dialog.Make(false, Rect(0, 0, 100, 100), o);
    // Returns while the dialog is still open: it disables the owner and takes the focus, and the
    // message loop stays with the caller.
    dialog.ShowModal(o);
    EXPECT_TRUE(dialog.IsModal());
    EXPECT_FALSE(platform::IsWindowEnabled(o));
    EXPECT_EQ(platform::GetFocus(), d);
    // The owner is enabled and focused as soon as Close returns, before the dialog's native window
    // is destroyed. If it were still disabled at that time, it could not take the activation over.
    dialog.Close();
    EXPECT_FALSE(dialog.IsModal());
    EXPECT_TRUE(platform::IsWindowEnabled(o));
    EXPECT_EQ(platform::GetFocus(), o);
    fake_.RunUntilIdle();
    // The window itself goes later, after the messages and timers of the close have run.
    EXPECT_FALSE(platform::IsWindow(d));
}

TEST_F(WindowTest, FirstLayoutFadesTheWindowInWhileTheRootStaysPainted) {
    test::TestWindow window;
    const WindowHandle h = window.Make(true);
    auto* root = new Box();
    root->SetBkColor(u"dark");
    window.SetRoot(root);
    fake_.RunUntilIdle();
    // The first layout has started the fade, but the clock has not moved, so the alpha is still at
    // its start value.
    EXPECT_EQ(window.GetAlpha(), 0);
    EXPECT_EQ(platform::GetLayeredWindowAlpha(h), 0);
    // A moment inside the fade; the further 200 milliseconds below, 320 in total, are enough to
    // finish it.
    fake_.AdvanceClock(120);
    EXPECT_GT(window.GetAlpha(), 0);
    EXPECT_LT(window.GetAlpha(), 255);
    fake_.AdvanceClock(200);
    EXPECT_EQ(window.GetAlpha(), 255);
    EXPECT_EQ(platform::GetLayeredWindowAlpha(h), 255);
    // The root is painted plainly, whatever its own alpha player did: premultiplied BGRA of its
    // opaque colour.
    EXPECT_EQ(Pixel(fake_.BackingSurface(h), 200, 150), 0xFF102030u);

    // The layer paints a layered window no more: a control's Invalidate posts the WM_PAINT.
    root->SetBkColor(u"green");
    // Checks that a message was really posted: the colour change alone would otherwise leave the
    // old picture on the screen.
    EXPECT_GE(fake_.RunPostedMessages(), 1);
    EXPECT_EQ(Pixel(fake_.BackingSurface(h), 200, 150), 0xFF00FF00u);
}

// Gives the window as many references to its controls as possible: a queued deletion, the focus,
// an option group and the name table. Each must be cleared while the controls die, for which the
// window's tables have to outlive the tree.
TEST_F(WindowTest, DestructionDeletesQueuedControlsAndTheRootWhileTheTablesLive) {
    auto window = std::make_unique<test::TestWindow>();
    window->Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    HBox* root = Row(&a, &b);
    window->SetRoot(root);
    fake_.RunUntilIdle();
    // Attached to the window but not added to the row, so the deletion queue alone is responsible
    // for it.
    auto* queued = new RecordingControl(u"queued");
    window->AttachSubtree(queued, root);
    window->DeleteLater(queued);
    a->SetFocus();
    window->JoinOptionGroup(u"g", b);
    // A null filter must be accepted both when added and when removed.
    window->AddMessageFilter(nullptr);
    window->RemoveMessageFilter(nullptr);
    // The flags expire together with their controls, so the deaths can be checked without reading
    // freed memory.
    std::weak_ptr<vbase::WeakFlag> queued_alive = queued->GetWeakFlag();
    std::weak_ptr<vbase::WeakFlag> root_alive = root->GetWeakFlag();
    window.reset();  // every dying control tells the window; ASan watches
    EXPECT_TRUE(queued_alive.expired());
    EXPECT_TRUE(root_alive.expired());
}

// ---- tree, filters and handlers ------------------------------------------------------------------------

class CountingFilter : public IUIMessageFilter {
public:
    explicit CountingFilter(uint32_t takes) : takes_(takes) {}
    platform::LResult FilterMessage(uint32_t message, platform::WParam, platform::LParam,
                                    bool& handled) override {
        // Sets `handled` for the one message it takes and leaves the flag alone for others. The 42
        // is a marker that can be recognised in the result of SendMessage.
        if (message == takes_) {
            ++seen;
            handled = true;
            return 42;
        }
        return 0;
    }
    int seen = 0;

private:
    uint32_t takes_;
};

TEST_F(WindowTest, FiltersComeFirstAndAHandledMouseMoveStopsNothing) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    window.SetRoot(Row(&a, &b));
    fake_.RunUntilIdle();
    CountingFilter moves(platform::WM_MOUSEMOVE);
    CountingFilter moves_too(platform::WM_MOUSEMOVE);
    CountingFilter keys(platform::WM_CHAR);
    CountingFilter never(platform::WM_CHAR);
    // Two filters wait for the same message in each pair. For the mouse moves both are meant to
    // see it; for WM_CHAR the first one stops the second.
    window.AddMessageFilter(&moves);
    window.AddMessageFilter(&moves_too);
    window.AddMessageFilter(&keys);
    window.AddMessageFilter(&never);
    fake_.Move(h, {50, 50});
    EXPECT_EQ(moves.seen, 1);
    EXPECT_EQ(moves_too.seen, 1);
    // Both filters declared the move handled, and the control still received its enter and move
    // events.
    EXPECT_EQ(Only({"MouseEnter", "MouseMove"}), (std::vector<std::string>{"MouseEnter a", "MouseMove a"}));
    a->SetFocus();
    log_.clear();
    // The result is the filter's own 42, so a handled character ends at the filter and its answer
    // goes back to the sender.
    EXPECT_EQ(platform::SendMessage(h, platform::WM_CHAR, 'x', 0), 42);
    EXPECT_EQ(never.seen, 0);
    EXPECT_TRUE(Only({"Char"}).empty());
    EXPECT_TRUE(window.RemoveMessageFilter(&keys));
    // The second removal finds nothing and says so by returning false.
    EXPECT_FALSE(window.RemoveMessageFilter(&keys));
    platform::SendMessage(h, platform::WM_CHAR, 'x', 0);
    // With `keys` gone, the next filter in the list gets the character for the first time.
    EXPECT_EQ(never.seen, 1);
}

TEST_F(WindowTest, WindowCloseHandlersRunCloseKindThenAllAndStopAtFalse) {
    test::TestWindow window;
    std::vector<std::string> order;
    // Attached before the close handlers, yet expected after them: the order depends on the kind
    // first and on the order of attaching second.
    window.AttachWindowHandler(EventKind::All, [&](EventArgs* args) {
        order.push_back("all" + std::to_string(static_cast<int>(args->kind)));
        return true;
    });
    window.AttachWindowHandler(EventKind::WindowClose, [&](EventArgs* args) {
        order.push_back("close" + std::to_string(static_cast<int>(args->kind)));
        // Returning false stops the remaining handlers of this kind, so "skipped" is not logged.
        // The handlers for All still run.
        return false;
    });
    window.AttachWindowHandler(EventKind::WindowClose, [&](EventArgs*) {
        order.push_back("skipped");
        return true;
    });
    const WindowHandle h = window.Make();
    platform::DestroyWindow(h);
    // Both lines carry the same number, so the handler for All sees the real kind of the event and
    // not All.
    EXPECT_EQ(order, (std::vector<std::string>{"close39", "all39"}));

    window.SetResourcePath(u"skin");
    // A slash is added when the path ends in neither a slash nor a backslash. An empty path stays
    // empty, since a slash alone would make it the root directory.
    EXPECT_EQ(window.GetResourcePath(), u"skin/");
    window.SetResourcePath(u"skin\\");
    EXPECT_EQ(window.GetResourcePath(), u"skin\\");
    window.SetResourcePath(u"");
    EXPECT_EQ(window.GetResourcePath(), u"");
}

TEST_F(WindowTest, ForgetControlOfADyingControlAndTheAncestorsReachTheRealWindow) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    HBox* root = Row(&a, &b);
    b->SetName(u"a");  // the later one owns the name
    window.SetRoot(root);
    fake_.RunUntilIdle();
    EXPECT_EQ(window.FindControl(u"a"), b);
    fake_.Move(h, {50, 50});
    a->SetFocus();
    ASSERT_EQ(window.GetHoverControl(), a);
    // Removing a control from the row deletes it. It holds the focus and the hover here, so the
    // window has to forget both.
    root->Remove(a);
    fake_.RunUntilIdle();
    EXPECT_EQ(window.GetFocus(), nullptr);
    EXPECT_EQ(window.GetHoverControl(), nullptr);
    // Looking up the name finds nothing although b still bears it: the entry was dropped when the
    // dying control with the same name was forgotten.
    EXPECT_EQ(window.FindControl(u"a"), nullptr);
    // A size change deep in the tree arranges up to the root and repaints the window.
    EXPECT_FALSE(platform::GetUpdateRect(h, nullptr, false));
    b->SetFixedWidth(150);
    fake_.RunUntilIdle();
    // With a gone, b moves to x = 0 and takes its new width of 150. The height is that of the
    // window.
    EXPECT_EQ(b->GetPos(), Rect(0, 0, 150, 300));
    // Moving a control damages the union of its old and new places, clipped by its ancestors.
    fake_.RunUntilIdle();
    // Sets the position by hand and partly beyond the window, whose client area is 400 wide.
    b->SetPos(Rect(350, 0, 450, 300));
    platform::Rect damage;
    ASSERT_TRUE(platform::GetUpdateRect(h, &damage, false));
    // The old place spans x = 0 to 150 and the new one 350 to 450. Their union is 0 to 450, cut to
    // 400 by the window's width.
    EXPECT_EQ(damage, (platform::Rect{0, 0, 400, 300}));
}

// ---- sizes ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, SizesCarryTheShadow) {
    test::TestWindow window;
    window.GetShadow().SetShadowAttached(true);
    // The shadow takes 14 pixels on each side, so 28 is added to a limit: 300 becomes 328. A 0
    // means no limit and must stay 0, because 28 would be a real one.
    window.SetMinimumSize(0, 300);
    EXPECT_EQ(window.GetMinimumSize(), (Size{0, 328}));
    window.SetMaximumSize(500, 0);
    EXPECT_EQ(window.GetMaximumSize(), (Size{528, 0}));
    const WindowHandle h = window.Make();
    window.SetInitialSize(200, 100);
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    EXPECT_EQ(window.GetInitialSize(), (Size{228, 128}));
    EXPECT_EQ(r.width(), 228);
    // The third argument says that the size already includes the shadow, so nothing is added.
    window.SetInitialSize(200, 100, true);
    EXPECT_EQ(window.GetInitialSize(), (Size{200, 100}));
    DpiScale::GetInstance().SetEnabled(true);
    DpiScale::GetInstance().SetScale(150);
    // The fourth argument asks for scaling: at 150 percent, 200 x 100 becomes 300 x 150.
    window.SetInitialSize(200, 100, true, true);
    EXPECT_EQ(window.GetInitialSize(), (Size{300, 150}));
    // The scale has to be back to normal before the sizes below are checked.
    DpiScale::GetInstance().ResetForTesting();
    window.GetShadow().SetShadowAttached(false);
    window.SetInitialSize(200, 100);
    EXPECT_EQ(window.GetInitialSize(), (Size{200, 100}));
    window.SetPos(Rect(10, 20, 110, 70));
    platform::GetWindowRect(h, &r);
    EXPECT_EQ(r, (platform::Rect{10, 20, 110, 70}));
}

TEST_F(WindowTest, CenterWindowOnTheOwnerOrTheWorkAreaAndClamped) {
    // Two monitors side by side whose work areas differ in height, 760 and 700, so a mix-up of the
    // two would show in the vertical position.
    platform::MonitorInfo left;
    left.monitor = {0, 0, 1000, 800};
    left.work = {0, 0, 1000, 760};
    left.flags = platform::MONITORINFOF_PRIMARY;
    platform::MonitorInfo right;
    right.monitor = {1000, 0, 2000, 800};
    right.work = {1000, 0, 2000, 700};
    fake_.SetMonitors({left, right});

    test::TestWindow owner;
    const WindowHandle o = owner.Make(false, Rect(1100, 100, 1500, 400));
    test::TestWindow window;
    const WindowHandle h = window.Make(false, Rect(0, 0, 200, 100), o);
    window.CenterWindow();
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    // The owner's centre is ((1100 + 1500) / 2, (100 + 400) / 2) = (1300, 250). Half of 200 x 100
    // subtracted gives (1200, 200).
    EXPECT_EQ(r, (platform::Rect{1200, 200, 1400, 300}));

    // A minimised owner has no useful place to centre on, so its monitor is used: the work area's
    // centre (1500, 350) gives (1400, 300).
    platform::ShowWindow(o, platform::SW_MINIMIZE);
    window.CenterWindow();
    platform::GetWindowRect(h, &r);
    EXPECT_EQ(r, (platform::Rect{1400, 300, 1600, 400}));  // the work area of the owner's monitor

    test::TestWindow alone;
    const WindowHandle s = alone.Make(false, Rect(10, 10, 210, 110));
    alone.CenterWindow();
    platform::GetWindowRect(s, &r);
    // Without an owner the window's own monitor counts: the centre of 1000 x 760 is (500, 380),
    // which gives (400, 330).
    EXPECT_EQ(r, (platform::Rect{400, 330, 600, 430}));

    // Centred on an owner at the desktop's edge: kept inside the work area.
    platform::ShowWindow(o, platform::SW_RESTORE);
    platform::SetWindowPos(o, {}, 1900, 650, 300, 200, platform::SWP_NOZORDER);
    window.CenterWindow();
    platform::GetWindowRect(h, &r);
    // The owner's centre is (2050, 750), which would put the window at (1950, 700). The work area
    // ends at 2000 and 700, so the window is pushed back to (1800, 600).
    EXPECT_EQ(r, (platform::Rect{1800, 600, 2000, 700}));
}

// ---- painting -----------------------------------------------------------------------------------------

TEST_F(WindowTest, PaintingValidatesArrangesAndRepaintsOnlyTheUpdateRect) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    fake_.RunUntilIdle();  // no root: only validated
    EXPECT_FALSE(platform::GetUpdateRect(h, nullptr, false));

    // An auto-sized root resizes the window on the first paint.
    auto* root = new HBox();
    root->SetBkColor(u"white");
    root->SetFixedWidth(PlaceHolder::kAuto, false, false);
    root->SetFixedHeight(PlaceHolder::kAuto, false);
    auto* a = new RecordingControl(u"a", 120);
    a->SetFixedHeight(80, false);
    root->Add(a);
    window.SetRoot(root);
    // The resize takes place during painting, so a paint is requested explicitly.
    platform::InvalidateRect(h, nullptr, false);
    fake_.RunUntilIdle();
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    // The size comes from the one child, 120 x 80, and the window moves to the origin.
    EXPECT_EQ(r, (platform::Rect{0, 0, 120, 80}));
    EXPECT_EQ(a->GetPos(), Rect(0, 0, 120, 80));
    cairo_surface_t* surface = fake_.BackingSurface(h);
    EXPECT_EQ(Pixel(surface, 60, 40), 0xFF2060A0u);

    // Only the update rectangle is drawn again.
    a->SetBkColor(u"green");  // invalidates a's rectangle; paint a part of it by hand
    fake_.RunUntilIdle();
    EXPECT_EQ(Pixel(fake_.BackingSurface(h), 60, 40), 0xFF00FF00u);
    a->SetBkColor(u"red");
    // Throws away the damage caused by the new colour, so the small rectangle below is all that is
    // left to paint.
    platform::ValidateRect(h, nullptr);
    const platform::Rect part{0, 0, 10, 10};
    platform::InvalidateRect(h, &part, false);
    fake_.RunUntilIdle();
    surface = fake_.BackingSurface(h);
    EXPECT_EQ(Pixel(surface, 5, 5), 0xFFFF0000u);
    // Still green although the control is red by now: the pixel lies outside the 10 x 10
    // rectangle.
    EXPECT_EQ(Pixel(surface, 60, 40), 0xFF00FF00u);

    // A minimised window only validates.
    platform::ShowWindow(h, platform::SW_MINIMIZE);
    a->SetBkColor(u"blue");
    // Sent directly, since a minimised window might not be asked to paint. The update rectangle
    // must be empty afterwards, or the request would come back again and again.
    platform::SendMessage(h, platform::WM_PAINT, 0, 0);
    EXPECT_FALSE(platform::GetUpdateRect(h, nullptr, false));
}

TEST_F(WindowTest, LayeredPaintRestoresAlphaByTheCornerRuleOrTheFixCorner) {
    struct Case {
        const char* name;
        bool shadow;
        Rect fix;
        // alpha at the content's middle and at its top edge, 1 pixel in
        uint32_t middle_alpha;
        uint32_t edge_alpha;
    };
    // With a shadow, the alpha is restored everywhere but in the corners. With a fix corner of 5,
    // the middle is restored while a band of 5 pixels around the content keeps its alpha. With
    // neither, nothing is restored and the 0x80 of the paint stays.
    const Case cases[] = {
        {"corner rule", true, Rect(), 0xFF, 0xFF},
        {"no shadow, no fix corner", false, Rect(), 0x80, 0x80},
        {"no shadow, fix corner", false, Rect(5, 5, 5, 5), 0xFF, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWindow window;
        window.GetShadow().SetShadowAttached(c.shadow);
        window.SetAlphaFixCorner(c.fix);
        const WindowHandle h = window.Make(true, Rect(0, 0, 100, 80));
        auto* root = new Box();
        // Padding of 4 places the content at x = 4 to 96 and y = 4 to 76 in the 100 x 80 window.
        // The pixels read below follow from this.
        root->GetLayout()->SetPadding(Rect(4, 4, 4, 4), false);
        auto* content = new Control();
        content->SetBkColor(u"halfred");  // half transparent content
        root->Add(content);
        window.SetRoot(root);
        fake_.RunUntilIdle();
        // Lets the fade-in finish before the pixels are read.
        fake_.AdvanceClock(400);
        cairo_surface_t* surface = fake_.BackingSurface(h);
        EXPECT_EQ(Pixel(surface, 4, 4) >> 24, 0x80u);  // a corner square keeps what was painted
        EXPECT_EQ(Pixel(surface, 50, 40) >> 24, c.middle_alpha);
        // y = 5 is the second row of the content, so it falls into the fix corner's band of 5 but
        // not into a corner square.
        EXPECT_EQ(Pixel(surface, 50, 5) >> 24, c.edge_alpha);
        EXPECT_EQ(Pixel(surface, 1, 1) >> 24, 0u);  // the padding band: cleared, never drawn
    }
}

// An auto-sized root whose content is larger than all screens together (a damaged skin): the
// window, and its backing picture, stop at the virtual screen's size.
TEST_F(WindowTest, AnAutoSizedRootNeverGrowsTheWindowPastTheScreens) {
    const platform::Rect screen = platform::VirtualScreenRect();
    ASSERT_GT(screen.width(), 0);
    // 2147483647 is the largest 32-bit int, so adding anything to it while estimating the size
    // would overflow.
    for (const auto& [w, h] : {std::pair{5000000, 80}, {120, 2147483647}, {2147483647, 2147483647}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        test::TestWindow window;
        const WindowHandle handle = window.Make();
        auto* root = new HBox();
        root->SetFixedWidth(PlaceHolder::kAuto, false, false);
        root->SetFixedHeight(PlaceHolder::kAuto, false);
        auto* a = new RecordingControl(u"a", w);
        a->SetFixedHeight(h, false);
        root->Add(a);
        window.SetRoot(root);
        platform::InvalidateRect(handle, nullptr, false);
        fake_.RunUntilIdle();
        platform::Rect r;
        platform::GetWindowRect(handle, &r);
        // Each axis is limited on its own: a content 120 wide and far too high keeps its 120 and
        // loses only height.
        EXPECT_EQ(r.width(), std::min(w, screen.width()));
        EXPECT_EQ(r.height(), std::min(h, screen.height()));
        EXPECT_LE(cairo_image_surface_get_width(fake_.BackingSurface(handle)), screen.width());
    }
}

TEST_F(WindowTest, LayeredPaintReachesTheWindowEdgeAtTheVirtualScreenEdges) {
    test::TestWindow window;
    // The window hangs 50 pixels over the left edge of the screen, so the screen begins at client
    // x = 50.
    const WindowHandle h = window.Make(true, Rect(-50, 0, 150, 100));
    auto* root = new Box();
    root->SetBkColor(u"green");
    window.SetRoot(root);
    fake_.RunUntilIdle();
    fake_.AdvanceClock(400);
    // Changes the colour so that freshly painted pixels differ from old ones; the validation below
    // then removes the damage this causes.
    root->SetBkColor(u"blue");
    // Damage starting at the screen's left edge (client x 50) widens to the client's left.
    platform::ValidateRect(h, nullptr);
    const platform::Rect part{50, 0, 60, 100};
    platform::InvalidateRect(h, &part, false);
    platform::SendMessage(h, platform::WM_PAINT, 0, 0);
    cairo_surface_t* surface = fake_.BackingSurface(h);
    // x = 10 lies outside the invalidated strip of 50 to 60 and is repainted nevertheless, while x
    // = 100 on the other side of the strip keeps its green.
    EXPECT_EQ(Pixel(surface, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(Pixel(surface, 100, 10), 0xFF00FF00u);

    // The same at the right edge (the screen ends at 1920).
    platform::SetWindowPos(h, {}, 1850, 0, 200, 100, platform::SWP_NOZORDER);
    fake_.RunUntilIdle();
    root->SetBkColor(u"red");
    platform::ValidateRect(h, nullptr);
    // At x = 1850 the screen ends at client x = 1920 - 1850 = 70, exactly where this strip ends,
    // so the damage widens to the client's right edge at 200.
    const platform::Rect right_part{60, 0, 70, 100};
    platform::InvalidateRect(h, &right_part, false);
    platform::SendMessage(h, platform::WM_PAINT, 0, 0);
    surface = fake_.BackingSurface(h);
    EXPECT_EQ(Pixel(surface, 190, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(surface, 20, 10), 0xFF0000FFu);
}

// A control that replaces its pixels where its frame lies (its top-left `frame` part) with a
// picture of its own, translucent and transparent pixels included, and says so when `claim`.
class CoverControl : public Control {
public:
    CoverControl() {
        // A width of 200 in ARGB32 makes rows of 800 bytes without padding, so the loop can index
        // the pixels as y * 200 + x.
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 150);
        auto* bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(picture_));
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                // Runs through many alpha values, from 0 at the origin to, for example, 70 + 130 =
                // 200 at (10, 10). The colour parts are fractions of the alpha, as premultiplied
                // pixels require.
                const uint32_t a = static_cast<uint32_t>(x * 7 + y * 13) & 0xFF;
                bits[y * 200 + x] = a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4);
            }
        // Cairo has to be told about pixels written behind its back before it uses the surface
        // again.
        cairo_surface_mark_dirty(picture_);
        // Translucent: beyond the frame what lies under the control shows.
        SetBkColor(u"halfred");
    }
    ~CoverControl() override { cairo_surface_destroy(picture_); }
    // Paints the translucent background first and then copies the frame over it. The copy covers
    // the whole frame whatever `dirty` is.
    void Paint(IRenderContext* context, const Rect& dirty) override {
        Control::Paint(context, dirty);
        const Rect f = Frame();
        DrawTarget source(picture_);
        if (!f.IsEmpty()) context->BitBlt(f.left, f.top, f.GetWidth(), f.GetHeight(), &source, 0, 0);
    }
    // True when `r` lies completely inside the frame. With a frame of 50 x 30 at (20, 30), the
    // rectangle up to (70, 60) qualifies, and one reaching (120, 90) does not. The `claim` switch
    // lets a test withhold the promise without changing the painting.
    bool ReplacesPixels(const Rect& r) const override {
        const Rect f = Frame();
        return claim && r.left >= f.left && r.top >= f.top && r.right <= f.right && r.bottom <= f.bottom;
    }
    // The frame starts at the control's corner and is cut to the control's size, so the default of
    // 1000 x 1000 means the whole control.
    Rect Frame() const {
        const Rect pos = GetPos();
        return Rect(pos.left, pos.top, pos.left + std::min(pos.GetWidth(), frame.cx),
                    pos.top + std::min(pos.GetHeight(), frame.cy));
    }
    Size frame{1000, 1000};
    bool claim = true;

private:
    cairo_surface_t* picture_;
};

// Counts its own paints; as the root of a tree it reveals whether the window painted from the top
// or went straight to a single control.
class CountedBox : public VBox {
public:
    void Paint(IRenderContext* context, const Rect& dirty) override {
        ++paints;
        VBox::Paint(context, dirty);
    }
    int paints = 0;
};

TEST_F(WindowTest, AControlReplacingTheDirtyRectIsPaintedAloneToTheSamePixels) {
    // root (dark) > panel (green, bordered) > [under (float), cover at (20, 30) 100 x 60, over (float)],
    // then a float of the root.
    struct Parts {
        // Raw pointers for the setup functions of the cases. The tree owns the controls, and each
        // round builds new ones.
        CountedBox* root;
        CoverControl* cover;
        Control* under;
        Control* over;
        Control* top;
    };
    // Makes a small float placed by its margin and hidden at first; a case shows the one it needs.
    auto fl = [](Control* c, Rect margin, const char16_t* color) {
        c->SetFloat(true);
        c->SetFixedWidth(30, false, false);
        c->SetFixedHeight(20, false);
        c->SetMargin(margin, false);
        c->SetBkColor(color);
        c->SetVisible(false);
    };
    // Follows from the layout built below: the root's padding of 10 plus the panel's padding of 10
    // and 20 gives (20, 30), and the size of 100 x 60 leads to (120, 90).
    const Rect cover_pos(20, 30, 120, 90);
    struct Case {
        const char* name;
        // Changes the finished tree before the reference picture is taken; null leaves it as
        // built.
        std::function<void(Parts&)> setup;
        Rect dirty;
        // Whether the second paint may skip the root. The pixels must be the same in either case.
        bool alone;
    };
    const Case cases[] = {
        {"the whole control", nullptr, cover_pos, true},
        {"a part of it", nullptr, Rect(40, 50, 60, 70), true},
        {"an earlier float under it", [](Parts& p) { p.under->SetVisible(true); }, cover_pos, true},
        {"a part of a smaller frame", [](Parts& p) { p.cover->frame = Size{50, 30}; }, Rect(20, 30, 70, 60), true},
        {"the frame smaller than the control", [](Parts& p) { p.cover->frame = Size{50, 30}; }, cover_pos, false},
        {"reaching beyond the control", nullptr, Rect(19, 30, 120, 90), false},
        {"a later float over it", [](Parts& p) { p.over->SetVisible(true); }, cover_pos, false},
        {"a later float of an ancestor over it", [](Parts& p) { p.top->SetVisible(true); }, cover_pos, false},
        {"a translucent control", [](Parts& p) { p.cover->SetAlpha(200); }, cover_pos, false},
        {"rounded corners", [](Parts& p) { p.cover->SetBorderRound(Size{6, 6}, false); }, cover_pos, false},
        {"no claim", [](Parts& p) { p.cover->claim = false; }, cover_pos, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWindow window;
        const WindowHandle h = window.Make(true, Rect(0, 0, 200, 150));
        Parts p{};
        p.root = new CountedBox();
        p.root->SetBkColor(u"dark");
        p.root->GetLayout()->SetPadding(Rect(10, 10, 10, 10), false);
        auto* panel = new VBox();
        panel->SetBkColor(u"green");
        panel->SetBorderSize(2);
        panel->SetBorderColor(u"red");
        panel->GetLayout()->SetPadding(Rect(10, 20, 10, 10), false);
        p.under = new Control();
        fl(p.under, Rect(15, 25, 0, 0), u"blue");
        p.cover = new CoverControl();
        p.cover->SetFixedWidth(100, false, false);
        p.cover->SetFixedHeight(60, false);
        p.over = new Control();
        fl(p.over, Rect(60, 40, 0, 0), u"white");
        p.top = new Control();
        fl(p.top, Rect(100, 60, 0, 0), u"halfred");
        panel->Add(p.under);
        panel->Add(p.cover);
        panel->Add(p.over);
        p.root->Add(panel);
        p.root->Add(p.top);
        window.SetRoot(p.root);
        fake_.RunUntilIdle();
        fake_.AdvanceClock(400);
        if (c.setup) c.setup(p);
        // Paints the whole window after the setup, which gives the reference for the partial
        // paint.
        platform::InvalidateRect(h, nullptr, false);
        platform::SendMessage(h, platform::WM_PAINT, 0, 0);
        ASSERT_EQ(p.cover->GetPos(), cover_pos);
        cairo_surface_t* surface = fake_.BackingSurface(h);
        cairo_surface_flush(surface);
        const auto* bits = cairo_image_surface_get_data(surface);
        // A copy, because the next paint writes to the window's surface again.
        const std::vector<uint8_t> want(bits, bits + 200 * 150 * 4);

        // Whatever the picture holds under the dirty rectangle now must not show.
        IRenderContext* context = window.GetRenderContext();
        // Writing into the bits directly needs a flush before and a dirty mark after, or cairo
        // might work with stale contents.
        cairo_surface_flush(context->GetDC()->surface());
        std::memset(context->GetBits(), 0x5A, static_cast<size_t>(context->GetWidth()) * context->GetHeight() * 4);
        cairo_surface_mark_dirty(context->GetDC()->surface());
        const int before = p.root->paints;
        platform::ValidateRect(h, nullptr);
        const platform::Rect dirty{c.dirty.left, c.dirty.top, c.dirty.right, c.dirty.bottom};
        platform::InvalidateRect(h, &dirty, false);
        platform::SendMessage(h, platform::WM_PAINT, 0, 0);
        // An unchanged count means that the root was passed over and the control painted alone.
        EXPECT_EQ(p.root->paints == before, c.alone);
        surface = fake_.BackingSurface(h);
        cairo_surface_flush(surface);
        bits = cairo_image_surface_get_data(surface);
        // Compares the complete window and not just the dirty rectangle, so pixels spoiled outside
        // it are found too.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bits));
    }
}

// ---- routing -----------------------------------------------------------------------------------------

TEST_F(WindowTest, InjectedInputBecomesControlEvents) {
    // One scenario: `input` drives the fake backend, `kinds` picks the events of interest, and
    // `events` is the exact sequence expected among them.
    struct Case {
        const char* name;
        uint32_t class_style;
        std::function<void(platform::FakeBackend&, WindowHandle, RecordingControl* a, RecordingControl* b)> input;
        std::set<std::string> kinds;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"click", 0, [](auto& f, WindowHandle h, auto*, auto*) { f.Click(h, {50, 50}); },
         {"ButtonDown", "ButtonUp"}, {"ButtonDown a", "ButtonUp a"}},
        {"right click", 0, [](auto& f, WindowHandle h, auto*, auto*) { f.Click(h, {50, 50}, 3); },
         {"RButtonDown", "RButtonUp", "ContextMenuRequest"},
         {"RButtonDown a", "RButtonUp a", "ContextMenuRequest a l=self"}},
        {"double click, CS_DBLCLKS", platform::CS_DBLCLKS,
         [](auto& f, WindowHandle h, auto*, auto*) { f.Click(h, {50, 50}); f.Click(h, {50, 50}); },
         {"ButtonDown", "ButtonUp", "RawDoubleClick"},
         {"ButtonDown a", "ButtonUp a", "RawDoubleClick a", "ButtonUp a"}},
        {"double click, plain class", 0,
         [](auto& f, WindowHandle h, auto*, auto*) { f.Click(h, {50, 50}); f.Click(h, {50, 50}); },
         {"ButtonDown", "ButtonUp", "RawDoubleClick"},
         {"ButtonDown a", "ButtonUp a", "ButtonDown a", "ButtonUp a"}},
        {"hover from a to b", 0,
         [](auto& f, WindowHandle h, auto*, auto*) { f.Move(h, {50, 50}); f.Move(h, {150, 50}); },
         {"MouseEnter", "MouseLeave"}, {"MouseEnter a", "MouseLeave a", "MouseEnter b"}},
        {"leaving the window", 0,
         [](auto& f, WindowHandle h, auto*, auto*) { f.Move(h, {50, 50}); f.Leave(h); f.RunUntilIdle(); },
         {"MouseEnter", "MouseLeave"}, {"MouseEnter a", "MouseLeave a"}},
        {"moves go to the pushed control, also outside", 0,
         [](auto& f, WindowHandle h, auto*, auto*) {
             // The press makes a the pushed control. The two moves that follow go to a, even at x
             // = 900 outside the 400 pixels of the window; after the release the move at x = 150
             // reaches b.
             f.Press(h, {50, 50});
             f.Move(h, {150, 50});
             f.Move(h, {900, 50});
             f.Release(h, {900, 50});
             f.Move(h, {150, 60});
         },
         {"MouseMove"}, {"MouseMove a", "MouseMove a", "MouseMove b"}},
        {"focus loss releases a release-on-focus-loss control", 0,
         [](auto& f, WindowHandle h, auto* a, auto*) {
             // The loss of focus already ends the press with a ButtonUp. The real release
             // afterwards must not add a second one, so exactly one is expected.
             a->SetReleaseOnFocusLoss(true);
             f.Press(h, {50, 50});
             f.FocusOut(h);
             f.Release(h, {50, 50});
         },
         {"ButtonUp"}, {"ButtonUp a"}},
        {"wheel down over b", 0, [](auto& f, WindowHandle h, auto*, auto*) { f.Wheel(h, {150, 50}, -1); },
         {"ScrollWheel"}, {"ScrollWheel b w=-120"}},
        {"keys to the focus", 0,
         [](auto& f, WindowHandle h, auto* a, auto*) {
             a->SetFocus();
             // The letter arrives as virtual key 88, the code of X, for down and up, with the
             // character event between them.
             f.Key(h, 'x');
         },
         {"KeyDown", "KeyUp", "Char"}, {"KeyDown a w=88", "Char a", "KeyUp a w=88"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // The double click style belongs to the registered class and not to the window, so the two
        // variants need different class names.
        test::TestWindow window(c.class_style ? u"KestoWindowTestDbl" : u"KestoWindowTest", c.class_style);
        const WindowHandle h = window.Make();
        RecordingControl* a = nullptr;
        RecordingControl* b = nullptr;
        window.SetRoot(Row(&a, &b));
        fake_.RunUntilIdle();
        fake_.AdvanceClock(1000);
        c.input(fake_, h, a, b);
        EXPECT_EQ(Only(c.kinds), c.events);
        // Whatever the input was, no control may be left in the pushed state.
        EXPECT_EQ(window.GetPushedControl(), nullptr);
    }
}

TEST_F(WindowTest, ALeaveHandlerThatDeletesTheNextHoverLeavesItAlone) {
    // The control found under the mouse before the leave is the one that enters; a leave handler
    // that deletes it clears it, so no event reaches it.
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    HBox* root = Row(&a, &b);
    window.SetRoot(root);
    fake_.RunUntilIdle();
    a->AttachEvent(EventKind::MouseLeave, [&](EventArgs*) {
        // Turns off deletion on removal for a moment, so Remove merely unlinks b and the explicit
        // delete below is the one that frees it.
        root->SetAutoDestroy(false);
        root->Remove(b);
        root->SetAutoDestroy(true);  // the root still owns a
        delete b;
        // Shows the checks below that the handler ran, and keeps the test from using the freed
        // control.
        b = nullptr;
        return true;
    });
    fake_.Move(h, {50, 50});
    fake_.Move(h, {150, 50});
    EXPECT_EQ(b, nullptr);
    // The list ends with the leave of a: neither an enter nor a move follows for the deleted b.
    EXPECT_EQ(Only({"MouseEnter", "MouseLeave", "MouseMove"}),
              (std::vector<std::string>{"MouseEnter a", "MouseMove a", "MouseLeave a"}));
    EXPECT_EQ(window.GetHoverControl(), nullptr);
}

TEST_F(WindowTest, TabOrderWrapsBothWaysAndKeepsTheTabForAControlThatWantsIt) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    HBox* root = Row(&a, &b);
    auto* c = new RecordingControl(u"c");
    root->Add(c);
    window.SetRoot(root);

    // A layout still pending: Tab only invalidates.
    platform::ValidateRect(h, nullptr);
    EXPECT_TRUE(window.MoveFocusByTab(true));
    EXPECT_EQ(window.GetFocus(), nullptr);
    EXPECT_TRUE(platform::GetUpdateRect(h, nullptr, false));
    fake_.RunUntilIdle();

    EXPECT_TRUE(window.MoveFocusByTab(true));  // no focus: the first tab stop
    EXPECT_EQ(window.GetFocus(), a);
    // Starting at a: three steps forward end at a again, past c. Backward from a wraps to c, then
    // b and a follow, and a second wrap leads to c.
    const std::vector<std::pair<bool, Control*>> steps = {
        {true, b}, {true, c}, {true, a}, {false, c}, {false, b}, {false, a}, {false, c}};
    for (const auto& [forward, expected] : steps) {
        window.MoveFocusByTab(forward);
        EXPECT_EQ(window.GetFocus(), expected) << Name(expected);
    }

    // Through the keyboard: Tab returns 1 and still reaches the default procedure; Shift+Tab.
    window.SetFocusControl(a);
    window.messages.clear();
    // Starts as true, so the false below proves that the key's handling resets it.
    bool handled = true;
    EXPECT_EQ(window.DoHandleMessage(platform::WM_KEYDOWN, platform::VK_TAB, 0, handled), 1);
    EXPECT_FALSE(handled);  // HandleMessage passes it on to the default procedure
    EXPECT_EQ(window.GetFocus(), b);
    fake_.Key(h, 0xff09 /* Tab */, 1 /* Shift */);
    EXPECT_EQ(window.GetFocus(), a);

    // The control now claims the Tab for itself, so the same key leaves the focus where it is.
    a->want_tab = true;
    fake_.Key(h, 0xff09);
    EXPECT_EQ(window.GetFocus(), a);
}

TEST_F(WindowTest, HoverShowsTheTooltipOfTheControlAlsoAnEmptyOne) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    window.SetRoot(Row(&a, &b));
    a->SetToolTipText(u"first");
    a->SetToolTipWidth(120);
    fake_.RunUntilIdle();
    fake_.Move(h, {50, 50});
    // Longer than the hover delay, so the resting mouse triggers the tooltip.
    fake_.AdvanceClock(600);
    const auto* record = fake_.window(h);
    ASSERT_TRUE(record->tooltip.has_value());
    EXPECT_EQ(record->tooltip->text, u"first");
    EXPECT_EQ(record->tooltip->max_width, 120);
    // The tool rectangle is the control's own, so the tooltip belongs to this control and not to
    // the whole window.
    EXPECT_EQ(record->tooltip->tool, (platform::Rect{0, 0, 100, 300}));

    fake_.Move(h, {150, 50});  // leaving a hides it; resting over b shows b's empty text
    EXPECT_FALSE(fake_.window(h)->tooltip.has_value());
    fake_.AdvanceClock(600);
    EXPECT_EQ(window.Count(platform::WM_MOUSEHOVER), 2);
    EXPECT_EQ(window.GetHoverControl(), b);
    // The record is fetched again after the tooltip was hidden and shown, so the checks read the
    // current state.
    record = fake_.window(h);
    ASSERT_TRUE(record->tooltip.has_value());
    EXPECT_EQ(record->tooltip->text, u"");
    // b has set no width, and 300 is what applies then; a had set 120.
    EXPECT_EQ(record->tooltip->max_width, 300);
    EXPECT_EQ(record->tooltip->tool, (platform::Rect{100, 0, 200, 300}));
}

TEST_F(WindowTest, ControlsOfAnotherWindowAreIgnoredAndCloseReleasesTheHolders) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    HBox* root = Row(&a, &b);
    window.SetRoot(root);
    fake_.RunUntilIdle();
    test::TestWindow other;
    other.Make();
    // a stays in this window's tree but now names another window as its own, so a hit on it must
    // lead to no event.
    a->SetWindow(&other);
    fake_.Click(h, {50, 50});
    fake_.Wheel(h, {50, 50}, 1);
    EXPECT_TRUE(Only({"ButtonDown", "ButtonUp", "ScrollWheel", "MouseEnter"}).empty());
    EXPECT_EQ(window.GetHoverControl(), nullptr);
    // Undone before the window dies, since the tree expects its controls to belong to it.
    a->SetWindow(&window);

    fake_.Move(h, {150, 50});
    // One press makes b the pushed and the focused control, in addition to the hover from the
    // move, so the close has three states to release.
    fake_.Press(h, {150, 50});
    ASSERT_EQ(window.GetPushedControl(), b);
    ASSERT_EQ(window.GetFocus(), b);
    log_.clear();
    platform::SendMessage(h, platform::WM_CLOSE, 0, 0);
    // The order is part of the check: hover, then the press, then the focus. The controls must
    // learn of it while the window still exists.
    EXPECT_EQ(Only({"MouseLeave", "ButtonUp", "KillFocus"}),
              (std::vector<std::string>{"MouseLeave b", "ButtonUp b", "KillFocus b"}));
    EXPECT_EQ(window.GetFocus(), nullptr);
    EXPECT_FALSE(platform::IsWindow(h));
}

TEST_F(WindowTest, TheEndOfACaptionDragReachesHandleMessageOnce) {
    test::TestWindow window;
    const WindowHandle h = window.Make();
    window.SetRoot(new Box());
    fake_.RunUntilIdle();
    // Makes the window answer the press as a hit on its caption, so the backend starts a drag
    // instead of delivering a click.
    window.hit_caption = true;
    fake_.Press(h, {20, 5});
    ASSERT_TRUE(fake_.current_drag().has_value());
    fake_.EndDrag();
    EXPECT_EQ(window.Count(platform::WM_EXITSIZEMOVE), 1);
}

TEST_F(WindowTest, MessagesPostedAfterDestructionAreDropped) {
    int dropped = 0;
    // Counts the dropped messages of this one kind; other messages that get lost on destruction
    // are ignored.
    platform::SetDropHook([&](WindowHandle, uint32_t message, platform::WParam, platform::LParam) {
        dropped += message == kMsgDeleteLater;
    });
    WindowHandle h;
    {
        test::TestWindow window;
        h = window.Make();
        window.SetRoot(new Box());
        // The control is deleted along with the window object at the end of the block, while the
        // message that was posted for it is still waiting.
        window.DeleteLater(new Control());
    }
    // Posting to a dead window is refused at once. It is not counted as a drop, so the count below
    // stays at 1.
    EXPECT_FALSE(platform::PostMessage(h, kMsgDeleteLater, 0, 0));
    fake_.RunUntilIdle();
    EXPECT_EQ(dropped, 1);  // the one DeleteLater posted, never delivered
    // The hook refers to a local variable, so it has to be removed before the test returns.
    platform::SetDropHook(nullptr);
}

}  // namespace
}  // namespace ui
