#include "browser/engine/web_view_browser.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>

#include "browser/bridge/own_pages.h"
#include "browser/bridge/page_text.h"
#include "browser/engine/cef_manager.h"
#include "browser/transfer/download_tasks.h"
#include "browser/wire/message_codec.h"
#include "platform/gtk/desktop_open.h"
#include "platform/trace.h"

namespace vux_comp {

WebKitWebView* CreateWebView() {
    WebKitWebContext* context = CefManager::GetInstance()->web_context();
    if (!context) return nullptr;
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    ApplyViewSettings(view);
    return view;
}

namespace {

// Types the engine shows without running any script of the document.
bool IsInertDocumentType(const char* mime) {
    if (!mime) return false;
    gchar* lower = g_ascii_strdown(mime, -1);
    const std::string type = lower;
    g_free(lower);
    auto starts = [&](const char* prefix) { return type.rfind(prefix, 0) == 0; };
    if (type == "image/svg+xml") return false;
    return starts("image/") || starts("audio/") || starts("video/") || type == "text/plain";
}

gboolean RefuseForeignFileDocuments(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = webkit_uri_response_get_uri(response);
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0 || IsOwnPage(uri)) return FALSE;
    if (IsInertDocumentType(webkit_uri_response_get_mime_type(response))) return FALSE;
    platform::Trace(std::string("embedded browser: refused a file page outside the application's pages: ") +
                    WellFormedUtf8(uri) + "\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Set on the view from the commit of a main-frame document until the user can use it: until its
// parser is done (its scripts have run, its fields are there), the user types in it or its load
// ends. Only a load cut in that span cut the document itself; a picture, a script, a style sheet,
// a request or a frame that the engine stops later leaves the document, and what the user typed
// in it, as it is.
constexpr char kDocumentPendingKey[] = "kesto-document-pending";
// Set on the view when the engine stopped one of the loads of a document not yet usable: it does
// so before a new main-frame navigation starts, one that is refused after all too, and the
// document then never completes. Cleared with every navigation the engine asks about.
constexpr char kLoadCutKey[] = "kesto-load-cut";

// Our pages' top document tells the view when its parser is done, from a script world of its own
// that no page script reaches. The engine ends the parser when it stops the page's loads, too: a
// script the parser waited for that neither ran nor failed was cut, and the document with it.
constexpr char kViewWorld[] = "kesto-view";
constexpr char kDocumentReadyHandler[] = "kestoDocumentReady";
constexpr char kDocumentReadyScript[] = R"JS((function () {
  var settled = new WeakSet();
  var mark = function (e) { settled.add(e.target); };
  document.addEventListener('load', mark, true);
  document.addEventListener('error', mark, true);
  document.addEventListener('DOMContentLoaded', function () {
    var scripts = document.scripts;
    for (var i = 0; i < scripts.length; ++i)
      if (scripts[i].src && !scripts[i].async && !settled.has(scripts[i])) return;
    window.webkit.messageHandlers.kestoDocumentReady.postMessage(0);
  });
})();)JS";

void OnResourceFailed(WebKitWebResource* resource, GError* error, gpointer view) {
    const char* uri = webkit_web_resource_get_uri(resource);
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    if (uri && g_str_has_prefix(uri, kRefusedScheme)) return;
    if (!g_object_get_data(G_OBJECT(view), kDocumentPendingKey)) return;
    g_object_set_data(G_OBJECT(view), kLoadCutKey, GINT_TO_POINTER(1));
}

void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
    g_signal_connect_object(resource, "failed", G_CALLBACK(&OnResourceFailed), view, static_cast<GConnectFlags>(0));
}

// The back/forward list holds the main frame's addresses: an entry that a frame made carries
// the address of the page around it.
bool IsMainFrameEntry(WebKitWebView* view, const char* uri) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    auto same = [uri](gpointer item) {
        return item && g_strcmp0(webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item)), uri) == 0;
    };
    bool found = same(webkit_back_forward_list_get_current_item(list));
    for (GList* items :
         {webkit_back_forward_list_get_back_list(list), webkit_back_forward_list_get_forward_list(list)}) {
        for (GList* i = items; i; i = i->next) found = found || same(i->data);
        g_list_free(items);
    }
    return found;
}

