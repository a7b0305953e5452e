#pragma once
// The renderer's half of the page script object: the natives behind VuxCefWebInstance, the
// routing of the bridge's messages and the focus reports. Engine-free; the web-process
// extension feeds it.

#include <memory>
#include <string>
#include <vector>

#include "browser/bridge/cef_js_bridge.h"
#include "browser/bridge/engine_seam.h"

namespace vux_comp {

// Serves the natives "call" and "register" of VuxCefWebInstance.
class CefJSHandler {
public:
    explicit CefJSHandler(std::shared_ptr<CefJSBridge> bridge) : bridge_(std::move(bridge)) {}

    // True when the call was sent or the function registered; otherwise false with
    // `exception` set to the text the page gets thrown (left empty when nothing is thrown).
    bool Execute(const std::string& name, RenderFrame* frame, const ScriptContextPtr& context,
                 const std::vector<ScriptValuePtr>& arguments, std::string& exception);

private:
    std::shared_ptr<CefJSBridge> bridge_;
};

// One per renderer process.
class ClientApp {
public:
    ClientApp();

    const std::shared_ptr<CefJSBridge>& bridge() const { return bridge_; }
    CefJSHandler& handler() { return handler_; }

    // Routes "ExecuteJsCallback" and "CallJsFunction" of `browser`; traces other names and
    // shapes. Always false (never reported as handled).
    bool OnProcessMessageReceived(RenderBrowser& browser, const ProcessMessage& message);
    // The focused node of `frame` changed; sends "FocusedNodeChanged" when editability changed.
    void OnFocusedNodeChanged(RenderFrame& frame, bool editable);
    // The frame's document is being replaced, or the frame is gone.
    void OnContextReleased(int64_t frame_id);

private:
    std::shared_ptr<CefJSBridge> bridge_;
    CefJSHandler handler_;
    bool focused_node_editable_ = false;
};

}  // namespace vux_comp
