#pragma once
// The window layer: window classes, windows and their procedures, state and geometry, focus,
// capture and cursors, in the Win32 shape the toolkit's windows were written against.
//
// Every window is a top-level native window of this process (the `owner` of CreateWindowEx is
// an owner, not a parent); its window and client rectangles are equal (no frame). Handles are
// ids that die with their window: after WM_NCDESTROY IsWindow is false and posts fail.
// Everything is UI-thread only except PostMessage, SendMessage and IsWindow.
//
// The facilities have their own headers, all included here: messages.h (post, send, drop hook),
// paint.h (damage, WM_PAINT, backing surfaces, layered windows), desktop.h (monitors, the window
// under a point, system metrics), keys.h (virtual keys, key states), services.h (clipboard, IME,
// tooltip, message box), ui_timer.h. The backend seam is native_backend.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/desktop.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/services.h"
#include "platform/window/ui_timer.h"
#include "platform/window/window_defs.h"

namespace platform {

// ---- Classes ------------------------------------------------------------------------------------

struct WindowClass {
    uint32_t style = 0;          // CS_*
    WindowProc procedure = nullptr;
    int32_t cursor = IDC_ARROW;  // the class cursor DefWindowProc sets over the client area
    std::u16string name;
};

// Registers a class. A name already registered counts as success and keeps the first
// registration. False for an empty name or no procedure.
bool RegisterClass(const WindowClass& window_class);
// The registered class of that name (compared ignoring ASCII case); false when there is none.
bool GetClassInfo(std::u16string_view name, WindowClass* window_class);
bool UnregisterClass(std::u16string_view name);

// ---- Windows -----------------------------------------------------------------------------------

// Creates a window of a registered class: WM_NCCREATE, then WM_CREATE (lParam a CreateStruct
// whose create_params is `create_param`), then WM_SIZE and WM_MOVE; WS_VISIBLE in `style` shows
// it. Returns 0 when the class is unknown, WM_NCCREATE answers 0 or WM_CREATE answers -1 (the
// half-made window then gets WM_DESTROY and WM_NCDESTROY). WS_EX_LAYERED makes a layered window.
// Coordinates and sizes are clamped to -32768..32767 (sizes to 0..32767); CW_USEDEFAULT is 0.
WindowHandle CreateWindowEx(uint32_t ex_style, std::u16string_view class_name,
                            std::u16string_view title, uint32_t style, int32_t x, int32_t y,
                            int32_t width, int32_t height, WindowHandle owner,
                            void* create_param);

// Destroys the window's owned windows, then the window: hides it, takes away focus and capture,
// sends WM_DESTROY then WM_NCDESTROY; the handle is then dead. False for a dead window or one
// already being destroyed.
bool DestroyWindow(WindowHandle window);
// True from WM_NCCREATE until the end of WM_NCDESTROY. Any thread.
bool IsWindow(WindowHandle window);

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
LResult CallWindowProc(WindowProc procedure, WindowHandle window, uint32_t message,
                       WParam wparam, LParam lparam);

// Window longs: GWL_STYLE, GWL_EXSTYLE, GWL_ID, GWL_USERDATA (pointer-wide), GWL_WNDPROC
// (the procedure as an integer), GWL_HWNDPARENT (the owner). The setters return the old value;
// setting GWL_EXSTYLE passes the topmost, tool-window, transparent and layered bits to the native
// window. 0 for a dead window or an unknown index.
intptr_t GetWindowLongPtr(WindowHandle window, int32_t index);
intptr_t SetWindowLongPtr(WindowHandle window, int32_t index, intptr_t value);
int32_t GetWindowLong(WindowHandle window, int32_t index);
int32_t SetWindowLong(WindowHandle window, int32_t index, int32_t value);

// Window properties (compared by exact name).
bool SetProp(WindowHandle window, std::u16string_view name, void* value);
void* GetProp(WindowHandle window, std::u16string_view name);
void* RemoveProp(WindowHandle window, std::u16string_view name);

std::u16string GetClassName(WindowHandle window);
// The first of this process's top-level windows, in z-order, whose class (ignoring ASCII case)
// and, when `title` is given, title match. 0 when none.
WindowHandle FindWindow(std::u16string_view class_name, const std::u16string* title = nullptr);

// GW_OWNER, and the z-order of top-level windows: GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT
// (the window below), GW_HWNDPREV (the window above).
WindowHandle GetWindow(WindowHandle window, uint32_t command);
WindowHandle GetOwner(WindowHandle window);
// As on Windows for top-level windows: the owner.
WindowHandle GetParent(WindowHandle window);
// The topmost window of this process in z-order.
WindowHandle GetTopWindow();

bool SetWindowText(WindowHandle window, std::u16string_view text);
std::u16string GetWindowText(WindowHandle window);
// Sets the window's icon from a PNG file.
bool SetWindowIcon(WindowHandle window, const std::string& png_path);

// A window's shape: a rounded rectangle in window coordinates, the corners' ellipse size
// (0,0 = square corners); `region` null restores the full window.
struct RoundRectRegion {
    Rect rect;
    int32_t ellipse_width = 0;
    int32_t ellipse_height = 0;
};
bool SetWindowRgn(WindowHandle window, const RoundRectRegion* region, bool redraw);

// ---- State and geometry ------------------------------------------------------------------------

// Shows, hides, minimises, maximises or restores (SW_*); returns whether the window was visible.
// Maximising asks WM_GETMINMAXINFO and places the window there, with WM_SIZE SIZE_MAXIMIZED;
// minimising gives WM_SIZE SIZE_MINIMIZED; restoring gives the rectangle from before and
// SIZE_RESTORED. Commands that show with activation give the window the focus.
bool ShowWindow(WindowHandle window, int32_t command);
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
bool IsZoomed(WindowHandle window);

// Moves, sizes and restacks (SWP_* flags; insert_after a window or HWND_TOP, HWND_BOTTOM,
// HWND_TOPMOST, HWND_NOTOPMOST). Sends WM_WINDOWPOSCHANGING (whose WindowPos a handler may edit)
// and WM_WINDOWPOSCHANGED, whose default processing sends WM_MOVE and WM_SIZE when they changed.
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t flags);
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                bool repaint);
bool BringWindowToTop(WindowHandle window);
// Moves the window, keeping its size and stacking, clear of `obstacle` inside `work`, or where it
// covers the window least (PlaceClearOf); nothing when it is clear already.
void MoveWindowClearOf(WindowHandle window, const Rect& obstacle, const Rect& work);

