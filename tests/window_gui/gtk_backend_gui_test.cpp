// The window layer on the GTK 3 / X11 backend, under Xvfb (no window manager).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After gtest: the X11 headers define macros (None, Bool) that gtest's own names use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

// gtest runs SetUp once before the first test and TearDown after the last, so the tests share a
// single GTK initialization, including the clipboard ones that don't use the GtkWindows fixture.
class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Both variables have to be in place before GTK starts, because it reads them while
        // opening the display and choosing an input method. The XTest helpers below need an X11
        // display, and the simple input method keeps key presses from passing through an external
        // input method service.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        ASSERT_TRUE(gtk::Initialize()) << "no X display";
    }
    void TearDown() override { gtk::Shutdown(); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// One call of Proc, with the facts about the GDK event that was current at that moment. Type and
// keyval are copied out, so an entry stays usable after the event is gone.
struct Msg {
    WindowHandle window;
    uint32_t message;
    WParam wparam;
    LParam lparam;
    GdkEventType event;  // GDK_NOTHING when no GDK event was behind the message
    // Zero unless the event is a key press or release.
    guint keyval;
};

// Holds the messages of all test windows in order of arrival. Tests clear it just before the step
// they examine, so counts and sequences cover that step alone.
std::vector<Msg> g_log;
// An empty optional passes the message on to DefWindowProc; a value becomes the result of the
// message and skips the default handling.
std::function<std::optional<LResult>(const Msg&)> g_handler;

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) {
    GdkEvent* e = gtk::CurrentGdkEvent();
    Msg msg{h, m, w, l, e ? e->type : GDK_NOTHING,
            (e && (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE)) ? e->key.keyval : 0u};
    // Logged before the handler runs, so messages the handler answers are recorded too, and
    // messages sent from inside it land after the one that caused them.
    g_log.push_back(msg);
    if (g_handler) {
        // The call goes through a copy, so a handler that replaces or clears g_handler does not
        // destroy the closure it is running in.
        auto handler = g_handler;
        if (auto r = handler(msg)) return *r;
    }
    return DefWindowProc(h, m, w, l);
}

// Keeps order and repeats, so a comparison with an expected list checks sequence and count
// together, while message kinds outside `only` cannot disturb it.
std::vector<uint32_t> Messages(WindowHandle h, std::vector<uint32_t> only) {
    std::vector<uint32_t> out;
    for (const Msg& m : g_log)
        if (m.window == h && std::find(only.begin(), only.end(), m.message) != only.end()) out.push_back(m.message);
    return out;
}

// Returns copies, which stay valid when later messages make g_log grow. The result may be empty,
// so callers wait for a match before they index it.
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
    // Screen -1 means the screen the pointer is on, and x and y are root window coordinates.
    // CurrentTime as the last argument asks for no delay. Without the flush the request could stay
    // in Xlib's buffer while the test waits.
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}
void ButtonEvent(int button, bool press) {
    XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}
void KeyEvent(guint keyval, bool press) {
    // XTest takes physical keys, so the keysym is mapped to its keycode and no modifier is
    // pressed. A keysym that needs Shift would arrive as the unshifted one.
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyval), press ? True : False, CurrentTime);
    XFlush(XDisplay());
}

