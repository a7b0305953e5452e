// The default processing the toolkit's windows rely on.

#include "platform/window/window_core.h"

namespace platform {

using detail::Core;
using detail::WindowRecord;

namespace {

// Opposite edges and opposite corners share one two-headed arrow. The client area takes the
// class's cursor, and the caption falls to the default arrow.
int32_t CursorForHit(const WindowRecord& r, int32_t hit) {
    switch (hit) {
        case HTCLIENT: return r.window_class ? r.window_class->cursor : IDC_ARROW;
        case HTLEFT:
        case HTRIGHT: return IDC_SIZEWE;
        case HTTOP:
        case HTBOTTOM: return IDC_SIZENS;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: return IDC_SIZENWSE;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: return IDC_SIZENESW;
        default: return IDC_ARROW;
    }
}

// Hands a press on the caption or an edge to the backend as a move or resize. Does nothing unless
// the window is in its normal state, so a maximised window is not dragged. The lparam holds screen
// coordinates.
void StartDrag(WindowHandle window, int32_t hit, LParam lparam) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r || r->show_state != detail::ShowState::kNormal) return;
    const Point screen = PointFromLParam(lparam);
    r->drag = true;
    core.Send(window, WM_ENTERSIZEMOVE, 0, 0);
    // The WM_ENTERSIZEMOVE handler may have destroyed the window.
    if (!core.Find(window)) return;
    if (hit == HTCAPTION) {
        // A move has no undragged sides to hold, so Configure must take the reported bounds as
        // they are.
        r->edge_drag = false;
        core.backend->BeginMoveDrag(window, 1, screen, core.message_time);
        return;
    }
    // Only the sides that can move are the manager's to drag; with none, the press and the drag
    // are still the frame's, and nothing moves.
    const int32_t sizable = detail::SizableHit(window, hit);
    // SizableHit sends WM_GETMINMAXINFO, whose handler may destroy the window.
    if (!(r = core.Find(window))) return;
    r->edge_drag = true;
    // Configure uses this side and the starting rectangle to hold the opposite sides still during
    // the drag.
    r->drag_hit = sizable;
    r->drag_from = r->rect;
    r->drag_corrected = false;
    core.backend->BeginResizeDrag(window, sizable, 1, screen, core.message_time);
}

}  // namespace

// The record is looked up once, so a case that sends a message or destroys the window must not use
// it afterwards.
LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return 0;
    switch (message) {
        case WM_NCCREATE:
        case WM_NCACTIVATE:
            return 1;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system, so they are
            // masked off before comparing.
            switch (static_cast<uint32_t>(wparam) & 0xFFF0) {
                // Goes through WM_CLOSE rather than destroying directly, so the window's own
                // handler can refuse.
                case SC_CLOSE: core.Send(window, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
                case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_RBUTTONUP: {
            Point p = PointFromLParam(lparam);
            ClientToScreen(window, &p);
            core.Send(window, WM_CONTEXTMENU, HandleToWParam(window), PointToLParam(p));
            return 0;
        }
        case WM_NCHITTEST:
            return r->rect.Contains(PointFromLParam(lparam)) ? HTCLIENT : HTNOWHERE;
        case WM_SETCURSOR:
            // The low word is the hit code. The signed cast matters for negative codes: 0xFFFF
            // becomes -1.
            SetCursor(CursorForHit(*r, static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lparam)))));
            return 0;
        case WM_NCLBUTTONDOWN: {
            const int32_t hit = static_cast<int32_t>(wparam);
            // The range test relies on the edge and corner codes being contiguous.
            if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) StartDrag(window, hit, lparam);
            return 0;
        }
        case WM_SYSKEYDOWN:
            // Alt+F4.
            if (wparam == static_cast<WParam>(VK_F1 + 3) && (lparam & (LParam{1} << 29)))
                core.Send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_WINDOWPOSCHANGED:
            // WM_MOVE and WM_SIZE come from here, so a handler that keeps WM_WINDOWPOSCHANGED to
            // itself does not get them for that change.
            if (lparam) detail::SendMoveAndSize(window, *reinterpret_cast<const WindowPos*>(lparam));
            return 0;
        case WM_PAINT: {
            PaintStruct ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_SETTEXT:
            SetWindowText(window, lparam ? std::u16string_view(reinterpret_cast<const char16_t*>(lparam))
                                         : std::u16string_view());
            return 1;
        case WM_GETTEXTLENGTH:
            return static_cast<LResult>(r->title.size());
        case WM_GETTEXT: {
            if (!lparam || wparam == 0) return 0;
            // The buffer size in wparam counts the terminator: with a title of 10 units and wparam
            // 5, 4 units and a zero are written and 4 is returned.
            const size_t n = std::min<size_t>(r->title.size(), static_cast<size_t>(wparam) - 1);
            auto* out = reinterpret_cast<char16_t*>(lparam);
            r->title.copy(out, n);
            out[n] = 0;
            return static_cast<LResult>(n);
        }
        case WM_MOUSEACTIVATE:
            return 1;  // MA_ACTIVATE
        default:
            return 0;
    }
}

}  // namespace platform
