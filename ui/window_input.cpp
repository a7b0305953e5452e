// ui::Window's message handling: filters first, then each window message becomes control events
// (hover, press, capture, focus and Tab order, keys, characters, wheel, tooltips, context
// menus); WM_PAINT paints the tree.
//
// Touch and pointer messages never arrive on this desktop; native child windows do not exist, so
// nothing is reflected to them.

#include <algorithm>

#include "platform/tick_source.h"
#include "platform/window/desktop.h"
#include "platform/window/keyboard_rule.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/layout.h"
#include "ui/string_helper.h"
#include "ui/window.h"

namespace ui {

namespace {

// Room offered to the root when it estimates its size; large enough that its own limits and
// FitOnScreen decide the result.
constexpr int32_t kEstimateLimit = 99999;
// Guards the re-arrange loop against a control that never clears its arrange flag.
constexpr int kMaxArrangeRounds = 100000;

Point ToPoint(const platform::Point& p) { return Point{p.x, p.y}; }
Point PointOf(platform::LParam lparam) { return ToPoint(platform::PointFromLParam(lparam)); }
platform::Rect ToPlatform(const Rect& r) { return platform::Rect{r.left, r.top, r.right, r.bottom}; }
Rect FromPlatform(const platform::Rect& r) { return Rect(r.left, r.top, r.right, r.bottom); }

// Wheel and context-menu messages carry screen coordinates, while the other mouse messages carry
// client ones and go through PointOf.
Point ScreenToClientPoint(platform::WindowHandle hwnd, platform::LParam lparam) {
    platform::Point p = platform::PointFromLParam(lparam);
    platform::ScreenToClient(hwnd, &p);
    return ToPoint(p);
}

// Tab order state of one search.
struct TabSearch {
    // Where the search starts from; null accepts the first tab stop met.
    Control* focus = nullptr;
    // The latest tab stop visited, which is the answer when searching backwards.
    Control* last = nullptr;
    bool forward = true;
    // Set once a forward search has gone past `focus`; the next tab stop is then the answer.
    bool passed = false;
};

}  // namespace

// A handler's result counts only if it set `handled`; otherwise the message goes on to the
// previous window procedure, or to the default one, and that result is returned.
platform::LResult Window::HandleMessage(uint32_t message, platform::WParam wparam,
                                        platform::LParam lparam) {
    bool handled = false;
    const platform::LResult result = DoHandleMessage(message, wparam, lparam, handled);
    if (handled) return result;
    return CallPreviousProcedure(hwnd_, message, wparam, lparam);
}

platform::LResult Window::CallPreviousProcedure(platform::WindowHandle hwnd, uint32_t message,
                                                platform::WParam wparam, platform::LParam lparam) {
    return previous_procedure_
               ? platform::CallWindowProc(previous_procedure_, hwnd, message, wparam, lparam)
               : platform::DefWindowProc(hwnd, message, wparam, lparam);
}

platform::LResult Window::DoHandleMessage(uint32_t message, platform::WParam wparam,
                                          platform::LParam lparam, bool& handled) {
    handled = false;
    // By copy: a filter may remove itself.
    const std::vector<IUIMessageFilter*> filters = filters_;
    for (IUIMessageFilter* filter : filters) {
        bool filtered = false;
        const platform::LResult result = filter->FilterMessage(message, wparam, lparam, filtered);
        // The first filter to claim a message ends its journey. Mouse moves are exempt: they reach
        // the remaining filters and the routing whatever a filter says, so hover state and mouse
        // tracking stay current.
        if (filtered && message != platform::WM_MOUSEMOVE) {
            handled = true;
            return result;
        }
    }
    return RouteMessage(message, wparam, lparam, handled);
}

// A point of (0, 0) counts as not given and is replaced by the last mouse point. The event's
// handlers may change focus, capture or the tree, so callers copy and clear the state they need
// beforehand and look it up again afterwards. `control` must not be null.
void Window::Raise(Control* control, EventKind kind, platform::WParam wparam,
                   platform::LParam lparam, char16_t key, float pressure, Point point) {
    EventArgs args;
    args.kind = kind;
    args.sender = control;
    args.timestamp = message_time_;
    args.mouse_point = point == Point{} ? last_mouse_point_ : point;
    args.key = key;
    args.wparam = wparam;
    args.lparam = lparam;
    args.pressure = pressure;
    control->DispatchEvent(&args);
}

// RouteMessage's table: one handler per message (or family of messages), looked up by number.
struct Window::Routes {
    using WParam = platform::WParam;
    using LParam = platform::LParam;
    using LResult = platform::LResult;
    using Handler = LResult (*)(Window& w, uint32_t message, WParam wparam, LParam lparam, bool& handled);
    struct Row {
        uint32_t message;
        Handler handler;
    };

