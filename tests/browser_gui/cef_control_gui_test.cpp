// The off-screen browser control in a real layered toolkit window on the GTK backend, with the
// real engine: the page's pixels at the control's place, clicks, typing, the wheel, a <select>,
// resizing, hiding and the cursor over a link.
#include "tests/browser_gui/offscreen_host.h"
#include "ui/draw_target.h"

namespace {

using namespace kesto::test;
using namespace offscreen_test;

// The control sits at client (100, 50), so a page point (x, y) is expected at window pixel (100 +
// x, 50 + y). The test first checks single pixels after a normal load, then repaints parts of the
// window by hand and compares whole snapshots.
TEST(CefControlGui, ThePagesPixelsBlendIntoTheLayeredWindowAtTheControl) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("square.html",
            "<html><body style='margin:0;background:transparent'>"
            "<div style='position:absolute;left:50px;top:60px;width:100px;height:80px;background:#ff0000'></div>"
            "</body></html>")));
        // The square starts at page (50, 60), which is window pixel (150, 110). Being 100 by 80,
        // it ends at (249, 189), so (250, 190) is the first pixel diagonally outside it.
        ASSERT_TRUE(host.WaitPixel(150, 110, 0xFFFF0000u));
        cairo_surface_t* s = platform::GetWindowSurface(host.hwnd);
        EXPECT_EQ(Pixel(s, 249, 189), 0xFFFF0000u);
        EXPECT_NE(Pixel(s, 250, 190), 0xFFFF0000u);
        // The transparent page replaces the control's pixels with transparent ones.
        EXPECT_EQ(Pixel(s, 120, 70) >> 24, 0u);
        // The window's corners keep its own background.
        EXPECT_EQ(Pixel(s, 0, 0), kSteel);
        // The last pixel of the 600 by 700 window, and below it a pixel one column left of the
        // control's edge at x = 100.
        EXPECT_EQ(Pixel(s, 599, 699), kSteel);
        EXPECT_EQ(Pixel(s, 99, 60), kSteel);
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
            cairo_surface_write_to_png(s, (std::string(out) + "/offscreen_control.png").c_str());

        // Painting the control alone (its dirty rectangle inside the page) gives the very pixels
        // of painting the whole window.
        auto snapshot = [&] {
            // Cairo has to be flushed before its image data is read directly, or pending drawing
            // could be missed. The bytes are copied, so a later paint can't change a snapshot
            // already taken.
            cairo_surface_t* now = platform::GetWindowSurface(host.hwnd);
            cairo_surface_flush(now);
            const uint8_t* bits = cairo_image_surface_get_data(now);
            return std::vector<uint8_t>(bits, bits + cairo_image_surface_get_stride(now) * 700);
        };
        // A null rectangle invalidates the whole window. WM_PAINT is sent rather than posted
        // because snapshot() reads the surface right after.
        auto paint = [&](const platform::Rect* dirty) {
            platform::InvalidateRect(host.hwnd, dirty, false);
            platform::SendMessage(host.hwnd, platform::WM_PAINT, 0, 0);
        };
        paint(nullptr);
        const std::vector<uint8_t> whole = snapshot();
        ui::IRenderContext* context = host.window.GetRenderContext();
        // The first rectangle is exactly the control's 400 by 600 area. The second runs from (140,
        // 100) to (260, 200) and so holds the whole square with a margin of 10 pixels on each
        // side.
        for (const platform::Rect& dirty : {platform::Rect{100, 50, 500, 650}, platform::Rect{140, 100, 260, 200}}) {
            ASSERT_TRUE(host.control->ReplacesPixels(ui::Rect(dirty.left, dirty.top, dirty.right, dirty.bottom)));
            cairo_surface_flush(context->GetDC()->surface());
            // The drawing buffer, four bytes a pixel, is filled with a foreign value. Without
            // this, a pixel the partial paint forgot would still hold the right colour from the
            // full paint and the comparison would pass.
            std::fill(context->GetBits(), context->GetBits() + 600 * 700 * 4, uint8_t{0x5A});
            // The bytes were changed behind cairo's back, so it has to be told; this is the
            // counterpart of the flush before the fill.
            cairo_surface_mark_dirty(context->GetDC()->surface());
            paint(&dirty);
            EXPECT_TRUE(snapshot() == whole) << dirty.left << "," << dirty.top;
            if (const char* out = std::getenv("KESTO_UI_PNG_DIR"); out && dirty.left == 100)
                cairo_surface_write_to_png(platform::GetWindowSurface(host.hwnd),
                                           (std::string(out) + "/offscreen_control_alone.png").c_str());
        }
    });
}