// Runs the UI context until `done` or the time limit.
bool RunUntil(const std::function<bool()>& done, int timeout_ms = 3000) {
    // The monotonic clock counts microseconds, so the default of 3000 ms becomes 3,000,000.
    const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    gdk_display_flush(gdk_display_get_default());
    // The condition is tested before the clock and before any dispatch: one that already holds
    // returns true without running an event, and one met by the last iteration still counts after
    // the deadline.
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        // The iteration must not block, since with no event coming it could sleep past the
        // deadline. The 1 ms pause keeps the idle loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Lets pending events arrive (bounded), for checks that something did NOT happen.
void Settle(int ms = 150) {
    // The sync waits until the server has processed the requests sent so far, so the time below is
    // spent on their consequences and not on their delivery.
    gdk_display_sync(gdk_display_get_default());
    RunUntil([] { return false; }, ms);
}

class GtkWindows : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_handler = nullptr;
        for (const char16_t* name : {u"GuiPlain", u"GuiDbl"}) {
            WindowClass c;
            c.name = name;
            // The comparison goes through a u16string to compare characters; two char16_t pointers
            // would be compared by address.
            c.style = name == std::u16string(u"GuiDbl") ? CS_DBLCLKS : 0;
            c.procedure = &Proc;
            RegisterClass(c);
        }
    }
    void TearDown() override {
        // Handlers capture locals of the test body by reference, and those are gone by now. The
        // handler must be dropped before DestroyWindow sends its messages.
        g_handler = nullptr;
        // made_ also keeps handles whose window the test has closed itself, so DestroyWindow has
        // to accept those.
        for (WindowHandle h : made_) DestroyWindow(h);
        Settle(50);
    }

    // `r` is in screen coordinates with right and bottom exclusive: {100, 100, 300, 250} gives a
    // 200 by 150 window. A visible window is returned only after the wait for its mapping; a
    // failed wait is recorded but does not stop the test, as gtest's fatal assertions need a void
    // function.
    WindowHandle Make(Rect r, uint32_t ex = 0, const char16_t* cls = u"GuiPlain", WindowHandle owner = {},
                      uint32_t style = WS_POPUP | WS_VISIBLE) {
        const WindowHandle h = CreateWindowEx(ex, cls, u"gui", style, r.left, r.top, r.width(), r.height(), owner, nullptr);
        made_.push_back(h);
        if (style & WS_VISIBLE) {
            EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(gtk::NativeWindow(h)) != FALSE; }));
        }
        return h;
    }

    // A widget has a GdkWindow only once it is realized, so this is meant for windows that have
    // been shown.
    GdkWindow* Gdk(WindowHandle h) { return gtk_widget_get_window(gtk::NativeWindow(h)); }

    // Moves the pointer to a client point of `h` and lets the motion arrive.
    void Hover(WindowHandle h, int x, int y) {
        Point p{x, y};
        ClientToScreen(h, &p);
        PointerTo(p.x, p.y);
        // Dispatching the motion here keeps its messages apart from those of a press that follows.
        Settle(50);
    }

    // Returns with the press and release merely sent; the caller has to run the loop to see their
    // messages.
    void Click(WindowHandle h, int x, int y, int button = 1) {
        Hover(h, x, y);
        ButtonEvent(button, true);
        ButtonEvent(button, false);
    }

    // The handle is not used: the server delivers keys to whatever has the keyboard focus, so a
    // test must make sure of the focus first.
    void Type(WindowHandle, guint keyval) {
        KeyEvent(keyval, true);
        KeyEvent(keyval, false);
    }

    std::vector<WindowHandle> made_;
};

// Reads one native-endian 32-bit pixel, so in ARGB32 0xFF0000FF is opaque blue. The surface must
// be an image surface with four bytes per pixel, and the point must lie inside it. Rows are
// stepped by the stride because they may be padded.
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

    g_log.clear();
    MoveWindow(h, 150, 120, 250, 180, true);
    EXPECT_TRUE(RunUntil([&] {
        gint ox = 0, oy = 0;
        gdk_window_get_origin(Gdk(h), &ox, &oy);
        return ox == 150 && oy == 120 && gdk_window_get_width(Gdk(h)) == 250 && gdk_window_get_height(Gdk(h)) == 180;
    }));
    // The size and position are already right here; the extra time lets late configure events
    // arrive, so that a repeated WM_MOVE or WM_SIZE would show up in the counts below.
    Settle();
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{150, 120, 400, 300}));  // the X server's echo changed nothing
    EXPECT_EQ(Find(h, WM_MOVE).size(), 1u);
    EXPECT_EQ(Find(h, WM_SIZE).size(), 1u);
    EXPECT_EQ(Find(h, WM_GETMINMAXINFO).size(), 1u);  // the size hints are asked again

    ShowWindow(h, SW_HIDE);
    EXPECT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(gtk::NativeWindow(h)); }));
    ShowWindow(h, SW_SHOWNA);
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(gtk::NativeWindow(h)) != FALSE; }));

    g_log.clear();
    // No handler is set, so the default handling destroys the window. It does so within
    // SendMessage, which is why the checks follow without running the loop.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(Messages(h, {WM_DESTROY, WM_NCDESTROY}), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(gtk::NativeWindow(h), nullptr);
    EXPECT_EQ(gtk::ChildContainer(h), nullptr);
}

