// The desktop widget's day lists: the pure rules as tables (Asia/Shanghai, an injected "now").

#include "widget/lists_data.h"
#include "widget/row_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/string_util.h"

namespace {

using desk_widget::DayBounds;

// Fields are given as people write them and shifted to what struct tm expects: years count from
// 1900 and months from 0, so 2024, 5, 1 is stored as 124, 4, 1. mktime reads them in the process's
// local zone, so the result depends on the zone already being pinned.
std::time_t LocalTime(int year, int mon, int day, int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // A negative value lets mktime work out whether daylight saving applies. The 0 left by tm{}
    // would instead declare standard time, which is an hour off in a zone that is on summer time.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// After the test main has pinned the zone.
std::time_t Now() { return LocalTime(2024, 5, 1, 10, 0, 0); }
// Built from the fixed Now(), so the table tests see the same day whatever the real clock says.
// The window tests further down use the real time instead.
DayBounds Day() { return desk_widget::TodayBounds(Now()); }

// Fills only the fields that the grouping and change tests vary; the rest keep the defaults of the
// object.
Kesto::FileObject Note(const std::string& id, int64_t modify_time, bool top, int64_t top_time) {
    Kesto::FileObject note;
    note.id = id;
    note.modify_time = modify_time;
    note.is_top = top;
    note.top_time = top_time;
    return note;
}

// Reduces records of any type with an id to their ids, so an order can be compared as a list of
// strings and a failure prints readable names.
std::vector<std::string> Ids(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

TEST(WidgetListsData, DayBoundsAreLocalMidnightToLastSecond) {
    EXPECT_EQ(Day().start, LocalTime(2024, 5, 1, 0, 0, 0));
    // The end is inclusive: it is the day's last second, not the next midnight. The later tables
    // therefore use end + 1 as the first second outside the day.
    EXPECT_EQ(Day().end, LocalTime(2024, 5, 1, 23, 59, 59));
    EXPECT_EQ(desk_widget::DayText(Now()), "2024-05-01");
}

TEST(WidgetListsData, NoteGroups) {
    const int64_t morning = LocalTime(2024, 5, 1, 8, 0, 0);
    const int64_t yesterday = LocalTime(2024, 4, 30, 22, 0, 0);
    // One note stays as read, even pinned on another day.
    std::vector<Kesto::FileObject> one{Note("x", yesterday, true, 5)};
    // GroupNotes reorders the vector in place, so the checks read the same vector that was passed
    // in.
    desk_widget::GroupNotes(one, Day());
    EXPECT_EQ(Ids(one), std::vector<std::string>{"x"});

    // The input is shuffled on purpose. Both edges of the day are present: a note at exactly
    // Day().start belongs to today, while one at Day().end + 1 does not, even though it carries
    // the largest top_time.
    std::vector<Kesto::FileObject> notes{
        Note("old_pin_low", yesterday, true, 10),   Note("today_early", morning, false, 0),
        Note("today_pin_low", morning, true, 100),  Note("old_pin_high", yesterday - 50, true, 900),
        Note("today_late", morning + 60, false, 0), Note("today_pin_high", morning + 1, true, 500),
        Note("edge_start", Day().start, false, 0),   Note("edge_after", Day().end + 1, true, 1000),
    };
    desk_widget::GroupNotes(notes, Day());
    // Today's pinned notes come first by falling top_time (500, 100), then today's others by
    // falling modify_time, then the pinned notes of other days by falling top_time (1000, 900,
    // 10). old_pin_high was modified 50 seconds before old_pin_low and still precedes it, so among
    // those top_time decides and not modify_time.
    EXPECT_EQ(Ids(notes), (std::vector<std::string>{"today_pin_high", "today_pin_low", "today_late", "today_early",
                                                     "edge_start", "edge_after", "old_pin_high", "old_pin_low"}));
}

TodoObj Todo(const std::string& id, int64_t end_time, int64_t range_start = 0, int64_t range_end = 0) {
    TodoObj todo;
    todo.id = id;
    todo.parent_id = "folder";
    todo.end_time = end_time;
    todo.end_time_range_start = range_start;
    todo.end_time_range_end = range_end;
    return todo;
}

TEST(WidgetListsData, TodoFilter) {
    const int64_t noon = LocalTime(2024, 5, 1, 12, 0, 0);
    struct Case {
        const char* what;
        TodoObj todo;
        bool shown;
    };
    TodoObj deleted = Todo("d", noon);
    deleted.deleted = true;
    TodoObj binned = Todo("b", noon);
    binned.parent_id = "0000000000000001";
    TodoObj abandoned = Todo("c", noon);
    abandoned.completion = 2;
    TodoObj done = Todo("f", noon);
    done.completion = 1;
    const std::vector<Case> cases{
        {"end_time today", Todo("a", noon), true},
        {"end_time today, last second", Todo("a", Day().end), true},
        {"end_time yesterday, range covering today",
         Todo("a", Day().start - 1, Day().start - 100, Day().end + 100), false},
        {"range ending at today 00:00:00", Todo("a", 0, Day().start - 5000, Day().start), true},
        {"range starting one second after today", Todo("a", 0, Day().end + 1, Day().end + 5000), false},
        {"range ending one second before today", Todo("a", 0, Day().start - 5000, Day().start - 1), false},
        {"negative end_time", Todo("a", -5), false},
        {"end_time 2^62", Todo("a", int64_t{1} << 62), false},
        {"deleted", deleted, false},
        {"in the recycle bin", binned, false},
        {"completion 2", abandoned, false},
        {"finished today", done, true},
    };
    // The row's description is streamed into the failure message, since the loop would otherwise
    // not tell which case broke.
    for (const Case& c : cases) EXPECT_EQ(desk_widget::ShowTodoToday(c.todo, Day()), c.shown) << c.what;
}

TEST(WidgetListsData, TodoOrder) {
    TodoObj done = Todo("07:00 done", LocalTime(2024, 5, 1, 7, 0, 0));
    done.completion = 1;
    std::vector<TodoObj> todos{done, Todo("21:30", LocalTime(2024, 5, 1, 21, 30, 0)),
                               Todo("range 06:00", 0, LocalTime(2024, 5, 1, 6, 0, 0), Day().end),
                               Todo("08:00", LocalTime(2024, 5, 1, 8, 0, 0)),
                               Todo("range 05:00", 0, LocalTime(2024, 5, 1, 5, 0, 0), Day().end)};
    const std::vector<TodoObj> sorted = desk_widget::TodayTodos(todos, Day());
    EXPECT_EQ(Ids(sorted), (std::vector<std::string>{"08:00", "21:30", "range 05:00", "range 06:00", "07:00 done"}));
}

// The reminder time is kept as text and takes part in the ordering as text. An item counts as done
// once clock_time reaches repeats.
ClockIn::ClockinObj Checkin(const std::string& id, const std::string& tips, int clock_time, int repeats,
                            int64_t create_time = 0) {
    ClockIn::ClockinObj item;
    item.id = id;
    item.tips_times = tips;
    item.clock_time = clock_time;
    item.repeats = repeats;
    item.create_time = create_time;
    return item;
}

TEST(WidgetListsData, CheckinOrder) {
    struct Case {
        ClockIn::ClockinObj a, b;
        bool a_first;
    };
    // The results fit a comparison of strings in which a done item's time gets a "3" in front.
    // Times of day begin with 0, 1 or 2, so a pending "21:30" sorts before a done "07:00", which
    // is compared as "307:00". Between two done items the prefix cancels out and "307:00" still
    // precedes "308:00". With equal strings and equal create_time the answer is false, as a strict
    // ordering for sorting requires.
    const std::vector<Case> cases{
        {Checkin("a", "08:00", 0, 1), Checkin("b", "21:30", 0, 1), true},
        {Checkin("a", "21:30", 0, 1), Checkin("b", "08:00", 0, 1), false},
        {Checkin("a", "08:00", 0, 1, 5), Checkin("b", "08:00", 0, 1, 9), false},  // larger create_time first
        {Checkin("a", "08:00", 0, 1, 9), Checkin("b", "08:00", 0, 1, 5), true},
        {Checkin("a", "21:30", 0, 1), Checkin("b", "07:00", 1, 1), true},         // pending before done
        {Checkin("a", "07:00", 1, 1), Checkin("b", "21:30", 0, 1), false},
        {Checkin("a", "", 0, 1), Checkin("b", "", 2, 1), true},
        {Checkin("a", "4", 0, 1), Checkin("b", "", 1, 1), false},  // "4" > "3": the "3" rule as written
        {Checkin("a", "3", 0, 1), Checkin("b", "", 1, 1), false},  // "3" == "3" + ""
        {Checkin("a", "300", 1, 1), Checkin("b", "301", 0, 1), false},  // "3300" > "301"
        {Checkin("a", "07:00", 3, 2), Checkin("b", "08:00", 2, 2), true},  // both done by the time
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The cases carry no description, so the failure message gives the index into the table.
        EXPECT_EQ(desk_widget::CompareWidgetCheckins(cases[i].a, cases[i].b), cases[i].a_first) << "case " << i;
    }
}

TEST(WidgetListsData, ChangeDetection) {
    const std::vector<Kesto::FileObject> notes{Note("a", 10, false, 0), Note("b", 20, false, 0)};
    // Each call edits a new copy of the baseline, so one edit does not leak into the next check.
    // The baseline stays on the left as the old list, with the edited copy as the new one.
    auto changed_note = [&](auto edit) {
        auto fresh = notes;
        edit(fresh);
        return desk_widget::NotesChanged(notes, fresh);
    };
    EXPECT_FALSE(changed_note([](auto&) {}));
    // A differing title or content alone is not seen as a change. The comparison goes by count, id
    // and modify_time, so an edit has to move modify_time for the list to notice it.
    EXPECT_FALSE(changed_note([](auto& v) { v[0].title = "other"; v[1].content = "x"; }));
    EXPECT_TRUE(changed_note([](auto& v) { v.pop_back(); }));
    EXPECT_TRUE(changed_note([](auto& v) { v[1].id = "c"; }));
    EXPECT_TRUE(changed_note([](auto& v) { v[0].modify_time = 11; }));

    const std::vector<TodoObj> todos{Todo("a", 1), Todo("b", 2)};
    auto changed_todo = [&](auto edit) {
        auto fresh = todos;
        edit(fresh);
        return desk_widget::TodosChanged(todos, fresh);
    };
    // As with notes, a new name by itself goes unnoticed.
    EXPECT_FALSE(changed_todo([](auto& v) { v[0].name = "renamed"; }));
    EXPECT_TRUE(changed_todo([](auto& v) { v.push_back(v[0]); }));
    EXPECT_TRUE(changed_todo([](auto& v) { std::swap(v[0], v[1]); }));
    EXPECT_TRUE(changed_todo([](auto& v) { v[1].modify_time = 7; }));
    EXPECT_TRUE(changed_todo([](auto& v) { v[1].completion = 1; }));
}

TEST(WidgetListsData, Tooltip) {
    struct Case {
        std::string content;
        std::u16string tooltip;
    };
    const std::string hundred(100, 'a');
    // Four bytes in UTF-8 but two units in UTF-16, which matters because the tooltip limit counts
    // UTF-16 units.
    const std::string emoji = "\xF0\x9F\x98\x80";  // one pair of surrogates
    // An opening "<p>" vanishes, while "</p>", "<br>" and "</br>" become "\r\n". Exactly 100 units
    // pass whole; beyond that 100 are kept and "…" is added on top, so a cut tooltip can have 101.
    // With 99 letters and an emoji the text has 101 units and the cut would split the pair, so the
    // half is dropped and 99 letters remain. With 98 letters the pair fits exactly. Bytes that are
    // not UTF-8 at all give an empty tooltip.
    const std::vector<Case> cases{
        {"<p>one</p><p>two</p>", u"one\r\ntwo\r\n"},
        {"a</br>b<br>c", u"a\r\nb\r\nc"},
        {"<<p>br>x", u"\r\nx"},  // removing "<p>" first makes a "<br>"
        {hundred, vbase::Utf8ToUtf16(hundred)},
        {hundred + "tail", vbase::Utf8ToUtf16(hundred) + u"…"},
        {std::string(99, 'a') + emoji, vbase::Utf8ToUtf16(std::string(99, 'a')) + u"…"},
        {std::string(98, 'a') + emoji + "b", vbase::Utf8ToUtf16(std::string(98, 'a') + emoji) + u"…"},
        {"\xFF\xFE", u""},
        {"", u""},
    };
    // Only the first 20 bytes go into the message, which keeps a failure on the long rows
    // readable.
    for (const Case& c : cases) EXPECT_EQ(desk_widget::ContentTooltip(c.content), c.tooltip) << c.content.substr(0, 20);
    // The 100 units come from the start of a huge content.
    const std::string huge = std::string(10 << 20, 'z');
    EXPECT_EQ(desk_widget::ContentTooltip(huge), vbase::Utf8ToUtf16(std::string(100, 'z')) + u"…");
}

TEST(WidgetListsData, RowTexts) {
    EXPECT_EQ(desk_widget::NoteDateText(LocalTime(2024, 5, 1, 7, 8, 9)), u"05/01");
    EXPECT_EQ(desk_widget::TodoTimeText(Todo("a", LocalTime(2024, 5, 1, 7, 8, 9))), u"07:08");
    // With end_time 0 the text falls back to the start of the range, not to its end at 23:59.
    EXPECT_EQ(desk_widget::TodoTimeText(Todo("a", 0, LocalTime(2024, 5, 1, 21, 30, 0), Day().end)), u"21:30");

    struct Bill {
        std::string record_time, remark, detail;
    };
    // The time is the up to five characters from offset 11 of record_time, followed by four spaces
    // and the remark. "2024-05-01 07:08:09" gives "07:08"; "garbage text" has 12 characters, so
    // only its last "t" is left; "2024" is shorter than the offset and gives nothing. The format
    // is not checked, and short text must not throw.
    for (const Bill& b : std::vector<Bill>{{"2024-05-01 07:08:09", "lunch", "07:08    lunch"},
                                           {"2024", "lunch", "    lunch"},
                                           {"", "", "    "},
                                           {"2024-05-01 7", "x", "7    x"},
                                           {"garbage text", "r", "t    r"}}) {
        EXPECT_EQ(desk_widget::BillDetail(b.record_time, b.remark), b.detail) << b.record_time;
    }

    struct Progress {
        int clock_time, repeats;
        double value;
    };
    // The value is 100 * clock_time / repeats held between 0 and 100: 1 of 3 gives 33.3…, 5 of 3
    // stays at 100 and -1 of 3 at 0. A repeats of zero or less gives 0, which also avoids the
    // division by zero.
    for (const Progress& p : std::vector<Progress>{{1, 3, 100.0 / 3}, {0, 0, 0}, {5, 3, 100}, {2, -1, 0}, {-1, 3, 0},
                                                  {3, 3, 100}}) {
        EXPECT_DOUBLE_EQ(desk_widget::CheckinProgress(p.clock_time, p.repeats), p.value)
            << p.clock_time << "/" << p.repeats;
    }
    // Only "\n" is removed; the "\r" of a "\r\n" pair stays in the text.
    EXPECT_EQ(desk_widget::WithoutLineFeeds("a\nb\r\nc\n"), "ab\rc");
}

}  // namespace

// ---- the lists in the widget window, on the recording backend over a real model

#include <chrono>
#include <future>
#include <thread>

#include <sqlite3.h>

#include <json/reader.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "base/framework_thread.h"
#include "model/mexports.h"
#include "checkin/clockin_db.h"
#include "model/model_instance.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "tests/model/model_test_util.h"
#include "tests/support/local_time.h"
#include "tests/support/message_recorder.h"
#include "tests/support/skin_edit.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/check_box.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/list_rows.h"
#include "widget/today_lists.h"
#include "tests/support/model_settings.h"

namespace {

using platform::WindowHandle;

// The main window as the widget sees it.
using Posted = kesto_test::RecordedMessage;
// A reference to the recorder's own list and not a copy, so clearing it here also empties what
// RecorderProc goes on adding to. It outlives a single test, which is why SetUp clears it.
std::vector<Posted>& g_posted = kesto_test::RecordedAppMessages();
using kesto_test::RecorderProc;

// Runs the real widget and the real stores against a fake window system. The test's thread plays
// the UI thread and handles messages only when fake_.RunUntilIdle() is called, while worker_ is a
// real second thread that runs the posted reads and writes. A result therefore shows up only after
// the worker has finished and the UI side has been pumped, which Flush() does for both.
class WidgetListsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The toolkit and the skin registry are process-wide, so each test starts them anew before
        // it creates a window.
        ui::test::ResetToolkit();
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
        // A plain control stands in for the browser, so no browser engine is needed to create the
        // widget.
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        AppConfig::instance().set("locked", "0");
        UserInfoStore::reset_for_testing();
        g_posted.clear();
        // The model is created once per process and reused by later tests. What separates the
        // tests is the new data directory set on the next line and the different user id that each
        // one logs in with.
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        MExports::set_app_data_dir(data_.str());
        ASSERT_TRUE(worker_.Start());
        platform::WindowClass wc;
        wc.name = u"KestoListsTestMain";
        // The main window is an ordinary window whose procedure records what arrives, so messages
        // travel the same route as in the program.
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        main_ = platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
    }
    void TearDown() override {
        // The order matters: tasks on the worker and their replies have to finish while the
        // windows and lists they refer to still exist. Only then are the windows destroyed, the
        // resulting messages handled and the worker stopped; the skins go last.
        Flush();
        // A test that destroys its own widget sets widget_ to null, and the check skips the second
        // destruction.
        if (widget_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
        platform::DestroyWindow(main_);
        fake_.RunUntilIdle();
        worker_.Stop();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        MExports::set_user_id("");
    }

    // Call this after the user and any store contents are in place, and before any of the Load
    // helpers, which use lists_. The ASSERT in it ends only this function, not the calling test.
    void Make(bool with_main = true) {
        widget_ = new DesktopWidgetWndEx();
        // The clock is asked anew on each call, so a test can change now_ after the lists exist
        // and move them to another day. Zero means the real time.
        auto lists = std::make_unique<desk_widget::TodayLists>([this] { return now_ ? now_ : std::time(nullptr); });
        // The pointer is taken before ownership moves to the widget. It is only borrowed and
        // becomes invalid once the widget drops its lists.
        lists_ = lists.get();
        widget_->SetLists(std::move(lists));
        if (with_main) widget_->SetMainWindow(main_);
        widget_->SetWaitForTesting([](int32_t, bool) {});
        hwnd_ = widget_->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        ASSERT_TRUE(hwnd_);
        widget_->SetTaskLoop(worker_.message_loop()->proxy());
        // The window has to be visible before a load, because the lists of a hidden widget read
        // nothing.
        platform::ShowWindow(hwnd_, platform::SW_SHOW);
        fake_.RunUntilIdle();
    }
    // Every task posted to the worker so far has run and its messages are handled.
    void Flush() {
        // Two rounds, because handling a reply on the UI side may post a further task to the
        // worker; the second round waits for that one as well. This relies on the worker running
        // tasks in the order they were posted, so that the promise is fulfilled after everything
        // queued before it.
        for (int round = 0; round < 2; ++round) {
            // Shared, because the posted callable must be copyable and a promise is not. A new one
            // is needed per round, since a promise can be fulfilled only once.
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> f = done->get_future();
            // If the worker is not running or refuses the task, nothing would ever fulfil the
            // promise, so the wait is skipped instead of hanging the test.
            if (worker_.message_loop() && worker_.message_loop()->proxy()->PostTask([done] { done->set_value(); })) f.wait();
            fake_.RunUntilIdle();
        }
    }
    // One refresh of both lists, carried through to the rows. LoadBills and LoadCheckins do the
    // same for theirs, so each call stands for one tick of the widget.
    void LoadNotesAndTodos() {
        lists_->PostListLoad();
        Flush();
    }
    void LoadBills() {
        lists_->LoadTodayBills();
        Flush();
    }
    void LoadCheckins() {
        lists_->LoadTodayCheckins();
        Flush();
    }
    // Gives null when no control has that name or it is not a list box. The test that lets lists
    // delete controls depends on this.
    ui::ListBox* List(const char16_t* name) { return dynamic_cast<ui::ListBox*>(widget_->FindControl(name)); }
    // Gives null if the row is of another class. The list itself must exist and i must be in
    // range, as neither is checked here.
    template <typename Row>
    Row* RowOf(const char16_t* list, int i) {
        return dynamic_cast<Row*>(List(list)->GetItemAt(static_cast<size_t>(i)));
    }
    static std::string Text(ui::Control* row, const char16_t* name) {
        auto* label = dynamic_cast<ui::Label*>(FindNamedIn(row, name));
        return label ? vbase::Utf16ToUtf8(label->GetText()) : "<none>";
    }
    // Depth first, starting with the control itself. The rows of a list repeat the same control
    // names, so a lookup has to start at one row to reach that row's label.
    static ui::Control* FindNamedIn(ui::Control* control, const std::u16string& name) {
        if (control->GetName() == name) return control;
        if (auto* box = dynamic_cast<ui::Box*>(control)) {
            for (int i = 0; i < box->GetCount(); ++i) {
                if (ui::Control* found = FindNamedIn(box->GetItemAt(static_cast<size_t>(i)), name)) return found;
            }
        }
        return nullptr;
    }
    void SelectPage(int page) {
        dynamic_cast<ui::TabBox*>(widget_->FindControl(u"tab_show_lists"))->SelectItem(page);
        fake_.RunUntilIdle();
    }
    ui::Point Center(ui::Control* control) {
        const ui::Rect pos = control->GetPos();
        return {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    }
    // Messages are handled first so that the layout is current when the position is read. Both
    // clicks then land on the same point with nothing in between, which makes the fake backend
    // pair them.
    void DoubleClick(ui::Control* control) {
        fake_.RunUntilIdle();
        const ui::Point p = Center(control);
        fake_.Click(hwnd_, platform::Point{p.x, p.y});
        fake_.Click(hwnd_, platform::Point{p.x, p.y});
        fake_.RunUntilIdle();
    }
    void ClickOn(ui::Control* control) {
        fake_.RunUntilIdle();
        const ui::Point p = Center(control);
        fake_.Click(hwnd_, platform::Point{p.x, p.y});
        fake_.RunUntilIdle();
    }
    // Just the message numbers in order of arrival. Comparing the whole vector also fails when an
    // extra message was posted.
    std::vector<uint32_t> Kinds() const {
        std::vector<uint32_t> kinds;
        for (const Posted& p : g_posted) kinds.push_back(p.msg);
        return kinds;
    }
    // The modify_time given here decides the place of the note in the list, as the notes created
    // here are not pinned.
    static void AddNote(const std::string& id, const std::string& title, int64_t modify_time,
                        const std::string& content = "body") {
        Kesto::FileObject note;
        note.id = id;
        note.title = title;
        note.parent_id = "0000000000000000";
        note.create_time = modify_time;
        note.modify_time = modify_time;
        note.content = content;
        note.del_parent_id = "";
        note.check_sum = "";
        note.usn = 0;
        ModelError e;
        ASSERT_TRUE(MExports::create_file_with_obj(note, e)) << e.message;
    }
    // Goes through the call that accepts a complete object with its id, so a test can use fixed
    // ids and unusual times. The two-part content is there for the row's tooltip.
    static void AddTodo(const std::string& id, const std::string& name, int64_t end_time) {
        TodoObj todo;
        todo.id = id;
        todo.name = name;
        todo.parent_id = "0000000000000000";
        todo.content = "<p>first</p>second";
        todo.end_time = end_time;
        todo.create_time = todo.modify_time = end_time - 100;
        todo.template_ = "";
        todo.del_parent_id = "";
        todo.priority = 0;
        todo.notice_time = 0;
        todo.notice_interval = 0;
        todo.usn = 0;
        ModelError e;
        TodoObj stored;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(todo, stored, e)) << e.message;
    }

    // Members are destroyed in reverse order, so the directory declared first outlives the backend
    // and the worker that may still use files in it.
    kesto::test::TempDir data_;
    platform::ScopedFakeBackend fake_;
    vbase::FrameworkThread worker_{"deskWidgetTaskThread"};
    WindowHandle main_;
    WindowHandle hwnd_;
    DesktopWidgetWndEx* widget_ = nullptr;
    desk_widget::TodayLists* lists_ = nullptr;
    std::time_t now_ = 0;
};

TEST_F(WidgetListsWindowTest, BeforeAUserEveryListIsEmptyAndThePlaceholderFollowsThePage) {
    Make();
    SelectPage(1);
    LoadNotesAndTodos();
    LoadCheckins();
    LoadBills();
    for (const char16_t* name : {u"list_tasks", u"list_notes", u"list_clockin", u"list_account"}) {
        EXPECT_EQ(List(name)->GetCount(), 0) << vbase::Utf16ToUtf8(name);
    }
    EXPECT_TRUE(widget_->FindControl(u"default_no_any_note")->IsVisible());
    EXPECT_FALSE(widget_->FindControl(u"default_no_any_task")->IsVisible());
}

TEST_F(WidgetListsWindowTest, NotesAndTodosFillOnceAndRebuildOnlyOnChange) {
    ASSERT_TRUE(MExports::set_user_id("61001"));
    const int64_t now = std::time(nullptr);
    // The line feed in the title is there to show that a row drops it: "first\nline" is displayed
    // as "firstline".
    AddNote("n1", "first\nline", now - 10);
    AddNote("n2", "second", now - 5);
    AddTodo("t1", "call back", now);
    Make();
    LoadNotesAndTodos();
    ASSERT_EQ(List(u"list_notes")->GetCount(), 2);
    ASSERT_EQ(List(u"list_tasks")->GetCount(), 1);
    ui::Control* first_note = List(u"list_notes")->GetItemAt(0);
    // The note modified later, 5 seconds ago against 10, is listed first.
    EXPECT_EQ(Text(first_note, u"label_title"), "second");
    EXPECT_EQ(Text(List(u"list_notes")->GetItemAt(1), u"label_title"), "firstline");
    EXPECT_EQ(vbase::Utf16ToUtf8(RowOf<CTaskItem>(u"list_tasks", 0)->GetToolTipText()), "first\r\nsecond");
    EXPECT_FALSE(widget_->FindControl(u"default_no_any_task")->IsVisible());

    LoadNotesAndTodos();  // unchanged: the same rows
    // Comparing the pointers shows that the row object itself was kept and not replaced by an
    // equal one.
    EXPECT_EQ(List(u"list_notes")->GetItemAt(0), first_note);

    ModelError e;
    ui::Control* todo_row = List(u"list_tasks")->GetItemAt(0);
    ASSERT_TRUE(MExports::todo_item_rename("t1", "renamed", 0, e)) << e.message;
    LoadNotesAndTodos();
    EXPECT_EQ(List(u"list_notes")->GetItemAt(0), first_note);
    EXPECT_EQ(List(u"list_tasks")->GetItemAt(0), todo_row);  // filled again, not made again
    EXPECT_EQ(Text(List(u"list_tasks")->GetItemAt(0), u"label_title"), "renamed");
}

// A refresh brings the rows up to the new records one by one: unchanged rows stay, a changed
// note is filled again and moves to its new place, a deleted note's row goes, a new note gets a
// row where it sorts; the rows then read exactly as a list built afresh.
TEST_F(WidgetListsWindowTest, ARefreshKeepsUnchangedRowsFillsChangedOnesAndMovesThem) {
    ASSERT_TRUE(MExports::set_user_id("61009"));
    const int64_t now = std::time(nullptr);
    // The modify times run from now - 100 to now - 96, so the list starts out as 4, 3, 2, 1, 0.
    for (int i = 0; i < 5; ++i) AddNote("n" + std::to_string(i), "note " + std::to_string(i), now - 100 + i);
    Make();
    LoadNotesAndTodos();
    ui::ListBox* notes = List(u"list_notes");
    ASSERT_EQ(notes->GetCount(), 5);
    // Reads the labels at the moment of the call, so the same lambda serves before and after each
    // refresh.
    auto titles = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < notes->GetCount(); ++i) out.push_back(Text(notes->GetItemAt(i), u"label_title"));
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"note 4", "note 3", "note 2", "note 1", "note 0"}));
    // Remembers each row object under its first title. After the refresh, "note 1" still finds the
    // row that by then reads "note 1 changed".
    std::map<std::string, ui::Control*> rows;
    for (int i = 0; i < notes->GetCount(); ++i) rows[Text(notes->GetItemAt(i), u"label_title")] = notes->GetItemAt(i);

    Kesto::FileObject changed;
    ModelError e;
    ASSERT_TRUE(MExports::get_file_object_with_id("n1", changed, e)) << e.message;
    changed.title = "note 1 changed";
    // The newest time of all moves this note from fourth place to first. The new note at now - 50
    // lands between it and note 4 at now - 96.
    changed.modify_time = now;
    ASSERT_TRUE(MExports::update_file(changed, e)) << e.message;
    ASSERT_TRUE(MExports::delete_file("n3", false, e)) << e.message;
    AddNote("n5", "note 5", now - 50);
    LoadNotesAndTodos();
    EXPECT_EQ(titles(), (std::vector<std::string>{"note 1 changed", "note 5", "note 4", "note 2", "note 0"}));
    EXPECT_EQ(notes->GetItemAt(0), rows["note 1"]);
    EXPECT_EQ(notes->GetItemAt(2), rows["note 4"]);
    EXPECT_EQ(notes->GetItemAt(3), rows["note 2"]);
    EXPECT_EQ(notes->GetItemAt(4), rows["note 0"]);
    // Each row stores its own index, which has to be renumbered when rows are inserted, removed or
    // moved.
    for (int i = 0; i < notes->GetCount(); ++i) EXPECT_EQ(RowOf<CNoteItem>(u"list_notes", i)->GetIndex(), i);

    // The same records built afresh read the same.
    const std::vector<std::string> refreshed = titles();
    // Drops the lists' state so that the next load builds every row, which gives the reference for
    // the refreshed list.
    lists_->ResetForTesting();
    LoadNotesAndTodos();
    EXPECT_EQ(titles(), refreshed);
}

