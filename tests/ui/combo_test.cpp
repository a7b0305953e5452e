/*
 * Drives a combo box and its pop-up window on a fake desktop, checking where the drop-down opens,
 * how it closes and what becomes of the selection. MakeCombo puts a combo under the shared root
 * and records its Select events in selects_. Tests open it by a click or Activate and close it by
 * a pick, an outside press or loss of focus, running Settle before they look at the resulting
 * windows or pixels. A closed drop-down's object is gone, so its native handle is kept to ask
 * whether the window still exists.
 */
#include "ui/combo.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/desktop.h"
#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"

namespace ui {
namespace {

// A combo 200 x 30 at (10, 10) in the fake window, items 30 high named and labelled "item i".
class ComboTest : public test::ScrollFixture {
protected:
    void SetUp() override {
        test::ScrollFixture::SetUp();
        SkinRegistry::AddTextColor(u"item_red", 0xFFFF0000);
    }
    Combo* MakeCombo(int items, const std::u16string& attributes = u"") {
        auto* combo = new Combo();
        combo->SetFixedWidth(200);
        combo->SetFixedHeight(30);
        combo->SetMargin(Rect(10, 10, 0, 0));
        combo->ApplyAttributeList(attributes);
        for (int i = 0; i < items; ++i) combo->Add(MakeItem(i));
        // Events with another sender are ignored. The picked index comes first in the pair: a
        // first pick of item 1 is stored as {1, -1}.
        combo->AttachEvent(EventKind::Select, [this, combo](EventArgs* args) {
            if (args->sender == combo)
                selects_.push_back({static_cast<intptr_t>(args->wparam), static_cast<intptr_t>(args->lparam)});
            return true;
        });
        // The root owns the combo from here on, and root_->Remove destroys it, so the returned
        // pointer must not be used after that.
        root_->Add(combo);
        Settle();
        return combo;
    }
    static ListContainerElement* MakeItem(int i) {
        auto* item = new ListContainerElement();
        item->SetFixedHeight(30);
        item->SetText(test::Wide("item " + std::to_string(i)));
        item->SetStateTextColor(ControlState::Normal, u"item_red");
        // The padding puts the text at window x = 10 + 20 = 30 once the combo shows this item,
        // which the pixel checks rely on.
        item->SetTextPadding(Rect(20, 0, 0, 0));
        return item;
    }
    Rect DropRect(Combo* combo) {
        platform::Rect rect;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method has to return a Rect.
        EXPECT_NE(combo->GetDropDown(), nullptr);
        if (combo->GetDropDown()) platform::GetWindowRect(combo->GetDropDown()->GetHWND(), &rect);
        return Rect(rect.left, rect.top, rect.right, rect.bottom);
    }
    // Red pixels of the window's surface inside `area`.
    int RedPixels(const Rect& area) {
        cairo_surface_t* surface = fake_.BackingSurface(hwnd());
        // Cairo requires a flush before its memory is read directly. Rows are stepped by the
        // stride, which is in bytes and may be more than width * 4.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                // The limits are loose so that the blended edges of antialiased letters count as
                // well as their solid parts.
                if (((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90) ++count;
            }
        return count;
    }

    std::vector<std::pair<intptr_t, intptr_t>> selects_;
};

TEST_F(ComboTest, TheDropDownGrowsWithItsItemsAndOpensAboveNearTheBottom) {
    struct Case {
        int items;
        const char16_t* attributes;
        int window_y;
        Rect expected;
    };
    // The closed combo spans y 10 to 40 and the list starts at 41. Three items need 3 * 30 + 2 =
    // 92, giving 133; ten would need 302 but stop at the default 150, giving 191. A dropboxsize
    // sets the width and the height limit, so three items still take only 92. With the window at
    // 900, ten items would end at 941 + 150 = 1091, past 1040, so the list ends at the combo's top
    // instead: 910 - 150 = 760.
    const Case cases[] = {
        {3, u"", 0, Rect(10, 41, 210, 133)},
        {10, u"", 0, Rect(10, 41, 210, 191)},
        {10, u"dropboxsize=\"300,200\"", 0, Rect(10, 41, 310, 241)},
        {3, u"dropboxsize=\"300,200\"", 0, Rect(10, 41, 310, 133)},
        {3, u"popuptop=\"true\"", 0, Rect(10, -82, 210, 10)},
        {3, u"", 900, Rect(10, 941, 210, 1033)},       // fits above the work area's end (1040)
        {10, u"", 900, Rect(10, 760, 210, 910)},       // does not: above
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.items);
        SCOPED_TRACE(k.window_y);
        platform::SetWindowPos(hwnd(), platform::WindowHandle(), 0, k.window_y, 0, 0,
                               platform::SWP_NOSIZE | platform::SWP_NOZORDER);
        Combo* combo = MakeCombo(k.items, k.attributes);
        combo->Activate();
        Settle();
        EXPECT_EQ(DropRect(combo), k.expected);
        // Open: activating again changes nothing.
        CComboWnd* drop = combo->GetDropDown();
        combo->Activate();
        EXPECT_EQ(combo->GetDropDown(), drop);
        // Losing focus closes the drop-down, so the combo is already closed when it is removed and
        // the next case starts afresh.
        platform::SendMessage(drop->GetHWND(), platform::WM_KILLFOCUS, 0, 0);
        Settle();
        EXPECT_EQ(combo->GetDropDown(), nullptr);
        root_->Remove(combo);
        Settle();
    }
}

TEST_F(ComboTest, APickClosesTheDropDownRaisesSelectAndShowsTheItemsText) {
    Combo* combo = MakeCombo(3);
    EXPECT_EQ(RedPixels(Rect(10, 10, 210, 40)), 0);
    fake_.Click(hwnd(), platform::Point{100, 25});
    Settle();
    CComboWnd* drop = combo->GetDropDown();
    ASSERT_NE(drop, nullptr);
    // Taken now because the pick below destroys the drop-down, after which drop may not be
    // dereferenced.
    const platform::WindowHandle drop_hwnd = drop->GetHWND();
    EXPECT_EQ(combo->GetListBox()->GetWindow(), drop);
    // One pixel of edge, one whole item of 30 and half of the next: y = 46 is the middle of the
    // item at index 1.
    fake_.Click(drop_hwnd, platform::Point{50, 1 + 30 + 15});
    Settle();
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    EXPECT_FALSE(platform::IsWindow(drop_hwnd));
    EXPECT_EQ(selects_, (std::vector<std::pair<intptr_t, intptr_t>>{{1, -1}}));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetText(), u"item 1");
    EXPECT_EQ(combo->GetListBox()->GetWindow(), nullptr);
    // Red text from the item's left padding on, vertically centred.
    EXPECT_GT(RedPixels(Rect(30, 10, 210, 40)), 10);
    EXPECT_EQ(RedPixels(Rect(10, 10, 30, 40)), 0);
    // The combo covers y 10 to 40. With 6 clear rows at the top and 6 at the bottom, all red lies
    // between 16 and 34, around the middle.
    EXPECT_EQ(RedPixels(Rect(30, 10, 210, 16)) + RedPixels(Rect(30, 34, 210, 40)), 0);
    // The next click opens it again.
    fake_.Click(hwnd(), platform::Point{100, 25});
    Settle();
    EXPECT_NE(combo->GetDropDown(), nullptr);
}

TEST_F(ComboTest, APressOutsideClosesItAndTakesTheListsSelectionQuietly) {
    Combo* combo = MakeCombo(3);
    combo->Activate();
    Settle();
    ASSERT_NE(combo->GetDropDown(), nullptr);
    // This moves only the list's selection. The combo takes it over when the outside press closes
    // the drop-down, and no Select is raised for it.
    combo->GetListBox()->SelectItem(2, false, false);
    fake_.Press(hwnd(), platform::Point{600, 500});
    fake_.Release(hwnd(), platform::Point{600, 500});
    Settle();
    EXPECT_EQ(combo->GetDropDown(), nullptr);
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(combo->GetText(), u"item 2");
    EXPECT_TRUE(selects_.empty());
}

TEST_F(ComboTest, SelectItemAddAndRemoveKeepTheSelection) {
    Combo* combo = MakeCombo(3);
    const int bad[] = {-1, 3, 1000};
    for (const int index : bad) EXPECT_FALSE(combo->SelectItem(index)) << index;
    EXPECT_TRUE(combo->SelectItem(1));
    // Selecting the current item again is reported as no change. Neither call raises Select, which
    // is kept for picks by the user.
    EXPECT_FALSE(combo->SelectItem(1));
    EXPECT_EQ(combo->GetListBox()->GetCurSel(), 1);
    EXPECT_TRUE(selects_.empty());
    auto* item = new ListContainerElement();
    ASSERT_FALSE(item->IsReceivePointerMsg());
    combo->Add(item);
    EXPECT_TRUE(item->IsReceivePointerMsg());
    EXPECT_EQ(combo->GetCount(), 4);
    // Removing an item before the selected one shifts the index from 1 to 0, so the same item
    // stays selected.
    EXPECT_TRUE(combo->RemoveAt(0));
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(combo->Remove(item));
    delete item;  // taken out, the caller's
    combo->RemoveAll();
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), u"");
    EXPECT_EQ(combo->GetCount(), 0);
    // Skin attributes.
    Combo* skinned = MakeCombo(0, u"dropbox=\"bkcolor=&quot;item_red&quot;\" vscrollbar=\"false\" popuptop=\"true\"");
    EXPECT_TRUE(skinned->IsPopupTop());
    EXPECT_EQ(skinned->GetDropBoxSize(), Size(0, 150));
    EXPECT_NE(skinned->GetListBox()->GetVerticalScrollBar(), nullptr);
    EXPECT_NE(dynamic_cast<Combo*>(std::unique_ptr<Control>(MarkupBuilder::CreateControl(u"Combo")).get()), nullptr);
}

