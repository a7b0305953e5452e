/*
 * Receives the browser engine's callbacks and passes them to one replaceable delegate. Callbacks
 * that need an answer call it directly; most notifications become tasks for thread 0, which are
 * dropped if the delegate has changed before they run. The browser list and the main browser
 * change in such tasks too: the newest browser becomes main, and closing it brings back the last
 * one left. Painted frames pass through a pending and a spare slot per paint type, guarded by
 * paint_lock_, so a slow thread 0 paints the latest frame with the gathered damage instead of
 * working through a backlog.
 */
#include "browser/handler/browser_handler.h"

#include <algorithm>
#include <cstring>

#include "base/thread_registry.h"
#include "browser/bridge/cef_js_bridge.h"
#include "browser/bridge/page_text.h"
#include "platform/trace.h"

namespace vux_comp {

namespace {

void PostToThread0(vbase::Closure task) { vbase::ThreadRegistry::PostTo(0, std::move(task)); }

}  // namespace

BrowserHandler::~BrowserHandler() = default;

// Queues a call on the delegate that is attached now. False means there was no delegate or the
// post failed; true means only that the task was queued, as it may still be dropped when it runs.
template <typename F>
bool BrowserHandler::PostToDelegate(F call) {
    HandlerDelegate* delegate = delegate_;
    if (!delegate) return false;
    // The flag is taken while the delegate is known to exist. Comparing pointers later would not
    // be enough, since a new delegate could be allocated at the address of a dead one.
    std::weak_ptr<vbase::WeakFlag> delegate_alive = delegate->GetWeakFlag();
    return vbase::ThreadRegistry::PostTo(
        0, ToWeakCallback([this, delegate, delegate_alive, call = std::move(call)]() mutable {
            // The control may have detached (or died) since the event.
            if (delegate_alive.expired() || delegate_ != delegate) return;
            call(delegate);
        }));
}

void BrowserHandler::SetHandlerDelegate(HandlerDelegate* delegate) {
    // Setting the same delegate again must not throw away a frame that still waits to be painted.
    if (delegate == delegate_) return;
    delegate_ = delegate;
    std::lock_guard<std::mutex> hold(paint_lock_);
    for (int type = 0; type < 2; ++type) {
        pending_paint_[type].reset();
        spare_paint_[type].reset();
        // A paint task queued for the former delegate is dropped before it reaches PaintPending,
        // which would have cleared this flag. Left true, it would keep OnPaint from ever posting
        // for the new delegate.
        paint_posted_[type] = false;
    }
}

// The rectangle is stored before WasResized, because the engine then asks GetViewRect for the new
// size. Without a main browser it is just kept for the first one.
void BrowserHandler::ResizeView(const Rect& rect) {
    view_rect_ = rect;
    if (main_browser_) main_browser_->WasResized();
}

// The tasks run once, at the end of the next OnAfterCreated task. One queued while a browser
// already exists still waits for another to be created.
vbase::Closure BrowserHandler::QueueAfterCreatedTask(vbase::Closure task) {
    return after_created_tasks_.AddCallback(std::move(task));
}

void BrowserHandler::CloseAllBrowsers() {
    // The task works on its own copy of the list, because closing leads to OnBeforeClose, which
    // erases from browsers_. The copy is made at the time of the call, so browsers added later are
    // not closed. It does not capture this, so it does not need the handler to be alive.
    PostToThread0([browsers = browsers_] {
        // True forces the close, so a page's unload prompt cannot hold it up.
        for (const auto& browser : browsers) browser->CloseBrowser(true);
    });
}

// Tells messages apart by name and reads their arguments by position. A known name with a missing
// or mistyped required argument falls through to the trace at the end, just like an unknown name.
bool BrowserHandler::OnProcessMessageReceived(const BrowserRef& browser, const EngineFrame&,
                                              const ProcessMessage& message) {
    if (message.name == kFocusedNodeChanged) {
        if (const bool* editable = message.Get<bool>(0)) {
            focused_node_editable_ = *editable;
            return true;
        }
    } else if (message.name == kCallCppFunction) {
        const auto* name = message.Get<std::string>(0);
        const auto* params = message.Get<std::string>(1);
        const auto* id = message.Get<int32_t>(2);
        // The origin is optional: it is left out of the check below, and the delegate gets an
        // empty string when it is absent.
        const auto* origin = message.Get<std::string>(3);
        if (name && params && id) {
            if (delegate_) delegate_->OnCallCppFunction(*name, *params, *id, browser, origin ? *origin : std::string());
            return true;
        }
    } else if (message.name == kExecuteCppCallback) {
        const auto* json = message.Get<std::string>(0);
        const auto* id = message.Get<int32_t>(1);
        if (json && id) {
            if (delegate_) delegate_->OnExecuteCppCallback(*id, *json);
            return false;
        }
    }
    // Cutting the name at 64 bytes bounds the trace line but can split a multi-byte character, so
    // the conversion is applied after the cut.
    platform::Trace("browser handler: ignored the message \"" + WellFormedUtf8(message.name.substr(0, 64)) + "\"\n");
    return false;
}

// No popup window is ever opened: the result is always true, which cancels it, and the address is
// loaded in the main browser unless the delegate refuses.
bool BrowserHandler::OnBeforePopup(const BrowserRef& browser, const EngineFrame& frame, const std::string& target_url,
                                   const std::string& target_frame_name, WindowOpenDisposition disposition,
                                   bool user_gesture) {
    if (main_browser_ && !target_url.empty()) {
        bool open = true;
        if (delegate_) {
            // These locals only fill the delegate's parameter list. With the popup cancelled,
            // whatever the delegate writes into them is discarded.
            PopupFeatures features;
            WindowInfo window_info;
            BrowserHandler* client = this;
            BrowserSettings settings;
            bool no_javascript_access = false;
            open = delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name, disposition, user_gesture,
                                            features, window_info, client, settings, &no_javascript_access);
        }
        // The delegate may have closed the main browser meanwhile.
        if (open && main_browser_) main_browser_->LoadUrl(target_url);
    }
    return true;
}

