/*
 * Draws an off-screen page into a toolkit window and turns that window's messages into the page's
 * input. A frame comes either as pixels for view_buffer_ or as word that the host holds it;
 * view_held_ tells which one counts, and ViewFrame picks the picture for both Paint and
 * ReplacesPixels. Init makes the handler before the browser, and Host() stays null until the
 * handler has that browser. Input enters through FilterMessage, which works only while the control
 * is registered as a filter of its window.
 */
#include "browser/control/cef_control.h"

#include <algorithm>

#include "base/thread_registry.h"
#include "browser/handler/event_flags.h"
#include "platform/window/window.h"
#include "ui/rect.h"
#include "ui/render_context.h"

namespace vux_comp {

namespace {

using platform::LParam;
using platform::LResult;
using platform::WParam;

int16_t KeyState(int32_t vk) { return platform::GetKeyState(vk); }

// The high bit of the key state means down; the low bit is the toggle and must not count.
bool ShiftDown() { return (platform::GetKeyState(platform::VK_SHIFT) & 0x8000) != 0; }

// Bit 24 of a key message's lparam marks an extended key, such as the right Ctrl or the keypad's
// Enter.
constexpr uint32_t kExtendedKeyBit = 1u << 24;

// The page's key event for a key message (not a character message).
KeyEvent PageKeyEventOf(uint32_t message, WParam wparam, LParam lparam) {
    using namespace platform;
    KeyEvent key;
    key.windows_key_code = static_cast<int32_t>(wparam);
    key.native_key_code = static_cast<int32_t>(lparam);
    key.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    // Whatever is not a key-down message becomes a release, so a character message must not get
    // here; FilterInput returns before that.
    key.type = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
    key.modifiers =
        KeyEventFlags(key.windows_key_code, (static_cast<uint32_t>(lparam) & kExtendedKeyBit) != 0, KeyState);
    return key;
}

// A wheel turned at `screen` goes to the page when the point is on this window and inside the
// control at `pos`; true when it went.
bool SendPageWheel(OffscreenHost* host, ui::Window* window, const ui::Rect& pos, platform::Point screen, WParam wparam,
                   uint32_t mouse_flags) {
    using namespace platform;
    if (!window) return false;
    // The point is in screen coordinates and may lie under another window, which then keeps the
    // wheel from the page.
    if (WindowFromPoint(screen) != window->GetHWND()) return false;
    Point client = screen;
    if (!ScreenToClient(window->GetHWND(), &client) || !pos.Contains(ui::Point{client.x, client.y})) return false;
    // The subtraction runs in 64 bits, so a control placed near the ends of the 32-bit range
    // cannot overflow it.
    const MouseEvent wheel{ui::Clamp32(int64_t{client.x} - pos.left), ui::Clamp32(int64_t{client.y} - pos.top),
                           mouse_flags};
    const int delta = GetWheelDelta(wparam);
    // With Shift held the turn goes into the horizontal delta, so the page scrolls sideways.
    if (ShiftDown()) {
        host->SendMouseWheelEvent(wheel, delta, 0);
    } else {
        host->SendMouseWheelEvent(wheel, 0, delta);
    }
    return true;
}

}  // namespace

// The arrow stands until the page asks for another cursor.
CefControl::CefControl() : page_cursor_(platform::IDC_ARROW) {}

// The browser is closed first, while the handler still has its window host and delegate. Both of
// those point into this object, so they are taken away before its members go.
CefControl::~CefControl() {
    if (handler_) {
        if (handler_->GetBrowser()) {
            handler_->CloseAllBrowsers();
        } else if (offscreen_.browser) {
            // Made but not yet known to the handler: it would outlive the control otherwise.
            offscreen_.browser->CloseBrowser(true);
        }
        handler_->SetHostWindow(nullptr);
        handler_->SetHandlerDelegate(nullptr);
    }
    // The window would otherwise go on calling a destroyed filter.
    if (ui::Window* window = GetWindow()) window->RemoveMessageFilter(this);
    // The view goes with its host: no frame and no event reaches this control any more.
    offscreen_.host.reset();
    view_buffer_.Clear();
    popup_buffer_.Clear();
}

// ---- ui::Control ----------------------------------------------------------------------------------

void CefControl::SetWindow(ui::Window* window, ui::PlaceHolder* parent, bool init) {
    // Before Init there is no handler, so only the base learns of the window; Init then adds the
    // filter and the window host itself.
    if (!handler_) {
        CefControlBase::SetWindow(window, parent, init);
        return;
    }
    // Must come before the base call, which changes what GetWindow() answers; after it the old
    // window could no longer be found here.
    if (ui::Window* old = GetWindow()) old->RemoveMessageFilter(this);
    CefControlBase::SetWindow(window, parent, init);
    if (window) window->AddMessageFilter(this);
    window_host_.SetWindow(window);
    // Set even when `window` is null: the handler keeps the same host object, and only the window
    // inside that object changes.
    handler_->SetHostWindow(&window_host_);
}

void CefControl::Init() {
    // A second Init finds the handler and goes straight to DoInit, so the filter and the browser
    // are not added twice.
    if (!handler_) {
        if (ui::Window* window = GetWindow()) window->AddMessageFilter(this);
        // Comes before CreateBrowser, which returns at once without a handler.
        CreateHandlerAndBridge();
        window_host_.SetWindow(GetWindow());
        handler_->SetHostWindow(&window_host_);
        CreateBrowser();
    }
    CreateHandlerAndBridge();
    DoInit();
}

void CefControl::SetPos(ui::Rect rect) {
    CefControlBase::SetPos(rect);
    if (!handler_) return;
    // Read back from the base rather than taken from `rect`, so the page is sized by the same
    // position that painting and input use.
    const ui::Rect pos = GetPos();
    handler_->ResizeView(Rect{pos.left, pos.top, pos.right, pos.bottom});
    // Tests the host itself, not Host(): a browser still being made must hear of its size too.
    if (offscreen_.host) offscreen_.host->WasResized();
}

void CefControl::SetFadeVisible(bool visible) {
    CefControlBase::SetFadeVisible(visible);
    if (OffscreenHost* host = Host()) host->WasHidden(!visible);
}

void CefControl::SetInternalVisible(bool visible) {
    CefControlBase::SetInternalVisible(visible);
    if (OffscreenHost* host = Host()) host->WasHidden(!visible);
}

// The frame is cut to both its own size and the control's. A frame of 800 x 600 in a control of
// 640 x 480 at (10, 20) gives (10, 20, 650, 500); a frame of 300 x 200 there gives (10, 20, 310,
// 220).
ui::Rect CefControl::ViewFrame(cairo_surface_t** picture) const {
    *picture = nullptr;
    int w = 0, h = 0;
    if (view_held_) {
        OffscreenHost* host = Host();
        *picture = host ? host->ViewSurface(&w, &h) : nullptr;
        // Beyond the frame the host announced its surface may not hold the page yet.
        w = std::min(w, held_width_);
        h = std::min(h, held_height_);
    } else if (view_buffer_.valid && view_buffer_.dc) {
        *picture = view_buffer_.bitmap;
        w = view_buffer_.width;
        h = view_buffer_.height;
    }
    const ui::Rect pos = GetPos();
    w = std::min(w, pos.GetWidth());
    h = std::min(h, pos.GetHeight());
    // `*picture` may be set although the result is empty, so callers must test the rectangle and
    // not the picture.
    if (!*picture || w <= 0 || h <= 0) return ui::Rect();
    return ui::Rect(pos.left, pos.top, pos.left + w, pos.top + h);
}

// Paints from back to front: the base's background, the view frame, then the popup, which has to
// lie over the view.
void CefControl::Paint(ui::IRenderContext* context, const ui::Rect& dirty) {
    CefControlBase::Paint(context, dirty);
    if (!context || !handler_ || !handler_->GetBrowser()) return;
    const ui::Rect pos = GetPos();
    // Clipped to the control and to the frame: beyond the frame the control's background stays.
    cairo_surface_t* picture = nullptr;
    const ui::Rect frame = ViewFrame(&picture);
    if (!frame.IsEmpty()) {
        if (view_held_) {
            ui::DrawTarget source(picture);
            context->BitBlt(frame.left, frame.top, frame.GetWidth(), frame.GetHeight(), &source, 0, 0);
        } else {
            context->BitBlt(frame.left, frame.top, frame.GetWidth(), frame.GetHeight(), view_buffer_.dc.get(), 0, 0);
        }
    }
    if (popup_rect_.width > 0 && popup_rect_.height > 0 && popup_buffer_.valid && popup_buffer_.dc) {
        const int dx = std::max(popup_rect_.x, 0);
        const int dy = std::max(popup_rect_.y, 0);
        const int sx = popup_rect_.x < 0 ? -popup_rect_.x : 0;
        const int sy = popup_rect_.y < 0 ? -popup_rect_.y : 0;
        // The width is the least of the popup's, what its buffer holds past sx, and what the
        // control has right of dx. With x = -30 and a width and buffer of 200, dx is 0, sx is 30
        // and at most 170 columns are copied.
        const int w = std::min({popup_rect_.width, popup_buffer_.width - sx, pos.GetWidth() - dx});
        const int h = std::min({popup_rect_.height, popup_buffer_.height - sy, pos.GetHeight() - dy});
        if (w > 0 && h > 0)
            context->BitBlt(pos.left + dx, pos.top + dy, w, h, popup_buffer_.dc.get(), sx, sy);
    }
}

bool CefControl::ReplacesPixels(const ui::Rect& rect) const {
    if (rect.IsEmpty() || !handler_ || !handler_->GetBrowser()) return false;
    cairo_surface_t* picture = nullptr;
    const ui::Rect frame = ViewFrame(&picture);
    // A rectangle that is not empty cannot fit into an empty frame, so without a frame the answer
    // is false.
    return rect.left >= frame.left && rect.top >= frame.top && rect.right <= frame.right &&
           rect.bottom <= frame.bottom;
}

ViewRect CefControl::view_frame_size() const {
    // The held size comes first because OnHeldFrame clears the view buffer, which then has no size
    // to give.
    if (view_held_) return ViewRect{0, 0, held_width_, held_height_};
    if (view_buffer_.valid) return ViewRect{0, 0, view_buffer_.width, view_buffer_.height};
    return ViewRect{};
}

void CefControl::HandleEvent(ui::EventArgs* args) {
    // The page hears of the focus first; the event then goes on to the base whether or not there
    // is a page.
    if (OffscreenHost* host = Host(); host && args) {
        if (args->kind == ui::EventKind::FocusGained) host->SendFocusEvent(true);
        if (args->kind == ui::EventKind::FocusLost) host->SendFocusEvent(false);
    }
    CefControlBase::HandleEvent(args);
}

// ---- the browser ------------------------------------------------------------------------------------

void CefControl::CreateBrowser() {
    // One browser per control; a second call while the first is being made does nothing.
    if (!handler_ || handler_->GetBrowser() || offscreen_.host) return;
    offscreen_ = MakeOffscreenBrowser(handler_);
}

// Null from the making of the browser until the handler has it, although offscreen_.host is set by
// then. Code that must also work in that gap, such as SetPos and OnHeldFrame, tests
// offscreen_.host directly.
OffscreenHost* CefControl::Host() const {
    if (!handler_ || !handler_->GetBrowser()) return nullptr;
    return offscreen_.host.get();
}

bool CefControl::OpenDevTools(CefControlBase* view) {
    auto* other = dynamic_cast<CefControl*>(view);
    // True is also the answer when nothing is done, so the result does not tell whether the tools
    // opened.
    if (!other || IsDevToolsOpen()) return true;
    if (Host() && other->Host()) {
        // The state changes only when the tools really were shown; otherwise IsDevToolsOpen would
        // block the next try.
        if (Host()->ShowDevTools()) ChangeDevToolsState(true);
        return true;
    }
    if (BrowserHandler* handler = other->handler()) {
        // Once the other browser is made, the call is posted to thread 0 instead of being made
        // inside the after-created task. It then starts from the top and tests both hosts again.
        handler->QueueAfterCreatedTask(ToWeakCallback([this, other] {
            vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this, other] { OpenDevTools(other); }));
        }));
    }
    return true;
}

