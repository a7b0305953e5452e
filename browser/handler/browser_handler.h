#pragma once
// The client of a browser control's browsers: it keeps the control's browsers and its main
// browser, queues tasks until the next browser exists, answers the engine's questions about the
// view, and hands the browser events to the control through HandlerDelegate.
//
// Threads: the engine reports on thread 0 (the GTK main context), so every entry point here runs
// there. "Direct" delegate calls run inside the engine's callback and their answer goes back to
// the engine; "posted" calls and the creation and close tasks are posted to thread 0 and run
// after the current event, bound weakly to the delegate (posted calls) or to the handler (tasks).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/closure.h"
#include "base/weak_callback.h"
#include "browser/bridge/engine_seam.h"
#include "browser/handler/handler_types.h"

namespace vux_comp {

using BrowserRef = std::shared_ptr<EngineBrowser>;

// Tasks stored until their owner runs them; each can be taken back through the closure that
// AddCallback returned. Run in the order they were added.
template <typename Callback>
class UnregistedCallbackList : public virtual vbase::SupportWeakCallback {
public:
    // Stores `callback`; the returned closure erases exactly this entry while the list lives.
    vbase::Closure AddCallback(Callback callback) {
        const uint64_t key = next_key_++;
        callbacks_.emplace(key, std::make_shared<Callback>(std::move(callback)));
        return ToWeakCallback([this, key] { callbacks_.erase(key); });
    }
    // Runs, once, every entry stored before the call (in adding order) and removes it; entries
    // added or removed while they run are respected.
    template <typename... Args>
    void RunAndClear(Args&&... args) {
        const uint64_t end = next_key_;
        while (!callbacks_.empty() && callbacks_.begin()->first < end) {
            auto entry = callbacks_.begin()->second;
            callbacks_.erase(callbacks_.begin());
            (*entry)(args...);
        }
    }
    size_t size() const { return callbacks_.size(); }
    bool empty() const { return callbacks_.empty(); }

private:
    uint64_t next_key_ = 0;
    std::map<uint64_t, std::shared_ptr<Callback>> callbacks_;
};

// The control's window as the handler needs it; the control implements it over the window layer.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // The client area's size (left and top 0); false when the window cannot say.
    virtual bool GetClientRect(Rect* rect) const = 0;
    // The window rectangle of the top-level ancestor, in screen coordinates.
    virtual bool GetRootWindowRect(Rect* rect) const = 0;
    // Converts a client point to the screen; false when there is no window.
    virtual bool ClientToScreen(int32_t* x, int32_t* y) const = 0;
    // Makes `cursor` the window's (class) cursor and the current one.
    virtual void SetCursor(CursorHandle cursor) = 0;
};

// The largest storage quota a page is granted, in bytes.
inline constexpr int64_t kMaxStorageQuota = 20LL * 1024 * 1024;
// Whether a page may grow its storage to `new_size` bytes.
inline bool QuotaAllowed(int64_t new_size) { return new_size <= kMaxStorageQuota; }

class BrowserHandler : public vbase::SupportWeakCallback {
public:
    // What a browser control hears of its browsers. Thread 0.
    class HandlerDelegate : public virtual vbase::SupportWeakCallback {
    public:
        ~HandlerDelegate() override = default;

