/*
 * Carries calls both ways between page scripts and native functions, matching each answer to its
 * call by a numeric id. A page call is stored by SendNativeCall, arrives through RouteToBridge, is
 * queued by RunNativeFunction and runs on thread 0, and its reply ends in ResolvePageCallback. A
 * native call goes the other way, from SendPageCall through RunPageFunction to
 * ResolveNativeCallback. Replies made while thread 0 works through several queued calls collect in
 * a per-thread Outbox. The application side guards its maps with a mutex; the renderer side uses
 * its own without one, so its methods must stay on one thread.
 */
#include "browser/bridge/cef_js_bridge.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "base/logger.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "browser/bridge/own_pages.h"
#include "browser/bridge/page_text.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

constexpr int32_t kThread0 = 0;

ProcessMessage JsCallbackMessage(int32_t page_id, bool success, const std::string& json) {
    return ProcessMessage{kExecuteJsCallback, {page_id, success, json}};
}

// A short, printable form of a page-supplied text for trace lines.
std::string ForTrace(const std::string& text) {
    // The cut counts bytes and may split a UTF-8 sequence, so the repair comes after it. Control
    // bytes are then replaced so that page text cannot break a trace line: "a", newline, "b"
    // becomes "a?b".
    constexpr size_t kMax = 200;
    std::string out = WellFormedUtf8(text.size() > kMax ? text.substr(0, kMax) : text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return out;
}

// What thread 0 sends to browsers while it runs a batch of native functions: each browser's
// messages go as one, in the order sent, when the batch ends. Sooner when they have waited
// long (slow functions), when a function runs a loop of its own (a modal dialog: an idle
// source of the loop), or when they grow large.
class Outbox {
public:
    static Outbox& OfThisThread() {
        static thread_local Outbox outbox;
        return outbox;
    }
    ~Outbox() {
        // The source holds a raw pointer to this object, so it must leave its context before the
        // object goes.
        if (source_) {
            g_source_destroy(source_);
            g_source_unref(source_);
        }
    }

    // Holds the thread's messages back for its life; the outermost one sends them.
    struct Batch {
        Batch() : outbox(OfThisThread()) { ++outbox.depth_; }
        ~Batch() {
            if (--outbox.depth_ == 0) outbox.Flush();
        }
        // A copy would lower depth_ in its destructor without having raised it, and the batch
        // would end too early.
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        Outbox& outbox;
    };

    bool open() const { return depth_ > 0; }

    void Add(const std::weak_ptr<EngineBrowser>& target, ProcessMessage message) {
        constexpr size_t kLoneBytes = 64u * 1024u;
        constexpr size_t kMaxMessages = 512;
        constexpr size_t kMaxBytes = 1u << 20;
        const size_t bytes = message.TextBytes();
        // A message of 64 KiB or more travels alone. What is already held goes first, or the large
        // message would overtake earlier ones to the same browser.
        if (bytes >= kLoneBytes) {
            Flush();
            if (auto browser = target.lock()) browser->SendOwnedToRenderer(std::move(message));
            return;
        }
        // Only the first held message starts the clock and the loop watch, so the wait is measured
        // from the oldest message and later ones do not extend it.
        if (messages_.empty()) {
            first_ = std::chrono::steady_clock::now();
            WatchNestedLoops();
        }
        messages_.emplace_back(target, std::move(message));
        bytes_ += bytes;
        // The limits are checked after adding: with 511 messages held, the next one makes 512 and
        // all of them leave at once.
        if (messages_.size() >= kMaxMessages || bytes_ >= kMaxBytes) Flush();
    }

    // Called between the functions of a batch. A max_wait of 0 sends whatever is held after each
    // function.
    void FlushIfOld(std::chrono::microseconds max_wait) {
        if (!messages_.empty() && std::chrono::steady_clock::now() - first_ >= max_wait) Flush();
    }

    void Flush() {
        // Detaches the watch and drops the reference kept from g_idle_source_new. The next message
        // added to the empty list attaches a new one.
        if (source_) {
            g_source_destroy(source_);
            g_source_unref(source_);
            source_ = nullptr;
        }
        // The list is emptied before anything is sent, so a message added during the sending
        // starts a fresh list and does not disturb this loop.
        auto messages = std::exchange(messages_, {});
        bytes_ = 0;
        // One message per browser, each in its order.
        std::vector<bool> sent(messages.size());
        // Each pass takes the first unsent message and gathers the later ones for the same
        // browser. Held A1, B1, A2 leave as [A1, A2] to A and then [B1] to B: order holds within a
        // browser, not between browsers.
        for (size_t i = 0; i < messages.size(); ++i) {
            if (sent[i]) continue;
            const auto target = messages[i].first;
            std::vector<ProcessMessage> batch;
            for (size_t j = i; j < messages.size(); ++j) {
                // Two weak pointers name the same browser when neither orders before the other.
                // This compares ownership, so it still works after the browser is gone; lock()
                // below then fails and that group is dropped.
                if (sent[j] || target.owner_before(messages[j].first) || messages[j].first.owner_before(target))
                    continue;
                batch.push_back(std::move(messages[j].second));
                sent[j] = true;
            }
            if (auto browser = target.lock()) browser->SendOwnedBatchToRenderer(std::move(batch));
        }
    }

private:
    // On the thread's GLib context, which thread 0 of the program runs; a source that another
    // thread dispatches does nothing.
    void WatchNestedLoops() {
        // In an ordinary batch control does not return to the loop before the closing Flush, which
        // removes the source again. It fires only when a function runs a loop of its own while
        // messages are held.
        if (source_) return;
        source_ = g_idle_source_new();
        // Idle sources start at a lower priority, where steady default-priority work in a nested
        // loop could hold the messages back.
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_callback(source_, [](gpointer self) -> gboolean {
            auto* outbox = static_cast<Outbox*>(self);
            if (outbox != &OfThisThread()) return G_SOURCE_REMOVE;
            // The field is cleared before Flush, which would otherwise destroy and release the
            // source a second time. GLib keeps its own reference during the dispatch, so giving up
            // ours here is fine.
            g_source_unref(std::exchange(outbox->source_, nullptr));
            outbox->Flush();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
        // A null thread default is valid here and means the global default context.
        g_source_attach(source_, g_main_context_get_thread_default());
    }

    // Number of live Batch objects on this thread. It exceeds 1 when a function's nested loop runs
    // another queued batch.
    int depth_ = 0;
    std::vector<std::pair<std::weak_ptr<EngineBrowser>, ProcessMessage>> messages_;
    // Sum of TextBytes() over messages_, reset together with the list.
    size_t bytes_ = 0;
    // When the oldest held message was added; meaningful only while messages_ is not empty.
    std::chrono::steady_clock::time_point first_;
    GSource* source_ = nullptr;
};

// Sends now, or with the batch that thread 0 is running.
void Send(const std::weak_ptr<EngineBrowser>& target, ProcessMessage message) {
    // A lone call that a nested loop runs inside an open batch lands in that batch too, so its
    // answer cannot overtake the ones already held.
    Outbox& outbox = Outbox::OfThisThread();
    if (outbox.open())
        outbox.Add(target, std::move(message));
    else if (auto browser = target.lock())
        browser->SendOwnedToRenderer(std::move(message));
}

// Sends on thread 0; a reply from another thread hops there, keeping that thread's order.
void SendOnThread0(const std::weak_ptr<EngineBrowser>& target, ProcessMessage message) {
    // The posted task calls Send again on thread 0, so a reply from elsewhere can still join a
    // batch that is open when the task runs.
    if (vbase::ThreadRegistry::CurrentThreadIdentifier() == kThread0)
        Send(target, std::move(message));
    else
        vbase::ThreadRegistry::PostTo(kThread0, [target, message = std::move(message)]() mutable {
            Send(target, std::move(message));
        });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Renderer side

bool CefJSBridge::SendNativeCall(RenderFrame& frame, const ScriptContextPtr& context,
                                 const std::string& name, std::string params,
                                 const ScriptValuePtr& callback) {
    // An id that is still waiting after the counter has wrapped is refused, because reusing it
    // would overwrite the older callback.
    const int32_t id = static_cast<int32_t>(next_page_callback_id_);
    if (pending_page_callbacks_.count(id)) return false;
    // Built in place: parameter texts may be large.
    ProcessMessage message{kCallCppFunction, {}};
    // RouteToBridge reads these by position: 0 name, 1 parameters, 2 id, 3 the frame's URL, which
    // later decides whether the call is allowed. Change both ends together.
    message.arguments.reserve(4);
    message.arguments.emplace_back(name);
    message.arguments.emplace_back(std::move(params));
    message.arguments.emplace_back(id);
    message.arguments.emplace_back(frame.Url());
    // Stored before the message leaves, so the reply finds its entry however soon it comes.
    pending_page_callbacks_[id] = PageCallback{context, callback};
    ++next_page_callback_id_;  // wraps through unsigned arithmetic
    frame.SendOwnedToBrowser(std::move(message));
    return true;
}

// Returns false when nothing waits under the id, as for a repeated reply or a frame already
// dropped. True means the entry was used up, even if the reply did not parse; the page's function
// then gets false and an object with the parse error.
bool CefJSBridge::ResolvePageCallback(int32_t id, bool success, const std::string& reply) {
    auto it = pending_page_callbacks_.find(id);
    if (it == pending_page_callbacks_.end()) return false;
    if (!it->second.context || !it->second.function) return false;
    // Taken out before the page runs, so a callback that calls again or a repeated reply
    // never reaches it twice.
    PageCallback entry = std::move(it->second);
    pending_page_callbacks_.erase(it);

    ScriptContext& context = *entry.context;
    ScriptResult parsed = context.Call(context.JsonMember("parse"), {context.NewString(reply)});
    if (parsed.threw || !parsed.value) {
        platform::Trace(vbase::FormatString("page bridge: the page could not parse the reply to call %d: %s\n",
                                            id, ForTrace(parsed.exception).c_str()));
        context.Call(entry.function, {context.NewBool(false), context.NewMessageObject(parsed.exception)});
        return true;
    }
    context.Call(entry.function, {context.NewBool(success), parsed.value});
    return true;
}

bool CefJSBridge::RegisterPageFunction(RenderFrame& frame, const ScriptContextPtr& context, const std::string& name,
                                       const ScriptValuePtr& function) {
    if (!context) return false;
    const std::string document = frame.Url();
    if (!IsOwnPage(document)) {
        platform::Trace(vbase::FormatString("page bridge: page function \"%s\" refused to a page that is not the application's: %s\n",
                                            ForTrace(name).c_str(), ForTrace(document).c_str()));
        return false;
    }
    // The key joins name and frame id, so two frames may use the same name. Within one frame the
    // first registration stays and a second returns false.
    return page_functions_.emplace(FunctionKey{name, context->FrameId()}, PageFunction{context, function}).second;
}

// False means this frame has no callable function of that name. True means one was found, not that
// a result was sent back.
bool CefJSBridge::RunPageFunction(const std::string& name, const std::string& params,
                                  RenderFrame* frame, int32_t native_id) {
    if (!frame) return false;
    auto it = page_functions_.find(FunctionKey{name, frame->Id()});
    if (it == page_functions_.end()) return false;
    // Copied out of the map because the page's function may register functions or drop frames
    // while it runs, which could invalidate the iterator.
    ScriptValuePtr function = it->second.function;
    ScriptContextPtr context = frame->Context();
    if (!context || !function) return false;
    // The frame may show another document by now, which must never receive the call.
    if (!it->second.context || !context->IsSame(*it->second.context)) return false;

    ScriptResult parsed = context->Call(context->JsonMember("parse"), {context->NewString(params)});
    if (parsed.threw || !parsed.value) {
        platform::Trace(vbase::FormatString("page bridge: the page could not parse the parameters of \"%s\": %s\n",
                                            ForTrace(name).c_str(), ForTrace(parsed.exception).c_str()));
        return true;
    }
    ScriptResult result = context->Call(function, {parsed.value});
    // Only an object result is sent back; a number, a string or undefined ends the call without a
    // message.
    if (result.threw || !result.value || !result.value->IsObject()) return true;

    ScriptResult text = context->Call(context->JsonMember("stringify"), {result.value});
    if (text.threw || !text.value) {
        platform::Trace(vbase::FormatString("page bridge: the result of \"%s\" could not be stringified: %s\n",
                                            ForTrace(name).c_str(), ForTrace(text.exception).c_str()));
        return true;
    }
    // A function stringifies to undefined: what the framework sent for it was "".
    std::string json = text.value->IsString() ? text.value->StringValue() : std::string();
    if (json.size() > kMaxPageTextBytes) {
        platform::Trace(vbase::FormatString("page bridge: the result of \"%s\" is too large to send\n",
                                            ForTrace(name).c_str()));
        return true;
    }
    frame->SendOwnedToBrowser(ProcessMessage{kExecuteCppCallback, {std::move(json), native_id}});
    return true;
}

// Clears both what the frame waits for and what it offers. A reply that arrives later finds no
// entry, and ResolvePageCallback returns false.
void CefJSBridge::DropFrame(int64_t frame_id) {
    std::erase_if(pending_page_callbacks_, [frame_id](const auto& entry) {
        return entry.second.context && entry.second.context->FrameId() == frame_id;
    });
    std::erase_if(page_functions_, [frame_id](const auto& entry) { return entry.first.second == frame_id; });
}

// ---------------------------------------------------------------------------------------------
// Application side

bool CefJSBridge::RegisterNativeFunction(const std::string& name, NativeFunction function,
                                         const EngineBrowser* browser) {
    // The key -1 stands for every browser. RunNativeFunction looks under the browser's own
    // identifier first, so with a name registered for browser 7 and for -1, browser 7 gets its own
    // function and browser 8 the shared one.
    const int64_t key = browser ? browser->Identifier() : -1;
    std::lock_guard<std::mutex> hold(lock_);
    return native_functions_.emplace(FunctionKey{name, key}, std::move(function)).second;
}

bool CefJSBridge::SendPageCall(const std::string& name, const std::string& params,
                               const EngineFrame* frame, PageResultCallback callback) {
    if (!frame || !frame->browser) return false;
    int32_t id;
    {
        // The callback is stored under the lock before the call is sent, so a quick answer finds
        // it. The lock is released before Send, which may go straight to the browser.
        std::lock_guard<std::mutex> hold(lock_);
        id = static_cast<int32_t>(next_native_callback_id_);
        if (pending_native_callbacks_.count(id)) return false;
        pending_native_callbacks_[id] = std::move(callback);
        ++next_native_callback_id_;
    }
    Send(frame->browser, ProcessMessage{kCallJsFunction, {name, params, id, std::to_string(frame->id)}});
    return true;
}

bool CefJSBridge::RunNativeFunction(const std::string& name, const std::string& params,
                                    int32_t page_id, const std::shared_ptr<EngineBrowser>& browser,
                                    const std::string& origin) {
    if (!browser) return false;
    // Stays empty both for a refused page and for an unknown name, so the page gets the same
    // answer in either case. The function is copied so that it later runs without the lock and may
    // itself register others.
    NativeFunction function;
    if (IsOwnPage(origin)) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = native_functions_.find(FunctionKey{name, browser->Identifier()});
        if (it == native_functions_.end()) it = native_functions_.find(FunctionKey{name, -1});
        if (it != native_functions_.end()) function = it->second;
    } else {
        platform::Trace(vbase::FormatString("page bridge: \"%s\" refused to a page that is not the application's: %s\n",
                                            ForTrace(name).c_str(), ForTrace(origin).c_str()));
    }
    if (!function) {
        // Inline, but after what a batch running on thread 0 has sent already (a native function's
        // own loop may hand over the page's next call).
        Send(browser, JsCallbackMessage(page_id, false, kFunctionDoesNotExist));
        return false;
    }

    bool post;
    {
        std::lock_guard<std::mutex> hold(runs_->lock);
        // Only the call that finds the queue empty posts a task. Three calls queued before thread
        // 0 gets to them cost one task and run as one batch of three. The check and the push share
        // the lock, so no call is left without a task.
        post = runs_->runs.empty();
        runs_->runs.push_back(NativeRun{std::move(function), params, page_id, browser, name});
    }
    // The task holds the queue and not the bridge, so it touches no member of the bridge when it
    // runs.
    if (post) vbase::ThreadRegistry::PostTo(kThread0, [queue = runs_] { RunQueued(*queue); });
    return true;
}

void CefJSBridge::RunQueued(RunQueue& queue) {
    std::vector<NativeRun> runs;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        // Taking the whole list empties the queue, so a call arriving while these run posts a new
        // task. The functions run with the lock released and can queue more calls.
        runs.swap(queue.runs);
    }
    // A lone call sends its answer at once.
    if (runs.size() == 1) {
        Run(runs[0]);
        return;
    }
    const std::chrono::microseconds max_wait(queue.batch_max_wait_us.load());
    // Replies made on this thread are held from here; the destructor sends the rest after the last
    // function.
    Outbox::Batch batch;
    for (NativeRun& run : runs) {
        Run(run);
        batch.outbox.FlushIfOld(max_wait);
    }
}

void CefJSBridge::Run(NativeRun& run) {
    // Captures copies and nothing of the run itself, so a function may keep the reply and call it
    // later or from another thread, after the run is gone.
    NativeReply reply = [target = run.target, page_id = run.page_id, name = run.name](bool success, const std::string& json) {
        // Bounded as the page's texts are: the page learns why it got no answer.
        if (json.size() > kMaxPageTextBytes) {
            platform::Trace(vbase::FormatString("page bridge: the reply of \"%s\" (%zu bytes) is too large to send\n",
                                                ForTrace(name).c_str(), json.size()));
            SendOnThread0(target, JsCallbackMessage(page_id, false, MessageJson(kReplyTooLarge)));
            return;
        }
        SendOnThread0(target, JsCallbackMessage(page_id, success, json));
    };
    // An exception leaving here would skip the other calls of the batch. It becomes a failed reply
    // instead. If the function had already answered, the page ignores this second reply because
    // the first removed its id.
    try {
        run.function(run.params, reply);
    } catch (const std::exception& e) {
        LogSite("Common", LOG_LEVEL_ERROR, "CefJSBridge::RunNativeFunction")
            .write("native function \"" + ForTrace(run.name) + "\" failed: " + e.what());
        reply(false, MessageJson(e.what()));
    } catch (...) {
        LogSite("Common", LOG_LEVEL_ERROR, "CefJSBridge::RunNativeFunction")
            .write("native function \"" + ForTrace(run.name) + "\" failed");
        reply(false, MessageJson("unknown error"));
    }
}

bool CefJSBridge::ResolveNativeCallback(int32_t id, const std::string& json) {
    PageResultCallback callback;
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = pending_native_callbacks_.find(id);
        if (it == pending_native_callbacks_.end()) return false;
        // Moved out and erased under the lock, so a repeated answer cannot run the callback twice.
        // It runs later on thread 0 without the lock and may therefore call SendPageCall again.
        callback = std::move(it->second);
        pending_native_callbacks_.erase(it);
    }
    if (callback) vbase::ThreadRegistry::PostTo(kThread0, [callback = std::move(callback), json] { callback(json); });
    return false;
}

size_t CefJSBridge::PendingNativeCallbacks() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pending_native_callbacks_.size();
}