void CefControl::CloseBrowserDevTools() {
    if (offscreen_.host) offscreen_.host->CloseDevTools();
}

// ---- frames -----------------------------------------------------------------------------------------

ui::DrawTarget* CefControl::ReferenceDC() const {
    // Null without a window or without its render context; the buffers are then reset with a null
    // reference.
    ui::Window* window = GetWindow();
    ui::IRenderContext* context = window ? window->GetRenderContext() : nullptr;
    return context ? context->GetDC() : nullptr;
}

void CefControl::OnPaint(BrowserRef, PaintElementType type, const std::vector<ViewRect>&, const void* buffer,
                         int width, int height) {
    if (!buffer) return;
    if (type == PET_VIEW) {
        // Pixels replace a held frame: from here on ViewFrame reads view_buffer_ again.
        view_held_ = false;
        // Remade only when the size changes, so a run of frames of one size reuses the same
        // memory.
        if (!view_buffer_.valid || width != view_buffer_.width || height != view_buffer_.height)
            view_buffer_.Reset(ReferenceDC(), width, height);
        // Asked again after Reset, which may not have reached the size. CopyFrom is given no size,
        // so a mismatch must drop the frame.
        if (view_buffer_.width == width && view_buffer_.height == height) {
            // A frame made in the buffer itself is there already.
            if (buffer == view_buffer_.bits)
                cairo_surface_mark_dirty(view_buffer_.bitmap);
            else
                view_buffer_.CopyFrom(buffer);
        }
    } else if (type == PET_POPUP) {
        // Popup pixels count only after a view frame and after OnPopupSize has given the popup a
        // place; earlier ones are dropped.
        if (view_frame_size().width > 0 && popup_rect_.width > 0 && popup_rect_.height > 0) {
            if (width != popup_buffer_.width || height != popup_buffer_.height)
                popup_buffer_.Reset(ReferenceDC(), width, height);
            if (popup_buffer_.width == width && popup_buffer_.height == height) popup_buffer_.CopyFrom(buffer);
        }
    }
    Invalidate();
}

