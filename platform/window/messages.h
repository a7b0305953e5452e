#pragma once
// Window messages: posting and sending from any thread, registered message numbers, and the
// hook that sees every message dropped because its window died.
//
// Posted messages wait in one FIFO served on the UI thread's main context, one message per
// dispatch, in posting order; modal loops that iterate the context deliver them too. A message
// whose window is destroyed before delivery is never delivered: it goes to the drop hook (once,
// on the UI thread), where the application frees a heap payload it carries.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/window/window_defs.h"

namespace platform {

// Queues a message for `window`. Any thread. False (nothing queued, the caller keeps any
// payload) when the window is not alive or no window backend is installed.
bool PostMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// Calls the window's procedure and returns its result. On the UI thread a direct (re-entrant)
// call. From another thread the procedure runs on the UI thread while the caller waits; a
// window that is dead, or dies before the message runs, gives 0 without waiting further.
LResult SendMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// A message number in 0xC000..0xFFFF, the same for the same name (compared ignoring ASCII case)
// for the life of the process. 0 for an empty name. Any thread.
uint32_t RegisterWindowMessage(std::u16string_view name);

// Sees every queued message that was dropped because its window died, on the UI thread.
using DropHook = std::function<void(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)>;
// Installs `hook` (an empty function removes it); returns the previous one. UI thread.
DropHook SetDropHook(DropHook hook);

// The backend's opaque pointer to the native event behind the key, character or mouse message
// now being dispatched (translated from raw input); null inside posted and sent messages.
void* CurrentNativeEvent();

// The time stamp (milliseconds, the backend's clock) of the input event being translated, or of
// the latest one.
uint32_t GetMessageTime();

}  // namespace platform
