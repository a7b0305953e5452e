/*
 * Iterates glib's main context without blocking; elapsed time is an unsigned difference, so the
 * result stays right when the tick counter wraps past zero.
 */
#include "widget/pump.h"

#include <glib.h>

#include "base/message_pump_glib.h"
#include "platform/tick_source.h"

namespace desk_widget {

void PumpMessagesFor(uint32_t ms) {
    const uint32_t start = platform::TickCount32();
    int exit_code = 0;
    while (platform::TickCount32() - start < ms) {
        if (vbase::WinUIMessagePump::PeekQuitMessage(&exit_code)) return;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

}  // namespace desk_widget
