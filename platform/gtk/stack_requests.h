#pragma once
// The order of the program's top-level windows that the layer asked of the X server, checked to
// have landed: a manager may drop a raise (xfwm4 ending a drag on a busy machine, when it still
// holds the drag as the raise comes) and tell nothing. Where two shown windows of the program
// overlap, the server stacks them as the layer orders them; else they are raised again, lowest
// first. UI thread only.

#include <functional>
#include <vector>

#include <glib.h>

#include "platform/window/window_defs.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

struct StackedWindow {
    WindowHandle window;
    Rect frame;      // on the screen, with the manager's frame around it
    int server = 0;  // its place in the server's stacking: higher is above
};

// The windows to raise again, lowest first, so that each two of `wanted` (the layer's order, top
// first) that overlap are stacked on the server as there; none when they are.
std::vector<WindowHandle> RaisedAgain(const std::vector<StackedWindow>& wanted);

// The layer's shown windows in its order, top first, with their frames on the server; `judged`
// gives a window's top level where its place is the program's to judge (not kept below, not
// minimised), else null.
std::vector<StackedWindow> ServerStacking(const std::function<GtkWidget*(WindowHandle)>& judged);

class StackRequests {
public:
    // `stacking`: the layer's windows as ServerStacking gives them; `raise`: asks the server to
    // raise the window again.
    StackRequests(std::function<std::vector<StackedWindow>()> stacking, std::function<void(WindowHandle)> raise);
    ~StackRequests();
    StackRequests(const StackRequests&) = delete;
    StackRequests& operator=(const StackRequests&) = delete;

    // The layer restacked a window: its order is checked a moment later.
    void Asked();
    // A check is pending.
    bool Checking() const { return check_ != 0; }

private:
    static gboolean OnCheck(gpointer data);
    void Check();

    std::function<std::vector<StackedWindow>()> stacking_;
    std::function<void(WindowHandle)> raise_;
    guint check_ = 0;
    int tries_ = 0;
    bool raising_ = false;  // the raises of a check are not new requests
};

}  // namespace platform::gtk
