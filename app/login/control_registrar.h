#pragma once
// A browser control's registration as the page-function groups see it.

#include <string>

#include "base/string_util.h"
#include "bridge/host.h"
#include "browser/control/cef_control_base.h"

namespace login {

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
std::string DefaultPageFolder();

}  // namespace login
