#pragma once
// Who has the keyboard among the program's windows, decided in one place so that the layer's
// focus and the native one agree:
// - a press on a window of ours gives it the keyboard unless it is disabled or takes none
//   (WS_EX_NOACTIVATE): then nothing moves, in the layer or on the server;
// - a window that hides, closes or is minimised hands the keyboard on only if it holds the
//   native keyboard itself, and then to its owner when the owner can take it;
// - no change the program makes takes the keyboard from another program or undoes the user's:
//   a give-back answers only the manager's own move right after our raise;
// - while a message box of ours waits for the user, it has the keyboard.
// The decisions are headless; the core and the backends ask them. UI thread only.

#include <cstdint>
#include <deque>
#include <utility>

#include "platform/window/window_defs.h"

namespace platform {

// What the rule knows of one window of ours.
struct KeyboardWindow {
    WindowHandle handle;
    bool shown = false;
    bool enabled = false;
    bool minimised = false;
    bool takes_none = false;  // WS_EX_NOACTIVATE
};

namespace keyboard {

// A press of the user's on `pressed` gives it the keyboard.
bool PressGivesIt(const KeyboardWindow& pressed);

// The program asks the keyboard for `to` (SetFocus and what calls it); `box_waiting`: a message
// box of ours is up. False: nothing moves.
bool ProgramMayGiveIt(const KeyboardWindow& to, bool box_waiting);

// Keys the server sent to `arrived` (enabled or not): the window of ours they go to, none to drop
// them. A window that waits for its dialog hands them to where the layer gave the keyboard, in
// the order typed. So does any window while the server is still to follow a press of the user's
// (`server_follows`: the press gave `layer_focus` the keyboard, and the server has not answered
// the layer's request for it yet): a click on a window that waits for its dialog gives the dialog
// the keyboard, and the manager may still be answering while the keys typed at once come to the
// window that had it before. Otherwise an enabled window keeps its keys: the server's keyboard is
// there (a show or a manager's move that the layer answered, and the server never followed).
WindowHandle KeysGoTo(WindowHandle arrived, bool arrived_enabled, WindowHandle layer_focus, bool server_follows);

// A window of ours hides, closes or is minimised; it has the layer's focus (`holds_layer`), the
// native keyboard (`holds_native`). Where the keyboard goes.
struct HandOn {
    bool layer_moves = false;  // the layer's focus leaves the window
    WindowHandle to;           // ...for this window (none: for no window of ours)
};
HandOn WhenGone(bool holds_layer, bool holds_native, const KeyboardWindow& owner);

// The keyboard a window took on a press, taken from it by the window manager as it answered our
// raise of a dialog, goes back to it; a move of the user's (a click, Alt+Tab) stands. Times in
// microseconds of a monotonic clock.
class GiveBack {
public:
    // A dialog of ours was raised while `holder` had the keyboard.
    void Raised(WindowHandle holder, int64_t now);
    // The user pressed a button: what follows may be the user's own move, and a new press may need
    // a give-back again.
    void UserActed();
    // The user pressed a key (Alt of an Alt+Tab): what follows is the user's, and no raise of ours
    // until the next press calls for a give-back (icewm's grab for Alt+Tab ends with the holder
    // focused again, which we answer with a raise, just before it moves the keyboard on).
    void UserTyped();
    // The window that had the keyboard at our last raise since the user's last press or key.
    WindowHandle Holder() const { return holder_; }
    // The native keyboard came to another window of ours, which waits for a dialog or is one
    // (`to_waits`), while the pointer is over `pointer_over` and the layer's focus is `layer_focus`;
    // `holder_can_take`: the holder is shown and enabled. The window to give the keyboard back to
    // (the holder), or none.
    WindowHandle Answer(bool to_waits, const KeyboardWindow& pointer_over, WindowHandle layer_focus,
                        bool holder_can_take, int64_t now);

private:
    WindowHandle holder_;
    int64_t raised_at_ = 0;
    bool given_ = false;  // once per press: a manager that answers every raise would pass it to and fro
    bool typed_ = false;  // a key since the last press
};

// X reports focus changes late: a focus-in of a window the layer has since moved the focus away
// from, or a focus-out of a window the layer asked the focus for again since, is not news.
// Requests the server never answers stop counting after half a second.
class FocusEchoes {
public:
    void Asked(WindowHandle window, int64_t now);
    bool IsEcho(WindowHandle window, bool in, WindowHandle layer_focus, int64_t now);
    // A request for `window` not yet answered.
    bool Pending(WindowHandle window, int64_t now);

private:
    void Expire(int64_t now);
    std::deque<std::pair<WindowHandle, int64_t>> asked_;
};

}  // namespace keyboard

// ---- The layer's side: the rule applied to the layer's windows.

// A press of the user's on `window` (a window's button-down handler): it takes the keyboard
// where the rule gives it; true when it has it.
bool TakeKeyboardForPress(WindowHandle window);
// `window` goes away (closes, hides): the keyboard it holds goes on by the rule.
void PassKeyboardOn(WindowHandle window);
// The window the user's last press gave the keyboard to, while it has it; none otherwise.
WindowHandle GivenByLastPress();

}  // namespace platform
