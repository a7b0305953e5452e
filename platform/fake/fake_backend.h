#pragma once
// The recording window backend of tests and benchmarks: no display, deterministic, the same core.
//
// It records every native call, keeps a screen model the test sets (monitors, pointer), lets the
// test inject raw input (which the core translates at once, as a real event dispatch would), runs
// a fake clock for the UI timer and the hover and double-click timing, runs posted messages and
// paints until idle, and hands out any window's backing surface.
//
//   platform::ScopedFakeBackend fake;           // installed on this thread until it dies
//   HWND-like h = platform::CreateWindowEx(...);
//   fake.Click(h, {10, 10});
//   fake.RunUntilIdle();
//
// UI thread only (the thread that made it).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/native_backend.h"
#include "platform/window/window.h"

namespace platform {

class FakeBackend : public NativeBackend {
public:
    // What the fake knows of one native window.
    struct FakeWindow {
        Rect bounds;
        NativeWindowFlags flags;
        NativeShowState state = NativeShowState::kHidden;
        bool activated = false;  // the last show asked for activation
        std::u16string title;
        std::string icon;
        std::optional<RoundRectRegion> region;
        Size min_size;
        Size max_size;
        std::vector<Rect> presents;  // every presented rectangle, in order
        uint8_t present_alpha = 255;
        int32_t cursor = 0;
        std::optional<Rect> ime_rect;
        std::optional<TooltipInfo> tooltip;  // shown tooltip, none when hidden
        bool paint_requested = false;
        bool destroyed = false;
    };

    struct Drag {
        WindowHandle window;
        bool move = true;
        int32_t edge = 0;  // the hit code of a resize drag
        Point screen;
    };

    FakeBackend();
    ~FakeBackend() override;

    // ---- the screen model
    // Default: one 1920 x 1080 primary monitor whose work area leaves 40 pixels at the bottom.
    void SetMonitors(std::vector<MonitorInfo> monitors);
    // A compositing manager on the screen (on by default).
    void SetCompositing(bool on) { compositing_ = on; }
    void SetDoubleClick(uint32_t time_ms, int32_t distance);
    void SetClipboard(std::u16string text) { clipboard_ = std::move(text); }
    std::u16string clipboard() const { return clipboard_; }

    // ---- input (client coordinates of `window`; the pointer moves there first)
    void Press(WindowHandle window, Point client, int32_t button = 1, uint32_t modifiers = 0);
    void Release(WindowHandle window, Point client, int32_t button = 1, uint32_t modifiers = 0);
    void Click(WindowHandle window, Point client, int32_t button = 1, uint32_t modifiers = 0);
    void Move(WindowHandle window, Point client, uint32_t modifiers = 0);
    // The pointer leaves `window` for a place outside every window of the process.
    void Leave(WindowHandle window, Point screen = Point{-1000, -1000});
    // Wheel notches: positive up (away from the user), negative down.
    void Wheel(WindowHandle window, Point client, int32_t notches);
    // A smooth scroll of `delta` wheel units (120 = one notch), positive up.
    void SmoothWheel(WindowHandle window, Point client, int32_t delta);
    // A key press or release; `native` is the token CurrentNativeEvent() gives while its
    // messages run (default: an internal token per event). The fake's input method commits the
    // character of a printable keysym pressed without Control or Alt.
    void KeyDown(WindowHandle window, uint32_t keysym, uint32_t modifiers = 0, void* native = nullptr);
    void KeyUp(WindowHandle window, uint32_t keysym, uint32_t modifiers = 0, void* native = nullptr);
    void Key(WindowHandle window, uint32_t keysym, uint32_t modifiers = 0, void* native = nullptr);
    void ImeCommit(WindowHandle window, std::string_view utf8);
    void PreeditStart(WindowHandle window);
    void PreeditEnd(WindowHandle window);
    // `raised`: the manager raised the window with it (false: the program took the keyboard back).
    void FocusIn(WindowHandle window, bool raised = true);
    void FocusOut(WindowHandle window);
    // A window manager that answers focus requests late, or never (as one that refuses them):
    // requests wait until AnswerFocusRequests, which moves the focus to the last one asked
    // (focus-out of the old window, then focus-in).
    void AnswerFocusLate(bool late) { focus_late_ = late; }
    void AnswerFocusRequests();
    // Another program takes the keyboard: the window of ours that had it hears so.
    void FocusToOtherProgram();
    // The window manager moved or resized the window.
    void Configure(WindowHandle window, const Rect& bounds);
    void SetWindowStateFromDesktop(WindowHandle window, RawWindowState state);
    // The window manager's close button.
    void CloseButton(WindowHandle window);
    // The running move or resize drag ends (the button came up).
    void EndDrag();

    // ---- the clock (milliseconds since the fake started)
    int64_t now_ms() const { return now_ms_; }
    // Moves the clock forward, firing every timer at each of its due times in order and running
    // posted messages and paints after each firing.
    void AdvanceClock(int64_t ms);
    // Moves the clock at once, as a busy UI thread would see it: each overdue timer fires once.
    void JumpClock(int64_t ms);

    // ---- running
    // Runs posted messages, then paints of damaged visible windows, until neither is left (at
    // most `max_rounds` rounds). Returns the number of messages and paints run.
    int RunUntilIdle(int max_rounds = 1000);
    // Runs only the posted messages now queued (and those they post), no paints.
    int RunPostedMessages();
    // Sends WM_PAINT to every damaged visible window once.
    int RunPaints();

