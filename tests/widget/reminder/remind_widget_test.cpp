// The reminder pop-up's real window on the recording backend, with the shipped skins and the
// real statistics store: showing and placing, the to-do rows and their ticks, the row buttons
// and the messages they post, removals, clearing, closing, the settings menu and the date.

#include "widget/reminder/remind_widget_new.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cairo.h>

#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/messages/app_message.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "browser/windows/menu_wnd.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "model/statistics_upload.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"
#include "tests/support/http_test_server.h"
#include "tests/support/message_recorder.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/render_context.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"
#include "tests/support/model_settings.h"
#include "tests/widget/reminder/remind_test_util.h"
#include "tests/widget/reminder/remind_widget_fixture.h"

namespace {

using kesto::test::StoredStatistics;

// Checks the state before any notice first, then lets one notice change it. The pop-up starts
// hidden on the empty page, and the notice must show it, activate it, place it and switch the
// page, all while the owner window is hidden.
TEST_F(RemindWidgetTest, CreatedHiddenThenTheFirstNoticeShowsItAtTheCornerOnTheTodoTab) {
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_EQ(Get<ui::Label>(u"nodata_label")->GetText(), u"暂无待办");
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageEmpty);
    EXPECT_EQ(Get<ui::Label>(u"date_time")->GetText(), u"2026/12/12");
    EXPECT_EQ(Get<ui::Label>(u"date_time_card")->GetText(), u"2026/12/12");
    const platform::FakeBackend::FakeWindow* native = fake_.window(hwnd_);
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->flags.tool);
    EXPECT_TRUE(native->flags.topmost);

    // The main window hidden in the tray does not keep the pop-up from showing.
    platform::ShowWindow(owner_->GetHWND(), platform::SW_HIDE);
    popup_->AddTodoNotice(u"id1", u"title", u"2026-12-12 09:00");
    fake_.RunUntilIdle();
    EXPECT_TRUE(popup_->IsShown());
    EXPECT_FALSE(platform::IsWindowVisible(owner_->GetHWND()));
    EXPECT_TRUE(fake_.window(hwnd_)->activated);
    const platform::Rect r = WindowRect();
    // 1920 and 1040 are the right and bottom edges of the fake screen's work area, so the window
    // touches both whatever its size is.
    EXPECT_EQ(r.left, 1920 - r.width());
    EXPECT_EQ(r.top, 1040 - r.height());
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageTodo);
    EXPECT_TRUE(Get<ui::Option>(u"pt_todo")->IsSelected());
    EXPECT_TRUE(Get<ui::Button>(u"btn_todo")->IsVisible());
    EXPECT_EQ(Get<ui::Button>(u"btn_todo")->GetText(), u"1");
    // With no check-in cards the count is 0, and a badge with nothing to count stays hidden.
    EXPECT_FALSE(Get<ui::Button>(u"btn_daka")->IsVisible());
    EXPECT_EQ(SelectAllText(), u"全选(0/1)");
}

// Rows are keyed by id and ordered by time, latest first. The test moves a row by changing its
// time and checks that nothing else of it changes.
TEST_F(RemindWidgetTest, RowsGoLatestFirstAndAKnownIdOnlyTakesTheNewTime) {
    AddThree();
    EXPECT_EQ(Times(), (std::vector<std::u16string>{u"10:00", u"09:00", u"08:00"}));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "c", "a"}));

    // "a" was last at 08:00; with 11:00 it has to move to the front. Its new title is dropped, and
    // the index stays at 3 entries because no row was added.
    popup_->AddTodoNotice(u"a", u"another title", u"11:00");
    fake_.RunUntilIdle();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Times(), (std::vector<std::u16string>{u"11:00", u"10:00", u"09:00"}));
    EXPECT_EQ(popup_->Rows()[0]->Check()->GetText(), u"first");
    EXPECT_EQ(popup_->Rows()[0]->GetRecord().title, u"first");
    EXPECT_EQ(popup_->TodoIndexSize(), 3u);

    // The row is a single line, so the line breaks are taken out of its text with nothing put in
    // their place, while the tooltip keeps them.
    popup_->AddTodoNotice(u"d", u"line one\nline two\n", u"07:00");
    fake_.RunUntilIdle();
    NoticeItem* last = popup_->Rows().back();
    EXPECT_EQ(last->Check()->GetText(), u"line oneline two");
    EXPECT_EQ(last->Check()->GetToolTipText(), u"line one\nline two\n");
}

// Three things must agree here: the ticks on the rows, the shared SelectedTodoCount and the
// "ticked/all" text. Every step changes one of them through a control and reads the others back.
TEST_F(RemindWidgetTest, TicksCountInSelectAllAndSelectAllCountsOnlyUntickedRows) {
    AddThree();
    std::vector<NoticeItem*> rows = popup_->Rows();
    Toggle(rows[0]);
    Toggle(rows[1]);
    EXPECT_EQ(SelectAllText(), u"全选(2/3)");
    EXPECT_FALSE(SelectAll()->IsSelected());
    // The third tick makes the count equal to the number of rows, which is what selects
    // "select_all"; unticking one row takes the selection away again.
    Toggle(rows[2]);
    EXPECT_TRUE(SelectAll()->IsSelected());
    EXPECT_EQ(SelectAllText(), u"全选(3/3)");
    Toggle(rows[1]);
    EXPECT_FALSE(SelectAll()->IsSelected());
    EXPECT_EQ(SelectAllText(), u"全选(2/3)");
    EXPECT_EQ(remind::SelectedTodoCount(), 2);

    // Back to one ticked row: "select_all" adds the other two.
    Toggle(rows[0]);
    EXPECT_EQ(remind::SelectedTodoCount(), 1);
    // One row is ticked already, so only the other two may be added: 1 + 2 = 3. Counting each row
    // it passes would give 4.
    SelectAll()->Activate();
    fake_.RunUntilIdle();
    EXPECT_EQ(remind::SelectedTodoCount(), 3);
    EXPECT_EQ(SelectAllText(), u"全选(3/3)");
    for (NoticeItem* row : rows) EXPECT_TRUE(row->Check()->IsSelected());
    SelectAll()->Activate();
    fake_.RunUntilIdle();
    EXPECT_EQ(remind::SelectedTodoCount(), 0);
    EXPECT_EQ(SelectAllText(), u"全选(0/3)");
    for (NoticeItem* row : rows) EXPECT_FALSE(row->Check()->IsSelected());

    // A new notice rewrites the text with 0 and unticks "select_all"; the rows keep their ticks.
    SelectAll()->Activate();
    fake_.RunUntilIdle();
    popup_->AddTodoNotice(u"d", u"fourth", u"07:00");
    fake_.RunUntilIdle();
    // The text says 0 while the shared count is still 3, so the two differ until the next tick.
    // Ticking the new row makes the count 4 and rewrites the text from it, which gives 4/4.
    EXPECT_EQ(SelectAllText(), u"全选(0/4)");
    EXPECT_FALSE(SelectAll()->IsSelected());
    EXPECT_EQ(remind::SelectedTodoCount(), 3);
    Toggle(popup_->Rows().back());
    EXPECT_EQ(SelectAllText(), u"全选(4/4)");
}