// Makes the new browser the main one, hiding the previous one first while main_browser_ still
// points to it. The queued tasks run last, so they find the main browser set and the delegate
// already told.
void BrowserHandler::OnAfterCreated(const BrowserRef& browser) {
    PostToThread0(ToWeakCallback([this, browser] {
        browsers_.push_back(browser);
        if (main_browser_) main_browser_->WasHidden(true);
        main_browser_ = browser;
        if (delegate_) delegate_->OnAfterCreated(browser);
        // The delegate is tested again because the call before may have detached it.
        if (delegate_) delegate_->ReapplyPosition();
        after_created_tasks_.RunAndClear();
    }));
}

// Removes the browser from the list and picks a new main one if needed. The delegate is told last,
// even about a browser that was not in the list, and by then main_browser_ is up to date.
void BrowserHandler::OnBeforeClose(const BrowserRef& browser) {
    PostToThread0(ToWeakCallback([this, browser] {
        auto it = std::find_if(browsers_.begin(), browsers_.end(),
                               [&](const BrowserRef& b) { return b->IsSame(*browser); });
        if (it != browsers_.end()) {
            const bool was_main = main_browser_ && main_browser_->IsSame(*browser);
            browsers_.erase(it);
            if (was_main) {
                // The most recently added survivor takes over. With A, B and C open and C main,
                // closing C shows and reloads B, while closing A leaves C untouched.
                main_browser_ = browsers_.empty() ? nullptr : browsers_.back();
                if (main_browser_) {
                    main_browser_->WasHidden(false);
                    main_browser_->Reload();
                }
            }
        }
        if (delegate_) delegate_->OnBeforeClose(browser);
    }));
}

