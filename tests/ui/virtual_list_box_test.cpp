/*
 * Checks a list that shows thousands of items through a small pool of rows, moving and refilling
 * the rows as the view scrolls. A provider creates the rows, fills them and reports the item
 * count, and it records each fill so that tests can compare a row's place with the item it shows.
 * MakeList sets provider and row height before InitElement builds the pool. After that, scrolling,
 * Refresh and RemoveAll are checked against the rule that the row at top t shows item t / 30.
 */
#include "ui/virtual_list_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/window/keys.h"
#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"

namespace ui {
namespace {

// Rows 30 high; remembers which item each row shows and every index it was asked to fill.
class Provider : public VirtualItemProvider {
public:
    explicit Provider(int count) : count_(count) {}
    Control* CreateElement() override {
        auto* row = new ListContainerElement();
        row->SetFixedHeight(30);
        ++created_;
        return row;
    }
    // The map keeps only the latest item for a row, while fills_ keeps the full history, so an
    // index out of range is caught even if a later fill replaced it.
    void FillElement(Control* row, int index) override {
        shown_[row] = index;
        fills_.push_back(index);
    }
    // When set, count_fn_ takes precedence over count_, which lets a test change the answer from
    // one call to the next.
    int GetElementCount() override { return count_fn_ ? count_fn_() : count_; }

    int count_;
    std::function<int()> count_fn_;
    int created_ = 0;
    std::map<Control*, int> shown_;
    std::vector<int> fills_;
};

// Logs presses as positive and releases as negative codes, so one vector holds both kind and
// order. The base hooks are not called, so a logged key has no other effect.
class KeyHookList : public VirtualListBox {
public:
    void OnKeyDown(int key) override { keys_.push_back(key); }
    void OnKeyUp(int key) override { keys_.push_back(-key); }
    std::vector<int> keys_;
};

class VirtualListBoxTest : public test::ScrollFixture {
protected:
    // A 200 x 400 list at the top-left of the window, rows 30 high, the given pool.
    template <class List = VirtualListBox>
    List* MakeList(int count, int pool, int element_height = 30) {
        // Replaces the provider of an earlier call, to which the earlier list holds only a raw
        // pointer. Remove that list and settle before calling MakeList again.
        provider_ = std::make_unique<Provider>(count);
        auto* list = new List();
        list->SetFixedWidth(200);
        list->SetFixedHeight(400);
        list->SetAttribute(u"vscrollbar", u"true");
        list->SetDataProvider(provider_.get());
        list->SetElementHeight(element_height);
        root_->Add(list);
        list->InitElement(pool);
        Settle();
        return list;
    }
    // The item the row at `index` shows, -1 when never filled.
    int Shown(VirtualListBox* list, int index) {
        const auto it = provider_->shown_.find(list->GetItemAt(static_cast<size_t>(index)));
        return it == provider_->shown_.end() ? -1 : it->second;
    }
    // Measured in content coordinates: the scroll offset is not subtracted, so a row showing item
    // 100 has top 3000 wherever the view is.
    int RowTop(VirtualListBox* list, int index) {
        return list->GetItemAt(static_cast<size_t>(index))->GetPos().top - list->GetPos().top;
    }
    // Every row in view shows the item of its slot, and the view is covered.
    void ExpectViewCovered(VirtualListBox* list) {
        const int y = list->GetScrollPos().y;
        // One slot for each row the view can touch, counted from the row containing y. A 400 px
        // view spans 14 slots while y % 30 is at most 20; at 20 it ends exactly on the edge at
        // 420.
        std::vector<bool> covered(14, false);
        for (int i = 0; i < list->GetCount(); ++i) {
            const int top = RowTop(list, i);
            EXPECT_EQ(top % 30, 0);
            // Spare rows outside the view may show anything. Skipping them also keeps the slot
            // index below from going negative.
            if (top + 30 <= y || top >= y + 400) continue;
            EXPECT_EQ(Shown(list, i), top / 30) << "row " << i << " at " << top;
            covered[static_cast<size_t>((top - y / 30 * 30) / 30)] = true;
        }
        for (size_t slot = 0; slot < covered.size(); ++slot) {
            // Slots past the last item have no row to expect, as in a list shorter than the view.
            if (y / 30 + static_cast<int>(slot) < list->ItemCount()) {
                EXPECT_TRUE(covered[slot]) << "slot " << slot;
            }
        }
    }

