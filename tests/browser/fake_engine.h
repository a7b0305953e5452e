/*
 * Gives bridge tests a script engine and a message channel that move only when the test moves
 * them. Script calls enter through FakeRenderer::Native, and what is sent through a frame waits in
 * the renderer's queue; messages for the renderer wait in FakeBrowser's. Neither queue delivers
 * anything itself: the test empties each with Take and hands the messages to the other half. Frame
 * lookups skip the queues, since FakeBrowser reads the renderer's frames directly and so sees a
 * navigation at once. Each queue has its own lock; the frame map has none.
 */
#pragma once
// Both halves of the page bridge back to back in one process: a fake application-side browser
// and a fake renderer joined by two message queues that the test pumps, and a small script
// engine whose values are JSON values or native functions, with a page-replaceable "JSON".

#include <json/json.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/bridge/cef_js_bridge.h"
#include "browser/bridge/client_app.h"
#include "browser/bridge/engine_seam.h"

namespace kesto::test {

using vux_comp::ProcessMessage;
using vux_comp::ScriptResult;
using vux_comp::ScriptValuePtr;

// A value is in one of three states: undefined (as constructed), JSON, or a function. A JSON null
// made with Of is defined, so it is not undefined, and it is not an object here either.
class FakeValue : public vux_comp::ScriptValue {
public:
    using Fn = std::function<ScriptResult(const std::vector<ScriptValuePtr>&)>;

    static ScriptValuePtr Undefined() { return std::make_shared<FakeValue>(); }
    static ScriptValuePtr Of(Json::Value v) {
        auto p = std::make_shared<FakeValue>();
        p->defined_ = true;
        p->json_ = std::move(v);
        return p;
    }
    static ScriptValuePtr Function(Fn fn) {
        auto p = std::make_shared<FakeValue>();
        p->defined_ = true;
        p->fn_ = std::move(fn);
        return p;
    }

    // Arrays and functions count as objects, as script's own rules have it.
    bool IsObject() const override { return fn_ || json_.isObject() || json_.isArray(); }
    bool IsString() const override { return !fn_ && json_.isString(); }
    bool IsFunction() const override { return static_cast<bool>(fn_); }
    bool IsUndefined() const override { return !defined_; }
    // The check matters: JsonCpp would turn the number 5 into "5", and throws when asked for an
    // object as a string. Here both give an empty string.
    std::string StringValue() const override { return json_.isString() ? json_.asString() : std::string(); }

    const Json::Value& json() const { return json_; }
    const Fn& fn() const { return fn_; }

private:
    bool defined_ = false;
    Json::Value json_;
    Fn fn_;
};

// The cast is unchecked: `v` must be non-null and made by FakeValue. The reference lasts only as
// long as something holds the value.
inline const FakeValue& As(const ScriptValuePtr& v) { return static_cast<const FakeValue&>(*v); }

// The value of a thrown result is null, so look at the thrown flag before using it.
inline ScriptResult Threw(std::string text) { return ScriptResult{nullptr, true, std::move(text)}; }
inline ScriptResult Returned(ScriptValuePtr v) { return ScriptResult{std::move(v), false, {}}; }

inline std::string CompactJson(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

// One document's global object.
class FakeContext : public vux_comp::ScriptContext {
public:
    explicit FakeContext(int64_t frame_id) : frame_id_(frame_id) {
        // A missing or non-string argument is read as empty text, which does not parse and so
        // throws. The reader's own error is dropped for one fixed text.
        json_["parse"] = FakeValue::Function([](const std::vector<ScriptValuePtr>& args) {
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> reader(b.newCharReader());
            const std::string text = args.empty() ? std::string() : args[0]->StringValue();
            Json::Value v;
            std::string errors;
            if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors))
                return Threw("SyntaxError: JSON Parse error");
            return Returned(FakeValue::Of(v));
        });
        // A function, undefined or no argument gives undefined, not a throw, so the result need
        // not be a string. The string a gives the three characters "a", quotes included.
        json_["stringify"] = FakeValue::Function([](const std::vector<ScriptValuePtr>& args) {
            if (args.empty() || args[0]->IsFunction() || args[0]->IsUndefined()) return Returned(FakeValue::Undefined());
            return Returned(FakeValue::Of(CompactJson(As(args[0]).json())));
        });
    }