// A drop-down whose window cannot be made leaves the combo able to open later.
TEST_F(ComboTest, AFailedDropDownIsDroppedAndTheNextActivationTriesAgain) {
    // A window whose native window is gone: no drop-down can be made under it.
    auto dead = std::make_unique<test::HostWindow>();
    auto* dead_root = new Box();
    // Without this, taking the combo out of this root below would destroy it before it could move
    // to the live window.
    dead_root->SetAutoDestroy(false);
    dead->SetRoot(dead_root);
    auto* combo = new Combo();
    combo->Add(MakeItem(0));
    dead_root->Add(combo);
    platform::SetWindowLongPtr(dead->GetHWND(), platform::GWL_USERDATA, 0);
    platform::DestroyWindow(dead->GetHWND());
    // The second attempt shows that the first failure left no half-made drop-down behind to block
    // or break a later one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        combo->Activate();
        EXPECT_EQ(combo->GetDropDown(), nullptr);
    }
    // In a live window the same combo opens.
    dead_root->Remove(combo);
    root_->Add(combo);
    Settle();
    combo->Activate();
    Settle();
    EXPECT_NE(combo->GetDropDown(), nullptr);
}

// Bad input while open: the items change, a removed item, the combo or the owner dies.
TEST_F(ComboTest, ChangesAndDeathsWhileOpenLeaveNothingBehind) {
    Combo* combo = MakeCombo(5);
    combo->Activate();
    Settle();
    const platform::WindowHandle drop_hwnd = combo->GetDropDown()->GetHWND();
    combo->Add(MakeItem(5));
    // Items 0, 2, 3, 4 and 5 remain, so index 1 in the open list is now item 2.
    combo->RemoveAt(1);
    Settle();
    fake_.Click(drop_hwnd, platform::Point{50, 1 + 30 + 15});  // now item 2
    Settle();
    EXPECT_EQ(combo->GetText(), u"item 2");
    EXPECT_EQ(selects_.size(), 1u);

    combo->Activate();
    Settle();
    // The list's selection is at the last index when all items go. Closing must not hand that
    // stale 4 to the combo, which ends at -1.
    combo->GetListBox()->SelectItem(4, false, false);
    combo->RemoveAll();
    platform::SendMessage(combo->GetDropDown()->GetHWND(), platform::WM_KILLFOCUS, 0, 0);
    Settle();
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetDropDown(), nullptr);

    // The combo dies while open: its drop-down goes with it.
    for (int i = 0; i < 3; ++i) combo->Add(MakeItem(i));
    combo->Activate();
    Settle();
    const platform::WindowHandle second = combo->GetDropDown()->GetHWND();
    // This destroys the combo, so only the handle saved above can still be asked about.
    root_->Remove(combo);
    Settle();
    EXPECT_FALSE(platform::IsWindow(second));

    // The owner dies while open.
    Combo* last = MakeCombo(3);
    last->Activate();
    Settle();
    const platform::WindowHandle third = last->GetDropDown()->GetHWND();
    // After this the combo in last is gone too and must not be touched. Settle still has to run
    // without the window.
    window_.reset();
    Settle();
    EXPECT_FALSE(platform::IsWindow(third));
}

}  // namespace
}  // namespace ui