// A press with nothing ticked posts no message, stores no statistic, removes no row and does not
// mark the pop-up as used; the hint is its only effect.
TEST_F(RemindWidgetTest, ARowButtonWithNothingTickedOnlyShowsTheHintForTwoSeconds) {
    AddThree();
    ui::Label* hint = Get<ui::Label>(u"notice_clock");
    EXPECT_FALSE(hint->IsVisible());
    Click(u"btn_complete");
    EXPECT_TRUE(hint->IsVisible());
    Advance(1000);
    // The second press starts the two seconds again. Pressed at 1000 ms, the hint now lasts until
    // 3000 ms: still there at 2500, gone at 3100.
    Click(u"btn_set_later");
    Advance(1500);
    EXPECT_TRUE(hint->IsVisible());  // 2.5 s after the first press
    Advance(600);
    EXPECT_FALSE(hint->IsVisible());
    EXPECT_TRUE(owner_->posted.empty());
    EXPECT_TRUE(StoredStatistics().empty());
    EXPECT_EQ(popup_->Rows().size(), 3u);
    EXPECT_FALSE(popup_->IsUsed());
}

// The messages must come in the order of the list (10:00, 09:00, 08:00), not in the order in which
// the notices were added.
TEST_F(RemindWidgetTest, NoMoreNoticeForThreeTickedRowsPostsInListOrderAndHides) {
    AddThree();
    for (NoticeItem* row : popup_->Rows()) Toggle(row);
    Click(u"btn_no_more_notice");
    ASSERT_EQ(owner_->posted.size(), 3u);
    const char* order[] = {"b", "c", "a"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(owner_->posted[i].msg, UM_TASK_NOTICE_DISABLE);
        EXPECT_EQ(owner_->posted[i].w.text, order[i]);
        EXPECT_EQ(owner_->posted[i].l.integer, 0);
    }
    // Three rows were ticked but two records are stored, so the statistics belong to the press and
    // not to each row.
    EXPECT_EQ(StoredStatistics(), (std::vector<std::string>{"f389548b-e9f7-4ffd-be4c-79b228a09d3a",
                                                            "330d49df-deea-46a1-88ea-5538598b8ab1"}));
    EXPECT_TRUE(popup_->Rows().empty());
    EXPECT_EQ(popup_->TodoIndexSize(), 0u);
    EXPECT_EQ(remind::SelectedTodoCount(), 0);
    // The last row is gone and there are no check-ins, so nothing is left to show and the pop-up
    // hides by itself.
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_FALSE(popup_->IsUsed());  // the hide clears it
    EXPECT_EQ(Get<ui::Button>(u"btn_daka")->GetText(), u"0");
}

// Goes through both buttons: a press that leaves a row keeps the pop-up open, and one that takes
// the last row hides it. The minutes of a postponement travel in the message's second parameter.
TEST_F(RemindWidgetTest, CompleteAndLaterPostPerTickedRowWithTheirMinutes) {
    AddThree();
    std::vector<NoticeItem*> rows = popup_->Rows();
    // Rows 0 and 2 are "b" and "a"; the unticked "c" between them must stay.
    Toggle(rows[0]);
    Toggle(rows[2]);
    Click(u"btn_complete");
    ASSERT_EQ(owner_->posted.size(), 2u);
    EXPECT_EQ(owner_->posted[0].msg, UM_TASK_NOTICE_COMPLETE);
    EXPECT_EQ(owner_->posted[0].w.text, "b");
    EXPECT_EQ(owner_->posted[1].w.text, "a");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(SelectAllText(), u"全选(0/1)");
    EXPECT_EQ(Get<ui::Button>(u"btn_todo")->GetText(), u"1");
    EXPECT_TRUE(popup_->IsShown());
    // Still set because the pop-up has not been hidden since the press; a hide would have cleared
    // it.
    EXPECT_TRUE(popup_->IsUsed());

    // No later option selected: 5 minutes; the option of data id 45: 45 minutes.
    owner_->posted.clear();
    ClearStatistics();
    Toggle(popup_->Rows()[0]);
    Click(u"btn_set_later");
    ASSERT_EQ(owner_->posted.size(), 1u);
    EXPECT_EQ(owner_->posted[0].msg, UM_TASK_NOTICE_POSTPONE);
    EXPECT_EQ(owner_->posted[0].w.text, "c");
    EXPECT_EQ(owner_->posted[0].l.integer, 5);
    // With no row left and no check-ins, ShowTab hides the pop-up.
    EXPECT_FALSE(popup_->IsShown());

    // All three ids were removed above, so they come back as new rows and not as updates of known
    // ones.
    AddThree();
    ClearStatistics();
    owner_->posted.clear();
    // The number of minutes is read from the data id of the selected option, so the test writes
    // its own value, 45, before selecting it.
    Get<ui::Option>(u"pt_1")->SetDataID(u"45");
    Get<ui::Option>(u"pt_1")->Selected(true, true);
    Toggle(popup_->Rows()[1]);
    Toggle(popup_->Rows()[2]);
    Click(u"btn_set_later");
    ASSERT_EQ(owner_->posted.size(), 2u);
    EXPECT_EQ(owner_->posted[0].w.text, "c");
    EXPECT_EQ(owner_->posted[0].l.integer, 45);
    EXPECT_EQ(owner_->posted[1].w.text, "a");
    EXPECT_EQ(owner_->posted[1].l.integer, 45);
    EXPECT_EQ(StoredStatistics(), (std::vector<std::string>{"330d49df-deea-46a1-88ea-5538598b8ab1",
                                                            "bc7a98d0-2972-4b50-a819-6d5d32fa44f6"}));
    EXPECT_TRUE(popup_->IsShown());
}