    // The page replaces JSON.parse or JSON.stringify.
    void ReplaceJson(const std::string& member, ScriptValuePtr v) { json_[member] = std::move(v); }

    int64_t FrameId() const override { return frame_id_; }
    // Looked up anew at each call, so a replacement shows from the next lookup on, while a
    // function fetched earlier stays the one it was.
    ScriptValuePtr JsonMember(const char* name) override {
        auto it = json_.find(name);
        return it == json_.end() ? FakeValue::Undefined() : it->second;
    }
    ScriptValuePtr NewString(const std::string& s) override { return FakeValue::Of(s); }
    ScriptValuePtr NewBool(bool b) override { return FakeValue::Of(b); }
    ScriptValuePtr NewMessageObject(const std::string& m) override {
        Json::Value v(Json::objectValue);
        v["message"] = m;
        return FakeValue::Of(v);
    }
    ScriptResult Call(const ScriptValuePtr& f, const std::vector<ScriptValuePtr>& args) override {
        // Calling an empty std::function would raise a C++ exception; script has to see a
        // TypeError instead.
        if (!f || !f->IsFunction()) return Threw("TypeError: not a function");
        return As(f).fn()(args);
    }
    // Identity, not frame id: after a navigation the old and new contexts share an id but are
    // different documents.
    bool IsSame(const vux_comp::ScriptContext& other) const override { return this == &other; }

private:
    int64_t frame_id_;
    std::map<std::string, ScriptValuePtr> json_;
};

class FakeRenderer;

// Holds its renderer by raw pointer, so a frame kept by a test must not send once the renderer is
// gone.
class FakeFrame : public vux_comp::RenderFrame {
public:
    FakeFrame(FakeRenderer* renderer, int64_t id, bool main, std::string url)
        : renderer_(renderer), id_(id), main_(main), url_(std::move(url)),
          context_(std::make_shared<FakeContext>(id)) {}

    int64_t Id() const override { return id_; }
    bool IsMain() const override { return main_; }
    std::string Url() const override { return url_; }
    vux_comp::ScriptContextPtr Context() override { return context_; }
    bool SendToBrowser(const ProcessMessage& m) override;

    // This reference can dangle after Navigate; take context_ptr() to keep the old document's
    // context alive.
    FakeContext& context() { return *context_; }
    std::shared_ptr<FakeContext> context_ptr() { return context_; }
    // A new document in the same frame: a fresh context.
    void Navigate(std::string url) {
        url_ = std::move(url);
        // The new context builds its own JSON functions, so replacements made by the old page are
        // gone. The app hears nothing from here; FakeRenderer::Navigate tells it.
        context_ = std::make_shared<FakeContext>(id_);
    }

private:
    FakeRenderer* renderer_;
    int64_t id_;
    bool main_;
    std::string url_;
    std::shared_ptr<FakeContext> context_;
};

// The renderer half: one ClientApp, the browser's frames, and the outgoing queue.
class FakeRenderer : public vux_comp::RenderBrowser {
public:
    // The map is ordered by id, so this is the lowest id, whereas AddFrame marks the first frame
    // added. Add the main frame first and with the lowest id, and the two agree.
    vux_comp::RenderFramePtr MainFrame() override { return frames_.empty() ? nullptr : frames_.begin()->second; }
    vux_comp::RenderFramePtr FrameById(int64_t id) override {
        auto it = frames_.find(id);
        return it == frames_.end() ? nullptr : it->second;
    }

    std::shared_ptr<FakeFrame> AddFrame(int64_t id, std::string url) {
        auto f = std::make_shared<FakeFrame>(this, id, frames_.empty(), std::move(url));
        frames_[id] = f;
        return f;
    }
    void RemoveFrame(int64_t id) {
        // Erased before the app is told, so a lookup made during the release no longer finds the
        // frame.
        frames_.erase(id);
        app.OnContextReleased(id);
    }
    void Navigate(FakeFrame& frame, std::string url) {
        // Told first, while the frame still has the old context and URL.
        app.OnContextReleased(frame.Id());
        frame.Navigate(std::move(url));
    }

