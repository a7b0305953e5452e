#pragma once
// The seam between the window layer's core and a native backend (GTK 3/X11, or the recording
// fake of tests and benchmarks).
//
// The core holds the Win32 semantics; the backend only makes, shows, moves and restacks native
// windows, presents rectangles of their backing surfaces, and reports raw events back through
// the NativeEvents functions below, each with an opaque pointer to its native event. One backend
// per process, installed on the UI thread (whose thread-default GLib main context then serves
// posted messages). Backend calls and event reports happen on the UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/desktop.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "platform/window/window_defs.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// The flags a native window carries, derived from its styles and owner.
struct NativeWindowFlags {
    bool tool = false;         // WS_EX_TOOLWINDOW: no taskbar entry, transient for the owner
    bool topmost = false;      // WS_EX_TOPMOST: kept above
    bool popup = false;        // an owned WS_POPUP: popup-menu hint, transient for the owner
    bool transparent = false;  // WS_EX_TRANSPARENT: input passes through
    bool layered = false;      // WS_EX_LAYERED: per-pixel alpha
    bool no_activate = false;  // WS_EX_NOACTIVATE
    bool kept_below = false;   // below the others wherever a window manager keeps windows (shadows)
    bool modal = false;        // the modal dialog of its owner: no taskbar entry of its own
    WindowHandle owner;
    bool operator==(const NativeWindowFlags&) const = default;
};

struct NativeWindowParams {
    Rect bounds;  // screen coordinates, already clamped
    NativeWindowFlags flags;
    std::u16string title;
    uint32_t class_style = 0;
};

enum class NativeShowState { kHidden, kNormal, kMinimized, kMaximized };

// Restacking: to the top or bottom of the window's band, or just below `sibling`.
enum class NativeStackOp { kTop, kBottom, kBelow };

class NativeBackend {
public:
    virtual ~NativeBackend() = default;

    // Windows.
    virtual void CreateNativeWindow(WindowHandle window, const NativeWindowParams& params) = 0;
    virtual void DestroyNativeWindow(WindowHandle window) = 0;
    // `bounds` is where the core placed the window for this state (the MINMAXINFO rectangle when
    // maximised); `activate` asks for the keyboard focus.
    virtual void SetShowState(WindowHandle window, NativeShowState state, const Rect& bounds,
                              bool activate) = 0;
    virtual void SetBounds(WindowHandle window, const Rect& bounds) = 0;
    virtual void Restack(WindowHandle window, NativeStackOp op, WindowHandle sibling) = 0;
    virtual void SetFlags(WindowHandle window, const NativeWindowFlags& flags) = 0;
    virtual void SetTitle(WindowHandle window, std::u16string_view title) = 0;
    virtual void SetIcon(WindowHandle window, const std::string& png_path) = 0;
    // null: the full window.
    virtual void SetRegion(WindowHandle window, const RoundRectRegion* region) = 0;
    // Minimum and maximum sizes for the user's resizing (MINMAXINFO's tracking sizes).
    virtual void SetSizeHints(WindowHandle window, Size min_size, Size max_size) = 0;
    // Puts `rect` (client coordinates) of the backing surface on screen; a layered window is
    // presented whole, with its per-pixel alpha times `alpha`.
    virtual void Present(WindowHandle window, const Rect& rect, cairo_surface_t* backing,
                         bool layered, uint8_t alpha) = 0;
    // The window has damage: paint it soon (NativeEvents::Paint) when it is visible.
    virtual void RequestPaint(WindowHandle window) = 0;
    // The native keyboard focus.
    virtual void Focus(WindowHandle window) = 0;
    // The window holds the native keyboard itself, as the server last said.
    virtual bool HoldsKeyboard(WindowHandle window) = 0;
    // Move and resize drags started by DefWindowProc; `edge` is the hit-test code of the border.
    // The backend reports the drag's end with NativeEvents::DragEnd.
    virtual void BeginMoveDrag(WindowHandle window, int32_t button, Point screen_point,
                               uint32_t time) = 0;
    virtual void BeginResizeDrag(WindowHandle window, int32_t edge, int32_t button,
                                 Point screen_point, uint32_t time) = 0;

    // Pointer and desktop.
    virtual void SetCapture(WindowHandle window) = 0;
    virtual void ReleaseCapture() = 0;
    // The shape over `window` (0: over every window of the process).
    virtual void SetCursor(WindowHandle window, int32_t cursor_id) = 0;
    virtual Point CursorPosition() = 0;
    virtual std::vector<MonitorInfo> Monitors() = 0;
    // The monitors' own rectangles, without their work areas (which may cost a server query).
    virtual std::vector<Rect> MonitorRects() {
        std::vector<Rect> out;
        for (const MonitorInfo& m : Monitors()) out.push_back(m.monitor);
        return out;
    }
    virtual WindowHandle WindowFromPoint(Point screen_point) = 0;
    // A compositing manager owns the screen (X: the _NET_WM_CM_S<n> selection has an owner):
    // transparent pixels of windows show what lies below them, not black.
    virtual bool Compositing() = 0;
    virtual uint32_t DoubleClickTime() = 0;
    virtual int32_t DoubleClickDistance() = 0;

    // Services.
    virtual std::u16string ClipboardText() = 0;
    virtual bool SetClipboardText(std::u16string_view text) = 0;
    virtual void SetImeCompositionRect(WindowHandle window, const Rect& caret) = 0;
    // Runs the window's input method over a key event; true when it took the key. Text it commits
    // comes back through NativeEvents::ImeCommit before this returns (or later, for real
    // input methods).
    virtual bool FilterKeyThroughIme(WindowHandle window, void* native_event) = 0;
    virtual void ShowTooltip(WindowHandle window, const TooltipInfo& info) = 0;
    virtual void HideTooltip(WindowHandle window) = 0;
    virtual int32_t MessageBox(WindowHandle owner, std::u16string_view text,
                               std::u16string_view caption, uint32_t type) = 0;
    // Ends every message box that is up as if it had been closed; each MessageBox then returns.
    virtual void EndMessageBoxes() {}

