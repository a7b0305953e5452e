#pragma once
// The drop shadow of a frameless window: a second, skinned window that lies directly behind its
// host, grown by its skin's shadow band. It watches the host's messages through a message filter
// and follows the host's moves, repaints, activation, showing and closing. It never takes input
// or focus: it is a tool window with an empty input shape (WS_EX_TRANSPARENT) and disabled.
// A window manager keeps it below the other windows; where no compositor runs, no shadow window
// is made at all and the host keeps its plain edge.
//
// A frameless window gets one by deriving from ShadowWndBase instead of ui::WindowImplBase:
//
//   class LoginWindow : public vux_comp::ShadowWndBase { ... };
//   window->Create(owner, u"login", WS_POPUP, 0, true);    // the host itself is never layered
//   window->GetShadow()->SetHideOnlyOnHostClose(true);     // for windows that hide on close
//
// Its skin's root must say shadowattached="false": the shadow window draws the shadow, and the
// toolkit's attached shadow (on by default) would grow the host by its band and draw a second
// one inside it.
//
// Thread: the UI thread only.

#include <memory>
#include <string>

#include "ui/window_impl_base.h"

namespace vux_comp {

class ShadowWnd : public ui::WindowImplBase {
public:
    ShadowWnd() = default;

    std::u16string WindowClassName() const override { return u"ShadowWindow"; }
    std::u16string GetSkinFolder() override { return u"shadow"; }
    std::u16string GetSkinFile() override { return u"shadow.xml"; }
    // Sees the host's messages before the host; never handles one.
    platform::LResult FilterMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                                    bool& handled) override;

    // Creates the shadow's own window for `host`: no owner, a layered tool window that lets input
    // through and is kept below, at an empty rectangle until the host first moves or paints.
    // None (a null handle) without a compositor.
    platform::WindowHandle CreateFor(ui::Window* host);

    ui::Window* GetHost() const { return host_; }
    bool IsHideOnlyOnHostClose() const { return hide_only_on_host_close_; }
    void SetHideOnlyOnHostClose(bool hide_only) { hide_only_on_host_close_ = hide_only; }
    // Takes the shadow off a host that goes away without closing.
    void SetHost(ui::Window* host) { host_ = host; }

private:
    // Over the host's window rectangle, grown by the shadow band, directly below the host.
    void FollowHost();

    ui::Window* host_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> host_alive_;
    bool hide_only_on_host_close_ = false;
};

class ShadowWndBase : public ui::WindowImplBase {
public:
    ShadowWndBase();
    // Frees a shadow whose window was never made (its window frees it otherwise).
    ~ShadowWndBase() override;

    // Creates this window never layered (the `layered` argument is ignored), then the shadow's
    // window, disabled, shown at once when this window already is.
    platform::WindowHandle Create(platform::WindowHandle owner, const std::u16string& title, uint32_t style,
                                  uint32_t ex_style, bool layered, const ui::Rect& rect = ui::Rect()) override;
    // The shadow sees every message of this window first, those the skinned base handles itself
    // included.
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override;

    // Null once the shadow's window is gone.
    ShadowWnd* GetShadow() const { return shadow_alive_.expired() ? nullptr : shadow_; }

protected:
    ShadowWnd* shadow_ = nullptr;  // owned by its own window once that exists

private:
    std::weak_ptr<vbase::WeakFlag> shadow_alive_;
};

}  // namespace vux_comp