    std::unique_ptr<Provider> provider_;
};

TEST_F(VirtualListBoxTest, TenThousandItemsKeepAPoolOfTwentyRowsWhereverTheViewGoes) {
    VirtualListBox* list = MakeList(10000, 20);
    EXPECT_EQ(list->GetScrollRange().cy, 300000 - 400);
    EXPECT_EQ(list->GetCount(), 20);
    ExpectViewCovered(list);

    // Down by one row: the top row shows item topIndex.
    list->SetScrollPos(Point{0, 30});
    // The pool moves with the view: row 0 now sits where item 1 belongs, rather than staying at
    // the top of the content.
    EXPECT_EQ(RowTop(list, 0), 30);
    EXPECT_EQ(Shown(list, 0), 1);
    ExpectViewCovered(list);

    // Jumps and steps both ways, the wheel included.
    for (const int y : {3000, 2970, 2000, 150000, 299600, 299599, 77, 0, 45000, 44990}) {
        list->SetScrollPos(Point{0, y});
        SCOPED_TRACE(y);
        ExpectViewCovered(list);
    }
    for (int notch = 0; notch < 5; ++notch) Wheel(100, 200, -120);
    Advance(2000);
    ExpectViewCovered(list);
    EXPECT_EQ(list->GetCount(), 20);
    // Rows are reused, so scrolling must never ask the provider for a new one.
    EXPECT_EQ(provider_->created_, 20);
    for (const int index : provider_->fills_) EXPECT_TRUE(index >= 0 && index < 10000) << index;
}

TEST_F(VirtualListBoxTest, ScrollingUpKeepsSpareRowsAboveTheView) {
    VirtualListBox* list = MakeList(10000, 20);
    list->SetScrollPos(Point{0, 3000});
    // After a move down the pool starts at the top item, 3000 / 30 = 100, with the spare rows
    // below the view.
    ASSERT_EQ(Shown(list, 0), 100);
    // The view now covers 2970 to 3370 and touches items 99 to 112. Those 14 rows and the six
    // spares above use up the pool exactly.
    list->SetScrollPos(Point{0, 2970});
    // k = 20 rows - 13 in view - 1: rows 0..5 hold items 93..98 above the top item 99.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Shown(list, i), 93 + i) << i;
        EXPECT_EQ(RowTop(list, i), (93 + i) * 30) << i;
    }
}

TEST_F(VirtualListBoxTest, KeysMoveTheViewOrCallTheHooksButNeverTheSelection) {
    auto* list = MakeList<KeyHookList>(10000, 20);
    list->SetFocus();
    ASSERT_TRUE(list->SelectItem(7, false, false));
    Key(platform::VK_END);
    EXPECT_EQ(list->GetScrollPos().y, 300000 - 400);
    ExpectViewCovered(list);
    EXPECT_EQ(list->GetCurSel(), 7);
    Key(platform::VK_HOME);
    EXPECT_EQ(list->GetScrollPos().y, 0);
    ExpectViewCovered(list);
    Key(platform::VK_DOWN);
    Key(platform::VK_UP);
    window_->HandleMessage(platform::WM_KEYUP, platform::VK_DOWN, 0);
    // 40 is VK_DOWN and 38 is VK_UP. End and Home are missing from the log because the list
    // scrolls for them without calling the hook.
    EXPECT_EQ(list->keys_, (std::vector<int>{40, 38, -40}));
    EXPECT_EQ(list->GetCurSel(), 7);
    EXPECT_EQ(list->GetScrollPos().y, 0);
}

TEST_F(VirtualListBoxTest, RefreshFollowsTheCountAndRemoveAllStartsAgain) {
    VirtualListBox* list = MakeList(10000, 20);
    list->SetScrollPos(Point{0, 6000});
    std::vector<Control*> before;
    for (int i = 0; i < 20; ++i) before.push_back(list->GetItemAt(static_cast<size_t>(i)));

    // Fewer items than rows: rows go from the front, the rest show items 0...
    provider_->count_ = 5;
    list->Refresh();
    Settle();
    ASSERT_EQ(list->GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // The first 15 of the 20 rows went, so the survivors are the old rows 15 to 19, refilled
        // with items 0 to 4.
        EXPECT_EQ(list->GetItemAt(static_cast<size_t>(i)), before[static_cast<size_t>(15 + i)]);
        EXPECT_EQ(Shown(list, i), i);
        EXPECT_EQ(RowTop(list, i), 30 * i);
    }
    // Five items take 150 px, less than the view, so the earlier position of 6000 cannot stand.
    EXPECT_EQ(list->GetScrollRange().cy, 0);
    // ... and rows come back up to the pool as the count grows.
    provider_->count_ = 12;
    list->Refresh();
    Settle();
    EXPECT_EQ(list->GetCount(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Shown(list, i), i);
    provider_->count_ = 10000;
    list->Refresh();
    Settle();
    // The pool size given to InitElement still caps the rows, however large the count gets.
    EXPECT_EQ(list->GetCount(), 20);
    EXPECT_EQ(list->GetScrollRange().cy, 300000 - 400);
    ExpectViewCovered(list);

    list->SetScrollPos(Point{0, 90000});
    list->RemoveAll();
    Settle();
    EXPECT_EQ(list->GetCount(), 0);
    // RemoveAll leaves the list without rows until InitElement builds the pool again, and the view
    // starts from 0 instead of 90000.
    list->InitElement(20);
    Settle();
    EXPECT_EQ(list->GetScrollPos().y, 0);
    EXPECT_EQ(list->GetCount(), 20);
    ExpectViewCovered(list);
}

// Bad input: no height, too small a pool, counts that lie, no provider.
TEST_F(VirtualListBoxTest, BadSizesCountsAndProvidersNeverPutARowOutOfRange) {
    {
        // Height 0: the column layout's places stay.
        VirtualListBox* list = MakeList(10000, 20, 0);
        for (const int y : {0, 100, 200, 50}) list->SetScrollPos(Point{0, y});
        // The rows are still 30 apart because CreateElement gives each a fixed height of 30.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(RowTop(list, i), 30 * i);
        root_->Remove(list);
        Settle();
    }
    {
        // A pool of 10 for 13 rows in view.
        VirtualListBox* list = MakeList(10000, 10);
        // Steps of 45 are one and a half rows, so stops alternate between row edges and middles.
        // Ten rows cover only 300 of the 400 px, so coverage is not checked, only that the pool
        // keeps its size.
        for (int y = 0; y <= 3000; y += 45) list->SetScrollPos(Point{0, y});
        for (int y = 3000; y >= 0; y -= 45) list->SetScrollPos(Point{0, y});
        EXPECT_EQ(list->GetCount(), 10);
        root_->Remove(list);
        Settle();
    }
    {
        // Negative counts read as 0; a count that moves between calls.
        VirtualListBox* list = MakeList(-3, 20);
        EXPECT_EQ(list->GetCount(), 0);
        int calls = 0;
        // The answers alternate 10000, 7, 10000 and so on, so two reads within one operation
        // disagree. The lambda refers to the local `calls`, so the list must be gone before this
        // block ends.
        provider_->count_fn_ = [&calls] { return ++calls % 2 ? 10000 : 7; };
        for (int round = 0; round < 4; ++round) {
            list->Refresh();
            list->SetScrollPos(Point{0, 1000 * round});
            Settle();
        }
        // Which answer came last depends on how often the list asks, so only the pool's upper
        // limit is certain.
        EXPECT_LE(list->GetCount(), 20);
        root_->Remove(list);
        Settle();
    }
    for (const int index : provider_->fills_) EXPECT_TRUE(index >= 0 && index < 10000) << index;

    // Without a provider, InitElement and Refresh must create no rows, and the item count reads as
    // 0.
    auto* bare = new VirtualListBox();
    bare->SetElementHeight(30);
    root_->Add(bare);
    bare->InitElement(20);
    bare->Refresh();
    Settle();
    EXPECT_EQ(bare->GetCount(), 0);
    EXPECT_EQ(bare->ItemCount(), 0);
}

TEST_F(VirtualListBoxTest, TheFactoryMakesItWithAVirtualLayout) {
    Control* made = MarkupBuilder::CreateControl(u"VirtualListBox");
    auto* list = dynamic_cast<VirtualListBox*>(made);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(dynamic_cast<VirtualLayout*>(list->GetLayout()), nullptr);
    // The control was never added to a box, so the test still owns it and deletes it directly.
    delete made;
}

}  // namespace
}  // namespace ui
