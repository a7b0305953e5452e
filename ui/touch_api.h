#pragma once
// The touch and pointer functions and the on-screen keyboard.
//
// The toolkit never links the system's touch and pointer functions: each is looked up by name on
// first use and reports failure when the system has none. This system has none of them, so every
// operation answers false and no touch or pointer message is ever made; touch screens reach the
// windows as the pointer events the desktop emulates. The on-screen keyboard is driven only on
// systems of version 6.2 or later, which this layer never reports, so ShowKeyboard does nothing.

#include <cstdint>
#include <functional>
#include <string>

#include "base/weak_callback.h"
#include "platform/window/window_defs.h"

namespace ui {

// One touch contact (TOUCHINPUT, 40 bytes): the point in hundredths of a screen pixel.
struct TouchInput {
    int32_t x = 0;
    int32_t y = 0;
    uintptr_t source = 0;
    uint32_t id = 0;
    uint32_t flags = 0;  // TOUCHEVENTF_*
    uint32_t mask = 0;
    uint32_t time = 0;
    uintptr_t extra_info = 0;
    uint32_t cx = 0;
    uint32_t cy = 0;
};
inline constexpr uint32_t TOUCHEVENTF_MOVE = 0x0001;
inline constexpr uint32_t TOUCHEVENTF_DOWN = 0x0002;
inline constexpr uint32_t TOUCHEVENTF_UP = 0x0004;

// What the window reads of a pointer: its pixel location and pressure (0..1024).
struct PointerTouchInfo {
    uint32_t pointer_id = 0;
    platform::Point pixel_location;
    uint32_t pressure = 0;
};
struct PointerPenInfo {
    uint32_t pointer_id = 0;
    platform::Point pixel_location;
    uint32_t pressure = 0;
};
inline constexpr uint32_t PT_TOUCH = 2;
inline constexpr uint32_t PT_PEN = 3;

class TouchApi {
public:
    // Each is true exactly when the system function exists and succeeded.
    static bool RegisterTouchWindow(platform::WindowHandle window);
    static bool UnregisterTouchWindow(platform::WindowHandle window);
    static bool GetTouchInputInfo(uintptr_t touch_handle, uint32_t count, TouchInput* inputs);
    static bool CloseTouchInputHandle(uintptr_t touch_handle);
    static bool GetPointerType(uint32_t pointer_id, uint32_t* type);
    static bool GetPointerTouchInfo(uint32_t pointer_id, PointerTouchInfo* info);
    static bool GetPointerPenInfo(uint32_t pointer_id, PointerPenInfo* info);
};

class OnScreenKeyboardManager : public vbase::SupportWeakCallback {
public:
    static OnScreenKeyboardManager* GetInstance();

    // On systems of version 6.2 or later: stores the request and applies it 10 ms later (the
    // last request within that time wins). Earlier systems, this one included, ignore the call.
    void ShowKeyboard(bool show);
    bool show_requested() const { return show_requested_; }

    // Where the touch keyboard's program would be started from ("CommonProgramW6432", else the
    // fixed default folder).
    static std::u16string KeyboardProgramPath();

private:
    OnScreenKeyboardManager() = default;
    void Apply();
    void LaunchKeyboard();

    bool show_requested_ = false;
};

}  // namespace ui
