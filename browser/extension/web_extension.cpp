// The web-process extension: gives every frame VuxCefWebInstance and carries the renderer half
// of the page bridge. WebKit loads it into each web process from the application's "cef"
// folder and hands it the application's version, so that a stale module installs nothing.

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "browser/bridge/client_app.h"
#include "browser/bridge/engine_seam.h"
#include "browser/bridge/own_pages.h"
#include "browser/bridge/page_text.h"
#include "browser/extension/focus_rule.h"
#include "browser/wire/message_codec.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

constexpr char kWellFormedKey[] = "kesto-well-formed";

struct FrameRecord {
    WebKitFrame* frame;  // weak: dropped from the table when finalised
    WebKitWebPage* page;
    guint64 page_id;
};

// A page's bridge messages not sent yet: those of one script turn go as one message.
struct Outbox {
    std::vector<ProcessMessage> messages;
    size_t bytes = 0;
};

// The process's state; web processes never unload the extension.
struct Extension {
    ClientApp app;
    WebKitWebExtension* extension = nullptr;
    WebKitScriptWorld* world = nullptr;
    std::map<int64_t, FrameRecord> frames;
    std::map<guint64, Outbox> outboxes;  // by page id
    guint flush_source = 0;  // set while a script turn has sent a bridge message
    std::set<guint64> own_pages_only;  // pages whose main frame stays on our pages
};
Extension* g_ext = nullptr;

void Trace(const std::string& text) { platform::Trace("web extension: " + text + "\n"); }

// ---------------------------------------------------------------------------------------------
// Script values and contexts over JavaScriptCore

class JscValue : public ScriptValue {
public:
    explicit JscValue(JSCValue* adopted) : v_(adopted) {}
    ~JscValue() override { g_object_unref(v_); }
    JscValue(const JscValue&) = delete;
    JscValue& operator=(const JscValue&) = delete;

    static ScriptValuePtr Adopt(JSCValue* v) { return v ? std::make_shared<JscValue>(v) : nullptr; }

    bool IsObject() const override { return jsc_value_is_object(v_); }
    bool IsString() const override { return jsc_value_is_string(v_); }
    bool IsFunction() const override { return jsc_value_is_function(v_); }
    bool IsUndefined() const override { return jsc_value_is_undefined(v_); }
    // JavaScriptCore stops a string at an unpaired surrogate and at a zero: the page's own
    // toWellFormed (captured at installation) mends the first, the byte form keeps the second.
    // The texts VuxCefWebInstance hands its natives come mended already.
    std::string StringValue() const override {
        JSCContext* ctx = jsc_value_get_context(v_);
        auto* well_formed =
            mended_ ? nullptr : static_cast<JSCValue*>(g_object_get_data(G_OBJECT(ctx), kWellFormedKey));
        JSCValue* text = nullptr;
        if (well_formed) {
            text = jsc_value_function_call(well_formed, JSC_TYPE_VALUE, v_, G_TYPE_NONE);
            if (jsc_context_get_exception(ctx)) {
                jsc_context_clear_exception(ctx);
                g_clear_object(&text);
            }
        }
        GBytes* bytes = jsc_value_to_string_as_bytes(text ? text : v_);
        if (text) g_object_unref(text);
        if (!bytes) return std::string();
        gsize n = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
        std::string out(data ? data : "", n);
        g_bytes_unref(bytes);
        return out;
    }
    JSCValue* get() const { return v_; }
    void MarkMended() { mended_ = true; }

private:
    JSCValue* v_;
    bool mended_ = false;
};

JSCValue* Raw(const ScriptValuePtr& v) { return v ? static_cast<JscValue&>(*v).get() : nullptr; }

// JavaScriptCore empties a text that is not UTF-8: ill-formed parts become U+FFFD first. The
// engine converts the bytes during the call, so they are lent, not copied.
JSCValue* NewJscString(JSCContext* ctx, const std::string& utf8) {
    std::string mended;
    const std::string& text = IsWellFormedUtf8(utf8) ? utf8 : (mended = WellFormedUtf8(utf8));
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    return v;
}

