/*
 * Gives the window layer the vocabulary its procedures speak: a handle, small geometry structs,
 * and the numbers carried by messages. A sender packs a handle, a point or two words into wParam
 * and lParam with the helpers here, and the receiving WindowProc unpacks them with the matching
 * readers. The larger argument structs travel as a pointer in lParam, so the receiver works on the
 * sender's object. Apart from the rectangle functions that are only declared, everything is
 * constexpr or a plain struct without shared state. The hash at the end lets handles key unordered
 * containers.
 */
#pragma once
// Types and numbers of the window layer: handles, message parameters, rectangles, and the
// message numbers, style bits and codes the toolkit's windows use, with their Win32 values.
//
// Parameters are pointer-width throughout: a pointer carried in wParam or lParam arrives whole,
// and every value that fits 32 bits is unchanged.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// A window's id: taken from a 64-bit counter, never reused; 0 is no window.
struct WindowHandle {
    uint64_t id = 0;

    constexpr WindowHandle() = default;
    // Explicit, so that a number or a message parameter does not turn into a window by accident;
    // HandleFromParam is the route for parameters.
    constexpr explicit WindowHandle(uint64_t value) : id(value) {}
    // Tests for a nonzero id and nothing more: the handle of a destroyed window is still true, and
    // so are HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST.
    constexpr explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const WindowHandle&) const = default;
    // Orders by id, which is enough to key a std::map or to sort; it says nothing about which
    // window is above another.
    constexpr auto operator<=>(const WindowHandle&) const = default;
};

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

// A handle carried in a message parameter, and back.
constexpr WParam HandleToWParam(WindowHandle h) { return static_cast<WParam>(h.id); }
// With 64-bit parameters an id whose top bit is set becomes negative here: HWND_TOPMOST travels as
// -1. The signed HandleFromParam restores the same bits.
constexpr LParam HandleToLParam(WindowHandle h) { return static_cast<LParam>(h.id); }
constexpr WindowHandle HandleFromParam(uintptr_t v) { return WindowHandle(v); }
// Two overloads let a WParam and an LParam each match exactly. A plain int argument fits both
// equally well and does not compile, so cast it first.
constexpr WindowHandle HandleFromParam(intptr_t v) { return WindowHandle(static_cast<uint64_t>(v)); }

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    constexpr bool operator==(const Point&) const = default;
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
    constexpr bool operator==(const Size&) const = default;
};

// Left and top inside, right and bottom outside, as a Win32 RECT.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Plain subtraction: {10, 20, 110, 70} is 100 wide and 50 high. An inverted rectangle gives a
    // negative number, so ask empty() before using the result as a size. The difference must fit
    // 32 bits.
    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    // One collapsed axis is enough: {5, 5, 5, 20} is empty although its height is 15. Inverted
    // edges count as empty too.
    constexpr bool empty() const { return right <= left || bottom <= top; }
    // Half-open on both axes: {0, 0, 100, 50} holds (99, 49) but not (100, 49). Rectangles that
    // share an edge therefore never both claim a point, and an empty one holds none.
    constexpr bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Compares the four edges, so two empty rectangles at different places are unequal; use
    // empty() to ask whether there is any area.
    constexpr bool operator==(const Rect&) const = default;
};

// Empty rectangles are ignored by the union; the intersection of disjoint ones is empty (0,0,0,0).
Rect UnionRect(const Rect& a, const Rect& b);
Rect IntersectRect(const Rect& a, const Rect& b);
Rect OffsetRect(const Rect& r, int32_t dx, int32_t dy);
// `r` moved the least distance so that it no longer overlaps `obstacle`, staying inside `work`
// (when not empty); where no such place exists, the place inside `work` that `obstacle` covers
// least, the nearest of those. `r` itself when it is clear already.
Rect PlaceClearOf(const Rect& r, const Rect& obstacle, const Rect& work);

