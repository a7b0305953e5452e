#include "platform/gtk/bounds_requests.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

namespace platform::gtk {

std::optional<Rect> ServerRectOf(GtkWidget* window) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || !gdk_window_is_viewable(gw)) return std::nullopt;
    if (gdk_window_get_state(gw) &
        (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_WITHDRAWN))
        return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gw);
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    XWindowAttributes a{};
    int x = 0, y = 0;
    ::Window child = 0;
    gdk_x11_display_error_trap_push(display);
    const bool known = XGetWindowAttributes(d, GDK_WINDOW_XID(gw), &a) && a.map_state == IsViewable &&
                       XTranslateCoordinates(d, GDK_WINDOW_XID(gw), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!known) return std::nullopt;
    // The server counts device pixels, the layer the toolkit's (GDK_SCALE).
    const int scale = std::max(1, gdk_window_get_scale_factor(gw));
    return Rect{x / scale, y / scale, (x + a.width) / scale, (y + a.height) / scale};
}

void AskServerFor(GtkWidget* window, const Rect& b) {
    if (GdkWindow* gw = gtk_widget_get_window(window))
        gdk_window_move_resize(gw, b.left, b.top, std::max(1, b.width()), std::max(1, b.height()));
}
namespace {

// A manager answers a request at once on a quiet machine; one not answered by then is looked at
// on the server, and asked again a few times before the manager's rectangle is taken.
constexpr guint kCheckMs = 250;
constexpr int kTries = 3;

}  // namespace

BoundsRequests::BoundsRequests(std::function<std::optional<Rect>()> server, std::function<void(const Rect&)> again,
                               std::function<void(const Rect&)> adopt)
    : server_(std::move(server)), again_(std::move(again)), adopt_(std::move(adopt)) {}

BoundsRequests::~BoundsRequests() {
    if (check_) g_source_remove(check_);
}

void BoundsRequests::Asked(const Rect& bounds) {
    // The server confirms the same rectangle once, however often it was asked for; a second copy
    // would stay and hide the next move of that size (a user's drag).
    if (requested_.empty() || !(requested_.back() == bounds)) requested_.push_back(bounds);
    if (requested_.size() > 16) requested_.pop_front();
    tries_ = 0;
    Arm();
}

bool BoundsRequests::IsAnswer(const Rect& bounds) {
    auto it = std::find(requested_.begin(), requested_.end(), bounds);
    if (it != requested_.end()) {
        requested_.erase(requested_.begin(), it + 1);
        confirmed_ = bounds;
        return true;
    }
    // The earlier request's second notice while a later one is on its way.
    if (!requested_.empty() && confirmed_ == bounds) return true;
    // Half of a request of ours (GTK moves at once and resizes on its next layout pass).
    for (const Rect& r : requested_) {
        if ((r.left == bounds.left && r.top == bounds.top) || (r.width() == bounds.width() && r.height() == bounds.height()))
            return true;
    }
    Forget();
    return false;
}

void BoundsRequests::Forget() {
    requested_.clear();
    confirmed_.reset();
    if (check_) g_source_remove(check_);
    check_ = 0;
}

void BoundsRequests::Arm() {
    if (check_) g_source_remove(check_);
    check_ = g_timeout_add(kCheckMs, OnCheck, this);
}

gboolean BoundsRequests::OnCheck(gpointer data) {
    auto* self = static_cast<BoundsRequests*>(data);
    self->check_ = 0;
    self->Check();
    return G_SOURCE_REMOVE;
}

void BoundsRequests::Check() {
    if (requested_.empty()) return;
    const std::optional<Rect> shown = server_();
    if (!shown) return;
    const Rect wanted = requested_.back();
    if (*shown == wanted) {
        requested_.clear();
        confirmed_ = wanted;
        return;
    }
    if (tries_ < kTries) {
        ++tries_;
        again_(wanted);
        Arm();
        return;
    }
    // The manager keeps a rectangle of its own: the layer follows it.
    Forget();
    adopt_(*shown);
}

}  // namespace platform::gtk
