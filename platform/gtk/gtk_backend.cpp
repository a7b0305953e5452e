#include "platform/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/code_page.h"
#include "platform/gtk/activation.h"
#include "platform/gtk/asked_while_mapping.h"
#include "platform/gtk/bounds_requests.h"
#include "platform/gtk/gdk_codes.h"
#include "platform/gtk/message_box.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/stack_requests.h"
#include "platform/gtk/tooltip_popup.h"
#include "platform/gtk/taken_along.h"
#include "platform/gtk/view_input_gate.h"
#include "platform/gtk/window_manager_hints.h"
#include "platform/gtk/window_shape.h"
#include "platform/gtk/work_area_follow.h"
#include "platform/trace.h"
#include "platform/window/keyboard_rule.h"
#include "platform/window/native_backend.h"
#include "platform/window/window.h"

namespace platform::gtk {
namespace {

// Lenient (U+FFFD for what cannot be decoded) and ending at the first zero, as GTK reads C strings.
std::string ToUtf8(std::u16string_view text) {
    return WideToMultiByte(kCodePageUtf8, text.substr(0, text.find(u'\0')));
}

std::u16string ToUtf16(const char* utf8) {
    return utf8 ? MultiByteToWide(kCodePageUtf8, utf8) : std::u16string();
}

int32_t Round(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

struct NativeWin {
    WindowHandle handle;
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* fixed = nullptr;
    GtkIMContext* im = nullptr;
    ViewInputGate view_input;
    std::unique_ptr<TooltipPopup> tooltip;
    NativeWindowFlags flags;
    uint8_t alpha = 255;
    bool layered = false;
    bool in_draw = false;
    // Where the pointer entered, until the next motion: a motion to that same point was
    // already told.
    std::optional<Point> entered_at;
    Rect bounds;
    std::unique_ptr<BoundsRequests> requests;  // bounds asked of the X server
    AskedWhileMapping asked_while_mapping;
    std::vector<Rect> drawn;
    guint drag_watch = 0;
    // A move or resize the layer began on a press, asked of the manager once the pointer has moved
    // with the button held: a manager asked after a plain click (the button already up) may wait
    // for a release that never comes, holding the keyboard meanwhile (xfwm4, icewm).
    struct PendingDrag {
        std::optional<GdkWindowEdge> edge;  // none for a move
        int32_t button = 1;
        Point from;
        uint32_t time = 0;
        bool held = false;  // nothing to drag: never asked of the manager
    };
    std::optional<PendingDrag> pending_drag;
    guint hints_idle = 0;
    bool minimised = false;  // asked of or reported by the manager
    bool minimise_asked = false;  // by the program
};

class GtkBackend;
GtkBackend* g_backend = nullptr;

class GtkBackend : public NativeBackend {
public:
    ~GtkBackend() override {
        for (auto& [id, t] : timers_) g_source_remove(t);
        for (auto& [id, c] : cursors_) g_object_unref(c);
    }

    NativeWin* Get(WindowHandle h) {
        auto it = wins_.find(h.id);
        return it == wins_.end() ? nullptr : it->second.get();
    }
    void ApplyTransient(NativeWin* w) {
        NativeWin* owner = Get(w->flags.owner);
        gtk::ApplyTransient(w->window, w->flags, owner ? owner->window : nullptr, owner && owner->flags.topmost,
                            owner && owner->minimised);
    }
    void SetMinimised(NativeWin* w, bool minimised) {
        if (w->minimised == minimised) return;
        w->minimised = minimised;
        for (auto& [id, owned] : wins_) {
            if (owned->flags.owner != w->handle) continue;
            ApplyTransient(owned.get());
            if (minimised) BringBackTakenAlong(owned.get());
        }
    }
    bool BringBackTakenAlong(NativeWin* w) {
        NativeWin* owner = Get(w->flags.owner);
        return gtk::BringBackTakenAlong(w->window, w->flags, owner != nullptr, owner && owner->minimised,
                                        w->minimise_asked);
    }

    NativeWin* ByToplevel(GdkWindow* top) {
        for (auto& [id, w] : wins_)
            if (gtk_widget_get_window(w->window) == top) return w.get();
        return nullptr;
    }

    // ---- windows
    void CreateNativeWindow(WindowHandle h, const NativeWindowParams& p) override {
        auto w = std::make_unique<NativeWin>();
        w->handle = h;
        w->bounds = p.bounds;
        w->layered = p.flags.layered;
        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(w->window);
        GtkWindow* win = GTK_WINDOW(w->window);
        gtk_window_set_decorated(win, FALSE);
        gtk_widget_set_app_paintable(w->window, TRUE);
        gtk_window_set_title(win, ToUtf8(p.title).c_str());
        if (w->layered) {
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
                gtk_widget_set_visual(w->window, rgba);
        }
        w->overlay = gtk_overlay_new();
        w->area = gtk_drawing_area_new();
        w->fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(w->overlay), w->area);
        gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), w->fixed);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(w->overlay), w->fixed, TRUE);
        gtk_container_add(GTK_CONTAINER(w->window), w->overlay);
        gtk_widget_set_can_focus(w->area, TRUE);
        gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_SCROLL_MASK |
                                           GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                           GDK_FOCUS_CHANGE_MASK);
        NativeWin* raw = w.get();
        w->requests = std::make_unique<BoundsRequests>(
            [raw] { return ServerRectOf(raw->window); }, [raw](const Rect& b) { AskServerFor(raw->window, b); },
            [raw](const Rect& b) { raw->bounds = b; NativeEvents::Configure(raw->handle, b); });
        g_signal_connect(w->area, "draw", G_CALLBACK(OnDraw), raw);
        g_signal_connect(w->area, "button-press-event", G_CALLBACK(OnButton), raw);
        g_signal_connect(w->area, "button-release-event", G_CALLBACK(OnButton), raw);
        g_signal_connect(w->area, "motion-notify-event", G_CALLBACK(OnMotion), raw);
        g_signal_connect(w->area, "enter-notify-event", G_CALLBACK(OnEnter), raw);
        g_signal_connect(w->area, "leave-notify-event", G_CALLBACK(OnLeave), raw);
        g_signal_connect(w->area, "scroll-event", G_CALLBACK(OnScroll), raw);
        g_signal_connect(w->window, "key-press-event", G_CALLBACK(OnKey), raw);
        g_signal_connect(w->window, "key-release-event", G_CALLBACK(OnKey), raw);
        g_signal_connect(w->window, "focus-in-event", G_CALLBACK(OnFocus), raw);
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(OnFocus), raw);
        g_signal_connect(w->window, "configure-event", G_CALLBACK(OnConfigure), raw);
        g_signal_connect(w->window, "window-state-event", G_CALLBACK(OnWindowState), raw);
        g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDelete), raw);
        g_signal_connect(w->window, "map-event", G_CALLBACK(OnMap), raw);
        gtk_widget_show_all(w->overlay);
        gtk_window_move(win, p.bounds.left, p.bounds.top);
        gtk_window_resize(win, std::max(1, p.bounds.width()), std::max(1, p.bounds.height()));
        gtk_widget_realize(w->window);
        KeepShownThroughRelease(w->window);
        gtk_widget_grab_focus(w->area);

        w->im = gtk_im_multicontext_new();
        gtk_im_context_set_client_window(w->im, gtk_widget_get_window(w->area));
        g_signal_connect(w->im, "commit", G_CALLBACK(OnCommit), raw);
        g_signal_connect(w->im, "preedit-start", G_CALLBACK(OnPreeditStart), raw);
        g_signal_connect(w->im, "preedit-end", G_CALLBACK(OnPreeditEnd), raw);
        wins_[h.id] = std::move(w);
        SetFlags(h, p.flags);
    }

    void DestroyNativeWindow(WindowHandle h) override {
        auto it = wins_.find(h.id);
        if (it == wins_.end()) return;
        NativeWin* w = it->second.get();
        if (grab_window_ == h) Ungrab();
        if (capture_grab_ && capture_window_ == h) ReleaseCapture();
        if (w->drag_watch) g_source_remove(w->drag_watch);
        if (w->hints_idle) g_source_remove(w->hints_idle);
        w->tooltip.reset();
        g_signal_handlers_disconnect_by_data(w->im, w);
        gtk_im_context_set_client_window(w->im, nullptr);
        g_object_unref(w->im);
        gtk_widget_destroy(w->window);
        g_object_unref(w->window);
        wins_.erase(it);
    }

    void SetShowState(WindowHandle h, NativeShowState state, const Rect& bounds, bool activate) override {
        NativeWin* w = Get(h);
        if (!w) return;
        GtkWindow* win = GTK_WINDOW(w->window);
        if (state == NativeShowState::kHidden) {
            if (grab_window_ == h) Ungrab();
            gtk_widget_hide(w->window);
            w->asked_while_mapping.Hidden();
            return;
        }
        if (state == NativeShowState::kMinimized) {
            // Its pop-up leaves it first, so that the manager does not minimise that too.
            w->minimise_asked = true;
            SetMinimised(w, true);
            gtk_window_iconify(win);
            if (!gtk_widget_get_visible(w->window)) Show(w, false);
            return;
        }
        // Without a window manager nothing maximises or restores: the layer's rectangle is set
        // here, and a manager's own answer comes back as configure events. A manager keeps the
        // place and size a window had before it maximised it, which a move to the work area's
        // corner would overwrite; a restore's rectangle is asked for after the restore.
        w->minimise_asked = false;
        if (state == NativeShowState::kMaximized) {
            if (!ManagerMaximises()) MoveResize(w, bounds);
            gtk_window_maximize(win);
        } else {
            if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
            gtk_window_deiconify(win);
            MoveResize(w, bounds);
        }
        Show(w, activate);
        SetMinimised(w, false);
    }

    void SetBounds(WindowHandle h, const Rect& bounds) override {
        if (NativeWin* w = Get(h)) MoveResize(w, bounds);
    }

    void Restack(WindowHandle h, NativeStackOp op, WindowHandle sibling) override {
        NativeWin* w = Get(h);
        if (!w) return;
        // A manager may hand the keyboard on as a dialog is raised over the window that has it (xfwm4:
        // to the dialog or its owner).
        if (const WindowHandle focus = GetFocus(); w->flags.modal && focus && focus != h) {
            NativeWin* f = Get(focus);
            if (f && !f->flags.modal && IsWindowEnabled(focus)) give_back_.Raised(focus, g_get_monotonic_time());
        }
        NativeWin* s = op == NativeStackOp::kBelow ? Get(sibling) : nullptr;
        if (op != NativeStackOp::kBelow || s) RestackWindow(w->window, op, s ? s->window : nullptr);
        stack_.Asked();
    }

    void SetFlags(WindowHandle h, const NativeWindowFlags& f) override {
        NativeWin* w = Get(h);
        if (!w) return;
        const bool layer_changed = w->flags.topmost != f.topmost;
        w->flags = f;
        ApplyTransient(w);
        if (layer_changed) {
            for (auto& [id, owned] : wins_)
                if (owned->flags.owner == h) ApplyTransient(owned.get());
        }
        ApplyManagerHints(w->window, f, Get(f.owner) != nullptr);
        if (layer_changed && !f.topmost) LeaveAboveLayer(w->window, f);
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) {
            if (f.transparent) {
                cairo_region_t* empty = cairo_region_create();
                gdk_window_input_shape_combine_region(gw, empty, 0, 0);
                cairo_region_destroy(empty);
            } else {
                gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
            }
        }
    }

    void SetTitle(WindowHandle h, std::u16string_view title) override {
        if (NativeWin* w = Get(h)) gtk_window_set_title(GTK_WINDOW(w->window), ToUtf8(title).c_str());
    }

    void SetIcon(WindowHandle h, const std::string& png_path) override {
        NativeWin* w = Get(h);
        if (!w) return;
        GError* error = nullptr;
        if (!gtk_window_set_icon_from_file(GTK_WINDOW(w->window), png_path.c_str(), &error)) {
            Trace("window: icon " + png_path + " not loaded\n");
            if (error) g_error_free(error);
        }
    }

    void SetRegion(WindowHandle h, const RoundRectRegion* region) override {
        if (NativeWin* w = Get(h)) ApplyWindowShape(w->window, region);
    }

    void SetSizeHints(WindowHandle h, Size min_size, Size max_size) override {
        NativeWin* w = Get(h);
        if (!w) return;
        // The tracking sizes bound the user's resizing, as on Windows, not a size the program set:
        // a manager that holds a window to its hints would grow it past what the layer placed
        // and painted.
        GdkGeometry g{};
        g.min_width = std::max(1, std::min(min_size.cx, w->bounds.width()));
        g.min_height = std::max(1, std::min(min_size.cy, w->bounds.height()));
        g.max_width = max_size.cx > 0 ? max_size.cx : G_MAXSHORT;
        g.max_height = max_size.cy > 0 ? max_size.cy : G_MAXSHORT;
        gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &g,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }

    void Present(WindowHandle h, const Rect& rect, cairo_surface_t*, bool, uint8_t alpha) override {
        NativeWin* w = Get(h);
        if (!w) return;
        w->alpha = alpha;
        // Inside the draw handler the painted pixels go out when it blits; elsewhere ask for a frame.
        if (!w->in_draw) gtk_widget_queue_draw_area(w->area, rect.left, rect.top, rect.width(), rect.height());
    }

    void RequestPaint(WindowHandle h) override {
        NativeWin* w = Get(h);
        if (!w) return;
        Rect r;
        if (GetUpdateRect(h, &r, false))
            gtk_widget_queue_draw_area(w->area, r.left, r.top, r.width(), r.height());
    }

    void Focus(WindowHandle h) override {
        NativeWin* w = Get(h);
        if (!w) return;
        if (grab_window_ && grab_window_ != h) Ungrab();
        if (BoxTakesTheKeyboard()) return;
        echoes_.Asked(h, g_get_monotonic_time());
        // A child widget of the container that holds the window's keyboard (a page's view, given
        // it as the window took the focus) keeps it: the window's own input gets it otherwise.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->window));
        if (!focus || !gtk_widget_is_ancestor(focus, w->fixed)) gtk_widget_grab_focus(w->area);
        if (gtk_widget_get_visible(w->window) && !w->flags.no_activate) {
            // The keyboard moves on: a window that takes it only when clicked stops accepting the
            // manager's offers of it, which may still come for an earlier activation (fluxbox
            // offers it for the click's own) and would take it back from this one.
            for (auto& [id, other] : wins_)
                if (other.get() != w && TakesFocusOnlyWhenClicked(other->flags, Get(other->flags.owner) != nullptr))
                    gtk_window_set_accept_focus(GTK_WINDOW(other->window), FALSE);
            ActivateNativeWindow(w->window);
            if (w->flags.popup && grab_window_ != h) GrabForPopup(w);
        }
    }

    bool HoldsKeyboard(WindowHandle h) override {
        NativeWin* w = Get(h);
        return w && gtk_window_has_toplevel_focus(GTK_WINDOW(w->window));
    }

    void BeginMoveDrag(WindowHandle h, int32_t button, Point p, uint32_t time) override {
        NativeWin* w = Get(h);
        if (!w) return;
        w->pending_drag = NativeWin::PendingDrag{std::nullopt, button, p, time};
        WatchDrag(w);
    }

    void BeginResizeDrag(WindowHandle h, int32_t edge, int32_t button, Point p, uint32_t time) override {
        NativeWin* w = Get(h);
        if (!w) return;
        w->pending_drag = NativeWin::PendingDrag{EdgeOf(edge), button, p, time, edge == HTNOWHERE};
        WatchDrag(w);
    }

    // ---- pointer and desktop
    void SetCapture(WindowHandle h) override {
        NativeWin* w = Get(h);
        if (!w) return;
        capture_window_ = h;
        // While a button is held GTK's implicit grab already is the capture.
        GdkModifierType mask{};
        gdk_device_get_state(Pointer(), gtk_widget_get_window(w->area), nullptr, &mask);
        if (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return;
        GdkWindow* gw = gtk_widget_get_window(w->area);
        if (gw && gdk_seat_grab(Seat(), gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                                nullptr) == GDK_GRAB_SUCCESS)
            capture_grab_ = true;
    }

    void ReleaseCapture() override {
        capture_window_ = WindowHandle();
        if (!capture_grab_) return;
        capture_grab_ = false;
        gdk_seat_ungrab(Seat());
    }

    void SetCursor(WindowHandle h, int32_t id) override {
        GdkCursor* cursor = Cursor(id);
        if (NativeWin* w = Get(h)) {
            if (GdkWindow* gw = gtk_widget_get_window(w->area)) gdk_window_set_cursor(gw, cursor);
            return;
        }
        for (auto& [wid, w] : wins_)
            if (GdkWindow* gw = gtk_widget_get_window(w->area)) gdk_window_set_cursor(gw, cursor);
    }

    Point CursorPosition() override {
        gint x = 0, y = 0;
        gdk_device_get_position(Pointer(), nullptr, &x, &y);
        return Point{x, y};
    }

    std::vector<MonitorInfo> Monitors() override { return DisplayMonitors(); }
    std::vector<Rect> MonitorRects() override { return DisplayMonitorRects(); }

    bool Compositing() override {
        // GDK follows the owner of the screen's _NET_WM_CM_S<n> selection.
        GdkScreen* screen = gdk_screen_get_default();
        return screen && gdk_screen_is_composited(screen);
    }

    WindowHandle WindowFromPoint(Point p) override {
        // Where the pointer is, X knows best (a foreign window above ours gives none).
        if (CursorPosition() == p) {
            GdkWindow* under = gdk_device_get_window_at_position(Pointer(), nullptr, nullptr);
            if (!under) return WindowHandle();
            NativeWin* w = ByToplevel(gdk_window_get_toplevel(under));
            return w ? w->handle : WindowHandle();
        }
        for (WindowHandle h = GetTopWindow(); h; h = GetWindow(h, GW_HWNDNEXT)) {
            if (!IsWindowVisible(h) || IsIconic(h)) continue;
            if (GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT) continue;
            Rect r;
            if (GetWindowRect(h, &r) && r.Contains(p)) return h;
        }
        return WindowHandle();
    }

    uint32_t DoubleClickTime() override {
        gint ms = 400;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
        return static_cast<uint32_t>(ms);
    }

    int32_t DoubleClickDistance() override {
        gint px = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &px, nullptr);
        return px;
    }

    // ---- services
    std::u16string ClipboardText() override {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::u16string out = ToUtf16(text);
        g_free(text);
        return out;
    }

    bool SetClipboardText(std::u16string_view text) override {
        const std::string utf8 = ToUtf8(text);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
        return true;
    }

    void SetImeCompositionRect(WindowHandle h, const Rect& caret) override {
        NativeWin* w = Get(h);
        if (!w) return;
        GdkRectangle r{caret.left, caret.top, std::max(1, caret.width()), std::max(1, caret.height())};
        gtk_im_context_set_cursor_location(w->im, &r);
    }

    bool FilterKeyThroughIme(WindowHandle h, void* native) override {
        NativeWin* w = Get(h);
        if (!w || !native) return false;
        return gtk_im_context_filter_keypress(w->im, reinterpret_cast<GdkEventKey*>(native)) != FALSE;
    }

    void ShowTooltip(WindowHandle h, const TooltipInfo& info) override {
        NativeWin* w = Get(h);
        if (!w) return;
        if (info.text.empty()) {
            HideTooltip(h);
            return;
        }
        if (!w->tooltip) w->tooltip = std::make_unique<TooltipPopup>();
        const Point cursor = CursorPosition();
        Point origin{0, 0};
        ClientToScreen(h, &origin);
        const Rect tool{info.tool.left + origin.x, info.tool.top + origin.y, info.tool.right + origin.x,
                        info.tool.bottom + origin.y};
        const Rect work = WorkAreaAt(Point{cursor.x >= tool.left && cursor.x < tool.right ? cursor.x : tool.left,
                                           tool.bottom});
        w->tooltip->Show(w->window, ToUtf8(info.text), tool, cursor, work, info.max_width);
    }

    void HideTooltip(WindowHandle h) override {
        NativeWin* w = Get(h);
        if (w && w->tooltip) w->tooltip->Hide();
    }

    int32_t MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type) override {
        const std::string body = ToUtf8(text);
        const std::string title = ToUtf8(caption);
        Trace(title + ": " + body + "\n");
        NativeWin* o = Get(owner);
        return RunMessageBox(o ? GTK_WINDOW(o->window) : nullptr, body, title, type);
    }

    void EndMessageBoxes() override { EndWaitingBoxes(); }

    // ---- time
    int64_t NowNs() override { return g_get_monotonic_time() * 1000; }

    void StartTimer(uint64_t id, uint32_t period_ms) override {
        StopTimer(id);
        GSource* source = g_timeout_source_new(std::max<uint32_t>(period_ms, 1));
        auto* data = new uint64_t(id);
        g_source_set_callback(source, OnTimer, data, [](gpointer p) { delete static_cast<uint64_t*>(p); });
        GMainContext* context = g_main_context_ref_thread_default();
        timers_[id] = g_source_attach(source, context);
        g_main_context_unref(context);
        g_source_unref(source);
    }

    void StopTimer(uint64_t id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        GMainContext* context = g_main_context_ref_thread_default();
        if (GSource* s = g_main_context_find_source_by_id(context, it->second)) g_source_destroy(s);
        g_main_context_unref(context);
        timers_.erase(it);
    }

    std::map<uint64_t, std::unique_ptr<NativeWin>> wins_;

