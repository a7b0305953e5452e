// A message box of ours that waits for the user (the one a damaged skin brings up) has the
// keyboard while it is up: a click on a window that waits for its modal dialog gives the dialog
// nothing meanwhile. Keys the server still sends to the window the program took the keyboard from
// reach the window it gave it to. Real clicks and keys through XTest; run under every manager the
// tests know.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/keyboard_rule.h"
#include "platform/window/native_backend.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/support/window_manager.h"
#include "tests/support/x_errors.h"
#include "tests/support/x_presses.h"
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace platform;
using ui::test::RunUntil;
using ui::test::XDisplay;

// What the layer's windows got as characters.
std::string g_chars;

// As the toolkit's windows do: a press asks for the keyboard.
LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) {
    if (m == WM_CHAR) g_chars += static_cast<char>(w);
    if (m == WM_LBUTTONDOWN) TakeKeyboardForPress(h);
    return DefWindowProc(h, m, w, l);
}

// The tests' window class.
const char16_t* HostClass() {
    static const bool registered = [] {
        WindowClass c;
        c.name = u"KeyboardHost";
        c.procedure = &Proc;
        return RegisterClass(c);
    }();
    (void)registered;
    return u"KeyboardHost";
}

Window Xid(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

// The X keyboard focus is in the top-level X window `top` or below it.
bool XFocusIn(Window top) { return kesto::test::XFocusWithin(XDisplay(), top); }
bool XFocusIn(WindowHandle h) { return XFocusIn(Xid(gtk::NativeWindow(h))); }

// The message box up, mapped on the server; null while there is none.
GtkWidget* BoxUp() {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t && !found; t = t->next)
        if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) found = GTK_WIDGET(t->data);
    g_list_free(tops);
    return found;
}

// A real click at a screen point, once GDK has read it and handed it on.
bool Clicked(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    const guint before = kesto::test::PressesRead();
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    return RunUntil([&] { return kesto::test::PressesRead() > before && kesto::test::NoEventQueued(); });
}

