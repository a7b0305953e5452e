/*
 * Turns the signals of a WebKitGTK view into calls on a BrowserHandler, and the handler's answers
 * back into WebKit decisions. AttachBrowser wraps a view, gives the browser a HandlerLink, reports
 * OnAfterCreated and only then loads the address, so the first load's signals already find the
 * handler. The link holds the handler strongly and the browser weakly; once the browser is gone
 * its callbacks no longer reach the handler. Downloads are announced on the web context instead of
 * the view, so they find their link through data stored on the view and then carry a watch of
 * their own.
 */
#include "browser/engine/browser_client.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "browser/bridge/message_names.h"
#include "browser/bridge/page_text.h"
#include "browser/engine/cef_manager.h"
#include "browser/handler/event_flags.h"
#include "platform/trace.h"
#include "platform/window/keys.h"

namespace vux_comp {

namespace {

// Keys for data hung on GObjects: the link on its view, the watch on its download, and a mark on
// the web context saying that its download signal is connected.
constexpr char kClientKey[] = "kesto-browser-client";
constexpr char kDownloadWatchKey[] = "kesto-download-watch";
constexpr char kDownloadsWired[] = "kesto-downloads-wired";
constexpr char kUriList[] = "text/uri-list";

// WebKit and GLib getters may return null, from which a std::string can't be built. Null reads as
// empty here, so callers can't tell a missing value from an empty one.
std::string Text(const char* s) { return s ? s : ""; }

// The address a main-frame request refused in the web process was to go to; none for others.
std::optional<std::string> RefusedAddress(const std::string& url) {
    // If the scheme were "held", "held:abc" would give "abc" and plain "abc" would give none. The
    // prefix with nothing after it gives an empty address, which still counts as refused.
    const std::string prefix = std::string(kRefusedScheme) + ":";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return url.substr(prefix.size());
}

// The key flags of a GDK key event, through the same table as the window layer's key messages:
// the held modifiers and locks from the event's state, the side from the key itself.
uint32_t KeyFlags(const GdkEventKey* event, int32_t vk) {
    const guint state = event->state;
    const guint keyval = event->keyval;
    const bool press = event->type == GDK_KEY_PRESS;
    const KeyStateReader reader = [&](int32_t key) -> int16_t {
        // The answers follow the GetKeyState convention: the high bit, negative as an int16_t,
        // means held, and a value of 1 means a lock is on.
        constexpr int16_t kDown = static_cast<int16_t>(0x8000);
        switch (key) {
            case platform::VK_SHIFT: return (state & GDK_SHIFT_MASK) ? kDown : 0;
            case platform::VK_CONTROL: return (state & GDK_CONTROL_MASK) ? kDown : 0;
            case platform::VK_MENU: return (state & GDK_MOD1_MASK) ? kDown : 0;
            case platform::VK_CAPITAL: return (state & GDK_LOCK_MASK) ? 1 : 0;
            case platform::VK_NUMLOCK: return (state & GDK_MOD2_MASK) ? 1 : 0;
            // The state mask has one Shift bit for both sides, so a side is known only when the
            // event is the press of that very key. Typing a letter with the left Shift held
            // reports VK_SHIFT but not VK_LSHIFT, and a release reports no side.
            case platform::VK_LSHIFT: return press && keyval == GDK_KEY_Shift_L ? kDown : 0;
            case platform::VK_RSHIFT: return press && keyval == GDK_KEY_Shift_R ? kDown : 0;
            case platform::VK_LCONTROL: return press && keyval == GDK_KEY_Control_L ? kDown : 0;
            case platform::VK_RCONTROL: return press && keyval == GDK_KEY_Control_R ? kDown : 0;
            case platform::VK_LMENU: return press && keyval == GDK_KEY_Alt_L ? kDown : 0;
            case platform::VK_RMENU: return press && keyval == GDK_KEY_Alt_R ? kDown : 0;
            default: return 0;
        }
    };
    return KeyEventFlags(vk, platform::IsExtendedKeysym(keyval), reader);
}

uint32_t DragOperations(GdkDragAction actions) {
    // Each action is translated by itself, so copy and move together give both operations. Other
    // GDK actions, such as ask or private, are dropped; a source offering only those ends up with
    // DRAG_OPERATION_NONE.
    uint32_t ops = DRAG_OPERATION_NONE;
    if (actions & GDK_ACTION_COPY) ops |= DRAG_OPERATION_COPY;
    if (actions & GDK_ACTION_LINK) ops |= DRAG_OPERATION_LINK;
    if (actions & GDK_ACTION_MOVE) ops |= DRAG_OPERATION_MOVE;
    return ops;
}

bool Offers(GdkDragContext* context, const char* target) {
    // Equal names share one atom, so comparing pointers is enough below. GDK may keep the pointer
    // given here, so the target has to be a string that lives as long as the program, like the
    // literals the callers pass.
    const GdkAtom atom = gdk_atom_intern_static_string(target);
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == atom) return true;
    return false;
}

// Drag data from an offered uri-list: files when every entry is a local file, a link otherwise.
DragData DragDataFromUris(gchar** uris) {
    DragData data;
    std::vector<std::string> files;
    // A null or empty list starts as false, so it ends as neither files nor a link.
    bool all_files = uris && uris[0];
    for (gchar** u = uris; u && *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (!path) {
            all_files = false;
            if (data.link_url.empty()) data.link_url = WellFormedUtf8(*u);
            continue;
        }
        // File names are bytes: what is not UTF-8 becomes U+FFFD.
        files.push_back(WellFormedUtf8(path));
        g_free(path);
    }
    // Two local files give both names. A local file followed by a web address gives only the link,
    // and the file name collected before it is left out. With several addresses that are not
    // files, the first one is the link.
    if (all_files) {
        data.file_names = std::move(files);
    } else if (!data.link_url.empty()) {
        data.is_link = true;
    }
    return data;
}

// Answers a page's file chooser; cancels it when dropped unanswered.
class FileChooserAnswer : public FileDialogCallback {
public:
    // Takes a reference of its own, because the handler may keep the answer and give it long after
    // the signal has returned.
    explicit FileChooserAnswer(WebKitFileChooserRequest* request)
        : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}
    ~FileChooserAnswer() override {
        Cancel();
        g_object_unref(request_);
    }
    // The first answer wins: once Continue, Cancel or Release has run, later calls and the
    // destructor do nothing to the request. The names array is null-terminated and borrows its
    // strings from file_paths, so it is good only during this call.
    void Continue(int, const std::vector<std::string>& file_paths) override {
        if (answered_) return;
        answered_ = true;
        std::vector<const gchar*> names;
        for (const auto& p : file_paths) names.push_back(p.c_str());
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(request_, names.data());
    }
    void Cancel() override {
        if (answered_) return;
        answered_ = true;
        webkit_file_chooser_request_cancel(request_);
    }
    // WebKit's own chooser answers instead.
    void Release() { answered_ = true; }

private:
    WebKitFileChooserRequest* request_;
    bool answered_ = false;
};