        // Posted. `buffer` holds width x height x 4 bytes and lives for the call.
        virtual void OnPaint(BrowserRef browser, PaintElementType type, const std::vector<ViewRect>& dirty_rects,
                             const void* buffer, int width, int height) = 0;
        // Direct: where this delegate keeps frames of `type` at `width` x `height` (rows of `*stride`
        // bytes), for the engine to make the next frame in place and hand that memory to OnPaint;
        // null when it has no such place.
        virtual uint8_t* FrameTarget(PaintElementType type, int width, int height, int* stride) {
            (void)type, (void)width, (void)height, (void)stride;
            return nullptr;
        }
        // Direct, thread 0: a view frame of `width` x `height` that the browser's off-screen host
        // keeps (OffscreenHost::ViewSurface) instead of handing its pixels over. False when this
        // delegate does not take frames so: the engine then hands the pixels to OnPaint.
        virtual bool OnHeldFrame(BrowserRef browser, const std::vector<ViewRect>& dirty_rects, int width,
                                 int height) {
            (void)browser, (void)dirty_rects, (void)width, (void)height;
            return false;
        }
        virtual void OnPopupShow(BrowserRef browser, bool show) = 0;
        virtual void OnPopupSize(BrowserRef browser, const ViewRect& rect) = 0;
        // Task, after every browser creation.
        virtual void ReapplyPosition() = 0;
        // Direct.
        virtual void OnBeforeContextMenu(BrowserRef browser, const EngineFrame& frame,
                                         const ContextMenuParams& params, ContextMenuModel& model) = 0;
        virtual bool OnContextMenuCommand(BrowserRef browser, const EngineFrame& frame,
                                          const ContextMenuParams& params, int command_id, uint32_t event_flags) = 0;
        // Posted.
        virtual void OnAddressChange(BrowserRef browser, const EngineFrame& frame, const std::string& url) = 0;
        virtual void OnTitleChange(BrowserRef browser, const std::string& title) = 0;
        virtual void OnLoadingStateChange(BrowserRef browser, bool is_loading, bool can_go_back,
                                          bool can_go_forward) = 0;
        virtual void OnLoadStart(BrowserRef browser, const EngineFrame& frame, TransitionType transition) = 0;
        virtual void OnLoadEnd(BrowserRef browser, const EngineFrame& frame, int http_status_code) = 0;
        virtual void OnLoadError(BrowserRef browser, const EngineFrame& frame, int error_code,
                                 const std::string& error_text, const std::string& failed_url) = 0;
        // Direct: true loads `target_url` in the main browser.
        virtual bool OnBeforePopup(BrowserRef browser, const EngineFrame& frame, const std::string& target_url,
                                   const std::string& target_frame_name, WindowOpenDisposition disposition,
                                   bool user_gesture, const PopupFeatures& features, WindowInfo& window_info,
                                   BrowserHandler*& client, BrowserSettings& settings,
                                   bool* no_javascript_access) = 0;
        // Tasks.
        virtual void OnAfterCreated(BrowserRef browser) = 0;
        virtual void OnBeforeClose(BrowserRef browser) = 0;
        // Direct.
        virtual void OnConsoleMessage(int level, const std::string& message, const std::string& source,
                                      int line) = 0;
        virtual bool OnBeforeBrowse(BrowserRef browser, const EngineFrame& frame, const Request& request,
                                    bool user_gesture, bool is_redirect) = 0;
        virtual ReturnValue OnBeforeResourceLoad(BrowserRef browser, const EngineFrame& frame,
                                                 const Request& request,
                                                 std::shared_ptr<RequestCallback> callback) = 0;
        // Posted.
        virtual void OnRenderProcessTerminated(BrowserRef browser, TerminationStatus status) = 0;
        // Direct.
        virtual void OnBeforeDownload(BrowserRef browser, const DownloadItem& item,
                                      const std::string& suggested_name,
                                      std::shared_ptr<BeforeDownloadCallback> callback) = 0;
        virtual void OnDownloadUpdated(BrowserRef browser, const DownloadItem& item,
                                       std::shared_ptr<DownloadItemCallback> callback) = 0;
        virtual bool OnFileDialog(BrowserRef browser, FileDialogMode mode, const std::string& title,
                                  const std::string& default_file_path,
                                  const std::vector<std::string>& accept_filters, int selected_accept_filter,
                                  std::shared_ptr<FileDialogCallback> callback) = 0;
        virtual bool OnPreKeyEvent(BrowserRef browser, const KeyEvent& event, NativeEvent os_event,
                                   bool* is_keyboard_shortcut) = 0;
        // "CallCppFunction"; `origin` is the calling frame's document (the bridge checks it).
        virtual bool OnCallCppFunction(const std::string& function_name, const std::string& params,
                                       int callback_id, BrowserRef browser, const std::string& origin) = 0;
        // "ExecuteCppCallback".
        virtual bool OnExecuteCppCallback(int callback_id, const std::string& json) = 0;
        // Direct: true refuses the drag.
        virtual bool OnDragEnter(BrowserRef browser, const DragData& drag_data, uint32_t allowed_operations) = 0;
        virtual void OnDraggableRegionsChanged(BrowserRef browser, const EngineFrame& frame,
                                               const std::vector<DraggableRegion>& regions) = 0;
    };