// Each input event in the page calls the native function with the field's whole value, so the
// recorded strings show both that keys arrive and how often. Focus and mouse events are followed
// through the console.
TEST(CefControlGui, AClickFocusesAnInputAndTypedKeysReachIt) {
    RunOnThread0([] {
        Host host;
        std::vector<std::string> typed;
        host.control->SetAfterCreatedCallback([&](vux_comp::BrowserRef) {
            host.control->RegisterNativeFunction(u"typed", [&](const std::string& p, vux_comp::NativeReply r) {
                typed.push_back(p);
                // The answer completes the page's call; the page passes a function that ignores
                // it.
                r(true, "{}");
            }, false);
        });
        ASSERT_TRUE(host.Load(PageUri("input.html",
            "<html><body style='margin:0;height:100%' ondblclick='console.log(\"dbl \" + event.detail)'"
            " onmousedown='console.log(\"down \" + event.detail)'>"
            "<input id='i' style='position:absolute;left:10px;top:10px;width:200px;height:30px'"
            " onfocus='console.log(\"focused\")'"
            " oninput='VuxCefWebInstance.call(\"typed\", {v: this.value}, function () {})'>"
            "</body></html>")));
        // Page point (50, 25) lies inside the field, which spans 10 to 210 across and 10 to 40
        // down.
        ClickAt(100 + 50, 50 + 25);
        ASSERT_TRUE(host.Logged("focused"));
        EXPECT_TRUE(host.control->IsFocused());
        Key(XK_a);
        Key(XK_b);
        ASSERT_TRUE(RunUntil([&] { return !typed.empty() && typed.back() == "{\"v\":\"ab\"}"; }))
            << (typed.empty() ? "nothing" : typed.back());
        // One call for "a" and one for "ab". A third would mean that a key was delivered twice.
        EXPECT_EQ(typed.size(), 2u);

        // A double click: the page counts two clicks, from the double-click message alone.
        ClickAt(100 + 300, 50 + 300);
        // The second press comes at once and at the same point as the click before, which is what
        // makes it a double click.
        Button(1, true);
        Button(1, false);
        EXPECT_TRUE(host.Logged("dbl 2"));
        EXPECT_TRUE(host.Logged("down 2"));
    });
}

TEST(CefControlGui, WheelScrollsAndShiftWheelScrollsSideways) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("long.html",
            "<html><body style='margin:0'><div style='width:5000px;height:5000px;"
            "background:linear-gradient(red,blue)'></div></body></html>")));
        WebKitWebView* view = host.View();
        PointerTo(300, 300);
        // Lets the pointer's move be handled before the wheel turns, as the wheel acts on what is
        // under the pointer.
        RunFor(std::chrono::milliseconds(50));
        // X11 reports the wheel as buttons: a press and release of button 5 is one notch down.
        Button(5, true);
        Button(5, false);
        // Scrolling happens in the engine some time after the event, hence the polling. std::stoi
        // reads the leading whole number, so a fractional offset is accepted too.
        ASSERT_TRUE(RunUntil([&] { return std::stoi(EvalScript(view, "window.scrollY")) > 0; }));
        EXPECT_EQ(EvalScript(view, "window.scrollX"), "0");
        // Shift is held only around the notch and released before the wait, so the modifier is not
        // left down if the check fails.
        KeyEvent(XK_Shift_L, true);
        Button(5, true);
        Button(5, false);
        KeyEvent(XK_Shift_L, false);
        EXPECT_TRUE(RunUntil([&] { return std::stoi(EvalScript(view, "window.scrollX")) > 0; }));
    });
}

// The GTK menu shown for a <select>, once there is one.
GtkWidget* ShownMenu() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    // GTK shows a popup menu inside a toplevel window of its own, so the search goes through the
    // toplevels and looks at each one's child.
    for (GList* w = all; w; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        // The mapped check leaves out menus whose window exists but isn't on screen; without it,
        // waiting for a menu to close could go on after it was hidden.
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = child;
    }
    // Only the list belongs to the caller; the widgets in it stay GTK's.
    g_list_free(all);
    return found;
}