// Before a response has arrived only the request's address is known, so the type, the suggested
// name and the total size keep their defaults.
DownloadItem ItemOf(WebKitDownload* download) {
    DownloadItem item;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        item.url = Text(webkit_uri_response_get_uri(response));
        item.mime_type = Text(webkit_uri_response_get_mime_type(response));
        item.suggested_file_name = Text(webkit_uri_response_get_suggested_filename(response));
        const guint64 length = webkit_uri_response_get_content_length(response);
        // WebKit reports a length of 0 when the server gave none, which becomes -1 here: 2048
        // stays 2048, 0 turns into -1.
        item.total_bytes = length ? static_cast<int64_t>(length) : -1;
    } else if (WebKitURIRequest* request = webkit_download_get_request(download)) {
        item.url = Text(webkit_uri_request_get_uri(request));
    }
    item.received_bytes = static_cast<int64_t>(webkit_download_get_received_data_length(download));
    if (const char* destination = webkit_download_get_destination(download)) {
        // The destination is kept as a URI while the handler expects a path. One that can't be
        // converted gives a null path, which Text turns into an empty string; g_free accepts null.
        gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
        item.full_path = Text(path);
        g_free(path);
    }
    return item;
}

// Collects the path the handler chooses. The result is read as soon as OnBeforeDownload returns,
// so Continue counts only when called inside that callback; if called twice there, the last path
// stands.
class DownloadContinuation : public BeforeDownloadCallback {
public:
    void Continue(const std::string& download_path, bool) override {
        if (!decided_) path_ = download_path;
    }
    std::optional<std::string> path_;
    bool decided_ = false;
};

// Holds a reference to the download, so a handler may keep this object and call Cancel after the
// update that delivered it.
class DownloadCanceller : public DownloadItemCallback {
public:
    explicit DownloadCanceller(WebKitDownload* download) : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {}
    ~DownloadCanceller() override { g_object_unref(download_); }
    void Cancel() override { webkit_download_cancel(download_); }

private:
    WebKitDownload* download_;
};

// Who a download belongs to, kept on the download object.
struct DownloadWatch {
    // Weak on purpose: a download can outlast its browser and must not keep it or the handler
    // alive. When either is gone, updates are dropped.
    std::weak_ptr<BrowserHandler> handler;
    std::weak_ptr<WebViewBrowser> browser;
    bool failed = false;
};

