// The toolkit's window on the GTK 3 backend under Xvfb: a control tree painted into the backing
// surface, a real click, Tab and the faded close.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>

namespace ui {
namespace {

using test::Pixel;
using test::RunUntil;
using test::Settle;
using test::XDisplay;

// A control that raises Click when a press is released over it, as buttons do.
class ButtonLike : public Control {
public:
    ButtonLike(const char16_t* name, const char16_t* color) {
        SetName(name);
        SetFixedWidth(100, false, false);
        SetBkColor(color);
        SetStateColor(ControlState::Hot, u"hot");
    }
    bool ButtonUp(EventArgs* args) override {
        const bool inside = Control::ButtonUp(args);
        if (inside) SendEvent(EventKind::Click);
        return inside;
    }
};

TEST(WindowGui, PaintsTheTreeTakesAClickAndTabAndClosesAfterTheFade) {
    kesto::test::TempDir dir;
    SkinRegistry::ResetForTesting();
    TimerQueue::GetInstance().ResetForTesting();
    SkinRegistry::Startup(test::Wide(dir.str() + "/"), nullptr, u"", u"lang");
    SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
    SkinRegistry::AddTextColor(u"steel", 0xFF2060A0);
    SkinRegistry::AddTextColor(u"green", 0xFF30A050);
    SkinRegistry::AddTextColor(u"hot", 0xFFE0A020);

    test::TestWindow window(u"KestoWindowGui", platform::CS_DBLCLKS);
    const platform::WindowHandle h = window.Create({}, u"gui", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                                   false, Rect(100, 100, 400, 300));
    ASSERT_TRUE(h);
    auto* root = new HBox();
    root->SetBkColor(u"white");
    auto* a = new ButtonLike(u"a", u"steel");
    auto* b = new ButtonLike(u"b", u"green");
    root->Add(a);
    root->Add(b);
    int clicks = 0;
    a->AttachEvent(EventKind::Click, [&](EventArgs*) { return ++clicks, true; });
    window.SetRoot(root);
    platform::InvalidateRect(h, nullptr, false);

    ASSERT_TRUE(RunUntil([&] {
        cairo_surface_t* s = platform::GetWindowSurface(h);
        return s && Pixel(s, 50, 50) == 0xFF2060A0u;
    }));
    cairo_surface_t* surface = platform::GetWindowSurface(h);
    EXPECT_EQ(Pixel(surface, 150, 50), 0xFF30A050u);
    EXPECT_EQ(Pixel(surface, 250, 50), 0xFFFFFFFFu);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
        cairo_surface_write_to_png(surface, (std::string(out) + "/window_gui.png").c_str());
    }

    // A real click over a: Click, the focus, and the hot colour while the pointer rests there.
    XTestFakeMotionEvent(XDisplay(), -1, 150, 150, CurrentTime);
    XFlush(XDisplay());
    Settle(50);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    EXPECT_TRUE(RunUntil([&] { return clicks == 1; }));
    EXPECT_EQ(window.GetFocus(), a);
    EXPECT_TRUE(RunUntil([&] { return Pixel(platform::GetWindowSurface(h), 50, 50) == 0xFFE0A020u; }));
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
        cairo_surface_write_to_png(platform::GetWindowSurface(h), (std::string(out) + "/window_gui_hot.png").c_str());
    }

    // Tab moves the focus on to b.
    const KeyCode tab = XKeysymToKeycode(XDisplay(), XK_Tab);
    XTestFakeKeyEvent(XDisplay(), tab, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), tab, False, CurrentTime);
    XFlush(XDisplay());
    EXPECT_TRUE(RunUntil([&] { return window.GetFocus() == b; }));

    // Close fades the root out, then WM_CLOSE destroys the window.
    const gint64 start = g_get_monotonic_time();
    window.Close();
    Settle(100);
    EXPECT_TRUE(platform::IsWindow(h));
    EXPECT_TRUE(RunUntil([&] { return window.final_message; }));
    EXPECT_GE(g_get_monotonic_time() - start, 290 * 1000);
    EXPECT_FALSE(platform::IsWindow(h));
    TimerQueue::GetInstance().ResetForTesting();
    SkinRegistry::ResetForTesting();
}

// Whether a tooltip popup shows.
bool TooltipShows() {
    bool shows = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(w)) shows = true;
    }
    g_list_free(tops);
    return shows;
}