// Lends the view buffer out so that a frame can be made in it without a copy. OnPaint then gets
// the same address back as `buffer` and only marks the surface dirty. Null for popups and when no
// buffer of this size could be made.
uint8_t* CefControl::FrameTarget(PaintElementType type, int width, int height, int* stride) {
    if (type != PET_VIEW) return nullptr;
    if (!view_buffer_.valid || width != view_buffer_.width || height != view_buffer_.height)
        view_buffer_.Reset(ReferenceDC(), width, height);
    if (!view_buffer_.valid || !view_buffer_.bits || view_buffer_.width != width || view_buffer_.height != height)
        return nullptr;
    // Cairo must finish its own drawing before the pixels are written behind its back; the
    // mark_dirty call in OnPaint is the other half.
    cairo_surface_flush(view_buffer_.bitmap);
    *stride = view_buffer_.stride;
    return view_buffer_.bits;
}

bool CefControl::OnHeldFrame(BrowserRef, const std::vector<ViewRect>&, int width, int height) {
    // Without a host there is no surface to paint from later, so the frame is not taken.
    if (!offscreen_.host) return false;
    view_held_ = true;
    // ViewFrame cuts the host's surface to this size, even if the surface has grown since.
    held_width_ = width;
    held_height_ = height;
    // Older pixels handed over are of no more use.
    view_buffer_.Clear();
    Invalidate();
    // Painted at once rather than a turn of the loop later: the frame reaches the window sooner.
    if (ui::Window* window = GetWindow()) {
        // A layered window is sent its paint message directly. For the others UpdateWindow paints
        // only what is already marked, so Invalidate has to come first.
        if (window->IsLayeredWindow())
            platform::SendMessage(window->GetHWND(), platform::WM_PAINT, 0, 0);
        else
            platform::UpdateWindow(window->GetHWND());
    }
    return true;
}