// The pause needs two things at once, reason 3 or 4 and a list with a single row. Each block
// changes one of them, or uses an unknown id, and checks that the row goes without waiting.
TEST_F(RemindWidgetTest, RemovalPausesOnlyForReasonsThreeAndFourOnTheLastRow) {
    // Reason 3 on the only row: hidden at once, removed 1200 ms later with the pop-up.
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    fake_.RunUntilIdle();
    NoticeItem* row = popup_->Rows()[0];
    popup_->RemoveTodoNotice(u"a", 3);
    fake_.RunUntilIdle();
    // During the pause the row is hidden but still in the list, so Rows() and what the user sees
    // differ for that time.
    EXPECT_FALSE(row->IsRowVisible());
    EXPECT_EQ(popup_->Rows().size(), 1u);
    // 1100 ms is just short of the 1200 ms pause and the next 200 ms pass it, which brackets the
    // moment of removal.
    Advance(1100);
    EXPECT_EQ(popup_->Rows().size(), 1u);
    EXPECT_TRUE(popup_->IsShown());
    Advance(200);
    EXPECT_TRUE(popup_->Rows().empty());
    EXPECT_FALSE(popup_->IsShown());

    // Reason 1: at once.
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    fake_.RunUntilIdle();
    popup_->RemoveTodoNotice(u"a", 1);
    // Far below the 1200 ms pause, so the row can only be gone if the removal did not wait.
    Advance(20);
    EXPECT_TRUE(popup_->Rows().empty());

    // Two rows: no pause even for reason 4.
    AddThree();
    popup_->RemoveTodoNotice(u"b", 4);
    Advance(20);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(Get<ui::Button>(u"btn_todo")->GetText(), u"2");

    // An id not in the index: only the sort.
    popup_->RemoveTodoNotice(u"zzz", 3);
    Advance(20);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"c", "a"}));
}

// There is one pending removal task at a time, and every call replaces it, even a call that finds
// no row. A hidden row whose task was cancelled stays in the list until a later removal or notice
// sweeps it out.
TEST_F(RemindWidgetTest, ASecondQuickRemovalCancelsTheFirstAndRemovesTheHiddenRow) {
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    fake_.RunUntilIdle();
    popup_->RemoveTodoNotice(u"a", 4);
    Advance(100);
    // The row is blanked: a second call for its id finds nothing but still cancels.
    popup_->AddTodoNotice(u"b", u"second", u"09:00");
    fake_.RunUntilIdle();
    // The hidden row went with the added notice.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"b"}));
    // "b" is the only row, so this call pauses; it hides the row and takes the id out of the index
    // at once.
    popup_->RemoveTodoNotice(u"b", 4);
    Advance(100);
    popup_->RemoveTodoNotice(u"b", 4);  // not in the index any more: the first task is cancelled
    // 2000 ms is well past the 1200 ms pause, so a task that was still pending would have run by
    // now.
    Advance(2000);
    // The first task never ran: the hidden row waits for the next removal or notice.
    EXPECT_EQ(popup_->Rows().size(), 1u);
    EXPECT_FALSE(popup_->Rows()[0]->IsRowVisible());
    // Adding a notice sweeps the hidden row of "b" away first, which leaves "c" alone.
    popup_->AddTodoNotice(u"c", u"third", u"10:00");
    fake_.RunUntilIdle();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"c"}));

    // Two reason-4 calls for two rows in quick succession: the second task removes the first's
    // hidden row.
    popup_->AddTodoNotice(u"d", u"fourth", u"07:00");
    fake_.RunUntilIdle();
    popup_->RemoveTodoNotice(u"c", 4);  // two rows: no pause
    // Called with no drain in between, so the row of "c" is still in the list, hidden. The list
    // therefore counts two rows, and this call does not pause either.
    popup_->RemoveTodoNotice(u"d", 4);  // cancels the first; still two rows in the list
    Advance(50);
    // One hidden row is left over, waiting like the one above for the next removal or notice.
    EXPECT_EQ(popup_->Rows().size(), 1u);
    EXPECT_FALSE(popup_->Rows()[0]->IsRowVisible());
}

// Clearing has to reset the rows, the id index, both counters, the badges and the page together;
// an index left behind would break the next notice for the same id.
TEST_F(RemindWidgetTest, ClearAllEmptiesEverythingAndHides) {
    AddThree();
    // One tick makes the shared count 1, so the 0 expected below comes from the clearing.
    Toggle(popup_->Rows()[0]);
    popup_->ClearAll();
    fake_.RunUntilIdle();
    EXPECT_EQ(remind::SelectedTodoCount(), 0);
    EXPECT_EQ(remind::RemainingClockinCount(), 0);
    EXPECT_TRUE(popup_->Rows().empty());
    EXPECT_EQ(popup_->TodoIndexSize(), 0u);
    EXPECT_FALSE(Get<ui::Button>(u"btn_todo")->IsVisible());
    EXPECT_FALSE(Get<ui::Button>(u"btn_daka")->IsVisible());
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageEmpty);
    EXPECT_EQ(SelectAllText(), u"全选(0/0)");
    // The same notice comes back as a new row.
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    fake_.RunUntilIdle();
    // If "a" were still in the index, the notice would count as a known id and only update a time,
    // and no row would appear.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(popup_->IsShown());
}

// The used flag decides whether a close is recorded: an action sets it, a hide clears it. The test
// closes once after an action and once after a fresh showing without one.
TEST_F(RemindWidgetTest, CloseRecordsACloseWithoutActionOnlyBeforeAnyAction) {
    AddThree();
    Toggle(popup_->Rows()[0]);
    Click(u"btn_complete");
    // Drops what the press on "btn_complete" stored, so that anything found afterwards comes from
    // the close.
    ClearStatistics();
    Click(u"btn_close");
    EXPECT_FALSE(popup_->IsShown());
    EXPECT_TRUE(StoredStatistics().empty());

    // The close above hid the pop-up and so cleared the used flag; this showing starts without an
    // action.
    popup_->AddTodoNotice(u"x", u"again", u"12:00");
    fake_.RunUntilIdle();
    EXPECT_TRUE(popup_->IsShown());
    Click(u"btn_close");
    EXPECT_EQ(StoredStatistics(), (std::vector<std::string>{"8ab649db-244b-43d9-ac05-6fbb465dbd6f"}));

    // "push_status" "0": nothing stored, the action still counts.
    ClearStatistics();
    ASSERT_TRUE(BuryingPointConfig::save(R"({"invalid_count": "15", "push_status": "0"})"));
    popup_->AddTodoNotice(u"y", u"again", u"13:00");
    fake_.RunUntilIdle();
    // Row 0 is the new "y", the latest at 13:00. The older rows stay in the list, so the press
    // does not hide the pop-up and the used flag can still be read.
    Toggle(popup_->Rows()[0]);
    Click(u"btn_set_later");
    EXPECT_TRUE(popup_->IsUsed());
    Click(u"btn_close");
    EXPECT_TRUE(StoredStatistics().empty());
}