TEST_F(WidgetListsWindowTest, TickingATodoTellsTheMainWindowAndTheStore) {
    ASSERT_TRUE(MExports::set_user_id("61002"));
    AddTodo("t1", "pay the rent", std::time(nullptr));
    Make();
    LoadNotesAndTodos();
    auto* row = RowOf<CTaskItem>(u"list_tasks", 0);
    ASSERT_NE(row, nullptr);
    ClickOn(row->check());
    ASSERT_TRUE(row->check()->IsSelected());
    // The row changes at once on the click, before Flush() has waited for the worker.
    EXPECT_EQ(Text(row, u"label_date"), "已完成");
    auto* line = dynamic_cast<ui::Label*>(FindNamedIn(row, u"label_line"));
    auto* title = dynamic_cast<ui::Label*>(FindNamedIn(row, u"label_title"));
    EXPECT_TRUE(line->IsVisible());
    const ui::Rect text = ui::MeasureControlText(title->GetWindow(), title->GetText(), title->GetFont(),
                                                 title->GetTextStyle(), 0);
    // The line through the title is as wide as the measured text plus 8, but no wider than the
    // title label, so a long title does not push it beyond the label.
    EXPECT_EQ(line->GetFixedWidth(), std::min(title->GetFixedWidth(), text.GetWidth() + 8));
    EXPECT_EQ(title->GetStateTextColor(ui::ControlState::Normal), u"bk_todo_finished");
    Flush();
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_DESKWIDGET_TASK_CHECKED, UM_TASK_NOTICE_CLEAR, UM_TASK_NOTICE_COMPLETE}));
    for (const Posted& p : g_posted) EXPECT_EQ(p.w.text, "t1");
    EXPECT_EQ(g_posted[1].l.integer, 1);
    TodoObj stored;
    ModelError e;
    ASSERT_TRUE(MExports::todo_item_find_one("t1", stored, e));
    EXPECT_EQ(stored.completion, 1);

    // The next load rebuilds the list from the store.
    LoadNotesAndTodos();
    // Fetched again, because the load may have replaced the row object.
    row = RowOf<CTaskItem>(u"list_tasks", 0);
    EXPECT_TRUE(row->check()->IsSelected());

    g_posted.clear();
    ClickOn(row->check());
    EXPECT_EQ(dynamic_cast<ui::Label*>(FindNamedIn(row, u"label_title"))->GetStateTextColor(ui::ControlState::Normal),
              u"white");
    Flush();
    // Removing the tick posts no completion message, only the change itself and the clearing of
    // the notice.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_DESKWIDGET_TASK_CHECKED, UM_TASK_NOTICE_CLEAR}));
    EXPECT_EQ(g_posted[1].l.integer, 0);
}

