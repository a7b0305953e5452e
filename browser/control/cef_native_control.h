#pragma once
// The browser control whose page is a real child widget of its toolkit window: a WebKit view in
// the window's child container, kept in step with the control's position, visibility, window
// and focus. Keys and the mouse reach the view straight from GTK; the window's messages are
// watched only for the keyboard coming to the window, which brings it to the page.
//
// Hiding shrinks the view to nothing instead of hiding it; showing makes it visible again with
// the size it had, which the next SetPos restores. Thread 0 only.

#include <memory>

#include "browser/control/cef_control_base.h"
#include "browser/control/window_host.h"
#include "ui/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vux_comp {

class WebViewBrowser;

class CefNativeControl : public CefControlBase, private ui::IUIMessageFilter {
public:
    CefNativeControl();
    ~CefNativeControl() override;

    using CefControlBase::SetWindow;
    // Moves the view into the new window's container; the page keeps running.
    void SetWindow(ui::Window* window, ui::PlaceHolder* parent, bool init) override;
    // Makes the handler, the browser and the bridge the first time.
    void Init() override;
    void SetPos(ui::Rect rect) override;
    void SetFadeVisible(bool visible) override;
    void SetInternalVisible(bool visible) override;
    void SetVisible(bool visible) override;
    // FocusGained gives the view the keyboard, FocusLost gives it back to the window.
    void HandleEvent(ui::EventArgs* args) override;
    // The keyboard coming to the window (WM_SETFOCUS: the program showed or raised it, or the
    // window manager or a click activated it) goes on to the page, to the element the page
    // focused, unless a text box of the window itself holds the window's focus.
    platform::LResult FilterMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                                    bool& handled) override;

    // Opens the inspector in a window of its own ("cef_devtools", 900 x 700), once; before the
    // browser exists, right after its creation. Always true.
    bool OpenDevTools() override;
    // A view in the window's container at the control's rectangle, when the handler has no
    // browser and none is on its way.
    void CreateBrowser() override;
    // Set before Init: the view waits for an explicit CreateBrowser (a window that shows its
    // frame before the engine starts). Until then the control shows its background, page calls
    // are refused and loads wait, as before any browser's creation.
    void HoldBrowserUntilCreated() { browser_held_ = true; }
    // The view while the browser exists.
    void* GetBrowserWindow() override;

    // The inspector's window while it is shown (tests).
    GtkWidget* devtools_window() const { return devtools_window_; }

protected:
    void CloseBrowserDevTools() override;

private:
    // The view of the browser the handler holds; null before its creation and after its close.
    WebKitWebView* LiveView() const;
    // The view made here while it is not closed, whether or not the handler has it yet.
    WebKitWebView* MadeView() const;
    GtkWidget* Container() const;
    // Shrinks the view to nothing or makes it visible.
    void ApplyVisibility(bool visible);
    void ForgetDevTools();

    static int OnInspectorOpenWindow(void* inspector, void* self);
    static void OnInspectorClosed(void* inspector, void* self);

    WindowHost host_;
    std::shared_ptr<WebViewBrowser> browser_;
    void* inspector_ = nullptr;  // the WebKitWebInspector whose signals reach this control
    GtkWidget* devtools_window_ = nullptr;
    bool closing_tools_ = false;
    bool browser_held_ = false;
};

}  // namespace vux_comp
