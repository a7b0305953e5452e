// ui::Window's message handling: filters first, then each window message becomes control events
// (hover, press, capture, focus and Tab order, keys, characters, wheel, tooltips, context
// menus); WM_PAINT paints the tree.
//
// Touch and pointer messages never arrive on this desktop; native child windows do not exist, so
// nothing is reflected to them.

#include <cairo.h>

#include <algorithm>

#include "platform/tick_source.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/draw_target.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr int32_t kEstimateLimit = 99999;
// Guards the re-arrange loop against a control that never clears its arrange flag.
constexpr int kMaxArrangeRounds = 100000;

Point ToPoint(const platform::Point& p) { return Point{p.x, p.y}; }
Point PointOf(platform::LParam lparam) { return ToPoint(platform::PointFromLParam(lparam)); }
platform::Rect ToPlatform(const Rect& r) { return platform::Rect{r.left, r.top, r.right, r.bottom}; }
Rect FromPlatform(const platform::Rect& r) { return Rect(r.left, r.top, r.right, r.bottom); }

Point ScreenToClientPoint(platform::WindowHandle hwnd, platform::LParam lparam) {
    platform::Point p = platform::PointFromLParam(lparam);
    platform::ScreenToClient(hwnd, &p);
    return ToPoint(p);
}

// Tab order state of one search.
struct TabSearch {
    Control* focus = nullptr;
    Control* last = nullptr;
    bool forward = true;
    bool passed = false;
};

}  // namespace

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
        if (filtered && message != platform::WM_MOUSEMOVE) {
            handled = true;
            return result;
        }
    }
    return RouteMessage(message, wparam, lparam, handled);
}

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

