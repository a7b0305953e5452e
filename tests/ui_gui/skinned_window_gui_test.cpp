// A skinned window from the fixture theme on the GTK 3 backend under Xvfb: it shows its skin,
// its caption band drags it, and its close button closes it (and the object goes with it).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/window/window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/control.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "ui/window_impl_base.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>

namespace ui {
namespace {

const std::string kData = KESTO_UI_TEST_DATA;

using test::Pixel;
using test::RunUntil;
using test::Settle;
using test::XDisplay;

void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    Settle(30);
}

void Button(bool press) {
    XTestFakeButtonEvent(XDisplay(), 1, press ? True : False, CurrentTime);
    XFlush(XDisplay());
}

class MainWindow : public WindowImplBase {
public:
    explicit MainWindow(bool* deleted) : deleted_(deleted) {}
    ~MainWindow() override { *deleted_ = true; }
    std::u16string WindowClassName() const override { return u"KestoSkinnedGui"; }
    std::u16string GetSkinFolder() override { return u"skinned"; }
    std::u16string GetSkinFile() override { return u"main.xml"; }
    // Counts the layer's move-drag brackets.
    LResult HandleMessage(uint32_t m, WParam w, LParam l) override {
        if (m == platform::WM_ENTERSIZEMOVE) ++entered;
        if (m == platform::WM_EXITSIZEMOVE) ++exited;
        return WindowImplBase::HandleMessage(m, w, l);
    }

    int entered = 0;
    int exited = 0;

private:
    bool* deleted_;
};

TEST(SkinnedWindowGui, ShowsItsSkinDragsByTheCaptionAndClosesByItsButton) {
    SkinRegistry::ResetForTesting();
    StringTable::GetInstance().ResetForTesting();
    TimerQueue::GetInstance().ResetForTesting();
    SkinRegistry::Startup(test::Wide(kData + "/"), nullptr, u"window_theme", u"lang");

    bool deleted = false;
    auto* window = new MainWindow(&deleted);
    const platform::WindowHandle h =
        window->Create({}, u"skinned", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, Rect(100, 100, 300, 200));
    ASSERT_TRUE(h);
    // The skin's 400 x 300 plus the 14-pixel shadow band on each side.
    platform::Rect rect;
    ASSERT_TRUE(platform::GetWindowRect(h, &rect));
    EXPECT_EQ(rect.width(), 428);
    EXPECT_EQ(rect.height(), 328);

    // The caption bar and the window's background, inside the shadow band.
    const bool shown = RunUntil([&] {
        cairo_surface_t* s = platform::GetWindowSurface(h);
        return s && Pixel(s, 200, 16) == 0xFF3A6EA5u && Pixel(s, 200, 200) == 0xFFF4F6F8u;
    });
    ASSERT_TRUE(shown);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
        cairo_surface_write_to_png(platform::GetWindowSurface(h), (std::string(out) + "/skinned_window.png").c_str());
    }

    // Drag by the title label in the caption band: the window follows the pointer. (The skin's
    // size asks for the same rectangle twice; the backend must still see the user's move.)
    Control* title = window->FindControl(u"title");
    ASSERT_NE(title, nullptr);
    const int grab_x = rect.left + title->GetPos().left + 20;
    const int grab_y = rect.top + title->GetPos().top + 10;
    PointerTo(grab_x, grab_y);
    Button(true);
    ASSERT_TRUE(RunUntil([&] { return window->entered == 1; }));
    for (int i = 1; i <= 4; ++i) PointerTo(grab_x + 10 * i, grab_y + 5 * i);
    Button(false);
    ASSERT_TRUE(RunUntil([&] { return window->exited == 1; }));
    EXPECT_TRUE(RunUntil([&] {
        platform::Rect now;
        platform::GetWindowRect(h, &now);
        return now.left == rect.left + 40 && now.top == rect.top + 20;
    }));
    Settle();
    ASSERT_TRUE(platform::GetWindowRect(h, &rect));

    // The close button closes after the root's fade; the object deletes itself.
    Control* close = window->FindControl(u"closebtn");
    ASSERT_NE(close, nullptr);
    const Rect pos = close->GetPos();
    PointerTo(rect.left + (pos.left + pos.right) / 2, rect.top + (pos.top + pos.bottom) / 2);
    Button(true);
    Button(false);
    EXPECT_TRUE(RunUntil([&] { return deleted; }));
    EXPECT_FALSE(platform::IsWindow(h));

    TimerQueue::GetInstance().ResetForTesting();
    SkinRegistry::Shutdown();
    SkinRegistry::ResetForTesting();
}

}  // namespace
}  // namespace ui
