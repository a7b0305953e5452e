#pragma once
// The GTK 3 / X11 window backend.
//
// A top-level window is an undecorated, app-paintable GtkWindow holding a GtkOverlay: a drawing
// area that takes the input and paints the window's backing surface, and above it a GtkFixed
// where browser widgets are placed (ChildContainer). Key events go to a child of that GtkFixed
// when it holds the GTK focus; otherwise they reach the window layer's translator. Layered windows
// take the screen's RGBA visual. The UI thread runs the GLib main context GTK uses (never
// gtk_main).
//
// Only this library and browser/ include GTK; these entry points use opaque GTK types.

#include <vector>

#include "platform/window/window_defs.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace platform::gtk {

// Forces the X11 backend, initialises GTK and installs the GTK backend on the calling thread,
// which becomes the UI thread. False (nothing installed) when no display can be opened. Calling
// it again after success does nothing and returns true.
bool Initialize();
// Forces the X11 backend and initialises GTK on the calling thread without installing the
// backend, for what needs the toolkit before the UI thread makes windows (the embedded browser's
// web context). False when no display can be opened; true again after success.
bool OpenDisplay();
// Sends what is queued for the display to the X server now: a change that must be seen before
// the process ends.
void FlushDisplay();
// Waits until the X server has handled everything queued for it: what was drawn is on the screen.
void SyncDisplay();
// Destroys every window and removes the backend (GTK itself stays initialised).
void Shutdown();

// The GtkFixed of a window, where child widgets are placed at client coordinates; null for a
// dead window.
GtkWidget* ChildContainer(WindowHandle window);

// The GDK event behind the key, character or mouse message being dispatched; null otherwise.
GdkEvent* CurrentGdkEvent();

// The top-level GtkWindow of a window (tests and the browser's off-screen pieces); null when dead.
GtkWidget* NativeWindow(WindowHandle window);

// For tests: the clip rectangles the draw handler presented, in order, and forgetting them.
std::vector<Rect> DrawnRectsForTesting(WindowHandle window);
void ClearDrawnRectsForTesting(WindowHandle window);

}  // namespace platform::gtk
