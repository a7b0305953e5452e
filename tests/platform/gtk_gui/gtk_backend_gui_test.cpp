// The window layer on the GTK 3 / X11 backend, under Xvfb (no window manager), with the
// desktop's hot keys, clipboard files and pictures and drag data.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
// After gtest: the X11 headers define macros (None, Bool) that gtest's own names use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gtk/clipboard_files.h"
#include "platform/gtk/drop_destination.h"
#include "platform/gtk/global_hot_key.h"
#include "platform/gtk/tray_icon.h"
#include "tests/platform/gtk_gui/fake_desktop_services.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/support/gtk_pump.h"

namespace {

using namespace platform;

// Brings up a private D-Bus session and then GTK, once for the whole program, and takes them down
// in the opposite order. The environment variables must be set before gtk::Initialize reads them.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        // GTK's built-in input method turns keys into characters inside this process, so the
        // typing tests need no input method service.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        // A private session bus for the tray's D-Bus services.
        // (It unsets DISPLAY against D-Bus's X11 autolaunch.)
        const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        // Put back before gtk::Initialize, which needs DISPLAY to find the X server.
        setenv("DISPLAY", display.c_str(), 1);
        ASSERT_TRUE(gtk::Initialize()) << "no X display";
    }
    void TearDown() override {
        // GTK goes first, while the bus it may be connected to still runs. g_test_dbus_down then
        // waits for the shared session connection to be released, so a reference a test keeps to
        // that connection would hold up the exit.
        gtk::Shutdown();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

private:
    GTestDBus* bus_ = nullptr;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// One message as Proc received it, with the GDK event that was current at that moment. Tests use
// the event fields to tell real input from posted messages.
struct Msg {
    WindowHandle window;
    uint32_t message;
    WParam wparam;
    LParam lparam;
    GdkEventType event;  // GDK_NOTHING when no GDK event was behind the message
    guint keyval;
};

// Messages to the windows of both test classes, in order of arrival. Tests clear it just before
// the action they examine, so the counts cover that action alone.
std::vector<Msg> g_log;
// A test's hook into Proc. A value it returns becomes the message's result; nullopt lets the
// message go on to DefWindowProc.
std::function<std::optional<LResult>(const Msg&)> g_handler;

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) {
    GdkEvent* e = gtk::CurrentGdkEvent();
    // The keyval is read for key events only, since `key` is one member of a union and holds other
    // data for other event types.
    Msg msg{h, m, w, l, e ? e->type : GDK_NOTHING,
            (e && (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE)) ? e->key.keyval : 0u};
    // Logged before the hook runs, so handled messages are recorded too, and a message sent from
    // inside a handler comes after the one that caused it.
    g_log.push_back(msg);
    if (g_handler) {
        // Call a copy: a handler may replace or clear g_handler, or cause nested messages, while
        // it is still running.
        auto handler = g_handler;
        if (auto r = handler(msg)) return *r;
    }
    return DefWindowProc(h, m, w, l);
}

// Keeps the order of arrival and drops the types not listed in `only`, so a test can compare an
// exact sequence without naming unrelated messages.
std::vector<uint32_t> Messages(WindowHandle h, std::vector<uint32_t> only) {
    std::vector<uint32_t> out;
    for (const Msg& m : g_log)
        if (m.window == h && std::find(only.begin(), only.end(), m.message) != only.end()) out.push_back(m.message);
    return out;
}

// Returns copies, so a result stays valid when the log grows or is cleared afterwards.
std::vector<Msg> Find(WindowHandle h, uint32_t message) {
    std::vector<Msg> out;
    for (const Msg& m : g_log)
        if (m.window == h && m.message == message) out.push_back(m);
    return out;
}

// Real input through XTest: the server's pointer and button state change as for a user (the
// core events gdk_test_simulate_button sends are ignored by GDK's XInput 2 handling, and a
// move drag needs the button really down).
Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
void PointerTo(int x, int y) {
    // Root window coordinates; -1 means the screen the pointer is on already.
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    // Xlib buffers requests. Without the flush the event could sit in this process while the test
    // waits for its effect.
    XFlush(XDisplay());
}
void ButtonEvent(int button, bool press) {
    XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}
void KeyEvent(guint keyval, bool press) {
    // XTest presses a physical key, so the keysym is mapped to a keycode first. No Shift is added:
    // a keysym that needs one would type the key's unshifted character.
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyval), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}

// Runs the UI context until `done` or the time limit.
bool RunUntil(const std::function<bool()>& done, int timeout_ms = static_cast<int>(kesto::test::kStateWait.count())) {
    return kesto::test::PumpUntil(done, timeout_ms);
}

// Lets pending events arrive (bounded), for checks that something did NOT happen.
void Settle(int ms = 150) {
    // The round trip makes the server process what was sent so far, so the events it caused are on
    // their way before the waiting starts.
    gdk_display_sync(gdk_display_get_default());
    // The condition never holds, so this pumps events for the whole time.
    RunUntil([] { return false; }, ms);
}

class GtkWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the handler are globals and would otherwise carry over from the previous
        // test.
        g_log.clear();
        g_handler = nullptr;
        for (const char16_t* name : {u"GuiPlain", u"GuiDbl"}) {
            WindowClass c;
            c.name = name;
            // Compared as strings, because comparing the two char16_t pointers would compare
            // addresses.
            c.style = name == std::u16string(u"GuiDbl") ? CS_DBLCLKS : 0;
            c.procedure = &Proc;
            RegisterClass(c);
        }
    }
    void TearDown() override {
        // Must come before the windows are destroyed: that sends more messages to Proc, and the
        // handlers capture locals of a test body that has already ended.
        g_handler = nullptr;
        // May include handles that a test has closed itself, as CreateShowMoveResizeAndClose does.
        for (WindowHandle h : made_) DestroyWindow(h);
        // Lets the events of the destroyed windows drain before the next test begins.
        Settle(50);
    }

    // Creates a window that TearDown destroys. The Rect holds edges, not a size: {100, 100, 300,
    // 250} is a window of 200 by 150 at (100, 100).
    WindowHandle Make(Rect r, uint32_t ex = 0, const char16_t* cls = u"GuiPlain", WindowHandle owner = {},
                      uint32_t style = WS_POPUP | WS_VISIBLE) {
        const WindowHandle h = CreateWindowEx(ex, cls, u"gui", style, r.left, r.top, r.width(), r.height(), owner, nullptr);
        made_.push_back(h);
        if (style & WS_VISIBLE) {
            // Mapping is asynchronous. Input sent before the window is on the screen would go to
            // whatever lies beneath it.
            EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(gtk::NativeWindow(h)) != FALSE; }));
        }
        return h;
    }

    GdkWindow* Gdk(WindowHandle h) { return gtk_widget_get_window(gtk::NativeWindow(h)); }

    // Moves the pointer to a client point of `h` and lets the motion arrive.
    void Hover(WindowHandle h, int x, int y) {
        Point p{x, y};
        // XTest works in screen coordinates: client (20, 20) of a window at (100, 100) is (120,
        // 120).
        ClientToScreen(h, &p);
        PointerTo(p.x, p.y);
        Settle(50);
    }

    // The server delivers a button event at the pointer's position, hence the hover first. The
    // button events are not waited for; the caller runs the loop until it sees the message it
    // expects.
    void Click(WindowHandle h, int x, int y, int button = 1) {
        Hover(h, x, y);
        ButtonEvent(button, true);
        ButtonEvent(button, false);
    }

    // The window argument is unused: keys go wherever the X focus is, so a test has to make sure
    // of the focus before it types.
    void Type(WindowHandle, guint keyval) {
        KeyEvent(keyval, true);
        KeyEvent(keyval, false);
    }

    std::vector<WindowHandle> made_;
};

// Reads one pixel of a 32-bit image surface as 0xAARRGGBB, with premultiplied colours. The flush
// completes pending drawing before the memory is read, and rows are `stride` bytes apart.
uint32_t Pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4);
}

TEST_F(GtkWindows, CreateShowMoveResizeAndClose) {
    const WindowHandle h = Make({100, 100, 300, 250});
    ASSERT_TRUE(h);
    gint x = 0, y = 0;
    gdk_window_get_origin(Gdk(h), &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);

    // Forget the messages of creation, so that the counts below belong to the one MoveWindow.
    g_log.clear();
    MoveWindow(h, 150, 120, 250, 180, true);
    EXPECT_TRUE(RunUntil([&] {
        gint ox = 0, oy = 0;
        gdk_window_get_origin(Gdk(h), &ox, &oy);
        return ox == 150 && oy == 120 && gdk_window_get_width(Gdk(h)) == 250 && gdk_window_get_height(Gdk(h)) == 180;
    }));
    // Time for the server's configure events to come back; a second WM_MOVE or WM_SIZE caused by
    // them would show up in the counts.
    Settle();
    Rect r;
    GetWindowRect(h, &r);
    // MoveWindow took a position and a size, while the Rect has edges: 150 + 250 = 400 and 120 +
    // 180 = 300.
    EXPECT_EQ(r, (Rect{150, 120, 400, 300}));  // the X server's echo changed nothing
    EXPECT_EQ(Find(h, WM_MOVE).size(), 1u);
    EXPECT_EQ(Find(h, WM_SIZE).size(), 1u);
    EXPECT_EQ(Find(h, WM_GETMINMAXINFO).size(), 1u);  // the size hints are asked again

    ShowWindow(h, SW_HIDE);
    EXPECT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(gtk::NativeWindow(h)); }));
    ShowWindow(h, SW_SHOWNA);
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(gtk::NativeWindow(h)) != FALSE; }));

    g_log.clear();
    // SendMessage returns after the message is handled, so the window must be gone on the next
    // line without running the loop.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(Messages(h, {WM_DESTROY, WM_NCDESTROY}), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(gtk::NativeWindow(h), nullptr);
    EXPECT_EQ(gtk::ChildContainer(h), nullptr);
}

TEST_F(GtkWindows, ExposePaintsOnceAndPresentsThePaintedRectangle) {
    std::vector<Rect> updates;
    // Paints the update rectangle blue and records it. Returning 0 marks WM_PAINT as handled, so
    // DefWindowProc does not get it as well.
    g_handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message != WM_PAINT) return std::nullopt;
        PaintStruct ps;
        cairo_surface_t* s = BeginPaint(m.window, &ps);
        updates.push_back(ps.paint);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, ps.paint.left, ps.paint.top, ps.paint.width(), ps.paint.height());
        cairo_fill(cr);
        cairo_destroy(cr);
        EndPaint(m.window, &ps);
        return 0;
    };
    const WindowHandle h = Make({50, 50, 250, 150});
    // Painting into the window's surface and presenting it on the X window are separate steps, so
    // wait for both.
    ASSERT_TRUE(RunUntil([&] { return !updates.empty() && !gtk::DrawnRectsForTesting(h).empty(); }));
    Settle();
    // Checked after Settle, so a needless second paint would have been counted.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{0, 0, 200, 100}));
    // Opaque blue: full alpha, no red, no green, full blue.
    EXPECT_EQ(Pixel(GetWindowSurface(h), 100, 50), 0xFF0000FFu);

    updates.clear();
    gtk::ClearDrawnRectsForTesting(h);
    const Rect a{10, 10, 20, 20};
    const Rect b{50, 40, 60, 90};
    // Two separate rectangles invalidated before the loop runs must give one paint of their
    // bounding box: left min(10, 50), top min(10, 40), right max(20, 60), bottom max(20, 90).
    InvalidateRect(h, &a, false);
    InvalidateRect(h, &b, false);
    ASSERT_TRUE(RunUntil([&] { return !updates.empty(); }));
    Settle();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{10, 10, 60, 90}));
    const auto drawn = gtk::DrawnRectsForTesting(h);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), (Rect{10, 10, 60, 90}));

    // What was presented is on the X window: read it back from the screen.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(Gdk(h), 30, 30, 1, 1);
    ASSERT_NE(shot, nullptr);
    // A pixbuf stores its bytes as red, green, blue, so px[0] is red and px[2] is blue, unlike the
    // packed value Pixel returns.
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
    g_object_unref(shot);
}