// The view's origin is always 0,0, only its size matters: a view_rect_ from 10,20 to 810,620 gives
// 0,0,800,600. Without a delegate the host window's client area is used, and if that fails too,
// rect keeps the caller's values.
void BrowserHandler::GetViewRect(const BrowserRef&, ViewRect& rect) const {
    if (delegate_) {
        rect = {0, 0, view_rect_.right - view_rect_.left, view_rect_.bottom - view_rect_.top};
        return;
    }
    Rect client;
    if (host_window_ && host_window_->GetClientRect(&client))
        rect = {0, 0, client.right - client.left, client.bottom - client.top};
}

bool BrowserHandler::GetRootScreenRect(const BrowserRef&, ViewRect& rect) const {
    Rect root;
    if (!host_window_ || !host_window_->GetRootWindowRect(&root)) return false;
    // Turns edges into origin and size: left 100, top 50, right 900, bottom 650 becomes
    // 100,50,800,600.
    rect = {root.left, root.top, root.right - root.left, root.bottom - root.top};
    return true;
}

bool BrowserHandler::GetScreenPoint(const BrowserRef&, int view_x, int view_y, int& screen_x, int& screen_y) const {
    if (!host_window_) return false;
    // The conversion works in place on copies, so screen_x and screen_y stay unchanged when it
    // fails.
    int32_t x = view_x, y = view_y;
    if (!host_window_->ClientToScreen(&x, &y)) return false;
    screen_x = x;
    screen_y = y;
    return true;
}

void BrowserHandler::OnPopupShow(const BrowserRef& browser, bool show) {
    PostToDelegate([browser, show](HandlerDelegate* d) { d->OnPopupShow(browser, show); });
}

void BrowserHandler::OnPopupSize(const BrowserRef& browser, const ViewRect& rect) {
    PostToDelegate([browser, rect](HandlerDelegate* d) { d->OnPopupSize(browser, rect); });
}

// Copies the frame, since the engine's buffer is only valid during this call, and makes sure one
// paint task per type is queued. If three frames of one size arrive before thread 0 gets to run,
// one task paints the third with the dirty rectangles of all three.
void BrowserHandler::OnPaint(const BrowserRef& browser, PaintElementType type, const std::vector<ViewRect>& dirty_rects,
                             const void* buffer, int width, int height) {
    if (!delegate_ || (type != PET_VIEW && type != PET_POPUP) || width <= 0 || height <= 0 || !buffer) return;
    // The last painted frame's bytes are reused: no fresh pages for every frame.
    std::shared_ptr<PaintFrame> frame;
    {
        std::lock_guard<std::mutex> hold(paint_lock_);
        // Taking the spare out of its slot gives this call sole use of it, so the large pixel copy
        // below can run without the lock.
        frame = std::move(spare_paint_[type]);
    }
    if (!frame) frame = std::make_shared<PaintFrame>();
    frame->browser = browser;
    frame->type = type;
    frame->width = width;
    frame->height = height;
    frame->dirty = dirty_rects;
    // Four bytes per pixel, so 800 by 600 needs 1,920,000 bytes. The casts come before the
    // multiplication so that it is not done in int, which a huge frame could overflow.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    frame->pixels.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
    bool post = false;
    {
        std::lock_guard<std::mutex> hold(paint_lock_);
        auto& pending = pending_paint_[type];
        if (pending) {
            // The replaced frame's damage is still unpainted: keep it, or all of it on a new size.
            if (pending->width == width && pending->height == height)
                frame->dirty.insert(frame->dirty.end(), pending->dirty.begin(), pending->dirty.end());
            else
                frame->dirty = {ViewRect{0, 0, width, height}};
        }
        pending = std::move(frame);
        post = !paint_posted_[type];
        // Set under the lock and before posting. If it were set afterwards, a quick PaintPending
        // could clear it first, and the late true would block every later post.
        paint_posted_[type] = true;
    }
    // If posting failed, the flag must go back or no later frame would try again. The frame stays
    // pending, and the next OnPaint merges its damage.
    if (post && !PostToDelegate([this, type](HandlerDelegate*) { PaintPending(type); })) {
        std::lock_guard<std::mutex> hold(paint_lock_);
        paint_posted_[type] = false;
    }
}

