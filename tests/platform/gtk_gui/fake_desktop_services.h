/*
 * Plays the desktop's side of two D-Bus interfaces for a test and keeps a record of the calls. The
 * constructor starts a thread that makes its own main context, loop and bus connection, and
 * returns once the objects are registered and the names requested. Incoming calls are handled on
 * that thread and added to lists under a mutex, from which the accessors hand out copies. Calls
 * towards an item go the other way: they are queued to the same thread and sent from there.
 */
#pragma once
// A StatusNotifierWatcher and a notification service (org.freedesktop.Notifications) on the
// session bus, served from their own thread and connection, so that a program under test can
// make blocking calls to them from its UI thread. They record what they are told.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kesto::test {

class FakeDesktopServices {
public:
    FakeDesktopServices() : thread_([this] { Run(); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Once this returns, the context, loop and connection pointers are set and can be used
        // from the caller's thread without the lock.
        cv_.wait(lock, [&] { return ready_; });
    }
    ~FakeDesktopServices() {
        g_main_loop_quit(loop_);
        // The thread still uses the members while it cleans up after its loop, so they must
        // outlive it.
        thread_.join();
    }
    std::vector<std::string> registered() {
        std::lock_guard<std::mutex> g(mutex_);
        // Returns a copy, because the service thread may append as soon as the lock is released.
        return registered_;
    }
    std::vector<std::string> notices() {
        std::lock_guard<std::mutex> g(mutex_);
        return notices_;
    }
    // Calls a method of the item at `service` from this other client.
    void CallItem(const std::string& service, const char* method) {
        // The service thread owns the context, so the function is queued there and this call
        // returns before anything is sent. The arguments therefore travel in a heap-allocated
        // pair, which the function deletes.
        g_main_context_invoke(context_, +[](gpointer d) -> gboolean {
            auto* call = static_cast<std::pair<FakeDesktopServices*, std::pair<std::string, std::string>>*>(d);
            // Whatever the method, it gets the same two integers, so it must take (ii). No
            // callback is given, so neither the reply nor an error is seen.
            g_dbus_connection_call(call->first->bus_, call->second.first.c_str(), "/StatusNotifierItem",
                                   "org.kde.StatusNotifierItem", call->second.second.c_str(), g_variant_new("(ii)", 5, 6),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            delete call;
            return G_SOURCE_REMOVE;
        }, new std::pair<FakeDesktopServices*, std::pair<std::string, std::string>>(this, {service, method}));
    }

private:
    // The order matters: Run registers the interfaces by index, the watcher as 0 and the
    // notifications as 1. The input types of Notify must also agree with the format string in
    // OnMethod. GDBus answers methods not listed here with an error itself.
    static constexpr const char* kXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method></interface>"
        "<interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method></interface></node>";

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeDesktopServices*>(data);
        std::lock_guard<std::mutex> g(self->mutex_);
        // One handler serves both objects, and the method name alone tells them apart. Each
        // interface lists a single method, so whatever gets past this branch is Notify.
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            // The & borrows the string from the parameters without a copy; the list then stores
            // its own.
            g_variant_get(params, "(&s)", &service);
            self->registered_.push_back(service);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const gchar *app, *icon, *summary, *body;
        guint32 replaces = 0;
        GVariant *actions, *hints;
        gint32 timeout = 0;
        // The strings are borrowed, but the two @ values come with a reference of their own,
        // released below.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        gboolean quiet = FALSE;
        // A missing hint, or one that is not a boolean, leaves the value at FALSE and is recorded
        // as "sound".
        g_variant_lookup(hints, "suppress-sound", "b", &quiet);
        // For example, application "app", summary "Hi", body "there", timeout 5000 and no hint
        // give "app|Hi|there|5000|sound". The icon and the replaced id are not kept.
        self->notices_.push_back(std::string(app) + "|" + summary + "|" + body + "|" + std::to_string(timeout) + "|" +
                                 (quiet ? "quiet" : "sound"));
        g_variant_unref(actions);
        g_variant_unref(hints);
        // Notify must return an id; every notice gets 1.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    void Run() {
        context_ = g_main_context_new();
        // Must come before the objects are registered: GDBus delivers their calls to the context
        // that is the thread's default at that time.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A private connection, not the process-wide shared one, so a program under test in the
        // same process is a separate client on the bus.
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&OnMethod, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[1], &vtable, this,
                                          nullptr, nullptr);
        // The names are requested only after both objects exist, so a client that finds a name
        // also finds its object.
        for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"}) {
            GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (r) g_variant_unref(r);
        }
        {
            // Set under the mutex so that the constructor cannot miss the wake-up between testing
            // the flag and going to sleep.
            std::lock_guard<std::mutex> g(mutex_);
            ready_ = true;
        }
        cv_.notify_all();
        g_main_loop_run(loop_);
        // The bus drops a connection's names when it closes, which leaves them free for a later
        // instance.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // Guards the ready flag and the two lists. The GLib pointers are set before the flag and not
    // reassigned afterwards.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
    std::vector<std::string> registered_;
    std::vector<std::string> notices_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    // Declared last so that it starts after the members it uses are initialised.
    std::thread thread_;
};

}  // namespace kesto::test