// Progress passes false and false, which makes the item in progress; a failure of any kind passes
// canceled; a normal end passes complete. Nobody calls it with both set, and in_progress is
// derived so that exactly one of the three holds.
void DownloadUpdated(WebKitDownload* download, bool complete, bool canceled) {
    auto* watch = static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(download), kDownloadWatchKey));
    if (!watch) return;
    auto handler = watch->handler.lock();
    auto browser = watch->browser.lock();
    if (!handler || !browser) return;
    DownloadItem item = ItemOf(download);
    item.is_complete = complete;
    item.is_canceled = canceled;
    item.is_in_progress = !complete && !canceled;
    handler->OnDownloadUpdated(browser, item, std::make_shared<DownloadCanceller>(download));
}

// Asks the handler for a path and turns it into the download's destination. It returns TRUE on
// every way out, since the question is settled here: a missing handler, no path, an empty path or
// an unusable one cancels the download.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    auto* watch = static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(download), kDownloadWatchKey));
    auto handler = watch ? watch->handler.lock() : nullptr;
    auto browser = watch ? watch->browser.lock() : nullptr;
    auto answer = std::make_shared<DownloadContinuation>();
    if (handler && browser) {
        DownloadItem item = ItemOf(download);
        // The response may carry no suggested name; the one WebKit passes with the signal then
        // fills the gap.
        if (item.suggested_file_name.empty()) item.suggested_file_name = Text(suggested_name);
        handler->OnBeforeDownload(browser, item, Text(suggested_name), answer);
    }
    // Closes the answer. A handler that kept it can still call Continue later, but the path no
    // longer changes.
    answer->decided_ = true;
    if (!answer->path_ || answer->path_->empty()) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // g_filename_to_uri takes absolute paths only, so a relative one such as "files/a.txt" gives
    // null and the download is cancelled.
    gchar* uri = g_filename_to_uri(answer->path_->c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    // The progress signals are connected only after a destination is set, so a download cancelled
    // above sends the handler no update at all.
    g_signal_connect(download, "received-data", G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer) {
        DownloadUpdated(d, false, false);
    }), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
        // WebKit emits "finished" after "failed" as well. The mark is set first so that the later
        // signal isn't reported as a completed download.
        if (auto* w = static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(d), kDownloadWatchKey))) w->failed = true;
        DownloadUpdated(d, false, true);
    }), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
        auto* w = static_cast<DownloadWatch*>(g_object_get_data(G_OBJECT(d), kDownloadWatchKey));
        if (w && !w->failed) DownloadUpdated(d, true, false);
    }), nullptr);
    return TRUE;
}

class HandlerLink;
// Declared ahead because the constructor below connects it, while its body needs the complete
// HandlerLink.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);

// The view's signals, turned into the handler's callbacks.
class HandlerLink : public ViewClient {
public:
    HandlerLink(const std::shared_ptr<WebViewBrowser>& browser, std::shared_ptr<BrowserHandler> handler)
        : browser_(browser), handler_(std::move(handler)), view_(browser->view()) {
        // This is how OnDownloadStarted, which is given only a download and its view, gets back to
        // the link.
        g_object_set_data(G_OBJECT(view_), kClientKey, this);
        // The sinks are stored in the browser, so they go through the weak browser_; capturing the
        // shared pointer would make the browser keep itself alive.
        browser->SetMessageSink([this](const ProcessMessage& m) {
            if (auto b = browser_.lock()) handler_->OnProcessMessageReceived(b, *b->MainFrame(), m);
        });
        browser->SetConsoleSink([this](const ConsoleLine& line) {
            if (auto b = browser_.lock())
                handler_->OnConsoleMessage(b, ConsoleLevel(line.level), line.text, line.source,
                                           static_cast<int>(line.line));
        });
        Connect("create", G_CALLBACK(&HandlerLink::OnCreate));
        Connect("decide-policy", G_CALLBACK(&HandlerLink::OnDecidePolicy));
        Connect("notify::uri", G_CALLBACK(&HandlerLink::OnUri));
        Connect("notify::title", G_CALLBACK(&HandlerLink::OnTitle));
        Connect("notify::is-loading", G_CALLBACK(&HandlerLink::OnIsLoading));
        Connect("load-changed", G_CALLBACK(&HandlerLink::OnLoadChanged));
        Connect("load-failed", G_CALLBACK(&HandlerLink::OnLoadFailed));
        Connect("script-dialog", G_CALLBACK(&HandlerLink::OnScriptDialog));
        Connect("context-menu", G_CALLBACK(&HandlerLink::OnContextMenu));
        Connect("run-file-chooser", G_CALLBACK(&HandlerLink::OnRunFileChooser));
        Connect("key-press-event", G_CALLBACK(&HandlerLink::OnKey));
        Connect("key-release-event", G_CALLBACK(&HandlerLink::OnKey));
        Connect("drag-motion", G_CALLBACK(&HandlerLink::OnDragMotion));
        Connect("drag-data-received", G_CALLBACK(&HandlerLink::OnDragDataReceived));
        Connect("drag-drop", G_CALLBACK(&HandlerLink::OnDragDrop));
        Connect("web-process-terminated", G_CALLBACK(&HandlerLink::OnWebProcessTerminated));

        WebKitWebContext* context = webkit_web_view_get_context(view_);
        // Several views can share one context. Without the mark each new link would connect the
        // signal again, and one download would then be given several watches. The callback takes
        // no link as its data, so it stays valid after the link that connected it has gone.
        if (!g_object_get_data(G_OBJECT(context), kDownloadsWired)) {
            g_object_set_data(G_OBJECT(context), kDownloadsWired, GINT_TO_POINTER(1));
            g_signal_connect(context, "download-started", G_CALLBACK(&OnDownloadStarted), nullptr);
        }
    }

