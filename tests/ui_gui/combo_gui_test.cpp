// A combo in a real window on the GTK 3 backend under Xvfb: a click opens its drop-down below
// (or above, near the end of the work area), a click on an item picks it, and a click on the
// owner window closes the drop-down.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/window_shots.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/combo.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>

namespace ui {
namespace {

using test::Pixel;
using test::RunUntil;
using test::Settle;
using test::XDisplay;

// Moves the real pointer to screen coordinates and presses and releases button 1. Running the loop
// for 30 ms in between lets the motion be handled before the press arrives. The button events are
// only flushed to the server, so on return the click has not been handled yet: callers wait for
// its effect with RunUntil.
void ClickAt(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    Settle(30);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
}

// The rectangle is in screen coordinates, as ClickAt takes them, so a test can click at an offset
// from its edges.
platform::Rect WindowRect(platform::WindowHandle h) {
    platform::Rect rect;
    platform::GetWindowRect(h, &rect);
    return rect;
}

using kesto::test::SavePng;

// Skin registry and timer queue are shared by the whole process, so each test resets both before
// and after itself. MakeHost must run before OpenByClick, which dereferences the combo it creates.
class ComboGui : public ::testing::Test {
protected:
    void SetUp() override {
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(test::Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        // The colours are registered before MakeHost builds controls that refer to them by name.
        // Paper and white are later compared as exact pixels.
        SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
        SkinRegistry::AddTextColor(u"paper", 0xFFF0F0F0);
        SkinRegistry::AddTextColor(u"ink", 0xFFC00000);
        SkinRegistry::AddTextColor(u"hot", 0xFFFFE080);
        SkinRegistry::AddTextColor(u"line", 0xFF404040);
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    // A 400 x 300 window at `top_left` with a combo 200 x 30 at (20, 20) holding four items.
    platform::WindowHandle MakeHost(test::TestWindow& window, int x, int y) {
        const platform::WindowHandle h = window.Create({}, u"combo", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                                       false, Rect(x, y, x + 400, y + 300));
        auto* root = new VBox();
        root->SetBkColor(u"white");
        combo_ = new Combo();
        combo_->SetFixedWidth(200);
        combo_->SetFixedHeight(30);
        combo_->SetMargin(Rect(20, 20, 0, 0));
        combo_->SetBkColor(u"paper");
        combo_->SetBorderColor(u"line");
        combo_->SetBorderSize(1);
        combo_->SetAttribute(u"dropbox", u"bkcolor=\"white\" bordercolor=\"line\"");
        for (int i = 0; i < 4; ++i) {
            auto* item = new ListContainerElement();
            item->SetFixedHeight(30);
            item->SetText(test::Wide("Item " + std::to_string(i)));
            item->SetStateTextColor(ControlState::Normal, u"ink");
            item->SetStateColor(ControlState::Hot, u"hot");
            // The short text starts 8 pixels from the left, which leaves x = 150 free of ink for
            // the check of the drop-down's white.
            item->SetTextPadding(Rect(8, 0, 0, 0));
            combo_->Add(item);
        }
        combo_->AttachEvent(EventKind::Select, [this](EventArgs* args) {
            if (args->sender == combo_) selects_.push_back({static_cast<intptr_t>(args->wparam), static_cast<intptr_t>(args->lparam)});
            return true;
        });
        root->Add(combo_);
        window.SetRoot(root);
        platform::InvalidateRect(h, nullptr, false);
        // Wait for the combo's fill to reach the backing surface, which may be null until then, so
        // that clicks and ink counts do not meet an unpainted window.
        EXPECT_TRUE(RunUntil([&] {
            cairo_surface_t* s = platform::GetWindowSurface(h);
            return s && Pixel(s, 100, 30) == 0xFFF0F0F0u;
        }));
        return h;
    }
    // Clicks the middle of the combo: 20 + 200 / 2 = 120 and 20 + 30 / 2 = 35. Waits for
    // visibility too, since a drop-down object alone does not prove that its window is on screen.
    bool OpenByClick(const platform::Rect& host) {
        ClickAt(host.left + 120, host.top + 35);
        return RunUntil([&] {
            CComboWnd* drop = combo_->GetDropDown();
            return drop && platform::IsWindowVisible(drop->GetHWND());
        });
    }
    // Pixels of the ink colour in the combo's own rectangle.
    static int InkPixels(platform::WindowHandle h) {
        cairo_surface_t* s = platform::GetWindowSurface(h);
        int count = 0;
        for (int y = 21; y < 49; ++y)
            for (int x = 21; x < 219; ++x) {
                const uint32_t p = Pixel(s, x, y);
                if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) ++count;
            }
        return count;
    }

    kesto::test::TempDir dir_;
    Combo* combo_ = nullptr;
    // The wparam and lparam of each Select the combo itself sent, in order of arrival. Nothing
    // clears it during a test, so its size is the total so far.
    std::vector<std::pair<intptr_t, intptr_t>> selects_;
};

TEST_F(ComboGui, OpensBelowPicksAnItemAndClosesOnAClickOnTheOwner) {
    test::TestWindow window(u"KestoComboGuiHost");
    const platform::WindowHandle h = MakeHost(window, 60, 60);
    ASSERT_TRUE(h);
    const platform::Rect host = WindowRect(h);
    // The baseline for the later check: with nothing picked, the combo shows no ink.
    EXPECT_EQ(InkPixels(h), 0);

    ASSERT_TRUE(OpenByClick(host));
    // Keep the handle, because GetDropDown returns null once the drop-down closes and the test
    // must still ask whether that window exists.
    const platform::WindowHandle drop = combo_->GetDropDown()->GetHWND();
    const platform::Rect rect = WindowRect(drop);
    EXPECT_EQ(rect.left, host.left + 20);
    // The combo ends at 20 + 30 = 50, so the drop-down starts one pixel below it.
    EXPECT_EQ(rect.top, host.top + 51);
    EXPECT_EQ(rect.width(), 200);
    // Four rows of 30 plus a one-pixel line at the top and the bottom: 122.
    EXPECT_EQ(rect.height(), 4 * 30 + 2);
    // The items' ink on the drop-down's white.
    ASSERT_TRUE(RunUntil([&] {
        cairo_surface_t* s = platform::GetWindowSurface(drop);
        return s && Pixel(s, 150, 15) == 0xFFFFFFFFu;
    }));
    Settle(100);
    SavePng(drop, "combo_drop_down.png");
    SavePng(h, "combo_owner_open.png");

    // A click on the third item: picked, closed, shown.
    ClickAt(rect.left + 60, rect.top + 1 + 2 * 30 + 15);
    ASSERT_TRUE(RunUntil([&] { return combo_->GetDropDown() == nullptr; }));
    EXPECT_FALSE(platform::IsWindow(drop));
    EXPECT_EQ(selects_, (std::vector<std::pair<intptr_t, intptr_t>>{{2, -1}}));
    EXPECT_EQ(combo_->GetText(), u"Item 2");
    // The combo's text changes before its pixels do, so the repaint is waited for.
    EXPECT_TRUE(RunUntil([&] { return InkPixels(h) > 20; }));
    SavePng(h, "combo_owner_picked.png");

    // Open again and click on the owner window: closed, nothing picked.
    ASSERT_TRUE(OpenByClick(host));
    const platform::WindowHandle again = combo_->GetDropDown()->GetHWND();
    // Inside the 400 x 300 owner, but right of the combo and the drop-down, which both end at x =
    // 220, and below the drop-down, which ends at y = 173.
    ClickAt(host.left + 330, host.top + 250);
    ASSERT_TRUE(RunUntil([&] { return combo_->GetDropDown() == nullptr; }));
    EXPECT_FALSE(platform::IsWindow(again));
    EXPECT_EQ(selects_.size(), 1u);
    EXPECT_EQ(combo_->GetCurSel(), 2);
}

TEST_F(ComboGui, OpensAboveNearTheEndOfTheWorkArea) {
    const platform::Rect work = platform::GetPrimaryWorkArea();
    test::TestWindow window(u"KestoComboGuiHostLow");
    // The combo's lower edge lies 50 pixels above the end of the work area, too little for a
    // drop-down of 122.
    const platform::WindowHandle h = MakeHost(window, 60, work.bottom - 100);
    ASSERT_TRUE(h);
    const platform::Rect host = WindowRect(h);
    ASSERT_TRUE(OpenByClick(host));
    const platform::Rect rect = WindowRect(combo_->GetDropDown()->GetHWND());
    // Opened upwards, it ends exactly at the combo's top edge, without the one-pixel gap used
    // below.
    EXPECT_EQ(rect.bottom, host.top + 20);
    EXPECT_EQ(rect.height(), 4 * 30 + 2);
    Settle(100);
    SavePng(combo_->GetDropDown()->GetHWND(), "combo_drop_up.png");
    // The top item is picked by a click there.
    ClickAt(rect.left + 60, rect.top + 1 + 15);
    ASSERT_TRUE(RunUntil([&] { return combo_->GetDropDown() == nullptr; }));
    EXPECT_EQ(combo_->GetCurSel(), 0);
}

}  // namespace
}  // namespace ui
