/*
 * Gives a captionless, skinned window its frame behaviour. HandleMessage hands each message it
 * knows to one overridable operation and falls back to Window::HandleMessage when that operation
 * clears `handled`. WM_CREATE builds the control tree from the skin and makes it the root, runs
 * InitWindow, sizes the window if the root is auto-sized, and hooks the caption buttons last, so
 * they are looked up in the finished tree. The minimise, maximise and restore buttons send system
 * commands to their own window, so a click and a command from the desktop both pass through
 * OnSysCommand. Hit testing and the size limits are worked out from the current window state on
 * each message.
 */
#include "ui/window_impl_base.h"

#include <string>

#include "base/logger.h"
#include "platform/mul_div.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/markup_builder.h"
#include "ui/rich_edit.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"

namespace ui {

// The two instantiations are unrelated types, so each needs its own cast. A null control yields
// false, because dynamic_cast of null is null.
bool WindowImplBase::IsButton(Control* control) {
    return dynamic_cast<ButtonTemplate<Control>*>(control) ||
           dynamic_cast<ButtonTemplate<Box>*>(control);
}

bool WindowImplBase::IsCaptionClientControl(Control* control) {
    return IsButton(control) || dynamic_cast<RichEdit*>(control) != nullptr;
}

// A window class needs this style to receive double-click messages at all; the base window turns
// WM_LBUTTONDBLCLK into a RawDoubleClick event.
uint32_t WindowImplBase::ClassStyle() const { return platform::CS_DBLCLKS; }

platform::LResult WindowImplBase::FilterMessage(uint32_t, WParam, LParam, bool& handled) {
    handled = false;
    return 0;
}

// The object must have been made with new, since it ends here. The base handling runs first
// because it still needs the object; after `delete this` no member may be touched, so nothing can
// be added below it.
void WindowImplBase::OnFinalMessage(platform::WindowHandle hwnd) {
    Window::OnFinalMessage(hwnd);
    if (root_) ForgetControl(root_);
    delete this;
}

// WM_CREATE returns straight from OnCreate and reaches neither the switch nor the base handling.
// For the other messages the operation decides through `handled` whether its result is final.
platform::LResult WindowImplBase::HandleMessage(uint32_t message, WParam wparam, LParam lparam) {
    using namespace platform;
    if (message == WM_CREATE) return OnCreate();
    // The desktop may restore a maximised window without a system command.
    if (message == WM_SIZE && wparam == SIZE_RESTORED) {
        // A visible restore button means the caption still shows the maximised state, so the pair
        // is swapped back. This is done before OnSize runs, and an override of OnSize cannot lose
        // it.
        if (Control* restore = FindControl(kRestoreButton); restore && restore->IsVisible()) ShowMaxButton(true);
    }
    // Starts as true, so an override that does not touch it consumes the message and its result is
    // returned as it is.
    bool handled = true;
    LResult result = 0;
    switch (message) {
    case WM_CLOSE: result = OnClose(message, wparam, lparam, handled); break;
    case WM_DESTROY: result = OnDestroy(message, wparam, lparam, handled); break;
    case WM_NCACTIVATE: result = OnNcActivate(message, wparam, lparam, handled); break;
    case WM_NCCALCSIZE: result = OnNcCalcSize(message, wparam, lparam, handled); break;
    case WM_WINDOWPOSCHANGING: result = OnWindowPosChanging(message, wparam, lparam, handled); break;
    case WM_NCPAINT: result = OnNcPaint(message, wparam, lparam, handled); break;
    case WM_NCLBUTTONDBLCLK: result = OnNcLButtonDblClk(message, wparam, lparam, handled); break;
    case WM_NCHITTEST: result = OnNcHitTest(message, wparam, lparam, handled); break;
    case WM_GETMINMAXINFO: result = OnGetMinMaxInfo(message, wparam, lparam, handled); break;
    case WM_MOUSEWHEEL: result = OnMouseWheel(message, wparam, lparam, handled); break;
    case WM_MOUSEHOVER: result = OnMouseHover(message, wparam, lparam, handled); break;
    case WM_DPICHANGED: result = OnDpiChanged(message, wparam, lparam, handled); break;
    case WM_SIZE: result = OnSize(message, wparam, lparam, handled); break;
    case WM_CHAR: result = OnChar(message, wparam, lparam, handled); break;
    case WM_SYSCOMMAND: result = OnSysCommand(message, wparam, lparam, handled); break;
    case WM_KEYDOWN: result = OnKeyDown(message, wparam, lparam, handled); break;
    case WM_KILLFOCUS: result = OnKillFocus(message, wparam, lparam, handled); break;
    case WM_SETFOCUS: result = OnSetFocus(message, wparam, lparam, handled); break;
    case WM_LBUTTONDOWN: result = OnLButtonDown(message, wparam, lparam, handled); break;
    case WM_LBUTTONUP: result = OnLButtonUp(message, wparam, lparam, handled); break;
    case WM_MOUSEMOVE: result = OnMouseMove(message, wparam, lparam, handled); break;
    default: handled = false; break;
    }
    if (handled) return result;
    return Window::HandleMessage(message, wparam, lparam);
}

// Reads the live style, so what the window was created with survives apart from the caption bits.
// OnCreate writes the result back before anything else is set up.
uint32_t WindowImplBase::GetStyle() {
    return static_cast<uint32_t>(platform::GetWindowLong(hwnd_, platform::GWL_STYLE)) &
           ~platform::WS_CAPTION;
}

Control* WindowImplBase::CreateControl(const std::u16string&) { return nullptr; }

platform::LResult WindowImplBase::OnCreate() {
    platform::SetWindowLong(hwnd_, platform::GWL_STYLE, static_cast<int32_t>(GetStyle()));
    Init(hwnd_);
    SetResourcePath(GetSkinFolder());
    const std::u16string skin = GetResourcePath() + GetSkinFile();
    Box* root = nullptr;
    {
        // The skin's build and the root's attachment, where child boxes left empty fill
        // themselves, are one build: one share of controls, one record per refusal.
        MarkupBuilder::BuildSession session;
        MarkupBuilder builder;
        Control* tree = builder.Create(
            skin, ToWeakCallback([this](const std::u16string& name) { return CreateControl(name); }), this);
        // AttachShadow may hand back a different control than the one it was given, so the root is
        // taken from its result and not from `tree`. A null tree skips the call and leaves `root`
        // null, which leads to the failure path below.
        root = tree ? dynamic_cast<Box*>(shadow_.AttachShadow(tree)) : nullptr;
        if (root) {
            SetRoot(root);
        } else {
            // A content control the shadow did not wrap cannot be a window's root either.
            delete tree;
        }
    }
    if (!root) {
        // This path serves the message alone; the builder was given `skin`. A skin path starting
        // with a slash is shown as it is, any other is shown under the registry's resource root.
        const std::u16string full =
            !skin.empty() && skin.front() == u'/' ? skin : SkinRegistry::GetResourcePath() + skin;
        const std::u16string text = u"Failed to load xml file " + full;
        std::string utf8;
        StringHelper::UnicodeToUtf8(text, utf8);
        platform::Trace(utf8 + "\n");
        LogSite("UI", LOG_LEVEL_ERROR, "WindowImplBase").write(utf8);
        platform::MessageBox({}, text, u"VuxUI", platform::MB_ICONERROR);
        return -1;
    }
    InitWindow();
    // One auto dimension is enough to size the window from its content. The root is offered
    // practically unlimited room, then clamped: an estimated width of 900 with a minimum of 300
    // and a maximum of 800 becomes 800, while a maximum width of -1 means no limit and leaves 900.
    if (root_ && (root_->GetFixedWidth() == PlaceHolder::kAuto ||
                  root_->GetFixedHeight() == PlaceHolder::kAuto)) {
        Size size = root_->EstimateSize(Size{99999, 99999});
        if (size.cx < root_->GetMinWidth()) size.cx = root_->GetMinWidth();
        if (root_->GetMaxWidth() >= 0 && size.cx > root_->GetMaxWidth()) size.cx = root_->GetMaxWidth();
        if (size.cy < root_->GetMinHeight()) size.cy = root_->GetMinHeight();
        // Unlike the width, the height takes a negative maximum as it is.
        if (size.cy > root_->GetMaxHeight()) size.cy = root_->GetMaxHeight();
        size = FitOnScreen(size);
        // Moves the window to the origin without a repaint, so a position set in InitWindow does
        // not survive for an auto-sized root.
        platform::MoveWindow(hwnd_, 0, 0, size.cx, size.cy, false);
    }
    // A skin may leave out any of these buttons. A control that bears one of the names but is no
    // button gets no handler.
    for (const char16_t* name : {kCloseButton, kMinButton, kMaxButton, kRestoreButton}) {
        Control* button = FindControl(name);
        if (button && IsButton(button)) {
            button->AddClickHandler(
                ToWeakCallback([this](EventArgs* args) { return OnCaptionButtonClick(args); }));
        }
    }
    return 0;
}

// The sender's name alone selects the action. A missing sender gives an empty name, which matches
// none of the branches, and the click still returns true.
bool WindowImplBase::OnCaptionButtonClick(EventArgs* args) {
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    if (name == kCloseButton) {
        Close(1);
    } else if (name == kMinButton) {
        platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_MINIMIZE, 0);
    } else if (name == kMaxButton) {
        // The buttons are swapped before the command goes out, because SendMessage returns only
        // after the window has processed it.
        ShowMaxButton(false);
        platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE, 0);
    } else if (name == kRestoreButton) {
        ShowMaxButton(true);
        platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
    }
    return true;
}

