/*
 * Checks which page a tab box shows as pages are added, removed and selected, with and without the
 * sliding switch. The fixture hosts a root box in a test window on the fake backend, whose clock
 * the tests move by hand to run the slides. Tabs() builds a tab box and records its pages in
 * pages_, and Shown() turns their flags into a string such as "010". A test that removes or
 * inserts a page must make the same change in pages_ before it calls Shown().
 */
#include "ui/tab_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/ui/controls_test_util.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

class TabBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scale, skin and timers are shared by the whole process, so they are cleared before the
        // first control is made.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        root_ = new Box();
        window_.SetRoot(root_);
        root_->SetPos(Rect(0, 0, 800, 600));
    }
    void TearDown() override { TimerQueue::GetInstance().ResetForTesting(); }

    // A tab box of `n` box pages, at 0-300 wide, built as a skin would: attributes first.
    TabBox* Tabs(int n, const std::u16string& attributes = u"") {
        auto* tabs = new TabBox();
        // At this point the tab box has no pages, so a selectedid in the attributes has to be
        // remembered until the page with that index is added.
        tabs->ApplyAttributeList(attributes);
        root_->Add(tabs);
        tabs->SetPos(Rect(0, 0, 300, 200));
        for (int i = 0; i < n; ++i) {
            pages_.push_back(new Box());
            tabs->Add(pages_.back());
            pages_.back()->SetPos(Rect(0, 0, 300, 200));
        }
        return tabs;
    }
    // "1" for each page usable (visible, alpha 255, mouse on), "0" otherwise.
    std::string Shown() const {
        std::string out;
        for (Box* p : pages_)
            out += p->IsVisible() && p->GetAlpha() == 255 && p->IsMouseEnabled() && p->IsMouseChildEnabled() ? '1' : '0';
        return out;
    }

    // Declared first, so the backend is installed before the window is built and removed only
    // after it is destroyed.
    platform::ScopedFakeBackend fake_;
    test::HostWindow window_;
    Box* root_ = nullptr;
    std::vector<Box*> pages_;
};

TEST_F(TabBoxTest, SelectedIdFromTheSkinShowsThatPageOnly) {
    TabBox* tabs = Tabs(3, u"selectedid=\"1\"");
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(Shown(), "010");
    EXPECT_FALSE(pages_[0]->IsVisible());
    // Without a selectedid, the first page added becomes the selected one.
    TabBox* first = Tabs(0);
    first->Add(new Box());
    EXPECT_EQ(first->GetCurSel(), 0);
}

TEST_F(TabBoxTest, SelectionFollowsRemovalAndInsertion) {
    TabBox* tabs = Tabs(3);
    ASSERT_TRUE(tabs->SelectItem(2));
    // Removing the selected page selects page 0.
    tabs->Remove(pages_[2]);
    // The pointer is dropped at once because Shown() reads through whatever pages_ holds.
    pages_.pop_back();
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(Shown(), "10");

    ASSERT_TRUE(tabs->SelectItem(1));
    // Page 1 is selected and the page before it goes, so the index drops to 0 while the same page
    // stays on show.
    tabs->Remove(pages_[0]);
    pages_.erase(pages_.begin());
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(Shown(), "1");

    TabBox* more = Tabs(0);
    pages_.clear();
    for (int i = 0; i < 3; ++i) {
        pages_.push_back(new Box());
        more->Add(pages_.back());
    }
    ASSERT_TRUE(more->SelectItem(2));
    // The selected page keeps its place on show while its index follows it: 2 becomes 1 after the
    // removal in front of it, and 2 again after the insertion at 0. An emptied box reports -1.
    more->RemoveAt(0);
    pages_.erase(pages_.begin());
    EXPECT_EQ(more->GetCurSel(), 1);
    EXPECT_EQ(Shown(), "01");
    auto* inserted = new Box();
    more->AddAt(inserted, 0);
    pages_.insert(pages_.begin(), inserted);
    EXPECT_EQ(more->GetCurSel(), 2);
    EXPECT_EQ(Shown(), "001");
    more->RemoveAll();
    EXPECT_EQ(more->GetCurSel(), -1);
    pages_.clear();
    EXPECT_FALSE(more->SelectItem(0));
}