// The engine asks about a navigation before it knows which frame goes, and stops the page's
// loads and requests before the web process can refuse the main frame's request. A window asked
// for leaves the page alone, and reaches the same rule (the popup road).
constexpr char kOutsideLinksScript[] = R"JS((function () {
  var open = window.open;
  addEventListener('click', function (e) {
    if (e.defaultPrevented || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey || !e.target.closest) return;
    var link = e.target.closest('a[href], area[href]');
    if (!link || link.hasAttribute('download')) return;
    var base = document.querySelector('base[target]');
    var target = (link.getAttribute('target') || (base ? base.getAttribute('target') : '') || '').toLowerCase();
    if (['', '_self', '_top', '_parent'].indexOf(target) < 0) return;
    if (['http:', 'https:', 'mailto:'].indexOf(link.protocol) < 0) return;
    e.preventDefault();
    open.call(window, link.href);
  });
})();)JS";

// A script of the view for our pages' top frame, run before the document's own, in the world
// `world` (none: the page's own).
void AddOwnPagesScript(WebKitWebView* view, const char* source, const char* world) {
    gchar* folder = g_filename_to_uri(OwnPagesFolder().c_str(), nullptr, nullptr);
    if (!folder) return;
    const std::string pattern = std::string(folder) + "/*";
    g_free(folder);
    const gchar* allow[] = {pattern.c_str(), nullptr};
    const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, world, allow,
                                                 nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, allow, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

void OnDocumentReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    g_object_set_data(G_OBJECT(view), kDocumentPendingKey, nullptr);
}

// The engine's pattern for every address of `origin` ("scheme://host[:port]"): its patterns name
// no port, so the host's other ports match too. None for an origin it cannot name.
std::string CorsPattern(const std::string& origin) {
    const size_t scheme_end = origin.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return std::string();
    std::string host = origin.substr(scheme_end + 3);
    host = host.substr(0, host.find('/'));
    if (host.empty() || host.front() == '[') return std::string();
    host = host.substr(0, host.find(':'));
    if (host.empty() || host.find('*') != std::string::npos) return std::string();
    return origin.substr(0, scheme_end) + "://" + host + "/*";
}

}  // namespace

// Web security stays on, so that the same-origin policy holds between the application's pages
// and every other document: a foreign frame can neither reach into our pages' windows nor run
// script there, nor take their focus, keys or gestures. Our pages never get universal access
// (the engine then lets every frame take the focus and spend the user's gestures): file access
// lets them script their own frames, and the service's origin is the one other origin they read
// without its consent. File pages share that access, so a file page from outside the resources
// folder that could run script (HTML, SVG, XML) is never shown at all.
void ApplyViewSettings(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_disable_web_security(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    const std::string service = CorsPattern(ApiOrigin());
    const gchar* allowlist[] = {service.c_str(), nullptr};
    webkit_web_view_set_cors_allowlist(view, service.empty() ? nullptr : allowlist);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&RefuseForeignFileDocuments), nullptr);
    webkit_settings_set_default_charset(settings, "utf-8");
    // A page restored from the back/forward cache gets no new page object, so the functions it
    // registered, dropped when it was left, would never come back.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // window.open reaches the browser handler, which loads the address in place.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_web_view_set_zoom_level(view, 1.0);
}

std::shared_ptr<WebViewBrowser> WebViewBrowser::Create(WebKitWebView* view) {
    return std::shared_ptr<WebViewBrowser>(new WebViewBrowser(view));
}

WebViewBrowser::WebViewBrowser(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    handler_ = g_signal_connect(view_, "user-message-received", G_CALLBACK(&WebViewBrowser::OnUserMessage), this);
    // The page asked to close (window.close(), or a close that its "beforeunload" allowed).
    close_handler_ = g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
        static_cast<WebViewBrowser*>(self)->CloseBrowser(true);
    }), this);
    input_handler_ = g_signal_connect(view_, "event", G_CALLBACK(&WebViewBrowser::OnInput), this);
    // Input held for a web process that is gone, or for the page before, is not for the next.
    process_handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int,
                                                                                         gpointer self) {
        static_cast<WebViewBrowser*>(self)->hand_over_.WebProcessGone();
    }), this);
    // Nor for a page whose load started: the held input was made before it began.
    page_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e,
                                                                            gpointer self) {
        HandOver& hand_over = static_cast<WebViewBrowser*>(self)->hand_over_;
        if (e == WEBKIT_LOAD_STARTED) hand_over.NewPageLoading();
        if (e == WEBKIT_LOAD_COMMITTED) hand_over.NewPage();
        if (e == WEBKIT_LOAD_FINISHED) hand_over.LoadEnded();
    }), this);
    returned_keys_ = std::make_unique<ReturnedKeys>(view_);
}