TEST_F(WidgetListsWindowTest, DoubleClicksOpenTheItemInTheMainWindow) {
    ASSERT_TRUE(MExports::set_user_id("61003"));
    AddNote("n1", "note", std::time(nullptr));
    AddTodo("t1", "todo", std::time(nullptr));
    Make();
    LoadNotesAndTodos();
    SelectPage(1);
    ui::Control* note = List(u"list_notes")->GetItemAt(0);
    DoubleClick(FindNamedIn(note, u"label_title"));
    fake_.SetDoubleClick(0, 0);  // the next click starts a new pair
    // With the limits at zero this click cannot pair with the one before. It also moves the last
    // click away from the row, so the following DoubleClick counts as a fresh pair.
    fake_.Click(hwnd_, platform::Point{0, 0});
    fake_.SetDoubleClick(500, 4);
    DoubleClick(FindNamedIn(note, u"label_date"));
    // Exactly one message per double click, whether it hits the title or the date.
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{UM_GOTO_NOTE, UM_GOTO_NOTE}));
    EXPECT_EQ(g_posted[0].w.kind, app_messages::Payload::kWideArray);
    EXPECT_EQ(g_posted[0].w.text, "n1");
    g_posted.clear();
    SelectPage(0);
    DoubleClick(FindNamedIn(List(u"list_tasks")->GetItemAt(0), u"label_title"));
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{UM_GOTO_TASK}));
    EXPECT_EQ(g_posted[0].w.text, "t1");
}

