/*
 * Runs a WebKitWebView inside a GtkOffscreenWindow, so a page can live in a control that paints
 * itself. Input arrives through the OffscreenHost calls, is turned into GDK events aimed at the
 * view's own GdkWindow and delivered by Send, which queues them for a moment around a double
 * click. Output goes the other way: damage on the offscreen window schedules one idle copy, and
 * that hands the frame to the BrowserHandler. Cursor changes and the menus of select elements
 * reach the host side through WebKit signals. Make must run before other use, and SetBrowser
 * before frames or cursor changes can be reported, since both are dropped while no browser is set.
 */
#include "browser/engine/offscreen_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/engine/browser_client.h"
#include "browser/engine/web_view_browser.h"
#include "platform/window/window_defs.h"

namespace vux_comp {

namespace {

// After GTK's own redraw, so that every damage of one frame is copied once.
constexpr int kCopyPriority = GDK_PRIORITY_REDRAW + 1;

// Translates bit by bit, so flags combine: Shift with the left button held gives GDK_SHIFT_MASK |
// GDK_BUTTON1_MASK. Alt is Mod1 and Num Lock is Mod2, the usual X11 assignment. Flags without a
// line here are dropped.
guint StateOf(uint32_t flags) {
    guint state = 0;
    if (flags & EVENTFLAG_SHIFT_DOWN) state |= GDK_SHIFT_MASK;
    if (flags & EVENTFLAG_CONTROL_DOWN) state |= GDK_CONTROL_MASK;
    if (flags & EVENTFLAG_ALT_DOWN) state |= GDK_MOD1_MASK;
    if (flags & EVENTFLAG_CAPS_LOCK_ON) state |= GDK_LOCK_MASK;
    if (flags & EVENTFLAG_NUM_LOCK_ON) state |= GDK_MOD2_MASK;
    if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) state |= GDK_BUTTON1_MASK;
    if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) state |= GDK_BUTTON2_MASK;
    if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) state |= GDK_BUTTON3_MASK;
    return state;
}

// GDK numbers buttons 1 left, 2 middle, 3 right; whatever is neither middle nor right counts as
// left.
guint ButtonOf(MouseButtonType button) {
    switch (button) {
        case MBT_MIDDLE: return 2;
        case MBT_RIGHT: return 3;
        default: return 1;
    }
}

// Signal handlers and idle callbacks get a plain pointer to this object, so it must stay at one
// address, and the destructor has to withdraw what could still call it.
class OffscreenView : public OffscreenHost {
public:
    explicit OffscreenView(std::weak_ptr<BrowserHandler> handler) : handler_(std::move(handler)) {}

    ~OffscreenView() override {
        // The menu goes first, while the members its closing works on are still intact.
        CloseOptionMenu();
        // A pending idle source would otherwise run with a pointer to a destroyed object.
        if (copy_source_) g_source_remove(copy_source_);
        if (deferred_source_) g_source_remove(deferred_source_);
        // Events still waiting were never sent, so nobody else will free them or the window
        // reference each holds.
        for (GdkEvent* e : deferred_) gdk_event_free(e);
        if (view_) {
            // The view can outlive this object through references held elsewhere, so its handlers
            // are taken off before ours is given up.
            for (gulong id : view_signals_)
                if (g_signal_handler_is_connected(view_, id)) g_signal_handler_disconnect(view_, id);
            g_object_unref(view_);
        }
        if (window_) {
            if (g_signal_handler_is_connected(window_, damage_signal_)) g_signal_handler_disconnect(window_, damage_signal_);
            // Destroying a toplevel makes GTK drop its own reference; the one taken in Make keeps
            // the pointer valid until the unref that follows.
            gtk_widget_destroy(window_);
            g_object_unref(window_);
        }
        if (frame_) cairo_surface_destroy(frame_);
    }