// Screen coordinates.
bool GetWindowRect(WindowHandle window, Rect* rect);
// (0, 0, width, height).
bool GetClientRect(WindowHandle window, Rect* rect);
bool ClientToScreen(WindowHandle window, Point* point);
bool ScreenToClient(WindowHandle window, Point* point);
// Maps points from `from`'s client coordinates to `to`'s (0 = the screen either way).
bool MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, size_t count);

// Enables or disables input (WM_ENABLE when it changes); returns whether it was disabled before.
// A disabled window receives no input messages.
bool EnableWindow(WindowHandle window, bool enable);
// Asks a window manager to keep the window below the others, so that it never covers them (a
// drop shadow behind its host). Without a manager the layer's own order holds.
bool SetWindowKeptBelow(WindowHandle window, bool below);
bool IsWindowEnabled(WindowHandle window);
// Marks the window as the modal dialog its disabled owner waits for: a click on the owner hands
// it the keyboard, and it stays above the program's other windows of its band as they are
// clicked or take the keyboard.
bool SetWindowModal(WindowHandle window, bool modal);
bool IsWindowModal(WindowHandle window);

// ---- Focus, activation, capture, cursor -----------------------------------------------------------

// Gives `window` the keyboard focus (0: none) and activates it: the old window gets
// WM_NCACTIVATE (FALSE) and WM_ACTIVATE (WA_INACTIVE, lParam the new one), the new one
// WM_NCACTIVATE (TRUE) and WM_ACTIVATE (WA_ACTIVE, lParam the old one); then WM_KILLFOCUS
// (wParam the new one) and WM_SETFOCUS (wParam the old one). Returns the old focus; 0 for a dead
// or disabled window (nothing changes).
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// All windows are top-level, so the active and foreground window is the focus window.
WindowHandle GetActiveWindow();
WindowHandle GetForegroundWindow();
bool SetForegroundWindow(WindowHandle window);
WindowHandle SetActiveWindow(WindowHandle window);

// The mouse capture: every mouse message goes to `window` (client coordinates, no hit test)
// until ReleaseCapture. The window losing it gets WM_CAPTURECHANGED. Returns the old one.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// The pointer's screen position.
bool GetCursorPos(Point* point);
// Sets the pointer's shape over this process's windows (an IDC_* id); returns the previous id.
int32_t SetCursor(int32_t cursor_id);

// One-shot hover and leave tracking, as _TrackMouseEvent: TME_LEAVE posts one WM_MOUSELEAVE
// when the pointer leaves the window (at once when it is not over it; not while the window holds
// the capture: then when the capture ends outside); TME_HOVER posts one WM_MOUSEHOVER once the
// pointer rested `hover_time` ms (HOVER_DEFAULT = 400) inside the hover rectangle (4 x 4 pixels
// about the point where it started resting). TME_CANCEL removes the given kinds.
struct TrackMouseEventParams {
    uint32_t flags = 0;
    WindowHandle window;
    uint32_t hover_time = HOVER_DEFAULT;
};
bool TrackMouseEvent(const TrackMouseEventParams& params);

}  // namespace platform