TEST_F(WidgetListsWindowTest, RowsWithoutTheMainWindowPostNothing) {
    ASSERT_TRUE(MExports::set_user_id("61004"));
    AddNote("n1", "note", std::time(nullptr));
    Make(false);
    LoadNotesAndTodos();
    SelectPage(1);
    DoubleClick(FindNamedIn(List(u"list_notes")->GetItemAt(0), u"label_title"));
    // The recording window exists here too, but the widget was not told about it.
    EXPECT_TRUE(g_posted.empty());
}

using kesto::test::TodayAt;

// Inserts or updates by id. repeats is how many check-ins complete the day, and tips is the
// reminder time as text.
void AddCheckin(const std::string& id, const std::string& title, int repeats, const std::string& tips = "") {
    ClockIn::ClockinObj item = model_test::daily_clock_item(id, title);
    item.repeats = repeats;
    item.tips_times = tips;
    ModelError e;
    ASSERT_TRUE(MExports::up_insert_clock(item, e)) << e.message;
}

// Writes the book before the bill that refers to it; repeating that is harmless, as both calls
// insert or update by id. Type 0 is an expense and 1 an income, and the amount of 1250 is
// displayed as 12.50. Passing deleted as 1 with an existing id removes that bill from the list.
// The arguments go into the JSON unescaped, so they must not contain quotes or backslashes.
void PutBill(const std::string& id, int type, const std::string& record_time, const std::string& remark,
             int deleted = 0) {
    ModelError e;
    MExports::insert_update_bill_book_by_arr(R"([{"id":"book1","name":"book","is_default":1}])", e);
    ASSERT_EQ(e.code, 0) << e.message;
    MExports::insert_update_bill_item_by_arr(R"([{"id":")" + id + R"(","bill_book_id":"book1","record_time":")" +
                                                 record_time + R"(","money":1250,"type":)" + std::to_string(type) +
                                                 R"(,"deleted":)" + std::to_string(deleted) + R"(,"remark":")" +
                                                 remark + R"("}])",
                                             e);
    ASSERT_EQ(e.code, 0) << e.message;
}