// The word helpers of message parameters.
constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
// The mask after the shift drops everything above bit 31, so a sign-extended 64-bit parameter
// gives the same word as a 32-bit one.
constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Each half is masked to 16 bits first, or the sign bits of a negative `lo` would overwrite `hi`.
// The step through int32_t sign-extends the result as Win32 does: lo 5 and hi -3 give 0xFFFD0005,
// which becomes -196603.
constexpr LParam MakeLParam(int32_t lo, int32_t hi) {
    return static_cast<LParam>(static_cast<int32_t>((static_cast<uint32_t>(lo) & 0xFFFF) |
                                                    ((static_cast<uint32_t>(hi) & 0xFFFF) << 16)));
}
// Unlike MakeLParam this zero-extends, since the value stays unsigned. MK_CONTROL with a delta of
// -120 gives 0xFF880008, from which GetWheelDelta reads -120 again.
constexpr WParam MakeWParam(int32_t lo, int32_t hi) {
    return static_cast<WParam>((static_cast<uint32_t>(lo) & 0xFFFF) |
                               ((static_cast<uint32_t>(hi) & 0xFFFF) << 16));
}
// The signed coordinates of a point packed in lParam.
constexpr int32_t GetXLParam(LParam l) { return static_cast<int16_t>(LoWord(static_cast<uintptr_t>(l))); }
// The cast to int16_t brings back the sign: 0xFFFD reads as -3, not 65533. Points left of or above
// the primary monitor have such negative coordinates.
constexpr int32_t GetYLParam(LParam l) { return static_cast<int16_t>(HiWord(static_cast<uintptr_t>(l))); }
constexpr Point PointFromLParam(LParam l) { return Point{GetXLParam(l), GetYLParam(l)}; }
// PointFromLParam undoes this for coordinates from -32768 to 32767. Beyond that the high bits are
// lost: 40000 comes back as -25536.
constexpr LParam PointToLParam(Point p) { return MakeLParam(p.x, p.y); }
// The signed wheel delta in the high word of WM_MOUSEWHEEL's wParam.
constexpr int32_t GetWheelDelta(WParam w) { return static_cast<int16_t>(HiWord(w)); }

