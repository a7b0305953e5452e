#pragma once
// What the page bridge sees of the browser engine. The bridge core and the handler work only
// through these types; the WebKitGTK layer (browser/engine, browser/extension) and the tests'
// in-memory engine implement them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vux_comp {

// One process message: a name and its argument list. Texts are UTF-8 byte strings (zeros kept).
struct ProcessMessage {
    using Argument = std::variant<std::string, int32_t, bool>;

    std::string name;
    std::vector<Argument> arguments;

    // The argument at `index` when it has type T; none otherwise.
    template <typename T>
    const T* Get(size_t index) const {
        return index < arguments.size() ? std::get_if<T>(&arguments[index]) : nullptr;
    }

    // The bytes of its texts: what batching weighs.
    size_t TextBytes() const {
        size_t n = 0;
        for (const Argument& a : arguments)
            if (const auto* text = std::get_if<std::string>(&a)) n += text->size();
        return n;
    }
};

class EngineBrowser;

// A frame of a browser, seen from the application process. A small value.
struct EngineFrame {
    int64_t id = 0;
    bool is_main = false;
    std::string url;
    std::string name;
    std::shared_ptr<EngineBrowser> browser;
};

// A browser (one page with its frames), seen from the application process.
class EngineBrowser {
public:
    virtual ~EngineBrowser() = default;
    virtual int64_t Identifier() const = 0;
    virtual std::optional<EngineFrame> MainFrame() = 0;
    virtual std::optional<EngineFrame> FrameById(int64_t id) = 0;
    virtual std::optional<EngineFrame> FrameByName(const std::string& name) = 0;
    // Sends to the browser's renderer, through its main frame. False when nothing was sent.
    virtual bool SendToRenderer(const ProcessMessage& message) = 0;
    // The same, for a message the caller no longer needs: an engine may take its texts over
    // instead of copying them.
    virtual bool SendOwnedToRenderer(ProcessMessage message) { return SendToRenderer(message); }
    // Several such messages, in order: an engine may carry them as one. False when any was not sent.
    virtual bool SendOwnedBatchToRenderer(std::vector<ProcessMessage> messages) {
        bool all = true;
        for (ProcessMessage& m : messages) all = SendOwnedToRenderer(std::move(m)) && all;
        return all;
    }

    // The host operations the browser handler and the controls use. An engine that lacks one
    // does nothing.
    virtual void LoadUrl(const std::string& /*url*/) {}
    virtual void Reload() {}
    virtual void WasHidden(bool /*hidden*/) {}
    virtual void WasResized() {}
    // Closes the browser (with force: whatever the page says); the handler then hears of it.
    virtual void CloseBrowser(bool /*force*/) {}
    // Shows `html` as the main frame's document, under the address `address`.
    virtual void LoadHtml(const std::string& /*html*/, const std::string& /*address*/) {}
    // Hands a web address to the user's default browser, outside the program. False when
    // nothing was opened.
    virtual bool OpenOutside(const std::string& /*url*/) { return false; }
    // From now on a main-frame navigation away from our pages is refused before it is requested
    // (where the engine can tell the main frame's requests apart); the handler hears of it as a
    // navigation it is asked about.
    virtual void KeepMainFrameOnOwnPages() {}
    // Shows our page `url` again after the main frame ended on an address that is not ours. An
    // engine with a history goes back when `url` is the entry before, so that no new entry of
    // ours follows the foreign one.
    virtual void ReturnToPage(const std::string& url) { LoadUrl(url); }
    bool IsSame(const EngineBrowser& other) const { return Identifier() == other.Identifier(); }
};

// A value of a page's script engine.
class ScriptValue {
public:
    virtual ~ScriptValue() = default;
    // Objects in the script engine's sense: arrays and functions too, null not.
    virtual bool IsObject() const = 0;
    virtual bool IsString() const = 0;
    virtual bool IsFunction() const = 0;
    virtual bool IsUndefined() const = 0;
    // A string's UTF-8 form: unpaired surrogates become U+FFFD, zeros are kept.
    virtual std::string StringValue() const = 0;
};
using ScriptValuePtr = std::shared_ptr<ScriptValue>;

// The outcome of calling into a page: a value, or the text of what the page threw.
struct ScriptResult {
    ScriptValuePtr value;
    bool threw = false;
    std::string exception;
};

class RenderFrame;

// A frame's script context (one document's global object).
class ScriptContext {
public:
    virtual ~ScriptContext() = default;
    virtual int64_t FrameId() const = 0;
    // The member `name` of the global "JSON" object, looked up now (pages may replace it).
    virtual ScriptValuePtr JsonMember(const char* name) = 0;
    virtual ScriptValuePtr NewString(const std::string& utf8) = 0;
    virtual ScriptValuePtr NewBool(bool value) = 0;
    // A plain object with one string member `message`.
    virtual ScriptValuePtr NewMessageObject(const std::string& message_utf8) = 0;
    // Calls `function` with no receiver.
    virtual ScriptResult Call(const ScriptValuePtr& function,
                              const std::vector<ScriptValuePtr>& arguments) = 0;
    virtual bool IsSame(const ScriptContext& other) const = 0;
};
using ScriptContextPtr = std::shared_ptr<ScriptContext>;

// A frame, seen from the renderer process.
class RenderFrame {
public:
    virtual ~RenderFrame() = default;
    virtual int64_t Id() const = 0;
    virtual bool IsMain() const = 0;
    // The address of the frame's document. A frame handed to a page call names the calling
    // document: the address it had when its page object was installed, whatever the frame
    // shows by now (a page being replaced keeps running script for a moment).
    virtual std::string Url() const = 0;
    // The frame's current script context, or none.
    virtual ScriptContextPtr Context() = 0;
    // Sends to the application process, through the frame's browser. False when nothing was sent.
    virtual bool SendToBrowser(const ProcessMessage& message) = 0;
    // The same, for a message the caller no longer needs (its texts may be taken over).
    virtual bool SendOwnedToBrowser(ProcessMessage message) { return SendToBrowser(message); }
};
using RenderFramePtr = std::shared_ptr<RenderFrame>;

// A renderer's browser: finds its frames.
class RenderBrowser {
public:
    virtual ~RenderBrowser() = default;
    virtual RenderFramePtr MainFrame() = 0;
    virtual RenderFramePtr FrameById(int64_t id) = 0;
};

}  // namespace vux_comp