TEST_F(WidgetListsWindowTest, TheCheckinButtonRecordsOneMoreAndSaysSo) {
    ASSERT_TRUE(MExports::set_user_id("61005"));
    AddCheckin("c1", "run", 3);
    ModelError e;
    // One check-in is already recorded, so the row starts at 1 of 3.
    ASSERT_TRUE(MExports::create_local_clock_log("c1", e)) << e.message;
    Make();
    SelectPage(2);
    LoadCheckins();
    fake_.RunUntilIdle();
    auto* row = RowOf<CDesk_Clockin_Item>(u"list_clockin", 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetId(), "c1");
    EXPECT_EQ(Text(row, u"label_clockin_times"), "1");
    EXPECT_EQ(Text(row, u"label_clockin_times_total"), "/3");
    EXPECT_DOUBLE_EQ(dynamic_cast<ui::CircleProgress*>(FindNamedIn(row, u"circleprogress"))->GetValue(), 100.0 / 3);

    ui::Control* button = FindNamedIn(row, u"button_card_clockin");
    ClickOn(button);
    // Both clicks report clock_time 2, because each counts one up from the row's copy, which still
    // says 1. The store records each click, so it ends at 3 while the label says 2 until the next
    // load.
    ClickOn(button);  // quickly again: the row's copy is not advanced
    ui::TimerQueue::GetInstance().Poll();
    Flush();  // the log is recorded on the worker
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{UM_CLOCKIN_DONE, UM_CLOCKIN_CHANGED, UM_CLOCKIN_DONE, UM_CLOCKIN_CHANGED}));
    // Positions 0 and 2 are the UM_CLOCKIN_DONE messages of the two clicks.
    for (int i : {0, 2}) {
        const Json::Value& done = g_posted[i].w.json;
        EXPECT_EQ(done["clock_time"].asInt(), 2);
        EXPECT_EQ(done["id"].asString(), "c1");
        EXPECT_EQ(done["repeats"].asInt(), 3);
    }
    EXPECT_EQ(g_posted[1].w.text, "c1");
    EXPECT_EQ(g_posted[1].l.integer, 1);
    EXPECT_EQ(Text(row, u"label_clockin_times"), "2");
    EXPECT_EQ(Text(row, u"label_clockin_times_total"), "/3");
    std::vector<ClockIn::ClockinObj> items;
    const desk_widget::DayBounds day = desk_widget::TodayBounds(std::time(nullptr));
    // Asks the store directly for today's items, bypassing the row and its copy of the count.
    ASSERT_TRUE(MExports::get_all_notice_clock_obj_by_time(items, std::to_string(day.start), std::to_string(day.end),
                                                           true, "", e));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].clock_time, 3);

    // The next load shows the store's count and the finished look.
    LoadCheckins();
    EXPECT_EQ(RowOf<CDesk_Clockin_Item>(u"list_clockin", 0), row);
    EXPECT_EQ(Text(row, u"label_clockin_times"), "3");
    EXPECT_TRUE(FindNamedIn(row, u"label_complete")->IsVisible());

    // No longer due today: no log, no UM_CLOCKIN_DONE, the labels stay.
    g_posted.clear();
    ClockIn::ClockinObj moved = model_test::daily_clock_item("c1", "run");
    moved.repeats = 3;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Converts to Monday 1 to Sunday 7, as tm_wday counts Sunday as 0.
    const int weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    // The day after today, wrapping at the end of the week: Wednesday 3 gives 4 and Sunday 7 gives
    // 1. The item is thus due on some day, but not on this one.
    moved.cycle_weeks = std::to_string(weekday % 7 + 1);
    ASSERT_TRUE(MExports::up_insert_clock(moved, e)) << e.message;
    ClickOn(button);
    ui::TimerQueue::GetInstance().Poll();
    Flush();  // the log is recorded on the worker
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_CLOCKIN_CHANGED}));
    EXPECT_EQ(Text(row, u"label_clockin_times"), "3");

    // Double-click: the item's log.
    g_posted.clear();
    DoubleClick(FindNamedIn(row, u"label_title"));
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{UM_OPEN_CLOCKIN_LOG}));
    EXPECT_EQ(g_posted[0].w.json["id"].asString(), "c1");
}