    // The focused control hears of the resize before the tree is arranged. A minimise matches
    // neither branch and leaves the shadow's state as it was.
    static LResult SizeChanged(Window& w, uint32_t, WParam wparam, LParam, bool& handled) {
        if (w.focus_) w.Raise(w.focus_, EventKind::WindowResize);
        if (w.root_) w.root_->Arrange();
        if (wparam == platform::SIZE_MAXIMIZED) {
            w.shadow_.MaximizedOrRestored(true);
        } else if (wparam == platform::SIZE_RESTORED) {
            w.shadow_.MaximizedOrRestored(false);
        }
        handled = true;
        return 0;
    }
    // The focused control shows whether its window has the keyboard (its caret, its focus border).
    static LResult SetFocus(Window& w, uint32_t, WParam, LParam, bool&) {
        if (w.focus_) w.focus_->Invalidate();
        return 0;
    }
    static LResult KillFocus(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        if (w.focus_) w.focus_->Invalidate();
        w.last_mouse_point_ = PointOf(lparam);
        // The press is ended before the event goes out, so the handler finds no control pressed
        // and a later button release does not reach the control a second time. A control that does
        // not ask for this keeps its press and the capture.
        Control* holder = w.pushed_;
        if (holder && holder->IsReleaseOnFocusLoss()) {
            platform::ReleaseCapture();
            w.mouse_captured_ = false;
            w.pushed_ = nullptr;
            w.Raise(holder, EventKind::ButtonUp, wparam, lparam, 0, 0.0f, w.last_mouse_point_);
        }
        return 0;
    }
    static LResult Paint(Window& w, uint32_t, WParam, LParam, bool& handled) {
        w.DoPaint();
        handled = true;
        return 0;
    }
    // Ends hover, press and focus while the controls still exist. `handled` stays false, so the
    // previous procedure goes on to do the actual closing.
    static LResult Close(Window& w, uint32_t, WParam, LParam, bool&) {
        if (w.hover_) w.Raise(w.hover_, EventKind::MouseLeave);
        if (w.pushed_) w.Raise(w.pushed_, EventKind::ButtonUp);
        w.SetFocusControl(nullptr);
        // An owned window hands the keyboard it holds to its owner.
        if (platform::GetWindow(w.hwnd_, platform::GW_OWNER)) platform::PassKeyboardOn(w.hwnd_);
        return 0;
    }
    // Reports the background as already erased, which avoids a flash before DoPaint draws the
    // window.
    static LResult EraseBackground(Window&, uint32_t, WParam, LParam, bool& handled) {
        handled = true;
        return 1;
    }
    static LResult Notify(Window&, uint32_t, WParam, LParam lparam, bool& handled) {
        // A notification names its source window; there are no native child windows to
        // reflect it to, so only the empty one counts as handled.
        handled = lparam == 0;
        return 0;
    }
    static LResult SetCursor(Window& w, uint32_t, WParam wparam, LParam lparam, bool& handled) {
        // The low word of lparam is the hit-test code. Over borders and caption the default
        // procedure chooses the cursor, such as the resize arrows.
        if (platform::LoWord(static_cast<uintptr_t>(lparam)) != platform::HTCLIENT) return 0;
        // While a control is pressed the cursor stays as it is, even when the pointer passes over
        // other controls.
        if (w.pushed_) {
            handled = true;
            return 0;
        }
        // The message carries no position, so the cursor is asked for directly and converted to
        // client coordinates.
        platform::Point cursor;
        platform::GetCursorPos(&cursor);
        platform::ScreenToClient(w.hwnd_, &cursor);
        w.last_mouse_point_ = ToPoint(cursor);
        if (Control* control = w.FindControlAt(w.last_mouse_point_)) {
            w.Raise(control, EventKind::SetCursor, wparam, lparam, 0, 0.0f, w.last_mouse_point_);
            handled = true;
        }
        return 0;
    }
    static LResult ContextMenu(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        w.last_mouse_point_ = ScreenToClientPoint(w.hwnd_, lparam);
        // Relies on the right button: its press sets `pushed_`, its release leaves it set, and the
        // default handling of that release then sends this message. Asked for from the keyboard,
        // with nothing pressed, it raises no event. The event's lparam carries the pressed
        // control.
        if (Control* pushed = w.pushed_) {
            platform::ReleaseCapture();
            w.mouse_captured_ = false;
            w.pushed_ = nullptr;
            w.Raise(pushed, EventKind::ContextMenuRequest, wparam, reinterpret_cast<LParam>(pushed), 0, 0.0f,
                    w.last_mouse_point_);
        }
        return 0;
    }
    static LResult KeyDown(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        Control* focus = w.focus_;
        if (!focus) return 0;
        if (wparam == platform::VK_TAB) {
            // A control that wants Tab for itself keeps the focus, and the key goes on to the
            // previous procedure without a KeyDown event.
            if (focus->IsVisible() && focus->IsEnabled() && focus->IsWantTab()) return 0;
            // GetKeyState is negative while a key is down, so a value of 0 or more means Shift is
            // up and the focus moves forward.
            w.MoveFocusByTab(platform::GetKeyState(platform::VK_SHIFT) >= 0);
            return 1;
        }
        // Remembered before the event is raised, so the matching KeyUp goes to the control that
        // got the KeyDown even if its handler moves the focus.
        w.key_target_ = focus;
        w.Raise(focus, EventKind::KeyDown, wparam, lparam, static_cast<char16_t>(wparam));
        return 0;
    }
    static LResult KeyUp(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        if (Control* target = w.key_target_) {
            w.key_target_ = nullptr;
            w.Raise(target, EventKind::KeyUp, wparam, lparam, static_cast<char16_t>(wparam));
        }
        return 0;
    }
    static LResult Char(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        if (w.focus_) w.Raise(w.focus_, EventKind::Char, wparam, lparam, static_cast<char16_t>(wparam));
        return 0;
    }
    static LResult Composition(Window& w, uint32_t message, WParam wparam, LParam lparam, bool&) {
        if (w.focus_) {
            w.Raise(w.focus_,
                    message == platform::WM_IME_STARTCOMPOSITION ? EventKind::ImeStartComposition
                                                                 : EventKind::ImeEndComposition,
                    wparam, lparam, static_cast<char16_t>(wparam));
        }
        return 0;
    }
    static LResult MouseMove(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        // A tracking request is used up when it fires. MouseHover and MouseLeave clear the flag,
        // and the next move asks again.
        if (!w.mouse_tracking_) {
            platform::TrackMouseEventParams track;
            track.flags = platform::TME_HOVER | platform::TME_LEAVE;
            track.window = w.hwnd_;
            // Waits 400 milliseconds until this window has made its first tip, then follows the
            // system's tooltip delay.
            track.hover_time = w.tooltip_made_ ? platform::GetTooltipInitialDelay() : 400;
            platform::TrackMouseEvent(track);
            w.mouse_tracking_ = true;
        }
        const Point point = PointOf(lparam);
        w.last_mouse_point_ = point;
        if (w.UpdateHover(point, wparam, lparam)) {
            // A pressed control gets the moves wherever the pointer is. Otherwise the candidate is
            // read again here, since an enter or leave handler may have cleared it.
            if (Control* target = w.pushed_ ? w.pushed_ : w.hover_candidate_) {
                w.Raise(target, EventKind::MouseMove, wparam, lparam, 0, 0.0f, point);
            }
        }
        return 0;
    }
    static LResult ButtonDown(Window& w, uint32_t message, WParam wparam, LParam lparam, bool&) {
        const bool keyboard = platform::TakeKeyboardForPress(w.hwnd_);
        const Point point = PointOf(lparam);
        w.last_mouse_point_ = point;
        Control* control = w.FindControlAt(point);
        // A press on no control, or on another window's control, takes neither capture nor focus.
        if (!control || control->GetWindow() != &w) return 0;
        w.pushed_ = control;
        const std::weak_ptr<vbase::WeakFlag> alive = control->GetWeakFlag();
        // A window that takes no keyboard leaves it where it is, in its controls too.
        if (message != platform::WM_LBUTTONDBLCLK && keyboard) control->SetFocus();
        // Taking the focus runs handlers that may delete the control, so the weak flag is checked
        // before the control is used again.
        if (alive.expired()) return 0;
        // With the mouse captured, the release arrives here even when it happens outside the
        // window.
        platform::SetCapture(w.hwnd_);
        w.mouse_captured_ = true;
        w.Raise(control,
                message == platform::WM_LBUTTONDOWN   ? EventKind::ButtonDown
                : message == platform::WM_RBUTTONDOWN ? EventKind::RButtonDown
                                                      : EventKind::RawDoubleClick,
                wparam, lparam, 0, 0.0f, point);
        return 0;
    }
    static LResult ButtonUp(Window& w, uint32_t message, WParam wparam, LParam lparam, bool&) {
        const Point point = PointOf(lparam);
        w.last_mouse_point_ = point;
        platform::ReleaseCapture();
        w.mouse_captured_ = false;
        // The release goes to the control that was pressed, not to the one now under the pointer.
        // Capture has ended by then, so the handler may start a new one.
        if (Control* pushed = w.pushed_) {
            // The right button keeps the control: the context-menu message that follows uses it.
            if (message == platform::WM_LBUTTONUP) w.pushed_ = nullptr;
            w.Raise(pushed, message == platform::WM_LBUTTONUP ? EventKind::ButtonUp : EventKind::RButtonUp,
                    wparam, lparam, 0, 0.0f, point);
        }
        return 0;
    }
    static LResult MouseWheel(Window& w, uint32_t, WParam wparam, LParam lparam, bool&) {
        w.last_mouse_point_ = ScreenToClientPoint(w.hwnd_, lparam);
        Control* control = w.FindControlAt(w.last_mouse_point_);
        if (control && control->GetWindow() == &w) {
            // The delta is signed, so it is widened through intptr_t before it goes into the
            // unsigned wparam. A delta of -120 is -120 again when the receiver casts it back.
            w.Raise(control, EventKind::ScrollWheel,
                    static_cast<WParam>(static_cast<intptr_t>(platform::GetWheelDelta(wparam))), lparam);
        }
        return 0;
    }
    static LResult MouseHover(Window& w, uint32_t, WParam, LParam lparam, bool& handled) {
        w.mouse_tracking_ = false;
        const Point point = PointOf(lparam);
        Control* control = w.FindControlAt(point);
        if (!control) return 0;
        if (w.hover_) w.Raise(w.hover_, EventKind::MouseHover, 0, 0, 0, 0.0f, point);
        // The hover handler may have taken the control away.
        if (Control* still = w.FindControlAt(point)) w.ShowTooltipFor(still);
        handled = true;
        return 0;
    }
    static LResult MouseLeave(Window& w, uint32_t, WParam, LParam, bool&) {
        if (w.tooltip_made_) platform::HideTooltip(w.hwnd_);
        // An lparam of -1 is the point (-1, -1), outside the client area, so UpdateHover can drop
        // the hovered control and raise its MouseLeave. It must be sent before the flag is
        // cleared, or the move would start tracking again.
        if (w.mouse_tracking_) platform::SendMessage(w.hwnd_, platform::WM_MOUSEMOVE, 0, -1);
        w.mouse_tracking_ = false;
        return 0;
    }
    static LResult DeleteLater(Window& w, uint32_t, WParam, LParam, bool&) {
        // Deleting a control may queue more; those wait for the next message.
        std::vector<Control*> queued;
        queued.swap(w.delayed_deletion_);
        for (Control* control : queued) delete control;
        return 0;
    }

