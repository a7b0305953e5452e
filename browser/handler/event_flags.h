#pragma once
// The modifier flags of the engine's mouse and key events, from the window layer's view of the
// keyboard: one table for the off-screen control's messages and for the key events the handler
// hands to the control before the page sees them.

#include <cstdint>
#include <functional>

#include "browser/handler/handler_types.h"

namespace vux_comp {

// A virtual key's state as GetKeyState gives it: bit 15 while down, bit 0 while toggled.
using KeyStateReader = std::function<int16_t(int32_t virtual_key)>;

// Mouse flags from the MK_* bits of a mouse message's wParam: Control, Shift and the buttons
// from the bits, Alt, Num Lock and Caps Lock from the key state.
uint32_t MouseEventFlags(uint32_t key_bits, const KeyStateReader& state);

// Key flags of the key `virtual_key`: the held modifiers and locks, keypad keys (Return only
// with the extended bit, the navigation keys only without it) and the side of Shift, Control,
// Alt and the Windows keys.
uint32_t KeyEventFlags(int32_t virtual_key, bool extended, const KeyStateReader& state);

}  // namespace vux_comp
