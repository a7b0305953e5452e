/*
 * Checks how list boxes select, scroll, reorder and remove their rows, and which events they
 * raise. The fixture builds a list, attaches a watcher to it and to each row, and writes the
 * events it cares about as short strings into one log. A test acts on the list through calls, keys
 * or mouse messages, then compares the selection and scroll position and takes the log. Set-up
 * raises events too, so the log is emptied with Take before the step under test. Rows keep the
 * name they were made with, so r4 can stand at index 3 after a removal.
 */
#include "ui/list_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/window/keys.h"
#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"

namespace ui {
namespace {

// Key and the row builders are public because the table's lambdas call them through a ListBoxTest
// pointer, which protected access does not allow from a derived test class.
class ListBoxTest : public test::ScrollFixture {
public:
    using test::ScrollFixture::Key;

    // A vertical list 200 x 400 at the top-left with `count` rows 100 high named r0, r1, ...
    VListBox* AddList(int count, int row_height = 100) {
        auto* list = new VListBox();
        list->SetFixedWidth(200);
        list->SetFixedHeight(400);
        list->SetAttribute(u"vscrollbar", u"true");
        // Rows of 100 in a view of 400 show four at a time. With five rows the list can already
        // scroll by 100, with ten by 600.
        for (int i = 0; i < count; ++i) list->Add(MakeRow(i, row_height));
        root_->Add(list);
        Watch(list, "list");
        Settle();
        return list;
    }
    // The row is only made and watched here. The caller puts it into a list, which lets the insert
    // cases choose the place.
    ListContainerElement* MakeRow(int i, int height) {
        auto* row = new ListContainerElement();
        row->SetFixedHeight(height);
        const std::string name = "r" + std::to_string(i);
        row->SetName(test::Wide(name));
        Watch(row, name);
        return row;
    }
protected:
    ListContainerElement* Row(ListBox* list, int index) {
        // The result is null for an item that is not a list row, and callers test for that. The
        // index must not be negative, since the cast would turn it into a huge number.
        return dynamic_cast<ListContainerElement*>(list->GetItemAt(static_cast<size_t>(index)));
    }
    // "name:Kind" for rows, "name:Select new old" for the list.
    void Watch(Control* control, const std::string& name) {
        control->AttachAllEvents([this, name, control](EventArgs* args) {
            // Events that carry another sender are dropped, so a control logs nothing but its own.
            if (args->sender != control) return true;
            std::string kind;
            switch (args->kind) {
            case EventKind::Select: kind = "Select"; break;
            case EventKind::Unselect: kind = "Unselect"; break;
            case EventKind::DoubleClick: kind = "DoubleClick"; break;
            case EventKind::Return: kind = "Return"; break;
            case EventKind::Menu: kind = "Menu"; break;
            // Other kinds, such as focus or mouse events, stay out of the log, so the expected
            // lists can be exact.
            default: return true;
            }
            std::string entry = name + ":" + kind;
            // The list's own Select carries the new index and then the old one. The casts to a
            // signed type make a missing selection print as -1 and not as a huge number.
            if (name == "list" && args->kind == EventKind::Select)
                entry += " " + std::to_string(static_cast<intptr_t>(args->wparam)) + " " +
                         std::to_string(static_cast<intptr_t>(args->lparam));
            log_.push_back(entry);
            return true;
        });
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // The swap hands the entries over and leaves the log empty, so the next check starts with
        // new events.
        out.swap(log_);
        return out;
    }
    // Each row stores its own index, and this must match its place after any insert, move or
    // removal.
    void CheckIndexes(ListBox* list) {
        for (int i = 0; i < list->GetCount(); ++i) {
            if (ListContainerElement* row = Row(list, i)) {
                EXPECT_EQ(row->GetIndex(), i);
            }
        }
    }