    ~HandlerLink() override {
        // A view destroyed with its window has lost its handlers already.
        for (gulong id : signals_)
            if (g_signal_handler_is_connected(view_, id)) g_signal_handler_disconnect(view_, id);
        // The view can outlive the link; with the pointer cleared, a download started from it
        // afterwards finds no link instead of a deleted one.
        g_object_set_data(G_OBJECT(view_), kClientKey, nullptr);
        ForgetDrag();
    }

    void OnClosing() override {
        if (auto b = browser_.lock()) handler_->OnBeforeClose(b);
    }

    // The watch belongs to the download object and is deleted with it. The download's signal
    // handlers look it up there and are given no link pointer, so a download may go on after its
    // link is destroyed.
    void WatchDownload(WebKitDownload* download) {
        auto* watch = new DownloadWatch{handler_, browser_};
        g_object_set_data_full(G_OBJECT(download), kDownloadWatchKey, watch,
                               [](gpointer w) { delete static_cast<DownloadWatch*>(w); });
        g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), nullptr);
    }

private:
    static HandlerLink* Of(gpointer self) { return static_cast<HandlerLink*>(self); }

    // The link itself is the signal's user data, which the static callbacks turn back with Of. The
    // ids are kept so that the destructor can disconnect them before that pointer dies.
    void Connect(const char* signal, GCallback callback) {
        signals_.push_back(g_signal_connect(view_, signal, callback, this));
    }
    EngineFrame Main(const BrowserRef& b) { return *b->MainFrame(); }

    // Handles a page opening a window by script. The handler only hears the address, the frame
    // name and whether the user caused it; whatever it answers, the null return means the page
    // gets no window.
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        auto* link = Of(self);
        if (auto b = link->browser_.lock()) {
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            link->handler_->OnBeforePopup(b, link->Main(b), Text(webkit_uri_request_get_uri(request)),
                                          Text(webkit_navigation_action_get_frame_name(action)), WOD_NEW_POPUP,
                                          webkit_navigation_action_is_user_gesture(action));
        }
        return nullptr;  // never a new view
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
        // For WebKit, TRUE means the decision was taken here and FALSE leaves it to the default
        // handling. A navigation action is only remembered; the response case later takes that
        // record back to tell the handler about the gesture and the redirect.
        auto* link = Of(self);
        auto b = link->browser_.lock();
        if (!b) return FALSE;
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                // Which frame navigates is not told here (the engine asks about every frame
                // alike): the handler hears of it when the web process holds a main-frame
                // request back, or else at its response.
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                link->Remember(Text(webkit_uri_request_get_uri(request)), webkit_navigation_action_is_user_gesture(action),
                               webkit_navigation_action_is_redirect(action));
                return FALSE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                // A link with a target: no new view, the handler's popup rule instead.
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                const std::string url = Text(webkit_uri_request_get_uri(request));
                const std::string frame_name = Text(webkit_navigation_action_get_frame_name(action));
                const bool gesture = webkit_navigation_action_is_user_gesture(action);
                // The link is refused before the handler is asked, so the current view stays where
                // it is whatever the handler does with the address.
                webkit_policy_decision_ignore(decision);
                link->handler_->OnBeforePopup(b, link->Main(b), url, frame_name, WOD_NEW_FOREGROUND_TAB, gesture);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
                const bool main = webkit_response_policy_decision_is_main_frame_main_resource(response);
                std::string url = Text(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)));
                if (url.empty()) url = Text(webkit_uri_request_get_uri(request));
                // The response's address can differ from the requested one, so a remembered
                // navigation to either of them matches.
                const Navigation started = link->Recall(Text(webkit_uri_request_get_uri(request)), url);
                Request r{url, Text(webkit_uri_request_get_http_method(request))};
                if (r.method.empty()) r.method = "GET";
                // A sub-frame's id is not known to the view.
                const EngineFrame frame = main ? link->Main(b) : EngineFrame{0, false, url, "", b};
                // True from the handler means the navigation is to stop. It is asked before the
                // download rule below, so a refused address never turns into a download.
                if (link->handler_->OnBeforeBrowse(b, frame, r, started.user_gesture, started.redirect)) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
                // A main page of a type WebKit can't show, such as an archive, becomes a download.
                // The same type in a sub-frame is left to WebKit's default handling.
                if (!webkit_response_policy_decision_is_mime_type_supported(response) && main) {
                    webkit_policy_decision_download(decision);
                    return TRUE;
                }
                return FALSE;
            }
            default:
                return FALSE;
        }
    }

    static void OnUri(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* link = Of(self);
        const std::string uri = Text(webkit_web_view_get_uri(view));
        if (RefusedAddress(uri)) return;  // shown only until its load fails, a moment later
        if (auto b = link->browser_.lock()) link->handler_->OnAddressChange(b, link->Main(b), uri);
    }

    static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* link = Of(self);
        if (auto b = link->browser_.lock()) link->handler_->OnTitleChange(b, Text(webkit_web_view_get_title(view)));
    }

    static void OnIsLoading(WebKitWebView* view, GParamSpec*, gpointer self) {
        auto* link = Of(self);
        if (auto b = link->browser_.lock())
            link->handler_->OnLoadingStateChange(b, webkit_web_view_is_loading(view), webkit_web_view_can_go_back(view),
                                                 webkit_web_view_can_go_forward(view));
    }

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto* link = Of(self);
        auto b = link->browser_.lock();
        if (!b) return;
        if (event == WEBKIT_LOAD_STARTED) {
            // WebKit reports a finished load even after a failed one. The sequence started,
            // failed, finished therefore gives OnLoadStart and OnLoadError but no OnLoadEnd, and
            // the next start clears the mark.
            link->load_failed_ = false;
            link->handler_->OnLoadStart(b, link->Main(b), TT_EXPLICIT);
        } else if (event == WEBKIT_LOAD_FINISHED && !link->load_failed_) {
            // Stays 0 when there is no resource or response to ask. An HTTP error page is still a
            // finished load: a 404 arrives as OnLoadEnd with 404.
            int status = 0;
            if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
                if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
                    status = static_cast<int>(webkit_uri_response_get_status_code(response));
            link->handler_->OnLoadEnd(b, link->Main(b), status);
        }
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer self) {
        auto* link = Of(self);
        // Set before the browser is checked and before the handler is called, so the finished
        // event that follows finds it on either path.
        link->load_failed_ = true;
        auto b = link->browser_.lock();
        if (!b) return TRUE;
        if (auto refused = RefusedAddress(Text(failing_uri))) {
            // A main-frame navigation the web process held back before requesting it: the
            // handler decides what becomes of it, as it would have at its response.
            const Navigation started = link->Recall(*refused, *refused);
            // Only the address survives a held-back request, so the method is given as GET. The
            // handler's result isn't looked at, because the load has already failed and there is
            // nothing left to stop; -3 is also the code LoadErrorCode gives a cancelled load.
            Request r{*refused, "GET"};
            link->handler_->OnBeforeBrowse(b, link->Main(b), r, started.user_gesture, started.redirect);
            link->handler_->OnLoadError(b, link->Main(b), -3, "Navigation refused", *refused);
            return TRUE;
        }
        link->handler_->OnLoadError(b, link->Main(b), LoadErrorCode(error), error ? Text(error->message) : "",
                                    Text(failing_uri));
        return TRUE;  // no built-in error page: the control shows what it wants
    }

    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
        auto* link = Of(self);
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        bool suppress = false;
        // WebKit's default-text getter accepts only a prompt, so the type is checked first and
        // other dialogs pass an empty string.
        if (auto b = link->browser_.lock())
            link->handler_->OnJSDialog(b, Text(webkit_web_view_get_uri(link->view_)), static_cast<int>(type),
                                       Text(webkit_script_dialog_get_message(dialog)),
                                       type == WEBKIT_SCRIPT_DIALOG_PROMPT
                                           ? Text(webkit_script_dialog_prompt_get_default_text(dialog))
                                           : std::string(),
                                       suppress);
        // Without suppression WebKit shows its own dialog. Otherwise the answers below are given
        // and TRUE says that the dialog was dealt with.
        if (!suppress) return FALSE;
        // Nothing is shown: confirm answers false, prompt null; leaving a page is allowed.
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit,
                                  gpointer self) {
        auto* link = Of(self);
        auto b = link->browser_.lock();
        if (!b) return FALSE;
        ContextMenuParams params;
        const guint context = webkit_hit_test_result_get_context(hit);
        // Flags add up: a picture inside a link has at least the link and the media flag. Images,
        // video and audio share the media flag.
        if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT) params.type_flags |= CM_TYPEFLAG_PAGE;
        if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK) params.type_flags |= CM_TYPEFLAG_LINK;
        if (context & (WEBKIT_HIT_TEST_RESULT_CONTEXT_IMAGE | WEBKIT_HIT_TEST_RESULT_CONTEXT_MEDIA))
            params.type_flags |= CM_TYPEFLAG_MEDIA;
        if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION) params.type_flags |= CM_TYPEFLAG_SELECTION;
        if (context & WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE) params.type_flags |= CM_TYPEFLAG_EDITABLE;
        params.link_url = Text(webkit_hit_test_result_get_link_uri(hit));
        params.source_url = Text(webkit_hit_test_result_get_image_uri(hit));
        // An image address comes first; the address of a video or sound is used only when there is
        // none.
        if (params.source_url.empty()) params.source_url = Text(webkit_hit_test_result_get_media_uri(hit));
        gdouble x = 0, y = 0;
        if (event && gdk_event_get_coords(event, &x, &y)) {
            params.x = static_cast<int32_t>(x);
            params.y = static_cast<int32_t>(y);
        }
        std::vector<std::string> labels;
        std::vector<WebKitContextMenuItem*> items;
        for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
            items.push_back(item);
            // A label is the item's stock action number as text. Labels and items are filled in
            // step, so an index from the model points at the matching WebKit item.
            labels.push_back(std::to_string(static_cast<int>(webkit_context_menu_item_get_stock_action(item))));
        }
        ContextMenuModel model(std::move(labels));
        link->handler_->OnBeforeContextMenu(b, link->Main(b), params, model);
        // An untouched model leaves WebKit's menu as it was built, with no rebuilding.
        if (!model.changed()) return FALSE;
        if (model.GetCount() == 0) {
            webkit_context_menu_remove_all(menu);
            return TRUE;  // an emptied menu is not shown
        }
        std::vector<WebKitContextMenuItem*> kept;
        // The menu drops its references in remove_all, so each kept item is referenced first and
        // released after it is appended again. With items A, B, C and indices 2, 0 the new menu is
        // C, A.
        for (size_t index : model.original_indices())
            kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(items[index])));
        webkit_context_menu_remove_all(menu);
        for (auto* item : kept) {
            webkit_context_menu_append(menu, item);
            g_object_unref(item);
        }
        return FALSE;
    }

    static gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
        auto* link = Of(self);
        auto b = link->browser_.lock();
        if (!b) return FALSE;
        std::vector<std::string> filters;
        // WebKit returns null when the page asks for no particular type, which leaves the filters
        // empty; otherwise the array ends with a null entry.
        if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
            for (const gchar* const* t = types; *t; ++t) filters.push_back(*t);
        const FileDialogMode mode = webkit_file_chooser_request_get_select_multiple(request) ? FILE_DIALOG_OPEN_MULTIPLE
                                                                                              : FILE_DIALOG_OPEN;
        std::string default_path;
        if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request))
            if (*selected) default_path = selected[0];
        // A handler that returns true has to hold on to this answer until the user has chosen.
        // When the last holder drops it unanswered, its destructor cancels the request.
        auto answer = std::make_shared<FileChooserAnswer>(request);
        if (link->handler_->OnFileDialog(b, mode, "", default_path, filters, 0, answer)) return TRUE;
        // The handler declined, so the answer is marked as given; otherwise its destructor would
        // cancel the request that WebKit's chooser is about to serve.
        answer->Release();
        return FALSE;  // WebKit's own chooser
    }

    static gboolean OnKey(WebKitWebView*, GdkEventKey* event, gpointer self) {
        auto* link = Of(self);
        auto b = link->browser_.lock();
        if (!b) return FALSE;
        KeyEvent key;
        key.type = event->type == GDK_KEY_PRESS ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
        key.windows_key_code = platform::KeysymToVirtualKey(event->keyval);
        // The virtual key has to be worked out first, because the flags depend on it as well as on
        // the event's state.
        key.modifiers = KeyFlags(event, key.windows_key_code);
        key.native_key_code = event->hardware_keycode;
        key.is_system_key = (event->state & GDK_MOD1_MASK) != 0;
        bool shortcut = false;
        // Only the returned value decides: true keeps the key from the page, false lets WebKit
        // handle it as usual.
        return link->handler_->OnPreKeyEvent(b, key, event, &shortcut) ? TRUE : FALSE;
    }

    // One OnDragEnter per drag, once its uri-list is here; until then the drag is neither
    // accepted nor shown to the page.
    enum class DragState { kFetching, kRefused, kAccepted };

    // Releases the context and any drop still waiting on it. The drag state is left alone, since
    // it means something only together with a context.
    void ForgetDrag() {
        if (drag_context_) g_object_unref(drag_context_);
        drag_context_ = nullptr;
        pending_drop_.reset();
    }

    void Decide(GdkDragContext* context, const DragData& data) {
        auto b = browser_.lock();
        // The handler returns true to refuse the drag. With no browser left there is nobody to
        // ask, and the drag is refused.
        const bool refused =
            b ? handler_->OnDragEnter(b, data, DragOperations(gdk_drag_context_get_actions(context))) : true;
        drag_state_ = refused ? DragState::kRefused : DragState::kAccepted;
    }

    static gboolean OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
        auto* link = Of(self);
        // Motion is signalled again and again during one drag, and a different context marks a new
        // one. Holding a reference keeps the old context's address from being reused, which would
        // make a new drag look like the old.
        if (context != link->drag_context_) {
            link->ForgetDrag();
            link->drag_context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
            if (Offers(context, kUriList)) {
                // The state is set before the data is requested, because OnDragDataReceived
                // ignores anything that arrives in another state.
                link->drag_state_ = DragState::kFetching;
                gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
            } else {
                // With no uri-list there is nothing to fetch, so the handler is asked at once and
                // is told only whether text or HTML is on offer.
                DragData data;
                data.is_fragment = Offers(context, "text/html") || Offers(context, "text/plain") ||
                                   Offers(context, "UTF8_STRING");
                link->Decide(context, data);
            }
        }
        if (link->drag_state_ == DragState::kAccepted) return FALSE;  // WebKit's own handling
        (void)x;
        (void)y;
        // An empty action tells the source that nothing can be dropped here for now, and TRUE
        // keeps the motion from WebKit. Both hold while the list is being fetched and after a
        // refusal.
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }

    static void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                   guint, guint, gpointer self) {
        auto* link = Of(self);
        // After acceptance WebKit fetches data through this same signal; those deliveries have to
        // pass through untouched.
        if (context != link->drag_context_ || link->drag_state_ != DragState::kFetching) return;
        // Our own fetch: WebKit never asked for it.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        gchar** uris = gtk_selection_data_get_uris(data);
        link->Decide(context, DragDataFromUris(uris));
        g_strfreev(uris);
        // The user let go before the list came. The motion is replayed before the drop so that
        // WebKit sees the usual order: OnDragMotion and OnDragDrop now find the same context in
        // the accepted state, return FALSE and leave both to WebKit. The pending drop is cleared
        // first, so it can't be replayed twice.
        if (auto drop = link->pending_drop_) {
            link->pending_drop_.reset();
            if (link->drag_state_ == DragState::kAccepted) {
                gboolean handled = FALSE;
                g_signal_emit_by_name(widget, "drag-motion", context, drop->x, drop->y, drop->time, &handled);
                g_signal_emit_by_name(widget, "drag-drop", context, drop->x, drop->y, drop->time, &handled);
            } else {
                // OnDragDrop has already claimed this drop, so the drag must be ended here as
                // unsuccessful; the source would otherwise keep waiting.
                gtk_drag_finish(context, FALSE, FALSE, drop->time);
            }
        }
    }

    static gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
        auto* link = Of(self);
        if (context != link->drag_context_) return FALSE;
        switch (link->drag_state_) {
            case DragState::kAccepted:
                return FALSE;
            case DragState::kFetching:
                // TRUE claims the drop while the handler's verdict is still open. The position and
                // time are kept for OnDragDataReceived, which either replays the drop or ends the
                // drag.
                link->pending_drop_ = Drop{x, y, time};
                return TRUE;
            case DragState::kRefused:
                gtk_drag_finish(context, FALSE, FALSE, time);
                return TRUE;
        }
        return FALSE;
    }

    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        auto* link = Of(self);
        // Stands for any reason the switch doesn't list.
        TerminationStatus status = TS_ABNORMAL_TERMINATION;
        switch (reason) {
            case WEBKIT_WEB_PROCESS_CRASHED: status = TS_PROCESS_CRASHED; break;
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: status = TS_PROCESS_OOM; break;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: status = TS_PROCESS_WAS_KILLED; break;
        }
        if (auto b = link->browser_.lock()) link->handler_->OnRenderProcessTerminated(b, status);
    }

    struct Drop {
        gint x, y;
        guint time;
    };

    // The navigations asked about lately, newest last: what the responses come back for.
    struct Navigation {
        std::string url;
        bool user_gesture = false;
        bool redirect = false;
    };
    void Remember(std::string url, bool user_gesture, bool redirect) {
        constexpr size_t kKept = 32;
        // Not every navigation gets a response, so old records would pile up. The list holds 32;
        // the 33rd pushes out the oldest.
        if (navigations_.size() >= kKept) navigations_.erase(navigations_.begin());
        navigations_.push_back(Navigation{std::move(url), user_gesture, redirect});
    }
    // The newest navigation to either address, taken out; none: a navigation nobody started.
    Navigation Recall(const std::string& request_url, const std::string& response_url) {
        // Searching from the back finds the latest of several navigations to one address. Taking
        // the record out keeps its gesture from being credited to a later load.
        for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
            if (it->url != request_url && it->url != response_url) continue;
            Navigation found = *it;
            // A reverse iterator's base is one element further on, so the step comes first: for
            // the last of three records, next(it).base() points at index 2, the record itself. The
            // copy above is needed because erasing destroys it.
            navigations_.erase(std::next(it).base());
            return found;
        }
        return Navigation{};
    }

    // Weak because the browser is given this link as its client; a shared pointer back would keep
    // both alive forever.
    std::weak_ptr<WebViewBrowser> browser_;
    std::shared_ptr<BrowserHandler> handler_;
    WebKitWebView* view_;
    std::vector<gulong> signals_;
    bool load_failed_ = false;
    GdkDragContext* drag_context_ = nullptr;
    DragState drag_state_ = DragState::kRefused;
    std::optional<Drop> pending_drop_;
    std::vector<Navigation> navigations_;
};

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download may have no view, and a view may have no link; both cases end in null and the
    // download is left to WebKit's defaults.
    auto* link = view ? static_cast<HandlerLink*>(g_object_get_data(G_OBJECT(view), kClientKey)) : nullptr;
    if (!link) return;  // not a handler's browser
    link->WatchDownload(download);
}

}  // namespace