// With just one of the two buttons in the skin, that button keeps its state; hiding it would leave
// nothing in its place.
void WindowImplBase::ShowMaxButton(bool show_max) {
    Control* max = FindControl(kMaxButton);
    Control* restore = FindControl(kRestoreButton);
    if (!max || !restore) return;
    max->SetFadeVisible(show_max);
    restore->SetFadeVisible(!show_max);
}

// ---- operations that leave the message to the window

#define KESTO_UNHANDLED_OPERATION(Name)                                                 \
    platform::LResult WindowImplBase::Name(uint32_t, WParam, LParam, bool& handled) { \
        handled = false;                                                                \
        return 0;                                                                       \
    }
// Clearing `handled` lets the base window turn these messages into control events. An override
// that consumes one, such as OnKeyDown, must clear it too if the controls are still to receive the
// event.
KESTO_UNHANDLED_OPERATION(OnClose)
KESTO_UNHANDLED_OPERATION(OnDestroy)
KESTO_UNHANDLED_OPERATION(OnMouseWheel)
KESTO_UNHANDLED_OPERATION(OnMouseHover)
KESTO_UNHANDLED_OPERATION(OnChar)
KESTO_UNHANDLED_OPERATION(OnKeyDown)
KESTO_UNHANDLED_OPERATION(OnKillFocus)
KESTO_UNHANDLED_OPERATION(OnSetFocus)
KESTO_UNHANDLED_OPERATION(OnLButtonDown)
KESTO_UNHANDLED_OPERATION(OnLButtonUp)
KESTO_UNHANDLED_OPERATION(OnMouseMove)
#undef KESTO_UNHANDLED_OPERATION

