/*
 * Turns GTK's drag signals into DropSink calls by a small state machine for each registered
 * window. The first motion of a new drag asks for its data, whose arrival brings DragEnter; later
 * motions bring DragOver, and a drop brings Drop, at once or when the data is in. A leave is put
 * off to an idle callback, which a motion or a drop arriving first cancels. The handlers share the
 * window's Destination, and Reset puts it back to idle between drags.
 */
#include "platform/gtk/drop_destination.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/gtk/clipboard_files.h"
#include "platform/gtk/gtk_backend.h"

namespace platform::gtk {

namespace {

constexpr const char* kUriList = "text/uri-list";

// kFetching: the data is asked for and the sink has heard nothing yet. kEntered: the sink had
// DragEnter, so a DragLeave or a Drop is still due to it.
enum class Phase { kIdle, kFetching, kEntered };

// The signal handlers and the idle source hold its raw address, so it must stay in place while
// they are connected.
struct Destination {
    WindowHandle window;
    GtkWidget* widget = nullptr;
    DropSink* sink = nullptr;
    GdkDragContext* context = nullptr;  // the current drag, referenced
    Phase phase = Phase::kIdle;
    bool drop_pending = false;
    Point last_point;
    guint32 drop_time = 0;
    guint leave_idle = 0;
    std::vector<gulong> handlers;
};

std::map<WindowHandle, std::unique_ptr<Destination>>& Destinations() {
    static std::map<WindowHandle, std::unique_ptr<Destination>> destinations;
    return destinations;
}

// Adds the window's origin on the screen: origin (100, 50) and event (10, 20) give (110, 70). A
// widget without a GdkWindow yet gets its coordinates back unchanged.
Point ScreenPoint(GtkWidget* widget, gint x, gint y) {
    gint ox = 0, oy = 0;
    if (GdkWindow* w = gtk_widget_get_window(widget)) gdk_window_get_origin(w, &ox, &oy);
    return {ox + x, oy + y};
}

// Gives back the reference OnMotion took. A pending leave_idle is not touched here; that is up to
// the caller.
void Reset(Destination* d) {
    if (d->context) g_object_unref(d->context);
    d->context = nullptr;
    d->phase = Phase::kIdle;
    d->drop_pending = false;
}

void Status(GdkDragContext* context, uint32_t effect, guint32 time) {
    gdk_drag_status(context, effect ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
}

// gtk_drag_finish still needs the context, so Reset, which drops the reference to it, comes last.
void FinishDrop(Destination* d, guint32 time) {
    d->sink->Drop(d->last_point);
    gtk_drag_finish(d->context, FALSE, FALSE, time);
    Reset(d);
}

gboolean OnMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, Destination* d) {
    if (d->leave_idle) {
        // The pointer came back before the leave was delivered: the same drag goes on.
        g_source_remove(d->leave_idle);
        d->leave_idle = 0;
    }
    d->last_point = ScreenPoint(widget, x, y);
    // Another context means another drag. The reference held on the current one keeps its address
    // from being reused, so comparing pointers is enough.
    if (context != d->context) {
        if (d->phase == Phase::kEntered) d->sink->DragLeave();
        Reset(d);
        GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
        // No target in common: the context stays null, so the next motion of this drag looks again
        // and refuses again.
        if (target == GDK_NONE) {
            Status(context, 0, time);
            return TRUE;
        }
        // Context and phase are set before the request, since OnDataReceived drops data that does
        // not match both.
        d->context = GDK_DRAG_CONTEXT(g_object_ref(context));
        d->phase = Phase::kFetching;
        gtk_drag_get_data(widget, context, target, time);
    }
    // While the data is on its way the source is told "none"; OnDataReceived sends the sink's real
    // answer later.
    if (d->phase == Phase::kEntered)
        Status(context, d->sink->DragOver(d->last_point), time);
    else
        Status(context, 0, time);
    return TRUE;
}

void OnDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                    Destination* d) {
    // Data of a drag already replaced or ended, or a second delivery for the same drag, is
    // ignored.
    if (context != d->context || d->phase != Phase::kFetching) return;
    d->phase = Phase::kEntered;
    const uint32_t effect = d->sink->DragEnter(DroppedDataFromSelection(selection), d->last_point);
    // The user let go while the data was being fetched: the sink gets DragEnter and Drop back to
    // back, and the drag is finished with the time of the drop.
    if (d->drop_pending) {
        FinishDrop(d, d->drop_time);
        return;
    }
    Status(context, effect, time);
}

gboolean DeliverLeave(gpointer data) {
    auto* d = static_cast<Destination*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten or a later motion
    // would try to remove it again.
    d->leave_idle = 0;
    if (d->phase == Phase::kEntered) d->sink->DragLeave();
    Reset(d);
    return G_SOURCE_REMOVE;
}

void OnLeave(GtkWidget*, GdkDragContext* context, guint, Destination* d) {
    // GTK leaves the widget just before a drop too: the leave waits for the loop's next turn.
    if (context != d->context || d->leave_idle) return;
    d->leave_idle = g_idle_add(DeliverLeave, d);
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, Destination* d) {
    if (d->leave_idle) {
        g_source_remove(d->leave_idle);
        d->leave_idle = 0;
    }
    // The drag was refused for want of a target, or is no longer the current one; the sink is not
    // told, but the source still needs its finish.
    if (context != d->context) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    d->last_point = ScreenPoint(widget, x, y);
    if (d->phase == Phase::kFetching) {
        // TRUE without a finish keeps the drag open until OnDataReceived completes it.
        d->drop_pending = true;
        d->drop_time = time;
        return TRUE;
    }
    FinishDrop(d, time);
    return TRUE;
}

}  // namespace

