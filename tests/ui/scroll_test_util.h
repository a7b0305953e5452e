#pragma once
// The fixture of the scroll bar, scrollable box and list tests: a fake window 800 x 600 with a
// plain root box, pictures of one colour each in a temporary folder, and helpers for input
// through the fake backend.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/controls_test_util.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"
#include "ui/scrollable_box.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace ui::test {

class ScrollFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToolkit();
        ScrollableBox::ResetFirstPaintForTesting();
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        for (const auto& [name, argb] : kColours) ASSERT_TRUE(WritePng((dir_ / name).string(), 8, 8, argb));
        window_ = std::make_unique<HostWindow>();
        root_ = new Box();
        window_->SetRoot(root_);
        fake_.RunUntilIdle();
    }
    void TearDown() override {
        window_.reset();
        fake_.RunUntilIdle();
        ResetToolkit();
    }

    platform::WindowHandle hwnd() const { return window_->GetHWND(); }
    // Posted deletions, arrangement and paints.
    void Settle() { fake_.RunUntilIdle(); }
    void Advance(int64_t ms) { fake_.AdvanceClock(ms); }
    // Raw window messages with a client point.
    void Send(uint32_t message, int x, int y, platform::WParam w = 0) {
        window_->HandleMessage(message, w, PointParam(x, y));
    }
    void Wheel(int x, int y, int delta) {
        const platform::WParam w = static_cast<platform::WParam>(static_cast<uint16_t>(delta)) << 16;
        window_->HandleMessage(platform::WM_MOUSEWHEEL, w, PointParam(x, y));
    }
    void Key(int vk) { window_->HandleMessage(platform::WM_KEYDOWN, static_cast<platform::WParam>(vk), 0); }

    static constexpr std::pair<const char*, uint32_t> kColours[] = {
        {"red.png", 0xFFFF0000}, {"green.png", 0xFF00FF00}, {"blue.png", 0xFF0000FF},
        {"yellow.png", 0xFFFFFF00}, {"cyan.png", 0xFF00FFFF}, {"grey.png", 0xFF808080}};

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    std::unique_ptr<HostWindow> window_;
    Box* root_ = nullptr;
};

}  // namespace ui::test