using WindowProc = LResult (*)(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// lParam of WM_NCCREATE and WM_CREATE.
struct CreateStruct {
    // Untyped: the creator and the window procedure must agree on what it points to.
    void* create_params = nullptr;
    WindowHandle owner;
    // Height comes before width and y before x, the field order of the Win32 CREATESTRUCT. An
    // initialiser by position must follow it; naming the fields avoids a silent swap.
    int32_t cy = 0;
    int32_t cx = 0;
    int32_t y = 0;
    int32_t x = 0;
    uint32_t style = 0;
    // A bare pointer that owns nothing and may be null; a procedure that wants the text later has
    // to copy it.
    const char16_t* name = nullptr;
    const char16_t* class_name = nullptr;
    uint32_t ex_style = 0;
};

// lParam of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED (a handler of CHANGING may edit it).
struct WindowPos {
    WindowHandle window;
    // Either a real window to be placed behind or one of the HWND_* values below. It has no
    // meaning when `flags` has SWP_NOZORDER.
    WindowHandle insert_after;
    // Origin and extent rather than edges: Rect {10, 20, 110, 70} is x 10, y 20, cx 100, cy 50.
    // SWP_NOMOVE makes x and y meaningless, SWP_NOSIZE cx and cy.
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0;
};

// lParam of WM_GETMINMAXINFO.
struct MinMaxInfo {
    Point reserved;
    // The Points for sizes carry a width in x and a height in y.
    Point max_size;
    Point max_position;  // relative to the monitor's top-left
    // The track sizes limit what a user's resize can reach. Equal minimum and maximum along an
    // axis leave nothing to drag there.
    Point min_track_size;
    Point max_track_size;
};

// ---- Messages ---------------------------------------------------------------------------------
inline constexpr uint32_t WM_NULL = 0x0000;
// In Win32 this follows WM_NCCREATE despite its lower number, and a procedure that answers -1 to
// it refuses the window.
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETREDRAW = 0x000B;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_CANCELMODE = 0x001F;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_GETICON = 0x007F;
inline constexpr uint32_t WM_SETICON = 0x0080;
inline constexpr uint32_t WM_NCCREATE = 0x0081;
// The last message a Win32 window receives, after WM_DESTROY, which makes it the place to release
// per-window state.
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_NCCALCSIZE = 0x0083;
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE = 0x0086;
// From here to WM_NCMBUTTONDBLCLK each number lies 0x160 below its client-area twin: 0x00A0
// against WM_MOUSEMOVE's 0x0200, 0x00A9 against 0x0209. In Win32 their wParam holds the hit-test
// code instead of MK_* bits, and the point is in screen coordinates.
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
inline constexpr uint32_t WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
inline constexpr uint32_t WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_DEADCHAR = 0x0103;
// The three SYS messages are their plain counterparts plus 4, for example WM_KEYDOWN 0x0100 and
// WM_SYSKEYDOWN 0x0104.
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
inline constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
// Buttons come in groups of down, up and double click, 3 apart: left at 0x0201, right at 0x0204,
// middle at 0x0207.
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
// In Win32 the wheel messages carry screen coordinates in lParam, while the other client mouse
// messages carry client ones.
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
inline constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_TOUCH = 0x0240;
inline constexpr uint32_t WM_POINTERUPDATE = 0x0245;
inline constexpr uint32_t WM_POINTERDOWN = 0x0246;
inline constexpr uint32_t WM_POINTERUP = 0x0247;
inline constexpr uint32_t WM_POINTERLEAVE = 0x024A;
inline constexpr uint32_t WM_POINTERCAPTURECHANGED = 0x024C;
inline constexpr uint32_t WM_IME_SETCONTEXT = 0x0281;
inline constexpr uint32_t WM_IME_NOTIFY = 0x0282;
// Hover and leave do not follow the 0x160 offset of the other non-client mouse messages: here the
// client twin is one higher.
inline constexpr uint32_t WM_NCMOUSEHOVER = 0x02A0;
inline constexpr uint32_t WM_MOUSEHOVER = 0x02A1;
inline constexpr uint32_t WM_NCMOUSELEAVE = 0x02A2;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;
inline constexpr uint32_t WM_CLEAR = 0x0303;
inline constexpr uint32_t WM_UNDO = 0x0304;
inline constexpr uint32_t WM_HOTKEY = 0x0312;
inline constexpr uint32_t WM_CLIPBOARDUPDATE = 0x031D;
// Win32 leaves 0x0400 to 0x7FFF to the window class for its own messages, and 0x8000 to 0xBFFF to
// the application. A number from the first range means something only to the class that defined
// it.
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

// ---- Hit-test codes (WM_NCHITTEST) --------------------------------------------------------------
inline constexpr int32_t HTERROR = -2;
// Negative, so a hit-test result must be kept in a signed type to compare equal.
inline constexpr int32_t HTTRANSPARENT = -1;
inline constexpr int32_t HTNOWHERE = 0;
inline constexpr int32_t HTCLIENT = 1;
inline constexpr int32_t HTCAPTION = 2;
inline constexpr int32_t HTSYSMENU = 3;
inline constexpr int32_t HTGROWBOX = 4;
// The same value as HTGROWBOX, so the two cannot both be case labels of one switch.
inline constexpr int32_t HTSIZE = 4;
inline constexpr int32_t HTMENU = 5;
inline constexpr int32_t HTHSCROLL = 6;
inline constexpr int32_t HTVSCROLL = 7;
inline constexpr int32_t HTMINBUTTON = 8;
inline constexpr int32_t HTMAXBUTTON = 9;
// The eight sizing hits run without a gap from 10 to 17, so a range test finds them. They are
// numbers, not bits: HTTOP | HTLEFT is 12 | 10 = 14, which is HTTOPRIGHT and not HTTOPLEFT.
inline constexpr int32_t HTLEFT = 10;
inline constexpr int32_t HTRIGHT = 11;
inline constexpr int32_t HTTOP = 12;
inline constexpr int32_t HTTOPLEFT = 13;
inline constexpr int32_t HTTOPRIGHT = 14;
inline constexpr int32_t HTBOTTOM = 15;
inline constexpr int32_t HTBOTTOMLEFT = 16;
inline constexpr int32_t HTBOTTOMRIGHT = 17;
inline constexpr int32_t HTBORDER = 18;
inline constexpr int32_t HTCLOSE = 20;

// ---- ShowWindow commands --------------------------------------------------------------------------
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
// SW_NORMAL and SW_MAXIMIZE repeat the values of SW_SHOWNORMAL and SW_SHOWMAXIMIZED; a switch can
// name just one of each pair.
inline constexpr int32_t SW_NORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_MAXIMIZE = 3;
// Restores a minimised or maximised window without activating it; SW_SHOWNA also leaves the
// activation alone but keeps the window's present state.
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;
inline constexpr int32_t SW_SHOWDEFAULT = 10;

// ---- SetWindowPos ------------------------------------------------------------------------------
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr uint32_t SWP_NOCOPYBITS = 0x0100;
inline constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;
// Leaves out WM_WINDOWPOSCHANGING, and with it the handler's chance to edit the position.
inline constexpr uint32_t SWP_NOSENDCHANGING = 0x0400;

// Equal to the empty handle, so a default `insert_after` means the top, and a bool test cannot
// tell this constant from no window.
inline constexpr WindowHandle HWND_TOP{0};
// Shares the id space with real windows; Core::next_id starts at 0x10000, well above it.
inline constexpr WindowHandle HWND_BOTTOM{1};
inline constexpr WindowHandle HWND_TOPMOST{~uint64_t{0}};
// The complement is taken before the subtraction, giving all ones less one: the 64-bit form of -2,
// as HWND_TOPMOST is that of -1.
inline constexpr WindowHandle HWND_NOTOPMOST{~uint64_t{0} - 1};

// ---- Styles ----------------------------------------------------------------------------------------
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
// Set means disabled: WindowRecord::enabled() is true while this bit is clear.
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Test (style & WS_CAPTION) == WS_CAPTION, since a window with
// just a border also gives a nonzero mask.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// The sum of WS_CAPTION, WS_SYSMENU, WS_THICKFRAME and the two box styles: 0x00C00000 + 0x00080000
// + 0x00040000 + 0x00020000 + 0x00010000.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
// Without this class style, Win32 reports the second click of a pair as another button-down
// message.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
inline constexpr uint32_t CS_OWNDC = 0x0020;
inline constexpr uint32_t CS_NOCLOSE = 0x0200;
inline constexpr uint32_t CS_DROPSHADOW = 0x00020000;

// The smallest int32_t, a marker and not a coordinate. Compare with it before any arithmetic, as
// subtracting from it overflows.
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);