std::shared_ptr<WebViewBrowser> CreateBrowser(const std::shared_ptr<BrowserHandler>& handler, const std::string& url) {
    WebKitWebView* view = CreateWebView();
    if (!view) return nullptr;
    // A new widget starts with a floating reference. Sinking it gives this function a real one for
    // the length of AttachBrowser; when that returns null for want of a handler, the unref below
    // lets the view go.
    g_object_ref_sink(view);
    auto browser = AttachBrowser(handler, view, url);
    g_object_unref(view);
    return browser;
}

std::shared_ptr<WebViewBrowser> AttachBrowser(const std::shared_ptr<BrowserHandler>& handler, WebKitWebView* view,
                                              const std::string& url) {
    if (!view || !handler) return nullptr;
    auto browser = WebViewBrowser::Create(view);
    browser->SetClient(std::make_unique<HandlerLink>(browser, handler));
    // Runs inside this call, so the handler has the browser before the caller gets the returned
    // pointer. An empty address loads nothing and leaves the first load to a later LoadUrl.
    handler->OnAfterCreated(browser);
    if (!url.empty()) browser->LoadUrl(url);
    return browser;
}

// Maps GLib and WebKit errors to the handler's numbers: -3 for cancelled, -6 for not found, -102
// for a refused connection, -105 for an unknown host, and -2 for the rest, a null error included.
// The domain is checked along with the code because different domains reuse the same code values.
int LoadErrorCode(const GError* error) {
    if (!error) return -2;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return -3;
        if (error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) return -6;
    }
    // A load stopped by a policy decision, as when a response is turned into a download, counts as
    // cancelled and not as a failure.
    if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return -3;
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CANCELLED) return -3;
        if (error->code == G_IO_ERROR_NOT_FOUND) return -6;
        if (error->code == G_IO_ERROR_CONNECTION_REFUSED) return -102;
        if (error->code == G_IO_ERROR_HOST_NOT_FOUND) return -105;
    }
    if (error->domain == G_RESOLVER_ERROR && error->code == G_RESOLVER_ERROR_NOT_FOUND) return -105;
    return -2;
}

// Levels outside 0 to 4 also come out as info, so a message is never lost for an unknown level.
int ConsoleLevel(unsigned webkit_level) {
    // The web process sends WebKitConsoleMessageLevel: info 0, log 1, warning 2, error 3, debug 4.
    switch (webkit_level) {
        case 4: return LOGSEVERITY_VERBOSE;
        case 2: return LOGSEVERITY_WARNING;
        case 3: return LOGSEVERITY_ERROR;
        default: return LOGSEVERITY_INFO;  // log and info
    }
}

}  // namespace vux_comp