private:
    static GdkSeat* Seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }
    static GdkDevice* Pointer() { return gdk_seat_get_pointer(Seat()); }

    GdkCursor* Cursor(int32_t id) {
        auto it = cursors_.find(id);
        if (it != cursors_.end()) return it->second;
        GdkCursor* c = gdk_cursor_new_from_name(gdk_display_get_default(), CursorName(id));
        if (!c) c = gdk_cursor_new_from_name(gdk_display_get_default(), "default");
        cursors_[id] = c;
        return c;
    }

    void MoveResize(NativeWin* w, const Rect& b) {
        if (b.width() != w->bounds.width() || b.height() != w->bounds.height()) ScheduleHints(w);
        w->bounds = b;
        w->requests->Asked(b);
        w->asked_while_mapping.Asked(b);
        gtk_window_move(GTK_WINDOW(w->window), b.left, b.top);
        gtk_window_resize(GTK_WINDOW(w->window), std::max(1, b.width()), std::max(1, b.height()));
    }

    void Show(NativeWin* w, bool activate) {
        w->asked_while_mapping.Shown(gtk_widget_get_mapped(w->window));
        gtk_window_set_focus_on_map(GTK_WINDOW(w->window), activate && !w->flags.no_activate && !w->flags.kept_below);
        if (activate && !w->flags.no_activate) {
            ActivateNativeWindow(w->window);
            if (w->flags.popup) GrabForPopup(w);
        } else {
            gtk_widget_show(w->window);
        }
    }

    // A popup that takes the focus also takes the pointer, with owner events: a press outside
    // this process's windows then reaches it and ends it (H28).
    void GrabForPopup(NativeWin* w) {
        // On the drawing area's window, so that presses outside reach the area's handler.
        GdkWindow* gw = gtk_widget_get_window(w->area);
        if (!gw || !gdk_window_is_viewable(gw)) return;
        const GdkGrabStatus status =
            gdk_seat_grab(Seat(), gw, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr);
        if (status == GDK_GRAB_SUCCESS)
            grab_window_ = w->handle;
        else
            Trace("window: popup pointer grab refused (" + std::to_string(static_cast<int>(status)) + ")\n");
    }