TEST_F(GtkWindows, LayeredWindowsHaveTheRgbaVisualAndKeepTheirAlpha) {
    const WindowHandle h = Make({300, 300, 340, 330}, WS_EX_LAYERED);
    GdkScreen* screen = gtk_widget_get_screen(gtk::NativeWindow(h));
    ASSERT_NE(gdk_screen_get_rgba_visual(screen), nullptr);
    EXPECT_EQ(gtk_widget_get_visual(gtk::NativeWindow(h)), gdk_screen_get_rgba_visual(screen));
    // As large as the window, whose edges {300, 300, 340, 330} give 40 by 30.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    const Size size{40, 30};
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, &size, picture, Point{}, 128));
    cairo_surface_destroy(picture);
    EXPECT_EQ(GetLayeredWindowAlpha(h), 128);
    // The picture's alpha of 0.5 is stored as 0x80. The window alpha of 128 must stay apart from
    // it: multiplied into the surface, it would leave about 0x40 here.
    EXPECT_EQ(Pixel(GetWindowSurface(h), 5, 5) >> 24, 0x80u);
    EXPECT_TRUE(RunUntil([&] { return !gtk::DrawnRectsForTesting(h).empty(); }));
}

TEST_F(GtkWindows, SyntheticClicksDoubleClicksAndKeys) {
    const WindowHandle h = Make({100, 100, 300, 250}, 0, u"GuiDbl");
    // The keys typed later go to the focused window, so the focus has to be there first.
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == h; }));
    Settle();
    g_log.clear();
    Click(h, 20, 20);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_LBUTTONUP).empty(); }));
    // The pointer came first (its own hit test), then the press asked one, then down and up.
    EXPECT_EQ(Messages(h, {WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<uint32_t>{WM_NCHITTEST, WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // The press happened at screen (120, 120), but the message carries client coordinates.
    EXPECT_EQ(PointFromLParam(Find(h, WM_LBUTTONDOWN)[0].lparam), (Point{20, 20}));
    EXPECT_EQ(Find(h, WM_LBUTTONDOWN)[0].event, GDK_BUTTON_PRESS);

    g_log.clear();
    // No Hover here: the pointer is still in place, and its settling time would eat into the
    // double-click interval. The second press then arrives as WM_LBUTTONDBLCLK in place of
    // WM_LBUTTONDOWN.
    ButtonEvent(1, true);
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return Find(h, WM_LBUTTONUP).size() == 1; }));
    EXPECT_EQ(Messages(h, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), (std::vector<uint32_t>{WM_LBUTTONDBLCLK}));
    Settle(500);  // past the double-click time

    g_log.clear();
    Type(h, GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYUP).empty(); }));
    EXPECT_EQ(Messages(h, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}), (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    // WM_KEYDOWN carries the virtual key, 0x41 for the A key whatever its case, while WM_CHAR
    // carries the character typed, a lower case 'a'.
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].wparam, 0x41u);
    EXPECT_EQ(Find(h, WM_CHAR)[0].wparam, static_cast<WParam>('a'));
    // The GDK event behind the key messages; none behind a posted one.
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].keyval, static_cast<guint>(GDK_KEY_a));
    EXPECT_EQ(Find(h, WM_CHAR)[0].keyval, static_cast<guint>(GDK_KEY_a));

    g_log.clear();
    Type(h, GDK_KEY_Tab);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYUP).empty(); }));
    ASSERT_EQ(Find(h, WM_CHAR).size(), 1u);
    // Tab must arrive as character 9 and not be used up by GTK's focus navigation.
    EXPECT_EQ(Find(h, WM_CHAR)[0].wparam, 9u);

    g_log.clear();
    PostMessage(h, WM_KEYDOWN, 0x41, 0);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYDOWN).empty(); }));
    // Also shows that the event of the earlier key press is no longer reported as current.
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].event, GDK_NOTHING);
}

TEST_F(GtkWindows, ACaptionDragMovesTheWindowAndEndsWithOneExitSizeMove) {
    g_handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) {
            // WM_NCHITTEST carries screen coordinates. They are converted so that the top 20 rows
            // stay the caption while the window moves.
            Point p = PointFromLParam(m.lparam);
            ScreenToClient(m.window, &p);
            return p.y < 20 ? HTCAPTION : HTCLIENT;
        }
        return std::nullopt;
    };
    const WindowHandle h = Make({200, 200, 400, 300});
    Settle();
    g_log.clear();
    Hover(h, 50, 5);
    ButtonEvent(1, true);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_ENTERSIZEMOVE).empty(); }));
    for (int i = 1; i <= 4; ++i) {
        // The drag starts at screen (250, 205), which is client (50, 5). The fourth step ends at
        // (290, 225), 40 to the right and 20 down, so the window goes from (200, 200) to (240,
        // 220).
        PointerTo(250 + 10 * i, 205 + 5 * i);
        // Lets each motion be handled by itself, so the window follows the pointer in steps rather
        // than in one jump.
        Settle(30);
    }
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_EXITSIZEMOVE).empty(); }));
    Settle();
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 240);
    EXPECT_EQ(r.top, 220);
    const auto seq = Messages(h, {WM_MOVE, WM_EXITSIZEMOVE});
    // At least one WM_MOVE and the closing WM_EXITSIZEMOVE. The number of moves is left open, as
    // motion events may be merged.
    ASSERT_GE(seq.size(), 2u);
    EXPECT_EQ(seq.back(), WM_EXITSIZEMOVE);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), WM_EXITSIZEMOVE), 1);
}

TEST_F(GtkWindows, ChildWidgetsTakeTheirKeysAndStayInPlace) {
    const WindowHandle h = Make({100, 100, 400, 300});
    GtkWidget* fixed = gtk::ChildContainer(h);
    ASSERT_NE(fixed, nullptr);
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, 200, 30);
    gtk_fixed_put(GTK_FIXED(fixed), entry, 10, 20);
    gtk_widget_show(entry);
    GtkAllocation a{};
    gint min_height = 0;
    gtk_widget_get_preferred_height(entry, &min_height, nullptr);
    const int height = std::max(30, min_height);  // the theme's entries may be taller than asked
    // GTK gives out allocations in a later layout pass, so the position and size are not there
    // right after gtk_widget_show.
    ASSERT_TRUE(RunUntil([&] {
        gtk_widget_get_allocation(entry, &a);
        return a.x == 10 && a.y == 20 && a.width == 200 && a.height == height;
    })) << a.x << "," << a.y << " " << a.width << "x" << a.height;
    MoveWindow(h, 150, 130, 300, 200, true);
    Settle();
    gtk_widget_get_allocation(entry, &a);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);

    // The window needs the focus before the entry can take it inside the window; otherwise the
    // keys would not reach this toplevel at all.
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == h; }));
    gtk_widget_grab_focus(entry);
    g_log.clear();
    Type(h, GDK_KEY_a);
    Type(h, GDK_KEY_b);
    ASSERT_TRUE(RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "ab"; }));
    Settle();
    // Keys taken by a focused child widget must not show up as window messages as well.
    EXPECT_TRUE(Find(h, WM_KEYDOWN).empty());
    EXPECT_TRUE(Find(h, WM_CHAR).empty());

    // With no focused widget in the toplevel, keys go to the window procedure again, and the
    // entry's text stays "ab".
    gtk_window_set_focus(GTK_WINDOW(gtk::NativeWindow(h)), nullptr);
    Type(h, GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_CHAR).empty(); }));
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), "ab");
}

