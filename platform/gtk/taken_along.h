#pragma once
// Windows that stay on the screen when the window manager minimises their owner or the
// program's other windows, and bringing them back when it took them along. UI thread only.

#include <cstdint>

#include "platform/window/native_backend.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// The window stays on the screen when its owner or the program's other windows are minimised: a
// topmost owned tool window (the reminder pop-up) and an unowned one (the desktop widget).
bool StaysWithoutOwner(const NativeWindowFlags& flags, bool owned);

// A window that stays on the screen without its owner is shown again on the program's own account
// (brought back, raised, or shown by a notice) while the user works elsewhere: managers activate a
// window that maps or is raised (openbox, xfwm4), so it takes no input from them, and takes the
// keyboard when the user clicks it. Not a window that never activates.
bool TakesFocusOnlyWhenClicked(const NativeWindowFlags& flags, bool owned);
// For a press on such a window: it takes the keyboard, as of the press's time.
void TakeFocusOnClick(GtkWidget* window, uint32_t time);
// The keyboard back to a shown window that a window manager took it from on its own; false when
// the window is not shown.
bool TakeFocusBack(GtkWidget* window);

// Managers minimise a window's transients with it (openbox), or its whole group (xfwm4), on
// their own before the program hears of it: a shown window that stays on the screen without its
// owner comes back at once, once it is no longer tied to a minimised owner. `owned`: the owner is
// a live window; `minimise_asked`: the program minimised the window itself. True when it was
// brought back.
bool BringBackTakenAlong(GtkWidget* window, const NativeWindowFlags& flags, bool owned, bool owner_minimised,
                         bool minimise_asked);

}  // namespace platform::gtk