public:
    // After a size change the window's WM_GETMINMAXINFO is asked again, once the change is done.
    void ScheduleHints(NativeWin* w) {
        if (w->hints_idle) return;
        w->hints_idle = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* win = static_cast<NativeWin*>(data);
                win->hints_idle = 0;
                NativeEvents::RefreshSizeHints(win->handle);
                return G_SOURCE_REMOVE;
            },
            w);
    }

    void Ungrab() {
        if (!grab_window_) return;
        grab_window_ = WindowHandle();
        gdk_seat_ungrab(Seat());
    }
    WindowHandle grab_window_;

private:
    void WatchDrag(NativeWin* w) {
        if (w->drag_watch) g_source_remove(w->drag_watch);
        w->drag_watch = g_timeout_add(16, OnDragWatch, w);
    }

    static gboolean OnDragWatch(gpointer data) {
        auto* w = static_cast<NativeWin*>(data);
        GdkModifierType mask{};
        gdk_device_get_state(Pointer(), gtk_widget_get_window(w->window), nullptr, &mask);
        if (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return G_SOURCE_CONTINUE;
        w->drag_watch = 0;
        w->pending_drag.reset();
        NativeEvents::DragEnd(w->handle);
        return G_SOURCE_REMOVE;
    }

    static gboolean OnTimer(gpointer data) {
        NativeEvents::Timer(*static_cast<uint64_t*>(data));
        return G_SOURCE_CONTINUE;
    }

    // ---- signal handlers
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, NativeWin* w) {
        const WindowHandle h = w->handle;
        w->in_draw = true;
        NativeEvents::Paint(h);
        if (!g_backend || !g_backend->Get(h)) return TRUE;
        w->in_draw = false;
        cairo_surface_t* backing = GetWindowSurface(h);
        if (!backing) return FALSE;
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        w->drawn.push_back(Rect{Round(x1), Round(y1), Round(x2), Round(y2)});
        if (w->drawn.size() > 64) w->drawn.erase(w->drawn.begin());
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backing, 0, 0);
        if (w->layered)
            cairo_paint_with_alpha(cr, w->alpha / 255.0);
        else
            cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
    }

    static void FillPointer(RawPointerEvent& e, double x, double y, double xr, double yr, guint state, guint32 time,
                            GdkEvent* native) {
        e.client = Point{Round(x), Round(y)};
        e.screen = Point{Round(xr), Round(yr)};
        e.modifiers = Modifiers(state);
        e.time = time;
        e.native = native;
    }

    // While a popup holds the pointer every event comes to it; one over another window of the
    // process belongs to that window, as on Windows. Fills the event's client point for the
    // window it belongs to.
    static WindowHandle Route(NativeWin* w, RawPointerEvent& e) {
        const WindowHandle h = w->handle;
        if (g_backend->grab_window_ != h) return h;
        Rect r;
        GetWindowRect(h, &r);
        if (r.Contains(e.screen)) return h;
        const WindowHandle other = g_backend->WindowFromPoint(e.screen);
        if (!other) return WindowHandle();  // outside every window of the process
        Rect o;
        GetWindowRect(other, &o);
        e.client = Point{e.screen.x - o.left, e.screen.y - o.top};
        return other;
    }

    static gboolean OnButton(GtkWidget*, GdkEventButton* ev, NativeWin* w) {
        if (ev->type != GDK_BUTTON_PRESS && ev->type != GDK_BUTTON_RELEASE) return TRUE;  // the core counts clicks
        if (ev->button < 1 || ev->button > 3) return FALSE;
        // A drag's press released where it was: no control sees the release, as none does one the
        // manager took (the watch ends the drag).
        if (w->pending_drag && ev->type == GDK_BUTTON_RELEASE) {
            w->pending_drag.reset();
            return TRUE;
        }
        RawButtonEvent e;
        FillPointer(e, ev->x, ev->y, ev->x_root, ev->y_root, ev->state, ev->time, reinterpret_cast<GdkEvent*>(ev));
        e.button = static_cast<int32_t>(ev->button);
        e.press = ev->type == GDK_BUTTON_PRESS;
        const WindowHandle popup = w->handle;
        const WindowHandle target = Route(w, e);
        if (NativeWin* t = e.press ? g_backend->Get(target) : nullptr) {
            if (TakesFocusOnlyWhenClicked(t->flags, g_backend->Get(t->flags.owner) != nullptr) &&
                keyboard::PressGivesIt(g_backend->Describe(t)))
                TakeFocusOnClick(t->window, ev->time);
        }
        if (!target) {
            // A press outside every window of the process ends the popup's focus.
            if (e.press) {
                g_backend->Ungrab();
                NativeEvents::Focus(popup, false);
            }
            return TRUE;
        }
        NativeEvents::Button(target, e);
        return TRUE;
    }