// On thread 0 the delegate paints straight from the engine's buffer, without a copy. On other
// threads this falls back to OnPaint.
void BrowserHandler::OnPaintNow(const BrowserRef& browser, PaintElementType type,
                                const std::vector<ViewRect>& dirty_rects, const void* buffer, int width, int height) {
    if (vbase::ThreadRegistry::CurrentThreadIdentifier() != 0) {
        OnPaint(browser, type, dirty_rects, buffer, width, height);
        return;
    }
    if (!delegate_ || (type != PET_VIEW && type != PET_POPUP) || width <= 0 || height <= 0 || !buffer) return;
    std::vector<ViewRect> dirty = dirty_rects;
    {
        std::lock_guard<std::mutex> hold(paint_lock_);
        // The waiting frame is older than this one, so only its damage is kept. paint_posted_
        // stays as it is: a task already queued finds the slot empty and returns, or paints a
        // frame that arrives before it runs.
        if (std::shared_ptr<PaintFrame> pending = std::move(pending_paint_[type])) {
            if (pending->width == width && pending->height == height)
                dirty.insert(dirty.end(), pending->dirty.begin(), pending->dirty.end());
            else
                dirty = {ViewRect{0, 0, width, height}};
            // An idle spare must not keep its browser alive.
            pending->browser.reset();
            if (!spare_paint_[type]) spare_paint_[type] = std::move(pending);
        }
    }
    // Called without paint_lock_, because the mutex is not recursive and a delegate that detaches
    // itself here would lock it again in SetHandlerDelegate.
    delegate_->OnPaint(browser, type, dirty, buffer, width, height);
}

// Gets the delegate's memory for a frame, with its row stride. Works only on thread 0; null means
// there is no target to write to.
uint8_t* BrowserHandler::FrameTarget(PaintElementType type, int width, int height, int* stride) {
    if (vbase::ThreadRegistry::CurrentThreadIdentifier() != 0 || !delegate_ || !stride || width <= 0 ||
        height <= 0)
        return nullptr;
    return delegate_->FrameTarget(type, width, height, stride);
}

// Offers the delegate a frame without passing pixels, and returns whether it took it. Works only
// on thread 0 and only for the main view.
bool BrowserHandler::OnHeldFrame(const BrowserRef& browser, const std::vector<ViewRect>& dirty_rects, int width,
                                 int height) {
    if (vbase::ThreadRegistry::CurrentThreadIdentifier() != 0 || !delegate_ || width <= 0 || height <= 0)
        return false;
    std::vector<ViewRect> dirty = dirty_rects;
    // The waiting frame is held here and not recycled at once, because a refusal has to put it
    // back with its pixels and damage intact.
    std::shared_ptr<PaintFrame> pending;
    {
        std::lock_guard<std::mutex> hold(paint_lock_);
        pending = std::move(pending_paint_[PET_VIEW]);
    }
    if (pending) {
        if (pending->width == width && pending->height == height)
            dirty.insert(dirty.end(), pending->dirty.begin(), pending->dirty.end());
        else
            dirty = {ViewRect{0, 0, width, height}};
    }
    const bool taken = delegate_->OnHeldFrame(browser, dirty, width, height);
    std::lock_guard<std::mutex> hold(paint_lock_);
    if (!taken) {
        // Still to be painted: back where it was, unless a newer one took its place meanwhile.
        if (pending && !pending_paint_[PET_VIEW]) pending_paint_[PET_VIEW] = std::move(pending);
        return false;
    }
    if (pending) {
        pending->browser.reset();
        if (!spare_paint_[PET_VIEW]) spare_paint_[PET_VIEW] = std::move(pending);
    }
    return true;
}

