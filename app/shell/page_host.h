#pragma once
// What every window that hosts page functions does the same way: registering them on its browser
// control, calling the page's functions and posting messages whose payloads must not leak.

#include <string>
#include <utility>

#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "bridge/host.h"
#include "browser/control/cef_control_base.h"
#include "platform/window/messages.h"

namespace shell {

// A browser control's registration as the page-function groups see it.
class ControlRegistrar : public bridge::Registrar {
public:
    explicit ControlRegistrar(vux_comp::CefControlBase* control) : control_(control) {}
    // A name already registered keeps its first function.
    bool Register(const std::string& name_utf8, vux_comp::NativeFunction fn) override {
        return control_->RegisterNativeFunction(vbase::Utf8ToUtf16(name_utf8), std::move(fn), false);
    }

private:
    vux_comp::CefControlBase* control_;
};

// The folder of the program's pages: "resources/themes/default/cef/" beside the executable.
inline std::string DefaultPageFolder() {
    return vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + "resources/themes/default/cef/";
}

// Calls a function of the control's main frame; nothing without a control.
inline void CallPageOn(vux_comp::CefControlBase* control, const std::string& name, const std::string& json_utf8,
                       vux_comp::PageResultCallback on_result) {
    if (!control) return;
    if (!on_result) on_result = [](const std::string&) {};
    control->CallPageFunction(vbase::Utf8ToUtf16(name), vbase::Utf8ToUtf16(json_utf8), std::move(on_result), u"");
}

// Posts to `window`; a message that cannot be posted (no window, or it is gone) frees its payload.
inline bool PostOrFree(platform::WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (window && platform::PostMessage(window, msg, wparam, lparam)) return true;
    app_messages::FreePayloads(msg, wparam, lparam);
    return false;
}

}  // namespace shell
