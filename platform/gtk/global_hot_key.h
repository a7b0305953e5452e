#pragma once
// System-wide hot keys on X11: passive key grabs on the root window (with the Caps Lock and
// Num Lock variants), each reported to its window as WM_HOTKEY(id, MAKELPARAM(modifiers, key)).
// A key another client already holds makes the registration fail with errno EBUSY. The grabs
// follow keyboard-map changes. Under Wayland there is no such grab: registration fails (ENOTSUP).
//
// UI thread only, after platform::gtk::Initialize.

#include <cstdint>
#include <string>

#include "platform/window/window_defs.h"

namespace platform::gtk {

// Hot-key modifiers (the Windows MOD_* values).
inline constexpr uint32_t kHotKeyAlt = 0x0001;
inline constexpr uint32_t kHotKeyControl = 0x0002;
inline constexpr uint32_t kHotKeyShift = 0x0004;
inline constexpr uint32_t kHotKeyWin = 0x0008;

// Process-wide named identifiers in 0xC000..0xFFFF standing for global atoms: the same name gives
// the same id until it is deleted as often as it was added. 0 when the range is used up.
uint16_t AddGlobalAtom(const std::string& name);
bool DeleteGlobalAtom(uint16_t atom);

// Grabs `virtual_key` with `modifiers` for `window` under `id`; false with errno set (EBUSY when
// held elsewhere, EINVAL for a key the keyboard map lacks, EEXIST for an id in use).
bool RegisterHotKey(WindowHandle window, int32_t id, uint32_t modifiers, int32_t virtual_key);
// False with errno ENOENT when `window` holds no hot key `id`.
bool UnregisterHotKey(WindowHandle window, int32_t id);

}  // namespace platform::gtk