// ---- Window longs and relations ---------------------------------------------------------------------
inline constexpr int32_t GWL_WNDPROC = -4;
inline constexpr int32_t GWL_HWNDPARENT = -8;
inline constexpr int32_t GWL_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWL_USERDATA = -21;

inline constexpr uint32_t GW_HWNDFIRST = 0;
inline constexpr uint32_t GW_HWNDLAST = 1;
// Next means further down the stacking order, previous means further up.
inline constexpr uint32_t GW_HWNDNEXT = 2;
inline constexpr uint32_t GW_HWNDPREV = 3;
inline constexpr uint32_t GW_OWNER = 4;

// ---- System commands, sizes, activation --------------------------------------------------------------
inline constexpr uint32_t SC_SIZE = 0xF000;
inline constexpr uint32_t SC_MOVE = 0xF010;
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_KEYMENU = 0xF100;
inline constexpr uint32_t SC_RESTORE = 0xF120;

inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;

// Sits in the low word of WM_ACTIVATE's wParam; the high word tells whether the window is
// minimised. Take LoWord before comparing.
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// Typed LResult because a procedure returns these from WM_MOUSEACTIVATE. The EAT forms also
// discard the click that caused the question.
inline constexpr LResult MA_ACTIVATE = 1;
inline constexpr LResult MA_ACTIVATEANDEAT = 2;
inline constexpr LResult MA_NOACTIVATE = 3;
inline constexpr LResult MA_NOACTIVATEANDEAT = 4;

// ---- Mouse ---------------------------------------------------------------------------------------------
inline constexpr uint32_t MK_LBUTTON = 0x0001;
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;

// One notch of a wheel. Finer devices report fractions, so a receiver adds deltas up: three of 40
// make one step.
inline constexpr int32_t WHEEL_DELTA = 120;

