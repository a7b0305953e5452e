/*
 * Joins a toolkit control to the engine's handler by being both a ui::Control and the handler's
 * delegate. The application fills callback slots through the setters, and engine events arrive
 * through the HandlerDelegate overrides. What depends on the kind of view is left to a derived
 * class, which supplies CreateBrowser and OpenDevTools and whose Init calls CreateHandlerAndBridge
 * before a browser is made. The handler and bridge pointers, the current address and the developer
 * tools flag are shared with that class; the callbacks and the record of page deaths stay private
 * here.
 */
#pragma once
// The toolkit control through which a window shows a web page: everything that does not depend on
// how the page reaches the screen. It owns the browser handler and the page bridge, holds back
// loads until the browser exists, and turns the handler's events into the application's callbacks.
//
// Thread 0 only, except the delegate operations the handler calls "direct": they run inside the
// engine's callback and so do the application's callbacks they fire.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/bridge/cef_js_bridge.h"
#include "browser/common/native_function.h"
#include "browser/handler/browser_handler.h"
#include "ui/control.h"

namespace vux_comp {

// Abstract, because how a browser is made and how its developer tools open depend on the view. The
// handler is given this object as its delegate, so a derived destructor has to take it back first,
// as CefNativeControl does with SetHandlerDelegate(nullptr); otherwise an engine event could reach
// a control that is partly destroyed.
class CefControlBase : public ui::Control, public BrowserHandler::HandlerDelegate {
public:
    using BeforeContextMenuCallback = std::function<void(const ContextMenuParams&, ContextMenuModel&)>;
    using ContextMenuCommandCallback = std::function<bool(const ContextMenuParams&, int, int)>;
    using TitleChangeCallback = std::function<void(const std::u16string&)>;
    using BeforeResourceLoadCallback = std::function<int(const Request&, bool)>;
    using UrlChangeCallback = std::function<void(const std::u16string&)>;
    using MainUrlChangeCallback = std::function<void(const std::string& old_url, const std::string& new_url)>;
    using BeforePopupCallback = std::function<bool(const std::u16string&)>;
    using LoadingStateChangeCallback = std::function<void(bool, bool, bool)>;
    using LoadStartCallback = std::function<void()>;
    using LoadEndCallback = std::function<void(int)>;
    using LoadErrorCallback = std::function<void(int, const std::string&, const std::string&)>;
    using AfterCreatedCallback = std::function<void(BrowserRef)>;
    using BeforeCloseCallback = std::function<void(BrowserRef)>;
    using ConsoleMessageCallback = std::function<void(int, const std::string&, const std::string&, int)>;
    using BeforeBrowseCallback = std::function<bool(BrowserRef, const EngineFrame&, const Request&, bool)>;
    using BeforeDownloadCallbackFn = std::function<void(BrowserRef, const DownloadItem&, const std::string&,
                                                        std::shared_ptr<BeforeDownloadCallback>)>;
    using DownloadUpdatedCallback =
        std::function<void(BrowserRef, const DownloadItem&, std::shared_ptr<DownloadItemCallback>)>;
    using FileDialogCallbackFn =
        std::function<bool(FileDialogMode, const std::string&, const std::string&, const std::vector<std::string>&,
                           int, std::shared_ptr<FileDialogCallback>)>;
    using PreKeyEventCallback = std::function<bool(BrowserRef, const KeyEvent&, NativeEvent, bool*)>;
    using DevToolsStateChangeCallback = std::function<void(bool)>;
    using DragEnterCallback = std::function<bool(BrowserRef, const DragData&, uint32_t)>;
    using DraggableRegionsChangedCallback =
        std::function<void(BrowserRef, const EngineFrame&, const std::vector<DraggableRegion>&)>;

    CefControlBase();
    // Runs after the derived destructor, which may already have given handler_ away:
    // CefNativeControl moves it into a posted task, so handler_ is null here in that case.
    ~CefControlBase() override;

