#pragma once
// Giving a window of ours the keyboard as the user means it, with a window manager and without
// one. The X server moves the focus only for a request at least as new as its last focus change,
// and GTK asks with the time of the last user event it saw; without a manager nobody else moves
// the focus at all, on a map or a click. UI thread only.

#include <cstdint>

#include "platform/window/window_defs.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;

namespace platform::gtk {

// A window manager answers activation requests (GDK then asks it instead of setting the focus).
bool ManagerGivesFocus();

// Shown, raised and given the keyboard. A manager weighs the request against the window's input
// hint; without one, the window takes the keyboard only when it accepts it, mapped or not.
void ActivateNativeWindow(GtkWidget* window);

// A press inside an enabled window that may activate (`may_activate`): where no manager gives a
// window the user presses on the keyboard, it takes it itself, as of the press.
void TakeFocusOnPress(GtkWidget* window, bool may_activate, const GdkEventButton& press);

// A request of the user's that reached the program without an X event GTK saw (a hot key the root
// window took, a tray host's call, another start of the program): the time of the user's action,
// or 0 for now, becomes the user time of `window` and of the windows the program activates next.
void NoteUserRequest(WindowHandle window, uint32_t time);

}  // namespace platform::gtk