TEST_F(GtkWindows, WindowFromPointGivesTheUpperWindow) {
    const WindowHandle a = Make({100, 100, 300, 300});
    // Overlaps `a` between (200, 200) and (300, 300) and lies above it, being created later.
    const WindowHandle b = Make({200, 200, 400, 400});
    Settle();
    EXPECT_EQ(WindowFromPoint({250, 250}), b);
    EXPECT_EQ(WindowFromPoint({150, 150}), a);
    EXPECT_FALSE(WindowFromPoint({900, 900}));
    // Under the pointer, X itself answers.
    PointerTo(260, 260);
    Settle();
    EXPECT_EQ(WindowFromPoint({260, 260}), b);
    // Reverses the stacking. The two checks after it cover a point under the pointer and one away
    // from it, and both must follow the new order.
    BringWindowToTop(a);
    Settle();
    EXPECT_EQ(WindowFromPoint({260, 260}), a);
    EXPECT_EQ(WindowFromPoint({250, 250}), a);
}

TEST_F(GtkWindows, AnActivatedPopupLosesTheFocusToAClickOnItsOwner) {
    const WindowHandle owner = Make({100, 100, 400, 300});
    const WindowHandle popup = Make({120, 320, 220, 420}, WS_EX_TOOLWINDOW, u"GuiPlain", owner);
    // Checked without running the loop: creating the popup has to move the focus at once.
    EXPECT_EQ(GetFocus(), popup);
    Settle();
    g_log.clear();
    Click(owner, 50, 50);
    ASSERT_TRUE(RunUntil([&] { return !Find(popup, WM_KILLFOCUS).empty(); }));
    EXPECT_EQ(GetFocus(), owner);
    // The wparam of WM_KILLFOCUS names the window that gets the focus.
    EXPECT_EQ(Find(popup, WM_KILLFOCUS)[0].wparam, HandleToWParam(owner));
    // The click that takes the focus away from the popup must still reach the owner as a normal
    // press.
    EXPECT_FALSE(Find(owner, WM_LBUTTONDOWN).empty());

    // A press outside every window of the process ends a popup's focus too.
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetFocus(), popup);
    Settle();
    g_log.clear();
    // Outside both windows, so the focus has no new holder and GetFocus becomes empty.
    PointerTo(900, 900);
    ButtonEvent(1, true);
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return !Find(popup, WM_KILLFOCUS).empty(); }));
    EXPECT_FALSE(GetFocus());
}

TEST_F(GtkWindows, ClipboardTextRoundTripEndsAtTheFirstZero) {
    // The explicit length of 12 code units keeps the embedded zero: seven before it, the zero
    // itself and four in "tail". Without it the constructor would stop at the zero and the cut
    // would not be tested.
    ASSERT_TRUE(SetClipboardText(std::u16string(u"中文 text\0tail", 12)));
    EXPECT_EQ(GetClipboardText(), u"中文 text");
    ASSERT_TRUE(SetClipboardText(u"second"));
    EXPECT_EQ(GetClipboardText(), u"second");
}

// Run only as a second process by ForeignClipboardTextIsReadBack: owns the clipboard with the
// text it is given until told to stop.
TEST(GtkClipboardHelper, DISABLED_Serve) {
    const char* text = std::getenv("KESTO_CLIPBOARD_TEXT");
    const char* ready = std::getenv("KESTO_CLIPBOARD_READY");
    const char* stop = std::getenv("KESTO_CLIPBOARD_STOP");
    // The three variables are the contract with the parent process; run by hand without them, this
    // fails here.
    ASSERT_TRUE(text && ready && stop);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    gdk_display_flush(gdk_display_get_default());
    // Created only after the clipboard has been claimed and flushed. The parent takes the file's
    // existence as the signal to read.
    FILE* f = std::fopen(ready, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // An X clipboard owner has to answer each request itself, so the loop keeps running until the
    // stop file appears. The 20 second limit ends the process if its parent died.
    RunUntil([&] { return std::filesystem::exists(stop); }, 20000);
}

TEST(GtkClipboard, ForeignClipboardTextIsReadBack) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kesto_clip_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ready = (dir / "ready").string();
    const std::string stop = (dir / "stop").string();
    char exe[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    gchar* argv[] = {exe, const_cast<gchar*>("--gtest_filter=GtkClipboardHelper.DISABLED_Serve"),
                     const_cast<gchar*>("--gtest_also_run_disabled_tests"), nullptr};
    // A copy of the environment, so this process's own variables stay unchanged. g_environ_setenv
    // may move the array, hence the reassignments.
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_TEXT", "from another client \xE4\xB8\xAD", TRUE);
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_READY", ready.c_str(), TRUE);
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_STOP", stop.c_str(), TRUE);
    GPid child = 0;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the waitpid below.
    const gboolean started = g_spawn_async(nullptr, argv, envp,
                                           static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                           nullptr, nullptr, &child, &error);
    g_strfreev(envp);
    ASSERT_TRUE(started) << (error ? error->message : "");
    // EXPECT and not ASSERT: even after a failure the test must go on to write the stop file and
    // collect the child.
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(ready); }));
    EXPECT_EQ(GetClipboardText(), u"from another client 中");
    FILE* f = std::fopen(stop.c_str(), "w");
    if (f) std::fclose(f);
    int status = 0;
    // Returns once the child has seen the stop file. The folder is removed after that, since the
    // child is watching for a file in it.
    waitpid(child, &status, 0);
    g_spawn_close_pid(child);
    std::filesystem::remove_all(dir);
}

