// A window disabled under the pointer (its owner's modal dialog opens over a button the user just
// clicked) gets no crossing when the pointer leaves: the leave is due when it is disabled, so no
// control of it stays hot.

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "tests/ui/fake_toolkit_test.h"
#include "tests/ui/test_window.h"
#include "ui/box.h"
#include "ui/button.h"

namespace ui {
namespace {

class DisabledWindowTest : public test::FakeToolkitTest {
protected:
    void SetUp() override {
        FakeToolkitTest::SetUp();
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
    }
};

TEST_F(DisabledWindowTest, AButtonHotWhenItsWindowIsDisabledIsNotHotOnceThePointerLeft) {
    test::TestWindow window;
    const platform::WindowHandle h = window.Make();
    ASSERT_TRUE(h);
    auto* root = new HBox();
    auto* close = new Button();
    close->SetName(u"closebtn");
    close->SetFixedWidth(40);
    close->SetFixedHeight(30);
    close->SetStateTextColor(ControlState::Hot, u"red");
    root->Add(close);
    root->Add(new Control());
    window.SetRoot(root);
    fake_.RunUntilIdle();
    fake_.Move(h, {20, 20});
    fake_.RunUntilIdle();
    ASSERT_EQ(window.GetHoverControl(), close);
    ASSERT_EQ(close->GetState(), ControlState::Hot);

    platform::EnableWindow(h, false);
    fake_.Leave(h);  // dropped: the window is disabled
    fake_.RunUntilIdle();
    EXPECT_NE(close->GetState(), ControlState::Hot);
    platform::EnableWindow(h, true);
    fake_.RunUntilIdle();
    EXPECT_EQ(close->GetState(), ControlState::Normal);
    EXPECT_EQ(window.GetHoverControl(), nullptr);
}

}  // namespace
}  // namespace ui