platform::LResult Window::RouteMessage(uint32_t message, platform::WParam wparam,
                                       platform::LParam lparam, bool& handled) {
    using namespace platform;
    // One clock reading serves every event one message raises.
    message_time_ = TickCount32();
    switch (message) {
    case WM_SIZE:
        if (focus_) Raise(focus_, EventKind::WindowResize);
        if (root_) root_->Arrange();
        if (wparam == SIZE_MAXIMIZED) {
            shadow_.MaximizedOrRestored(true);
        } else if (wparam == SIZE_RESTORED) {
            shadow_.MaximizedOrRestored(false);
        }
        handled = true;
        return 0;
    case WM_KILLFOCUS: {
        last_mouse_point_ = PointOf(lparam);
        Control* holder = pointer_target_ ? pointer_target_ : touch_target_ ? touch_target_ : pushed_;
        if (holder && holder->IsReleaseOnFocusLoss()) {
            platform::ReleaseCapture();
            mouse_captured_ = false;
            pushed_ = touch_target_ = pointer_target_ = nullptr;
            Raise(holder, EventKind::ButtonUp, wparam, lparam, 0, 0.0f, last_mouse_point_);
        }
        return 0;
    }
    case WM_PAINT:
        DoPaint();
        handled = true;
        return 0;
    case WM_CLOSE: {
        if (hover_) Raise(hover_, EventKind::MouseLeave);
        if (pushed_) Raise(pushed_, EventKind::ButtonUp);
        if (touch_target_) Raise(touch_target_, EventKind::ButtonUp);
        if (pointer_target_) Raise(pointer_target_, EventKind::ButtonUp);
        SetFocusControl(nullptr);
        const WindowHandle owner = platform::GetWindow(hwnd_, GW_OWNER);
        if (owner) platform::SetFocus(owner);
        return 0;
    }
    case WM_ERASEBKGND:
        handled = true;
        return 1;
    case WM_NOTIFY:
        // A notification names its source window; there are no native child windows to
        // reflect it to, so only the empty one counts as handled.
        handled = lparam == 0;
        return 0;
    case WM_SETCURSOR: {
        if (LoWord(static_cast<uintptr_t>(lparam)) != HTCLIENT) return 0;
        if (pushed_ || touch_target_ || pointer_target_) {
            handled = true;
            return 0;
        }
        platform::Point cursor;
        platform::GetCursorPos(&cursor);
        platform::ScreenToClient(hwnd_, &cursor);
        last_mouse_point_ = ToPoint(cursor);
        if (Control* control = FindControlAt(last_mouse_point_)) {
            Raise(control, EventKind::SetCursor, wparam, lparam, 0, 0.0f, last_mouse_point_);
            handled = true;
        }
        return 0;
    }
    case WM_CONTEXTMENU:
        last_mouse_point_ = ScreenToClientPoint(hwnd_, lparam);
        if (Control* pushed = pushed_) {
            platform::ReleaseCapture();
            mouse_captured_ = false;
            pushed_ = nullptr;
            Raise(pushed, EventKind::ContextMenuRequest, wparam, reinterpret_cast<LParam>(pushed),
                              0, 0.0f, last_mouse_point_);
        }
        return 0;
    case WM_KEYDOWN:
        if (!focus_) return 0;
        if (wparam == platform::VK_TAB) {
            if (focus_->IsVisible() && focus_->IsEnabled() && focus_->IsWantTab()) return 0;
            MoveFocusByTab(platform::GetKeyState(platform::VK_SHIFT) >= 0);
            return 1;
        }
        key_target_ = focus_;
        Raise(key_target_, EventKind::KeyDown, wparam, lparam, static_cast<char16_t>(wparam));
        return 0;
    case WM_KEYUP:
        if (Control* target = key_target_) {
            key_target_ = nullptr;
            Raise(target, EventKind::KeyUp, wparam, lparam, static_cast<char16_t>(wparam));
        }
        return 0;
    case WM_CHAR:
        if (focus_) Raise(focus_, EventKind::Char, wparam, lparam, static_cast<char16_t>(wparam));
        return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        if (focus_) {
            Raise(focus_, message == WM_IME_STARTCOMPOSITION ? EventKind::ImeStartComposition
                                                                 : EventKind::ImeEndComposition,
                              wparam, lparam, static_cast<char16_t>(wparam));
        }
        return 0;
    case WM_MOUSEMOVE: {
        if (touch_target_ || pointer_target_) return 0;
        if (!mouse_tracking_) {
            TrackMouseEventParams track;
            track.flags = TME_HOVER | TME_LEAVE;
            track.window = hwnd_;
            track.hover_time = tooltip_made_ ? platform::GetTooltipInitialDelay() : 400;
            platform::TrackMouseEvent(track);
            mouse_tracking_ = true;
        }
        const Point point = PointOf(lparam);
        last_mouse_point_ = point;
        if (UpdateHover(point, wparam, lparam)) {
            if (Control* target = pushed_ ? pushed_ : hover_candidate_) {
                Raise(target, EventKind::MouseMove, wparam, lparam, 0, 0.0f, point);
            }
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (touch_target_ || pointer_target_) return 0;
        platform::SetFocus(hwnd_);
        const Point point = PointOf(lparam);
        last_mouse_point_ = point;
        Control* control = FindControlAt(point);
        if (!control || control->GetWindow() != this) return 0;
        pushed_ = control;
        const std::weak_ptr<vbase::WeakFlag> alive = control->GetWeakFlag();
        if (message != WM_LBUTTONDBLCLK) control->SetFocus();
        if (alive.expired()) return 0;
        platform::SetCapture(hwnd_);
        mouse_captured_ = true;
        Raise(control, message == WM_LBUTTONDOWN   ? EventKind::ButtonDown
                           : message == WM_RBUTTONDOWN ? EventKind::RButtonDown
                                                       : EventKind::RawDoubleClick,
                           wparam, lparam, 0, 0.0f, point);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const Point point = PointOf(lparam);
        last_mouse_point_ = point;
        platform::ReleaseCapture();
        mouse_captured_ = false;
        if (Control* pushed = pushed_) {
            // The right button keeps the control: the context-menu message that follows uses it.
            if (message == WM_LBUTTONUP) pushed_ = nullptr;
            Raise(pushed, message == WM_LBUTTONUP ? EventKind::ButtonUp : EventKind::RButtonUp,
                              wparam, lparam, 0, 0.0f, point);
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        last_mouse_point_ = ScreenToClientPoint(hwnd_, lparam);
        Control* control = FindControlAt(last_mouse_point_);
        if (control && control->GetWindow() == this) {
            Raise(control, EventKind::ScrollWheel,
                               static_cast<WParam>(static_cast<intptr_t>(GetWheelDelta(wparam))),
                               lparam);
        }
        return 0;
    }
    case WM_MOUSEHOVER: {
        mouse_tracking_ = false;
        const Point point = PointOf(lparam);
        Control* control = FindControlAt(point);
        if (!control) return 0;
        if (hover_) Raise(hover_, EventKind::MouseHover, 0, 0, 0, 0.0f, point);
        // The hover handler may have taken the control away.
        if (Control* still = FindControlAt(point)) ShowTooltipFor(still);
        handled = true;
        return 0;
    }
    case WM_MOUSELEAVE:
        if (tooltip_made_) platform::HideTooltip(hwnd_);
        if (mouse_tracking_) platform::SendMessage(hwnd_, WM_MOUSEMOVE, 0, -1);
        mouse_tracking_ = false;
        return 0;
    case kMsgDeleteLater: {
        // Deleting a control may queue more; those wait for the next message.
        std::vector<Control*> queued;
        queued.swap(delayed_deletion_);
        for (Control* control : queued) delete control;
        return 0;
    }
    default:
        return 0;
    }
}

void Window::ShowTooltipFor(Control* control) {
    platform::TooltipInfo info;
    info.text = control->GetToolTipText();
    info.tool = ToPlatform(control->GetPos(true));
    info.max_width = control->GetToolTipWidth();
    tooltip_made_ = true;
    platform::ShowTooltip(hwnd_, info);
}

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
    if (hover_candidate_ && hover_candidate_->GetWindow() != this) return false;
    if (hover_ && hover_ != hover_candidate_) {
        Control* old = hover_;
        hover_ = nullptr;
        if (tooltip_made_) platform::HideTooltip(hwnd_);
        Raise(old, EventKind::MouseLeave, 0, 0, 0, 0.0f, point);
    }
    // The leave handler may have changed the tree: look again.
    if (hover_candidate_ && hover_candidate_ != hover_) {
        hover_ = hover_candidate_;
        Raise(hover_, EventKind::MouseEnter, wparam, lparam, 0, 0.0f, point);
    }
    return true;
}

bool Window::MoveFocusByTab(bool forward) {
    if (layout_pending_ && forward) {
        platform::InvalidateRect(hwnd_, nullptr, false);
        return true;
    }
    if (!root_) return true;
    constexpr uint32_t kFlags = UIFIND_ME_FIRST | UIFIND_VISIBLE | UIFIND_ENABLED;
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
    TabSearch search{focus_, nullptr, forward, false};
    Control* found = root_->FindControl(visit, &search, kFlags);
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
    using platform::PaintStruct;
    if (platform::IsIconic(hwnd_) || !root_ || !render_context_) {
        PaintStruct ps;
        platform::BeginPaint(hwnd_, &ps);
        platform::EndPaint(hwnd_, &ps);
        return;
    }
    if (layout_pending_ && root_->IsArrangePending() &&
        (root_->GetFixedWidth() == PlaceHolder::kAuto || root_->GetFixedHeight() == PlaceHolder::kAuto)) {
        Size size = root_->EstimateSize(Size{kEstimateLimit, kEstimateLimit});
        size.cx = std::max(size.cx, root_->GetMinWidth());
        if (root_->GetMaxWidth() >= 0) size.cx = std::min(size.cx, root_->GetMaxWidth());
        size.cy = std::max(size.cy, root_->GetMinHeight());
        size.cy = std::min(size.cy, root_->GetMaxHeight());
        platform::Rect window_rect;
        platform::GetWindowRect(hwnd_, &window_rect);
        platform::MoveWindow(hwnd_, window_rect.left, window_rect.top, size.cx, size.cy, true);
    }
    platform::Rect update;
    if (!platform::GetUpdateRect(hwnd_, &update, false) && !first_layout_) return;
    Rect paint = FromPlatform(update);

    platform::Rect client_rect;
    platform::Rect window_rect;
    platform::GetClientRect(hwnd_, &client_rect);
    platform::GetWindowRect(hwnd_, &window_rect);
    const Rect client = FromPlatform(client_rect);
    if (layered_) {
        // A window hanging over the edge of the desktop: paint up to its own edge.
        const platform::Rect screen = platform::VirtualScreenRect();
        if (window_rect.left < screen.left && paint.left + window_rect.left == screen.left) {
            paint.left = client.left;
        }
        if (window_rect.top < screen.top && paint.top + window_rect.top == screen.top) {
            paint.top = client.top;
        }
        if (window_rect.right > screen.right && paint.right + window_rect.left == screen.right) {
            paint.right = client.right;
        }
        if (window_rect.bottom > screen.bottom && paint.bottom + window_rect.top == screen.bottom) {
            paint.bottom = client.bottom;
        }
    }

    PaintStruct ps;
    platform::BeginPaint(hwnd_, &ps);

    if (layout_pending_) {
        layout_pending_ = false;
        if (!client.IsEmpty()) {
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
            if (first_layout_) {
                first_layout_ = false;
                OnFirstLayout();
            }
        }
    }
    if (!root_) {
        platform::EndPaint(hwnd_, &ps);
        return;
    }

    IRenderContext* context = render_context_.get();
    if (context->Resize(client.GetWidth(), client.GetHeight())) {
        context->SetRenderTransparent(!IsShadowAttached());
        paint = client;
    }
    // A control that replaces every pixel of the rectangle and is painted last there leaves
    // nothing of the cleared alpha and the backgrounds under it: only it is painted.
    Control* cover = render_offset_ == Point{} ? root_->FindCover(paint) : nullptr;
    if (layered_ && !cover) context->ClearAlpha(paint, 0);
    {
        AutoClip clip(context, paint);
        const Point origin = context->OffsetWindowOrg(render_offset_);
        if (cover) {
            cover->PaintWithAlpha(context, paint);
        } else {
            root_->Paint(context, paint);
            root_->PaintChildren(context, paint);
        }
        context->SetWindowOrg(origin);
    }
    cairo_surface_t* source = context->GetDC()->surface();
    if (layered_) {
        const Rect content = root_->GetContentRect();
        const Rect padding = root_->GetLayout()->GetPadding();
        const Rect fix = alpha_fix_corner_;
        if (!IsShadowAttached() || render_offset_ != Point{}) {
            if (fix.left > 0 || fix.top > 0 || fix.right > 0 || fix.bottom > 0) {
                Rect inner(content.left + fix.left, content.top + fix.top, content.right - fix.right,
                           content.bottom - fix.bottom);
                Rect opaque;
                if (inner.Intersect(paint, &opaque)) context->RestoreAlpha(opaque, Rect(), 0);
            }
        } else {
            Rect opaque;
            if (paint.Intersect(content, &opaque)) {
                context->RestoreAlpha(opaque, Rect(padding.left + 1, padding.top + 1,
                                                   padding.right + 1, padding.bottom + 1), 0);
            }
        }
        const platform::Point position{window_rect.left, window_rect.top};
        const platform::Size size{client.GetWidth(), client.GetHeight()};
        if (source) {
            cairo_surface_flush(source);
            // Only the painted part changed: the layer copies and presents just that.
            const platform::Rect dirty = ToPlatform(paint);
            platform::UpdateLayeredWindow(hwnd_, &position, &size, source, platform::Point{},
                                          static_cast<uint8_t>(std::clamp(alpha_, 0, 255)), &dirty);
        }
    } else if (source && ps.surface && !paint.IsEmpty()) {
        cairo_surface_flush(source);
        cairo_t* cr = cairo_create(ps.surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_rectangle(cr, paint.left, paint.top, paint.GetWidth(), paint.GetHeight());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_mark_dirty(ps.surface);
    }
    // Present what was drawn, also where the damage grew by a resize.
    ps.paint = ToPlatform(paint);
    platform::EndPaint(hwnd_, &ps);
}

}  // namespace ui