TEST(WaitingBox, AClickOnTheWaitingOwnerLeavesTheKeyboardWithTheBox) {
    const WindowHandle owner = CreateWindowEx(0, HostClass(), u"owner", WS_POPUP | WS_VISIBLE, 20, 20, 500, 400, {}, nullptr);
    const WindowHandle dialog =
        CreateWindowEx(0, HostClass(), u"dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 60, 200, 120, owner, nullptr);
    EnableWindow(owner, false);
    SetWindowModal(dialog, true);
    SetFocus(dialog);
    // Without a manager nobody gives a window the keyboard but the user: the user gives it to the
    // dialog.
    if (!kesto::test::WindowManagerRuns()) {
        XSetInputFocus(XDisplay(), Xid(gtk::NativeWindow(dialog)), RevertToParent, CurrentTime);
        XFlush(XDisplay());
    }
    ASSERT_TRUE(RunUntil([&] { return XFocusIn(dialog) && GetFocus() == dialog; }));

    // What the user does while the box waits: a click on the owner, away from the dialog and the
    // box; and where the keyboard is then.
    struct Seen {
        WindowHandle dialog;
        std::string failure;
        bool done = false;
        bool dialog_has_x = false, dialog_has_layer = false, box_has_x = false;
    };
    Seen seen;
    seen.dialog = dialog;
    g_idle_add(
        [](gpointer data) -> gboolean {
            Seen& s = *static_cast<Seen*>(data);
            GtkWidget* box = nullptr;
            if (!RunUntil([&] { return (box = BoxUp()) != nullptr; })) {
                s.failure = "no box came up";
            } else if (!Clicked(40, 400)) {
                s.failure = "the press did not reach the owner";
            } else {
                // A manager answers the click with the keyboard for the owner; the program then
                // hands it on.
                ui::test::Settle(300);
                s.dialog_has_x = XFocusIn(s.dialog);
                s.dialog_has_layer = GetFocus() == s.dialog;
                s.box_has_x = XFocusIn(Xid(box));
            }
            s.done = true;
            EndMessageBoxes();
            return G_SOURCE_REMOVE;
        },
        &seen);
    MessageBox(WindowHandle(), u"The skin is damaged.", u"VuxUI", MB_OK | MB_ICONERROR);
    ASSERT_TRUE(seen.done);
    EXPECT_EQ(seen.failure, "");
    EXPECT_FALSE(seen.dialog_has_x) << "the dialog took the X keyboard from the box";
    EXPECT_FALSE(seen.dialog_has_layer) << "the dialog took the program's keyboard from the box";
    // Where a manager gives windows the keyboard, the box has it.
    if (kesto::test::WindowManagerRuns()) {
        EXPECT_TRUE(seen.box_has_x) << "the box lost the keyboard";
    }
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

// The user clicks a window whose keyboard a child widget holds (a page's view; here an entry)
// while another window of ours has the keyboard, and types on at once, before the server follows
// (a manager still answering the program; held here by a grab of the server, with the press handed
// to the program as GDK hands it on): the keys the server still sends the window before reach the
// child, none of them the layer's windows. With no manager the server follows the program's own
// request at once, and the keys go straight there.
TEST(KeysFollowTheProgram, KeysTheServerStillSendsToTheWindowBeforeReachTheChildThatHasTheKeyboard) {
    const WindowHandle before = CreateWindowEx(0, HostClass(), u"before", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, {}, nullptr);
    const WindowHandle after = CreateWindowEx(0, HostClass(), u"after", WS_POPUP | WS_VISIBLE, 360, 20, 300, 200, {}, nullptr);
    GtkWidget* entry = gtk_entry_new();
    gtk_fixed_put(GTK_FIXED(gtk::ChildContainer(after)), entry, 10, 10);
    gtk_widget_show(entry);
    // The user clicks the window before: it has the keyboard, the server's and the program's.
    // The pointer over it first, wherever the manager placed it.
    GdkWindow* shown = gtk_widget_get_window(gtk::NativeWindow(before));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    ASSERT_TRUE(RunUntil([&] {
        if (!gdk_window_is_viewable(shown)) return false;
        gdk_window_get_origin(shown, &x, &y);
        XTestFakeMotionEvent(XDisplay(), -1, x + 150, y + 100, CurrentTime);
        XFlush(XDisplay());
        GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
        return under && gdk_window_get_toplevel(under) == shown;
    }));
    ASSERT_TRUE(Clicked(x + 150, y + 100)) << "the press did not reach the window";
    ASSERT_TRUE(RunUntil([&] { return XFocusIn(before) && GetFocus() == before; }));

    gtk_widget_grab_focus(entry);
    g_chars.clear();
    RawButtonEvent press;
    press.client = {150, 100};
    gdk_window_get_origin(gtk_widget_get_window(gtk::NativeWindow(after)), &x, &y);
    press.screen = {x + 150, y + 100};
    // Grabbed, the server runs nothing of the manager's until the keys are typed; grabbed once the
    // manager is done with the click and the program has read all it said of it.
    ASSERT_TRUE(RunUntil([&] {
        if (!XFocusIn(before) || GetFocus() != before) return false;
        XGrabServer(XDisplay());
        XSync(XDisplay(), False);
        if (XFocusIn(before) && XPending(XDisplay()) == 0 && kesto::test::NoEventQueued()) return true;
        XUngrabServer(XDisplay());
        XFlush(XDisplay());
        return false;
    }));
    NativeEvents::Button(after, press);
    press.press = false;
    NativeEvents::Button(after, press);
    for (const char* k = "later"; *k; ++k) {
        const KeyCode code = XKeysymToKeycode(XDisplay(), static_cast<KeySym>(*k));
        XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
        XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    }
    XUngrabServer(XDisplay());
    XFlush(XDisplay());
    ASSERT_EQ(GetFocus(), after);
    std::string got;
    EXPECT_TRUE(RunUntil([&] { return (got = gtk_entry_get_text(GTK_ENTRY(entry))) == "later"; }))
        << "the entry holds \"" << got << "\", the layer's windows got \"" << g_chars << "\"";
    EXPECT_EQ(g_chars, "");
    DestroyWindow(after);
    DestroyWindow(before);
}

}  // namespace