TEST_F(WidgetListsWindowTest, CheckinRowsFollowTheStoreAndTheDay) {
    ASSERT_TRUE(MExports::set_user_id("61006"));
    AddCheckin("a", "first", 1, "08:00");
    AddCheckin("b", "second", 1, "07:00");
    Make();
    LoadCheckins();
    ASSERT_EQ(List(u"list_clockin")->GetCount(), 2);
    // Both are pending, so the earlier reminder time, 07:00, comes first although it was added
    // second.
    EXPECT_EQ(RowOf<CDesk_Clockin_Item>(u"list_clockin", 0)->GetId(), "b");
    ui::Control* row_a = List(u"list_clockin")->GetItemAt(1);

    // Done today: it moves after the pending one, the same row object.
    ModelError e;
    // One log completes the item, as its repeats is 1.
    ASSERT_TRUE(MExports::create_local_clock_log("b", e)) << e.message;
    LoadCheckins();
    EXPECT_EQ(List(u"list_clockin")->GetItemAt(0), row_a);
    EXPECT_EQ(RowOf<CDesk_Clockin_Item>(u"list_clockin", 1)->GetId(), "b");

    // Same count, another id: the list empties, the next tick rebuilds it.
    ASSERT_TRUE(MExports::delete_clock("b", e)) << e.message;
    AddCheckin("c", "third", 1, "09:00");
    LoadCheckins();
    EXPECT_EQ(List(u"list_clockin")->GetCount(), 0);
    LoadCheckins();
    ASSERT_EQ(List(u"list_clockin")->GetCount(), 2);
    EXPECT_EQ(RowOf<CDesk_Clockin_Item>(u"list_clockin", 1)->GetId(), "c");

    // The first tick of a new day starts a fresh list.
    ui::Control* before = List(u"list_clockin")->GetItemAt(0);
    // The injected clock jumps ahead by a day; the items are daily, so both are due again and both
    // rows return.
    now_ = std::time(nullptr) + 24 * 3600;
    LoadCheckins();
    ASSERT_EQ(List(u"list_clockin")->GetCount(), 2);
    EXPECT_NE(List(u"list_clockin")->GetItemAt(0), before);
}

TEST_F(WidgetListsWindowTest, AccountingRowsFollowTheKindAndTheStore) {
    ASSERT_TRUE(MExports::set_user_id("61007"));
    PutBill("e1", 0, TodayAt(7, 8), "lunch");
    PutBill("e2", 0, TodayAt(9, 30), "coffee");
    PutBill("i1", 1, TodayAt(10, 0), "salary");
    Make();
    SelectPage(3);
    LoadBills();
    // Only the two expenses are listed; the income waits for its own view. The later bill, 09:30,
    // stands above the one of 07:08.
    ASSERT_EQ(List(u"list_account")->GetCount(), 2);
    auto* first = RowOf<CDesk_bill_Item>(u"list_account", 0);
    EXPECT_EQ(first->GetId(), "e2");
    EXPECT_EQ(Text(List(u"list_account")->GetItemAt(1), u"bill_detail"), "07:08    lunch");
    EXPECT_EQ(Text(first, u"bill_money"), "-12.50");

    DoubleClick(first);
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{UM_GO_BILL}));
    // The bill is addressed by two ids: its book in w and the bill itself in l.
    EXPECT_EQ(g_posted[0].w.text, "book1");
    EXPECT_EQ(g_posted[0].l.text, "e2");

    // Incomes: one worker hop after the tick.
    ClickOn(widget_->FindControl(u"opt_income"));
    LoadBills();
    ASSERT_EQ(List(u"list_account")->GetCount(), 1);
    EXPECT_EQ(RowOf<CDesk_bill_Item>(u"list_account", 0)->GetId(), "i1");
    EXPECT_EQ(Text(List(u"list_account")->GetItemAt(0), u"bill_money"), "+12.50");

    // Back to expenses: emptied at once.
    ClickOn(widget_->FindControl(u"opt_expand"));
    // Checked before any load, so the emptying comes from the click and not from new data.
    EXPECT_EQ(List(u"list_account")->GetCount(), 0);
    LoadBills();
    ASSERT_EQ(List(u"list_account")->GetCount(), 2);

    // One expense deleted and another added: the same count shows the new one.
    PutBill("e1", 0, TodayAt(7, 8), "lunch", 1);
    PutBill("e3", 0, TodayAt(8, 0), "bus");
    LoadBills();
    ASSERT_EQ(List(u"list_account")->GetCount(), 2);
    // The bus ride at 08:00 takes the second place below the coffee at 09:30. Comparing the number
    // of bills alone would have missed the exchange.
    EXPECT_EQ(RowOf<CDesk_bill_Item>(u"list_account", 1)->GetId(), "e3");
    EXPECT_EQ(Text(List(u"list_account")->GetItemAt(1), u"bill_detail"), "08:00    bus");
}