public:
    // Pointer input for a view inside one of the windows (a page) passes that window's gate before
    // GTK hands it on; the drawing area's own reaches the layer through its handlers.
    bool LetsThrough(const GdkEvent& ev) {
        if (!IsPointerEvent(ev.type) || !ev.any.window) return true;
        if (ev.type == GDK_BUTTON_PRESS) give_back_.UserActed();
        NativeWin* w = ByToplevel(gdk_window_get_toplevel(ev.any.window));
        if (!w) return true;
        const bool enabled = IsWindowEnabled(w->handle);
        const GdkEventButton& b = ev.button;
        // A window pressed anywhere, on its page too, takes the keyboard where no manager gives it.
        if (ev.type == GDK_BUTTON_PRESS && !BoxTakesTheKeyboard())
            TakeFocusOnPress(w->window, keyboard::PressGivesIt(Describe(w)), b);
        if (ev.any.window == gtk_widget_get_window(w->area)) return true;
        // A drag of the frame is the frame's, also where the pointer crosses the page before the
        // manager takes it.
        if (w->drag_watch) return false;
        if (w->view_input.Passes(ev, enabled)) return true;
        // The layer hears of a press on a disabled window's page all the same, so that the window
        // it waits for takes the keyboard also where no manager focuses the window clicked.
        if (ev.type == GDK_BUTTON_PRESS && b.button >= 1 && b.button <= 3) TellPressOnPage(w, b);
        return false;
    }

