/*
 * Ties a browser handler and a script bridge to a control and passes the engine's events on to
 * callbacks of the application, which may be unset. CreateHandlerAndBridge makes both and sets
 * this object as the handler's delegate; until then navigation does nothing and calls to or from
 * the page return false. The class also holds the main frame to the application's own pages:
 * OnBeforeBrowse stops other addresses, and OnLoadEnd goes back from those that loaded anyway.
 * own_url_, the last own page seen by OnAddressChange, is where that return and the recovery from
 * a dead page process lead.
 */
#include "browser/control/cef_control_base.h"

#include <glib.h>

#include "base/logger.h"
#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "browser/bridge/page_text.h"
#include "platform/trace.h"
#include "platform/web_link.h"

namespace vux_comp {

CefControlBase::CefControlBase() = default;

CefControlBase::~CefControlBase() {
    // CefControl's destructor has already cleared the delegate by now. The comparison also leaves
    // alone a handler that has been given another delegate.
    if (handler_ && handler_->delegate() == this) handler_->SetHandlerDelegate(nullptr);
}

void CefControlBase::CreateHandlerAndBridge() {
    // Each object is made only when missing, so repeated calls keep the handler and the functions
    // registered with the bridge.
    if (!handler_) {
        handler_ = std::make_shared<BrowserHandler>();
        handler_->SetHandlerDelegate(this);
    }
    if (!bridge_) bridge_ = std::make_shared<CefJSBridge>();
}

std::string CefControlBase::UrlWithoutFragment(const std::string& url) {
    const size_t hash = url.find('#');
    // "a.html#top" gives "a.html"; an address without '#' comes back whole.
    return hash == std::string::npos ? url : url.substr(0, hash);
}

std::string CefControlBase::AddressToLoad(const std::string& url) {
    if (url.empty() || url[0] != '/') return url;
    gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
    if (!uri) return url;
    std::string out = uri;
    // The string belongs to GLib's allocator and is freed here, after `out` has taken its copy.
    g_free(uri);
    return out;
}

void CefControlBase::Navigate(const std::string& url) {
    if (!handler_) return;
    if (BrowserRef browser = handler_->GetBrowser()) {
        browser->LoadUrl(AddressToLoad(url));
        return;
    }
    // Without a browser yet, the same call is queued with its own copy of the address and runs
    // again once the browser is made.
    handler_->QueueAfterCreatedTask(ToWeakCallback([this, url] { Navigate(url); }));
}

bool CefControlBase::RegisterNativeFunction(const std::u16string& name, NativeFunction function, bool global) {
    if (!handler_ || !bridge_) return false;
    BrowserRef browser = handler_->GetBrowser();
    // A browser is needed even for a global function, so registering fails until one has been
    // made.
    if (!browser) return false;
    // A global function is registered with a null browser, any other with this control's browser.
    return bridge_->RegisterNativeFunction(vbase::Utf16ToUtf8(name), std::move(function),
                                           global ? nullptr : browser.get());
}

bool CefControlBase::CallPageFunction(const std::u16string& name, const std::u16string& params,
                                      PageResultCallback callback, const std::u16string& frame_name) {
    if (!handler_ || !bridge_) return false;
    BrowserRef browser = handler_->GetBrowser();
    if (!browser) return false;
    // An empty name means the main frame. A name that no frame has ends in false, and the callback
    // is then dropped without being called.
    std::optional<EngineFrame> frame =
        frame_name.empty() ? browser->MainFrame() : browser->FrameByName(vbase::Utf16ToUtf8(frame_name));
    if (!frame) return false;
    return bridge_->SendPageCall(vbase::Utf16ToUtf8(name), vbase::Utf16ToUtf8(params), &*frame,
                                 std::move(callback));
}

void CefControlBase::CloseDevTools() {
    if (!devtools_open_) return;
    // The tools are closed only where a browser is left, but the state changes either way, so the
    // application hears of the closing even after the browser is gone.
    if (handler_ && handler_->GetBrowser()) CloseBrowserDevTools();
    ChangeDevToolsState(false);
}

void CefControlBase::ChangeDevToolsState(bool open) {
    // Stored before the callback runs, so a callback that looks at the state finds the new one.
    devtools_open_ = open;
    if (devtools_state_change_) devtools_state_change_(open);
}

// SetPos is virtual: in CefControl this also sends the page its size again, though the position is
// the same.
void CefControlBase::ReapplyPosition() { SetPos(GetPos()); }

void CefControlBase::OnBeforeContextMenu(BrowserRef, const EngineFrame&, const ContextMenuParams& params,
                                         ContextMenuModel& model) {
    if (before_context_menu_) before_context_menu_(params, model);
}

bool CefControlBase::OnContextMenuCommand(BrowserRef, const EngineFrame&, const ContextMenuParams& params,
                                          int command_id, uint32_t event_flags) {
    // Without a callback the command counts as not handled.
    return context_menu_command_ ? context_menu_command_(params, command_id, static_cast<int>(event_flags)) : false;
}

void CefControlBase::OnAddressChange(BrowserRef, const EngineFrame& frame, const std::string& url) {
    if (url_change_) {
        // The application may destroy the control from inside its callback.
        std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        // Called for frames of every kind; only the main frame gets past the test below and
        // changes the stored addresses.
        url_change_(vbase::Utf8ToUtf16(url));
        if (alive.expired()) return;
    }
    if (!frame.is_main) return;
    std::string old_url = std::move(url_);
    // The frame's own address is preferred, and the reported one fills in when that is empty.
    url_ = frame.url.empty() ? url : frame.url;
    // Moves only to own pages, so it still names the last good one while url_ shows something
    // else.
    if (IsOwnPage(url_)) own_url_ = url_;
    // A move from "a.html#1" to "a.html#2" updates url_ but is not reported, since the page stays
    // the same.
    if (main_url_change_ && UrlWithoutFragment(old_url) != UrlWithoutFragment(url_)) {
        // The callback gets local copies: it may navigate or destroy the control, and a reference
        // to url_ would then change or dangle while in use.
        const std::string new_url = url_;
        main_url_change_(old_url, new_url);
    }
}

void CefControlBase::OnTitleChange(BrowserRef, const std::string& title) {
    if (title_change_) title_change_(vbase::Utf8ToUtf16(title));
}

void CefControlBase::OnLoadingStateChange(BrowserRef, bool is_loading, bool can_go_back, bool can_go_forward) {
    if (loading_state_change_) loading_state_change_(is_loading, can_go_back, can_go_forward);
}

void CefControlBase::OnLoadStart(BrowserRef, const EngineFrame&, TransitionType) {
    if (load_start_) load_start_();
}

void CefControlBase::OnLoadEnd(BrowserRef browser, const EngineFrame& frame, int http_status_code) {
    // What loads without a response (about:, data:, blob:) is never asked about before it shows:
    // a main frame that ends on it gets our page back, and the application hears nothing of it.
    if (frame.is_main && !frame.url.empty() && !IsOwnPage(frame.url)) {
        if (own_url_.empty() || !browser) {
            // None of ours was shown yet: nothing to go back to.
            platform::Trace("browser control: the main frame shows a page that is not the application's: " +
                            WellFormedUtf8(frame.url.substr(0, 200)) + "\n");
            if (load_end_) load_end_(http_status_code);
            return;
        }
        platform::Trace("browser control: the main frame left the application's pages for " +
                        WellFormedUtf8(frame.url.substr(0, 200)) + "; loading " +
                        WellFormedUtf8(own_url_.substr(0, 200)) + " again\n");
        browser->ReturnToPage(own_url_);
        return;
    }
    // Reached by frames inside a page, by own pages and by a main frame without an address.
    if (load_end_) load_end_(http_status_code);
}

void CefControlBase::OnLoadError(BrowserRef, const EngineFrame&, int error_code, const std::string& error_text,
                                 const std::string& failed_url) {
    if (load_error_) load_error_(error_code, error_text, failed_url);
}

// Our views show only our own pages: an address elsewhere goes to the user's default browser
// when the user asked for it, and nowhere otherwise. Frames inside our pages load anything.
void CefControlBase::LeaveOwnPagesOutside(const BrowserRef& browser, const std::string& url, bool user_gesture) {
    // OpenOutside stands last because it is the test that acts: it runs only for a user's gesture
    // and an openable link. If it fails, the address is dropped like the others.
    if (user_gesture && platform::IsOpenableWebLink(url) && browser && browser->OpenOutside(url)) {
        platform::Trace("browser control: opened outside: " + WellFormedUtf8(url.substr(0, 200)) + "\n");
        return;
    }
    platform::Trace("browser control: dropped a navigation away from the application's pages: " +
                    WellFormedUtf8(url.substr(0, 200)) + "\n");
}

bool CefControlBase::OnBeforePopup(BrowserRef browser, const EngineFrame&, const std::string& target_url,
                                   const std::string&, WindowOpenDisposition, bool user_gesture, const PopupFeatures&,
                                   WindowInfo&, BrowserHandler*&, BrowserSettings&, bool*) {
    // An empty target is not judged as an address, and the application is not asked about it.
    if (target_url.empty()) return false;
    // before_popup_ hears only of own pages; other targets are opened outside or dropped.
    if (!IsOwnPage(target_url)) {
        LeaveOwnPagesOutside(browser, target_url, user_gesture);
        return false;
    }
    if (!before_popup_) return false;
    return before_popup_(vbase::Utf8ToUtf16(target_url));
}

const char CefControlBase::kPageDiedText[] = "页面意外停止运行，点击此处重新加载";

namespace {

// `text` as a script string literal that is safe inside an HTML script element.
std::string ScriptString(const std::string& text) {
    std::string out = "\"";
    // Unsigned on purpose: with a signed char, bytes from 0x80 up would be negative and escaped as
    // control characters.
    for (unsigned char c : WellFormedUtf8(text)) {
        if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'') {
            out += vbase::FormatString("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The page area after the page's process died twice in a short while: a click loads `address`.
std::string PageDiedHtml(const std::string& address) {
    // The click uses location.replace, so the notice leaves no history entry of its own to go back
    // to.
    return std::string("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                       "<body style='margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
                       "background:#f5f5f5;color:#555;font:16px sans-serif;cursor:pointer;user-select:none'>"
                       "<div id='notice'>") +
           CefControlBase::kPageDiedText +
           "</div><script>document.addEventListener('click', function () { location.replace(" +
           ScriptString(address) + "); });</script></body></html>";
}

}  // namespace

// The first death loads the page again at once. Another within kQuickDeath of the one before shows
// a notice that waits for a click, so a page that kills its process on every load does not reload
// without end.
void CefControlBase::OnRenderProcessTerminated(BrowserRef browser, TerminationStatus status) {
    if (!browser) return;
    const auto now = std::chrono::steady_clock::now();
    // Measured before last_death_ is overwritten. Every death restarts the interval, so in a quick
    // series each one after the first counts as a repeat.
    const bool again = last_death_ && now - *last_death_ < kQuickDeath;
    last_death_ = now;
    // Only ever one of our pages, whatever the main frame was sent to last.
    const std::string page = IsOwnPage(url_) ? url_ : own_url_;
    if (page.empty()) return;  // nothing was shown yet: the next load starts a process anyway
    if (again) {
        LogSite("Common", LOG_LEVEL_ERROR, "CefControlBase::OnRenderProcessTerminated")
            .write(vbase::FormatString("the page's process ended again (%d); the page waits for a click: ",
                                       static_cast<int>(status)) + WellFormedUtf8(page.substr(0, 200)));
        browser->LoadHtml(PageDiedHtml(page), page);
        return;
    }
    LogSite("Common", LOG_LEVEL_WARN, "CefControlBase::OnRenderProcessTerminated")
        .write(vbase::FormatString("the page's process ended (%d); loading the page again: ", static_cast<int>(status)) +
               WellFormedUtf8(page.substr(0, 200)));
    // The entry shown is loaded again in place: a second entry of our page would be one that a
    // frame could walk the history to.
    if (page == url_)
        browser->Reload();
    else
        browser->ReturnToPage(page);
}

void CefControlBase::OnAfterCreated(BrowserRef browser) {
    // Comes before after_created_ because the application may navigate from there, and because
    // that call moves `browser` away.
    if (browser) browser->KeepMainFrameOnOwnPages();
    if (after_created_) after_created_(std::move(browser));
}

void CefControlBase::OnBeforeClose(BrowserRef browser) {
    if (before_close_) before_close_(std::move(browser));
}

void CefControlBase::OnConsoleMessage(int level, const std::string& message, const std::string& source, int line) {
    if (console_message_) console_message_(level, message, source, line);
}

bool CefControlBase::OnBeforeBrowse(BrowserRef browser, const EngineFrame& frame, const Request& request,
                                    bool user_gesture, bool is_redirect) {
    // Redirects of the main frame are tested like first requests. Frames inside a page skip the
    // test and go to before_browse_.
    if (frame.is_main && !IsOwnPage(request.url)) {
        LeaveOwnPagesOutside(browser, request.url, user_gesture);
        // True stops the navigation here whether or not the address was opened outside;
        // before_browse_ is not asked.
        return true;
    }
    return before_browse_ ? before_browse_(std::move(browser), frame, request, is_redirect) : false;
}

ReturnValue CefControlBase::OnBeforeResourceLoad(BrowserRef, const EngineFrame&, const Request& request,
                                                 std::shared_ptr<RequestCallback>) {
    // The callback's number is cast unchecked, so it must be one of the ReturnValue constants.
    // Without a callback the load goes on.
    return before_resource_load_ ? static_cast<ReturnValue>(before_resource_load_(request, false)) : RV_CONTINUE;
}

void CefControlBase::OnBeforeDownload(BrowserRef browser, const DownloadItem& item, const std::string& suggested_name,
                                      std::shared_ptr<BeforeDownloadCallback> callback) {
    if (before_download_) before_download_(std::move(browser), item, suggested_name, std::move(callback));
}

void CefControlBase::OnDownloadUpdated(BrowserRef browser, const DownloadItem& item,
                                       std::shared_ptr<DownloadItemCallback> callback) {
    if (download_updated_) download_updated_(std::move(browser), item, std::move(callback));
}

bool CefControlBase::OnFileDialog(BrowserRef, FileDialogMode mode, const std::string& title,
                                  const std::string& default_file_path, const std::vector<std::string>& accept_filters,
                                  int selected_accept_filter, std::shared_ptr<FileDialogCallback> callback) {
    // `callback` is moved only when the application takes the dialog; with the false answer it is
    // left untouched.
    return file_dialog_ ? file_dialog_(mode, title, default_file_path, accept_filters, selected_accept_filter,
                                       std::move(callback))
                        : false;
}

bool CefControlBase::OnPreKeyEvent(BrowserRef browser, const KeyEvent& event, NativeEvent os_event,
                                   bool* is_keyboard_shortcut) {
    return pre_key_event_ ? pre_key_event_(std::move(browser), event, os_event, is_keyboard_shortcut) : false;
}

bool CefControlBase::OnCallCppFunction(const std::string& function_name, const std::string& params, int callback_id,
                                       BrowserRef browser, const std::string& origin) {
    // Without a bridge no function can be registered, so the call is refused and nothing is sent
    // to the page from here.
    if (!bridge_) return false;
    return bridge_->RunNativeFunction(function_name, params, callback_id, browser, origin);
}

bool CefControlBase::OnExecuteCppCallback(int callback_id, const std::string& json) {
    return bridge_ ? bridge_->ResolveNativeCallback(callback_id, json) : false;
}

bool CefControlBase::OnDragEnter(BrowserRef browser, const DragData& drag_data, uint32_t allowed_operations) {
    // Without a callback the answer is true, unlike the other events here that return a bool and
    // then answer false.
    return drag_enter_ ? drag_enter_(std::move(browser), drag_data, allowed_operations) : true;
}

void CefControlBase::OnDraggableRegionsChanged(BrowserRef browser, const EngineFrame& frame,
                                               const std::vector<DraggableRegion>& regions) {
    if (draggable_regions_changed_) draggable_regions_changed_(std::move(browser), frame, regions);
}

}  // namespace vux_comp