TEST_F(GtkWindows, APostFromAWorkerIsHandledOnTheUiThread) {
    const WindowHandle h = Make({10, 10, 50, 50});
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> on_ui{false};
    g_handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_USER + 7) on_ui = std::this_thread::get_id() == ui;
        return std::nullopt;
    };
    std::thread worker([&] { PostMessage(h, WM_USER + 7, 0, 0); });
    // Joined before the loop runs, so PostMessage must not wait for the UI thread; if it did, the
    // two would deadlock here.
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_USER + 7).empty(); }));
    EXPECT_TRUE(on_ui.load());
}

TEST_F(GtkWindows, CursorsTooltipsAndMonitors) {
    const WindowHandle h = Make({100, 100, 300, 250});
    GdkWindow* area = nullptr;
    // The cursor is looked up on a child GdkWindow, not on the toplevel's own. The peeked list
    // belongs to GDK and is not freed.
    for (GList* l = gdk_window_peek_children(Gdk(h)); l; l = l->next) area = static_cast<GdkWindow*>(l->data);
    ASSERT_NE(area, nullptr);
    PointerTo(150, 150);
    // The pointer has to be known to be inside the window before SetCursor can show on it.
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_SETCURSOR).empty(); }));
    SetCursor(IDC_HAND);
    GdkCursor* hand = gdk_window_get_cursor(area);
    ASSERT_NE(hand, nullptr);
    SetCursor(IDC_IBEAM);
    EXPECT_NE(gdk_window_get_cursor(area), hand);

    const std::u16string text = u"A tooltip long enough to wrap at a narrow width";
    ASSERT_TRUE(ShowTooltip(h, TooltipInfo{text, {10, 10, 60, 30}, 80}));
    GtkWidget* tip = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP && gtk_widget_get_visible(w)) tip = w;
    }
    g_list_free(tops);
    ASSERT_NE(tip, nullptr);
    // The text, broken into lines no wider than the tip's width.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(tip));
    std::string shown = gtk_label_get_text(GTK_LABEL(label));
    // The wrapping puts newlines where the spaces were; turning them back shows that no word was
    // lost or split.
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, "A tooltip long enough to wrap at a narrow width");
    int label_w = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &label_w, nullptr);
    EXPECT_LE(label_w, 80);
    // The text is far wider than 80 pixels, so three lines or more prove that the wrapping took
    // place.
    EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), 2);
    HideTooltip(h);
    EXPECT_FALSE(gtk_widget_get_visible(tip));

    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(PrimaryMonitor(), &info));
    // Ties the test to an Xvfb screen of 1280 by 1024. The work area is the same because nothing
    // reserves part of the screen.
    EXPECT_EQ(info.monitor, (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(info.work, (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), PrimaryMonitor());
}

// ---- system-wide hot keys

void PressCtrlAlt(guint keyval) {
    // The modifiers go down first, so both are in the state when the key is pressed. All are
    // released again, because a key left down would alter the input of later tests.
    KeyEvent(GDK_KEY_Control_L, true);
    KeyEvent(GDK_KEY_Alt_L, true);
    KeyEvent(keyval, true);
    KeyEvent(keyval, false);
    KeyEvent(GDK_KEY_Alt_L, false);
    KeyEvent(GDK_KEY_Control_L, false);
}

TEST_F(GtkWindows, HotKeysReachTheirWindowAndAKeyHeldElsewhereFails) {
    const uint16_t atom = gtk::AddGlobalAtom("HotKeyTestAtom");
    EXPECT_GE(atom, 0xC000);
    // Adding the same name again gives the same atom and counts a second use. That is why the last
    // lines can delete it twice and fail the third time.
    EXPECT_EQ(gtk::AddGlobalAtom("HotKeyTestAtom"), atom);
    EXPECT_NE(gtk::AddGlobalAtom("OtherAtom"), atom);
    const WindowHandle h = Make({10, 10, 60, 60});
    // No window has the focus: the grab on the root window takes the key anyway.
    ASSERT_TRUE(gtk::RegisterHotKey(h, atom, gtk::kHotKeyControl | gtk::kHotKeyAlt, 'Y'));
    // Cleared first, so the value checked afterwards must come from this call.
    errno = 0;
    // The id is taken for this window already: even with another key it is refused with EEXIST,
    // and the registration for Y stays in force.
    EXPECT_FALSE(gtk::RegisterHotKey(h, atom, gtk::kHotKeyControl | gtk::kHotKeyAlt, 'U'));
    EXPECT_EQ(errno, EEXIST);
    g_log.clear();
    PressCtrlAlt(GDK_KEY_y);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_HOTKEY).empty(); }));
    const Msg m = Find(h, WM_HOTKEY)[0];
    EXPECT_EQ(m.wparam, atom);
    // The high word is the virtual key, 0x59 for Y, and the low word the modifiers, where Ctrl and
    // Alt together make 3.
    EXPECT_EQ(m.lparam, (0x59 << 16) | 3);
    // Ctrl+Y alone is not the hot key.
    g_log.clear();
    KeyEvent(GDK_KEY_Control_L, true);
    Type(h, GDK_KEY_y);
    KeyEvent(GDK_KEY_Control_L, false);
    Settle();
    EXPECT_TRUE(Find(h, WM_HOTKEY).empty());

    // Another client holds Ctrl+Alt+H: the registration fails until it lets go.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const int h_code = XKeysymToKeycode(other, GDK_KEY_h);
    XGrabKey(other, h_code, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    // Requests on two connections have no fixed order between them. The round trip makes sure the
    // grab is in force before RegisterHotKey tries the same key.
    XSync(other, False);
    errno = 0;
    EXPECT_FALSE(gtk::RegisterHotKey(h, 7, gtk::kHotKeyControl | gtk::kHotKeyAlt, 'H'));
    // EBUSY tells a key held by another client from the EEXIST of an id used twice.
    EXPECT_EQ(errno, EBUSY);
    XUngrabKey(other, h_code, ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    EXPECT_TRUE(gtk::RegisterHotKey(h, 7, gtk::kHotKeyControl | gtk::kHotKeyAlt, 'H'));
    // Now we hold it: the other client's grab fails.
    XSync(other, False);
    EXPECT_TRUE(gtk::UnregisterHotKey(h, 7));
    XCloseDisplay(other);

    ASSERT_TRUE(gtk::UnregisterHotKey(h, atom));
    // The first call removed the registration, so there is nothing left under this id.
    EXPECT_FALSE(gtk::UnregisterHotKey(h, atom));
    g_log.clear();
    PressCtrlAlt(GDK_KEY_y);
    Settle();
    EXPECT_TRUE(Find(h, WM_HOTKEY).empty());
    EXPECT_TRUE(gtk::DeleteGlobalAtom(atom));
    EXPECT_TRUE(gtk::DeleteGlobalAtom(atom));
    EXPECT_FALSE(gtk::DeleteGlobalAtom(atom));
}

// ---- clipboard files and pictures

// Owns the clipboard with `text` under `target` (this process serves it from its loop).
void OfferOnClipboard(const char* target, const std::string& text) {
    // The callback runs later, when someone asks for the contents, so the bytes have to outlive
    // this call. There is one buffer: a new offer replaces the previous text.
    static std::string offered;
    offered = text;
    GtkTargetEntry entry{const_cast<gchar*>(target), 0, 0};
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &entry, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            // Format 8 means plain bytes; the length is passed along, so zero bytes inside the
            // text survive.
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
        },
        nullptr, nullptr);
}

