/*
 * Puts a window's icon in the desktop's tray and turns clicks on it into messages for that window.
 * Add first offers the icon to the watcher on the session bus and, when that fails, shows a GTK
 * status icon; clicks by either route end in State::Post. When Add returns false, State::waiting
 * stays set until a watcher or a tray turns up, and HostAppeared then calls the owner back so that
 * it can add the icon again. Remove undoes both routes but keeps the bus connection for the next
 * Add and for balloons, which need no icon.
 */
#include "platform/gtk/tray_icon.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "platform/gtk/activation.h"
#include "platform/window/messages.h"

namespace platform::gtk {

namespace {

// Serves as both the bus name and the interface name in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Limits each blocking call on the UI thread. Add can make two of them, NameHasOwner and
// RegisterStatusNotifierItem, so a bus peer that doesn't answer can hold it up for about 2 s per
// call.
constexpr int kBusTimeoutMs = 2000;

// GDBus checks a host's calls and property reads against this description before they reach
// OnMethod and OnGetProperty, so a member added here needs a branch there under the same name.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewIcon'/><signal name='NewToolTip'/><signal name='NewTitle'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

// An X11 tray announces itself by owning a selection named after its screen: screen 0 gives
// _NET_SYSTEM_TRAY_S0. No owner means no tray, and a display that isn't X11 has none to ask for.
bool XTrayPresent() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False)) != 0;
}

}  // namespace

// The bus and GTK callbacks hold this object's address as their user data, so it must stay in one
// place and outlive them: TrayIcon keeps it on the heap, and Remove detaches the bus and status
// icon callbacks before it goes.
struct TrayIcon::State {
    TrayIcon* owner = nullptr;
    WindowHandle window;
    uint32_t message = 0;
    std::string png;
    std::string tooltip;
    Kind kind = Kind::kNone;
    bool waiting = false;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object_id = 0;
    guint watch_id = 0;
    bool watcher_seen = false;
    GtkStatusIcon* status_icon = nullptr;
    GtkWidget* menu = nullptr;

    // The user's click on the icon, as of its time where GTK has the event (the status icon's), else
    // now (a host's call over the bus).
    void Post(uint32_t mouse) {
        // Outside a GTK event the time is GDK_CURRENT_TIME, which is 0. The request is noted
        // before the post, so it is on record when the window handles the message.
        NoteUserRequest(window, gtk_get_current_event_time());
        PostMessage(window, message, 0, static_cast<LParam>(mouse));
    }

    void HostAppeared() {
        if (!waiting) return;
        // Cleared before the callback, which may call Add: if that fails again it sets the flag
        // anew, and clearing it afterwards would lose the wait. It also makes a second host's
        // report do nothing.
        waiting = false;
        if (owner->host_appeared_) owner->host_appeared_();
    }

    // A failed connection leaves the pointer null, so the next call tries again. The reference is
    // held until the destructor.
    GDBusConnection* Bus() {
        if (!bus) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        return bus;
    }

    // Asks the bus itself rather than the watcher, so the question doesn't start one. An error or
    // a time-out counts as absent.
    bool WatcherPresent() {
        if (!Bus()) return false;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
        if (!reply) return false;
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has;
    }

    void WatchWatcher() {
        if (watch_id || !Bus()) return;
        watch_id = g_bus_watch_name_on_connection(
            bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
                auto* s = static_cast<State*>(data);
                // The first call after the watch begins may only report a watcher that was already
                // running, with which Add has just registered, so it must not trigger another Add.
                // A later call means a new owner of the name: kind is kStatusNotifier, waiting is
                // set, and the owner is called back.
                const bool again = s->watcher_seen;
                s->watcher_seen = true;
                // A watcher that restarts has forgotten the item: it is added again.
                if (again && s->kind == Kind::kStatusNotifier) s->waiting = true;
                s->HostAppeared();
            },
            nullptr, this, nullptr);
    }

    // Needs a connected bus, which WatcherPresent has made sure of. An object id of 0 means not
    // exported, so a repeated Add keeps the existing object.
    bool ExportItem() {
        if (object_id) return true;
        if (!node) node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
        if (!node) return false;
        static const GDBusInterfaceVTable vtable = {&State::OnMethod, &State::OnGetProperty, nullptr, {}};
        object_id = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
        return object_id != 0;
    }

    bool RegisterWithWatcher() {
        // The item is exported before it is announced, because a host may read its properties as
        // soon as it hears of it.
        if (!WatcherPresent() || !ExportItem()) return false;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr, G_DBUS_CALL_FLAGS_NONE,
            kBusTimeoutMs, nullptr, nullptr);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                         GDBusMethodInvocation* invocation, gpointer data) {
        auto* s = static_cast<State*>(data);
        const std::string name = method;
        if (name == "Activate")
            s->Post(WM_LBUTTONDOWN);
        else if (name == "ContextMenu" || name == "SecondaryActivate")
            s->Post(WM_RBUTTONDOWN);
        // Every method is answered, Scroll included, or the caller would wait for its time-out.
        // The null value stands for an empty reply, and the call hands over the invocation.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Values are read from the state at each request, so they follow the latest Add. The icon name
    // is the file's full path and the theme path its folder: /a/b/i.png gives /a/b.
    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer data) {
        auto* s = static_cast<State*>(data);
        const std::string p = property;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string("kesto");
        if (p == "Title") return g_variant_new_string(s->tooltip.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconName") return g_variant_new_string(s->png.c_str());
        if (p == "IconThemePath") {
            gchar* dir = g_path_get_dirname(s->png.c_str());
            GVariant* v = g_variant_new_string(dir);
            g_free(dir);
            return v;
        }
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // The property's type demands a valid object path, and an empty string is not one.
        if (p == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
        if (p == "ToolTip") {
            // An empty array has no element to take its type from, so the type is given.
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 s->tooltip.c_str(), "");
        }
        return nullptr;
    }

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    void ShowStatusIcon() {
        if (!status_icon) {
            status_icon = gtk_status_icon_new_from_file(png.c_str());
            g_signal_connect(status_icon, "activate",
                             G_CALLBACK(+[](GtkStatusIcon*, gpointer d) { static_cast<State*>(d)->Post(WM_LBUTTONDOWN); }),
                             this);
            g_signal_connect(status_icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer d) {
                                 static_cast<State*>(d)->Post(WM_RBUTTONDOWN);
                             }),
                             this);
            g_signal_connect(status_icon, "notify::embedded", G_CALLBACK(+[](GObject* icon, GParamSpec*, gpointer d) {
                                 // The property also changes when the icon loses its tray; only
                                 // the gain counts as a host.
                                 if (gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon)))
                                     static_cast<State*>(d)->HostAppeared();
                             }),
                             this);
        } else {
            gtk_status_icon_set_from_file(status_icon, png.c_str());
        }
        gtk_status_icon_set_tooltip_text(status_icon, tooltip.c_str());
        gtk_status_icon_set_visible(status_icon, TRUE);
    }

    void DropStatusIcon() {
        if (!status_icon) return;
        // Handlers go first, so that hiding the icon can't report a change of embedding to this
        // state.
        g_signal_handlers_disconnect_by_data(status_icon, this);
        gtk_status_icon_set_visible(status_icon, FALSE);
        g_object_unref(status_icon);
        status_icon = nullptr;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
};

