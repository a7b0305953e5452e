// A rich edit in a real GTK window under Xvfb: keys through GDK, a character committed by the
// input method, select all and copy to the real clipboard, Backspace.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkkeysyms.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/rich_edit.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"

namespace ui {
namespace {

using test::Pixel;
using test::RunUntil;
using test::Settle;

// Keys made by gdk_test_simulate_key are core X events, which GDK takes only without XInput 2.
const bool g_core_events = setenv("GDK_CORE_DEVICE_EVENTS", "1", 1) == 0;

class RichEditGui : public ::testing::Test {
protected:
    void SetUp() override {
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(test::Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
        SkinRegistry::AddTextColor(u"black", 0xFF000000);
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }
    // A key pressed and released on the window's GDK window, with `state` as the modifiers.
    void Key(platform::WindowHandle h, guint keyval, GdkModifierType state = GdkModifierType(0)) {
        GdkWindow* gdk = gtk_widget_get_window(platform::gtk::NativeWindow(h));
        ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, keyval, state, GDK_KEY_PRESS));
        ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, keyval, state, GDK_KEY_RELEASE));
        Settle(20);
    }

    kesto::test::TempDir dir_;
};

TEST_F(RichEditGui, TypesCommitsCopiesAndDeletes) {
    test::TestWindow window(u"KestoRichEditGui", platform::CS_DBLCLKS);
    const platform::WindowHandle h = window.Create({}, u"rich edit", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                                   false, Rect(100, 100, 400, 220));
    ASSERT_TRUE(h);
    auto* root = new VBox();
    root->SetBkColor(u"white");
    auto* edit = new RichEdit();
    edit->SetAttribute(u"normaltextcolor", u"black");
    edit->SetAttribute(u"padding", u"4,4,4,4");
    root->Add(edit);
    window.SetRoot(root);
    int changes = 0;
    edit->AttachEvent(EventKind::TextChange, [&](EventArgs*) { return ++changes, true; });
    gtk_window_present(GTK_WINDOW(platform::gtk::NativeWindow(h)));
    Settle(100);
    platform::SetFocus(h);
    window.SetFocusControl(edit);
    ASSERT_TRUE(RunUntil([&] { return edit->IsFocused(); }));

    Key(h, GDK_KEY_a);
    Key(h, GDK_KEY_b);
    ASSERT_TRUE(RunUntil([&] { return edit->GetText() == u"ab"; })) << edit->GetUTF8Text() << " keys " << window.Count(platform::WM_KEYDOWN) << " chars " << window.Count(platform::WM_CHAR) << " focus " << platform::GetFocus().id << " h " << h.id;
    EXPECT_EQ(changes, 2);

    // The simple input method's Unicode entry: U and the code typed with Ctrl+Shift held; letting
    // the modifiers go commits it.
    const auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    Key(h, GDK_KEY_U, ctrl_shift);
    for (guint k : {GDK_KEY_4, GDK_KEY_e, GDK_KEY_2, GDK_KEY_d}) Key(h, k, ctrl_shift);
    GdkWindow* gdk = gtk_widget_get_window(platform::gtk::NativeWindow(h));
    ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, GDK_KEY_Shift_L, ctrl_shift, GDK_KEY_RELEASE));
    ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, GDK_KEY_Control_L, GDK_CONTROL_MASK, GDK_KEY_RELEASE));
    ASSERT_TRUE(RunUntil([&] { return edit->GetText() == u"ab\u4E2D"; })) << edit->GetUTF8Text();
    EXPECT_FALSE(edit->IsComposing());

    Key(h, GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(edit->GetSelText(), u"ab\u4E2D");
    Key(h, GDK_KEY_c, GDK_CONTROL_MASK);
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "ab\xE4\xB8\xAD");
    g_free(copied);

    // Backspace takes the selection; the clipboard keeps the copy.
    Key(h, GDK_KEY_BackSpace);
    EXPECT_EQ(edit->GetText(), u"");
    Key(h, GDK_KEY_x);
    EXPECT_EQ(edit->GetText(), u"x");
    Key(h, GDK_KEY_BackSpace);
    EXPECT_EQ(edit->GetText(), u"");
    copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "ab\xE4\xB8\xAD");
    g_free(copied);

    // What the window shows: the text in black on white, drawn by the engine through the control.
    edit->SetText(u"Kesto \u4E2D");
    platform::InvalidateRect(h, nullptr, false);
    const auto dark = [&] {
        cairo_surface_t* s = platform::GetWindowSurface(h);
        int n = 0;
        for (int y = 4; s && y < 30; ++y)
            for (int x = 8; x < 120; ++x) n += (Pixel(s, x, y) & 0xFF) < 0x40;
        return n;
    };
    ASSERT_TRUE(RunUntil([&] { return dark() > 40; })) << dark();
    cairo_surface_t* surface = platform::GetWindowSurface(h);
    EXPECT_EQ(Pixel(surface, 250, 100), 0xFFFFFFFFu);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
        cairo_surface_write_to_png(surface, (std::string(out) + "/rich_edit_gui.png").c_str());
    }
}

}  // namespace
}  // namespace ui