TEST_F(GtkWindows, ExposePaintsOnceAndPresentsThePaintedRectangle) {
    std::vector<Rect> updates;
    // Answers WM_PAINT by filling exactly the update rectangle with blue and noting it, so the
    // number of entries is the number of paints.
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
    // Painting into the window's surface and presenting it on screen are separate steps, so both
    // are awaited.
    ASSERT_TRUE(RunUntil([&] { return !updates.empty() && !gtk::DrawnRectsForTesting(h).empty(); }));
    Settle();
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{0, 0, 200, 100}));
    EXPECT_EQ(Pixel(GetWindowSurface(h), 100, 50), 0xFF0000FFu);

    updates.clear();
    gtk::ClearDrawnRectsForTesting(h);
    // The two rectangles don't touch. One paint is expected for their bounding box: left min(10,
    // 50), top min(10, 40), right max(20, 60), bottom max(20, 90), which is {10, 10, 60, 90}.
    const Rect a{10, 10, 20, 20};
    const Rect b{50, 40, 60, 90};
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
    // Pixbuf bytes run red, green, blue, so index 0 is red and index 2 is blue.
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
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(picture);
    // Half alpha is stored as 0x80 in the picture's alpha byte.
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    const Size size{40, 30};
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, &size, picture, Point{}, 128));
    cairo_surface_destroy(picture);
    EXPECT_EQ(GetLayeredWindowAlpha(h), 128);
    // The window-wide alpha of 128 is kept apart from the pixels. Had it been multiplied into
    // them, this byte would be about 0x40.
    EXPECT_EQ(Pixel(GetWindowSurface(h), 5, 5) >> 24, 0x80u);
    EXPECT_TRUE(RunUntil([&] { return !gtk::DrawnRectsForTesting(h).empty(); }));
}

TEST_F(GtkWindows, SyntheticClicksDoubleClicksAndKeys) {
    const WindowHandle h = Make({100, 100, 300, 250}, 0, u"GuiDbl");
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == h; }));
    Settle();
    g_log.clear();
    Click(h, 20, 20);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_LBUTTONUP).empty(); }));
    // The pointer came first (its own hit test), then the press asked one, then down and up.
    EXPECT_EQ(Messages(h, {WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<uint32_t>{WM_NCHITTEST, WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(PointFromLParam(Find(h, WM_LBUTTONDOWN)[0].lparam), (Point{20, 20}));
    EXPECT_EQ(Find(h, WM_LBUTTONDOWN)[0].event, GDK_BUTTON_PRESS);

    // The second click goes without a Hover or Settle: the pointer is still at the same point, and
    // a pause would use up the double-click time. As the class has CS_DBLCLKS, its press arrives
    // as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN.
    g_log.clear();
    ButtonEvent(1, true);
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return Find(h, WM_LBUTTONUP).size() == 1; }));
    EXPECT_EQ(Messages(h, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), (std::vector<uint32_t>{WM_LBUTTONDBLCLK}));
    Settle(500);  // past the double-click time

    g_log.clear();
    Type(h, GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYUP).empty(); }));
    EXPECT_EQ(Messages(h, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}), (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    // WM_KEYDOWN names the key, which for letters is the uppercase code 0x41 whatever the case
    // typed; WM_CHAR carries the character itself, 'a'.
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].wparam, 0x41u);
    EXPECT_EQ(Find(h, WM_CHAR)[0].wparam, static_cast<WParam>('a'));
    // The GDK event behind the key messages; none behind a posted one.
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].keyval, static_cast<guint>(GDK_KEY_a));
    EXPECT_EQ(Find(h, WM_CHAR)[0].keyval, static_cast<guint>(GDK_KEY_a));

    g_log.clear();
    Type(h, GDK_KEY_Tab);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYUP).empty(); }));
    ASSERT_EQ(Find(h, WM_CHAR).size(), 1u);
    EXPECT_EQ(Find(h, WM_CHAR)[0].wparam, 9u);

    g_log.clear();
    PostMessage(h, WM_KEYDOWN, 0x41, 0);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_KEYDOWN).empty(); }));
    EXPECT_EQ(Find(h, WM_KEYDOWN)[0].event, GDK_NOTHING);
}

