#pragma once
// What the main window's parts reach of the window that owns them. Each part is handed the few
// operations it uses, never the window itself, so a part's unit does not include the window's
// header and the window's other state stays its own:
//   PartWindow  the window and its page, as DesktopPart reaches them
//   HubWindow   that, and the page and sign-in state, the quit and the other parts' operations
//               the private messages end in, as MessageHub reaches them
// The main window implements both and outlives its parts. UI thread only.

#include <memory>
#include <string>

#include <json/value.h>

#include "base/message_loop.h"
#include "base/weak_callback.h"
#include "browser/common/native_function.h"
#include "platform/window/window_defs.h"

namespace shell {

class PartWindow {
public:
    // The window's handle; a part asks only once the window exists.
    virtual platform::WindowHandle handle() = 0;
    // The window's weak flag: callbacks bound to it do nothing once the window has gone.
    virtual std::weak_ptr<vbase::WeakFlag> weak_flag() = 0;
    // Shows or hides the window, taking the focus or not.
    virtual void ShowFrame(bool show, bool take_focus) = 0;
    // Restores the window when minimised, shows it and brings it to the front.
    virtual void ActivateWindow() = 0;
    // The desktop widget's window (null while there is none).
    virtual platform::WindowHandle deskwidget_window() const = 0;
    // Calls the page function `name` with JSON text, or with the value written by the styled
    // writer.
    virtual void CallPageFunction(const std::string& name, const std::string& json_utf8,
                                  vux_comp::PageResultCallback on_result = {}) = 0;
    virtual void CallPage(const std::string& name, const Json::Value& params) = 0;
    // Whether the mask layer covers the page.
    virtual bool MaskVisible() const = 0;

protected:
    ~PartWindow() = default;
};

class HubWindow : public PartWindow {
public:
    // The login window (null while there is none); whether the process started with the session.
    virtual platform::WindowHandle login_window() const = 0;
    virtual bool started_with_windows() const = 0;
    // The page's script is ready (a flag that stays set).
    virtual bool page_ready() const = 0;
    virtual void SetPageReady() = 0;
    // Whether a user other than the signed-out one is signed in, as the hub last learnt it.
    virtual bool signed_in() const = 0;
    virtual void SetSignedIn(bool on) = 0;
    virtual void ShowMask(bool show) = 0;
    // Hands the view `text` asks for ("-note" before "-todo") to the page.
    virtual void RedirectStartPage(const std::string& text) = 0;
    // A clipping from the browser extension (UTF-8 JSON).
    virtual void CreateNoteFromExtension(const std::string& payload) = 0;
    // Hides the window, ends the UI loop and, on "asio", the process a second later.
    virtual void QuitApp() = 0;
    // The "asio" worker's loop (null once it is gone).
    virtual std::shared_ptr<vbase::MessageLoopProxy> asio_loop() = 0;
    // Clears the header's desktop widget switch when it is set; raises no selection event.
    virtual void ClearWidgetSwitch() = 0;
    // The QQ/WeChat binding window has closed: the window no longer refers to it.
    virtual void ForgetQQWindow() = 0;

protected:
    ~HubWindow() = default;
};

}  // namespace shell