    // Takes a strong reference to the view and builds the offscreen window around it. To be called
    // once: a second call would overwrite the references held.
    bool Make(WebKitWebView* view) {
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
        const GdkRGBA clear{0, 0, 0, 0};
        // A fully transparent background, together with the RGBA visual below, lets the alpha of
        // the page reach the copied frame.
        webkit_web_view_set_background_color(view_, &clear);
        window_ = GTK_WIDGET(g_object_ref_sink(gtk_offscreen_window_new()));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
            gtk_widget_set_visual(window_, rgba);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // The size is set before the window is shown, so the first layout already has it. No
        // browser is set yet at this point, so GetViewRect is called with a null one.
        ApplySize();
        damage_signal_ = g_signal_connect(window_, "damage-event", G_CALLBACK(&OffscreenView::OnDamage), this);
        view_signals_.push_back(
            g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(&OffscreenView::OnMouseTarget), this));
        view_signals_.push_back(
            g_signal_connect(view_, "show-option-menu", G_CALLBACK(&OffscreenView::OnShowOptionMenu), this));
        gtk_widget_show_all(window_);
        return true;
    }

    // Kept weakly, so the view does not hold its browser alive.
    void SetBrowser(const std::shared_ptr<WebViewBrowser>& browser) { browser_ = browser; }

    // ---- OffscreenHost
    void SendMouseClickEvent(const MouseEvent& event, MouseButtonType button, bool mouse_up, int click_count) override {
        // The view counts clicks itself, by button, time and distance from the press before, and
        // drops GDK's double-press events: a double click is a plain press right after the last.
        GdkEvent* e = NewEvent(mouse_up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
        if (!e) return;
        e->button.button = ButtonOf(button);
        e->button.state = StateOf(event.modifiers);
        Place(event, &e->button.x, &e->button.y, &e->button.x_root, &e->button.y_root);
        if (!mouse_up) {
            // A press is dated one millisecond after the last whatever time really passed, so the
            // view's own count sees a double click: a first press at 5000 makes the second 5001
            // and the third of a triple click 5002. GDK_CURRENT_TIME means no dated press came
            // before, and then the time stays as NewEvent set it.
            if (click_count >= 2 && last_press_time_ != GDK_CURRENT_TIME) e->button.time = last_press_time_ + 1;
            last_press_time_ = e->button.time;
            // The view ignores a press while GDK's own double press is queued behind it: this one
            // waits until the queue has gone by, and what follows waits behind it.
            if (click_count >= 2) Defer();
        }
        Send(e);
    }

    // Leaving is a crossing event of its own type in GDK, with its fields in another struct of the
    // event union, hence the two branches.
    void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override {
        GdkEvent* e = NewEvent(mouse_leave ? GDK_LEAVE_NOTIFY : GDK_MOTION_NOTIFY);
        if (!e) return;
        if (mouse_leave) {
            e->crossing.mode = GDK_CROSSING_NORMAL;
            e->crossing.detail = GDK_NOTIFY_ANCESTOR;
            e->crossing.state = StateOf(event.modifiers);
            Place(event, &e->crossing.x, &e->crossing.y, &e->crossing.x_root, &e->crossing.y_root);
        } else {
            e->motion.state = StateOf(event.modifiers);
            Place(event, &e->motion.x, &e->motion.y, &e->motion.x_root, &e->motion.y_root);
        }
        Send(e);
    }

    void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override {
        GdkEvent* e = NewEvent(GDK_SCROLL);
        if (!e) return;
        // 120 wheel units are one step; up and left are positive, as the wheel message has them.
        e->scroll.direction = GDK_SCROLL_SMOOTH;
        // The sign flips because GDK counts down and right as positive: a delta_y of 120 becomes
        // -1.0, one step up. Dividing by 120.0 keeps fractions, so 60 becomes -0.5 rather than 0.
        e->scroll.delta_x = -delta_x / 120.0;
        e->scroll.delta_y = -delta_y / 120.0;
        // The direction is already chosen: the view must not turn a Shift + wheel again.
        e->scroll.state = StateOf(event.modifiers) & ~GDK_SHIFT_MASK;
        Place(event, &e->scroll.x, &e->scroll.y, &e->scroll.x_root, &e->scroll.y_root);
        Send(e);
    }

    void SendKeyEvent(const KeyEvent&, NativeEvent native) override {
        // The native key event itself: the view's input method and text input need it whole.
        const auto* original = static_cast<const GdkEvent*>(native);
        // Any other native event, or none, is ignored, because the key fields below are valid only
        // for these two types.
        if (!original || (original->type != GDK_KEY_PRESS && original->type != GDK_KEY_RELEASE)) return;
        GdkWindow* target = ViewWindow();
        if (!target) return;
        GdkEvent* e = gdk_event_copy(original);
        // The copy holds a reference to the window the key came to. It is exchanged for one to the
        // view's window, so that gdk_event_free later releases the right one.
        if (e->key.window) g_object_unref(e->key.window);
        e->key.window = GDK_WINDOW(g_object_ref(target));
        Send(e);
    }

    // A window off screen gets no focus from the window manager, so the change is made by hand. It
    // does not pass through Send and takes effect at once, even while mouse or key events wait.
    void SendFocusEvent(bool focus) override {
        GdkWindow* target = ViewWindow();
        if (!target) return;
        if (focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
        GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
        e->focus_change.window = GDK_WINDOW(g_object_ref(target));
        e->focus_change.send_event = TRUE;
        e->focus_change.in = focus ? TRUE : FALSE;
        // Unlike gtk_widget_event, this also updates the widget's has-focus state, which must
        // agree with the event.
        gtk_widget_send_focus_change(GTK_WIDGET(view_), e);
        gdk_event_free(e);
    }

    // Tells the view that its pointer grab is over: keyboard is FALSE for a pointer grab, implicit
    // FALSE for one that was not begun by a button press alone.
    void SendCaptureLostEvent() override {
        GdkEvent* e = NewEvent(GDK_GRAB_BROKEN);
        if (!e) return;
        e->grab_broken.keyboard = FALSE;
        e->grab_broken.implicit = FALSE;
        Send(e);
    }

    void WasHidden(bool hidden) override {
        if (!window_) return;
        if (hidden) {
            // The menu is a popup window of its own and would stay on the screen when the
            // offscreen window hides.
            CloseOptionMenu();
            gtk_widget_hide(window_);
        } else {
            gtk_widget_show(window_);
            // CopyFrame skips frames while the window is hidden, so a full redraw is needed to
            // bring a current one.
            gtk_widget_queue_draw(window_);
        }
    }

    void WasResized() override {
        // An unchanged size costs no redraw.
        if (ApplySize()) gtk_widget_queue_draw(window_);
    }

    void Invalidate(PaintElementType type) override {
        // Other element types are ignored: select menus are real GTK menus here and are not
        // painted through the handler.
        if (type == PET_VIEW && window_) gtk_widget_queue_draw(window_);
    }

    // Also while hidden: the last page stays, as a kept frame would (a control fading out).
    cairo_surface_t* ViewSurface(int* width, int* height) override {
        GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
        if (!window) return nullptr;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window_));
        if (!surface) return nullptr;
        *width = gdk_window_get_width(window);
        *height = gdk_window_get_height(window);
        return surface;
    }

    bool ShowDevTools() override {
        if (!view_) return false;
        // The inspector is available only with developer extras on, so they are enabled before it
        // is shown.
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // The stored id also serves as a flag, so opening the tools again connects no second
        // handler.
        if (!inspector_signal_)
            // Never attached: there is no window of the view to attach to.
            inspector_signal_ = g_signal_connect(inspector, "attach", G_CALLBACK(+[](WebKitWebInspector*, gpointer) {
                return TRUE;
            }), nullptr);
        webkit_web_inspector_show(inspector);
        return true;
    }

    void CloseDevTools() override {
        if (view_) webkit_web_inspector_close(webkit_web_view_get_inspector(view_));
    }