// A fresh toolkit and a plain window of it at (100, 100) 300 x 200 on the screen, for tips.
struct TipRig {
    explicit TipRig(const char16_t* class_name) : window(class_name) {
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(test::Wide(dir.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"steel", 0xFF2060A0);
        SkinRegistry::AddTextColor(u"hot", 0xFFE0A020);
        h = window.Create({}, u"tip", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, Rect(100, 100, 400, 300));
    }
    ~TipRig() {
        if (platform::IsWindow(h)) platform::DestroyWindow(h);
        Settle(50);
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }
    kesto::test::TempDir dir;
    test::TestWindow window;
    platform::WindowHandle h;
};

// A header button's tip shows after its delay when the pointer comes onto the button straight
// from the page below it (a widget of its own window in the window's child container) and rests
// there, and again after it went back to the page.
TEST(WindowGui, AHeaderTipShowsOnTheFirstHoverStraightFromThePage) {
    TipRig rig(u"KestoWindowTip");
    test::TestWindow& window = rig.window;
    const platform::WindowHandle h = rig.h;
    ASSERT_TRUE(h);
    auto* root = new VBox();
    auto* header = new HBox();
    header->SetFixedHeight(40, false);
    auto* button = new ButtonLike(u"lock", u"steel");
    button->SetToolTipText(u"锁定位置");
    header->Add(button);
    root->Add(header);
    window.SetRoot(root);
    // The page: a widget with a window of its own below the header.
    GtkWidget* page = gtk_event_box_new();
    gtk_widget_set_size_request(page, 300, 160);
    gtk_widget_add_events(page, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_fixed_put(GTK_FIXED(platform::gtk::ChildContainer(h)), page, 0, 40);
    gtk_widget_show(page);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(page) != FALSE; }));
    Settle(100);

    for (int round = 0; round < 2; ++round) {
        XTestFakeMotionEvent(XDisplay(), -1, 200, 220, CurrentTime);  // on the page
        XFlush(XDisplay());
        Settle(100);
        ASSERT_FALSE(TooltipShows()) << round;
        XTestFakeMotionEvent(XDisplay(), -1, 150, 120, CurrentTime);  // one move onto the button
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([] { return TooltipShows(); }, 60000)) << round;
    }
}

// The text of the tip the process shows now, if any.
bool ShownTipText(std::string& text) {
    bool found = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (gtk_window_get_type_hint(w) != GDK_WINDOW_TYPE_HINT_TOOLTIP || !gtk_widget_get_mapped(GTK_WIDGET(w))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        if (child && GTK_IS_LABEL(child)) {
            text = gtk_label_get_text(GTK_LABEL(child));
            found = true;
        }
    }
    g_list_free(tops);
    return found;
}

// A skin's or a language file's tip of any length or shape: the tip lays out only the beginning it
// can show (its label holds no more than a work area's worth, a long run of marks cut after a few
// dozen), and the window answers at once after the tip shows.
TEST(WindowGui, ALongTipIsLaidOutOnlyAsFarAsItShows) {
    TipRig rig(u"KestoWindowLongTip");
    test::TestWindow& window = rig.window;
    const platform::WindowHandle h = rig.h;
    ASSERT_TRUE(h);
    auto* root = new HBox();
    auto* button = new ButtonLike(u"tool", u"steel");
    root->Add(button);
    window.SetRoot(root);
    Settle(100);
    const std::u16string acutes(32767, u'\u0301');
    std::u16string words;
    while (words.size() < (1u << 20)) words += u"word 名字 ";
    std::u16string lines;
    while (lines.size() < (1u << 20)) lines += u"line\n";
    struct Case {
        const char* what;
        std::u16string text;
        size_t most_bytes;  // of the UTF-8 the tip's label holds
    };
    const Case cases[] = {
        {"a and 32,767 acute accents", u"a" + acutes, 3 * 64},
        {"a megabyte of words", words, 3 * kMostShownUnits + 3},
        {"a megabyte of \"line\\n\"", lines, 3 * kMostShownUnits + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button->SetToolTipText(c.text);
        XTestFakeMotionEvent(XDisplay(), -1, 350, 150, CurrentTime);  // off the tool
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil([] { return !TooltipShows(); }, 60000));
        const gint64 rested = g_get_monotonic_time();
        XTestFakeMotionEvent(XDisplay(), -1, 150, 150, CurrentTime);  // resting on it
        XFlush(XDisplay());
        std::string shown;
        ASSERT_TRUE(RunUntil([&] { return ShownTipText(shown); }, 60000));
        EXPECT_GT(shown.size(), 0u);
        EXPECT_LE(shown.size(), c.most_bytes);
        // The window answers a posted message at once; from the pointer's rest, within a bound
        // that only a hang exceeds (the tip waits half a second).
        constexpr uint32_t kProbe = platform::WM_USER + 105;
        const int before = window.Count(kProbe);
        ASSERT_TRUE(platform::PostMessage(h, kProbe, 0, 0));
        ASSERT_TRUE(RunUntil([&] { return window.Count(kProbe) > before; }, 60000));
        EXPECT_LT(g_get_monotonic_time() - rested, 10 * G_USEC_PER_SEC);
    }
}

}  // namespace
}  // namespace ui
