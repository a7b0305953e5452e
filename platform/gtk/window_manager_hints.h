#pragma once
// What a window manager is told about a top-level window: the transient tie to its owner, its
// type, layer and group, the strut of a docking window; and restacking it. UI thread only.

#include "platform/window/native_backend.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// Ties `window` to `owner`'s window (null: none) as the flags ask; `owner_topmost`: the owner is
// in the topmost layer; `owner_minimised`: the owner is minimised, asked of or reported by the
// manager.
void ApplyTransient(GtkWidget* window, const NativeWindowFlags& flags, GtkWidget* owner, bool owner_topmost,
                    bool owner_minimised);

// The type hint (before the first map only), the taskbar and pager hints, the layer, whether it
// takes the focus, its group and a docking window's strut. `owned`: the owner is a live window.
void ApplyManagerHints(GtkWidget* window, const NativeWindowFlags& flags, bool owned);

// Tells a manager that keeps a window mapped in the above layer there whatever its state says
// (icewm) that it is in the normal layer now; a window kept below keeps its own.
void LeaveAboveLayer(GtkWidget* window, const NativeWindowFlags& flags);

// Keeps `window` (realized) on the screen when it was hidden and shown again before the manager
// let go of it: managers that see the show while they still frame the window drop it (icewm
// always, fluxbox when busy), and it would stay unmapped while it counts as shown.
void KeepShownThroughRelease(GtkWidget* window);

// A manager runs that maximises windows itself (and keeps the size and place they had before).
bool ManagerMaximises();

// To the top or bottom of the window's layer, or just below `sibling`'s window.
void RestackWindow(GtkWidget* window, NativeStackOp op, GtkWidget* sibling);

}  // namespace platform::gtk