WebViewBrowser::~WebViewBrowser() {
    client_.reset();
    // A destroyed view has lost its handlers already.
    for (unsigned long id :
         {handler_, close_handler_, input_handler_, process_handler_, page_handler_, load_handler_, history_handler_,
          resource_handler_})
        if (id && g_signal_handler_is_connected(view_, id)) g_signal_handler_disconnect(view_, id);
    if (wait_bound_) g_source_remove(wait_bound_);
    g_object_unref(view_);
}

void WebViewBrowser::LoadUrl(const std::string& url) {
    if (!closed_) webkit_web_view_load_uri(view_, url.c_str());
}

void WebViewBrowser::LoadHtml(const std::string& html, const std::string& address) {
    if (!closed_) webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), address.c_str());
}

void WebViewBrowser::Reload() {
    if (!closed_) webkit_web_view_reload(view_);
}

void WebViewBrowser::WasHidden(bool hidden) {
    if (!closed_) gtk_widget_set_visible(GTK_WIDGET(view_), !hidden);
}

namespace {

// Set on a key event the view handed the engine: one that comes back is one the page left
// unhandled, on its way to the widgets around the view, and goes on at once.
constexpr gint8 kHandedMark = 0x40;

std::optional<InputKind> KindOf(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS: return InputKind::kKey;
        case GDK_KEY_RELEASE: return InputKind::kKeyRelease;
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_TOUCH_BEGIN: return InputKind::kPress;
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL: return InputKind::kRelease;
        case GDK_MOTION_NOTIFY: return InputKind::kMove;
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_TOUCH_UPDATE: return InputKind::kCrossing;
        case GDK_SCROLL: return InputKind::kWheel;
        default: return std::nullopt;
    }
}

bool IsTab(const GdkEvent* event) {
    const guint keyval = event->key.keyval;
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

bool IsKeyEvent(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

UserInput MakeInput(const GdkEvent* event, InputKind kind) {
    UserInput input;
    input.kind = kind;
    if (IsKeyEvent(event)) {
        input.tab = IsTab(event);
        input.time = event->key.time;
        input.code = event->key.hardware_keycode;
        input.keyval = event->key.keyval;
        input.state = event->key.state;
    }
    input.repeated = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
    if (kind == InputKind::kPress) gdk_event_get_coords(event, &input.x, &input.y);
    input.event = std::shared_ptr<void>(gdk_event_copy(event), [](void* e) { gdk_event_free(static_cast<GdkEvent*>(e)); });
    return input;
}

}  // namespace

// The view hands the engine the user's input through the hand-over (hand_over.h), which holds
// what must wait. Just before each key or press the web process takes the keyboard from a
// foreign document that the user did not press; the gesture of that key or press counts only
// from the answer to that on, so the handlers of the document losing the keyboard cannot spend it.
int WebViewBrowser::OnInput(void*, void* event_data, void* data) {
    auto* self = static_cast<WebViewBrowser*>(data);
    auto* event = static_cast<GdkEvent*>(event_data);
    const std::optional<InputKind> kind = KindOf(event);
    if (!kind) return FALSE;
    const bool key = IsKeyEvent(event);
    if (key && (event->key.send_event & kHandedMark)) return FALSE;
    // Given back by the hand-over, which has done what it takes before.
    if (self->replaying_) return FALSE;
    // A view that never loaded has no web process to wait for.
    if (self->closed_ || !webkit_web_view_get_uri(self->view_)) {
        self->Handed(event, false);
        return FALSE;
    }
    if (self->hand_over_.Offer(MakeInput(event, *kind)) == HandOver::Decision::kHeld) return TRUE;
    if (key) event->key.send_event |= kHandedMark;
    self->Handed(event, *kind == InputKind::kKey || *kind == InputKind::kPress);
    return FALSE;
}

void WebViewBrowser::Check(const UserInput& input, unsigned releases) {
    if (closed_) return;
    const bool press = input.kind == InputKind::kPress;
    // Tab moves the focus, into a foreign frame too: it lends that frame no gesture.
    const bool gesture = press || !input.tab;
    gesture_unspent_ = false;
    struct Answer {
        std::weak_ptr<WebViewBrowser> browser;
        unsigned generation;
        bool gesture;
    };
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kInputMessage, g_variant_new("(bddu)", press, input.x, input.y, releases)), nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (reply) g_object_unref(reply);
            auto self = answer->browser.lock();
            if (self && self->check_generation_ == answer->generation && answer->gesture) self->gesture_unspent_ = true;
        },
        new Answer{weak_from_this(), ++check_generation_, gesture});
}