TEST(CefControlGui, ASelectOpensAMenuAtTheElementAndTakesTheChoice) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("select.html",
            "<html><body style='margin:0'>"
            "<select id='s' style='position:absolute;left:40px;top:100px;width:150px;height:30px'>"
            "<option>one</option><option>two</option><option>three</option></select></body></html>")));
        // Page point (80, 115) is inside the element, which spans 40 to 190 across and 100 to 130
        // down.
        ClickAt(100 + 80, 50 + 115);
        ASSERT_TRUE(RunUntil([&] { return ShownMenu() != nullptr; }));
        GtkWidget* menu = ShownMenu();
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &x, &y);
        // Below the element (screen = client: the window is at the origin).
        EXPECT_NEAR(x, 140, 20);
        // The element's bottom edge is at 50 + 100 + 30 = 180, and its left edge, checked above,
        // at 100 + 40 = 140. The tolerance accepts a top from 140 to 220.
        EXPECT_NEAR(y, 180, 40);
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        ASSERT_EQ(g_list_length(items), 3u);
        // Index 1 is the second option, "two". TRUE makes the menu close after the choice.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(items, 1)), TRUE);
        g_list_free(items);
        EXPECT_TRUE(RunUntil([&] { return EvalScript(host.View(), "document.getElementById('s').value") == "two"; }));
        EXPECT_TRUE(RunUntil([&] { return ShownMenu() == nullptr; }));

        // Removed while its menu is open: the menu goes. (Elsewhere on it: not a double click.)
        ClickAt(100 + 140, 50 + 115);
        ASSERT_TRUE(RunUntil([&] { return ShownMenu() != nullptr; }));
        // The trailing 1 gives the script a definite result to compare, since remove() itself
        // returns undefined.
        EXPECT_EQ(EvalScript(host.View(), "document.getElementById('s').remove(); 1"), "1");
        // The engine may leave it open: choosing from it then changes nothing and the menu goes.
        RunFor(std::chrono::milliseconds(100));
        if (GtkWidget* left = ShownMenu()) {
            GList* rest = gtk_container_get_children(GTK_CONTAINER(left));
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(left), GTK_WIDGET(rest->data), TRUE);
            g_list_free(rest);
        }
        EXPECT_TRUE(RunUntil([&] { return ShownMenu() == nullptr; }));
        EXPECT_EQ(EvalScript(host.View(), "document.querySelectorAll('select').length"), "0");
    });
}

// The page switches between two nearly equal greens on each animation frame, so there is something
// new to paint as long as it is shown. The frame counter therefore tells painting from not
// painting.
TEST(CefControlGui, FramesFollowTheSizeAndStopWhileHidden) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("anim.html",
            "<html><body style='margin:0;background:#00ff00'><script>"
            "let n = 0; function step() { document.body.style.background = (++n % 2) ? '#00ff00' : '#00fe00';"
            " requestAnimationFrame(step); } requestAnimationFrame(step);</script></body></html>")));
        ASSERT_TRUE(RunUntil([&] { return host.control->view_frame_size().width == 400; }));

        host.control->SetFixedWidth(300, true, false);
        ASSERT_TRUE(RunUntil([&] { return host.control->view_frame_size().width == 300; }));
        EXPECT_EQ(host.control->view_frame_size().height, 600);

        host.control->SetInternalVisible(false);
        // Frames already under way may still arrive after hiding, so the count is taken only after
        // this pause. The next 300 ms must then add none.
        RunFor(std::chrono::milliseconds(100));
        const int hidden_at = host.control->frames;
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(host.control->frames, hidden_at);
        host.control->SetInternalVisible(true);
        EXPECT_TRUE(RunUntil([&] { return host.control->frames > hidden_at; }));
    });
}

// The cursor the window's input area shows.
GdkCursor* WindowCursor(platform::WindowHandle hwnd) {
    // Goes two levels down from the native window to the widget that takes the input. The cursor
    // returned is borrowed from its GdkWindow and must not be released.
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(platform::gtk::NativeWindow(hwnd)));
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(overlay));
    return gdk_window_get_cursor(gtk_widget_get_window(area));
}