// First posts the menu's click message directly, with names good and bad, then presses the real
// button to see that it opens a menu.
TEST_F(RemindWidgetTest, TheSettingsMenuItemReachesTheOwnerAndOtherNamesDoNothing) {
    struct Case {
        std::u16string name;
        bool posts;
    };
    // Only the exact name counts; an empty name and one of 65536 characters are taken and ignored.
    const Case cases[] = {{u"goto_notice_setting", true}, {u"other", false}, {u"", false},
                          {std::u16string(65536, u'g'), false}};
    for (const Case& c : cases) {
        owner_->posted.clear();
        ASSERT_TRUE(vux_comp::PostMenuClick(hwnd_, c.name));
        fake_.RunUntilIdle();
        if (c.posts) {
            ASSERT_EQ(owner_->posted.size(), 1u);
            EXPECT_EQ(owner_->posted[0].msg, UM_TASK_NOTICE_SETTINGS);
            EXPECT_EQ(owner_->posted[0].l.integer, 0);
        } else {
            EXPECT_TRUE(owner_->posted.empty());
        }
    }
    // The button opens the menu from its skin.
    AddThree();
    // Remembers the length of the backend's call log, so that only windows created after the press
    // are looked at.
    const size_t before = fake_.calls().size();
    Click(u"btn_set");
    bool menu_made = false;
    // rfind with position 0 matches only at the start of the entry, so this tests for the prefix
    // "create ".
    for (size_t i = before; i < fake_.calls().size(); ++i) menu_made |= fake_.calls()[i].rfind("create ", 0) == 0;
    EXPECT_TRUE(menu_made);
}

// The empty page is shared by both tabs, and its label tells which tab it stands for. A new to-do
// notice has to lead back from it to the to-do page.
TEST_F(RemindWidgetTest, TabsReactToSelectOnlyAndTheBadgesOpenTheirTabs) {
    AddThree();
    Click(u"pt_daka");
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageEmpty);
    EXPECT_EQ(Get<ui::Label>(u"nodata_label")->GetText(), u"暂无打卡");
    // Selecting "pt_todo" without events raises Unselect on "pt_daka": nothing follows from it.
    popup_->AddTodoNotice(u"d", u"fourth", u"07:00");
    fake_.RunUntilIdle();
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageTodo);
    EXPECT_TRUE(Get<ui::Option>(u"pt_todo")->IsSelected());
    // A click on the tab that is already selected must leave the page as it is.
    Click(u"pt_todo");
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageTodo);
}

// The place is decided when the pop-up is shown again, so the test moves the window while it is
// closed and then adds a notice.
TEST_F(RemindWidgetTest, ADraggedPopupKeepsItsPlaceAndOneAtTheCornerGoesBack) {
    popup_->AddTodoNotice(u"a", u"first", u"08:00");
    fake_.RunUntilIdle();
    const platform::Point corner = Corner();
    EXPECT_EQ(WindowRect().left, corner.x);
    Click(u"btn_close");
    platform::SetWindowPos(hwnd_, platform::HWND_TOP, 300, 200, 0, 0, platform::SWP_NOSIZE);
    popup_->AddTodoNotice(u"b", u"second", u"09:00");
    fake_.RunUntilIdle();
    EXPECT_EQ(WindowRect().left, 300);
    EXPECT_EQ(WindowRect().top, 200);

    // Its bottom-left corner below the work area: back to the corner.
    Click(u"btn_close");
    // The work area ends at 1040, so with its top at 1000 a window taller than 40 pixels reaches
    // below it and counts as misplaced.
    platform::SetWindowPos(hwnd_, platform::HWND_TOP, 300, 1000, 0, 0, platform::SWP_NOSIZE);
    popup_->AddTodoNotice(u"c", u"third", u"10:00");
    fake_.RunUntilIdle();
    EXPECT_EQ(WindowRect().left, corner.x);
    EXPECT_EQ(WindowRect().top, corner.y);
}

// The labels are rewritten by a timer that reads the scheduler's time, so both the time and the
// timer have to move before a new date shows.
TEST_F(RemindWidgetTest, TheDateLabelsShowTheNewDayWithinFiveSecondsAfterMidnight) {
    now_ = 1797091198;  // 2026-12-12 23:59:58 in Asia/Shanghai
    // Fires the timer while now_ stays at 23:59:58, so the date must not change.
    Advance(5000);
    EXPECT_EQ(Get<ui::Label>(u"date_time")->GetText(), u"2026/12/12");
    // Two seconds reach midnight and the third goes past it, to 00:00:01; the labels follow only
    // when the next 5000 ms have passed.
    now_ += 3;
    Advance(5000);
    EXPECT_EQ(Get<ui::Label>(u"date_time")->GetText(), u"2026/12/13");
    EXPECT_EQ(Get<ui::Label>(u"date_time_card")->GetText(), u"2026/12/13");
}

// Covers both sides of the limit: at 100 the badge shows "99+" and takes the mouse so that its
// tooltip can give the number; at 99 it shows the number itself and needs neither.
TEST_F(RemindWidgetTest, HundredRowsShowNinetyNinePlusWithTheCountAsTooltip) {
    for (int i = 0; i < 100; ++i) {
        popup_->AddTodoNotice(u"id" + Wide(std::to_string(i)), u"t", u"08:00");
    }
    fake_.RunUntilIdle();
    ui::Button* badge = Get<ui::Button>(u"btn_todo");
    EXPECT_EQ(badge->GetText(), u"99+");
    EXPECT_EQ(badge->GetToolTipText(), u"100");
    EXPECT_TRUE(badge->IsMouseEnabled());
    // Reason 1 removes without a pause, so 20 ms are enough to bring the count from 100 to 99.
    popup_->RemoveTodoNotice(u"id7", 1);
    Advance(20);
    EXPECT_EQ(badge->GetText(), u"99");
    EXPECT_EQ(badge->GetToolTipText(), u"");
    EXPECT_FALSE(badge->IsMouseEnabled());
}