    // An absolute file path is loaded as its file:// address; anything else as given.
    void Navigate(const std::string& url);
    bool RegisterNativeFunction(const std::u16string& name, NativeFunction function, bool global);
    bool CallPageFunction(const std::u16string& name, const std::u16string& params, PageResultCallback callback,
                          const std::u16string& frame_name);
    // An opaque handle of the browser's view; null while there is none.
    virtual void* GetBrowserWindow() { return nullptr; }
    static std::string UrlWithoutFragment(const std::string& url);
    // The address the engine loads for what Navigate was given.
    static std::string AddressToLoad(const std::string& url);

    // By default this is just another CreateBrowser. In CefNativeControl that returns at once
    // while the handler still has a browser, so a rebuild takes effect after the old browser has
    // gone.
    virtual void RebuildBrowser() { CreateBrowser(); }
    // A true result need not mean the tools are on screen: CefNativeControl also returns true when
    // there is no live view yet and the opening has been queued for later.
    virtual bool OpenDevTools() = 0;
    virtual void CloseDevTools();
    // Answers from the flag and does not ask the engine, so code that opens or closes the tools
    // must keep the flag in step through ChangeDevToolsState or SetDevToolsOpen.
    virtual bool IsDevToolsOpen() const { return devtools_open_; }
    // Implementations must bear being called again and being called too early. CefNativeControl
    // calls it from both Init and SetWindow, and does nothing while a browser exists or there is
    // no window to put it in.
    virtual void CreateBrowser() = 0;

    // Refers to the member itself, so the text changes with later navigation and the reference
    // dies with the control; copy it to keep it.
    const std::string& url() const { return url_; }
    // Null until CreateHandlerAndBridge has run. The control keeps the ownership, so the pointer
    // must not be deleted or held beyond the control's life.
    BrowserHandler* handler() const { return handler_.get(); }
    CefJSBridge* bridge() const { return bridge_.get(); }

    // Each setter below fills one slot and replaces what was there, so two listeners for the same
    // event need a function that calls both. Passing an empty function clears the slot. Calling an
    // empty std::function throws, so a slot has to be tested before it is used.
    void SetBeforeContextMenuCallback(BeforeContextMenuCallback cb) { before_context_menu_ = std::move(cb); }
    void SetContextMenuCommandCallback(ContextMenuCommandCallback cb) { context_menu_command_ = std::move(cb); }
    void SetTitleChangeCallback(TitleChangeCallback cb) { title_change_ = std::move(cb); }
    void SetBeforeResourceLoadCallback(BeforeResourceLoadCallback cb) { before_resource_load_ = std::move(cb); }
    void SetUrlChangeCallback(UrlChangeCallback cb) { url_change_ = std::move(cb); }
    void SetMainUrlChangeCallback(MainUrlChangeCallback cb) { main_url_change_ = std::move(cb); }
    void SetBeforePopupCallback(BeforePopupCallback cb) { before_popup_ = std::move(cb); }
    void SetLoadingStateChangeCallback(LoadingStateChangeCallback cb) { loading_state_change_ = std::move(cb); }
    void SetLoadStartCallback(LoadStartCallback cb) { load_start_ = std::move(cb); }
    void SetLoadEndCallback(LoadEndCallback cb) { load_end_ = std::move(cb); }
    void SetLoadErrorCallback(LoadErrorCallback cb) { load_error_ = std::move(cb); }
    void SetAfterCreatedCallback(AfterCreatedCallback cb) { after_created_ = std::move(cb); }
    void SetBeforeCloseCallback(BeforeCloseCallback cb) { before_close_ = std::move(cb); }
    void SetConsoleMessageCallback(ConsoleMessageCallback cb) { console_message_ = std::move(cb); }
    void SetBeforeBrowseCallback(BeforeBrowseCallback cb) { before_browse_ = std::move(cb); }
    void SetBeforeDownloadCallback(BeforeDownloadCallbackFn cb) { before_download_ = std::move(cb); }
    void SetDownloadUpdatedCallback(DownloadUpdatedCallback cb) { download_updated_ = std::move(cb); }
    void SetFileDialogCallback(FileDialogCallbackFn cb) { file_dialog_ = std::move(cb); }
    void SetPreKeyEventCallback(PreKeyEventCallback cb) { pre_key_event_ = std::move(cb); }
    void SetDevToolsStateChangeCallback(DevToolsStateChangeCallback cb) { devtools_state_change_ = std::move(cb); }
    void SetDragEnterCallback(DragEnterCallback cb) { drag_enter_ = std::move(cb); }
    void SetDraggableRegionsChangedCallback(DraggableRegionsChangedCallback cb) {
        draggable_regions_changed_ = std::move(cb);
    }