// JavaScriptCore makes a new wrapper object for a value that has none alive and drops it with
// its last reference. Answers of one batch look up and make the same few values again and
// again (JSON, JSON.parse, true, undefined): the batch keeps their wrappers.
class BatchWrappers {
public:
    BatchWrappers() { active_ = true; }
    ~BatchWrappers() {
        active_ = false;
        for (JSCValue* v : kept_) g_object_unref(v);
        kept_.clear();
    }
    BatchWrappers(const BatchWrappers&) = delete;
    BatchWrappers& operator=(const BatchWrappers&) = delete;

    static JSCValue* Keep(JSCValue* v) {
        constexpr size_t kMax = 32;
        if (active_ && v && kept_.size() < kMax && std::find(kept_.begin(), kept_.end(), v) == kept_.end())
            kept_.push_back(JSC_VALUE(g_object_ref(v)));
        return v;
    }

private:
    static inline bool active_ = false;
    static inline std::vector<JSCValue*> kept_;
};

class JscContext : public ScriptContext {
public:
    JscContext(JSCContext* ctx, int64_t frame_id) : ctx_(JSC_CONTEXT(g_object_ref(ctx))), frame_id_(frame_id) {}
    ~JscContext() override { g_object_unref(ctx_); }
    JscContext(const JscContext&) = delete;
    JscContext& operator=(const JscContext&) = delete;

    int64_t FrameId() const override { return frame_id_; }
    ScriptValuePtr JsonMember(const char* name) override {
        JSCValue* json = BatchWrappers::Keep(jsc_context_get_value(ctx_, "JSON"));
        JSCValue* member = jsc_value_is_object(json) ? jsc_value_object_get_property(json, name) : nullptr;
        g_object_unref(json);
        return JscValue::Adopt(BatchWrappers::Keep(member));
    }
    ScriptValuePtr NewString(const std::string& s) override { return JscValue::Adopt(NewJscString(ctx_, s)); }
    ScriptValuePtr NewBool(bool b) override {
        return JscValue::Adopt(BatchWrappers::Keep(jsc_value_new_boolean(ctx_, b)));
    }
    ScriptValuePtr NewMessageObject(const std::string& m) override {
        JSCValue* obj = jsc_value_new_object(ctx_, nullptr, nullptr);
        JSCValue* text = NewJscString(ctx_, m);
        jsc_value_object_set_property(obj, "message", text);
        g_object_unref(text);
        return JscValue::Adopt(obj);
    }
    ScriptResult Call(const ScriptValuePtr& f, const std::vector<ScriptValuePtr>& args) override {
        if (!f || !f->IsFunction()) return ScriptResult{nullptr, true, "TypeError: not a function"};
        std::vector<JSCValue*> raw;
        for (const auto& a : args) raw.push_back(Raw(a));
        jsc_context_clear_exception(ctx_);
        JSCValue* result = jsc_value_function_callv(Raw(f), raw.size(), raw.data());
        if (JSCException* e = jsc_context_get_exception(ctx_)) {
            char* text = jsc_exception_to_string(e);
            ScriptResult r{nullptr, true, text ? text : ""};
            g_free(text);
            jsc_context_clear_exception(ctx_);
            if (result) g_object_unref(result);
            return r;
        }
        if (result && jsc_value_is_undefined(result)) BatchWrappers::Keep(result);
        return ScriptResult{JscValue::Adopt(result), false, {}};
    }
    bool IsSame(const ScriptContext& other) const override {
        return ctx_ == static_cast<const JscContext&>(other).ctx_;
    }

private:
    JSCContext* ctx_;
    int64_t frame_id_;
};

// ---------------------------------------------------------------------------------------------
// Frames and pages

// A batch stops growing at these sizes; a large text goes on its own, without waiting.
constexpr size_t kBatchMessages = 512;
constexpr size_t kBatchBytes = 1u << 20;
constexpr size_t kLoneBytes = 64u * 1024u;

void Post(WebKitWebPage* page, const char* name, GVariant* params) {
    WebKitUserMessage* msg = webkit_user_message_new(name, params);
    webkit_web_page_send_message_to_view(page, msg, nullptr, nullptr, nullptr);
}