TEST_F(GtkWindows, ACaptionDragMovesTheWindowAndEndsWithOneExitSizeMove) {
    g_handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) {
            // The hit test point comes in screen coordinates. With the window's top at 200, a
            // pointer at y 205 becomes client y 5, inside the 20 pixel caption strip.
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
    // The drag has to be under way before the pointer moves, or the first steps would not count
    // towards it.
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_ENTERSIZEMOVE).empty(); }));
    for (int i = 1; i <= 4; ++i) {
        // The press was at client (50, 5), which is screen (250, 205). The last step reaches (290,
        // 225), a shift of 40 and 20, so the window goes from (200, 200) to (240, 220).
        PointerTo(250 + 10 * i, 205 + 5 * i);
        Settle(30);
    }
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_EXITSIZEMOVE).empty(); }));
    // Leaves time for a stray WM_MOVE or a second WM_EXITSIZEMOVE, which the sequence check below
    // would catch.
    Settle();
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 240);
    EXPECT_EQ(r.top, 220);
    const auto seq = Messages(h, {WM_MOVE, WM_EXITSIZEMOVE});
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
    ASSERT_TRUE(RunUntil([&] {
        gtk_widget_get_allocation(entry, &a);
        return a.x == 10 && a.y == 20 && a.width == 200 && a.height == height;
    })) << a.x << "," << a.y << " " << a.width << "x" << a.height;
    // The size stays 300 by 200 and only the position changes. The entry's allocation is relative
    // to its container, so it must still be (10, 20).
    MoveWindow(h, 150, 130, 300, 200, true);
    Settle();
    gtk_widget_get_allocation(entry, &a);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);

    ASSERT_TRUE(RunUntil([&] { return GetFocus() == h; }));
    // The focus moves to the entry inside the same toplevel, so the keys typed next must reach the
    // entry and leave no key messages in the log.
    gtk_widget_grab_focus(entry);
    g_log.clear();
    Type(h, GDK_KEY_a);
    Type(h, GDK_KEY_b);
    ASSERT_TRUE(RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "ab"; }));
    Settle();
    EXPECT_TRUE(Find(h, WM_KEYDOWN).empty());
    EXPECT_TRUE(Find(h, WM_CHAR).empty());

    // With no focus widget left in the toplevel, keys go to the window procedure again and the
    // entry's text stays as it was.
    gtk_window_set_focus(GTK_WINDOW(gtk::NativeWindow(h)), nullptr);
    Type(h, GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_CHAR).empty(); }));
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), "ab");
}