    // Time and timers: a monotonic clock, and repeating timers that call NativeEvents::Timer
    // with their id until stopped (starting an id again replaces it).
    virtual int64_t NowNs() = 0;
    virtual void StartTimer(uint64_t id, uint32_t period_ms) = 0;
    virtual void StopTimer(uint64_t id) = 0;
};

// Installs `backend` (not owned) as the process's backend, on the calling thread, which becomes
// the UI thread. One at a time.
void InstallNativeBackend(NativeBackend* backend);
// Destroys every remaining window, drops every queued message through the drop hook, forgets
// the classes and input state, and removes the backend. UI thread.
void UninstallNativeBackend();
NativeBackend* CurrentNativeBackend();

class ScopedNativeBackend {
public:
    explicit ScopedNativeBackend(NativeBackend* backend) { InstallNativeBackend(backend); }
    ~ScopedNativeBackend() { UninstallNativeBackend(); }
    ScopedNativeBackend(const ScopedNativeBackend&) = delete;
    ScopedNativeBackend& operator=(const ScopedNativeBackend&) = delete;
};

// ---- Raw events, from the backend to the core ----------------------------------------------------

// Modifier bits of raw events (the state while the event happened).
inline constexpr uint32_t kModShift = 1u << 0;
inline constexpr uint32_t kModControl = 1u << 1;
inline constexpr uint32_t kModAlt = 1u << 2;
inline constexpr uint32_t kModSuper = 1u << 3;
inline constexpr uint32_t kModCapsLock = 1u << 4;  // Caps Lock is on
inline constexpr uint32_t kModNumLock = 1u << 5;   // Num Lock is on
inline constexpr uint32_t kModButton1 = 1u << 8;
inline constexpr uint32_t kModButton2 = 1u << 9;   // middle
inline constexpr uint32_t kModButton3 = 1u << 10;  // right

struct RawPointerEvent {
    Point client;   // relative to the event's window
    Point screen;
    uint32_t modifiers = 0;
    uint32_t time = 0;  // milliseconds
    void* native = nullptr;
};

struct RawButtonEvent : RawPointerEvent {
    int32_t button = 1;  // 1 left, 2 middle, 3 right
    bool press = true;
};

struct RawScrollEvent : RawPointerEvent {
    // Wheel units (120 per notch), positive away from the user (up) and to the right. Smooth
    // deltas are summed until they reach 120.
    int32_t delta_y = 0;
    int32_t delta_x = 0;
};

struct RawKeyEvent {
    bool press = true;
    uint32_t keysym = 0;
    uint32_t keycode = 0;  // hardware keycode (X: evdev + 8)
    uint32_t modifiers = 0;
    uint32_t time = 0;
    void* native = nullptr;
};

enum class RawWindowState { kNormal, kMinimized, kMaximized };

struct NativeEvents {
    static void Button(WindowHandle window, const RawButtonEvent& event);
    static void Motion(WindowHandle window, const RawPointerEvent& event);
    // The pointer left the window (not reported while a button holds an implicit grab).
    static void Leave(WindowHandle window, const RawPointerEvent& event);
    static void Scroll(WindowHandle window, const RawScrollEvent& event);
    // WM_KEYDOWN/WM_KEYUP, then the input method runs (FilterKeyThroughIme); a key it does not
    // take gives the characters TranslateMessage would.
    static void Key(WindowHandle window, const RawKeyEvent& event);
    // Committed text: one WM_CHAR per UTF-16 unit to the focus window.
    static void ImeCommit(WindowHandle window, std::string_view utf8);
    static void PreeditStart(WindowHandle window);
    static void PreeditEnd(WindowHandle window);
    // The native keyboard focus came to (in) or left (out) the window; `raised`: it may have come
    // with a raise by the window manager (not when the program took it back itself).
    static void Focus(WindowHandle window, bool in, bool raised = true);
    // The window manager moved or resized the window (screen coordinates).
    static void Configure(WindowHandle window, const Rect& bounds);
    static void Map(WindowHandle window, bool mapped);
    static void WindowState(WindowHandle window, RawWindowState state);
    // The window manager's close button: WM_SYSCOMMAND SC_CLOSE.
    static void CloseRequest(WindowHandle window);
    // A move or size drag ended: WM_EXITSIZEMOVE.
    static void DragEnd(WindowHandle window);
    // Sends WM_PAINT when the window is visible, damaged and not in the UpdateLayeredWindow mode.
    // True when a WM_PAINT was sent.
    static bool Paint(WindowHandle window);
    static void Timer(uint64_t id);
    // Runs one queued posted message; false when the queue was empty.
    static bool DispatchPostedMessage();
    // Windows that are visible, damaged and paintable, in creation order.
    static std::vector<WindowHandle> WindowsNeedingPaint();
    // Asks the window's WM_GETMINMAXINFO again and hands its tracking sizes to SetSizeHints (the
    // core does so when a window is shown; a backend may ask again after a size change).
    static void RefreshSizeHints(WindowHandle window);
    // The work area changed (a panel came or went, a monitor changed): each window's tracking
    // sizes are asked again, and a window the user sizes is kept inside its work area.
    static void WorkAreaChanged();
};

}  // namespace platform