// `checked`: its gesture counts once the keyboard check before it answered (Check).
void WebViewBrowser::Handed(void* event_data, bool checked) {
    auto* event = static_cast<GdkEvent*>(event_data);
    switch (event->type) {
        case GDK_KEY_PRESS:
            // A document the user types in is in use, whatever its parser still waits for.
            g_object_set_data(G_OBJECT(view_), kDocumentPendingKey, nullptr);
            if (!checked && !IsTab(event)) gesture_unspent_ = true;
            break;
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            if (!checked) gesture_unspent_ = true;
            break;
        default:
            break;
    }
}

void WebViewBrowser::Hand(const UserInput& input, bool again) {
    if (closed_) return;
    auto* event = static_cast<GdkEvent*>(input.event.get());
    if (IsKeyEvent(event)) {
        // The engine takes a key that goes again as a fresh one.
        if (again) returned_keys_->Forget(event);
        event->key.send_event |= kHandedMark;
    }
    Handed(event, input.kind == InputKind::kKey || input.kind == InputKind::kPress);
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    replaying_ = false;
}

// The engine takes the keyboard for the view when it gets a press: a press held takes it at
// once, so that the keys typed after it wait behind it instead of going to the widgets around
// the view.
void WebViewBrowser::TakeKeyboard() {
    if (!closed_ && !gtk_widget_has_focus(GTK_WIDGET(view_))) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// A key met a foreign frame that took the focus after the check: the web process stopped it and
// gave the keyboard back. Its gesture is not the frame's to spend as it loses the keyboard.
void WebViewBrowser::OnStrayKey() {
    gesture_unspent_ = false;
    ++check_generation_;
}

void WebViewBrowser::Ask(unsigned ticket, bool rendering, bool take) {
    if (closed_) return;
    struct Asked {
        std::weak_ptr<WebViewBrowser> browser;
        unsigned ticket;
    };
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kInputHandledMessage, g_variant_new("(bb)", rendering, take)), nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
            // An error (no extension, a web process gone) ends the wait as well.
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            guint32 caught = 0, again = 0;
            gboolean rendered = TRUE;
            if (GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr) {
                if (g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) g_variant_get(params, "(uu)", &caught, &again);
                if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &rendered);
            }
            if (reply) g_object_unref(reply);
            // The hand-over may give the view input whose handlers drop the browser.
            if (auto self = asked->browser.lock())
                self->hand_over_.Answered(asked->ticket, reply != nullptr, caught, again, rendered);
        },
        new Asked{weak_from_this(), ticket});
}

void WebViewBrowser::SetBound(unsigned ms) {
    if (wait_bound_) g_source_remove(wait_bound_);
    wait_bound_ = ms ? g_timeout_add(ms, &WebViewBrowser::OnWaitBound, this) : 0;
}

int WebViewBrowser::OnWaitBound(void* data) {
    auto* self = static_cast<WebViewBrowser*>(data);
    self->wait_bound_ = 0;
    auto keep = self->shared_from_this();
    self->hand_over_.BoundRanOut();
    return G_SOURCE_REMOVE;
}

bool WebViewBrowser::OpenOutside(const std::string& url) {
    if (!gesture_unspent_) return false;
    gesture_unspent_ = false;
    return platform::gtk::OpenWebLink(url);
}