TEST(GtkClipboardFiles, UriListsKeepLocalFilesOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    // One name of 1,048,576 characters, to show that a line has no small length limit.
    const std::string long_name(1 << 20, 'a');
    // Escapes are decoded, so "%20" is a space and "%0A" a newline within the name. Comments,
    // other schemes, plain paths, other hosts, the bad escape "%zz" and a line with a zero byte
    // are dropped one by one, and the rest of the list still counts. The "copy" or "cut" line is
    // skipped like any line that is no file URI.
    const Case cases[] = {
        {"file:///tmp/a.txt\r\nfile:///tmp/b%20c.png\r\n", {"/tmp/a.txt", "/tmp/b c.png"}},
        {"# comment\nhttp://example.org/x\nfile:///ok\nfile:///bad%zz\nfile:///line%0Afeed\n",
         {"/ok", "/line\nfeed"}},
        {"copy\nfile:///x\nfile:///y", {"/x", "/y"}},
        {"cut\nfile:///x", {"/x"}},
        {"/plain/path\nfile://otherhost/x\n", {}},
        {std::string("file:///a\0b\nfile:///c", 21), {"/c"}},
        {"file:///" + long_name, {"/" + long_name}},
        {"", {}},
    };
    // The message shows 80 characters at most, or the long case would flood the output.
    for (const Case& c : cases) EXPECT_EQ(gtk::PathsFromUriList(c.text), c.paths) << c.text.substr(0, 80);
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "file:///f" + std::to_string(i) + "\r\n";
    const std::vector<std::string> paths = gtk::PathsFromUriList(many);
    ASSERT_EQ(paths.size(), 10000u);
    EXPECT_EQ(paths.back(), "/f9999");
}

TEST_F(GtkWindows, ClipboardFileListsPicturesAndChangeNotices) {
    const WindowHandle h = Make({10, 10, 60, 60});
    gtk::AddClipboardListener(h);
    g_log.clear();
    // The web address in the middle must vanish without ending the list.
    OfferOnClipboard("text/uri-list", "file:///tmp/one.txt\r\nhttps://x.org/\r\nfile:///tmp/two%20b.png\r\n");
    EXPECT_TRUE(RunUntil([&] { return !Find(h, WM_CLIPBOARDUPDATE).empty(); }));
    std::vector<std::string> paths;
    ASSERT_TRUE(gtk::ClipboardFileList(paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/one.txt", "/tmp/two b.png"}));
    // No picture on the clipboard comes back as kNone although the path could not be written
    // either, so the contents are looked at before the file.
    EXPECT_EQ(gtk::SaveClipboardPictureAsBmp("/nonexistent/x.bmp"), gtk::ClipboardPicture::kNone);

    OfferOnClipboard("x-special/gnome-copied-files", "copy\nfile:///tmp/g.txt");
    // Emptied so that the next check cannot pass on the paths of the previous one.
    paths.clear();
    ASSERT_TRUE(gtk::ClipboardFileList(paths));
    EXPECT_EQ(paths, std::vector<std::string>{"/tmp/g.txt"});

    // A picture with alpha: written as a 24-bit BMP of the same size.
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 37, 23);
    gdk_pixbuf_fill(picture, 0x3366cc80);
    g_log.clear();
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
    g_object_unref(picture);
    EXPECT_TRUE(RunUntil([&] { return !Find(h, WM_CLIPBOARDUPDATE).empty(); }));
    // Replacing the contents must also withdraw the old file list.
    EXPECT_FALSE(gtk::ClipboardFileList(paths));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kesto_bmp_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string bmp = (dir / "p.bmp").string();
    ASSERT_EQ(gtk::SaveClipboardPictureAsBmp(bmp), gtk::ClipboardPicture::kSaved);
    GdkPixbuf* back = gdk_pixbuf_new_from_file(bmp.c_str(), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(back), 37);
    EXPECT_EQ(gdk_pixbuf_get_height(back), 23);
    g_object_unref(back);
    char header[30] = {};
    FILE* f = std::fopen(bmp.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(std::string(header, 2), "BM");
    // Offset 28 holds the bits per pixel: 14 bytes of file header plus 14 into the info header. It
    // fits one char, since the field is little-endian and its value small.
    EXPECT_EQ(header[28], 24);
    // The picture is there but the folder is not, so the result differs from the kNone above.
    EXPECT_EQ(gtk::SaveClipboardPictureAsBmp((dir / "missing" / "p.bmp").string()), gtk::ClipboardPicture::kWriteFailed);
    std::filesystem::remove_all(dir);
    // Lets notices already under way arrive before the listener goes; the next Settle and the
    // cleared log keep them out of the final check.
    Settle();
    gtk::RemoveClipboardListener(h);
    Settle();
    g_log.clear();
    ASSERT_TRUE(SetClipboardText(u"after"));
    Settle();
    EXPECT_TRUE(Find(h, WM_CLIPBOARDUPDATE).empty());
}

TEST_F(GtkWindows, DragSelectionDataBecomesFilesOrText) {
    struct Case {
        const char* target;
        std::string bytes;
        bool has_files, has_text;
        std::vector<std::string> files;
        std::string text;
    };
    // A uri-list gives files and no text. A plain path stays text and is not turned into a file. A
    // picture gives neither, though its selection is valid.
    const Case cases[] = {
        {"text/uri-list", "file:///tmp/a.txt\r\nhttp://x/\r\nfile:///tmp/dir\r\n", true, false,
         {"/tmp/a.txt", "/tmp/dir"}, ""},
        {"text/plain;charset=utf-8", "/tmp/b.png", false, true, {}, "/tmp/b.png"},
        {"UTF8_STRING", "not a file", false, true, {}, "not a file"},
        {"image/png", "\x89PNG", false, false, {}, ""},
    };
    for (const Case& c : cases) {
        // The clipboard serves only to obtain a real GtkSelectionData with the wanted target and
        // bytes.
        OfferOnClipboard(c.target, c.bytes);
        // Waits in a main loop, in which this same process answers the request through
        // OfferOnClipboard's callback.
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                                                                 gdk_atom_intern(c.target, FALSE));
        ASSERT_NE(data, nullptr) << c.target;
        const gtk::DroppedData d = gtk::DroppedDataFromSelection(data);
        gtk_selection_data_free(data);
        EXPECT_EQ(d.has_files, c.has_files) << c.target;
        EXPECT_EQ(d.has_text, c.has_text) << c.target;
        EXPECT_EQ(d.files, c.files) << c.target;
        EXPECT_EQ(d.text, c.text) << c.target;
    }
    // A null selection is allowed and gives data without text.
    EXPECT_FALSE(gtk::DroppedDataFromSelection(nullptr).has_text);
}

// ---- the tray icon

constexpr uint32_t kTrayMessage = 0x6623;

// The tray posts its clicks under one message number and puts the mouse message into lparam, so
// these values are the clicks in order.
std::vector<LParam> TrayClicks(WindowHandle h) {
    std::vector<LParam> out;
    for (const Msg& m : Find(h, kTrayMessage)) out.push_back(m.lparam);
    return out;
}

std::string TestIcon() {
    // Written on the first call and reused after that. The process id in the name keeps parallel
    // runs apart.
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / ("kesto_tray_" + std::to_string(getpid()) + ".png")).string();
        GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(icon, 0xd04020ff);
        gdk_pixbuf_save(icon, p.c_str(), "png", nullptr, nullptr);
        g_object_unref(icon);
        return p;
    }();
    return path;
}