TEST(CefControlGui, OverALinkTheWindowShowsTheHand) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("link.html",
            "<html><body style='margin:0'><a href='#x' style='display:block;position:absolute;left:0;top:0;"
            "width:200px;height:100px'>link</a></body></html>")));
        // Starts beside the 200 by 100 link, so that the next move really enters it.
        PointerTo(100 + 250, 50 + 300);
        RunFor(std::chrono::milliseconds(50));
        PointerTo(100 + 50, 50 + 50);
        ASSERT_TRUE(RunUntil([&] { return host.control->page_cursor() == platform::IDC_HAND; }));
        GdkCursor* shown = WindowCursor(host.hwnd);
        // Setting the hand directly must leave the very same cursor object in place. The pointers
        // are compared, which works only while one id keeps giving one object.
        platform::SetCursor(platform::IDC_HAND);
        EXPECT_EQ(shown, WindowCursor(host.hwnd));
        PointerTo(100 + 250, 50 + 300);
        EXPECT_TRUE(RunUntil([&] { return host.control->page_cursor() == platform::IDC_ARROW; }));
        platform::SetCursor(platform::IDC_ARROW);
        GdkCursor* arrow = WindowCursor(host.hwnd);
        // Guards the comparison above: if hand and arrow shared one object, that check would prove
        // nothing.
        EXPECT_NE(arrow, shown);
    });
}

}  // namespace

namespace {

using namespace kesto::test;
using namespace offscreen_test;

// The page repaints from a zero-delay timer and from animation frames at once. The test measures
// how long a posted task waits on thread 0 and how many frames the control receives meanwhile.
TEST(CefControlGui, APageRepaintingAsFastAsItCanLeavesThread0Responsive) {
    RunOnThread0([] {
        Host host;
        ASSERT_TRUE(host.Load(PageUri("storm.html",
            "<html><body style='margin:0'><div id='d' style='width:50px;height:50px;background:red'></div><script>"
            "let n = 0; function paint() { d.style.marginLeft = (++n % 300) + 'px'; }"
            "setInterval(paint, 0); function step() { paint(); requestAnimationFrame(step); }"
            " requestAnimationFrame(step);</script></body></html>")));
        const int start = host.control->frames;
        // A task posted now runs soon, whatever the page does.
        const auto posted = std::chrono::steady_clock::now();
        // The clock's default value stands for "not run yet".
        std::chrono::steady_clock::time_point ran;
        // This code itself runs on thread 0, so the task gets its turn only once RunUntil lets the
        // loop run.
        vbase::ThreadRegistry::PostTo(0, [&] { ran = std::chrono::steady_clock::now(); });
        ASSERT_TRUE(RunUntil([&] { return ran != std::chrono::steady_clock::time_point(); }));
        EXPECT_LT(ran - posted, std::chrono::milliseconds(500));
        RunFor(std::chrono::milliseconds(1000));
        // Frames coalesce: no more than the screen's refresh brings.
        const int frames = host.control->frames - start;
        EXPECT_GT(frames, 0);
        // Browsers hold repeating timers to 4 ms, about 250 runs a second, so a frame for each
        // repaint could exceed this bound, while a 60 Hz screen brings about 60.
        EXPECT_LT(frames, 200);
    });
}

TEST(CefControlGui, ASelectOfTenThousandOptionsShowsAndCloses) {
    RunOnThread0([] {
        Host host;
        std::string options;
        // The labels run from "o0" to "o9999"; an option without a value attribute uses its label
        // as value.
        for (int i = 0; i < 10000; ++i) options += "<option>o" + std::to_string(i) + "</option>";
        ASSERT_TRUE(host.Load(PageUri("big_select.html",
            "<html><body style='margin:0'><select id='s' style='position:absolute;left:40px;top:100px;width:150px;"
            "height:30px'>" + options + "</select></body></html>")));
        ClickAt(100 + 80, 50 + 115);
        ASSERT_TRUE(RunUntil([&] { return ShownMenu() != nullptr; }));
        GtkWidget* menu = ShownMenu();
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        EXPECT_EQ(g_list_length(items), 10000u);
        g_list_free(items);
        // Cancelling closes the menu without a choice, so the select must keep its first option,
        // "o0".
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        EXPECT_TRUE(RunUntil([&] { return ShownMenu() == nullptr; }));
        EXPECT_EQ(EvalScript(host.View(), "document.getElementById('s').value"), "o0");
    });
}

}  // namespace