TEST_F(TabBoxTest, SelectEventsCarryNewAndOld) {
    TabBox* tabs = Tabs(3);
    std::vector<std::pair<int, int>> events;
    tabs->AddSelectHandler([&events](EventArgs* args) {
        events.emplace_back(static_cast<int>(args->wparam), static_cast<int>(args->lparam));
        return true;
    });
    EXPECT_TRUE(tabs->SelectItem(0));  // the same index: no event
    // An index outside the pages is refused, while selecting the current page again counts as
    // success. None of these three calls reaches the handler, so the list starts with the change
    // from 0 to 2.
    EXPECT_FALSE(tabs->SelectItem(3));
    EXPECT_FALSE(tabs->SelectItem(-1));
    EXPECT_TRUE(tabs->SelectItem(2));
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}}));
    EXPECT_EQ(Shown(), "010");
}

TEST_F(TabBoxTest, FadeSwitchSlidesByOneWidth) {
    TabBox* tabs = Tabs(3, u"fadeswitch=\"true\"");
    EXPECT_EQ(Shown(), "100");
    ASSERT_TRUE(tabs->SelectItem(2));
    // The page coming in starts one box width (300) to the left, and the page leaving starts from
    // its place at 0.
    EXPECT_EQ(pages_[2]->GetRenderOffset().x, -300);
    EXPECT_EQ(pages_[0]->GetRenderOffset().x, 0);
    // Moving the fake clock runs the timers that fall due. After 16 ms both pages are on their
    // way.
    fake_.AdvanceClock(16);
    EXPECT_LT(pages_[2]->GetRenderOffset().x, 0);
    EXPECT_GT(pages_[2]->GetRenderOffset().x, -300);
    EXPECT_GT(pages_[0]->GetRenderOffset().x, 0);
    // The page leaving keeps its flags until its slide ends.
    EXPECT_EQ(pages_[0]->GetAlpha(), 255);
    EXPECT_TRUE(pages_[0]->IsMouseEnabled());
    // Long enough for the slide to finish, as the end offsets show.
    fake_.AdvanceClock(3000);
    EXPECT_EQ(pages_[2]->GetRenderOffset().x, 0);
    EXPECT_EQ(pages_[0]->GetRenderOffset().x, 300);
    EXPECT_EQ(pages_[0]->GetAlpha(), 0);
    EXPECT_FALSE(pages_[0]->IsMouseEnabled());
    EXPECT_EQ(Shown(), "001");
    // With the sliding switch a page that has left stays visible and is put away by alpha 0 and a
    // disabled mouse instead.
    for (Box* p : pages_) EXPECT_TRUE(p->IsVisible());

    ASSERT_TRUE(tabs->SelectItem(0));  // back: in from the left, out to the right
    // The mirror image of the first switch: page 0 comes in from +300, and page 2 ends at -300.
    EXPECT_EQ(pages_[0]->GetRenderOffset().x, 300);
    fake_.AdvanceClock(3000);
    EXPECT_EQ(pages_[0]->GetRenderOffset().x, 0);
    EXPECT_EQ(pages_[2]->GetRenderOffset().x, -300);
    EXPECT_EQ(Shown(), "100");
}

TEST_F(TabBoxTest, SlideEndingAfterTheTabBoxIsGoneDoesNothing) {
    TabBox* tabs = Tabs(2, u"fadeswitch=\"true\"");
    ASSERT_TRUE(tabs->SelectItem(1));
    root_->Remove(tabs);
    // Removal puts off the deletion until this message, so it has to be handled here for the tab
    // box to be gone before the clock moves.
    window_.HandleMessage(kMsgDeleteLater, 0, 0);
    pages_.clear();
    // There is nothing left to compare; the test passes if the end of the slide does not touch the
    // deleted controls.
    fake_.AdvanceClock(3000);
}

}  // namespace
}  // namespace ui