private:
    static void TellPressOnPage(NativeWin* w, const GdkEventButton& b) {
        Rect r;
        GetWindowRect(w->handle, &r);
        RawButtonEvent e;
        FillPointer(e, b.x_root - r.left, b.y_root - r.top, b.x_root, b.y_root, b.state, b.time, nullptr);
        e.button = static_cast<int32_t>(b.button);
        e.press = true;
        NativeEvents::Button(w->handle, e);
    }

    static gboolean OnMotion(GtkWidget* area, GdkEventMotion* ev, NativeWin* w) {
        // A press that began a drag moves no control: past the threshold the manager takes over.
        if (const auto& d = w->pending_drag) {
            const Point at{Round(ev->x_root), Round(ev->y_root)};
            if (d->held || !gtk_drag_check_threshold(area, d->from.x, d->from.y, at.x, at.y)) return TRUE;
            GtkWindow* win = GTK_WINDOW(w->window);
            if (d->edge)
                gtk_window_begin_resize_drag(win, *d->edge, d->button, d->from.x, d->from.y, d->time);
            else
                gtk_window_begin_move_drag(win, d->button, d->from.x, d->from.y, d->time);
            w->pending_drag.reset();
            return TRUE;
        }
        RawPointerEvent e;
        FillPointer(e, ev->x, ev->y, ev->x_root, ev->y_root, ev->state, ev->time, reinterpret_cast<GdkEvent*>(ev));
        if (std::exchange(w->entered_at, std::nullopt) == e.screen) return TRUE;
        if (const WindowHandle target = Route(w, e)) NativeEvents::Motion(target, e);
        return TRUE;
    }

    // The pointer coming in is a move to where it entered, as on Windows: a jump (from the page,
    // a child widget's own window, onto the header) brings the enter and no motion, so hover
    // tracking would start only at the next move.
    static gboolean OnEnter(GtkWidget*, GdkEventCrossing* ev, NativeWin* w) {
        if (ev->detail == GDK_NOTIFY_INFERIOR || ev->mode != GDK_CROSSING_NORMAL) return FALSE;
        RawPointerEvent e;
        FillPointer(e, ev->x, ev->y, ev->x_root, ev->y_root, ev->state, ev->time, reinterpret_cast<GdkEvent*>(ev));
        w->entered_at = e.screen;
        if (const WindowHandle target = Route(w, e)) NativeEvents::Motion(target, e);
        return FALSE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* ev, NativeWin* w) {
        if (ev->detail == GDK_NOTIFY_INFERIOR || ev->mode != GDK_CROSSING_NORMAL) return FALSE;
        RawPointerEvent e;
        FillPointer(e, ev->x, ev->y, ev->x_root, ev->y_root, ev->state, ev->time, reinterpret_cast<GdkEvent*>(ev));
        NativeEvents::Leave(w->handle, e);
        return FALSE;
    }

    static gboolean OnScroll(GtkWidget*, GdkEventScroll* ev, NativeWin* w) {
        RawScrollEvent e;
        FillPointer(e, ev->x, ev->y, ev->x_root, ev->y_root, ev->state, ev->time, reinterpret_cast<GdkEvent*>(ev));
        switch (ev->direction) {
            case GDK_SCROLL_UP: e.delta_y = WHEEL_DELTA; break;
            case GDK_SCROLL_DOWN: e.delta_y = -WHEEL_DELTA; break;
            case GDK_SCROLL_LEFT: e.delta_x = -WHEEL_DELTA; break;
            case GDK_SCROLL_RIGHT: e.delta_x = WHEEL_DELTA; break;
            case GDK_SCROLL_SMOOTH:
                // GDK's smooth deltas are notches, positive down and to the right.
                e.delta_y = Round(-ev->delta_y * WHEEL_DELTA);
                e.delta_x = Round(ev->delta_x * WHEEL_DELTA);
                break;
        }
        if (const WindowHandle target = Route(w, e)) NativeEvents::Scroll(target, e);
        return TRUE;
    }

    static gboolean OnKey(GtkWidget* window, GdkEventKey* ev, NativeWin* w) {
        // The user at the keyboard (Alt of an Alt+Tab): the manager's next move is the user's.
        if (ev->type == GDK_KEY_PRESS) g_backend->give_back_.UserTyped();
        // Keys for where the layer gave the keyboard reach the child holding its keys (a page's view).
        NativeWin* asked = g_backend->Get(GivenByLastPress());
        const bool follows = asked && g_backend->echoes_.Pending(asked->handle, g_get_monotonic_time()) &&
                             gtk_window_get_accept_focus(GTK_WINDOW(asked->window));
        const WindowHandle goes_to = keyboard::KeysGoTo(w->handle, IsWindowEnabled(w->handle), GetFocus(), follows);
        if (goes_to != w->handle) {
            NativeWin* to = g_backend->Get(goes_to);
            if (!to || !gtk_widget_get_window(to->window)) return TRUE;
            GdkEvent* moved = gdk_event_copy(reinterpret_cast<GdkEvent*>(ev));
            g_object_unref(moved->key.window);
            moved->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(to->window)));
            gtk_widget_event(to->window, moved);
            gdk_event_free(moved);
            return TRUE;
        }
        // A child widget of the container (a browser view) with the GTK focus takes its keys.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        if (focus && focus != w->area && gtk_widget_is_ancestor(focus, w->fixed)) return FALSE;
        RawKeyEvent e;
        e.press = ev->type == GDK_KEY_PRESS;
        e.keysym = ev->keyval;
        e.keycode = ev->hardware_keycode;
        e.modifiers = Modifiers(ev->state);
        e.time = ev->time;
        e.native = ev;
        NativeEvents::Key(w->handle, e);
        return TRUE;
    }

    static gboolean OnFocus(GtkWidget*, GdkEventFocus* ev, NativeWin* w) {
        const WindowHandle h = w->handle;
        if (ev->in)
            gtk_im_context_focus_in(w->im);
        else
            gtk_im_context_focus_out(w->im);
        if (!ev->in && TakesFocusOnlyWhenClicked(w->flags, g_backend->Get(w->flags.owner) != nullptr))
            gtk_window_set_accept_focus(GTK_WINDOW(w->window), FALSE);
        if (ev->in && g_backend->GivesTheKeysBack(w)) return FALSE;
        if (g_backend->echoes_.IsEcho(h, ev->in != 0, GetFocus(), g_get_monotonic_time())) return FALSE;
        if (!ev->in && g_backend->grab_window_ == h) g_backend->Ungrab();
        // The keyboard the program gave back comes without a raise.
        const bool given_back = ev->in && g_backend->given_back_to_ == h;
        if (given_back) g_backend->given_back_to_ = WindowHandle();
        NativeEvents::Focus(h, ev->in != 0, !given_back);
        if (ev->in) BoxTakesTheKeyboard();
        return FALSE;
    }