// Compares FitTitle with a slow but plain reference that removes one character and measures again
// each time. Both must give the same string, not only one of a similar width.
TEST_F(RemindWidgetTest, FitTitleInTheCardFontMatchesRemovingOneCharacterAtATime) {
    std::unique_ptr<ui::IRenderContext> context = ui::SkinRegistry::CreateRenderContext();
    ASSERT_TRUE(context);
    // Different fonts give different widths, so the cut falls at different places in the same
    // title.
    for (const char16_t* font : {u"0", u"1", u"3"}) {
        auto measure = [&](const std::u16string& t) { return context->MeasureText(t, font, 0x24, 0).GetWidth() - 1; };
        auto one_by_one = [&](const std::u16string& text) {
            if (measure(text) <= remind::kTitleWidth) return text;
            const size_t paren = text.rfind(u'(');
            // A title without "(" is returned whole even when it is too wide, as there is no count
            // to cut in front of.
            if (paren == std::u16string::npos) return text;
            std::u16string out = text.substr(0, paren) + u"..." + text.substr(paren);
            // dots is the index of the first dot, and the character before it goes. "abcd(1/3)"
            // starts as "abcd...(1/3)" with dots at 4; the first round erases "d" and gives
            // "abc...(1/3)". The loop stops with one character left, and with the "(" at index 0
            // it does not run at all.
            for (size_t dots = paren; measure(out) > remind::kTitleWidth && dots > 1; --dots) out.erase(dots - 1, 1);
            return out;
        };
        // The mix has titles that fit, narrow and wide letters, one with no bracket, one that
        // begins with the bracket, and one with two brackets, where the last one counts.
        for (const char16_t* title : {u"每天早上六点起床跑步五公里(1/3)", u"Read twenty pages of a good book every day(2/5)",
                                      u"喝水 drink water 八杯 every day 坚持(10/20)", u"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii(1/1)",
                                      u"WWWWWWWWWWWWWWWWWWWWWWWW(0/3)", u"短(1/3)", u"没有括号但是非常非常非常非常非常长的标题",
                                      u"(括号在最前面的一个很长很长很长很长的标题)", u"a(b)c很长很长很长很长很长很长很长(2/2)"}) {
            EXPECT_EQ(remind::FitTitle(title, remind::kTitleWidth, measure), one_by_one(title))
                << Narrow(title) << " font " << Narrow(font);
        }
    }
}

// Feeds in texts no normal page would send and then large numbers of notices. What matters is that
// rows, ids and order stay right, whatever the text is.
TEST_F(RemindWidgetTest, PageTextsOfAnyShapeAndManyNoticesAreTaken) {
    std::u16string huge(1 << 19, u'x');  // 1 MiB of UTF-16
    huge[10] = u'\n';
    huge[20] = u'\0';
    // Half of a surrogate pair, which has no proper UTF-8 form. The posted id is therefore checked
    // by length and not by content.
    huge[30] = static_cast<char16_t>(0xD800);
    popup_->AddTodoNotice(huge, huge, huge);
    // An empty id is an id like any other: it gets a row of its own and is removed by that id
    // further down.
    popup_->AddTodoNotice(u"", u"", u"");
    fake_.RunUntilIdle();
    EXPECT_EQ(popup_->Rows().size(), 2u);
    // Row 0 is the huge one, because its time text sorts above the empty one.
    Toggle(popup_->Rows()[0]);
    Click(u"btn_complete");
    ASSERT_EQ(owner_->posted.size(), 1u);
    // Each "x" takes one byte in UTF-8, so a shorter result would mean that the id was cut, for
    // example at the zero character at index 20.
    EXPECT_GE(owner_->posted[0].w.text.size(), huge.size());
    popup_->RemoveTodoNotice(u"", 3);
    Advance(1300);
    EXPECT_TRUE(popup_->Rows().empty());

    // One id sent 10000 times with changing times must stay one row that is moved about.
    for (int i = 0; i < 10000; ++i) popup_->AddTodoNotice(u"same", u"t", Wide(std::to_string(i % 97)));
    fake_.RunUntilIdle();
    EXPECT_EQ(popup_->Rows().size(), 1u);
    // No drain follows, so work that the clearing left queued would run with the new rows already
    // in the list and must not remove them.
    popup_->ClearAll();
    // 2000 different ids share 97 time texts, so the sort meets many equal keys and must not lose
    // a row over them.
    for (int i = 0; i < 2000; ++i) popup_->AddTodoNotice(Wide(std::to_string(i)), u"t", Wide(std::to_string(i % 97)));
    fake_.RunUntilIdle();
    ASSERT_EQ(popup_->Rows().size(), 2000u);
    std::vector<std::u16string> times = Times();
    // Times compare as text, not as numbers: "9" comes before "50", and "50" before "10".
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end(), [](const auto& a, const auto& b) { return a > b; }));
}

}  // namespace

namespace {

// The statistic ids of the upload bodies the server got, in order.
std::vector<std::string> UploadedIds(const kesto::test::HttpTestServer& server) {
    std::vector<std::string> out;
    for (const kesto::test::HttpRequest& r : server.requests()) {
        Json::Value body;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(r.body);
        // A body that is not JSON is skipped, so it shows up as a missing id in the comparison.
        if (!Json::parseFromStream(builder, in, &body, &errors)) continue;
        const Json::Value& params = body["params"];
        // "params" may be a list of records or a single record, and both forms are read.
        if (params.isArray()) {
            for (const Json::Value& record : params) out.push_back(record["statisticalid"].asString());
        } else {
            out.push_back(params["statisticalid"].asString());
        }
    }
    return out;
}

// Lets the statistics travel the whole way: a press stores them, the statistics thread sends them,
// and a local HTTP server keeps the bodies for comparison.
TEST_F(RemindWidgetTest, RowButtonStatisticsAreUploaded) {
    kesto::test::HttpTestServer server;
    server.set_default([](const kesto::test::HttpRequest&) {
        return kesto::test::HttpReply::Text(200, "{\"code\":0}", "application/json");
    });
    // The uploads must point at the local server before the first statistic is recorded.
    AppConfig::instance().value_ref(kStatisticsOriginSetting) = server.host_port();
    vbase::FrameworkThread stastics("stastics");
    ASSERT_TRUE(stastics.Start());
    // The global pointer refers to a local object, so it is set only once the thread runs and goes
    // back to null before the test returns.
    set_statistics_thread(&stastics);

    AddThree();
    for (NoticeItem* row : popup_->Rows()) Toggle(row);
    Click(u"btn_no_more_notice");
    // One upload per recording, each of what was unsent at its time.
    ASSERT_TRUE(server.wait_for_requests(2));
    // Each id appears once, so the second upload did not repeat what the first had already sent.
    EXPECT_EQ(UploadedIds(server), (std::vector<std::string>{"f389548b-e9f7-4ffd-be4c-79b228a09d3a",
                                                             "330d49df-deea-46a1-88ea-5538598b8ab1"}));

    // Every send task has run before the thread goes.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    // Tasks run in the order they were posted, so when this one runs the send tasks before it are
    // finished. The task shares ownership of the promise, which keeps it alive until set_value has
    // returned.
    ASSERT_TRUE(stastics.message_loop()->proxy()->PostTask([done] { done->set_value(); }));
    f.wait();
    stastics.Stop();
    set_statistics_thread(nullptr);
}

}  // namespace

