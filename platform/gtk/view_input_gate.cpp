#include "platform/gtk/view_input_gate.h"

namespace platform::gtk {
namespace {

// The button's bit in an event's state.
guint ButtonMask(guint button) { return button >= 1 && button <= 5 ? GDK_BUTTON1_MASK << (button - 1) : 0; }

constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

}  // namespace

bool IsPointerEvent(GdkEventType type) {
    switch (type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_TOUCHPAD_SWIPE:
        case GDK_TOUCHPAD_PINCH:
            return true;
        default:
            return false;
    }
}

bool ViewInputGate::Passes(const GdkEvent& event, bool window_enabled) {
    const bool button = event.type == GDK_BUTTON_PRESS || event.type == GDK_BUTTON_RELEASE;
    const guint mask = button ? ButtonMask(event.button.button) : 0;
    if (event.type == GDK_BUTTON_RELEASE && (held_ & mask)) {
        held_ &= ~mask;
        return true;
    }
    // A release that never came (the view's grab broken) leaves a stale bit: a motion goes on only
    // while the button is really down.
    if (!window_enabled) return event.type == GDK_MOTION_NOTIFY && (event.motion.state & held_) != 0;
    if (event.type == GDK_BUTTON_PRESS) held_ |= mask;
    // A press the view never had (the frame's, a drag of its edge) is not the view's to end or to
    // drag: its release and the moves it holds the button for go elsewhere.
    if (event.type == GDK_BUTTON_RELEASE) return false;
    if (event.type == GDK_MOTION_NOTIFY) return (event.motion.state & kButtons & ~held_) == 0;
    if (event.type == GDK_ENTER_NOTIFY) return (event.crossing.state & kButtons & ~held_) == 0;
    return true;
}

}  // namespace platform::gtk