    BrowserHandler() = default;
    ~BrowserHandler() override;
    BrowserHandler(const BrowserHandler&) = delete;
    BrowserHandler& operator=(const BrowserHandler&) = delete;

    // ---- For the control (thread 0).
    void SetHostWindow(HostWindow* host) { host_window_ = host; }
    // Also drops the frames waiting to be painted for the previous delegate.
    void SetHandlerDelegate(HandlerDelegate* delegate);
    HandlerDelegate* delegate() const { return delegate_; }
    // Stores the control's rectangle and tells the main browser its view was resized.
    void ResizeView(const Rect& rect);
    BrowserRef GetBrowser() const { return main_browser_; }
    // The engine's browser object is its own host.
    BrowserRef GetBrowserHost() const { return main_browser_; }
    // Queues `task` for right after the next browser creation; the closure takes it back.
    vbase::Closure QueueAfterCreatedTask(vbase::Closure task);
    // Posts one task closing every browser of the handler with force.
    void CloseAllBrowsers();
    bool IsFocusedNodeEditable() const { return focused_node_editable_; }
    const std::vector<BrowserRef>& browsers() const { return browsers_; }

    // ---- For the engine layer.
    bool OnProcessMessageReceived(const BrowserRef& browser, const EngineFrame& frame, const ProcessMessage& message);

    bool OnBeforePopup(const BrowserRef& browser, const EngineFrame& frame, const std::string& target_url,
                       const std::string& target_frame_name, WindowOpenDisposition disposition, bool user_gesture);
    void OnAfterCreated(const BrowserRef& browser);
    void OnBeforeClose(const BrowserRef& browser);

    void GetViewRect(const BrowserRef& browser, ViewRect& rect) const;
    bool GetRootScreenRect(const BrowserRef& browser, ViewRect& rect) const;
    bool GetScreenPoint(const BrowserRef& browser, int view_x, int view_y, int& screen_x, int& screen_y) const;
    void OnPopupShow(const BrowserRef& browser, bool show);
    void OnPopupSize(const BrowserRef& browser, const ViewRect& rect);
    // Copies the frame; thread 0 gets it with its own size, the newest of its type.
    void OnPaint(const BrowserRef& browser, PaintElementType type, const std::vector<ViewRect>& dirty_rects,
                 const void* buffer, int width, int height);
    // A frame made on thread 0 once the engine's damage of a turn has gathered: painted at once,
    // without a copy, and an older frame of its type still waiting is dropped (its damage kept).
    // On any other thread as OnPaint.
    void OnPaintNow(const BrowserRef& browser, PaintElementType type, const std::vector<ViewRect>& dirty_rects,
                    const void* buffer, int width, int height);
    // On thread 0 the delegate's place for the next frame of `type` (see HandlerDelegate); null
    // elsewhere or without one.
    uint8_t* FrameTarget(PaintElementType type, int width, int height, int* stride);
    // On thread 0, a view frame whose pixels stay with the browser's host, once the engine's
    // damage of a turn has gathered: the delegate hears of it at once (HandlerDelegate::OnHeldFrame)
    // and a view frame still waiting is dropped, its damage kept, as the held one is newer. False
    // (and nothing dropped) elsewhere or when the delegate does not take it.
    bool OnHeldFrame(const BrowserRef& browser, const std::vector<ViewRect>& dirty_rects, int width, int height);
    void OnCursorChange(const BrowserRef& browser, CursorHandle cursor, int type);

    void OnBeforeContextMenu(const BrowserRef& browser, const EngineFrame& frame, const ContextMenuParams& params,
                             ContextMenuModel& model);
    bool OnContextMenuCommand(const BrowserRef& browser, const EngineFrame& frame, const ContextMenuParams& params,
                              int command_id, uint32_t event_flags);