// Sends what the page's outbox holds: one message as it is, more as one batch.
void FlushOutbox(WebKitWebPage* page) {
    auto it = g_ext->outboxes.find(webkit_web_page_get_id(page));
    if (it == g_ext->outboxes.end()) return;
    std::vector<ProcessMessage> messages = std::move(it->second.messages);
    g_ext->outboxes.erase(it);
    if (messages.size() == 1) {
        const std::string name = messages[0].name;
        if (GVariant* params = EncodeMessage(std::move(messages[0]))) Post(page, name.c_str(), params);
    } else if (!messages.empty()) {
        Post(page, kBatchMessage, EncodeBatch(std::move(messages)));
    }
}

gboolean FlushOutboxes(gpointer) {
    g_ext->flush_source = 0;
    while (!g_ext->outboxes.empty()) {
        const guint64 id = g_ext->outboxes.begin()->first;
        if (WebKitWebPage* page = webkit_web_extension_get_page(g_ext->extension, id))
            FlushOutbox(page);
        else
            g_ext->outboxes.erase(id);
    }
    return G_SOURCE_REMOVE;
}

// Every other message of the page goes after the bridge messages it sent before.
void SendToViewNow(WebKitWebPage* page, const char* name, GVariant* params) {
    FlushOutbox(page);
    Post(page, name, params);
}

// The first bridge message of a script turn goes at once; the ones after it wait for the end
// of the turn (a source of the web process's loop), so that the calls a page makes at once
// cross as one message and a lone call waits for nothing.
bool SendToView(WebKitWebPage* page, ProcessMessage message) {
    if (!IsEncodable(message)) return false;
    const size_t bytes = message.TextBytes();
    if (!g_ext->flush_source || bytes >= kLoneBytes) {
        if (!g_ext->flush_source) g_ext->flush_source = g_idle_add_full(G_PRIORITY_HIGH, FlushOutboxes, nullptr, nullptr);
        const std::string name = message.name;
        SendToViewNow(page, name.c_str(), EncodeMessage(std::move(message)));
        return true;
    }
    Outbox& box = g_ext->outboxes[webkit_web_page_get_id(page)];
    box.messages.push_back(std::move(message));
    box.bytes += bytes;
    if (box.messages.size() >= kBatchMessages || box.bytes >= kBatchBytes) FlushOutbox(page);
    return true;
}

class ExtFrame : public RenderFrame {
public:
    // `document` names the document whose script runs (see NativeData); none: the frame's current one.
    ExtFrame(WebKitFrame* frame, WebKitWebPage* page, const std::string* document = nullptr)
        : frame_(WEBKIT_FRAME(g_object_ref(frame))), page_(WEBKIT_WEB_PAGE(g_object_ref(page))), document_(document) {}
    ~ExtFrame() override {
        g_object_unref(frame_);
        g_object_unref(page_);
    }
    ExtFrame(const ExtFrame&) = delete;
    ExtFrame& operator=(const ExtFrame&) = delete;

    int64_t Id() const override { return static_cast<int64_t>(webkit_frame_get_id(frame_)); }
    bool IsMain() const override { return webkit_frame_is_main_frame(frame_); }
    std::string Url() const override {
        if (document_) return *document_;
        const char* uri = webkit_frame_get_uri(frame_);
        return uri ? uri : "";
    }
    ScriptContextPtr Context() override {
        JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame_, g_ext->world);
        if (!ctx) return nullptr;
        auto c = std::make_shared<JscContext>(ctx, Id());
        g_object_unref(ctx);
        return c;
    }
    bool SendToBrowser(const ProcessMessage& m) override { return SendToView(page_, m); }
    bool SendOwnedToBrowser(ProcessMessage m) override { return SendToView(page_, std::move(m)); }

private:
    WebKitFrame* frame_;
    WebKitWebPage* page_;
    const std::string* document_;
};

