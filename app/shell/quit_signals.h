#pragma once
// SIGTERM, SIGINT and SIGHUP (a desktop session's logout, Ctrl+C, a closed terminal) run the
// program's ordinary quit: the main window gets UM_QUIT_APP, as from the tray's "退出".
//
//   shell::InstallQuitSignals({});            // UI thread, first thing
//   shell::InstallQuitSignals(main_window);   // again once the main window exists
//
// The first of them posts the quit from the UI thread's GLib loop; any of them arriving after
// that ends the process at once by its default action, for a quit that hangs. A quit message
// that cannot be posted (no window yet, or the window is gone) ends the UI loop instead. A message
// box that is up is closed, as if cancelled.

#include "platform/window/window_defs.h"

namespace shell {

void InstallQuitSignals(platform::WindowHandle main_window);

}  // namespace shell