TEST_F(GtkWindows, StatusIconInAnX11TrayThatStartsLater) {
    gchar* trayer = g_find_program_in_path("trayer");
    // The real tray program is optional, so without it the test is skipped, not failed.
    if (!trayer) GTEST_SKIP() << "trayer is not installed";
    const WindowHandle h = Make({10, 10, 60, 60});
    gtk::TrayIcon tray(h, kTrayMessage);
    int appeared = 0;
    tray.SetHostAppearedCallback([&] { ++appeared; });
    // Without a host Add fails and leaves the kind at kNone, but the object goes on watching for a
    // host. The callback reports it, and the caller then has to call Add again.
    EXPECT_FALSE(tray.Add(TestIcon(), "Tovani便签"));  // no tray, no watcher
    EXPECT_EQ(tray.kind(), gtk::TrayIcon::Kind::kNone);

    gchar* argv[] = {trayer, const_cast<gchar*>("--edge"), const_cast<gchar*>("bottom"), nullptr};
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
    g_free(trayer);
    ASSERT_TRUE(RunUntil([&] { return appeared > 0; }));
    EXPECT_TRUE(tray.Add(TestIcon(), "Tovani便签"));
    EXPECT_EQ(tray.kind(), gtk::TrayIcon::Kind::kStatusIcon);
    Settle(300);
    // Counted after a pause, so the tray must have been announced exactly once, the successful Add
    // included.
    EXPECT_EQ(appeared, 1);

    // The icon's place in the tray, then real clicks on it.
    GdkRectangle area{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GList* tops = gtk_window_list_toplevels();
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget* plug = nullptr;
    // The icon sits in a GtkPlug embedded in the tray's window, which is still one of this
    // process's toplevels.
    for (GList* t = tops; t; t = t->next)
        if (GTK_IS_PLUG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) plug = GTK_WIDGET(t->data);
    g_list_free(tops);
    ASSERT_NE(plug, nullptr);
    // Gives the plug's place on the screen, as XTest needs it, wherever the tray has put the icon.
    gdk_window_get_origin(gtk_widget_get_window(plug), &area.x, &area.y);
    area.width = gtk_widget_get_allocated_width(plug);
    area.height = gtk_widget_get_allocated_height(plug);
    g_log.clear();
    PointerTo(area.x + area.width / 2, area.y + area.height / 2);
    Settle(100);
    ButtonEvent(1, true);
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return !TrayClicks(h).empty(); }));
    // A whole click, press and release, must give a single message.
    EXPECT_EQ(TrayClicks(h), std::vector<LParam>{WM_LBUTTONDOWN});
    g_log.clear();
    ButtonEvent(3, true);
    ButtonEvent(3, false);
    ASSERT_TRUE(RunUntil([&] { return !TrayClicks(h).empty(); }));
    EXPECT_EQ(TrayClicks(h), std::vector<LParam>{WM_RBUTTONDOWN});

    // The menu at the pointer: the second item posts its command.
    g_log.clear();
    tray.PopupMenu({{32775, "显示主界面"}, {32776, "退出"}});
    Settle(200);
    // The first Down selects the first item, the second Down the next one, and Return activates
    // it, which gives command 32776.
    for (guint key : {GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Return}) {
        KeyEvent(key, true);
        KeyEvent(key, false);
        Settle(50);
    }
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_COMMAND).empty(); }));
    EXPECT_EQ(Find(h, WM_COMMAND)[0].wparam, 32776u);

    // The icon goes while its tray still runs; only then is the tray process stopped and
    // collected.
    tray.Remove();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
}