// Dispatches the two message kinds the application side receives; a message with another name
// returns false untouched.
bool RouteToBridge(CefJSBridge& bridge, const std::shared_ptr<EngineBrowser>& browser,
                   const ProcessMessage& message) {
    if (message.name == kCallCppFunction) {
        const auto* name = message.Get<std::string>(0);
        const auto* params = message.Get<std::string>(1);
        const auto* id = message.Get<int32_t>(2);
        const auto* origin = message.Get<std::string>(3);
        // Get gives null for an argument it cannot supply as the requested type. All four are
        // checked before use, and a malformed message is dropped without a reply, since its id may
        // be the missing part.
        if (!name || !params || !id || !origin) {
            platform::Trace("page bridge: a malformed \"CallCppFunction\" was ignored\n");
            return false;
        }
        bridge.RunNativeFunction(*name, *params, *id, browser, *origin);
        // True even when the bridge refuses the call, because the message was recognised and
        // handed over.
        return true;
    }
    if (message.name == kExecuteCppCallback) {
        const auto* json = message.Get<std::string>(0);
        const auto* id = message.Get<int32_t>(1);
        if (!json || !id) {
            platform::Trace("page bridge: a malformed \"ExecuteCppCallback\" was ignored\n");
            return false;
        }
        return bridge.ResolveNativeCallback(*id, *json);
    }
    return false;
}

}  // namespace vux_comp
