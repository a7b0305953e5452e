/*
 * Turns the page natives "call" and "register" into bridge operations, and feeds messages from the
 * application process into the same bridge. ClientApp creates one bridge and shares it with its
 * handler, so a callback kept by a page call can be found when its reply message arrives. An
 * incoming message reaches the bridge only when its argument types and count fit exactly;
 * otherwise it is traced and dropped.
 */
#include "browser/bridge/client_app.h"

#include <cerrno>
#include <cstdlib>

#include "base/string_util.h"
#include "browser/bridge/page_text.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

constexpr char kInvalidArguments[] = "Invalid arguments.";

bool IsString(const ScriptValuePtr& v) { return v && v->IsString(); }
bool IsFunction(const ScriptValuePtr& v) { return v && v->IsFunction(); }

// The frame text read as a signed 64-bit decimal into a value that starts at -1.
int64_t ReadFrameId(const std::string& text) {
    // -1 stands for "no usable id": empty text, no leading number, or a value out of range. The
    // caller takes any negative result as the main frame.
    if (text.empty()) return -1;
    // strtoll sets errno only on failure, so a stale ERANGE would make a good number look out of
    // range.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return -1;
    return v;
}

}  // namespace

bool CefJSHandler::Execute(const std::string& name, RenderFrame* frame,
                           const ScriptContextPtr& context,
                           const std::vector<ScriptValuePtr>& arguments, std::string& exception) {
    exception.clear();
    // The count is tested before the name, so an unknown native with fewer than two arguments also
    // sets the exception text.
    if (arguments.size() < 2) {
        exception = kInvalidArguments;
        return false;
    }
    if (!frame || !context) return false;

    if (name == "call") {
        const ScriptValuePtr& a0 = arguments[0];
        const ScriptValuePtr& a1 = arguments[1];
        std::string params = "{}";
        ScriptValuePtr callback;
        // The two-argument form is tried first: with (string, function, more) the rest is ignored
        // and params stays "{}".
        if (IsString(a0) && IsFunction(a1)) {
            callback = a1;
        } else if (arguments.size() >= 3 && IsString(a0) && IsString(a1) && IsFunction(arguments[2])) {
            params = a1->StringValue();
            callback = arguments[2];
        } else {
            exception = kInvalidArguments;
            return false;
        }
        const std::string function_name = a0->StringValue();
        // Each text is measured on its own in bytes; one of exactly the limit still passes.
        if (params.size() > kMaxPageTextBytes || function_name.size() > kMaxPageTextBytes) {
            exception = kInvalidArguments;
            return false;
        }
        // params is moved away here, while function_name is kept for the failure text. The call
        // fails when the next callback id is still pending.
        if (!bridge_->SendNativeCall(*frame, context, function_name, std::move(params), callback)) {
            exception = vbase::FormatString("Failed to call function %s.", function_name.c_str());
            return false;
        }
        return true;
    }
    if (name == "register") {
        if (!IsString(arguments[0]) || !IsFunction(arguments[1])) {
            exception = kInvalidArguments;
            return false;
        }
        // A name already taken in this frame and a document that is not an own page give the same
        // text.
        if (!bridge_->RegisterPageFunction(*frame, context, arguments[0]->StringValue(), arguments[1])) {
            exception = "Failed to register function.";
            return false;
        }
        return true;
    }
    return false;
}

ClientApp::ClientApp() : bridge_(std::make_shared<CefJSBridge>()), handler_(bridge_) {}

bool ClientApp::OnProcessMessageReceived(RenderBrowser& browser, const ProcessMessage& message) {
    if (message.name == kExecuteJsCallback) {
        const auto* id = message.Get<int32_t>(0);
        const auto* success = message.Get<bool>(1);
        const auto* reply = message.Get<std::string>(2);
        // Get yields null for a missing or wrongly typed argument; the size test also turns away
        // extra ones. A mismatch falls through to the trace below.
        if (id && success && reply && message.arguments.size() == 3) {
            bridge_->ResolvePageCallback(*id, *success, *reply);
            return false;
        }
    } else if (message.name == kCallJsFunction) {
        const auto* name = message.Get<std::string>(0);
        const auto* params = message.Get<std::string>(1);
        const auto* id = message.Get<int32_t>(2);
        const auto* frame_text = message.Get<std::string>(3);
        if (name && params && id && frame_text && message.arguments.size() == 4) {
            const int64_t frame_id = ReadFrameId(*frame_text);
            // An id whose frame is gone gives a null frame, which is passed on so that the bridge
            // runs nothing.
            RenderFramePtr frame = frame_id < 0 ? browser.MainFrame() : browser.FrameById(frame_id);
            bridge_->RunPageFunction(*name, *params, frame.get(), *id);
            return false;
        }
    }
    // Cutting at 64 bytes can split a multi-byte character, so the text is made well-formed after
    // the cut.
    platform::Trace("page bridge: renderer ignored the message \"" + WellFormedUtf8(message.name.substr(0, 64)) +
                    "\"\n");
    return false;
}

void ClientApp::OnFocusedNodeChanged(RenderFrame& frame, bool editable) {
    // One flag serves all frames: moving from one editable node to another sends nothing, even
    // across frames. It starts false, so a first non-editable focus is silent too.
    if (editable == focused_node_editable_) return;
    focused_node_editable_ = editable;
    frame.SendToBrowser(ProcessMessage{kFocusedNodeChanged, {editable}});
}

void ClientApp::OnContextReleased(int64_t frame_id) { bridge_->DropFrame(frame_id); }

}  // namespace vux_comp