TEST_F(GtkWindows, StatusNotifierItemWithAWatcherThatStartsLater) {
    const WindowHandle h = Make({10, 10, 60, 60});
    {
        // The inner block destroys the tray icon and the fake services before TearDown destroys
        // their window.
        gtk::TrayIcon tray(h, kTrayMessage);
        int appeared = 0;
        tray.SetHostAppearedCallback([&] { ++appeared; });
        // With a tray already present the icon would go there, and the notifier path would not be
        // tested.
        if (tray.Add(TestIcon(), "Tovani便签")) GTEST_SKIP() << "an X11 tray is running";
        // Created after the first Add has failed, so the item has to notice a watcher that starts
        // later.
        kesto::test::FakeDesktopServices services;
        ASSERT_TRUE(RunUntil([&] { return appeared > 0; }));
        ASSERT_TRUE(tray.Add(TestIcon(), "Tovani便签"));
        EXPECT_EQ(tray.kind(), gtk::TrayIcon::Kind::kStatusNotifier);
        GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        const std::string unique = g_dbus_connection_get_unique_name(own);
        // The item registers under the connection's unique bus name, which is also the address
        // used for the calls below.
        EXPECT_EQ(services.registered(), std::vector<std::string>{unique});

        g_log.clear();
        for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
            // Waits for one more click after each call, so the order of the three results is
            // certain.
            const size_t before = TrayClicks(h).size();
            services.CallItem(unique, method);
            ASSERT_TRUE(RunUntil([&] { return TrayClicks(h).size() > before; })) << method;
        }
        // Activate counts as a left press; ContextMenu and SecondaryActivate both count as right
        // presses.
        EXPECT_EQ(TrayClicks(h), (std::vector<LParam>{WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONDOWN}));
        // A property as a host reads it (asynchronously: the item answers on this thread).
        GVariant* menu = nullptr;
        g_dbus_connection_call(own, unique.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ItemIsMenu"), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               +[](GObject* c, GAsyncResult* r, gpointer out) {
                                   *static_cast<GVariant**>(out) =
                                       g_dbus_connection_call_finish(G_DBUS_CONNECTION(c), r, nullptr);
                               },
                               &menu);
        // A synchronous call would block the very thread that has to answer it, so the loop runs
        // until the callback has stored the reply.
        ASSERT_TRUE(RunUntil([&] { return menu != nullptr; }));
        GVariant* inner = nullptr;
        // Properties.Get wraps its result: the reply is a tuple holding a variant, and the boolean
        // is inside that.
        g_variant_get(menu, "(v)", &inner);
        EXPECT_FALSE(g_variant_get_boolean(inner));
        g_variant_unref(inner);
        g_variant_unref(menu);
        // g_bus_get_sync returned a reference to the shared connection; g_test_dbus_down waits at
        // the end until such references are gone.
        g_object_unref(own);

        EXPECT_TRUE(tray.ShowBalloon("Tovani便签已最小化到托盘", "Tovani便签", 4000));
        ASSERT_TRUE(RunUntil([&] { return !services.notices().empty(); }));
        EXPECT_EQ(services.notices(),
                  std::vector<std::string>{"Tovani便签|Tovani便签已最小化到托盘|Tovani便签|4000|quiet"});
        tray.Remove();
        Settle(100);
        // The host was there all along, so neither the balloon nor the removal may announce it
        // again.
        EXPECT_EQ(appeared, 1);
    }
}

// ---- a real drag onto a window

struct SinkLog : gtk::DropSink {
    uint32_t DragEnter(const gtk::DroppedData& data, Point) override {
        events.push_back("enter");
        // Kept from the enter call, because Drop brings a point but no data.
        files = data.files;
        return 1;
    }
    uint32_t DragOver(Point) override {
        // Repeated moves are folded into one entry, so the sequence does not depend on how many
        // motion events arrive. Calling back() relies on DragEnter having come first.
        if (events.back() != "over") events.push_back("over");
        return 1;
    }
    void DragLeave() override { events.push_back("leave"); }
    uint32_t Drop(Point) override {
        events.push_back("drop");
        return 0;
    }
    std::vector<std::string> events;
    std::vector<std::string> files;
};

// GTK calls this when the target asks for the data. It offers one local file and one web address,
// and the sink is expected to see the file alone, with "%20" decoded.
void OfferDraggedUris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint) {
    const gchar* uris[] = {"file:///tmp/dragged%20one.txt", "https://example.org/", nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

TEST_F(GtkWindows, AFileDraggedFromAnotherWindowReachesTheDropSink) {
    const WindowHandle h = Make({300, 300, 500, 500});
    SinkLog sink;
    ASSERT_TRUE(gtk::AddDropDestination(h, &sink));
    // A window takes one sink; a second registration is refused even for the same sink.
    EXPECT_FALSE(gtk::AddDropDestination(h, &sink));

    // The source: a plain GTK window offering a uri-list.
    GtkWidget* source = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(source), 20, 20);
    gtk_window_resize(GTK_WINDOW(source), 100, 100);
    // An event box has a GdkWindow of its own, which receives the button and motion events a drag
    // source needs.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, kUris, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(OfferDraggedUris), nullptr);
    gtk_widget_show_all(source);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(source) != FALSE; }));
    Settle(100);

    PointerTo(70, 70);
    Settle(50);
    ButtonEvent(1, true);
    for (int step = 1; step <= 20; ++step) {
        // From (70, 70) inside the source, 20 steps of 17 add 340 and end at (410, 410), inside
        // the target's 300 to 500. The first step already exceeds GTK's usual drag threshold of 8
        // pixels.
        PointerTo(70 + step * 17, 70 + step * 17);
        Settle(30);
    }
    // The button must stay down until the target has seen the drag; released sooner, the drop
    // could come before the enter.
    ASSERT_TRUE(RunUntil([&] { return !sink.events.empty() && sink.events.back() == "over"; }));
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return sink.events.back() == "drop"; }));
    Settle(100);
    // A drop has to end the sequence without a leave before it.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"enter", "over", "drop"}));
    EXPECT_EQ(sink.files, std::vector<std::string>{"/tmp/dragged one.txt"});

    // In and out again, dropped elsewhere: a leave, no drop.
    sink.events.clear();
    PointerTo(70, 70);
    Settle(50);
    ButtonEvent(1, true);
    for (int step = 1; step <= 20; ++step) {
        PointerTo(70 + step * 17, 70 + step * 17);
        Settle(30);
    }
    ASSERT_TRUE(RunUntil([&] { return !sink.events.empty() && sink.events.back() == "over"; }));
    PointerTo(900, 100);
    // Wait for the leave while the button is still down, so that it comes from the motion and not
    // from the release.
    ASSERT_TRUE(RunUntil([&] { return sink.events.back() == "leave"; }));
    ButtonEvent(1, false);
    Settle(200);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"enter", "over", "leave"}));
    gtk_widget_destroy(source);
    // The sink is a local of this test, so it has to be unregistered before it goes out of scope
    // and before TearDown destroys the window.
    gtk::RemoveDropDestination(h);
}

}  // namespace
