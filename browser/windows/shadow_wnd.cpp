#include "browser/windows/shadow_wnd.h"

#include "platform/window/desktop.h"
#include "platform/window/window.h"

namespace vux_comp {

namespace {

// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX; the window layer drops the caption.
constexpr uint32_t kShadowStyle = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME |
                                  platform::WS_MINIMIZEBOX;
constexpr uint32_t kShadowExStyle = platform::WS_EX_TOOLWINDOW | platform::WS_EX_TRANSPARENT;

}  // namespace

platform::WindowHandle ShadowWnd::CreateFor(ui::Window* host) {
    host_ = host;
    host_alive_ = host ? host->GetWeakFlag() : std::weak_ptr<vbase::WeakFlag>();
    // Without a compositor the band's transparent pixels would show black over the desktop and
    // the host: the host keeps its plain edge.
    if (!platform::IsCompositingActive()) return {};
    const platform::WindowHandle window = Create({}, u"ShadowWindow", kShadowStyle, kShadowExStyle, true, ui::Rect());
    // Not owned by the host, whose transients a window manager stacks above it: kept below the
    // other windows, it never covers its host whatever the manager raises.
    if (window) platform::SetWindowKeptBelow(window, true);
    return window;
}

void ShadowWnd::FollowHost() {
    const platform::WindowHandle host = host_->GetHWND();
    if (!platform::IsWindowVisible(host)) return;
    platform::Rect r;
    if (!platform::GetWindowRect(host, &r)) return;
    SetPos(ui::Rect(r.left, r.top, r.right, r.bottom), host);
}

platform::LResult ShadowWnd::FilterMessage(uint32_t message, platform::WParam wparam, platform::LParam,
                                           bool& handled) {
    handled = false;
    if (!host_ || host_alive_.expired() || !host_->GetHWND() || !GetHWND()) return 0;
    switch (message) {
        case platform::WM_MOVE:
        case platform::WM_ACTIVATE:
        case platform::WM_PAINT:
        case platform::WM_ERASEBKGND:
        case platform::WM_NCACTIVATE:
            FollowHost();
            break;
        case platform::WM_CLOSE:
            Show(false, false);
            if (!hide_only_on_host_close_) Close(0);
            break;
        case platform::WM_SHOWWINDOW:
            Show(wparam != 0, false);
            break;
        default:
            break;
    }
    return 0;
}

ShadowWndBase::ShadowWndBase() : shadow_(new ShadowWnd) {
    shadow_alive_ = shadow_->GetWeakFlag();
}

platform::LResult ShadowWndBase::HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    // Ahead of the skinned base, whose own handlers (closing, activation) never reach the filters.
    if (ShadowWnd* shadow = GetShadow()) {
        bool handled = false;
        shadow->FilterMessage(message, wparam, lparam, handled);
    }
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

ShadowWndBase::~ShadowWndBase() {
    if (shadow_alive_.expired()) return;
    if (shadow_->GetHWND() && platform::IsWindow(shadow_->GetHWND())) {
        // A host destroyed without WM_CLOSE: its shadow must not stay on screen behind nothing.
        // Destroying the window frees the object.
        shadow_->SetHost(nullptr);
        platform::DestroyWindow(shadow_->GetHWND());
    } else {
        delete shadow_;
    }
}

platform::WindowHandle ShadowWndBase::Create(platform::WindowHandle owner, const std::u16string& title,
                                             uint32_t style, uint32_t ex_style, bool /*layered*/,
                                             const ui::Rect& rect) {
    const platform::WindowHandle hwnd = WindowImplBase::Create(owner, title, style, ex_style, false, rect);
    // A failed creation has already deleted this object.
    if (!hwnd) return hwnd;
    ShadowWnd* shadow = GetShadow();
    if (!shadow) return hwnd;
    if (shadow->CreateFor(this)) {
        platform::EnableWindow(shadow->GetHWND(), false);
        if (platform::IsWindowVisible(hwnd)) shadow->Show(true, true);
    }
    return hwnd;
}

}  // namespace vux_comp