    // ---- what was recorded
    const FakeWindow* window(WindowHandle window) const;
    cairo_surface_t* BackingSurface(WindowHandle window) const { return GetWindowSurface(window); }
    // One line per native call, e.g. "create 65536", "bounds 65536 0,0,200,100", "restack 65536
    // below 65537", "focus 65536".
    const std::vector<std::string>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    const std::vector<Drag>& drags() const { return drags_; }
    std::optional<Drag> current_drag() const { return current_drag_; }
    WindowHandle captured() const { return capture_; }
    WindowHandle native_focus() const;
    Point pointer() const { return pointer_; }
    // Timers now running: id -> period.
    std::map<uint64_t, uint32_t> timers() const;
    // The message boxes shown: "caption|text".
    const std::vector<std::u16string>& message_boxes() const { return message_boxes_; }
    // Runs while a message box is up, as the user's input during the box's loop.
    std::function<void()> while_box_up;
    // The stacking order the backend was told, top first (visible or not).
    std::vector<WindowHandle> stacking() const { return stacking_; }

    // ---- NativeBackend
    void CreateNativeWindow(WindowHandle window, const NativeWindowParams& params) override;
    void DestroyNativeWindow(WindowHandle window) override;
    void SetShowState(WindowHandle window, NativeShowState state, const Rect& bounds, bool activate) override;
    void SetBounds(WindowHandle window, const Rect& bounds) override;
    void Restack(WindowHandle window, NativeStackOp op, WindowHandle sibling) override;
    void SetFlags(WindowHandle window, const NativeWindowFlags& flags) override;
    void SetTitle(WindowHandle window, std::u16string_view title) override;
    void SetIcon(WindowHandle window, const std::string& png_path) override;
    void SetRegion(WindowHandle window, const RoundRectRegion* region) override;
    void SetSizeHints(WindowHandle window, Size min_size, Size max_size) override;
    void Present(WindowHandle window, const Rect& rect, cairo_surface_t* backing, bool layered,
                 uint8_t alpha) override;
    void RequestPaint(WindowHandle window) override;
    void Focus(WindowHandle window) override;
    bool HoldsKeyboard(WindowHandle window) override { return native_focus_ == window; }
    void BeginMoveDrag(WindowHandle window, int32_t button, Point screen_point, uint32_t time) override;
    void BeginResizeDrag(WindowHandle window, int32_t edge, int32_t button, Point screen_point,
                         uint32_t time) override;
    void SetCapture(WindowHandle window) override;
    void ReleaseCapture() override;
    void SetCursor(WindowHandle window, int32_t cursor_id) override;
    Point CursorPosition() override { return pointer_; }
    std::vector<MonitorInfo> Monitors() override { return monitors_; }
    bool Compositing() override { return compositing_; }
    WindowHandle WindowFromPoint(Point screen_point) override;
    uint32_t DoubleClickTime() override { return double_click_time_; }
    int32_t DoubleClickDistance() override { return double_click_distance_; }
    std::u16string ClipboardText() override { return clipboard_; }
    bool SetClipboardText(std::u16string_view text) override;
    void SetImeCompositionRect(WindowHandle window, const Rect& caret) override;
    bool FilterKeyThroughIme(WindowHandle window, void* native_event) override;
    void ShowTooltip(WindowHandle window, const TooltipInfo& info) override;
    void HideTooltip(WindowHandle window) override;
    int32_t MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                       uint32_t type) override;
    int64_t NowNs() override { return now_ms_ * 1000000; }
    void StartTimer(uint64_t id, uint32_t period_ms) override;
    void StopTimer(uint64_t id) override;

private:
    struct Timer {
        uint32_t period = 0;
        int64_t due = 0;
        uint64_t order = 0;  // start order, for equal due times
    };
    struct KeyToken {
        uint32_t keysym = 0;
        uint32_t modifiers = 0;
        bool press = true;
    };

    void Record(std::string line) { calls_.push_back(std::move(line)); }
    FakeWindow* Get(WindowHandle window);
    RawPointerEvent PointerEvent(WindowHandle window, Point client, uint32_t modifiers);
    void SendButton(WindowHandle window, Point client, int32_t button, uint32_t modifiers, bool press);
    void SendKey(WindowHandle window, uint32_t keysym, uint32_t modifiers, bool press, void* native);
    // Fires the earliest timer due at or before `limit`; false when none is.
    bool FireNextTimer(int64_t limit);

    std::map<uint64_t, FakeWindow> windows_;
    std::vector<WindowHandle> stacking_;
    std::vector<MonitorInfo> monitors_;
    bool compositing_ = true;
    std::vector<std::string> calls_;
    std::vector<Drag> drags_;
    std::optional<Drag> current_drag_;
    std::vector<std::u16string> message_boxes_;
    std::map<uint64_t, Timer> timers_;
    uint64_t timer_order_ = 0;
    std::u16string clipboard_;
    WindowHandle capture_;
    WindowHandle native_focus_;
    bool focus_late_ = false;
    WindowHandle focus_asked_;
    Point pointer_;
    uint32_t buttons_ = 0;  // kModButton* bits held
    uint32_t double_click_time_ = 500;
    int32_t double_click_distance_ = 4;
    int64_t now_ms_ = 0;
    KeyToken key_token_;
    uint32_t key_modifiers_ = 0;  // of the key being filtered
    uint32_t key_sym_ = 0;
};

// A fake backend installed on the calling thread for its lifetime.
class ScopedFakeBackend : public FakeBackend {
public:
    ScopedFakeBackend() { InstallNativeBackend(this); }
    ~ScopedFakeBackend() override { UninstallNativeBackend(); }
};

}  // namespace platform