// Runs as the task posted by OnPaint. The local frame owns the pixels, so the delegate can read
// them without the lock while OnPaint fills another buffer.
void BrowserHandler::PaintPending(PaintElementType type) {
    std::shared_ptr<PaintFrame> frame;
    {
        std::lock_guard<std::mutex> hold(paint_lock_);
        frame = std::move(pending_paint_[type]);
        // Cleared in the same locked step that takes the frame, so a frame arriving during the
        // paint posts a task of its own.
        paint_posted_[type] = false;
    }
    // The slot is empty when OnPaintNow or OnHeldFrame has already used the frame.
    if (!frame) return;
    if (delegate_)
        delegate_->OnPaint(frame->browser, frame->type, frame->dirty, frame->pixels.data(), frame->width,
                           frame->height);
    frame->browser.reset();
    std::lock_guard<std::mutex> hold(paint_lock_);
    // One spare per type is enough; if the slot is already filled, this frame is freed.
    if (!spare_paint_[type]) spare_paint_[type] = std::move(frame);
}

void BrowserHandler::OnCursorChange(const BrowserRef&, CursorHandle cursor, int) {
    if (host_window_) host_window_->SetCursor(cursor);
}

void BrowserHandler::OnBeforeContextMenu(const BrowserRef& browser, const EngineFrame& frame,
                                         const ContextMenuParams& params, ContextMenuModel& model) {
    if (delegate_) {
        delegate_->OnBeforeContextMenu(browser, frame, params, model);
        return;
    }
    // Without a delegate, page and frame menus are emptied, which keeps them from showing. Menus
    // with neither flag keep the engine's entries.
    if ((params.type_flags & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) && model.GetCount() > 0) model.Clear();
}

bool BrowserHandler::OnContextMenuCommand(const BrowserRef& browser, const EngineFrame& frame,
                                          const ContextMenuParams& params, int command_id, uint32_t event_flags) {
    return delegate_ ? delegate_->OnContextMenuCommand(browser, frame, params, command_id, event_flags) : false;
}

void BrowserHandler::OnAddressChange(const BrowserRef& browser, const EngineFrame& frame, const std::string& url) {
    PostToDelegate([browser, frame, url](HandlerDelegate* d) { d->OnAddressChange(browser, frame, url); });
}

void BrowserHandler::OnTitleChange(const BrowserRef& browser, const std::string& title) {
    PostToDelegate([browser, title](HandlerDelegate* d) { d->OnTitleChange(browser, title); });
}

bool BrowserHandler::OnConsoleMessage(const BrowserRef&, int level, const std::string& message,
                                      const std::string& source, int line) {
    if (delegate_) delegate_->OnConsoleMessage(level, message, source, line);
    // True keeps the engine from writing the message to its own console output, with or without a
    // delegate.
    return true;
}

bool BrowserHandler::OnDragEnter(const BrowserRef& browser, const DragData& drag_data, uint32_t allowed_operations) {
    return delegate_ ? delegate_->OnDragEnter(browser, drag_data, allowed_operations) : false;
}

void BrowserHandler::OnDraggableRegionsChanged(const BrowserRef& browser, const EngineFrame& frame,
                                               const std::vector<DraggableRegion>& regions) {
    if (delegate_) delegate_->OnDraggableRegionsChanged(browser, frame, regions);
}

// Setting suppress_message and returning false drops the dialog silently; true would promise that
// the application shows one and answers the engine later.
bool BrowserHandler::OnJSDialog(const BrowserRef&, const std::string&, int, const std::string&, const std::string&,
                                bool& suppress_message) {
    suppress_message = true;
    return false;
}

bool BrowserHandler::OnPreKeyEvent(const BrowserRef& browser, const KeyEvent& event, NativeEvent os_event,
                                   bool* is_keyboard_shortcut) {
    return delegate_ ? delegate_->OnPreKeyEvent(browser, event, os_event, is_keyboard_shortcut) : false;
}