void CefControl::OnPopupShow(BrowserRef, bool show) {
    // Showing needs no step here, as Paint draws the popup once its size and pixels have come.
    // Hiding empties the rectangle, which alone stops the drawing; the popup's pixels stay in
    // their buffer.
    if (show) return;
    popup_rect_ = ViewRect{};
    if (OffscreenHost* host = Host()) host->Invalidate(PET_VIEW);
}

void CefControl::OnPopupSize(BrowserRef, const ViewRect& rect) {
    // An empty size is ignored, so a popup keeps its last place until it is hidden.
    if (rect.width > 0 && rect.height > 0) popup_rect_ = rect;
}

// ---- the window and the cursor ---------------------------------------------------------------------

bool CefControl::ViewHost::ClientToScreen(int32_t* x, int32_t* y) const {
    // From the view to the window, then by the base class to the screen: x = 5 in a control whose
    // left is 100 is 105 in the window. The caller's values change only on success.
    const ui::Rect pos = control_->GetPos();
    int32_t cx = ui::Clamp32(int64_t{*x} + pos.left), cy = ui::Clamp32(int64_t{*y} + pos.top);
    if (!WindowHost::ClientToScreen(&cx, &cy)) return false;
    *x = cx;
    *y = cy;
    return true;
}

void CefControl::ViewHost::SetCursor(CursorHandle cursor) { control_->SetPageCursor(static_cast<int32_t>(cursor)); }

void CefControl::SetPageCursor(int32_t cursor) {
    if (cursor == page_cursor_) return;
    page_cursor_ = cursor;
    // The pointer rests over the page while it changes: no WM_SETCURSOR would come.
    if (IsVisible() && IsEnabled() && PointerInside()) platform::SetCursor(cursor);
}

