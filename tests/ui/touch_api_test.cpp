// Touch and pointer functions and the on-screen keyboard on a system without them.

#include <gtest/gtest.h>

#include "platform/fake/fake_backend.h"
#include "ui/touch_api.h"

namespace {

using namespace platform;

TEST(TouchApi, EveryFunctionReportsItsAbsence) {
    ScopedFakeBackend fake;
    const WindowHandle none;
    ui::TouchInput inputs[2];
    uint32_t type = 99;
    ui::PointerTouchInfo touch;
    ui::PointerPenInfo pen;
    EXPECT_FALSE(ui::TouchApi::RegisterTouchWindow(none));
    EXPECT_FALSE(ui::TouchApi::UnregisterTouchWindow(none));
    EXPECT_FALSE(ui::TouchApi::GetTouchInputInfo(1, 2, inputs));
    EXPECT_FALSE(ui::TouchApi::CloseTouchInputHandle(1));
    EXPECT_FALSE(ui::TouchApi::GetPointerType(1, &type));
    EXPECT_FALSE(ui::TouchApi::GetPointerTouchInfo(1, &touch));
    EXPECT_FALSE(ui::TouchApi::GetPointerPenInfo(1, &pen));
    EXPECT_EQ(type, 99u);  // nothing was written
    // 40 bytes with 4-byte pointers; two pointer-sized members grow by 4 each with 8-byte ones,
    // giving 40 + 2 * 4 = 48.
    EXPECT_EQ(sizeof(ui::TouchInput), 40u + 2 * (sizeof(uintptr_t) - 4));
}

TEST(OnScreenKeyboard, ShowKeyboardDoesNothingBelowVersion62) {
    ScopedFakeBackend fake;
    // A precondition: on 6.2 or later the expectations below would not apply.
    ASSERT_FALSE(IsSystemVersionAtLeast(6, 2));
    ui::OnScreenKeyboardManager* manager = ui::OnScreenKeyboardManager::GetInstance();
    EXPECT_EQ(manager, ui::OnScreenKeyboardManager::GetInstance());
    manager->ShowKeyboard(true);
    EXPECT_FALSE(manager->show_requested());
    // A request that was only postponed would show up as a timer, as work for RunUntilIdle or as a
    // recorded call.
    EXPECT_TRUE(fake.timers().empty());
    EXPECT_EQ(fake.RunUntilIdle(), 0);
    EXPECT_TRUE(fake.calls().empty());
}

TEST(OnScreenKeyboard, ProgramPathFollowsCommonProgramW6432) {
    // The environment belongs to the whole process, so an inherited value must go before the
    // fallback path can be expected, and the last line keeps the test's value from later tests.
    unsetenv("CommonProgramW6432");
    EXPECT_EQ(ui::OnScreenKeyboardManager::KeyboardProgramPath(),
              u"C:\\\\Program Files\\Common Files\\microsoft shared\\ink\\TabTip.exe");
    // The path is worked out on each call, so the new value counts at once and replaces everything
    // up to and including Common Files.
    setenv("CommonProgramW6432", "D:\\Common", 1);
    EXPECT_EQ(ui::OnScreenKeyboardManager::KeyboardProgramPath(), u"D:\\Common\\microsoft shared\\ink\\TabTip.exe");
    unsetenv("CommonProgramW6432");
}

}  // namespace
