#pragma once
// The vocabulary the toolkit, the browser controls and the application's windows share: control
// states, the numbered event kinds with their skin names, the event record and the handler type.
// The numbers are fixed: skins and code on both sides name them.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/window_defs.h"
#include "ui/rect.h"

namespace ui {

class Control;

enum class ControlState : int32_t { Normal = 0, Hot = 1, Pushed = 2, Disabled = 3 };

enum class EventKind : int32_t {
    RawDoubleClick = 0,  // 0 to 3 are internal: never delivered to handler lists
    ContextMenuRequest = 1,
    FocusGained = 2,
    FocusLost = 3,
    None = 4,
    All = 6,
    KeyDown = 8,
    KeyUp = 9,
    Char = 10,
    SysKey = 11,
    MouseMove = 14,  // 14 to 24 are the mouse kinds
    MouseEnter = 15,
    MouseLeave = 16,
    MouseHover = 17,
    ButtonDown = 18,
    ButtonUp = 19,
    RButtonDown = 20,
    RButtonUp = 21,
    DoubleClick = 22,
    Menu = 23,
    ScrollWheel = 24,
    TouchDown = 27,
    TouchMove = 28,
    TouchUp = 29,
    PointerDown = 32,
    PointerMove = 33,
    PointerUp = 34,
    SetFocus = 36,
    KillFocus = 37,
    WindowResize = 38,
    WindowClose = 39,
    SetCursor = 40,
    Click = 41,
    Select = 42,
    Unselect = 43,
    TextChange = 44,
    Return = 45,
    Tab = 46,
    LinkClick = 47,
    ImeStartComposition = 48,
    ImeEndComposition = 49,
    ScrollChange = 50,
    ValueChange = 51,
    PosChanged = 52,
};

inline bool IsInternalEvent(EventKind kind) {
    return static_cast<int32_t>(kind) >= 0 && static_cast<int32_t>(kind) <= 3;
}
inline bool IsMouseEvent(EventKind kind) {
    return static_cast<int32_t>(kind) >= 14 && static_cast<int32_t>(kind) <= 24;
}

// The kind a skin event element's "type" names; None for any text not in the table ("click"
// included: clicks cannot be bound from skins).
EventKind EventKindFromSkinName(const std::u16string& name);

struct EventArgs {
    EventKind kind = EventKind::None;
    Control* sender = nullptr;
    uint32_t timestamp = 0;  // ms since system start
    Point mouse_point;       // client coordinates of the window
    char16_t key = 0;
    platform::WParam wparam = 0;
    platform::LParam lparam = 0;
    float pressure = 0.0f;
};

// False stops the rest of its list.
using EventCallback = std::function<bool(EventArgs*)>;

}  // namespace ui