TEST_F(GtkWindows, WindowFromPointGivesTheUpperWindow) {
    const WindowHandle a = Make({100, 100, 300, 300});
    const WindowHandle b = Make({200, 200, 400, 400});
    Settle();
    // The windows overlap from 200 to 300 on both axes. (250, 250) lies in both, and the later
    // window is on top; (150, 150) lies only in `a`, and (900, 900) in neither.
    EXPECT_EQ(WindowFromPoint({250, 250}), b);
    EXPECT_EQ(WindowFromPoint({150, 150}), a);
    EXPECT_FALSE(WindowFromPoint({900, 900}));
    // Under the pointer, X itself answers.
    PointerTo(260, 260);
    Settle();
    EXPECT_EQ(WindowFromPoint({260, 260}), b);
    BringWindowToTop(a);
    Settle();
    // The pointer has not moved since the raise. The point under it and one away from it must both
    // follow the new stacking order.
    EXPECT_EQ(WindowFromPoint({260, 260}), a);
    EXPECT_EQ(WindowFromPoint({250, 250}), a);
}

TEST_F(GtkWindows, AnActivatedPopupLosesTheFocusToAClickOnItsOwner) {
    const WindowHandle owner = Make({100, 100, 400, 300});
    // The popup starts at y 320, below the owner's bottom edge at 300, so the click at screen
    // (150, 150) can hit only the owner.
    const WindowHandle popup = Make({120, 320, 220, 420}, WS_EX_TOOLWINDOW, u"GuiPlain", owner);
    EXPECT_EQ(GetFocus(), popup);
    Settle();
    g_log.clear();
    Click(owner, 50, 50);
    ASSERT_TRUE(RunUntil([&] { return !Find(popup, WM_KILLFOCUS).empty(); }));
    EXPECT_EQ(GetFocus(), owner);
    // The wparam of WM_KILLFOCUS names the window that receives the focus.
    EXPECT_EQ(Find(popup, WM_KILLFOCUS)[0].wparam, HandleToWParam(owner));
    EXPECT_FALSE(Find(owner, WM_LBUTTONDOWN).empty());

    // A press outside every window of the process ends a popup's focus too.
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetFocus(), popup);
    Settle();
    g_log.clear();
    PointerTo(900, 900);
    ButtonEvent(1, true);
    ButtonEvent(1, false);
    ASSERT_TRUE(RunUntil([&] { return !Find(popup, WM_KILLFOCUS).empty(); }));
    EXPECT_FALSE(GetFocus());
}

TEST_F(GtkWindows, ClipboardTextRoundTripEndsAtTheFirstZero) {
    // The length is given because a plain literal would end at the zero. The 12 units are two
    // ideographs, a space, "text", the zero and "tail".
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
    ASSERT_TRUE(text && ready && stop);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
    gdk_display_flush(gdk_display_get_default());
    // The file is created only after the clipboard claim has been flushed, so the waiting parent
    // does not read before the claim was sent.
    FILE* f = std::fopen(ready, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // An X selection is handed over by its owner on request, so this process must keep its loop
    // running while the parent reads. The 20 second limit ends it even if the stop file never
    // appears.
    RunUntil([&] { return std::filesystem::exists(stop); }, 20000);
}

TEST(GtkClipboard, ForeignClipboardTextIsReadBack) {
    // The process id keeps runs that happen side by side out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kesto_clip_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ready = (dir / "ready").string();
    const std::string stop = (dir / "stop").string();
    char exe[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back by sizeof(exe) - 1
    // supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    gchar* argv[] = {exe, const_cast<gchar*>("--gtest_filter=GtkClipboardHelper.DISABLED_Serve"),
                     const_cast<gchar*>("--gtest_also_run_disabled_tests"), nullptr};
    gchar** envp = g_get_environ();
    // g_environ_setenv takes over the array it is given and returns the one to use from then on.
    // It works on a copy, so this process's own environment does not change.
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_TEXT", "from another client \xE4\xB8\xAD", TRUE);
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_READY", ready.c_str(), TRUE);
    envp = g_environ_setenv(envp, "KESTO_CLIPBOARD_STOP", stop.c_str(), TRUE);
    GPid child = 0;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib would collect the child itself and the waitpid below
    // would have nothing to wait for.
    const gboolean started = g_spawn_async(nullptr, argv, envp,
                                           static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                           nullptr, nullptr, &child, &error);
    g_strfreev(envp);
    ASSERT_TRUE(started) << (error ? error->message : "");
    // Not a fatal check: even if the helper never gets ready, the test must go on to write the
    // stop file, reap the child and remove the directory.
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(ready); }, 10000));
    EXPECT_EQ(GetClipboardText(), u"from another client 中");
    FILE* f = std::fopen(stop.c_str(), "w");
    if (f) std::fclose(f);
    int status = 0;
    waitpid(child, &status, 0);
    g_spawn_close_pid(child);
    std::filesystem::remove_all(dir);
}