    std::vector<std::string> log_;
};

using Strings = std::vector<std::string>;

TEST_F(ListBoxTest, OperationsTable) {
    struct Case {
        const char* what;
        int selected;       // selected before the operation (-1 none)
        std::vector<int> disabled;
        // The operation gets the fixture as well as the list, for the cases that press keys or
        // make new rows.
        std::function<bool(ListBoxTest*, ListBox*)> op;
        bool result;
        int cur_sel;
        Strings events;
    };
    auto key = [](int vk) {
        // The key code is captured by value, since the outer call has long ended when the lambda
        // runs. A key press has no result of its own, so true is returned and the table expects
        // true for it.
        return [vk](ListBoxTest* t, ListBox*) {
            t->Key(vk);
            return true;
        };
    };
    // When the selected row is removed, its neighbour is selected and the old index in the event
    // is the removed index less one: removing 3 reports 2, removing 4 reports 3 and removing 0
    // reports -1. Moves and inserts change the number of the selection but raise no event, since
    // the same row stays selected.
    const Case cases[] = {
        // The row before the removed one was not selected: it hears no Unselect.
        {"remove the selected row 3 of 5", 3, {}, [](ListBoxTest*, ListBox* l) { return l->RemoveAt(3); }, true, 3,
         {"r4:Select", "list:Select 3 2"}},
        {"remove the selected last row", 4, {}, [](ListBoxTest*, ListBox* l) { return l->RemoveAt(4); }, true, 3,
         {"r3:Select", "list:Select 3 3"}},
        {"remove the selected row 0", 0, {}, [](ListBoxTest*, ListBox* l) { return l->Remove(l->GetItemAt(0)); },
         true, 0, {"r1:Select", "list:Select 0 -1"}},
        {"remove a row above the selection", 3, {}, [](ListBoxTest*, ListBox* l) { return l->RemoveAt(1); }, true, 2,
         {}},
        {"remove a row below the selection", 1, {}, [](ListBoxTest*, ListBox* l) { return l->RemoveAt(3); }, true, 1,
         {}},
        {"up with nothing selected", -1, {0}, key(platform::VK_UP), true, 1, {"r1:Select", "list:Select 1 -1"}},
        {"down on the last row", 4, {}, key(platform::VK_DOWN), true, 4,
         {"r4:Unselect", "r4:Select", "list:Select 4 4"}},
        {"down with only unselectable rows after", 2, {3, 4}, key(platform::VK_DOWN), true, -1, {"r2:Unselect"}},
        {"down selects the next", 1, {}, key(platform::VK_DOWN), true, 2,
         {"r1:Unselect", "r2:Select", "list:Select 2 1"}},
        {"up skips a disabled row", 3, {2}, key(platform::VK_UP), true, 1,
         {"r3:Unselect", "r1:Select", "list:Select 1 3"}},
        {"end reaches the last selectable row", 0, {4}, key(platform::VK_END), true, 3,
         {"r0:Unselect", "r3:Select", "list:Select 3 0"}},
        {"home reaches the first selectable row", 3, {0}, key(platform::VK_HOME), true, 1,
         {"r3:Unselect", "r1:Select", "list:Select 1 3"}},
        {"select -1", 2, {}, [](ListBoxTest*, ListBox* l) { return l->SelectItem(-1); }, false, -1, {"r2:Unselect"}},
        {"select the count", 2, {}, [](ListBoxTest*, ListBox* l) { return l->SelectItem(5); }, false, -1,
         {"r2:Unselect"}},
        {"select a disabled row", -1, {3}, [](ListBoxTest*, ListBox* l) { return l->SelectItem(3); }, false, -1, {}},
        {"select without notification", -1, {}, [](ListBoxTest*, ListBox* l) { return l->SelectItem(2, false, false); },
         true, 2, {}},
        {"remove -1, the count and beyond", 2, {},
         [](ListBoxTest*, ListBox* l) {
             // The calls are joined with ||, so all four run as long as each returns false. The
             // first that succeeded would end the chain and fail the case.
             return l->RemoveItemAt(-1) || l->RemoveAt(5) || l->RemoveAt(SIZE_MAX) || l->Remove(nullptr);
         },
         false, 2, {}},
        {"move the selected row to the end", 1, {},
         [](ListBoxTest*, ListBox* l) { return l->SetItemIndex(l->GetItemAt(1), 4); }, true, 4, {}},
        {"move a row over the selection", 2, {},
         [](ListBoxTest*, ListBox* l) { return l->SetItemIndex(l->GetItemAt(0), 3); }, true, 1, {}},
        {"move to the count", 2, {}, [](ListBoxTest*, ListBox* l) { return l->SetItemIndex(l->GetItemAt(0), 5); },
         false, 2, {}},
        {"move a stranger", 2, {}, [](ListBoxTest*, ListBox* l) {
             // The stranger lives on the stack and was never added to the list, so a move must
             // refuse it and leave the order alone.
             Control stranger;
             return l->SetItemIndex(&stranger, 0);
         },
         false, 2, {}},
        {"insert above the selection", 2, {},
         [](ListBoxTest* t, ListBox* l) { return l->AddAt(t->MakeRow(9, 100), 1); }, true, 3, {}},
        {"insert at the count", 2, {}, [](ListBoxTest* t, ListBox* l) { return l->AddAt(t->MakeRow(9, 100), 5); }, true,
         2, {}},
        {"remove all", 2, {}, [](ListBoxTest*, ListBox* l) {
             l->RemoveAll();
             return true;
         },
         true, -1, {}},
        {"hide the selected row", 2, {}, [](ListBoxTest*, ListBox* l) {
             // The row stays in the list and is merely hidden, but a hidden row cannot keep the
             // selection.
             l->GetItemAt(2)->SetFadeVisible(false);
             return true;
         },
         true, -1, {"r2:Unselect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new list of five rows, so removals and disabled rows do not reach the
        // next one.
        VListBox* list = AddList(5);
        for (int d : c.disabled) list->GetItemAt(static_cast<size_t>(d))->SetEnabled(false);
        if (c.selected >= 0) {
            ASSERT_TRUE(list->SelectItem(c.selected, true, true));
        } else {
            // The key cases need a focused control to receive the key. With nothing selected the
            // list takes the focus itself.
            list->SetFocus();
        }
        // Selecting the starting row has raised events of its own, which are thrown away here.
        Take();
        EXPECT_EQ(c.op(this, list), c.result);
        EXPECT_EQ(list->GetCurSel(), c.cur_sel);
        EXPECT_EQ(Take(), c.events);
        CheckIndexes(list);
        for (int i = 0; i < list->GetCount(); ++i) {
            if (ListContainerElement* row = Row(list, i)) {
                // At most one row may be marked, the one at the expected index; with -1 none may
                // be.
                EXPECT_EQ(row->IsSelected(), i == c.cur_sel) << i;
            }
        }
        root_->RemoveAll();
        Settle();
    }
}

TEST_F(ListBoxTest, WheelMovesTheSelectionWithScrollSelect) {
    VListBox* list = AddList(10);
    list->SetAttribute(u"scrollselect", u"true");
    list->SelectItem(0, true, true);
    Take();
    for (int i = 1; i <= 5; ++i) {
        // One notch of -120 moves the selection down by exactly one row.
        Wheel(50, 50, -120);
        EXPECT_EQ(list->GetCurSel(), i);
    }
    // The selection's own EnsureVisible scrolls: row 5 ends at 600, the view at 400.
    EXPECT_EQ(list->GetScrollPos().y, 200);
    Wheel(50, 50, 120);
    // Row 4 lies from 400 to 500, inside the shown part from 200 to 600, so going back does not
    // scroll.
    EXPECT_EQ(list->GetCurSel(), 4);
    EXPECT_EQ(list->GetScrollPos().y, 200);
    // Letting time pass shows that the wheel has not also started a scroll of its own.
    Advance(500);
    EXPECT_EQ(list->GetScrollPos().y, 200);
    // Without it the wheel scrolls and leaves the selection.
    list->SetAttribute(u"scrollselect", u"false");
    Wheel(50, 50, -120);
    Advance(500);
    EXPECT_EQ(list->GetCurSel(), 4);
    // One notch has moved the view by 30, from 200 to 230, once the scrolling has had time to
    // finish.
    EXPECT_EQ(list->GetScrollPos().y, 230);
}

TEST_F(ListBoxTest, EnsureVisibleScrollsTheLeastAndNestedListsToo) {
    VListBox* list = AddList(10);
    // The row lies from 600 to 700, so a view of 400 has to start at 300 to show its end.
    list->SelectItem(6);
    EXPECT_EQ(list->GetScrollPos().y, 300);  // row 6 ends at 700: its bottom at the view's
    list->SelectItem(2);
    EXPECT_EQ(list->GetScrollPos().y, 200);  // its top at the view's
    list->SelectItem(3);
    EXPECT_EQ(list->GetScrollPos().y, 200);  // already shown
    root_->RemoveAll();
    Settle();

    // A row taller than the view holds a list that shows all its rows.
    VListBox* outer = AddList(1, 300);
    auto* holder = MakeRow(7, 300);
    auto* inner = new VListBox();
    inner->SetAttribute(u"vscrollbar", u"true");
    for (int i = 0; i < 3; ++i) inner->Add(MakeRow(20 + i, 100));
    // The inner list sits inside a row of the outer one, so showing an inner row may need the
    // outer list to scroll.
    holder->Add(inner);
    outer->Add(holder);
    Settle();
    // These are the conditions of the test: the outer list can move by 600 - 400 = 200, and the
    // inner one cannot move at all.
    ASSERT_EQ(outer->GetScrollRange().cy, 200);
    ASSERT_EQ(inner->GetScrollRange().cy, 0);
    inner->SetFocus();
    Key(platform::VK_END);
    EXPECT_EQ(inner->GetCurSel(), 2);
    // The last inner row ends at 300 + 300 = 600 in the outer list, which therefore scrolls to its
    // end.
    EXPECT_EQ(outer->GetScrollPos().y, 200);
}

TEST_F(ListBoxTest, ScrollItemToTopAndTopItem) {
    VListBox* list = AddList(3);
    // Three rows fill 300 of the 400 pixels, so there is nothing to scroll and the call reports
    // failure although the row exists.
    EXPECT_FALSE(list->ScrollItemToTopByName(u"r1"));  // range 0
    for (int i = 3; i < 10; ++i) list->Add(MakeRow(i, 100));
    Settle();
    // With ten rows the range is 600, so row 4 can really reach the top at 400.
    EXPECT_TRUE(list->ScrollItemToTopByName(u"r4"));
    EXPECT_EQ(list->GetScrollPos().y, 400);
    // The row whose bottom touches the top of the view counts.
    EXPECT_EQ(list->GetTopItem(), list->GetItemAt(3));
    // Row 9 would need 900. The call still succeeds and goes as far as it can.
    EXPECT_TRUE(list->ScrollItemToTop(list->GetItemAt(9)));
    EXPECT_EQ(list->GetScrollPos().y, 600);  // clamped to the range
    // At 600 it is row 5, from 500 to 600, whose bottom touches the top of the view.
    EXPECT_EQ(list->GetTopItem(), list->GetItemAt(5));
    EXPECT_FALSE(list->ScrollItemToTopByName(u"R4"));  // exact names only
    EXPECT_FALSE(list->ScrollItemToTopByName(u"nobody"));
    EXPECT_FALSE(list->ScrollItemToTop(nullptr));
}

TEST_F(ListBoxTest, RowEvents) {
    VListBox* list = AddList(5);
    ListContainerElement* row = Row(list, 1);
    // A click selects the row through its list.
    fake_.Click(hwnd(), {50, 150});
    // The point at height 150 lies in row 1, which covers 100 to 200.
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(Take(), (Strings{"r1:Select", "list:Select 1 -1"}));
    // A double click: DoubleClick on the row, and the release that follows activates nothing.
    Send(platform::WM_LBUTTONDBLCLK, 50, 150);
    // The release would complete a click after a single press, so it is sent to show that the log
    // holds the double click alone.
    Send(platform::WM_LBUTTONUP, 50, 150);
    EXPECT_EQ(Take(), (Strings{"r1:DoubleClick"}));
    // Return on the focused row.
    row->SetFocus();
    // The row has to hold the focus for this, as the key goes to the focused control.
    Key(platform::VK_RETURN);
    EXPECT_EQ(Take(), (Strings{"r1:Return"}));
    // A context-menu request selects the row and raises Menu.
    Send(platform::WM_RBUTTONDOWN, 50, 350);
    Send(platform::WM_RBUTTONUP, 50, 350);
    // The menu request is sent by hand after the button messages. The row at height 350 is number
    // 3, and it is selected before its Menu event is raised.
    window_->HandleMessage(platform::WM_CONTEXTMENU, 0, test::PointParam(50, 350));
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(Take(), (Strings{"r1:Unselect", "r3:Select", "list:Select 3 1", "r3:Menu"}));
    // A disabled row takes no menu.
    Row(list, 0)->SetEnabled(false);
    Send(platform::WM_RBUTTONDOWN, 50, 50);
    Send(platform::WM_RBUTTONUP, 50, 50);
    window_->HandleMessage(platform::WM_CONTEXTMENU, 0, test::PointParam(50, 50));
    // The disabled row neither logs anything nor takes the selection from row 3.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(list->GetCurSel(), 3);
}

TEST_F(ListBoxTest, RowsRemovedInsideTheirOwnHandlers) {
    VListBox* list = AddList(5);
    // Removing the clicked row (and the one after it) from its own Select handler: deleted after
    // the event.
    list->GetItemAt(2)->AttachEvent(EventKind::Select, [list](EventArgs* args) {
        // The sender is kept in a local before the removals change the list.
        Control* self = args->sender;
        list->Remove(self);
        // Once the clicked row is gone, the row that followed it has moved up to index 2, so the
        // same index removes it. Five rows become three.
        list->RemoveAt(2);
        return true;
    });
    fake_.Click(hwnd(), {50, 250});
    Settle();
    EXPECT_EQ(list->GetCount(), 3);
    // Which row is selected after this is left open; the index just has to be -1 or that of an
    // existing row.
    EXPECT_GE(list->GetCurSel(), -1);
    EXPECT_LT(list->GetCurSel(), list->GetCount());
    CheckIndexes(list);
    // A list emptied from a row's handler while its bar's repeat runs.
    for (int i = 0; i < 10; ++i) list->Add(MakeRow(10 + i, 100));
    Settle();
    // The bar is kept from hiding and shown by hand, so that the press below lands on it and not
    // on a row.
    list->GetVerticalScrollBar()->SetAutoHideScroll(false);
    list->GetVerticalScrollBar()->SetVisible(true);
    fake_.Press(hwnd(), {190, 390});  // button 2 of the bar: a repeat starts
    // The list is emptied while the button is still held, so the repeat has to cope with a list
    // that has no rows.
    list->RemoveAll();
    Settle();
    // The time has to pass before the release, as the repeat's timer must get the chance to fire
    // on the empty list.
    Advance(500);
    fake_.Release(hwnd(), {190, 390});
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(list->GetScrollPos().y, 0);
    // The order of the events in this part is not compared.
    Take();
}

TEST_F(ListBoxTest, FactoryNamesAndRowDefaults) {
    // The number says which layout is expected: 1 for a row, 2 for a column, 3 for tiles and 0 for
    // none of them.
    const std::pair<const char16_t*, int> lists[] = {{u"ListBox", 0}, {u"HListBox", 1}, {u"VListBox", 2}, {u"TileListBox", 3}};
    for (const auto& [name, kind] : lists) {
        std::unique_ptr<Control> made(MarkupBuilder::CreateControl(name));
        auto* list = dynamic_cast<ListBox*>(made.get());
        ASSERT_NE(list, nullptr);
        Layout* layout = list->GetLayout();
        // Comparing both sides as truth values also proves the absence: a list that has one of
        // these layouts must fail the other two casts.
        EXPECT_EQ(dynamic_cast<HLayout*>(layout) != nullptr, kind == 1);
        EXPECT_EQ(dynamic_cast<VLayout*>(layout) != nullptr, kind == 2);
        EXPECT_EQ(dynamic_cast<TileLayout*>(layout) != nullptr, kind == 3);
    }
    std::unique_ptr<Control> made(MarkupBuilder::CreateControl(u"ListContainerElement"));
    auto* row = dynamic_cast<ListContainerElement*>(made.get());
    ASSERT_NE(row, nullptr);
    // This is the same style a label gets from the align words "left_vcenter".
    EXPECT_EQ(row->GetTextStyle(), 0x8124u);
    EXPECT_FALSE(row->IsReceivePointerMsg());
    EXPECT_EQ(row->GetFixedWidth(), PlaceHolder::kStretch);
    // A row that is not in a list has index -1 and no owner.
    EXPECT_EQ(row->GetIndex(), -1);
    EXPECT_EQ(row->GetOwner(), nullptr);
    // The box's type test finds list rows.
    VListBox* list = AddList(3);
    list->GetItemAt(0)->SetEnabled(false);
    // Row 0 is disabled, so the forward search that starts on it goes on to row 1.
    EXPECT_EQ(list->FindSelectable(0, true), 1);
    // A start below the first row is accepted, and the backward search from there also ends at row
    // 1, the first that can be selected.
    EXPECT_EQ(list->FindSelectable(-5, false), 1);
}

}  // namespace
}  // namespace ui