inline constexpr uint32_t TME_HOVER = 0x00000001;
inline constexpr uint32_t TME_LEAVE = 0x00000002;
inline constexpr uint32_t TME_NONCLIENT = 0x00000010;
inline constexpr uint32_t TME_QUERY = 0x40000000;
// Combined with the requests it ends: TME_CANCEL | TME_LEAVE, 0x80000002, stops leave tracking.
inline constexpr uint32_t TME_CANCEL = 0x80000000;
// A marker for the system's default hover time, not a duration; replace it before counting with
// it.
inline constexpr uint32_t HOVER_DEFAULT = 0xFFFFFFFF;

// Cursor ids (the IDC_* values).
inline constexpr int32_t IDC_ARROW = 32512;
inline constexpr int32_t IDC_IBEAM = 32513;
inline constexpr int32_t IDC_WAIT = 32514;
inline constexpr int32_t IDC_CROSS = 32515;
inline constexpr int32_t IDC_SIZENWSE = 32642;
inline constexpr int32_t IDC_SIZENESW = 32643;
inline constexpr int32_t IDC_SIZEWE = 32644;
inline constexpr int32_t IDC_SIZENS = 32645;
inline constexpr int32_t IDC_SIZEALL = 32646;
// The ids are not contiguous (32647 has no name here), so do not index a table by an offset from
// the first.
inline constexpr int32_t IDC_NO = 32648;
inline constexpr int32_t IDC_HAND = 32649;

// ---- Layered windows, icons, message boxes -------------------------------------------------------------
inline constexpr uint32_t ULW_COLORKEY = 0x00000001;
inline constexpr uint32_t ULW_ALPHA = 0x00000002;
inline constexpr uint32_t ULW_OPAQUE = 0x00000004;
inline constexpr uint8_t AC_SRC_OVER = 0x00;
// Asks for per-pixel alpha, for which Win32 expects colours already multiplied by their alpha.
// AC_SRC_OVER is 0 and cannot be tested as a bit.
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;

inline constexpr uint32_t ICON_SMALL = 0;
inline constexpr uint32_t ICON_BIG = 1;

// The buttons are a number in the low four bits and the icon one in the next four, not separate
// flags. MB_YESNO | MB_ICONWARNING is 0x34: mask with 0x0F for 4 and with 0xF0 for 0x30. Testing
// the MB_ICONERROR bit alone would also match the warning.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// ---- Monitors and metrics -----------------------------------------------------------------------------
inline constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
inline constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;
inline constexpr uint32_t MONITORINFOF_PRIMARY = 1;

inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CXICON = 11;
inline constexpr int32_t SM_CYICON = 12;
inline constexpr int32_t SM_CXDOUBLECLK = 36;
inline constexpr int32_t SM_CYDOUBLECLK = 37;
inline constexpr int32_t SM_CXSMICON = 49;
inline constexpr int32_t SM_CYSMICON = 50;
inline constexpr int32_t SM_CXDRAG = 68;
inline constexpr int32_t SM_CYDRAG = 69;
// The origin of the rectangle around all monitors, negative when one lies left of the primary: a
// 1920-wide monitor there gives -1920. The right edge is this plus SM_CXVIRTUALSCREEN, not the
// width alone.
inline constexpr int32_t SM_XVIRTUALSCREEN = 76;
inline constexpr int32_t SM_YVIRTUALSCREEN = 77;
inline constexpr int32_t SM_CXVIRTUALSCREEN = 78;
inline constexpr int32_t SM_CYVIRTUALSCREEN = 79;
inline constexpr int32_t SM_CMONITORS = 80;

}  // namespace platform

// Must be visible before an unordered container keyed by WindowHandle is instantiated, and stands
// outside `platform` because a specialisation of std::hash cannot be declared inside that
// namespace.
template <>
struct std::hash<platform::WindowHandle> {
    // Hashes the id, the one field that operator== compares, so equal handles get equal hashes. A
    // field added to the handle would have to be considered in both.
    size_t operator()(const platform::WindowHandle& h) const noexcept { return std::hash<uint64_t>()(h.id); }
};