// has_files tells the kind of data, so it is set even when the list yields no local path. Text is
// converted to UTF-8 by GTK; when that fails, has_text stays false.
DroppedData DroppedDataFromSelection(GtkSelectionData* selection) {
    DroppedData out;
    if (!selection) return out;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    if (!bytes || length < 0) return out;
    const std::string raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
    const std::string name = target ? target : "";
    g_free(target);
    if (name == kUriList) {
        out.has_files = true;
        out.files = PathsFromUriList(raw);
    } else if (gtk_selection_data_targets_include_text(selection) || name.rfind("text/plain", 0) == 0 ||
               name == "UTF8_STRING" || name == "STRING" || name == "TEXT") {
        gchar* text = reinterpret_cast<gchar*>(gtk_selection_data_get_text(selection));
        if (text) {
            out.has_text = true;
            out.text = text;
            g_free(text);
        }
    }
    return out;
}

bool AddDropDestination(WindowHandle window, DropSink* sink) {
    GtkWidget* widget = NativeWindow(window);
    if (!widget || !sink || Destinations().count(window)) return false;
    auto d = std::make_unique<Destination>();
    d->window = window;
    d->widget = widget;
    d->sink = sink;
    static const GtkTargetEntry kTargets[] = {
        {const_cast<gchar*>(kUriList), 0, 0},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1},
        {const_cast<gchar*>("UTF8_STRING"), 0, 1},
        {const_cast<gchar*>("text/plain"), 0, 1},
    };
    // With no default behaviours GTK neither answers motions nor finishes drops by itself, so the
    // handlers here have to do both.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), kTargets, G_N_ELEMENTS(kTargets), GDK_ACTION_COPY);
    Destination* raw = d.get();
    d->handlers = {
        g_signal_connect(widget, "drag-motion", G_CALLBACK(OnMotion), raw),
        g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDataReceived), raw),
        g_signal_connect(widget, "drag-leave", G_CALLBACK(OnLeave), raw),
        g_signal_connect(widget, "drag-drop", G_CALLBACK(OnDrop), raw),
    };
    Destinations()[window] = std::move(d);
    return true;
}

void RemoveDropDestination(WindowHandle window) {
    auto it = Destinations().find(window);
    if (it == Destinations().end()) return;
    Destination* d = it->second.get();
    // The idle source would otherwise run with a freed Destination.
    if (d->leave_idle) g_source_remove(d->leave_idle);
    if (GtkWidget* widget = NativeWindow(window)) {
        for (gulong h : d->handlers) g_signal_handler_disconnect(widget, h);
        gtk_drag_dest_unset(widget);
    }
    // A drag still over the window ends here without a DragLeave to the sink.
    Reset(d);
    Destinations().erase(it);
}

}  // namespace platform::gtk