namespace {

// Follows one check-in through everything it touches: the store, the card's title and progress,
// the shared count and badge, the message to the owner, the statistic and the short notice on the
// card.
TEST_F(RemindCardTest, AClockInCountsOneDownAndTellsTheMainWindow) {
    const std::string id = Item("a1000000000000000000000000000001", 3, 1);
    ClockinItem* card = popup_->AddClockinNotice(id, "1", u"跑步", Now(), true);
    ASSERT_NE(card, nullptr);
    fake_.RunUntilIdle();
    EXPECT_EQ(card->Title()->GetText(), u"跑步(1/3)");
    // 1 of 3 is 33.3 percent and the cast cuts it to 33; after the click 2 of 3 gives 66.
    EXPECT_EQ(static_cast<int>(card->Progress()->GetValue()), 33);
    EXPECT_EQ(remind::RemainingClockinCount(), 2);
    EXPECT_EQ(BadgeText(), u"2");
    EXPECT_TRUE(popup_->IsShown());
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageCards);
    EXPECT_TRUE(Get<ui::Option>(u"pt_daka")->IsSelected());

    ClickCard(card);
    EXPECT_EQ(Logs(id), 2);
    EXPECT_EQ(card->Title()->GetText(), u"跑步(2/3)");
    EXPECT_EQ(static_cast<int>(card->Progress()->GetValue()), 66);
    EXPECT_EQ(remind::RemainingClockinCount(), 1);
    EXPECT_EQ(BadgeText(), u"1");
    ASSERT_EQ(owner_->posted.size(), 1u);
    EXPECT_EQ(owner_->posted[0].msg, UM_CLOCKIN_DONE);
    Json::Value done;
    Json::Reader().parse(owner_->posted[0].w.text, done);
    EXPECT_EQ(done["id"].asString(), id);
    EXPECT_EQ(done["repeats"].asInt(), 3);
    EXPECT_EQ(done["clock_time"].asInt(), 2);
    EXPECT_EQ(StoredStatistics(), (std::vector<std::string>{"c745659c-50f5-4ea4-8b66-1f7fcc403b32"}));
    EXPECT_TRUE(card->Notice()->IsVisible());
    EXPECT_EQ(card->Notice()->GetText(), u"打卡中...");
    EXPECT_FALSE(card->ClockinButton()->IsEnabled());

    // A second click while the notice shows is ignored.
    Advance(200);
    // Comes 200 ms after the first click, while the card is still busy; the log must stay at 2.
    ClickCard(card);
    EXPECT_EQ(Logs(id), 2);
    // At 360 ms in all the text has changed to success; another 1000 ms later the notice is gone
    // and the button works again.
    Advance(160);
    EXPECT_EQ(card->Notice()->GetText(), u"打卡成功");
    EXPECT_TRUE(card->Notice()->IsVisible());
    Advance(1000);
    EXPECT_FALSE(card->Notice()->IsVisible());
    EXPECT_TRUE(card->ClockinButton()->IsEnabled());

    // The body opens the item's log.
    owner_->posted.clear();
    ClearStatistics();
    card->Body()->SendEvent(ui::EventKind::Click);
    fake_.RunUntilIdle();
    ASSERT_EQ(owner_->posted.size(), 1u);
    EXPECT_EQ(owner_->posted[0].msg, UM_OPEN_CLOCKIN_LOG);
    Json::Value open;
    Json::Reader().parse(owner_->posted[0].w.text, open);
    EXPECT_EQ(open["id"].asString(), id);
    EXPECT_EQ(StoredStatistics(), (std::vector<std::string>{"f017a0f5-0091-4339-8f51-ec171c644814"}));
}

// Two different ways for a click to have no effect: the card has already reached its target, or
// the store refuses the log. In both the card, the count and the owner must see nothing of it.
TEST_F(RemindCardTest, AReachedTargetOrARefusedClockInChangesNothing) {
    const std::string full = Item("a2000000000000000000000000000001", 2, 2);
    ClockinItem* card = popup_->AddClockinNotice(full, "1", u"跑步", Now(), true);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(remind::RemainingClockinCount(), 0);
    EXPECT_FALSE(popup_->IsShown());  // nothing left to do: not brought up
    // The card was added without bringing the pop-up up, so the page is opened by hand before the
    // card is looked at.
    popup_->ShowTab(1);
    EXPECT_TRUE(card->Complete()->IsVisible());
    ClickCard(card);
    EXPECT_EQ(Logs(full), 2);
    EXPECT_EQ(card->Title()->GetText(), u"跑步(2/2)");
    EXPECT_EQ(static_cast<int>(card->Progress()->GetValue()), 100);
    EXPECT_FALSE(card->Notice()->IsVisible());
    EXPECT_TRUE(owner_->posted.empty());

    // Not a check-in day of the item: the store refuses the log.
    std::tm local{};
    localtime_r(&now_, &local);
    // Picks the day after tomorrow. tm_wday is 0 for Sunday, so Monday (1) gives 2 % 7 + 1 = 3,
    // Wednesday, and Saturday (6) gives 7 % 7 + 1 = 1, Monday.
    const int other_day = (local.tm_wday + 1) % 7 + 1;  // never today (1 Monday .. 7 Sunday)
    const std::string refused = Item("a2000000000000000000000000000002", 3, 0, "09:00", std::to_string(other_day));
    ClockinItem* other = popup_->AddClockinNotice(refused, "1", u"读书", Now(), true);
    ASSERT_NE(other, nullptr);
    // Taken after the card was added, since the card's own 3 open check-ins are already in the
    // count.
    const int r = remind::RemainingClockinCount();
    const std::u16string title = other->Title()->GetText();
    ClickCard(other);
    EXPECT_EQ(Logs(refused), 0);
    EXPECT_EQ(remind::RemainingClockinCount(), r);
    EXPECT_EQ(other->Title()->GetText(), title);
    EXPECT_EQ(other->Done(), 0);
    EXPECT_FALSE(other->Notice()->IsVisible());
    EXPECT_TRUE(other->ClockinButton()->IsEnabled());
    EXPECT_TRUE(owner_->posted.empty());
    EXPECT_TRUE(StoredStatistics().empty());
}