class ExtBrowser : public RenderBrowser {
public:
    explicit ExtBrowser(WebKitWebPage* page) : page_(page) {}
    RenderFramePtr MainFrame() override {
        for (const auto& [id, record] : g_ext->frames)
            if (record.page == page_ && webkit_frame_is_main_frame(record.frame))
                return std::make_shared<ExtFrame>(record.frame, page_);
        return nullptr;
    }
    RenderFramePtr FrameById(int64_t id) override {
        auto it = g_ext->frames.find(id);
        if (it == g_ext->frames.end() || it->second.page != page_) return nullptr;
        return std::make_shared<ExtFrame>(it->second.frame, page_);
    }

private:
    WebKitWebPage* page_;
};

// ---------------------------------------------------------------------------------------------
// The page script object

enum class Native { kCall, kRegister, kFocus };

// Each document gets natives of its own, bound to the address the document had when they were
// installed: a call is the calling document's, never that of whatever the frame shows by the time
// it runs (a page being replaced keeps running script for a moment after its frame reports the
// next page's address).
struct NativeData {
    Native kind;
    int64_t frame_id;
    std::string document;
};

// The natives behind VuxCefWebInstance. They return nothing; errors are thrown.
void OnNative(GPtrArray* args, gpointer data) {
    const auto* d = static_cast<NativeData*>(data);
    JSCContext* ctx = jsc_context_get_current();
    auto it = g_ext->frames.find(d->frame_id);
    if (!ctx || it == g_ext->frames.end()) return;
    ExtFrame frame(it->second.frame, it->second.page, &d->document);
    const bool mended = g_object_get_data(G_OBJECT(ctx), kWellFormedKey) != nullptr;
    std::vector<ScriptValuePtr> values;
    for (guint i = 0; i < args->len; ++i) {
        auto value = std::make_shared<JscValue>(JSC_VALUE(g_object_ref(g_ptr_array_index(args, i))));
        if (mended) value->MarkMended();
        values.push_back(std::move(value));
    }

    if (d->kind == Native::kFocus) {
        g_ext->app.OnFocusedNodeChanged(frame, !values.empty() && jsc_value_to_boolean(Raw(values[0])));
        return;
    }
    auto context = std::make_shared<JscContext>(ctx, d->frame_id);
    std::string exception;
    g_ext->app.handler().Execute(d->kind == Native::kCall ? "call" : "register", &frame, context, values, exception);
    if (!exception.empty()) jsc_context_throw(ctx, exception.c_str());
}

JSCValue* NewNative(JSCContext* ctx, const char* name, Native kind, int64_t frame_id, const std::string& document) {
    auto* data = new NativeData{kind, frame_id, document};
    return jsc_value_new_function_variadic(ctx, name, G_CALLBACK(OnNative), data,
                                           [](gpointer p) { delete static_cast<NativeData*>(p); }, G_TYPE_NONE);
}

// Runs once per document, before any page script. The natives stay inside the closures. Texts
// reach them well-formed (mended in script, where it costs least; `wellFormed` is null where the
// engine lacks toWellFormed, and the natives then mend them).
constexpr char kInstallScript[] = R"JS((function (nativeCall, nativeRegister, nativeFocus, wellFormed) {
  var instance = {};
  var text = function (v) { return wellFormed && typeof v === 'string' ? wellFormed(v) : v; };
  (() => {
    instance.call = function (functionName, value, callback) {
      if (typeof value === 'function') {
        return nativeCall(text(functionName), value);
      }
      var json = JSON.stringify(value);
      return nativeCall(text(functionName), text(json), callback);
    };
    instance.register = function (functionName, callback) {
      return nativeRegister(text(functionName), callback);
    };
  })();
  var textTypes = ['', 'text', 'search', 'password', 'email', 'url', 'tel', 'number'];
  var editable = function (el) {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName === 'INPUT') return textTypes.indexOf(String(el.getAttribute('type') || '').toLowerCase()) >= 0;
    return false;
  };
  window.addEventListener('focusin', function (e) { nativeFocus(editable(e.target)); }, true);
  window.addEventListener('focusout', function (e) { if (!e.relatedTarget) nativeFocus(false); }, true);
  return instance;
}))JS";