TrayIcon::TrayIcon(WindowHandle window, uint32_t message) : state_(std::make_unique<State>()) {
    state_->owner = this;
    state_->window = window;
    state_->message = message;
}

TrayIcon::~TrayIcon() {
    // Must come first: unregistering the object needs the bus connection released below.
    Remove();
    if (state_->node) g_dbus_node_info_unref(state_->node);
    if (state_->bus) g_object_unref(state_->bus);
    if (state_->menu) gtk_widget_destroy(state_->menu);
}

bool TrayIcon::Add(const std::string& png_path, const std::string& tooltip) {
    State& s = *state_;
    s.png = png_path;
    s.tooltip = tooltip;
    s.WatchWatcher();
    if (s.RegisterWithWatcher()) {
        // Takes away a fallback icon from an earlier Add, or the tray could show two.
        s.DropStatusIcon();
        s.kind = Kind::kStatusNotifier;
        s.waiting = false;
        return true;
    }
    // The status icon embeds itself when an X11 tray appears later.
    s.ShowStatusIcon();
    if (XTrayPresent()) {
        s.kind = Kind::kStatusIcon;
        s.waiting = false;
        return true;
    }
    s.kind = Kind::kNone;
    // The status icon is kept although nothing shows it yet, since its embedding is one of the two
    // signs that end the wait.
    s.waiting = true;
    return false;
}

// May be called repeatedly: ids are zeroed once released. The connection, the parsed description
// and the menu stay until the destructor.
void TrayIcon::Remove() {
    State& s = *state_;
    s.waiting = false;
    s.kind = Kind::kNone;
    if (s.watch_id) g_bus_unwatch_name(s.watch_id);
    s.watch_id = 0;
    if (s.object_id && s.bus) g_dbus_connection_unregister_object(s.bus, s.object_id);
    s.object_id = 0;
    s.DropStatusIcon();
}

TrayIcon::Kind TrayIcon::kind() const { return state_->kind; }

// True means the request was handed to the bus; no reply is awaited, so a refusal goes unnoticed.
// The application name and icon come from the last Add and are empty before it.
bool TrayIcon::ShowBalloon(const std::string& summary, const std::string& body, int32_t timeout_ms) {
    State& s = *state_;
    if (!s.Bus()) return false;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    const gchar* const no_actions[] = {nullptr};
    g_dbus_connection_call(s.bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susss^asa{sv}i)", s.tooltip.c_str(), 0u, s.png.c_str(), summary.c_str(),
                                         body.c_str(), no_actions, &hints, timeout_ms),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr, nullptr);
    return true;
}

void TrayIcon::PopupMenu(const std::vector<std::pair<uint32_t, std::string>>& items) {
    State& s = *state_;
    // A menu is not destroyed when it closes but here, when the next one opens, or in the
    // destructor.
    if (s.menu) gtk_widget_destroy(s.menu);
    s.menu = gtk_menu_new();
    for (const auto& [id, text] : items) {
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        // The id itself is stored in the pointer, so nothing has to be freed with the item.
        g_object_set_data(G_OBJECT(item), "command", GUINT_TO_POINTER(id));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer d) {
                             auto* st = static_cast<State*>(d);
                             const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "command"));
                             NoteUserRequest(st->window, gtk_get_current_event_time());
                             PostMessage(st->window, WM_COMMAND, static_cast<WParam>(id), 0);
                         }),
                         &s);
        gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), item);
    }
    gtk_widget_show_all(s.menu);
    // A click on the tray or a host's D-Bus call has no GTK event behind it: the menu opens
    // at the pointer's place on the root window.
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkScreen* screen = nullptr;
    // Without a pointer device the menu opens at the root window's top left corner.
    GdkRectangle at{0, 0, 1, 1};
    if (pointer) gdk_device_get_position(pointer, &screen, &at.x, &at.y);
    gtk_menu_popup_at_rect(GTK_MENU(s.menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace platform::gtk