// A card belongs to the day of its notice. When it goes, its open check-ins must leave the shared
// count, or the count would grow with every new day.
TEST_F(RemindCardTest, CardsOfOtherDaysGoAndRKeepsItsSum) {
    const std::string a = Item("a3000000000000000000000000000001", 3, 0);
    const std::string yesterday = std::to_string(now_ - 86400);
    ASSERT_NE(popup_->AddClockinNotice(a, "1", u"跑步", yesterday, false), nullptr);
    EXPECT_EQ(remind::RemainingClockinCount(), 3);
    // A notice of today: yesterday's card goes, a new one comes.
    ClockinItem* today = popup_->AddClockinNotice(a, "1", u"跑步", Now(), false);
    fake_.RunUntilIdle();
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(popup_->Cards().size(), 1u);
    // Still 3 and not 6: the old card took its 3 away before the new one added its own.
    EXPECT_EQ(remind::RemainingClockinCount(), 3);
    // The same day again: the same card, nothing added.
    EXPECT_EQ(popup_->AddClockinNotice(a, "1", u"跑步", Now(), false), today);
    EXPECT_EQ(remind::RemainingClockinCount(), 3);

    // A card of yesterday for a new item: made, then dropped by the next tick.
    const std::string b = Item("a3000000000000000000000000000002", 2, 0, "07:00");
    ASSERT_NE(popup_->AddClockinNotice(b, "1", u"读书", yesterday, false), nullptr);
    // 3 from today's card of the first item plus 2 from yesterday's card of the second.
    EXPECT_EQ(remind::RemainingClockinCount(), 5);
    EXPECT_EQ(popup_->Cards().size(), 2u);
    // Just over the five seconds between ticks, so one tick has run; it drops yesterday's card and
    // takes its 2 from the count.
    Advance(5100);
    EXPECT_EQ(popup_->Cards().size(), 1u);
    EXPECT_EQ(remind::RemainingClockinCount(), 3);
    EXPECT_EQ(BadgeText(), u"3");

    // Removed while hidden: R lowered, nothing shown.
    EXPECT_FALSE(popup_->IsShown());
    popup_->RemoveClockinCard(a);
    fake_.RunUntilIdle();
    EXPECT_TRUE(popup_->Cards().empty());
    EXPECT_EQ(remind::RemainingClockinCount(), 0);
    EXPECT_FALSE(popup_->IsShown());

    ASSERT_NE(popup_->AddClockinNotice(b, "1", u"读书", Now(), true), nullptr);
    EXPECT_EQ(remind::RemainingClockinCount(), 2);
    popup_->ClearAll();
    fake_.RunUntilIdle();
    EXPECT_EQ(remind::RemainingClockinCount(), 0);
    EXPECT_EQ(popup_->CardIndexSize(), 0u);
    EXPECT_FALSE(popup_->IsShown());
}

// The finished card has the earliest time, 07:00, and still goes last, so being finished weighs
// more than the time. The ids are added in an order that differs from the expected one.
TEST_F(RemindCardTest, CardsGoPendingFirstByTheirTimes) {
    const std::string late = Item("a4000000000000000000000000000001", 1, 0, "20:00");
    const std::string early = Item("a4000000000000000000000000000002", 1, 0, "08:00");
    const std::string done = Item("a4000000000000000000000000000003", 1, 1, "07:00");
    for (const std::string& id : {late, done, early}) ASSERT_NE(popup_->AddClockinNotice(id, "1", u"x", Now(), false), nullptr);
    std::vector<std::string> order;
    for (ClockinItem* card : popup_->Cards()) order.push_back(card->GetRecord().id);
    EXPECT_EQ(order, (std::vector<std::string>{early, late, done}));
}

// The check-in is written straight to the store, so the card can learn of it only by being
// rebuilt. After each refresh the card is looked up again, because the old pointer belongs to a
// card that has been replaced.
TEST_F(RemindCardTest, RefreshRebuildsFromTheStoreAndModeOneSelectsTheCard) {
    const std::string id = Item("a5000000000000000000000000000001", 3, 0);
    ClockinItem* card = popup_->AddClockinNotice(id, "1", u"跑步", Now(), true);
    ASSERT_NE(card, nullptr);
    ModelError e;
    ASSERT_TRUE(MExports::create_local_clock_log(id, e));
    popup_->RefreshClockinCard(id, 0);
    fake_.RunUntilIdle();
    ClockinItem* rebuilt = Card(id);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Title()->GetText(), u"跑步(1/3)");
    EXPECT_EQ(remind::RemainingClockinCount(), 2);
    EXPECT_FALSE(rebuilt->IsSelected());
    // The second argument is the mode: 0 above left the card unselected, 1 selects it.
    popup_->RefreshClockinCard(id, 1);
    fake_.RunUntilIdle();
    rebuilt = Card(id);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->IsSelected());
    Advance(250);
    EXPECT_EQ(popup_->Cards().size(), 1u);
    EXPECT_EQ(remind::RemainingClockinCount(), 2);
}

// Applies a long random mix of operations and after each one checks two rules: the shared count
// equals the sum of Repeats() - Done() over the cards, and the index holds as many entries as
// there are cards.
TEST_F(RemindCardTest, RStaysTheSumOfWhatTheCardsHaveLeftUnderAnySequence) {
    std::vector<std::string> ids;
    // The targets are 1, 2, 3 and 1, so the items add different amounts to the sum, and two of
    // them have "0" instead of a time of day.
    for (int i = 0; i < 4; ++i) ids.push_back(Item("a700000000000000000000000000000" + std::to_string(i), 1 + i % 3, 0,
                                                   i % 2 ? "09:00" : "0"));
    auto check = [&](int step, const char* op) {
        int sum = 0;
        for (ClockinItem* card : popup_->Cards()) sum += card->Repeats() - card->Done();
        ASSERT_EQ(remind::RemainingClockinCount(), sum) << "step " << step << " " << op;
        ASSERT_EQ(popup_->Cards().size(), popup_->CardIndexSize()) << "step " << step << " " << op;
    };
    // A fixed seed gives the same sequence on each run with the same C library, so a failing step
    // can be reproduced.
    std::srand(62);
    for (int step = 0; step < 150; ++step) {
        const std::string& id = ids[std::rand() % ids.size()];
        const char* op = "";
        switch (std::rand() % 7) {
            case 0:
            case 1:
                op = "add today";
                popup_->AddClockinNotice(id, "1", u"t", Now(), std::rand() % 2);
                break;
            case 2:
                op = "add yesterday";
                popup_->AddClockinNotice(id, "1", u"t", std::to_string(now_ - 86400), false);
                break;
            case 3:
                op = "refresh";
                popup_->RefreshClockinCard(id, std::rand() % 2);
                break;
            case 4:
                op = "remove";
                popup_->RemoveClockinCard(id);
                break;
            case 5:
                if (ClockinItem* card = Card(id)) {
                    op = "clock in";
                    ClickCard(card);
                    // Longer than the card's notice lasts, so a later click on the same card is
                    // not ignored as a second one.
                    Advance(1400);
                }
                break;
            default:
                op = std::rand() % 4 ? "tick" : "clear";
                // The first letter tells "clear" from "tick"; of the four outcomes drawn above,
                // three are a tick and one is a clear.
                if (*op == 'c') {
                    popup_->ClearAll();
                } else {
                    Advance(5100);
                }
                break;
        }
        fake_.RunUntilIdle();
        // An ASSERT inside the lambda leaves only the lambda, so the loop goes on after a failure;
        // the step and operation in the message show where it began.
        check(step, op);
    }
}