// Asks for the pointer's position now instead of using a message's point, because SetPageCursor
// runs without a message.
bool CefControl::PointerInside() const {
    ui::Window* window = GetWindow();
    if (!window) return false;
    platform::Point p;
    if (!platform::GetCursorPos(&p) || !platform::ScreenToClient(window->GetHWND(), &p)) return false;
    return GetPos().Contains(ui::Point{p.x, p.y});
}

// ---- input ------------------------------------------------------------------------------------------

LResult CefControl::FilterMessage(uint32_t message, WParam wparam, LParam lparam, bool& handled) {
    // Hidden or disabled controls and controls without a browser leave the message unhandled, for
    // the window to deal with.
    handled = false;
    if (!IsVisible() || !IsEnabled()) return 0;
    OffscreenHost* host = Host();
    if (!host) return 0;
    return FilterInput(host, message, wparam, lparam, handled);
}

LResult CefControl::FilterInput(OffscreenHost* host, uint32_t message, WParam wparam, LParam lparam,
                                bool& handled) {
    using namespace platform;
    const ui::Rect pos = GetPos();
    // In client coordinates for the mouse messages, but a wheel message carries a screen point
    // here. The wheel case therefore ignores `inside` and `event` and lets SendPageWheel convert.
    const ui::Point point{GetXLParam(lparam), GetYLParam(lparam)};
    const bool inside = pos.Contains(point);
    const uint32_t mouse_flags = MouseEventFlags(static_cast<uint32_t>(wparam), KeyState);
    // A skin may place the control anywhere in 32 bits: the view's point saturates.
    const MouseEvent event{ui::Clamp32(int64_t{point.x} - pos.left), ui::Clamp32(int64_t{point.y} - pos.top),
                           mouse_flags};
    // While the window has the capture, moves and releases outside the control still reach the
    // page, so a drag that began in it can go on and end.
    const bool captured = GetWindow() && GetWindow()->IsCaptured();

    switch (message) {
        case WM_SETCURSOR: {
            // This message's lparam holds no point, so the pointer itself is asked.
            if (!PointerInside()) return 0;
            platform::SetCursor(page_cursor_);
            handled = true;
            return 0;
        }
        case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR:
        case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR: {
            // Keys belong to the focused control; without the focus `handled` stays false and
            // others may take them.
            if (!IsFocused()) return 0;
            handled = true;
            // The native key event carries the text: a character message adds nothing to it.
            if (message == WM_CHAR || message == WM_SYSCHAR) return 0;
            host->SendKeyEvent(PageKeyEventOf(message, wparam, lparam), CurrentNativeEvent());
            return 0;
        }
        case WM_MOUSEMOVE:
            // `handled` stays false for moves, presses and releases, so the window goes on
            // processing them as well.
            if (inside || captured) host->SendMouseMoveEvent(event, false);
            return 0;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: {
            if (!inside) return 0;
            // Taken before the press is sent, so the keys that follow pass the IsFocused test
            // above.
            SetFocus();
            const MouseButtonType button =
                message == WM_LBUTTONDOWN ? MBT_LEFT : message == WM_RBUTTONDOWN ? MBT_RIGHT : MBT_MIDDLE;
            host->SendMouseClickEvent(event, button, false, 1);
            return 0;
        }
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
            if (!inside && !captured) return 0;
            if (message == WM_RBUTTONUP) {
                // Kept as it always was: the right release in the window's client coordinates.
                host->SendMouseClickEvent(MouseEvent{point.x, point.y, mouse_flags}, MBT_RIGHT, true, 1);
            } else {
                host->SendMouseClickEvent(event, message == WM_LBUTTONUP ? MBT_LEFT : MBT_MIDDLE, true, 1);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
            if (!inside) return 0;
            host->SendMouseClickEvent(event, MBT_LEFT, false, 2);
            handled = true;
            return 0;
        case WM_MOUSEWHEEL:
            // Marked handled only when the page got the wheel; otherwise it is left to the window.
            if (SendPageWheel(host, GetWindow(), pos, Point{point.x, point.y}, wparam, mouse_flags)) handled = true;
            return 0;
        case WM_MOUSELEAVE:
            if (!inside) return 0;
            host->SendMouseMoveEvent(event, true);
            handled = true;
            return 0;
        case WM_CANCELMODE: case WM_CAPTURECHANGED:
            // Tells the page that the capture is gone, since the release that would end a drag may
            // never come.
            host->SendCaptureLostEvent();
            handled = true;
            return 0;
        default:
            return 0;
    }
}

}  // namespace vux_comp
