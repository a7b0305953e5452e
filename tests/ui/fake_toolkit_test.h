#pragma once
// A fixture for toolkit tests on the recording backend: a fresh toolkit over an empty resource
// folder, with the default text colours.

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace ui::test {

class FakeToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToolkit();
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF000000);
        SkinRegistry::AddTextColor(u"textdefaultdisablecolor", 0xFF808080);
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
};

}  // namespace ui::test