    static LResult SettleRepaints(Window&, uint32_t, WParam, LParam, bool& handled) {
        Control::SettleRepaints();
        handled = true;
        return 0;
    }

    // Searched from the top, and the first match wins, so a second row for the same message would
    // have no effect. Messages without a row stay unhandled. Handlers listed more than once tell
    // their messages apart by the `message` argument.
    static constexpr Row kRows[] = {
        {platform::WM_SIZE, SizeChanged},
        {platform::WM_SETFOCUS, SetFocus},
        {platform::WM_KILLFOCUS, KillFocus},
        {platform::WM_PAINT, Paint},
        {platform::WM_CLOSE, Close},
        {platform::WM_ERASEBKGND, EraseBackground},
        {platform::WM_NOTIFY, Notify},
        {platform::WM_SETCURSOR, SetCursor},
        {platform::WM_CONTEXTMENU, ContextMenu},
        {platform::WM_KEYDOWN, KeyDown},
        {platform::WM_KEYUP, KeyUp},
        {platform::WM_CHAR, Char},
        {platform::WM_IME_STARTCOMPOSITION, Composition},
        {platform::WM_IME_ENDCOMPOSITION, Composition},
        {platform::WM_MOUSEMOVE, MouseMove},
        {platform::WM_LBUTTONDOWN, ButtonDown},
        {platform::WM_RBUTTONDOWN, ButtonDown},
        {platform::WM_LBUTTONDBLCLK, ButtonDown},
        {platform::WM_LBUTTONUP, ButtonUp},
        {platform::WM_RBUTTONUP, ButtonUp},
        {platform::WM_MOUSEWHEEL, MouseWheel},
        {platform::WM_MOUSEHOVER, MouseHover},
        {platform::WM_MOUSELEAVE, MouseLeave},
        {kMsgDeleteLater, DeleteLater},
        {kMsgSettleRepaints, SettleRepaints},
    };
};

platform::LResult Window::RouteMessage(uint32_t message, platform::WParam wparam,
                                       platform::LParam lparam, bool& handled) {
    // One clock reading serves every event one message raises.
    message_time_ = platform::TickCount32();
    for (const Routes::Row& row : Routes::kRows) {
        if (row.message == message) return row.handler(*this, message, wparam, lparam, handled);
    }
    return 0;
}

void Window::ShowTooltipFor(Control* control) {
    platform::TooltipInfo info;
    info.text = control->GetToolTipText();
    info.tool = ToPlatform(control->GetPos(true));
    info.max_width = control->GetToolTipWidth();
    // A tip shows no more than its wrapping width across and the work area down; a skin or a
    // language file may give it any text.
    platform::MonitorInfo monitor;
    const bool on_monitor =
        platform::GetMonitorInfo(platform::MonitorFromWindow(hwnd_, platform::MONITOR_DEFAULTTONEAREST), &monitor);
    // Cuts the text to the length that fits the box. A control without a tip width of its own is
    // measured with the default width.
    info.text.resize(BoxedTextEnd(info.text, info.max_width > 0 ? info.max_width : platform::kDefaultTooltipWidth,
                                  on_monitor ? monitor.work.height() : -1, kStockLineHeight));
    // From now on hover changes and mouse leaves hide the tip, and hover tracking uses the
    // system's delay.
    tooltip_made_ = true;
    platform::ShowTooltip(hwnd_, info);
}

// Gives the topmost visible, hit-testable control whose placed rectangle holds the point, or null.
// The result may belong to another window, which is why several callers compare GetWindow.
Control* Window::FindControlAt(Point point) {
    if (!root_) return nullptr;
    return root_->FindControl(
        [](Control* control, void* data) -> Control* {
            return control->GetPlacedRect().Contains(*static_cast<Point*>(data)) ? control : nullptr;
        },
        &point, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

bool Window::UpdateHover(Point point, platform::WParam wparam, platform::LParam lparam) {
    hover_candidate_ = FindControlAt(point);
    // A control of another window leaves the current hover untouched, and false tells MouseMove to
    // raise nothing.
    if (hover_candidate_ && hover_candidate_->GetWindow() != this) return false;
    if (hover_ && hover_ != hover_candidate_) {
        Control* old = hover_;
        // Cleared before the event, so a leave handler that causes another hover update does not
        // raise the leave twice. Going from one control to another gives a leave, an enter and
        // then the move; staying on the same control gives the move alone.
        hover_ = nullptr;
        if (tooltip_made_) platform::HideTooltip(hwnd_);
        Raise(old, EventKind::MouseLeave, 0, 0, 0, 0.0f, point);
    }
    // The candidate found before the leave is the one that enters; a leave handler that deleted it
    // has cleared it (ForgetControl), so no event goes to a dead control.
    if (hover_candidate_ && hover_candidate_ != hover_) {
        hover_ = hover_candidate_;
        Raise(hover_, EventKind::MouseEnter, wparam, lparam, 0, 0.0f, point);
    }
    return true;
}

bool Window::MoveFocusByTab(bool forward) {
    // Positions and visibility may still change while a layout is pending, so a forward Tab asks
    // for a repaint, which does the layout, and leaves the focus where it is.
    if (layout_pending_ && forward) {
        platform::InvalidateRect(hwnd_, nullptr, false);
        return true;
    }
    if (!root_) return true;
    constexpr uint32_t kFlags = UIFIND_ME_FIRST | UIFIND_VISIBLE | UIFIND_ENABLED;
    // Returning a control ends the search, and null continues it. At the focused control a
    // backward search returns the stop seen just before it, or continues if there was none.
    auto visit = [](Control* control, void* data) -> Control* {
        auto* search = static_cast<TabSearch*>(data);
        if (control == search->focus) {
            if (search->forward) {
                search->passed = true;
                return nullptr;
            }
            return search->last;
        }
        if (!control->IsTabStop()) return nullptr;
        search->last = control;
        return (search->passed || !search->focus) ? control : nullptr;
    };
    // With tab stops A, B and C and the focus on B, forward skips A, passes B and returns C;
    // backward records A and returns it on reaching B.
    TabSearch search{focus_, nullptr, forward, false};
    Control* found = root_->FindControl(visit, &search, kFlags);
    // Wraps around the ends. Forward from C finds nothing, so a second search without a starting
    // point returns A. Backward from A finds nothing before it, visits the rest and leaves C in
    // `last`.
    if (!found) {
        if (forward) {
            TabSearch again{nullptr, nullptr, true, false};
            found = root_->FindControl(visit, &again, kFlags);
        } else {
            found = search.last;
        }
    }
    if (found) SetFocusControl(found);
    return true;
}

void Window::DoPaint() {
    // Even with nothing to draw, BeginPaint and EndPaint are needed to validate the update region;
    // without them WM_PAINT would keep coming.
    if (platform::IsIconic(hwnd_) || !root_ || !render_context_) {
        platform::PaintStruct ps;
        platform::BeginPaint(hwnd_, &ps);
        platform::EndPaint(hwnd_, &ps);
        return;
    }
    // Resizing to the content comes before the rectangles are read, because it changes both the
    // client area and the part to update.
    if (layout_pending_ && root_->IsArrangePending() &&
        (root_->GetFixedWidth() == PlaceHolder::kAuto || root_->GetFixedHeight() == PlaceHolder::kAuto)) {
        FitToContent();
    }
    platform::Rect update;
    // The first layout goes ahead even when there is nothing to update.
    if (!platform::GetUpdateRect(hwnd_, &update, false) && !first_layout_) return;
    platform::Rect client_rect;
    platform::Rect window_rect;
    platform::GetClientRect(hwnd_, &client_rect);
    platform::GetWindowRect(hwnd_, &window_rect);
    const Rect client = FromPlatform(client_rect);
    Rect paint = FromPlatform(update);
    if (layered_) paint = ReachScreenEdges(paint, client, window_rect);

    platform::PaintStruct ps;
    platform::BeginPaint(hwnd_, &ps);
    if (layout_pending_) ArrangeForPaint(client);
    // Arranging runs control code and OnFirstLayout, which may take the root away. The paint begun
    // above still has to be ended.
    if (!root_) {
        platform::EndPaint(hwnd_, &ps);
        return;
    }
    IRenderContext* context = render_context_.get();
    // When the surface changes size its old content cannot be relied on, so the whole client area
    // is painted.
    if (context->Resize(client.GetWidth(), client.GetHeight())) {
        context->SetRenderTransparent(!IsShadowAttached());
        paint = client;
    }
    PaintTree(context, paint);
    if (layered_) {
        RestoreLayeredAlpha(context, paint);
        // Only the painted part changed: the layer copies and presents just that.
        context->PresentLayered(hwnd_, Point{window_rect.left, window_rect.top},
                                Size{client.GetWidth(), client.GetHeight()},
                                static_cast<uint8_t>(std::clamp(alpha_, 0, 255)), paint);
    } else {
        context->PresentTo(ps.surface, paint);
    }
    // Present what was drawn, also where the damage grew by a resize.
    ps.paint = ToPlatform(paint);
    platform::EndPaint(hwnd_, &ps);
}

// Keeps the window's top-left corner, unlike the sizing at creation. For the width the maximum is
// applied after the minimum and wins if they conflict; a negative maximum width means none.
void Window::FitToContent() {
    Size size = root_->EstimateSize(Size{kEstimateLimit, kEstimateLimit});
    size.cx = std::max(size.cx, root_->GetMinWidth());
    if (root_->GetMaxWidth() >= 0) size.cx = std::min(size.cx, root_->GetMaxWidth());
    size.cy = std::max(size.cy, root_->GetMinHeight());
    size.cy = std::min(size.cy, root_->GetMaxHeight());
    size = FitOnScreen(size);
    platform::Rect window_rect;
    platform::GetWindowRect(hwnd_, &window_rect);
    platform::MoveWindow(hwnd_, window_rect.left, window_rect.top, size.cx, size.cy, true);
}

Rect Window::ReachScreenEdges(Rect paint, const Rect& client, const platform::Rect& window_rect) const {
    // A window hanging over the edge of the desktop: paint up to its own edge.
    const platform::Rect screen = platform::VirtualScreenRect();
    // The update rectangle stops at the desktop's edge, so one that touches it is extended to the
    // window's edge. With the desktop starting at 0 and the window at -50, a paint.left of 50
    // lands on 0 and becomes client.left.
    if (window_rect.left < screen.left && paint.left + window_rect.left == screen.left) {
        paint.left = client.left;
    }
    if (window_rect.top < screen.top && paint.top + window_rect.top == screen.top) {
        paint.top = client.top;
    }
    // Paint coordinates count from the window's left edge, so that edge is added here too. A
    // window from 1800 to 2000 on a desktop ending at 1920 extends a paint.right of 120 to
    // client.right.
    if (window_rect.right > screen.right && paint.right + window_rect.left == screen.right) {
        paint.right = client.right;
    }
    if (window_rect.bottom > screen.bottom && paint.bottom + window_rect.top == screen.bottom) {
        paint.bottom = client.bottom;
    }
    return paint;
}

void Window::ArrangeForPaint(const Rect& client) {
    // Cleared before the work, so a layout requested while arranging is kept for the next paint.
    layout_pending_ = false;
    if (client.IsEmpty()) return;
    // Placing the root lays out the tree below it. If the root is settled, pending controls are
    // found one at a time and given their present position again; each search restarts at the root
    // because one placement can make other controls pending.
    if (root_->IsArrangePending()) {
        root_->SetPos(client);
    } else {
        for (int round = 0; round < kMaxArrangeRounds; ++round) {
            Control* next = root_->FindControl(
                [](Control* control, void*) -> Control* {
                    return control->IsArrangePending() ? control : nullptr;
                },
                nullptr, UIFIND_VISIBLE | UIFIND_ME_FIRST);
            if (!next) break;
            next->SetPos(next->GetPos(true));
        }
    }
    // Runs once, after the controls have their positions. An empty client area returns earlier, so
    // the first layout then waits for a later paint.
    if (first_layout_) {
        first_layout_ = false;
        OnFirstLayout();
    }
}

void Window::PaintTree(IRenderContext* context, const Rect& paint) {
    // A control that replaces every pixel of the rectangle and is painted last there leaves
    // nothing of the cleared alpha and the backgrounds under it: only it is painted.
    Control* cover = render_offset_ == Point{} ? root_->FindCover(paint) : nullptr;
    if (layered_ && !cover) context->ClearAlpha(paint, 0);
    AutoClip clip(context, paint);
    // Shifts the drawing by the render offset. The old origin is put back at the end, because the
    // context outlives this paint.
    const Point origin = context->OffsetWindowOrg(render_offset_);
    if (cover) {
        cover->PaintWithAlpha(context, paint);
    } else {
        root_->Paint(context, paint);
        root_->PaintChildren(context, paint);
    }
    context->SetWindowOrg(origin);
}

// Runs after the tree is painted and before the layer is presented, and touches no more than the
// painted part.
void Window::RestoreLayeredAlpha(IRenderContext* context, const Rect& paint) {
    const Rect content = root_->GetContentRect();
    const Rect padding = root_->GetLayout()->GetPadding();
    const Rect fix = alpha_fix_corner_;
    if (!IsShadowAttached() || render_offset_ != Point{}) {
        // Without a shadow, or while the drawing is shifted, the restored area is the content less
        // the corner insets. Content of 400 by 300 with insets of 5 gives (5, 5, 395, 295), cut to
        // the painted part. With no positive inset the alpha stays as drawn.
        if (fix.left > 0 || fix.top > 0 || fix.right > 0 || fix.bottom > 0) {
            Rect inner(content.left + fix.left, content.top + fix.top, content.right - fix.right,
                       content.bottom - fix.bottom);
            Rect opaque;
            if (inner.Intersect(paint, &opaque)) context->RestoreAlpha(opaque, Rect(), 0);
        }
    } else {
        Rect opaque;
        if (paint.Intersect(content, &opaque)) {
            // Each side passes one pixel more than the layout's padding, so a padding of 10
            // becomes 11.
            context->RestoreAlpha(opaque, Rect(padding.left + 1, padding.top + 1, padding.right + 1,
                                               padding.bottom + 1), 0);
        }
    }
}

}  // namespace ui
