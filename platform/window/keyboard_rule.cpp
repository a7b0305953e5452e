#include "platform/window/keyboard_rule.h"

#include <algorithm>

namespace platform::keyboard {
namespace {

constexpr int64_t kManagerAnswerUs = 500000;  // how long a manager takes to answer a raise, at most

}  // namespace

bool PressGivesIt(const KeyboardWindow& pressed) { return pressed.enabled && !pressed.takes_none; }

// A disabled window takes no focus at all, whoever asks: the layer sees to that.
bool ProgramMayGiveIt(const KeyboardWindow& to, bool box_waiting) { return !box_waiting && !to.takes_none; }

WindowHandle KeysGoTo(WindowHandle arrived, bool arrived_enabled, WindowHandle layer_focus, bool server_follows) {
    if (layer_focus == arrived) return arrived_enabled ? arrived : WindowHandle();
    if (!arrived_enabled || (layer_focus && server_follows)) return layer_focus;
    return arrived;
}

HandOn WhenGone(bool holds_layer, bool holds_native, const KeyboardWindow& owner) {
    HandOn out;
    if (!holds_layer) return out;
    out.layer_moves = true;
    // Another program holds the keyboard: ours stays with no window, and nothing asks the server.
    // The owner takes it as any window the program gives it to (ProgramMayGiveIt).
    if (holds_native && owner.shown && !owner.minimised) out.to = owner.handle;
    return out;
}

void GiveBack::Raised(WindowHandle holder, int64_t now) {
    if (typed_) return;
    holder_ = holder;
    raised_at_ = now;
}

void GiveBack::UserActed() {
    holder_ = WindowHandle();
    given_ = false;
    typed_ = false;
}

void GiveBack::UserTyped() {
    holder_ = WindowHandle();
    typed_ = true;
}

WindowHandle GiveBack::Answer(bool to_waits, const KeyboardWindow& pointer_over, WindowHandle layer_focus,
                              bool holder_can_take, int64_t now) {
    const WindowHandle holder = holder_;
    if (given_ || now - raised_at_ > kManagerAnswerUs) return WindowHandle();
    // The manager hands the keyboard to the dialog or the window that waits for it; a window that
    // waits for nothing was the user's choice.
    if (!to_waits) return WindowHandle();
    // The user's click on another window of ours moves the keyboard too; the pointer is then there.
    // A click on a window that takes none (a pop-up) leaves it with the holder.
    if (pointer_over.handle != holder && !pointer_over.takes_none) return WindowHandle();
    // The layer heard of the keyboard leaving the holder, and of nothing since.
    if ((layer_focus && layer_focus != holder) || !holder_can_take) return WindowHandle();
    given_ = true;
    return holder;
}

void FocusEchoes::Expire(int64_t now) {
    while (!asked_.empty() && now - asked_.front().second > kManagerAnswerUs) asked_.pop_front();
}

void FocusEchoes::Asked(WindowHandle window, int64_t now) {
    Expire(now);
    asked_.emplace_back(window, now);
    if (asked_.size() > 8) asked_.pop_front();
}

bool FocusEchoes::Pending(WindowHandle window, int64_t now) {
    Expire(now);
    return std::any_of(asked_.begin(), asked_.end(), [&](auto& a) { return a.first == window; });
}

bool FocusEchoes::IsEcho(WindowHandle window, bool in, WindowHandle layer_focus, int64_t now) {
    Expire(now);
    if (!in) {
        // The layer asked for this window again since: the focus-out is of an earlier change.
        return Pending(window, now);
    }
    auto it = std::find_if(asked_.begin(), asked_.end(), [&](auto& a) { return a.first == window; });
    if (it == asked_.end()) {
        asked_.clear();  // someone else moved the focus
        return false;
    }
    const bool stale = it + 1 != asked_.end();
    asked_.erase(asked_.begin(), it + 1);
    return stale || layer_focus == window;
}

}  // namespace platform::keyboard