// The capture copies the arguments, which is needed here and in the load callbacks below: they are
// references that may be gone when the task runs.
void BrowserHandler::OnLoadingStateChange(const BrowserRef& browser, bool is_loading, bool can_go_back,
                                          bool can_go_forward) {
    PostToDelegate([=](HandlerDelegate* d) { d->OnLoadingStateChange(browser, is_loading, can_go_back, can_go_forward); });
}

void BrowserHandler::OnLoadStart(const BrowserRef& browser, const EngineFrame& frame, TransitionType transition) {
    PostToDelegate([=](HandlerDelegate* d) { d->OnLoadStart(browser, frame, transition); });
}

void BrowserHandler::OnLoadEnd(const BrowserRef& browser, const EngineFrame& frame, int http_status_code) {
    PostToDelegate([=](HandlerDelegate* d) { d->OnLoadEnd(browser, frame, http_status_code); });
}

void BrowserHandler::OnLoadError(const BrowserRef& browser, const EngineFrame& frame, int error_code,
                                 const std::string& error_text, const std::string& failed_url) {
    PostToDelegate([=](HandlerDelegate* d) { d->OnLoadError(browser, frame, error_code, error_text, failed_url); });
}

// Asked directly, as the engine waits for the answer: true cancels the navigation, false lets it
// go on.
bool BrowserHandler::OnBeforeBrowse(const BrowserRef& browser, const EngineFrame& frame, const Request& request,
                                    bool user_gesture, bool is_redirect) {
    return delegate_ ? delegate_->OnBeforeBrowse(browser, frame, request, user_gesture, is_redirect) : false;
}

bool BrowserHandler::OnQuotaRequest(const BrowserRef&, const std::string&, int64_t new_size, QuotaCallback& callback) {
    // The request is answered on the spot from the size alone; true then tells the engine that the
    // callback was handled here.
    callback.Continue(QuotaAllowed(new_size));
    return true;
}

void BrowserHandler::OnRenderProcessTerminated(const BrowserRef& browser, TerminationStatus status) {
    PostToDelegate([browser, status](HandlerDelegate* d) { d->OnRenderProcessTerminated(browser, status); });
}

ReturnValue BrowserHandler::OnBeforeResourceLoad(const BrowserRef& browser, const EngineFrame& frame,
                                                 const Request& request, std::shared_ptr<RequestCallback> callback) {
    // Without a delegate the request goes on at once and the callback is not used.
    return delegate_ ? delegate_->OnBeforeResourceLoad(browser, frame, request, std::move(callback)) : RV_CONTINUE;
}

void BrowserHandler::OnBeforeDownload(const BrowserRef& browser, const DownloadItem& item,
                                      const std::string& suggested_name,
                                      std::shared_ptr<BeforeDownloadCallback> callback) {
    // Without a delegate nobody calls the callback, so the download is not continued.
    if (delegate_) delegate_->OnBeforeDownload(browser, item, suggested_name, std::move(callback));
}

void BrowserHandler::OnDownloadUpdated(const BrowserRef& browser, const DownloadItem& item,
                                       std::shared_ptr<DownloadItemCallback> callback) {
    if (delegate_) delegate_->OnDownloadUpdated(browser, item, std::move(callback));
}

bool BrowserHandler::OnFileDialog(const BrowserRef& browser, FileDialogMode mode, const std::string& title,
                                  const std::string& default_file_path, const std::vector<std::string>& accept_filters,
                                  int selected_accept_filter, std::shared_ptr<FileDialogCallback> callback) {
    // False makes the engine show its own file dialog, in which case the callback must not be used
    // by the delegate.
    return delegate_ ? delegate_->OnFileDialog(browser, mode, title, default_file_path, accept_filters,
                                               selected_accept_filter, std::move(callback))
                     : false;
}

}  // namespace vux_comp
