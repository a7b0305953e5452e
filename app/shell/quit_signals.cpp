#include "app/shell/quit_signals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "base/messages/app_message.h"
#include "base/message_pump_glib.h"
#include "platform/trace.h"
#include "platform/window/window.h"

namespace shell {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wake[2] = {-1, -1};
std::atomic<int> g_first_signal{0};
platform::WindowHandle g_main_window;

// Async-signal-safe: a flag, a write to a pipe, or the default action.
void OnQuitSignal(int sig) {
    int none = 0;
    if (!g_first_signal.compare_exchange_strong(none, sig)) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

gboolean OnWake(gint fd, GIOCondition, gpointer) {
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {}
    platform::Trace("quit signal " + std::to_string(g_first_signal.load()) + ": quitting\n");
    if (!platform::PostMessage(g_main_window, UM_QUIT_APP, 0, 0)) vbase::WinUIMessagePump::PostQuitMessage(0);
    // A box's own loop would hold the quit until someone closes it; a logout kills the process
    // soon after its signal.
    platform::EndMessageBoxes();
    return G_SOURCE_REMOVE;
}

}  // namespace

void InstallQuitSignals(platform::WindowHandle main_window) {
    if (g_wake[0] >= 0) {
        g_main_window = main_window;
        return;
    }
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_main_window = main_window;
    g_unix_fd_add(g_wake[0], G_IO_IN, OnWake, nullptr);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kQuitSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace shell