TEST_F(GtkWindows, APostFromAWorkerIsHandledOnTheUiThread) {
    const WindowHandle h = Make({10, 10, 50, 50});
    const std::thread::id ui = std::this_thread::get_id();
    // Atomic because a handler run on the wrong thread would write it from the worker.
    std::atomic<bool> on_ui{false};
    g_handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_USER + 7) on_ui = std::this_thread::get_id() == ui;
        return std::nullopt;
    };
    std::thread worker([&] { PostMessage(h, WM_USER + 7, 0, 0); });
    // The worker has finished before the loop runs, so the message has to wait in the queue until
    // the UI thread takes it out.
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_USER + 7).empty(); }));
    EXPECT_TRUE(on_ui.load());
}

TEST_F(GtkWindows, CursorsTooltipsAndMonitors) {
    const WindowHandle h = Make({100, 100, 300, 250});
    GdkWindow* area = nullptr;
    for (GList* l = gdk_window_peek_children(Gdk(h)); l; l = l->next) area = static_cast<GdkWindow*>(l->data);
    ASSERT_NE(area, nullptr);
    // SetCursor takes no window, so the pointer is first brought over `h` and its WM_SETCURSOR
    // awaited. The cursor is then looked up on the child GdkWindow found above and not on the
    // toplevel.
    PointerTo(150, 150);
    ASSERT_TRUE(RunUntil([&] { return !Find(h, WM_SETCURSOR).empty(); }));
    SetCursor(IDC_HAND);
    GdkCursor* hand = gdk_window_get_cursor(area);
    ASSERT_NE(hand, nullptr);
    SetCursor(IDC_IBEAM);
    EXPECT_NE(gdk_window_get_cursor(area), hand);

    const std::u16string text = u"A tooltip long enough to wrap at a narrow width";
    ASSERT_TRUE(ShowTooltip(h, TooltipInfo{text, {10, 10, 60, 30}, 80}));
    // The tooltip's widget is found by searching the toplevels for a visible one of popup type.
    // The list itself belongs to the caller and is freed, but the widgets in it do not.
    GtkWidget* tip = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP && gtk_widget_get_visible(w)) tip = w;
    }
    g_list_free(tops);
    ASSERT_NE(tip, nullptr);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(tip));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "A tooltip long enough to wrap at a narrow width");
    gint req_w = 0;
    gtk_widget_get_size_request(label, &req_w, nullptr);
    // The width limit of 80 passed with the text arrives as the label's requested width, which
    // makes the text wrap.
    EXPECT_EQ(req_w, 80);
    HideTooltip(h);
    // `tip` is read after HideTooltip, so the widget has to be hidden and not destroyed.
    EXPECT_FALSE(gtk_widget_get_visible(tip));

    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(PrimaryMonitor(), &info));
    // Ties the test to a display of 1280 by 1024. With no panel reserving space, the work area
    // equals the whole monitor.
    EXPECT_EQ(info.monitor, (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(info.work, (Rect{0, 0, 1280, 1024}));
    // MONITOR_DEFAULTTONULL gives no fallback monitor, so a match shows that the window really
    // lies on the primary one.
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), PrimaryMonitor());
}

}  // namespace
