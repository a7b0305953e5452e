#pragma once
// The rectangles the layer asked of the X server for one top-level window, told apart from the
// window manager's own changes when the server confirms them, and checked to have landed: a
// manager may apply a request half-way (fluxbox sized the frame's inner window, not the window)
// or confirm an earlier one twice (the server's notice and its own), and then tell nothing more.
// UI thread only.

#include <deque>
#include <functional>
#include <optional>

#include <glib.h>

#include "platform/window/window_defs.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// The top-level window's rectangle as the server holds it now; none while it is not shown, or
// maximised, minimised or full screen (the manager's to size then).
std::optional<Rect> ServerRectOf(GtkWidget* window);
// Asks the server for the rectangle directly, whatever the toolkit last asked for.
void AskServerFor(GtkWidget* window, const Rect& bounds);

class BoundsRequests {
public:
    // `server`: the window's rectangle as the server holds it, none when it is not to be judged
    // now (not shown, maximised or minimised); `again`: asks the server for the rectangle again,
    // past the toolkit; `adopt`: the manager's own rectangle after all, which the layer takes.
    BoundsRequests(std::function<std::optional<Rect>()> server, std::function<void(const Rect&)> again,
                   std::function<void(const Rect&)> adopt);
    ~BoundsRequests();
    BoundsRequests(const BoundsRequests&) = delete;
    BoundsRequests& operator=(const BoundsRequests&) = delete;

    void Asked(const Rect& bounds);
    // A configure notice: true when it answers the layer's own requests (not news).
    bool IsAnswer(const Rect& bounds);
    // The user drags the window, or the manager maximises it: what it was asked for no longer holds.
    void Forget();
    // A check of the last request is pending.
    bool Checking() const { return check_ != 0; }

private:
    static gboolean OnCheck(gpointer data);
    void Check();
    void Arm();

    std::function<std::optional<Rect>()> server_;
    std::function<void(const Rect&)> again_;
    std::function<void(const Rect&)> adopt_;
    std::deque<Rect> requested_;  // asked, not yet confirmed
    std::optional<Rect> confirmed_;  // the last request confirmed
    guint check_ = 0;
    int tries_ = 0;
};

}  // namespace platform::gtk