public:
    // The manager's answer to a restack of ours, not the user's choice: the keyboard goes back.
    bool GivesTheKeysBack(NativeWin* to) {
        NativeWin* w = Get(give_back_.Holder());
        if (!w || w == to) return false;
        NativeWin* over = Get(WindowFromPoint(CursorPosition()));
        const WindowHandle back = give_back_.Answer(
            !IsWindowEnabled(to->handle) || to->flags.modal, over ? Describe(over) : KeyboardWindow{}, GetFocus(),
            IsWindowEnabled(w->handle) && gtk_widget_get_visible(w->window), g_get_monotonic_time());
        if (!back || !TakeFocusBack(w->window)) return false;
        given_back_to_ = back;
        return true;
    }

    KeyboardWindow Describe(NativeWin* w) {
        return KeyboardWindow{w->handle, gtk_widget_get_visible(w->window) != FALSE, IsWindowEnabled(w->handle),
                              w->minimised, w->flags.no_activate};
    }

private:
    static gboolean OnConfigure(GtkWidget* window, GdkEventConfigure* ev, NativeWin* w) {
        gint x = ev->x, y = ev->y;
        if (GdkWindow* gw = gtk_widget_get_window(window)) gdk_window_get_origin(gw, &x, &y);
        const Rect bounds{x, y, x + ev->width, y + ev->height};
        if (const std::optional<Rect> again = w->asked_while_mapping.AskAgain(bounds)) {
            g_backend->MoveResize(w, *again);
            // The manager's old rectangle may have reached the window as news before the map; its
            // answer to this request will come as an echo, which tells nobody.
            NativeEvents::Configure(w->handle, *again);
            return FALSE;
        }
        // An echo of a rectangle the layer asked for is not news; anything else came from the
        // window manager or the user.
        if (w->requests->IsAnswer(bounds)) return FALSE;
        if (bounds.width() != w->bounds.width() || bounds.height() != w->bounds.height()) g_backend->ScheduleHints(w);
        w->bounds = bounds;
        NativeEvents::Configure(w->handle, bounds);
        return FALSE;
    }

    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* ev, NativeWin* w) {
        if (!(ev->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED))) return FALSE;
        const RawWindowState state = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED)   ? RawWindowState::kMinimized
                                     : (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) ? RawWindowState::kMaximized
                                                                                           : RawWindowState::kNormal;
        if (g_backend && (ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
            if (state == RawWindowState::kMinimized && g_backend->BringBackTakenAlong(w)) return FALSE;
            g_backend->SetMinimised(w, state == RawWindowState::kMinimized);
        }
        NativeEvents::WindowState(w->handle, state);
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, NativeWin* w) {
        NativeEvents::CloseRequest(w->handle);
        return TRUE;  // the window goes only through DestroyWindow
    }

    static gboolean OnMap(GtkWidget* widget, GdkEvent*, NativeWin* w) {
        // A map that a later hide overtook (the server's own, or a manager's that framed the
        // window again): GTK hides it again, and it stays hidden for the layer too.
        if (!gtk_widget_get_mapped(widget)) return FALSE;
        w->asked_while_mapping.Mapped();
        // Shapes and input shapes need the X window; set them again once it is mapped.
        g_backend->SetFlags(w->handle, w->flags);
        NativeEvents::Map(w->handle, true);
        return FALSE;
    }

    static void OnCommit(GtkIMContext*, const gchar* text, NativeWin* w) {
        if (text) NativeEvents::ImeCommit(w->handle, text);
    }
    static void OnPreeditStart(GtkIMContext*, NativeWin* w) { NativeEvents::PreeditStart(w->handle); }
    static void OnPreeditEnd(GtkIMContext*, NativeWin* w) { NativeEvents::PreeditEnd(w->handle); }

    std::map<uint64_t, guint> timers_;
    std::map<int32_t, GdkCursor*> cursors_;
    WindowHandle capture_window_;
    bool capture_grab_ = false;
    keyboard::FocusEchoes echoes_;
    keyboard::GiveBack give_back_;
    WindowHandle given_back_to_;  // until its focus-in
    StackRequests stack_{[this] { return ServerStacking([this](WindowHandle h) -> GtkWidget* {
                             NativeWin* w = Get(h);
                             return w && !w->flags.kept_below && !w->minimised ? w->window : nullptr; }); },
                         [this](WindowHandle h) { Restack(h, NativeStackOp::kTop, WindowHandle()); }};
};