    // ---- HandlerDelegate
    void OnPaint(BrowserRef, PaintElementType, const std::vector<ViewRect>&, const void*, int, int) override {}
    // These notices are dropped by default, along with OnPaint: a native view draws itself. A
    // control that draws the page from the engine's pixels has to override all three.
    void OnPopupShow(BrowserRef, bool) override {}
    void OnPopupSize(BrowserRef, const ViewRect&) override {}
    void ReapplyPosition() override;
    // The model comes by non-const reference and goes on to the application in the same way, so
    // the callback can edit the menu in place. Its signature has no browser or frame.
    void OnBeforeContextMenu(BrowserRef browser, const EngineFrame& frame, const ContextMenuParams& params,
                             ContextMenuModel& model) override;
    bool OnContextMenuCommand(BrowserRef browser, const EngineFrame& frame, const ContextMenuParams& params,
                              int command_id, uint32_t event_flags) override;
    // The address arrives as std::string, while UrlChangeCallback takes UTF-16 and
    // MainUrlChangeCallback takes the old and new address as std::string. The old one must
    // therefore be saved before url_ is overwritten.
    void OnAddressChange(BrowserRef browser, const EngineFrame& frame, const std::string& url) override;
    void OnTitleChange(BrowserRef browser, const std::string& title) override;
    // The callback type has three unnamed bools, so a swap would compile unnoticed. The order on
    // this side is loading, can go back, can go forward.
    void OnLoadingStateChange(BrowserRef browser, bool is_loading, bool can_go_back, bool can_go_forward) override;
    // LoadStartCallback has no parameters, so the application can't tell from it which frame began
    // to load.
    void OnLoadStart(BrowserRef browser, const EngineFrame& frame, TransitionType transition) override;
    void OnLoadEnd(BrowserRef browser, const EngineFrame& frame, int http_status_code) override;
    // Both strings have the same type in LoadErrorCallback, so their order matters: here the error
    // text comes before the failed address.
    void OnLoadError(BrowserRef browser, const EngineFrame& frame, int error_code, const std::string& error_text,
                     const std::string& failed_url) override;
    bool OnBeforePopup(BrowserRef browser, const EngineFrame& frame, const std::string& target_url,
                       const std::string& target_frame_name, WindowOpenDisposition disposition, bool user_gesture,
                       const PopupFeatures& features, WindowInfo& window_info, BrowserHandler*& client,
                       BrowserSettings& settings, bool* no_javascript_access) override;
    void OnAfterCreated(BrowserRef browser) override;
    void OnBeforeClose(BrowserRef browser) override;
    void OnConsoleMessage(int level, const std::string& message, const std::string& source, int line) override;
    // BeforeBrowseCallback has a single bool where this method has two, user_gesture and
    // is_redirect, so the application can't be told both separately.
    bool OnBeforeBrowse(BrowserRef browser, const EngineFrame& frame, const Request& request, bool user_gesture,
                        bool is_redirect) override;
    // The application's callback answers with an int and sees neither the browser, the frame nor
    // the RequestCallback, so it has to decide at once and can't finish the request later.
    ReturnValue OnBeforeResourceLoad(BrowserRef browser, const EngineFrame& frame, const Request& request,
                                     std::shared_ptr<RequestCallback> callback) override;
    // The page is loaded again once; a second death soon after leaves a message in the page area
    // that reloads the page when clicked.
    void OnRenderProcessTerminated(BrowserRef browser, TerminationStatus status) override;
    // The callback object is held by shared_ptr, so the application can keep it and answer after
    // this call has returned, for instance once the user has picked a place for the file.
    void OnBeforeDownload(BrowserRef browser, const DownloadItem& item, const std::string& suggested_name,
                          std::shared_ptr<BeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(BrowserRef browser, const DownloadItem& item,
                           std::shared_ptr<DownloadItemCallback> callback) override;
    // FileDialogCallbackFn takes the same arguments without the browser. Its bool result is
    // separate from the chosen files, which go through the shared callback object.
    bool OnFileDialog(BrowserRef browser, FileDialogMode mode, const std::string& title,
                      const std::string& default_file_path, const std::vector<std::string>& accept_filters,
                      int selected_accept_filter, std::shared_ptr<FileDialogCallback> callback) override;
    bool OnPreKeyEvent(BrowserRef browser, const KeyEvent& event, NativeEvent os_event,
                       bool* is_keyboard_shortcut) override;
    bool OnCallCppFunction(const std::string& function_name, const std::string& params, int callback_id,
                           BrowserRef browser, const std::string& origin) override;
    bool OnExecuteCppCallback(int callback_id, const std::string& json) override;
    bool OnDragEnter(BrowserRef browser, const DragData& drag_data, uint32_t allowed_operations) override;
    void OnDraggableRegionsChanged(BrowserRef browser, const EngineFrame& frame,
                                   const std::vector<DraggableRegion>& regions) override;

    // Two deaths of the page's process closer than this show the message instead of a reload.
    static constexpr std::chrono::seconds kQuickDeath{30};
    // The message's text.
    static const char kPageDiedText[];

protected:
    // The derived class's Init makes these; tests make them without a window.
    void CreateHandlerAndBridge();
    // Changes the flag silently. Use ChangeDevToolsState where the application has to hear of it.
    void SetDevToolsOpen(bool open) { devtools_open_ = open; }
    // Sets the flag and tells DevToolsStateChange.
    void ChangeDevToolsState(bool open);
    // Called by CloseDevTools while a browser exists.
    virtual void CloseBrowserDevTools() {}

    // Shared, so that it can outlive the control: the handler may be the caller on the stack when
    // the control is destroyed. Derived code tests it for null, since it is empty before
    // CreateHandlerAndBridge.
    std::shared_ptr<BrowserHandler> handler_;
    // Declared after handler_, so it is released first when the members are destroyed in reverse
    // order.
    std::shared_ptr<CefJSBridge> bridge_;
    std::string url_;
    bool devtools_open_ = false;

private:
    // A navigation of the main frame away from our pages, or a popup to elsewhere.
    static void LeaveOwnPagesOutside(const BrowserRef& browser, const std::string& url, bool user_gesture);

    // Empty until a page process has died, so the first death has nothing to be measured against.
    // The steady clock never jumps with the system time; two deaths 20 seconds apart fall inside
    // kQuickDeath, two that are 45 seconds apart do not.
    std::optional<std::chrono::steady_clock::time_point> last_death_;
    std::string own_url_;  // the main frame's last address that was one of our pages

    // Slots filled by the setters above, empty until then. They are private, so a derived class
    // has to go through the overrides or ChangeDevToolsState to reach the application.
    BeforeContextMenuCallback before_context_menu_;
    ContextMenuCommandCallback context_menu_command_;
    TitleChangeCallback title_change_;
    BeforeResourceLoadCallback before_resource_load_;
    UrlChangeCallback url_change_;
    MainUrlChangeCallback main_url_change_;
    BeforePopupCallback before_popup_;
    LoadingStateChangeCallback loading_state_change_;
    LoadStartCallback load_start_;
    LoadEndCallback load_end_;
    LoadErrorCallback load_error_;
    AfterCreatedCallback after_created_;
    BeforeCloseCallback before_close_;
    ConsoleMessageCallback console_message_;
    BeforeBrowseCallback before_browse_;
    BeforeDownloadCallbackFn before_download_;
    DownloadUpdatedCallback download_updated_;
    FileDialogCallbackFn file_dialog_;
    PreKeyEventCallback pre_key_event_;
    DevToolsStateChangeCallback devtools_state_change_;
    DragEnterCallback drag_enter_;
    DraggableRegionsChangedCallback draggable_regions_changed_;
};

}  // namespace vux_comp