void WebViewBrowser::KeepMainFrameOnOwnPages() {
    if (closed_) return;
    if (!load_handler_) {
        load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e,
                                                                                gpointer self) {
            static_cast<WebViewBrowser*>(self)->OnMainFrameLoad(e);
        }), this);
        history_handler_ = g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebViewBrowser::OnHistoryStep), this);
        resource_handler_ =
            g_signal_connect(view_, "resource-load-started", G_CALLBACK(&OnResourceLoadStarted), nullptr);
        AddOwnPagesScript(view_, kOutsideLinksScript, nullptr);
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
        g_signal_connect_object(content, (std::string("script-message-received::") + kDocumentReadyHandler).c_str(),
                                G_CALLBACK(&OnDocumentReady), view_, static_cast<GConnectFlags>(0));
        webkit_user_content_manager_register_script_message_handler_in_world(content, kDocumentReadyHandler,
                                                                             kViewWorld);
        AddOwnPagesScript(view_, kDocumentReadyScript, kViewWorld);
    }
    // A view that never loaded has no web process yet; a message would start one for nothing.
    if (webkit_web_view_get_uri(view_)) TellOwnPagesOnly();
}

// Our pages never walk the history, and the user has nothing to walk it with: a step of the main
// frame comes from a document, a foreign one maybe, and would load one of our pages again (losing
// what the user typed) or show a foreign entry. Only the return to our page steps back.
int WebViewBrowser::OnHistoryStep(WebKitWebView*, WebKitPolicyDecision* decision, int type, void* data) {
    auto* self = static_cast<WebViewBrowser*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    GObject* view = G_OBJECT(self->view_);
    const bool cut = g_object_get_data(view, kLoadCutKey) != nullptr;
    g_object_set_data(view, kLoadCutKey, nullptr);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !IsMainFrameEntry(self->view_, uri)) return FALSE;
    if (!self->return_step_.empty() && self->return_step_ == uri) {
        self->return_step_.clear();
        return FALSE;
    }
    platform::Trace(std::string("embedded browser: refused a history navigation of the main frame to ") +
                    WellFormedUtf8(std::string(uri).substr(0, 200)) + "\n");
    webkit_policy_decision_ignore(decision);
    // The engine stops the page's loads before it asks about a step.
    if (cut) self->ReloadCutPage("a refused history navigation");
    return TRUE;
}

void WebViewBrowser::OnMainFrameLoad(int event) {
    GObject* view = G_OBJECT(view_);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            load_committed_ = false;
            TellOwnPagesOnly();
            break;
        case WEBKIT_LOAD_COMMITTED:
            load_committed_ = true;
            g_object_set_data(view, kDocumentPendingKey, GINT_TO_POINTER(1));
            break;
        case WEBKIT_LOAD_FINISHED:
            return_step_.clear();  // asked about before the load started, or never taken
            if (load_committed_) g_object_set_data(view, kDocumentPendingKey, nullptr);
            if (!g_object_get_data(view, kLoadCutKey)) {
                // Ended without being cut: a later cut may load the page again.
                if (load_committed_) reloaded_cut_page_ = false;
            } else if (!load_committed_) {
                // A load that never showed anything (a refused navigation, mostly) stopped the page's own.
                g_object_set_data(view, kLoadCutKey, nullptr);
                ReloadCutPage("a navigation that showed nothing");
            }
            break;
        default:
            break;
    }
}

// Once until a load of the page ends uncut: a frame that cuts every load of the page cannot keep
// loading it.
void WebViewBrowser::ReloadCutPage(const char* cause) {
    if (reloaded_cut_page_) return;
    reloaded_cut_page_ = true;
    const char* uri = webkit_web_view_get_uri(view_);
    platform::Trace(std::string("embedded browser: ") + cause + " cut the loading of " +
                    WellFormedUtf8(std::string(uri ? uri : "").substr(0, 200)) + "; loading it again\n");
    webkit_web_view_reload(view_);
}

void WebViewBrowser::ReturnToPage(const std::string& url) {
    if (closed_) return;
    WebKitBackForwardListItem* back =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
    const char* back_uri = back ? webkit_back_forward_list_item_get_uri(back) : nullptr;
    if (back_uri && url == back_uri) {
        return_step_ = url;
        webkit_web_view_go_back(view_);
        return;
    }
    LoadUrl(url);
}

void WebViewBrowser::TellOwnPagesOnly() { Send(kOwnPagesOnlyMessage, g_variant_new_tuple(nullptr, 0)); }

void WebViewBrowser::CloseBrowser(bool force) {
    if (closed_) return;
    if (!force) {
        webkit_web_view_try_close(view_);
        return;
    }
    closed_ = true;
    auto keep = shared_from_this();
    // The engine fails the answers still owed while it destroys the view: nothing goes after them.
    hand_over_.WebProcessGone();
    if (client_) client_->OnClosing();
    client_.reset();
    message_sink_ = nullptr;
    console_sink_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(view_));
}