// The whole window is client area, and nothing non-client is drawn or double-clicked.
platform::LResult WindowImplBase::OnNcCalcSize(uint32_t, WParam, LParam, bool&) { return 0; }
platform::LResult WindowImplBase::OnNcPaint(uint32_t, WParam, LParam, bool&) { return 0; }
platform::LResult WindowImplBase::OnNcLButtonDblClk(uint32_t, WParam, LParam, bool&) { return 0; }

// Answering here keeps the default handling from redrawing a caption. For deactivation (wparam 0)
// the result is 1, which lets the change go ahead; for activation it is 0. A minimised window is
// left to the default.
platform::LResult WindowImplBase::OnNcActivate(uint32_t, WParam wparam, LParam, bool& handled) {
    if (platform::IsIconic(hwnd_)) {
        handled = false;
        return 0;
    }
    return wparam == 0 ? 1 : 0;
}

// The result is in client coordinates. A client area of 820 by 620 with shadow insets of 10 on
// each side gives (10, 10, 810, 610).
Rect WindowImplBase::GetHitTestRect() const {
    platform::Rect client;
    platform::GetClientRect(hwnd_, &client);
    Rect rect(client.left, client.top, client.right, client.bottom);
    if (IsShadowAttached()) {
        const Rect insets = GetShadowCorner();
        rect = Rect(rect.left + insets.left, rect.top + insets.top, rect.right - insets.right,
                    rect.bottom - insets.bottom);
    }
    return rect;
}

