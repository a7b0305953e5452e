#include "platform/gtk/stack_requests.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/window/window.h"

namespace platform::gtk {

namespace {

bool Overlap(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// `a` is to be above `b` and covers part of it, but the server stacks it under.
bool Misplaced(const StackedWindow& a, const StackedWindow& b) { return Overlap(a.frame, b.frame) && a.server < b.server; }

// The top-level window under the root that holds `w` (the manager's frame), or `w`.
::Window FrameHolding(Display* d, ::Window w) {
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || !parent) return w;
        w = parent;
    }
    return w;
}

// A manager answers a restack at once on a quiet machine; one that has not landed by then is
// asked again a few times, waiting longer each time, before the manager's order is left be.
constexpr guint kStackCheckMs = 250;
constexpr int kStackTries = 3;

}  // namespace

std::vector<WindowHandle> RaisedAgain(const std::vector<StackedWindow>& wanted) {
    const size_t n = wanted.size();
    std::vector<bool> raised(n, false);
    bool any = false;
    // Lowest first: a window raised comes over those it covers, and each window the layer has
    // above it that covers it must come over it again.
    for (size_t i = n; i-- > 0;) {
        bool again = false;
        for (size_t j = i + 1; j < n && !again; ++j)
            again = Misplaced(wanted[i], wanted[j]) || (raised[j] && Overlap(wanted[i].frame, wanted[j].frame));
        raised[i] = again;
        any = any || again;
    }
    std::vector<WindowHandle> out;
    if (!any) return out;
    for (size_t i = n; i-- > 0;)
        if (raised[i]) out.push_back(wanted[i].window);
    return out;
}

std::vector<StackedWindow> ServerStacking(const std::function<GtkWidget*(WindowHandle)>& judged) {
    std::vector<StackedWindow> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return out;
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);  // a window may go while it is looked at
    ::Window root = 0, parent = 0, *tops = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &tops, &count)) {
        for (WindowHandle h = GetTopWindow(); h; h = GetWindow(h, GW_HWNDNEXT)) {
            GtkWidget* window = judged(h);
            GdkWindow* gw = window ? gtk_widget_get_window(window) : nullptr;
            if (!gw || !gdk_window_is_viewable(gw)) continue;
            const ::Window frame = FrameHolding(d, GDK_WINDOW_XID(gw));
            XWindowAttributes a{};
            if (!frame || !XGetWindowAttributes(d, frame, &a) || a.map_state != IsViewable) continue;
            const auto at = std::find(tops, tops + count, frame);
            if (at == tops + count) continue;
            out.push_back({h, Rect{a.x, a.y, a.x + a.width, a.y + a.height}, static_cast<int>(at - tops)});
        }
    }
    if (tops) XFree(tops);
    gdk_x11_display_error_trap_pop_ignored(display);
    return out;
}

StackRequests::StackRequests(std::function<std::vector<StackedWindow>()> stacking, std::function<void(WindowHandle)> raise)
    : stacking_(std::move(stacking)), raise_(std::move(raise)) {}

StackRequests::~StackRequests() {
    if (check_) g_source_remove(check_);
}

void StackRequests::Asked() {
    if (raising_) return;
    tries_ = 0;
    if (check_) g_source_remove(check_);
    check_ = g_timeout_add(kStackCheckMs, OnCheck, this);
}

gboolean StackRequests::OnCheck(gpointer data) {
    auto* self = static_cast<StackRequests*>(data);
    self->check_ = 0;
    self->Check();
    return G_SOURCE_REMOVE;
}

void StackRequests::Check() {
    const std::vector<WindowHandle> again = RaisedAgain(stacking_());
    if (again.empty() || tries_ >= kStackTries) return;
    ++tries_;
    raising_ = true;
    for (WindowHandle h : again) raise_(h);
    raising_ = false;
    check_ = g_timeout_add(kStackCheckMs << tries_, OnCheck, this);
}

}  // namespace platform::gtk