private:
    static OffscreenView* Of(gpointer self) { return static_cast<OffscreenView*>(self); }

    // Null until the view is realized, as it has no window of its own before. The senders of input
    // rely on this check to drop events that come too early.
    GdkWindow* ViewWindow() const {
        if (!view_ || !gtk_widget_get_realized(GTK_WIDGET(view_))) return nullptr;
        return gtk_widget_get_window(GTK_WIDGET(view_));
    }

    // Makes an event for the view's window, or null when there is none yet. The caller owns the
    // result and passes it to Send, which frees it.
    GdkEvent* NewEvent(GdkEventType type) {
        GdkWindow* target = ViewWindow();
        if (!target) return nullptr;
        GdkEvent* e = gdk_event_new(type);
        // gdk_event_free releases the event's window, so each event needs a reference of its own.
        e->any.window = GDK_WINDOW(g_object_ref(target));
        e->any.send_event = TRUE;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        // gdk_event_new leaves the device empty; the seat's pointer is filled in as the source of
        // the event.
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_device(e, pointer);
        // The time of the GTK event being handled, or GDK_CURRENT_TIME (0) when the call comes
        // from outside one.
        const guint32 now = gtk_get_current_event_time();
        switch (type) {
            case GDK_BUTTON_PRESS: case GDK_BUTTON_RELEASE: e->button.time = now; break;
            case GDK_MOTION_NOTIFY: e->motion.time = now; break;
            case GDK_SCROLL: e->scroll.time = now; break;
            case GDK_LEAVE_NOTIFY: e->crossing.time = now; break;
            // A broken grab has no time field to fill.
            default: break;
        }
        return e;
    }

    // Takes ownership of the event. While a deferral is pending everything joins the queue, so a
    // key or release cannot overtake the press it follows.
    void Send(GdkEvent* e) {
        if (deferred_source_) {
            deferred_.push_back(e);
            return;
        }
        gtk_widget_event(GTK_WIDGET(view_), e);
        gdk_event_free(e);
    }

    // Starts the holding: from here until the idle callback runs, Send only queues. A call during
    // a pending deferral changes nothing, as the callback already due sends the whole queue.
    void Defer() {
        if (deferred_source_) return;
        // One step below G_PRIORITY_DEFAULT, the priority of GDK's events, so those already queued
        // are dispatched first.
        deferred_source_ = g_idle_add_full(G_PRIORITY_DEFAULT + 1, +[](gpointer self) -> gboolean {
            auto* view = Of(self);
            // Cleared before the loop, or Send would put each event straight back into the queue.
            view->deferred_source_ = 0;
            std::vector<GdkEvent*> events;
            // The queue is emptied by the swap, so handlers that send more input while these
            // events go out do not change the vector being walked.
            events.swap(view->deferred_);
            for (GdkEvent* e : events) view->Send(e);
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }

    // Fills both the position in the view and the position on the screen. Without a handler or
    // browser to convert it, the screen position falls back to the view's coordinates.
    void Place(const MouseEvent& event, gdouble* x, gdouble* y, gdouble* x_root, gdouble* y_root) {
        *x = event.x;
        *y = event.y;
        int sx = event.x, sy = event.y;
        if (auto handler = handler_.lock()) {
            if (auto browser = browser_.lock()) handler->GetScreenPoint(browser, event.x, event.y, sx, sy);
        }
        *x_root = sx;
        *y_root = sy;
    }

    // The handler's view size (at least one pixel); true when it changed.
    bool ApplySize() {
        ViewRect rect;
        if (auto handler = handler_.lock()) handler->GetViewRect(browser_.lock(), rect);
        // An empty rectangle becomes 1 x 1. As width_ and height_ start at 0, the first call
        // therefore always finds a change and sets the size.
        const int w = std::max(rect.width, 1), h = std::max(rect.height, 1);
        if (w == width_ && h == height_) return false;
        width_ = w;
        height_ = h;
        // The request keeps the view from being laid out smaller, and the resize brings the window
        // to the same size; both are needed for the surface to match the control.
        gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
        gtk_window_resize(GTK_WINDOW(window_), w, h);
        return true;
    }

    static gboolean OnDamage(GtkWidget*, GdkEventExpose*, gpointer self) {
        auto* view = Of(self);
        // Several damage events before the idle callback runs share one copy, which takes the
        // whole window anyway.
        if (!view->copy_source_)
            view->copy_source_ = g_idle_add_full(kCopyPriority, &OffscreenView::CopyFrame, self, nullptr);
        // FALSE lets other handlers of the event run.
        return FALSE;
    }

    // The window's surface is an X surface. A delegate that takes held frames draws from it
    // itself; for any other its pixels are copied into an image surface of the engine's frame
    // layout (premultiplied BGRA, rows packed) and handed to the handler.
    static gboolean CopyFrame(gpointer self) {
        auto* view = Of(self);
        // Cleared first, so that damage arriving from here on schedules a fresh copy, also after
        // an early return.
        view->copy_source_ = 0;
        auto handler = view->handler_.lock();
        auto browser = view->browser_.lock();
        if (!handler || !browser || !gtk_widget_get_visible(view->window_)) return G_SOURCE_REMOVE;
        cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(view->window_));
        GdkWindow* window = gtk_widget_get_window(view->window_);
        if (!surface || !window) return G_SOURCE_REMOVE;
        const int w = gdk_window_get_width(window), h = gdk_window_get_height(window);
        if (w <= 0 || h <= 0) return G_SOURCE_REMOVE;
        // Kept here and drawn from the surface at the next paint, without a copy in between.
        if (handler->OnHeldFrame(browser, {ViewRect{0, 0, w, h}}, w, h)) return G_SOURCE_REMOVE;
        // Straight into the control's buffer when it offers one, saving a copy of every frame.
        int stride = 0;
        cairo_surface_t* target = nullptr;
        // OnPaintNow passes no stride, so the buffer is used only when its rows are packed: at a
        // width of 100 a stride of 400 fits, while 448 falls back to frame_.
        if (uint8_t* place = handler->FrameTarget(PET_VIEW, w, h, &stride); place && stride == w * 4) {
            target = cairo_image_surface_create_for_data(place, CAIRO_FORMAT_ARGB32, w, h, stride);
        } else {
            // The fallback image is kept between frames and made anew only when the size changes.
            if (!view->frame_ || cairo_image_surface_get_width(view->frame_) != w ||
                cairo_image_surface_get_height(view->frame_) != h) {
                if (view->frame_) cairo_surface_destroy(view->frame_);
                view->frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            }
            // An extra reference, so the destroy at the end is right for both branches: it frees
            // the wrapper around the handler's buffer, but leaves frame_ alive.
            target = cairo_surface_reference(view->frame_);
        }
        cairo_t* cr = cairo_create(target);
        // SOURCE replaces the pixels, alpha included. The default OVER would blend transparent
        // parts of the page with the frame before.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Cairo may still hold back drawing, so the surface is flushed before its bytes are read
        // directly.
        cairo_surface_flush(target);
        // ARGB32 rows of w pixels are packed (the stride is w x 4).
        // Damage of this turn is gathered already: no newer frame can overtake this one.
        handler->OnPaintNow(browser, PET_VIEW, {ViewRect{0, 0, w, h}}, cairo_image_surface_get_data(target), w, h);
        cairo_surface_destroy(target);
        return G_SOURCE_REMOVE;
    }

    // The page has no cursor of its own off screen: it follows what lies under the pointer.
    static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self) {
        auto* view = Of(self);
        const guint context = webkit_hit_test_result_get_context(hit);
        int32_t cursor = platform::IDC_ARROW;
        // Links are tested first, so a link inside editable content shows the hand.
        if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK)
            cursor = platform::IDC_HAND;
        else if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE)
            cursor = platform::IDC_IBEAM;
        // The signal also comes when the target changes but the cursor does not; the handler hears
        // only of real changes.
        if (cursor == view->cursor_) return;
        view->cursor_ = cursor;
        auto handler = view->handler_.lock();
        auto browser = view->browser_.lock();
        if (handler && browser) handler->OnCursorChange(browser, static_cast<CursorHandle>(cursor), 0);
    }

    // ---- <select>: a GTK menu at the element, in screen coordinates of the host window.
    static gboolean OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rect,
                                     gpointer self) {
        Of(self)->ShowOptionMenu(menu, rect);
        // TRUE tells WebKit that the menu is shown here, so it does not open its own.
        return TRUE;
    }

    // Builds a GTK menu from WebKit's items and keeps both until CloseOptionMenu. The choice goes
    // back through options_, by item index.
    void ShowOptionMenu(WebKitOptionMenu* options, const GdkRectangle* rect) {
        // Only one menu is tracked, so the one before is closed before its pointers are
        // overwritten.
        CloseOptionMenu();
        options_ = WEBKIT_OPTION_MENU(g_object_ref(options));
        // WebKit can end the menu itself, for example when the page goes away; the GTK menu then
        // follows.
        options_close_signal_ = g_signal_connect(options_, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer self) {
            Of(self)->CloseOptionMenu();
        }), this);
        menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
        const guint count = webkit_option_menu_get_n_items(options_);
        for (guint i = 0; i < count; ++i) {
            WebKitOptionMenuItem* item = webkit_option_menu_get_item(options_, i);
            const gchar* label = webkit_option_menu_item_get_label(item);
            GtkWidget* entry = webkit_option_menu_item_is_group_label(item)
                                   ? gtk_menu_item_new_with_label(label ? label : "")
                                   : gtk_check_menu_item_new_with_label(label ? label : "");
            if (GTK_IS_CHECK_MENU_ITEM(entry)) {
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), TRUE);
                // Setting the active state emits "activate", so this comes before that handler is
                // connected: otherwise the item already selected would count as the user's choice.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), webkit_option_menu_item_is_selected(item));
            }
            // Group labels are headings: they are shown but cannot be chosen.
            gtk_widget_set_sensitive(entry, webkit_option_menu_item_is_enabled(item) &&
                                                !webkit_option_menu_item_is_group_label(item));
            // The index travels in the pointer itself. Item 0 is stored as a null pointer and
            // reads back as 0, so the first item works too.
            g_object_set_data(G_OBJECT(entry), "kesto-option", GUINT_TO_POINTER(i));
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                auto* view = Of(self);
                if (view->options_)
                    webkit_option_menu_activate_item(
                        view->options_, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "kesto-option")));
            }), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
        }
        gtk_widget_show_all(menu_);
        menu_signal_ = g_signal_connect(menu_, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer self) {
            // After an item's activation, which GTK emits first; closed on the next turn.
            g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer self) -> gboolean {
                Of(self)->CloseOptionMenu();
                return G_SOURCE_REMOVE;
            }, self, nullptr);
        }), this);
        int sx = rect->x, sy = rect->y;
        if (auto handler = handler_.lock()) {
            if (auto browser = browser_.lock()) handler->GetScreenPoint(browser, rect->x, rect->y, sx, sy);
        }
        // The menu hangs from the lower left corner of the element: one at 100,200 on the screen
        // and 24 high puts the top left corner of the menu at 100,224. If there is not enough
        // room, GTK may place it differently.
        GdkRectangle anchor{sx, sy, std::max(rect->width, 1), std::max(rect->height, 1)};
        // The press that opened it went to the page: a copy of it lets the menu take its grab and
        // ignore that press's release.
        GdkWindow* root = gdk_get_default_root_window();
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        trigger->button.button = 1;
        trigger->button.time = last_press_time_;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_device(trigger, pointer);
        gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &anchor, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
    }

    // May be called at any time and more than once: each half does nothing if its pointer is
    // already null.
    void CloseOptionMenu() {
        if (menu_) {
            // Popping down emits "deactivate", which would queue another close, so the handler
            // goes first.
            g_signal_handler_disconnect(menu_, menu_signal_);
            gtk_menu_popdown(GTK_MENU(menu_));
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
            menu_ = nullptr;
        }
        if (options_) {
            g_signal_handler_disconnect(options_, options_close_signal_);
            WebKitOptionMenu* options = options_;
            // Cleared before WebKit is told, so anything that runs during the close already finds
            // no open menu.
            options_ = nullptr;
            webkit_option_menu_close(options);
            g_object_unref(options);
        }
    }

    // Weak, so the view does not keep its handler alive; each use locks it and does without when
    // it is gone.
    std::weak_ptr<BrowserHandler> handler_;
    std::weak_ptr<WebViewBrowser> browser_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    // The fallback image of CopyFrame, null until a frame first needs it.
    cairo_surface_t* frame_ = nullptr;
    gulong damage_signal_ = 0;
    gulong inspector_signal_ = 0;
    std::vector<gulong> view_signals_;
    guint copy_source_ = 0;
    // Nonzero means that Send is holding events back in deferred_, not merely that a source
    // exists.
    guint deferred_source_ = 0;
    std::vector<GdkEvent*> deferred_;
    int width_ = 0;
    int height_ = 0;
    int32_t cursor_ = platform::IDC_ARROW;
    // The time given to the last press, possibly a shifted one. It dates the next press of a
    // multiple click and the trigger of the option menu.
    guint32 last_press_time_ = GDK_CURRENT_TIME;
    GtkWidget* menu_ = nullptr;
    gulong menu_signal_ = 0;
    WebKitOptionMenu* options_ = nullptr;
    gulong options_close_signal_ = 0;
};

}  // namespace

// Returns an empty result without a handler or a view. The order matters: Make takes its reference
// to the view before AttachBrowser gets it, and SetBrowser comes last because it needs the browser
// that AttachBrowser returns.
OffscreenBrowser CreateOffscreenBrowser(const std::shared_ptr<BrowserHandler>& handler) {
    if (!handler) return {};
    WebKitWebView* view = CreateWebView();
    if (!view) return {};
    auto host = std::make_shared<OffscreenView>(handler);
    host->Make(view);
    auto browser = AttachBrowser(handler, view, "");
    host->SetBrowser(browser);
    return OffscreenBrowser{browser, host};
}

}  // namespace vux_comp