    void OnAddressChange(const BrowserRef& browser, const EngineFrame& frame, const std::string& url);
    void OnTitleChange(const BrowserRef& browser, const std::string& title);
    bool OnConsoleMessage(const BrowserRef& browser, int level, const std::string& message,
                          const std::string& source, int line);

    bool OnDragEnter(const BrowserRef& browser, const DragData& drag_data, uint32_t allowed_operations);
    void OnDraggableRegionsChanged(const BrowserRef& browser, const EngineFrame& frame,
                                   const std::vector<DraggableRegion>& regions);

    // Sets `suppress_message` and answers false: no script dialog is ever shown.
    bool OnJSDialog(const BrowserRef& browser, const std::string& origin_url, int dialog_type,
                    const std::string& message_text, const std::string& default_prompt_text,
                    bool& suppress_message);

    bool OnPreKeyEvent(const BrowserRef& browser, const KeyEvent& event, NativeEvent os_event,
                       bool* is_keyboard_shortcut);

    void OnLoadingStateChange(const BrowserRef& browser, bool is_loading, bool can_go_back, bool can_go_forward);
    void OnLoadStart(const BrowserRef& browser, const EngineFrame& frame, TransitionType transition);
    void OnLoadEnd(const BrowserRef& browser, const EngineFrame& frame, int http_status_code);
    void OnLoadError(const BrowserRef& browser, const EngineFrame& frame, int error_code,
                     const std::string& error_text, const std::string& failed_url);

    bool OnBeforeBrowse(const BrowserRef& browser, const EngineFrame& frame, const Request& request,
                        bool user_gesture, bool is_redirect);
    // Answered at once: granted up to kMaxStorageQuota.
    bool OnQuotaRequest(const BrowserRef& browser, const std::string& origin_url, int64_t new_size,
                        QuotaCallback& callback);
    void OnRenderProcessTerminated(const BrowserRef& browser, TerminationStatus status);
    ReturnValue OnBeforeResourceLoad(const BrowserRef& browser, const EngineFrame& frame, const Request& request,
                                     std::shared_ptr<RequestCallback> callback);

    void OnBeforeDownload(const BrowserRef& browser, const DownloadItem& item, const std::string& suggested_name,
                          std::shared_ptr<BeforeDownloadCallback> callback);
    void OnDownloadUpdated(const BrowserRef& browser, const DownloadItem& item,
                           std::shared_ptr<DownloadItemCallback> callback);
    bool OnFileDialog(const BrowserRef& browser, FileDialogMode mode, const std::string& title,
                      const std::string& default_file_path, const std::vector<std::string>& accept_filters,
                      int selected_accept_filter, std::shared_ptr<FileDialogCallback> callback);

private:
    struct PaintFrame {
        BrowserRef browser;
        PaintElementType type = PET_VIEW;
        int width = 0;
        int height = 0;
        std::vector<ViewRect> dirty;
        std::vector<uint8_t> pixels;
    };

    // Posts `call(delegate)` to thread 0 while a delegate is set. It runs only when the handler
    // and that delegate still live and the delegate is still the handler's.
    template <typename F>
    bool PostToDelegate(F call);
    void PaintPending(PaintElementType type);

    BrowserRef main_browser_;
    std::vector<BrowserRef> browsers_;
    HostWindow* host_window_ = nullptr;
    HandlerDelegate* delegate_ = nullptr;
    Rect view_rect_;
    bool focused_node_editable_ = false;
    UnregistedCallbackList<vbase::Closure> after_created_tasks_;

    // Frames not yet painted on thread 0, one per element type; a newer one replaces it.
    std::mutex paint_lock_;
    std::shared_ptr<PaintFrame> pending_paint_[2];
    // The last frame painted of each type, kept to copy the next one into.
    std::shared_ptr<PaintFrame> spare_paint_[2];
    bool paint_posted_[2] = {false, false};
};

}  // namespace vux_comp