// Store contents that pages and the service may leave: rows show what they can, nothing throws.
TEST_F(WidgetListsWindowTest, HostileStoreContentsShowWhatTheyCan) {
    ASSERT_TRUE(MExports::set_user_id("61008"));
    const int64_t now = std::time(nullptr);
    std::string long_title(1 << 20, 'T');
    // Line feeds at 100, 1100, 2100 and so on, so that one falls inside the part of the title a
    // row displays.
    for (size_t i = 100; i < long_title.size(); i += 1000) long_title[i] = '\n';
    AddNote("huge", long_title, now - 3, "<p>" + std::string(10 << 20, 'c'));
    // The literal is split because a hex escape takes every hex digit that follows: in
    // "\xFEbroken" the b would become part of the escape.
    AddNote("bad", "\xFF\xFE" "broken", now - 2, "\xC3(");
    AddTodo("t_neg", "negative", -5);
    AddTodo("t_far", "far", int64_t{1} << 62);
    AddCheckin("zero", "no repeats", 0);
    AddCheckin("neg", "negative repeats", -2);
    // Times the book cannot read are refused when written, so no list meets them.
    PutBill("b0", 0, TodayAt(9, 0), "readable");
    for (const char* time : {"2024", "garbage"}) {
        ModelError e;
        MExports::insert_update_bill_item_by_arr(
            std::string(R"([{"id":"b1","bill_book_id":"book1","money":1250,"type":0,"record_time":")") + time + R"("}])", e);
        EXPECT_EQ(e.code, 903091) << time;
    }
    Make();
    LoadNotesAndTodos();
    ASSERT_EQ(List(u"list_notes")->GetCount(), 2);
    ui::Control* huge = nullptr;
    for (int i = 0; i < 2; ++i) {
        ui::Control* row = List(u"list_notes")->GetItemAt(i);
        // The row is found by the length of its title and not by its place, as the other note's
        // title is far shorter.
        if (Text(row, u"label_title").size() > 100) huge = row;
    }
    ASSERT_NE(huge, nullptr);
    // Cut to what a row can show, with "…"; no line feed.
    const std::string shown = Text(huge, u"label_title");
    // 100 letters stand before the removed line feed and kRowUnits - 101 after it, which together
    // with "…" makes exactly kRowUnits.
    EXPECT_EQ(shown, std::string(100, 'T') + std::string(row_text::kRowUnits - 101, 'T') + "…");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    EXPECT_EQ(huge->GetToolTipText(), std::u16string(97, u'c') + u"…");  // 100 units less the removed "<p>"
    LoadCheckins();
    ASSERT_EQ(List(u"list_clockin")->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* progress = dynamic_cast<ui::CircleProgress*>(FindNamedIn(List(u"list_clockin")->GetItemAt(i), u"circleprogress"));
        // Both a zero and a negative repeats must give an empty circle and no division by zero.
        EXPECT_DOUBLE_EQ(progress->GetValue(), 0.0);
    }
    LoadCheckins();  // the in-place update with the same items
    EXPECT_EQ(List(u"list_clockin")->GetCount(), 2);
    LoadBills();
    LoadNotesAndTodos();
    EXPECT_EQ(List(u"list_notes")->GetCount(), 2);
}

// The check-in store locked by another connection (as another process holding it): the widget's
// tick leaves the read to its worker and returns at once, while the store would make a reader
// wait up to its busy timeout; the rows come once the lock goes.
TEST_F(WidgetListsWindowTest, ALockedCheckinStoreDoesNotHoldTheUiThread) {
    ASSERT_TRUE(MExports::set_user_id("61013"));
    AddCheckin("c1", "run", 2);
    Make();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(model_instance()->stores()->clockin_db->database_path().c_str(), &other), SQLITE_OK);
    // A separate connection takes the lock, so the widget's own connection meets it as it would
    // meet another process.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    // Pumps only the UI side. Flush() would wait for the worker, which may itself be waiting for
    // the lock, and so would hide what is being measured.
    for (int tick = 0; tick < 3; ++tick) {
        lists_->LoadTodayCheckins();
        fake_.RunUntilIdle();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(List(u"list_clockin")->GetCount(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Lets the reads that were stuck behind the lock finish before a new load is asked for.
    Flush();
    LoadCheckins();
    ASSERT_EQ(List(u"list_clockin")->GetCount(), 1);
    auto* row = RowOf<CDesk_Clockin_Item>(u"list_clockin", 0);
    EXPECT_EQ(row->GetId(), "c1");
    EXPECT_EQ(Text(row, u"label_clockin_times"), "0");

    // The row's check-in button: the log waits on the worker, the UI thread goes on; the count
    // and the main window's messages come once the lock goes.
    SelectPage(2);
    // Only messages caused by the coming click should count.
    g_posted.clear();
    ASSERT_EQ(sqlite3_open(model_instance()->stores()->clockin_db->database_path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto clicked = std::chrono::steady_clock::now();
    ClickOn(FindNamedIn(row, u"button_card_clockin"));
    ui::TimerQueue::GetInstance().Poll();
    fake_.RunUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(2));
    // Count and messages depend on the log being written, so neither may appear while the lock is
    // held.
    EXPECT_EQ(Text(row, u"label_clockin_times"), "0");
    EXPECT_TRUE(Kinds().empty());
    // Gives the worker time to run into the lock, so that the write really has to wait before it
    // is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Flush();
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_CLOCKIN_DONE, UM_CLOCKIN_CHANGED}));
    EXPECT_EQ(Text(row, u"label_clockin_times"), "1");
    EXPECT_EQ(Text(row, u"label_clockin_times_total"), "/2");
}

// A hidden widget reads no store: its ticks do nothing until it shows again.
TEST_F(WidgetListsWindowTest, AHiddenWidgetReadsNothing) {
    ASSERT_TRUE(MExports::set_user_id("61014"));
    AddCheckin("c1", "run", 2);
    AddNote("n1", "first", std::time(nullptr) - 10);
    PutBill("e1", 0, TodayAt(7, 8), "lunch");
    Make();
    platform::ShowWindow(hwnd_, platform::SW_HIDE);
    fake_.RunUntilIdle();
    LoadCheckins();
    LoadBills();
    LoadNotesAndTodos();
    // The stores hold data by now, so both this zero and the empty lists below come from the
    // hidden window.
    EXPECT_EQ(lists_->fills(), 0);
    for (const char16_t* name : {u"list_notes", u"list_clockin", u"list_account"}) {
        EXPECT_EQ(List(name)->GetCount(), 0) << vbase::Utf16ToUtf8(name);
    }
    platform::ShowWindow(hwnd_, platform::SW_SHOW);
    fake_.RunUntilIdle();
    LoadCheckins();
    LoadBills();
    LoadNotesAndTodos();
    EXPECT_EQ(lists_->fills(), 1);
    for (const char16_t* name : {u"list_notes", u"list_clockin", u"list_account"}) {
        EXPECT_EQ(List(name)->GetCount(), 1) << vbase::Utf16ToUtf8(name);
    }
}

// Skins that put a control the widget found by name inside a list it empties: the list's own
// refresh (or a handler of that control) deletes it, and the later ticks and handlers go on
// without it instead of using the freed control.
TEST_F(WidgetListsWindowTest, ControlsThatAListDeletesAreNotUsedAfterwards) {
    ASSERT_TRUE(MExports::set_user_id("61012"));
    // One of each kind: without "opt_expand" the list shows incomes.
    PutBill("e1", 0, TodayAt(7, 8), "lunch");
    PutBill("i1", 1, TodayAt(9, 0), "salary");
    AddCheckin("c1", "run", 2);
    AddNote("n1", "first", std::time(nullptr) - 10);
    // The skins are copied into the test's own directory, so the edited XML does not touch the
    // resources used by other tests.
    const std::filesystem::path skins = kesto::test::CopySkins(
        std::filesystem::path(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory())) / "resources", data_.path() / "skins");
    const std::filesystem::path xml_path = skins / "themes/default/desktop_widget/desktop_widget_ex.xml";
    // Read once and copied for each case, so the controls moved by earlier cases are back in place
    // for the next.
    const std::string shipped = kesto::test::read_file(xml_path);
    struct Case {
        const char* moved;
        const char* into;
        // Selects the moved control (its handler empties the list it sits in) before the ticks.
        bool select_first;
    };
    // Each row puts a control that the widget looks up by name into a list that gets emptied.
    // "opt_expand" appears twice: once deleted by the list's refresh, once through its own
    // selection handler.
    const Case cases[] = {{"opt_expand", "list_account", false},
                          {"opt_expand", "list_account", true},
                          {"list_clockin", "list_account", true},
                          {"default_no_any_note", "list_notes", false},
                          {"default_no_any_task", "list_tasks", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moved) + " in " + c.into + (c.select_first ? ", selected" : ""));
        std::string xml = shipped;
        ASSERT_TRUE(kesto::test::MoveIntoBox(xml, c.moved, c.into));
        kesto::test::write_file(xml_path, xml);
        // The registry is restarted so that the next widget is built from the XML just written.
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        ui::SkinRegistry::Startup(vbase::Utf8ToUtf16(skins.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
        Make();
        const std::u16string moved = vbase::Utf8ToUtf16(c.moved);
        ASSERT_NE(widget_->FindControl(moved), nullptr);
        if (c.select_first) {
            if (auto* option = dynamic_cast<ui::Option*>(widget_->FindControl(moved))) {
                // Cleared first, so that the following call is a real change to selected and runs
                // the handler.
                option->Selected(false, false);
                option->Selected(true, true);
            } else {
                // Selecting needs a row, so the moved check-in list is loaded before its first
                // item is picked.
                LoadCheckins();
                ASSERT_EQ(List(moved.c_str())->GetCount(), 1);
                List(moved.c_str())->SelectItem(0, false, true);
            }
            fake_.RunUntilIdle();
        }
        // The first pass deletes the control; the two after it show that the ticks and page
        // handlers manage without it.
        for (int tick = 0; tick < 3; ++tick) {
            LoadBills();
            LoadCheckins();
            LoadNotesAndTodos();
            for (const char16_t* page : {u"opt_tasks", u"opt_notes", u"opt_clockin", u"opt_bill"}) {
                // Looked up afresh on each pass and checked, because a control kept from an
                // earlier pass could have been deleted.
                if (auto* option = dynamic_cast<ui::Option*>(widget_->FindControl(page))) option->Selected(true, true);
            }
            fake_.RunUntilIdle();
        }
        // The first refresh of the list deleted it.
        EXPECT_EQ(widget_->FindControl(moved), nullptr);
        if (ui::ListBox* bills = List(u"list_account")) {
            EXPECT_EQ(bills->GetCount(), 1);
        }
        if (ui::ListBox* notes = List(u"list_notes")) {
            EXPECT_EQ(notes->GetCount(), 1);
        }
        // Every case makes its own widget, so this one goes before the next Make(). The worker is
        // flushed as well, so that no task of this case runs into the next, and the null pointer
        // tells TearDown that there is nothing left to destroy.
        platform::DestroyWindow(hwnd_);
        fake_.RunUntilIdle();
        Flush();
        widget_ = nullptr;
    }
}

// Row texts cut to what can show: at most the limit in UTF-16 units, "…" last when cut, never
// half a surrogate pair, line feeds gone; the UTF-8 form reads only a prefix of a huge title.
TEST(WidgetListsData, RowTextsAreCutToWhatCanShow) {
    const std::u16string face = u"\U0001F600";  // one surrogate pair
    struct Case {
        std::u16string text;
        size_t units;
        std::u16string cut;
    };
    // Here "…" counts towards the limit, unlike in the tooltip: "abcd" at 3 becomes "ab…". When a
    // cut would split a pair, the whole pair goes: "a", an emoji and "x" at 3 leave room for two
    // units, the second being half the emoji, so "a…" remains.
    for (const Case& c : std::vector<Case>{{u"abc", 3, u"abc"},
                                           {u"abcd", 3, u"ab…"},
                                           {u"a" + face + u"x", 3, u"a…"},
                                           {face + face, 4, face + face},
                                           {face + face + u"x", 4, face + u"…"},
                                           {u"", 3, u""}}) {
        EXPECT_EQ(row_text::Cut(c.text, c.units), c.cut) << c.units;
    }
    EXPECT_EQ(row_text::OneLine(u"a\nb\nc", 8), u"abc");
    // Line feeds are removed before the length is judged: "a\nbcdef" becomes "abcdef", which at 4
    // is cut to three letters and "…".
    EXPECT_EQ(row_text::OneLine(u"a\nbcdef", 4), u"abc…");

    const std::string huge(1 << 20, 'x');
    const std::u16string row = row_text::OneLineFromUtf8(huge);
    EXPECT_EQ(row.size(), row_text::kRowUnits);
    EXPECT_EQ(row.back(), u'…');
    EXPECT_EQ(row_text::OneLineFromUtf8("晨跑\n打卡"), u"晨跑打卡");
    // Line feeds beyond the prefix read: still marked as cut.
    const std::string feeds = std::string(4096, '\n') + "tail";
    EXPECT_EQ(row_text::OneLineFromUtf8(feeds), u"…");
    // A long CJK title: cut on a character, never inside one.
    std::string cjk;
    // Each character takes three bytes in UTF-8 and one unit in UTF-16, so a prefix counted in
    // bytes may end inside a character. The expected row has only whole ones before the "…".
    for (int i = 0; i < 1000; ++i) cjk += "字";
    const std::u16string cjk_row = row_text::OneLineFromUtf8(cjk);
    EXPECT_EQ(cjk_row, std::u16string(row_text::kRowUnits - 1, u'字') + u"…");
}

}  // namespace
