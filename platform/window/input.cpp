// The input translator: raw backend events become the Win32 message sequences, with hit tests,
// click counting, cursor messages, hover and leave tracking, key states and characters.

#include <glib.h>

#include <cstdlib>

#include "platform/window/keyboard_rule.h"
#include "platform/window/window_core.h"

namespace platform {
namespace detail {
namespace {

constexpr uint64_t kHoverTimerBit = uint64_t{1} << 63;
constexpr uint32_t kDefaultHoverMs = 400;
constexpr int32_t kHoverHalfSize = 2;  // the 4 x 4 hover rectangle
// WM_MOUSEACTIVATE answers.
constexpr LResult kMaActivateAndEat = 2;
constexpr LResult kMaNoActivate = 3;
constexpr LResult kMaNoActivateAndEat = 4;

void* g_key_in_filter = nullptr;  // the key event the input method is filtering

bool Down(int32_t vk) { return (Core::Get().keyboard.keys[vk & 0xFF] & 0x80) != 0; }

void SetDown(int32_t vk, bool down) {
    uint8_t& k = Core::Get().keyboard.keys[vk & 0xFF];
    k = down ? (k | 0x80) : (k & ~0x80);
}

void SetToggled(int32_t vk, bool on) {
    uint8_t& k = Core::Get().keyboard.keys[vk & 0xFF];
    k = on ? (k | 0x01) : (k & ~0x01);
}

// The generic key follows its two sides.
void UpdateGeneric(int32_t generic, int32_t left, int32_t right) { SetDown(generic, Down(left) || Down(right)); }

// Brings one modifier pair in line with the event's modifier mask (keys pressed or released
// while another program had the focus).
void SyncPair(bool held, int32_t generic, int32_t left, int32_t right) {
    const bool table = Down(left) || Down(right);
    if (held && !table) SetDown(left, true);
    if (!held && table) {
        SetDown(left, false);
        SetDown(right, false);
    }
    UpdateGeneric(generic, left, right);
}

void SyncModifiers(uint32_t mods, bool buttons) {
    SyncPair((mods & kModShift) != 0, VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    SyncPair((mods & kModControl) != 0, VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    SyncPair((mods & kModAlt) != 0, VK_MENU, VK_LMENU, VK_RMENU);
    SetToggled(VK_CAPITAL, (mods & kModCapsLock) != 0);
    SetToggled(VK_NUMLOCK, (mods & kModNumLock) != 0);
    if (buttons) {
        SetDown(VK_LBUTTON, (mods & kModButton1) != 0);
        SetDown(VK_MBUTTON, (mods & kModButton2) != 0);
        SetDown(VK_RBUTTON, (mods & kModButton3) != 0);
    }
}

uint32_t MouseKeys() {
    uint32_t mk = 0;
    if (Down(VK_LBUTTON)) mk |= MK_LBUTTON;
    if (Down(VK_RBUTTON)) mk |= MK_RBUTTON;
    if (Down(VK_MBUTTON)) mk |= MK_MBUTTON;
    if (Down(VK_SHIFT)) mk |= MK_SHIFT;
    if (Down(VK_CONTROL)) mk |= MK_CONTROL;
    return mk;
}

// The side-specific code of a modifier keysym, else 0.
int32_t SideKey(uint32_t keysym) {
    switch (keysym) {
        case 0xffe1: return VK_LSHIFT;
        case 0xffe2: return VK_RSHIFT;
        case 0xffe3: return VK_LCONTROL;
        case 0xffe4: return VK_RCONTROL;
        case 0xffe9: return VK_LMENU;
        case 0xffea:
        case 0xfe03: return VK_RMENU;  // Alt_R, ISO_Level3_Shift (AltGr)
        default: return 0;
    }
}

// The character TranslateMessage makes of a key the input method did not take; 0 for none.
uint32_t TranslatedChar(int32_t vk) {
    const bool ctrl = Down(VK_CONTROL);
    const bool alt = Down(VK_MENU);
    switch (vk) {
        case VK_BACK: return ctrl ? 0x7F : 0x08;
        case VK_TAB: return ctrl ? 0 : 0x09;
        case VK_RETURN: return ctrl ? 0x0A : 0x0D;
        case VK_ESCAPE: return 0x1B;
        default: break;
    }
    if (ctrl && !alt && vk >= 'A' && vk <= 'Z') return static_cast<uint32_t>(vk - 'A' + 1);
    return 0;
}

Point ClientOf(const WindowRecord& r, Point screen) { return Point{screen.x - r.rect.left, screen.y - r.rect.top}; }

void StartHover(WindowRecord* r, Point origin) {
    r->hover_origin = origin;
    Core::Get().backend->StartTimer(HoverTimerId(r->handle), r->hover_time);
}

// The pointer left `h`: one WM_MOUSELEAVE when leave tracking is on (held back while `h` holds
// the capture); hover tracking ends.
void PointerLeft(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (!r) return;
    if (core.capture == h) return;
    const bool leave = (r->track_flags & TME_LEAVE) != 0;
    r->track_flags &= ~(TME_LEAVE | TME_HOVER);
    StopHoverTimer(h);
    if (leave && r->enabled()) PostMessage(h, WM_MOUSELEAVE, 0, 0);
}

WindowHandle ChangeFocus(WindowHandle h, bool tell_backend);

WindowHandle KeyTarget(WindowHandle event_window) {
    Core& core = Core::Get();
    return core.Find(core.focus) ? core.focus : event_window;
}

WindowHandle ChangeFocus(WindowHandle h, bool tell_backend) {
    Core& core = Core::Get();
    if (h) {
        WindowRecord* r = core.Find(h);
        if (!r || !r->enabled() || r->destroying) return WindowHandle();
        // Asked of the program (a press, a show, SetFocus), not reported by the server.
        if (tell_backend && !keyboard::ProgramMayGiveIt(DescribeForKeyboard(h), core.boxes_waiting > 0))
            return WindowHandle();
    }
    const WindowHandle old = core.focus;
    if (old == h) return old;
    core.focus = h;
    if (core.Find(old)) {
        core.Send(old, WM_NCACTIVATE, 0, 0);
        core.Send(old, WM_ACTIVATE, WA_INACTIVE, HandleToLParam(h));
    }
    if (h && core.Find(h)) {
        core.Send(h, WM_NCACTIVATE, 1, 0);
        core.Send(h, WM_ACTIVATE, WA_ACTIVE, HandleToLParam(old));
    }
    if (core.focus != h) return old;  // a handler moved the focus on
    if (core.Find(old)) core.Send(old, WM_KILLFOCUS, HandleToWParam(h), 0);
    if (h && core.Find(h) && core.focus == h) {
        core.Send(h, WM_SETFOCUS, HandleToWParam(old), 0);
        if (tell_backend && core.Find(h) && core.backend) {
            core.backend->Focus(h);
            // Taking the focus raises the native window over all: the topmost windows and the
            // ones it owns stay above it.
            if (core.Find(h)) ReassertAbove(h);
        }
    }
    return old;
}

}  // namespace

uint64_t HoverTimerId(WindowHandle window) { return kHoverTimerBit | window.id; }

KeyboardWindow DescribeForKeyboard(WindowHandle window) {
    KeyboardWindow k;
    const WindowRecord* r = Core::Get().Find(window);
    if (!r || r->destroying) return k;
    k.handle = window;
    k.shown = r->visible();
    k.enabled = r->enabled();
    k.minimised = r->show_state == ShowState::kMinimized;
    k.takes_none = (r->ex_style & WS_EX_NOACTIVATE) != 0;
    return k;
}

void StopHoverTimer(WindowHandle window) {
    Core& core = Core::Get();
    if (core.backend) core.backend->StopTimer(HoverTimerId(window));
}

void ReleaseInputFor(WindowHandle window) {
    Core& core = Core::Get();
    if (core.capture == window) {
        core.capture = WindowHandle();
        if (core.backend) core.backend->ReleaseCapture();
    }
    if (core.pointer_window == window) core.pointer_window = WindowHandle();
    if (core.press_window == window) {
        core.press_window = WindowHandle();
        core.buttons_down = 0;
    }
    if (core.last_click_window == window) core.last_click_window = WindowHandle();
    if (WindowRecord* r = core.Find(window)) {
        // No crossing follows a window that went from under the pointer, nor reaches a disabled
        // one: the leave it asked for is due now, and its tip goes with it.
        const bool leave = (r->track_flags & TME_LEAVE) && !r->destroying;
        r->track_flags = 0;
        if (leave) PostMessage(window, WM_MOUSELEAVE, 0, 0);
    }
    StopHoverTimer(window);
    if (core.backend) core.backend->HideTooltip(window);
}

}  // namespace detail

using detail::Core;
using detail::WindowRecord;

// ---- Focus, capture, cursor, tracking ----------------------------------------------------------------

WindowHandle SetFocus(WindowHandle window) { return detail::ChangeFocus(window, true); }
WindowHandle GetFocus() { return Core::Get().focus; }
WindowHandle GetActiveWindow() { return Core::Get().focus; }
WindowHandle GetForegroundWindow() { return Core::Get().focus; }

bool SetForegroundWindow(WindowHandle window) {
    if (!Core::Get().Find(window)) return false;
    SetFocus(window);
    return GetFocus() == window;
}

WindowHandle SetActiveWindow(WindowHandle window) { return SetFocus(window); }

bool TakeKeyboardForPress(WindowHandle window) {
    Core& core = Core::Get();
    if (!keyboard::PressGivesIt(detail::DescribeForKeyboard(window))) return false;
    if (core.focus != window) SetFocus(window);
    return core.focus == window;
}

WindowHandle GivenByLastPress() {
    const Core& core = Core::Get();
    return core.press_gave == core.focus ? core.press_gave : WindowHandle();
}

void PassKeyboardOn(WindowHandle window) {
    Core& core = Core::Get();
    const WindowRecord* r = core.Find(window);
    if (!r) return;
    const bool holds_native = core.backend && core.backend->HoldsKeyboard(window);
    const keyboard::HandOn hand_on =
        keyboard::WhenGone(core.focus == window, holds_native, detail::DescribeForKeyboard(r->owner));
    if (!hand_on.layer_moves) return;
    if (hand_on.to) SetFocus(hand_on.to);
    if (core.focus == window) detail::ChangeFocus(WindowHandle(), false);
}

WindowHandle SetCapture(WindowHandle window) {
    Core& core = Core::Get();
    if (!core.Find(window)) return WindowHandle();
    const WindowHandle old = core.capture;
    if (old == window) return old;
    core.capture = window;
    core.backend->SetCapture(window);
    if (core.Find(old)) core.Send(old, WM_CAPTURECHANGED, 0, HandleToLParam(window));
    return old;
}

bool ReleaseCapture() {
    Core& core = Core::Get();
    const WindowHandle old = core.capture;
    if (!old) return true;
    core.capture = WindowHandle();
    core.backend->ReleaseCapture();
    core.Send(old, WM_CAPTURECHANGED, 0, 0);
    // A leave held back by the capture is due now when the pointer is elsewhere.
    if (core.pointer_window != old) detail::PointerLeft(old);
    return true;
}

WindowHandle GetCapture() { return Core::Get().capture; }

bool GetCursorPos(Point* point) {
    Core& core = Core::Get();
    if (!point) return false;
    *point = core.backend ? core.backend->CursorPosition() : core.pointer_screen;
    return true;
}

int32_t SetCursor(int32_t cursor_id) {
    Core& core = Core::Get();
    const int32_t previous = core.cursor;
    core.cursor = cursor_id;
    if (core.backend) core.backend->SetCursor(core.capture ? core.capture : core.pointer_window, cursor_id);
    return previous;
}

bool TrackMouseEvent(const TrackMouseEventParams& params) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(params.window);
    if (!r) return false;
    const uint32_t kinds = params.flags & (TME_HOVER | TME_LEAVE);
    if (params.flags & TME_QUERY) return true;
    if (params.flags & TME_CANCEL) {
        r->track_flags &= ~kinds;
        if (kinds & TME_HOVER) detail::StopHoverTimer(params.window);
        return true;
    }
    const bool over = core.pointer_window == params.window;
    if (kinds & TME_LEAVE) {
        if (over || core.capture == params.window)
            r->track_flags |= TME_LEAVE;
        else
            PostMessage(params.window, WM_MOUSELEAVE, 0, 0);
    }
    if ((kinds & TME_HOVER) && over) {
        r->track_flags |= TME_HOVER;
        r->hover_time = params.hover_time == HOVER_DEFAULT ? detail::kDefaultHoverMs : params.hover_time;
        if (r->hover_time == 0) r->hover_time = 1;
        detail::StartHover(r, core.pointer_screen);
    }
    return true;
}

// ---- Key states -------------------------------------------------------------------------------------

int16_t GetKeyState(int32_t virtual_key) {
    if (virtual_key < 0 || virtual_key > 255) return 0;
    const uint8_t k = Core::Get().keyboard.keys[virtual_key];
    return static_cast<int16_t>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

int16_t GetAsyncKeyState(int32_t virtual_key) {
    if (virtual_key < 0 || virtual_key > 255) return 0;
    return (Core::Get().keyboard.keys[virtual_key] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

// ---- Raw events -------------------------------------------------------------------------------------

namespace {

// A release goes to the window that took the press (or the capture), as a client or a
// non-client message after where the press landed.
void SendButtonRelease(Core& core, WindowHandle target, WindowRecord* r, const RawButtonEvent& event, Point client,
                       bool captured) {
    const bool client_message = captured || core.press_hit == HTCLIENT;
    const int32_t hit = core.press_hit;
    if (--core.buttons_down <= 0) {
        core.buttons_down = 0;
        core.press_window = WindowHandle();
        core.press_hit = HTCLIENT;
    }
    if (!r->enabled()) return;
    static constexpr uint32_t kUp[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
    static constexpr uint32_t kNcUp[] = {WM_NCLBUTTONUP, WM_NCMBUTTONUP, WM_NCRBUTTONUP};
    if (client_message)
        core.SendInput(target, kUp[event.button - 1], detail::MouseKeys(), PointToLParam(client), event.native);
    else
        core.SendInput(target, kNcUp[event.button - 1], static_cast<WParam>(hit), PointToLParam(event.screen),
                       event.native);
}

// A press on an inactive window activates it first, as a click does on Windows (no window
// manager may be there to do it). False when the press goes no further: the window is gone or
// the activation ate it.
bool ActivateOnPress(Core& core, WindowHandle target, int32_t hit, const RawButtonEvent& event) {
    const LResult how = core.SendInput(target, WM_MOUSEACTIVATE, HandleToWParam(target), MakeLParam(hit, WM_LBUTTONDOWN),
                                       event.native);
    if (!core.Find(target)) return false;
    if (how != detail::kMaNoActivate && how != detail::kMaNoActivateAndEat) detail::ChangeFocus(target, true);
    if (!core.Find(target)) return false;
    return how != detail::kMaActivateAndEat && how != detail::kMaNoActivateAndEat;
}

// Click counting: a second press of the same button on the same window, soon enough and near
// enough, is a double click (the client area only for CS_DBLCLKS classes); the next press
// starts over.
bool CountPressAsDoubleClick(Core& core, WindowHandle target, const WindowRecord& r, int32_t hit,
                             const RawButtonEvent& event) {
    const int32_t distance = GetDoubleClickDistance();
    const bool again = core.last_click_window == target && core.last_click_button == event.button &&
                       event.time - core.last_click_time <= GetDoubleClickTime() &&
                       std::abs(event.screen.x - core.last_click_point.x) <= distance &&
                       std::abs(event.screen.y - core.last_click_point.y) <= distance;
    const bool dbl = again && (hit != HTCLIENT || (r.window_class->style & CS_DBLCLKS));
    if (dbl) {
        core.last_click_window = WindowHandle();
    } else {
        core.last_click_window = target;
        core.last_click_button = event.button;
        core.last_click_time = event.time;
        core.last_click_point = event.screen;
    }
    return dbl;
}

// The window a disabled window waits for: the topmost shown, enabled modal dialog it owns,
// directly or through others; never another window it owns (a pop-up that takes no keyboard, a
// menu, a toast). None when it waits for nothing.
WindowHandle WindowWaitedFor(WindowHandle disabled) {
    Core& core = Core::Get();
    for (WindowHandle h = GetTopWindow(); h; h = GetWindow(h, GW_HWNDNEXT)) {
        WindowRecord* r = core.Find(h);
        if (!r || !r->modal || !r->visible() || !r->enabled() || r->show_state == detail::ShowState::kMinimized)
            continue;
        for (WindowHandle owner = r->owner; WindowRecord* o = core.Find(owner); owner = o->owner) {
            if (owner == disabled) return h;
        }
    }
    return WindowHandle();
}

}  // namespace

void NativeEvents::Button(WindowHandle window, const RawButtonEvent& event) {
    Core& core = Core::Get();
    core.message_time = event.time;
    core.pointer_screen = event.screen;
    if (!core.Find(window)) return;
    int32_t vk = 0;
    if (event.button == 1) vk = VK_LBUTTON;
    else if (event.button == 2) vk = VK_MBUTTON;
    else if (event.button == 3) vk = VK_RBUTTON;
    else return;
    detail::SyncModifiers(event.modifiers, false);
    detail::SetDown(vk, event.press);

    WindowHandle target = window;
    const bool captured = core.Find(core.capture) != nullptr;
    if (captured)
        target = core.capture;
    else if (!event.press && core.Find(core.press_window))
        target = core.press_window;  // the implicit grab of the press
    WindowRecord* r = core.Find(target);
    if (!r) return;
    const Point client = target == window ? event.client : detail::ClientOf(*r, event.screen);

    if (!event.press) {
        SendButtonRelease(core, target, r, event, client, captured);
        return;
    }
    // Where the press moves the keyboard, for the keys typed before the server follows.
    struct NotePressGave {
        WindowHandle had;
        ~NotePressGave() {
            Core& c = Core::Get();
            c.press_gave = c.focus != had ? c.focus : WindowHandle();
        }
    } note_press_gave{core.focus};
    // A manager raises the window clicked (a disabled owner too), and so may the activation
    // below: an open modal dialog comes back over it once the press is handled.
    struct ModalKeptAbove {
        WindowHandle window;
        ~ModalKeptAbove() {
            if (Core::Get().Find(window)) detail::KeepModalAbove(window);
        }
    } keep_modal_above{target};

    if (!r->enabled()) {
        // A click on a disabled owner brings the dialog it waits for forward with the keyboard,
        // whether or not a manager focuses the owner first, and back when the manager minimised it.
        detail::BringBackMinimisedDialogsOf(target);
        const WindowHandle to = WindowWaitedFor(target);
        if (to && core.focus != to)
            detail::ChangeFocus(to, true);
        else if (to && core.backend)
            core.backend->Focus(to);
        return;
    }
    int32_t hit = HTCLIENT;
    if (!captured) {
        hit = static_cast<int32_t>(core.SendInput(target, WM_NCHITTEST, 0, PointToLParam(event.screen), event.native));
        if (!(r = core.Find(target))) return;
    }
    if (!captured && core.focus != target && keyboard::PressGivesIt(detail::DescribeForKeyboard(target))) {
        if (!ActivateOnPress(core, target, hit, event)) return;
        r = core.Find(target);
    }
    core.press_window = target;
    core.press_hit = hit;
    ++core.buttons_down;

    const bool dbl = CountPressAsDoubleClick(core, target, *r, hit, event);
    const int i = event.button - 1;
    static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    static constexpr uint32_t kDbl[] = {WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK};
    static constexpr uint32_t kNcDown[] = {WM_NCLBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCRBUTTONDOWN};
    static constexpr uint32_t kNcDbl[] = {WM_NCLBUTTONDBLCLK, WM_NCMBUTTONDBLCLK, WM_NCRBUTTONDBLCLK};
    if (hit == HTCLIENT)
        core.SendInput(target, dbl ? kDbl[i] : kDown[i], detail::MouseKeys(), PointToLParam(client), event.native);
    else
        core.SendInput(target, dbl ? kNcDbl[i] : kNcDown[i], static_cast<WParam>(hit),
                       PointToLParam(event.screen), event.native);
}

void NativeEvents::Motion(WindowHandle window, const RawPointerEvent& event) {
    Core& core = Core::Get();
    core.message_time = event.time;
    core.pointer_screen = event.screen;
    if (!core.Find(window)) return;
    detail::SyncModifiers(event.modifiers, true);
    if (core.pointer_window != window) {
        const WindowHandle old = core.pointer_window;
        core.pointer_window = window;
        if (old) detail::PointerLeft(old);
    }
    const bool captured = core.Find(core.capture) != nullptr;
    const WindowHandle target = captured ? core.capture : window;
    WindowRecord* r = core.Find(target);
    if (!r || !r->enabled()) return;
    if ((r->track_flags & TME_HOVER) &&
        (std::abs(event.screen.x - r->hover_origin.x) > detail::kHoverHalfSize ||
         std::abs(event.screen.y - r->hover_origin.y) > detail::kHoverHalfSize))
        detail::StartHover(r, event.screen);  // left the hover rectangle: start resting again
    const Point client = target == window ? event.client : detail::ClientOf(*r, event.screen);
    if (captured) {
        core.SendInput(target, WM_MOUSEMOVE, detail::MouseKeys(), PointToLParam(client), event.native);
        return;
    }
    const int32_t hit = static_cast<int32_t>(
        core.SendInput(target, WM_NCHITTEST, 0, PointToLParam(event.screen), event.native));
    if (!core.Find(target)) return;
    core.SendInput(target, WM_SETCURSOR, HandleToWParam(target), MakeLParam(hit, WM_MOUSEMOVE), event.native);
    if (!core.Find(target)) return;
    if (hit == HTCLIENT)
        core.SendInput(target, WM_MOUSEMOVE, detail::MouseKeys(), PointToLParam(client), event.native);
    else
        core.SendInput(target, WM_NCMOUSEMOVE, static_cast<WParam>(hit), PointToLParam(event.screen),
                       event.native);
}

void NativeEvents::Leave(WindowHandle window, const RawPointerEvent& event) {
    Core& core = Core::Get();
    core.pointer_screen = event.screen;
    if (core.pointer_window != window) return;
    core.pointer_window = WindowHandle();
    detail::PointerLeft(window);
}

void NativeEvents::Scroll(WindowHandle window, const RawScrollEvent& event) {
    Core& core = Core::Get();
    core.message_time = event.time;
    core.pointer_screen = event.screen;
    if (!core.Find(window)) return;
    detail::SyncModifiers(event.modifiers, true);
    const WindowHandle target = core.Find(core.capture) ? core.capture : window;
    WindowRecord* r = core.Find(target);
    if (!r || !r->enabled()) return;
    r->wheel_y += event.delta_y;
    r->wheel_x += event.delta_x;
    const int32_t dy = r->wheel_y / WHEEL_DELTA * WHEEL_DELTA;
    const int32_t dx = r->wheel_x / WHEEL_DELTA * WHEEL_DELTA;
    r->wheel_y -= dy;
    r->wheel_x -= dx;
    if (dy != 0) {
        core.SendInput(target, WM_MOUSEWHEEL, MakeWParam(static_cast<int32_t>(detail::MouseKeys()), dy),
                       PointToLParam(event.screen), event.native);
        if (!core.Find(target)) return;
    }
    if (dx != 0)
        core.SendInput(target, WM_MOUSEHWHEEL, MakeWParam(static_cast<int32_t>(detail::MouseKeys()), dx),
                       PointToLParam(event.screen), event.native);
}

void NativeEvents::Key(WindowHandle window, const RawKeyEvent& event) {
    Core& core = Core::Get();
    core.message_time = event.time;
    detail::SyncModifiers(event.modifiers, false);
    const int32_t vk = KeysymToVirtualKey(event.keysym);
    const bool was_down = vk != 0 && detail::Down(vk);
    if (const int32_t side = detail::SideKey(event.keysym)) {
        detail::SetDown(side, event.press);
        detail::UpdateGeneric(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
        detail::UpdateGeneric(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
        detail::UpdateGeneric(VK_MENU, VK_LMENU, VK_RMENU);
    } else if (vk) {
        detail::SetDown(vk, event.press);
    }
    // The event's modifier mask is the state before the key: a lock key toggles now.
    if (event.press && !was_down) {
        if (vk == VK_CAPITAL) detail::SetToggled(VK_CAPITAL, !(event.modifiers & kModCapsLock));
        if (vk == VK_NUMLOCK) detail::SetToggled(VK_NUMLOCK, !(event.modifiers & kModNumLock));
    }

    const WindowHandle target = detail::KeyTarget(window);
    WindowRecord* r = core.Find(target);
    if (!r || !r->enabled()) return;
    const bool alt = detail::Down(VK_MENU);
    const bool sys = (alt && !detail::Down(VK_CONTROL)) || vk == VK_F1 + 9;  // Alt+key, F10
    const uint32_t scan = (event.keycode >= 8 ? event.keycode - 8 : event.keycode) & 0xFF;
    uint32_t bits = 1u | (scan << 16);
    if (IsExtendedKeysym(event.keysym)) bits |= 1u << 24;
    if (alt) bits |= 1u << 29;
    if (event.press && was_down) bits |= 1u << 30;
    if (!event.press) bits |= (1u << 30) | (1u << 31);
    const LParam lparam = static_cast<LParam>(static_cast<int32_t>(bits));
    if (vk) {
        const uint32_t message = event.press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        core.SendInput(target, message, static_cast<WParam>(vk), lparam, event.native);
    }
    if (!core.backend) return;
    void* saved = detail::g_key_in_filter;
    detail::g_key_in_filter = event.native;
    const bool taken = core.backend->FilterKeyThroughIme(window, event.native);
    detail::g_key_in_filter = saved;
    if (!event.press || taken || !vk || sys || !core.Find(target)) return;
    if (const uint32_t ch = detail::TranslatedChar(vk))
        core.SendInput(target, WM_CHAR, ch, lparam, event.native);
}

void NativeEvents::ImeCommit(WindowHandle window, std::string_view utf8) {
    Core& core = Core::Get();
    const WindowHandle target = detail::KeyTarget(window);
    WindowRecord* r = core.Find(target);
    if (!r || !r->enabled() || utf8.empty()) return;
    // Input methods commit valid UTF-8; anything else is mended, never cut.
    gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    glong units = 0;
    gunichar2* text = g_utf8_to_utf16(valid, -1, nullptr, &units, nullptr);
    g_free(valid);
    if (!text) return;
    std::u16string copy(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(units));
    g_free(text);
    void* native = detail::g_key_in_filter;
    for (char16_t unit : copy) {
        if (!core.Find(target)) return;
        core.SendInput(target, WM_CHAR, unit, 1, native);
    }
}

void NativeEvents::PreeditStart(WindowHandle window) {
    Core& core = Core::Get();
    const WindowHandle target = detail::KeyTarget(window);
    WindowRecord* r = core.Find(target);
    if (r && r->enabled()) core.SendInput(target, WM_IME_STARTCOMPOSITION, 0, 0, nullptr);
}

void NativeEvents::PreeditEnd(WindowHandle window) {
    Core& core = Core::Get();
    const WindowHandle target = detail::KeyTarget(window);
    WindowRecord* r = core.Find(target);
    if (r && r->enabled()) core.SendInput(target, WM_IME_ENDCOMPOSITION, 0, 0, nullptr);
}

void NativeEvents::Focus(WindowHandle window, bool in, bool raised) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return;
    if (in && !r->enabled()) {
        // The user clicked (or the manager activated) a disabled owner: as on Windows, the
        // window it waits for takes the keyboard, so that nothing typed goes to the disabled one.
        const WindowHandle to = WindowWaitedFor(window);
        if (!to) return;
        if (core.focus != to)
            detail::ChangeFocus(to, true);
        else if (core.backend)
            core.backend->Focus(to);
        if (core.Find(window)) detail::KeepModalAbove(window);
        return;
    }
    if (in) {
        if (core.focus != window) detail::ChangeFocus(window, false);
        // The manager raised the window it gave the keyboard to. Raising our dialogs again when
        // nobody did would have some managers hand the keyboard on once more (xfwm4).
        if (raised && core.Find(window)) detail::KeepModalAbove(window);
    } else if (core.focus == window) {
        detail::ChangeFocus(WindowHandle(), false);
    }
}

void NativeEvents::CloseRequest(WindowHandle window) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r || !r->enabled()) return;
    core.Send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void NativeEvents::DragEnd(WindowHandle window) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return;
    const bool was_dragging = r->drag;
    r->drag = false;
    // The window manager took the button's release.
    core.press_window = WindowHandle();
    core.press_hit = HTCLIENT;
    core.buttons_down = 0;
    detail::SetDown(VK_LBUTTON, false);
    detail::SetDown(VK_RBUTTON, false);
    // The manager may still answer the drag's last moves, or have ignored the layer meanwhile.
    if (r->edge_drag) {
        r->drag_held_until = core.backend->NowNs() + 500'000'000;
        if (r->drag_corrected) core.backend->SetBounds(window, r->rect);
    }
    if (was_dragging) core.Send(window, WM_EXITSIZEMOVE, 0, 0);
    if (was_dragging) detail::KeepModalUncovered(window, true);
}

void NativeEvents::Timer(uint64_t id) {
    Core& core = Core::Get();
    if (id == detail::kUiTimerId) {
        if (core.ui_timer_callback) {
            std::function<void()> callback = core.ui_timer_callback;
            callback();
        }
        return;
    }
    if (!(id & detail::kHoverTimerBit)) return;
    const WindowHandle h(id & ~detail::kHoverTimerBit);
    core.backend->StopTimer(id);
    WindowRecord* r = core.Find(h);
    if (!r || !(r->track_flags & TME_HOVER)) return;
    r->track_flags &= ~TME_HOVER;
    if (core.pointer_window != h || !r->enabled()) return;
    PostMessage(h, WM_MOUSEHOVER, detail::MouseKeys(), PointToLParam(detail::ClientOf(*r, core.pointer_screen)));
}

}  // namespace platform