// Every event of the display, before GTK hands it on.
void OnDisplayEvent(GdkEvent* ev, gpointer) {
    if (!g_backend || g_backend->LetsThrough(*ev)) gtk_main_do_event(ev);
}

}  // namespace

bool OpenDisplay() {
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr);
}

void FlushDisplay() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void SyncDisplay() {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

bool Initialize() {
    if (g_backend) return true;
    if (!OpenDisplay()) {
        Trace("window: cannot open the X display\n");
        return false;
    }
    g_backend = new GtkBackend();
    InstallNativeBackend(g_backend);
    gdk_event_handler_set(OnDisplayEvent, nullptr, nullptr);
    FollowWorkArea();
    return true;
}

void Shutdown() {
    if (!g_backend) return;
    StopFollowingWorkArea();
    gdk_event_handler_set([](GdkEvent* ev, gpointer) { gtk_main_do_event(ev); }, nullptr, nullptr);
    UninstallNativeBackend();
    delete g_backend;
    g_backend = nullptr;
}

GtkWidget* ChildContainer(WindowHandle window) {
    if (!g_backend) return nullptr;
    NativeWin* w = g_backend->Get(window);
    return w ? w->fixed : nullptr;
}

GtkWidget* NativeWindow(WindowHandle window) {
    if (!g_backend) return nullptr;
    NativeWin* w = g_backend->Get(window);
    return w ? w->window : nullptr;
}

GdkEvent* CurrentGdkEvent() { return static_cast<GdkEvent*>(CurrentNativeEvent()); }

std::vector<Rect> DrawnRectsForTesting(WindowHandle window) {
    NativeWin* w = g_backend ? g_backend->Get(window) : nullptr;
    return w ? w->drawn : std::vector<Rect>();
}

void ClearDrawnRectsForTesting(WindowHandle window) {
    if (NativeWin* w = g_backend ? g_backend->Get(window) : nullptr) w->drawn.clear();
}

}  // namespace platform::gtk