int WebViewBrowser::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, void* data) {
    auto* self = static_cast<WebViewBrowser*>(data);
    const std::string name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (name == kInputAstrayMessage) {
        self->OnStrayKey();
        return TRUE;
    }
    if (name == kConsoleMessage) {
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(uayayu)"))) {
            auto child = [params](gsize i) {
                GVariant* c = g_variant_get_child_value(params, i);
                return std::unique_ptr<GVariant, void (*)(GVariant*)>(c, g_variant_unref);
            };
            ConsoleLine line;
            line.level = g_variant_get_uint32(child(0).get());
            line.text = VariantBytes(child(1).get());
            line.source = VariantBytes(child(2).get());
            line.line = g_variant_get_uint32(child(3).get());
            if (self->console_sink_) self->console_sink_(line);
            return TRUE;
        }
    } else if (name == kFrameMessage) {
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(tayb)"))) {
            guint64 id = 0;
            gboolean present = FALSE;
            GVariant* name_bytes = nullptr;
            g_variant_get(params, "(t@ayb)", &id, &name_bytes, &present);
            if (present)
                self->frames_[static_cast<int64_t>(id)] = VariantBytes(name_bytes);
            else
                self->frames_.erase(static_cast<int64_t>(id));
            g_variant_unref(name_bytes);
            return TRUE;
        }
    } else if (name == kBatchMessage) {
        size_t dropped = 0;
        if (auto batch = DecodeBatch(params, &dropped)) {
            if (dropped)
                platform::Trace("embedded browser: ignored " + std::to_string(dropped) + " messages of a batch\n");
            auto keep = self->shared_from_this();
            for (const ProcessMessage& m : *batch) {
                if (!self->message_sink_) break;
                self->message_sink_(m);
            }
            return TRUE;
        }
    } else if (auto decoded = DecodeMessage(name, params)) {
        // The sink may drop the browser: keep it alive for the call.
        auto keep = self->shared_from_this();
        if (self->message_sink_) self->message_sink_(*decoded);
        return TRUE;
    }
    platform::Trace("embedded browser: ignored the message \"" + WellFormedUtf8(name.substr(0, 64)) + "\"\n");
    return FALSE;
}

int64_t WebViewBrowser::Identifier() const { return static_cast<int64_t>(webkit_web_view_get_page_id(view_)); }

std::optional<EngineFrame> WebViewBrowser::MainFrame() {
    const char* uri = webkit_web_view_get_uri(view_);
    return EngineFrame{-1, true, uri ? uri : "", "", shared_from_this()};
}

std::optional<EngineFrame> WebViewBrowser::FrameById(int64_t id) {
    if (id < 0) return MainFrame();
    auto it = frames_.find(id);
    if (it == frames_.end()) return std::nullopt;
    return EngineFrame{id, false, "", it->second, shared_from_this()};
}

std::optional<EngineFrame> WebViewBrowser::FrameByName(const std::string& name) {
    if (name.empty()) return MainFrame();
    for (const auto& [id, frame_name] : frames_)
        if (frame_name == name) return EngineFrame{id, false, "", frame_name, shared_from_this()};
    return std::nullopt;
}

// A closed view has no page left to tell (late replies are dropped).
bool WebViewBrowser::SendToRenderer(const ProcessMessage& message) {
    return !closed_ && Send(message.name, EncodeMessage(message));
}

bool WebViewBrowser::SendOwnedToRenderer(ProcessMessage message) {
    if (closed_) return false;
    const std::string name = message.name;
    return Send(name, EncodeMessage(std::move(message)));
}

bool WebViewBrowser::SendOwnedBatchToRenderer(std::vector<ProcessMessage> messages) {
    if (closed_) return false;
    if (messages.size() == 1) return SendOwnedToRenderer(std::move(messages[0]));
    if (messages.empty()) return true;
    return Send(kBatchMessage, EncodeBatch(std::move(messages)));
}

bool WebViewBrowser::Send(const std::string& name, GVariant* params) {
    if (!params) return false;
    WebKitUserMessage* msg = webkit_user_message_new(name.c_str(), params);
    webkit_web_view_send_message_to_page(view_, msg, nullptr, nullptr, nullptr);
    return true;
}

}  // namespace vux_comp
