#pragma once
// Pointer input that reaches the child views of a top-level window (a page's view) rather than
// the window's own drawing area. UI thread only.

#include <gdk/gdk.h>

namespace platform::gtk {

// The pointer's events: presses, releases, motion, crossings, the wheel, touch.
bool IsPointerEvent(GdkEventType type);

// A window that waits for its dialog (a disabled one) lets none of the pointer's input through to
// its views, so that its page sees nothing of what the user does meanwhile. Only the rest of a
// press a view already had (its motion and release) still goes there: the view ends that press
// rather than hold the button down until the next one. Of a press a view never had (the frame's:
// a drag of the window's edge), the view sees neither the release nor a move or an entry with the
// button held.
class ViewInputGate {
public:
    // Whether `event`, a pointer event for a view of the window, goes on to it.
    bool Passes(const GdkEvent& event, bool window_enabled);

private:
    guint held_ = 0;  // the state masks of the buttons whose press went on to a view, not yet released
};

}  // namespace platform::gtk