// The check-in tab is already selected but shows the empty page. The new card must replace that
// page even though its last argument does not ask for the pop-up to be brought up.
TEST_F(RemindCardTest, ACardShowsItsPageWhenTheCheckInTabShowsTheEmptyPage) {
    popup_->AddTodoNotice(u"t", u"todo", u"08:00");
    fake_.RunUntilIdle();
    Click(u"pt_daka");  // no cards yet: the empty page
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageEmpty);
    const std::string id = Item("a8000000000000000000000000000001", 2, 0);
    ASSERT_NE(popup_->AddClockinNotice(id, "1", u"跑步", Now(), false), nullptr);
    EXPECT_EQ(Tab()->GetCurSel(), remind::kPageCards);
}

// Tries odd titles, icon ids and times from a page. A card may or may not come of them, but the
// shared count has to match the cards that exist.
TEST_F(RemindCardTest, PageTextsOfAnyShapeMakeCardsOrNoneWithoutHarm) {
    const std::string id = Item("a9000000000000000000000000000001", 2, 0);
    std::u16string title(1 << 19, u'x');
    title[0] = u' ';
    title[5] = u'\n';
    title[9] = u'\0';
    // An unknown item keeps the page's title: fitted, one line, no leading blank.
    ClockinItem* card = popup_->AddClockinNotice("unknown-item", "1", title + u"(1/3)", Now(), true);
    ASSERT_NE(card, nullptr);
    const std::u16string shown = card->Title()->GetText();
    // The title has more than half a million characters, so a short result shows that it was cut
    // to the width of the card.
    EXPECT_LT(shown.size(), 200u);
    EXPECT_EQ(shown.find(u'\n'), std::u16string::npos);
    EXPECT_NE(shown.front(), u' ');
    // No number, a negative one, one beyond 32 bits, one beyond 64 bits, and an empty text.
    for (const char* time : {"abc", "-5", "99999999999", "99999999999999999999999", ""}) {
        popup_->AddClockinNotice(id, "..", u"t", time, true);
        fake_.RunUntilIdle();
        // Removes the card, if one was made, so that the next time text starts without it.
        popup_->RemoveClockinCard(id);
    }
    // Lets a tick drop cards of other days before the sum is compared.
    Advance(5100);
    int sum = 0;
    for (ClockinItem* c : popup_->Cards()) sum += c->Repeats() - c->Done();
    EXPECT_EQ(remind::RemainingClockinCount(), sum);
}

// A picture that arrives later is not noticed by itself; a tick looks again only when the stored
// checksum has changed.
TEST_F(RemindCardTest, AChangedBaseChecksumRefreshesTheIconsOnTheNextTick) {
    const std::string id = Item("aa000000000000000000000000000001", 1, 0);
    const std::filesystem::path folder = EmptyIconFolder();
    // The page says icon 7 but the item in the store has icon 1, and it is "1.png" that shows in
    // the end.
    ClockinItem* card = popup_->AddClockinNotice(id, "7", u"跑步", Now(), false);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Icon()->GetBkImage(), ClockinItem::DefaultIcon());
    Advance(5100);
    // The icon arrives later (a base-data download); the copy is made only when a card is filled.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    ASSERT_EQ(cairo_surface_write_to_png(surface, (folder / "1.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    Advance(5100);
    EXPECT_EQ(card->Icon()->GetBkImage(), ClockinItem::DefaultIcon());  // checksum unchanged
    ModelError e;
    ASSERT_TRUE(MExports::set_root_base_md5("0123456789abcdef0123456789abcdef", e));
    Advance(5100);
    // The icon itself and not its 34 x 34 copy, because a tick changes the picture without filling
    // the card again.
    EXPECT_EQ(Narrow(card->Icon()->GetBkImage()), (folder / "1.png").string());
}

// Goes through the sources of a card's picture: the default while the folder is empty, then the
// small copy made from the icon, and the default again for an icon id that is not a number.
TEST_F(RemindCardTest, IconsComeFromTheCopyTheIconOrTheDefault) {
    const std::string id = Item("a6000000000000000000000000000001", 1, 0);
    const std::filesystem::path folder = EmptyIconFolder();
    // No icon file: the default picture.
    ClockinItem* card = popup_->AddClockinNotice(id, "1", u"跑步", Now(), false);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Icon()->GetBkImage(), ClockinItem::DefaultIcon());
    // An icon without its copy: the copy is made and shown.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
    ASSERT_EQ(cairo_surface_write_to_png(surface, (folder / "1.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    // The refresh fills a new card, and that is when the 80 x 80 icon gets its 34 x 34 copy on
    // disk.
    popup_->RefreshClockinCard(id, 0);
    card = Card(id);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "1_34_34.png"));
    EXPECT_EQ(Narrow(card->Icon()->GetBkImage()), (folder / "1_34_34.png").string());
    // A page's icon id that is not a number names no file.
    const std::string other = Item("a6000000000000000000000000000002", 1, 0);
    ClockinItem* odd = popup_->AddClockinNotice("not-an-item", "../../etc/passwd", u"?", Now(), false);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Icon()->GetBkImage(), ClockinItem::DefaultIcon());
    // An item the store does not know has no target and no check-ins, so the count after the
    // page's title is 0/0.
    EXPECT_EQ(odd->Title()->GetText(), u"?(0/0)");
    (void)other;
}

}  // namespace
