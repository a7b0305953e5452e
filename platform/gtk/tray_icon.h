#pragma once
// The notification-area icon of a window, its menu and its balloon.
//
// The icon is a StatusNotifierItem of our own on the session bus when a
// org.kde.StatusNotifierWatcher is there (GNOME with the extension, KDE, most panels), else a
// GtkStatusIcon in an X11 tray. Its clicks reach the window as PostMessage(window, message, 0,
// WM_LBUTTONDOWN) for a left click (Activate) and WM_RBUTTONDOWN for a right click
// (ContextMenu, SecondaryActivate). The balloon is a desktop notification
// (org.freedesktop.Notifications), the menu a GtkMenu at the pointer whose items post
// WM_COMMAND(id).
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/window_defs.h"

namespace platform::gtk {

class TrayIcon {
public:
    enum class Kind { kNone, kStatusNotifier, kStatusIcon };

    TrayIcon(WindowHandle window, uint32_t message);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon (a PNG file) with its tool tip. False when no tray host is there; the
    // icon then waits for one, and `on_host_appeared` runs once when a watcher or an X11 tray
    // shows up (add the icon again then).
    bool Add(const std::string& png_path, const std::string& tooltip);
    void SetHostAppearedCallback(std::function<void()> callback) { host_appeared_ = std::move(callback); }
    // Takes the icon away and stops waiting for a host.
    void Remove();
    Kind kind() const;

    // A desktop notification: summary, body, time-out; no sound. False when it could not be sent.
    bool ShowBalloon(const std::string& summary, const std::string& body, int32_t timeout_ms);
    // Pops up the menu of (command id, text) items at the pointer.
    void PopupMenu(const std::vector<std::pair<uint32_t, std::string>>& items);

    struct State;

private:
    std::unique_ptr<State> state_;
    std::function<void()> host_appeared_;
};

}  // namespace platform::gtk
