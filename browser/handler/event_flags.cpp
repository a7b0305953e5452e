/*
 * Turns keyboard state into the engine's modifier bits. Both builders start from zero and only add
 * bits, reading the keyboard solely through the caller's reader, so a result combines several
 * separate reads. Mouse flags take what the message bits carry and ask the reader for the rest;
 * key flags ask the reader for every modifier and lock, then a switch on the key code adds keypad
 * or side bits.
 */
#include "browser/handler/event_flags.h"

#include "platform/window/keys.h"
#include "platform/window/window_defs.h"

namespace vux_comp {

namespace {

// A reading with bit 15 set is negative, yet the mask still works after promotion to int: -32768
// becomes 0xFFFF8000, and masking leaves 0x8000.
bool Down(const KeyStateReader& state, int32_t vk) { return (state(vk) & 0x8000) != 0; }
bool Toggled(const KeyStateReader& state, int32_t vk) { return (state(vk) & 1) != 0; }

// Left wins when both sides are down; when the reader shows neither down, no side bit is set.
uint32_t Side(const KeyStateReader& state, int32_t left, int32_t right) {
    if (Down(state, left)) return EVENTFLAG_IS_LEFT;
    if (Down(state, right)) return EVENTFLAG_IS_RIGHT;
    return 0;
}

}  // namespace

uint32_t MouseEventFlags(uint32_t key_bits, const KeyStateReader& state) {
    using namespace platform;
    uint32_t flags = 0;
    if (key_bits & MK_CONTROL) flags |= EVENTFLAG_CONTROL_DOWN;
    if (key_bits & MK_SHIFT) flags |= EVENTFLAG_SHIFT_DOWN;
    if (Down(state, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
    if (key_bits & MK_LBUTTON) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
    if (key_bits & MK_MBUTTON) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    if (key_bits & MK_RBUTTON) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
    if (Toggled(state, VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
    if (Toggled(state, VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;
    return flags;
}

uint32_t KeyEventFlags(int32_t vk, bool extended, const KeyStateReader& state) {
    using namespace platform;
    uint32_t flags = 0;
    if (Down(state, VK_SHIFT)) flags |= EVENTFLAG_SHIFT_DOWN;
    if (Down(state, VK_CONTROL)) flags |= EVENTFLAG_CONTROL_DOWN;
    if (Down(state, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
    if (Toggled(state, VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
    if (Toggled(state, VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;

    switch (vk) {
        // Both Enter keys share this code; the extended bit marks the keypad's.
        case VK_RETURN:
            if (extended) flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        // With Num Lock off the keypad sends these same codes without the extended bit, while the
        // dedicated keys set it.
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP:
        case VK_RIGHT: case VK_DOWN: case VK_INSERT: case VK_DELETE:
            if (!extended) flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        case VK_CLEAR: case VK_MULTIPLY: case VK_ADD: case VK_SUBTRACT: case VK_DECIMAL: case VK_DIVIDE:
        case VK_NUMLOCK:
            flags |= EVENTFLAG_IS_KEY_PAD;
            break;
        case VK_SHIFT:
            flags |= Side(state, VK_LSHIFT, VK_RSHIFT);
            break;
        case VK_CONTROL:
            flags |= Side(state, VK_LCONTROL, VK_RCONTROL);
            break;
        case VK_MENU:
            flags |= Side(state, VK_LMENU, VK_RMENU);
            break;
        // The two Windows keys have separate codes, so the side needs no state read.
        case VK_LWIN:
            flags |= EVENTFLAG_IS_LEFT;
            break;
        case VK_RWIN:
            flags |= EVENTFLAG_IS_RIGHT;
            break;
        default:
            // The digits of the keypad (VK_SEPARATOR is not one of them).
            if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) flags |= EVENTFLAG_IS_KEY_PAD;
            break;
    }
    return flags;
}

}  // namespace vux_comp
