#pragma once
// The environment of the tests that build the program's windows in their own process: the GTK
// window backend, the skin installed beside the test (default theme, Chinese texts), then the
// engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/string_util.h"
#include "platform/gtk/gtk_backend.h"
#include "tests/browser_gui/page_host.h"
#include "ui/skin_registry.h"

namespace kesto::test {

class SkinnedEngineEnvironment : public EngineEnvironment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::ResetForTesting();
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
        EngineEnvironment::SetUp();
    }
    void TearDown() override {
        EngineEnvironment::TearDown();
        platform::gtk::Shutdown();
    }
};

}  // namespace kesto::test