    // VuxCefWebInstance.call / .register as the page script would reach them. Returns the
    // thrown text ("" when nothing was thrown).
    std::string Native(const char* name, FakeFrame& frame, std::vector<ScriptValuePtr> args) {
        std::string exception;
        app.handler().Execute(name, &frame, frame.Context(), args, exception);
        return exception;
    }

    void Push(const ProcessMessage& m) {
        std::lock_guard<std::mutex> hold(lock_);
        to_browser_.push_back(m);
    }
    std::deque<ProcessMessage> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        // Takes everything at once and leaves an empty queue. Messages sent while the test handles
        // these wait for the next Take, so a pump has to repeat until both sides are empty.
        return std::exchange(to_browser_, {});
    }

    // Declared before the frames and the queue, so it is destroyed after them.
    vux_comp::ClientApp app;

private:
    std::map<int64_t, std::shared_ptr<FakeFrame>> frames_;
    std::mutex lock_;
    std::deque<ProcessMessage> to_browser_;
};

// Defined down here because Push needs the complete FakeRenderer. True means queued, not
// delivered.
inline bool FakeFrame::SendToBrowser(const ProcessMessage& m) {
    renderer_->Push(m);
    return true;
}

// The application half: a browser whose messages to the renderer wait in a queue.
class FakeBrowser : public vux_comp::EngineBrowser {
public:
    explicit FakeBrowser(int64_t id, FakeRenderer* renderer) : id_(id), renderer_(renderer) {}

    int64_t Identifier() const override { return id_; }
    std::optional<vux_comp::EngineFrame> MainFrame() override { return Frame(renderer_->MainFrame()); }
    std::optional<vux_comp::EngineFrame> FrameById(int64_t id) override { return Frame(renderer_->FrameById(id)); }
    std::optional<vux_comp::EngineFrame> FrameByName(const std::string&) override { return std::nullopt; }
    bool SendToRenderer(const ProcessMessage& m) override {
        std::lock_guard<std::mutex> hold(lock_);
        to_renderer_.push_back(m);
        // Take empties only to_renderer_; this record keeps growing.
        sent_.push_back(m);
        return true;
    }

    // Carried as one: the renderer takes them one by one, as the engine's batch would hand them.
    bool SendOwnedBatchToRenderer(std::vector<ProcessMessage> messages) override {
        std::lock_guard<std::mutex> hold(lock_);
        // One entry per batch, whatever its size: a batch of three adds a single 3 here but three
        // messages to the queue. Single sends add none.
        batches_.push_back(messages.size());
        for (ProcessMessage& m : messages) {
            // Copied before the move below; the other way round the record would get a moved-from
            // message.
            sent_.push_back(m);
            to_renderer_.push_back(std::move(m));
        }
        return true;
    }

    std::deque<ProcessMessage> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(to_renderer_, {});
    }
    // The sizes of the batches sent so far.
    std::vector<size_t> batches() {
        std::lock_guard<std::mutex> hold(lock_);
        return batches_;
    }
    // Every message ever sent to the renderer.
    std::vector<ProcessMessage> sent() {
        std::lock_guard<std::mutex> hold(lock_);
        return sent_;
    }

    // Weak, because a strong pointer to itself would keep the browser alive for ever.
    std::weak_ptr<FakeBrowser> self;

private:
    std::optional<vux_comp::EngineFrame> Frame(const vux_comp::RenderFramePtr& f) {
        if (!f) return std::nullopt;
        // A snapshot: the URL is the one at the time of the lookup. If `self` was not set, lock()
        // yields null.
        return vux_comp::EngineFrame{f->Id(), f->IsMain(), f->Url(), "", self.lock()};
    }

    int64_t id_;
    FakeRenderer* renderer_;
    std::mutex lock_;
    std::deque<ProcessMessage> to_renderer_;
    std::vector<ProcessMessage> sent_;
    std::vector<size_t> batches_;
};

// Make browsers through this: `self` can be set only once a shared_ptr owns the object, which is
// too late for the constructor.
inline std::shared_ptr<FakeBrowser> MakeFakeBrowser(int64_t id, FakeRenderer* renderer) {
    auto b = std::make_shared<FakeBrowser>(id, renderer);
    b->self = b;
    return b;
}

}  // namespace kesto::test