void Install(WebKitFrame* frame) {
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, g_ext->world);
    if (!ctx) return;
    const int64_t id = static_cast<int64_t>(webkit_frame_get_id(frame));
    const char* uri = webkit_frame_get_uri(frame);
    const std::string document = uri ? uri : "";

    // Bound now, so that a page replacing toWellFormed or Function.prototype.call later changes nothing.
    JSCValue* well_formed = jsc_context_evaluate(
        ctx, "(function (f) { return typeof f === 'function' ? Function.prototype.call.bind(f) : null; })"
             "(String.prototype.toWellFormed)", -1);
    const bool have_well_formed = well_formed && jsc_value_is_function(well_formed);
    if (have_well_formed) g_object_set_data_full(G_OBJECT(ctx), kWellFormedKey, g_object_ref(well_formed), g_object_unref);

    JSCValue* factory = jsc_context_evaluate(ctx, kInstallScript, -1);
    JSCValue* natives[] = {NewNative(ctx, "call", Native::kCall, id, document),
                           NewNative(ctx, "register", Native::kRegister, id, document),
                           NewNative(ctx, "focus", Native::kFocus, id, document),
                           have_well_formed ? JSC_VALUE(g_object_ref(well_formed)) : jsc_value_new_null(ctx)};
    if (well_formed) g_object_unref(well_formed);
    JSCValue* instance = factory ? jsc_value_function_callv(factory, 4, natives) : nullptr;
    if (instance && jsc_value_is_object(instance)) {
        jsc_context_set_value(ctx, "VuxCefWebInstance", instance);
    } else {
        JSCException* e = jsc_context_get_exception(ctx);
        Trace(std::string("VuxCefWebInstance could not be installed: ") + (e ? jsc_exception_get_message(e) : "?"));
        jsc_context_clear_exception(ctx);
    }
    if (instance) g_object_unref(instance);
    for (JSCValue* n : natives) g_object_unref(n);
    if (factory) g_object_unref(factory);
    g_object_unref(ctx);
}

// "kesto.frame": lets the application find a frame by name, and know which frames exist.
void SendFrameState(WebKitWebPage* page, int64_t id, const std::string& name, bool present) {
    GVariant* children[] = {g_variant_new_uint64(static_cast<guint64>(id)), BytesVariant(name),
                            g_variant_new_boolean(present)};
    SendToViewNow(page, kFrameMessage, g_variant_new_tuple(children, 3));
}

std::string FrameName(WebKitFrame* frame) {
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, g_ext->world);
    if (!ctx) return std::string();
    JSCValue* name = jsc_context_evaluate(ctx, "window.name", -1);
    std::string out = name ? JscValue(name).StringValue() : std::string();
    jsc_context_clear_exception(ctx);
    g_object_unref(ctx);
    return out;
}

void OnFrameFinalized(gpointer data, GObject*) {
    const int64_t id = *static_cast<int64_t*>(data);
    delete static_cast<int64_t*>(data);
    if (!g_ext) return;
    auto it = g_ext->frames.find(id);
    if (it == g_ext->frames.end()) return;
    const guint64 page_id = it->second.page_id;
    g_ext->frames.erase(it);
    g_ext->app.OnContextReleased(id);
    if (WebKitWebPage* page = webkit_web_extension_get_page(g_ext->extension, page_id))
        SendFrameState(page, id, std::string(), false);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (world != g_ext->world) return;
    const int64_t id = static_cast<int64_t>(webkit_frame_get_id(frame));
    // A new document in this frame: the old one's callbacks and functions go.
    g_ext->app.OnContextReleased(id);
    if (!g_ext->frames.count(id)) {
        g_ext->frames[id] = FrameRecord{frame, page, webkit_web_page_get_id(page)};
        g_object_weak_ref(G_OBJECT(frame), OnFrameFinalized, new int64_t(id));
    }
    Install(frame);
    if (webkit_frame_is_main_frame(frame)) {
        AnswerWaitingInput(page);
        InstallFocusRule(page);
    } else {
        WatchFrameKeys(g_ext->extension, page, frame);
    }
    SendFrameState(page, id, FrameName(frame), true);
}

gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const std::string name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (name == kOwnPagesOnlyMessage) {
        g_ext->own_pages_only.insert(webkit_web_page_get_id(page));
        return TRUE;
    }
    if (name == kInputMessage && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bddu)"))) {
        gboolean press = FALSE;
        double x = 0, y = 0;
        guint32 releases = 0;
        g_variant_get(params, "(bddu)", &press, &x, &y, &releases);
        FocusBeforeInput(page, press, x, y, releases);
        webkit_user_message_send_reply(message, webkit_user_message_new(kInputMessage, nullptr));
        return TRUE;
    }
    if (name == kInputHandledMessage) {
        gboolean rendering = FALSE, take = FALSE;
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bb)"))) g_variant_get(params, "(bb)", &rendering, &take);
        const StoppedKeys stopped = FocusAfterInput(page, take);
        if (rendering)
            AnswerAfterRendering(page, message);
        else
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(kInputHandledMessage,
                                                                   g_variant_new("(uu)", stopped.all, stopped.handed)));
        return TRUE;
    }
    if (name == kPingMessage && params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ay)"))) {
        Post(page, kPongMessage, params);
        return TRUE;
    }
    if (name == kBatchMessage) {
        size_t dropped = 0;
        if (auto batch = DecodeBatch(params, &dropped)) {
            if (dropped) Trace("ignored " + std::to_string(dropped) + " messages of a batch");
            ExtBrowser browser(page);
            BatchWrappers keep;
            for (const ProcessMessage& m : *batch) g_ext->app.OnProcessMessageReceived(browser, m);
            return TRUE;
        }
    }
    auto decoded = DecodeMessage(name, params);
    if (!decoded) {
        Trace("ignored the message \"" + WellFormedUtf8(name.substr(0, 64)) + "\"");
        return FALSE;
    }
    ExtBrowser browser(page);
    g_ext->app.OnProcessMessageReceived(browser, *decoded);
    return TRUE;
}

void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    const char* text = webkit_console_message_get_text(message);
    const char* source = webkit_console_message_get_source_id(message);
    GVariant* children[] = {
        g_variant_new_uint32(static_cast<guint32>(webkit_console_message_get_level(message))),
        BytesVariant(text ? text : ""),
        BytesVariant(source ? source : ""),
        g_variant_new_uint32(webkit_console_message_get_line(message)),
    };
    SendToViewNow(page, kConsoleMessage, g_variant_new_tuple(children, 4));
}

// The main frame's own request, while its provisional address is that request's (the page's
// address follows the main frame's provisional load from its start). A main-frame request away
// from our pages goes to an address nothing serves instead: the load then fails before anything
// is asked of the other side, and the main frame keeps its page. Cancelling the request instead
// would show an empty document in its place.
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    if (!g_ext->own_pages_only.count(webkit_web_page_get_id(page))) return FALSE;
    const char* uri = webkit_uri_request_get_uri(request);
    const char* main = webkit_web_page_get_uri(page);
    if (!uri || !main || std::strcmp(uri, main) != 0 || IsOwnPage(uri)) return FALSE;
    const std::string refused = std::string(kRefusedScheme) + ":" + uri;
    webkit_uri_request_set_uri(request, refused.c_str());
    return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace
}  // namespace vux_comp

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* user_data) {
    using namespace vux_comp;
    // (version, the folder of the application's own pages)
    const char* version = "";
    const char* own_pages = "";
    if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("(say)")))
        g_variant_get(user_data, "(&s^&ay)", &version, &own_pages);
    else if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE_STRING))
        version = g_variant_get_string(user_data, nullptr);
    if (std::strcmp(version, KESTO_VERSION) != 0 || !*own_pages) {
        Trace(std::string("the application's version \"") + WellFormedUtf8(version) + "\" is not this module's \"" +
              KESTO_VERSION + "\"; nothing installed");
        return;
    }
    if (g_ext) return;
    SetOwnPagesFolder(own_pages);
    g_ext = new Extension;
    g_ext->extension = extension;
    g_ext->world = webkit_script_world_get_default();
    g_signal_connect(g_ext->world, "window-object-cleared", G_CALLBACK(OnWindowObjectCleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