// Tests the resize borders first, then the caption band, so the window can still be resized where
// the two overlap. With a hit rectangle of 800 by 600 and a size box of 4 on each side, (2, 2) is
// HTTOPLEFT, (400, 2) is HTTOP and (2, 300) is HTLEFT.
platform::LResult WindowImplBase::OnNcHitTest(uint32_t, WParam, LParam lparam, bool&) {
    using namespace platform;
    platform::Point point = PointFromLParam(lparam);
    ScreenToClient(hwnd_, &point);
    const int32_t x = point.x;
    const int32_t y = point.y;
    const Rect rect = GetHitTestRect();
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // A maximised window offers no resize borders, so its outermost pixels go straight to the
    // caption test.
    if (!IsZoomed(hwnd_)) {
        const Rect box = GetSizeBox();
        if (y < t + box.top) {
            // Above the hit rectangle lies the shadow band, which must not start a resize.
            if (y < t) return HTCLIENT;
            if (x >= l && x < l + box.left) return HTTOPLEFT;
            if (x > r - box.right && x <= r) return HTTOPRIGHT;
            return HTTOP;
        }
        if (y > b - box.bottom) {
            if (y > b) return HTCLIENT;
            if (x >= l && x < l + box.left) return HTBOTTOMLEFT;
            if (x > r - box.right && x <= r) return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (x < l + box.left) return x < l ? HTCLIENT : HTLEFT;
        if (x > r - box.right) return x > r ? HTCLIENT : HTRIGHT;
    }
    // The caption rectangle's left, top and right are insets from the window's edges, but its
    // bottom is measured from the top. A caption of (0, 0, 0, 32) therefore covers the full width
    // and rows 0 to 31.
    const Rect caption = GetCaptionRect();
    if (x >= l + caption.left && x < r - caption.right && y >= t + caption.top &&
        y < t + caption.bottom) {
        Control* control = FindControlAt(ui::Point{x, y});
        // HTCAPTION makes the window system drag the window. A spot with no control under it
        // counts as client area and does not drag.
        return !control || IsCaptionClientControl(control) ? HTCLIENT : HTCAPTION;
    }
    return HTCLIENT;
}

// Fills in the structure but leaves the message unhandled, so the base handling still runs
// afterwards.
platform::LResult WindowImplBase::OnGetMinMaxInfo(uint32_t, WParam, LParam lparam, bool& handled) {
    using namespace platform;
    handled = false;
    auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
    if (!info) return 0;
    MonitorInfo monitor;
    if (GetMonitorInfo(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
        // The maximised position is relative to the monitor, not the desktop. On a monitor
        // starting at x 1920 whose work area also starts at 1920, the left edge becomes 0.
        const platform::Rect work = OffsetRect(monitor.work, -monitor.monitor.left, -monitor.monitor.top);
        const Rect max_rect = GetMaximizeInfo();
        // An empty maximise rectangle means the whole work area. Any other is placed relative to
        // the work area's corner.
        if (max_rect.GetWidth() <= 0 || max_rect.GetHeight() <= 0) {
            info->max_position = {work.left, work.top};
            info->max_size = {work.width(), work.height()};
        } else {
            info->max_position = {work.left + max_rect.left, work.top + max_rect.top};
            info->max_size = {max_rect.GetWidth(), max_rect.GetHeight()};
        }
    }
    const Rect insets = IsShadowAttached() ? GetShadowCorner() : Rect();
    const int32_t across = insets.left + insets.right;
    const int32_t down = insets.top + insets.bottom;
    const ui::Size max = GetMaximumSize();
    const ui::Size min = GetMinimumSize();
    // A limit of 0, or one equal to the shadow insets alone, counts as unset. With insets of 10
    // left and right, a maximum width of 20 leaves the system's own limit in place.
    if (max.cx != 0 && max.cx != across) info->max_track_size.x = max.cx;
    if (max.cy != 0 && max.cy != down) info->max_track_size.y = max.cy;
    if (min.cx != 0 && min.cx != across) info->min_track_size.x = min.cx;
    if (min.cy != 0 && min.cy != down) info->min_track_size.y = min.cy;
    return 0;
}

// Rewrites the proposed position in place before it is applied. This affects a maximised window
// whose frame changes on a monitor other than the primary, which is recognised as the one holding
// the point (0, 0).
platform::LResult WindowImplBase::OnWindowPosChanging(uint32_t, WParam, LParam lparam, bool& handled) {
    using namespace platform;
    handled = false;
    auto* pos = reinterpret_cast<WindowPos*>(lparam);
    if (!pos || !IsZoomed(hwnd_) || !(pos->flags & SWP_FRAMECHANGED)) return 0;
    const MonitorHandle monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
    if (monitor == MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)) return 0;
    MonitorInfo info;
    if (!GetMonitorInfo(monitor, &info)) return 0;
    pos->x = info.work.left;
    pos->y = info.work.top;
    pos->cx = info.work.width();
    pos->cy = info.work.height();
    return 0;
}

platform::LResult WindowImplBase::OnDpiChanged(uint32_t, WParam wparam, LParam, bool& handled) {
    handled = false;
    DpiScale& dpi = DpiScale::GetInstance();
    if (dpi.IsEnabled()) {
        // Converts dots per inch to a percentage of 96, so 144 gives 150. The scale has to be set
        // before the shadow updates itself from it.
        dpi.SetScale(platform::MulDiv(platform::LoWord(wparam), 100, 96));
        shadow_.UpdateDpi();
    }
    return 0;
}

platform::LResult WindowImplBase::OnSize(uint32_t, WParam, LParam, bool& handled) {
    handled = false;
    const ui::Size corner = GetRoundCorner();
    if (platform::IsIconic(hwnd_) || (corner.cx == 0 && corner.cy == 0)) return 0;
    platform::Rect rect;
    if (!platform::GetWindowRect(hwnd_, &rect)) return 0;
    platform::RoundRectRegion region;
    // The region is in window coordinates, and a rounded region leaves out its right and bottom
    // edges, hence the extra pixel: an 800 by 600 window uses 801 by 601.
    region.rect = {0, 0, rect.width() + 1, rect.height() + 1};
    region.ellipse_width = corner.cx;
    region.ellipse_height = corner.cy;
    platform::SetWindowRgn(hwnd_, &region, true);
    return 0;
}

platform::LResult WindowImplBase::OnSysCommand(uint32_t message, WParam wparam, LParam lparam, bool&) {
    // The low four bits of a system command are used by the system itself and must be masked off
    // before comparing. The close command becomes WM_CLOSE, so OnClose sees both ways of closing.
    if ((wparam & 0xFFF0) == platform::SC_CLOSE) {
        platform::SendMessage(hwnd_, platform::WM_CLOSE, 0, 0);
        return 0;
    }
    // The command may destroy the window and this object with it. The handle is kept in a local
    // and the weak flag is checked before any member is used again. `handled` stays true because
    // the base handling has already run here.
    const platform::WindowHandle hwnd = hwnd_;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const bool was_zoomed = platform::IsZoomed(hwnd);
    const platform::LResult result = Window::HandleMessage(message, wparam, lparam);
    if (!alive.expired() && was_zoomed && !platform::IsZoomed(hwnd)) ShowMaxButton(true);
    return result;
}

// Does nothing once the native window is gone. Minimised is tested first, because such a window
// needs restoring and not merely showing.
void WindowImplBase::ActivateWindow() {
    if (!platform::IsWindow(hwnd_)) return;
    if (platform::IsIconic(hwnd_)) {
        platform::ShowWindow(hwnd_, platform::SW_RESTORE);
    } else if (!platform::IsWindowVisible(hwnd_)) {
        platform::ShowWindow(hwnd_, platform::SW_SHOW);
    }
    platform::BringWindowToTop(hwnd_);
    platform::SetForegroundWindow(hwnd_);
}

void WindowImplBase::SetWindowTitle(const std::u16string& text) { SetShownTitle(hwnd_, text); }

}  // namespace ui
