// The desktop widget's day lists: the pure rules as tables (Asia/Shanghai, an injected "now").

#include "widget/lists_data.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/string_util.h"

namespace {

using desk_widget::DayBounds;

// Takes a calendar year and a month from 1 to 12, while std::tm counts years from 1900 and months
// from 0: 2024 and 5 become 124 and 4. An isdst of -1 lets mktime work out daylight saving for the
// zone in force.
std::time_t LocalTime(int year, int mon, int day, int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// After the test main has pinned the zone.
std::time_t Now() { return LocalTime(2024, 5, 1, 10, 0, 0); }
// Calculated on each call rather than kept in a global, which would be initialised before the zone
// is pinned.
DayBounds Day() { return desk_widget::TodayBounds(Now()); }

Kesto::FileObject Note(const std::string& id, int64_t modify_time, bool top, int64_t top_time) {
    Kesto::FileObject note;
    note.id = id;
    note.modify_time = modify_time;
    note.is_top = top;
    note.top_time = top_time;
    return note;
}

// Reduces records to their ids, so a failed order check prints readable names. Works for any range
// whose elements have an id.
std::vector<std::string> Ids(const auto& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

// Both bounds are inclusive: the end is 23:59:59, not the next midnight. The edge cases in the
// tests below rely on this.
TEST(WidgetListsData, DayBoundsAreLocalMidnightToLastSecond) {
    EXPECT_EQ(Day().start, LocalTime(2024, 5, 1, 0, 0, 0));
    EXPECT_EQ(Day().end, LocalTime(2024, 5, 1, 23, 59, 59));
    EXPECT_EQ(desk_widget::DayText(Now()), "2024-05-01");
}

TEST(WidgetListsData, NoteGroups) {
    const int64_t morning = LocalTime(2024, 5, 1, 8, 0, 0);
    const int64_t yesterday = LocalTime(2024, 4, 30, 22, 0, 0);
    // One note stays as read, even pinned on another day.
    std::vector<Kesto::FileObject> one{Note("x", yesterday, true, 5)};
    // The note's modify_time falls on the day before, so this checks that a list of one passes
    // through with nothing dropped.
    desk_widget::GroupNotes(one, Day());
    EXPECT_EQ(Ids(one), std::vector<std::string>{"x"});

    std::vector<Kesto::FileObject> notes{
        Note("old_pin_low", yesterday, true, 10),   Note("today_early", morning, false, 0),
        Note("today_pin_low", morning, true, 100),  Note("old_pin_high", yesterday - 50, true, 900),
        Note("today_late", morning + 60, false, 0), Note("today_pin_high", morning + 1, true, 500),
        Note("edge_start", Day().start, false, 0),   Note("edge_after", Day().end + 1, true, 1000),
    };
    desk_widget::GroupNotes(notes, Day());
    // Today's pinned notes lead by falling top_time (500, 100), then today's unpinned by falling
    // modify_time, ending with the one at exactly midnight. Notes from outside today follow, here
    // by falling top_time: 1000, 900, 10. edge_after is one second past the end, so even the
    // highest top_time leaves it behind today's notes.
    EXPECT_EQ(Ids(notes), (std::vector<std::string>{"today_pin_high", "today_pin_low", "today_late", "today_early",
                                                     "edge_start", "edge_after", "old_pin_high", "old_pin_low"}));
}

// With end_time 0 the to-do is dated by its range instead; the filter, order and time text tests
// use both forms.
TodoObj Todo(const std::string& id, int64_t end_time, int64_t range_start = 0, int64_t range_end = 0) {
    TodoObj todo;
    todo.id = id;
    todo.parent_id = "folder";
    todo.end_time = end_time;
    todo.end_time_range_start = range_start;
    todo.end_time_range_end = range_end;
    return todo;
}

// A non-zero end_time decides alone: one second before today hides the to-do although its range
// covers today. With end_time 0, the range only has to touch the day, so one that ends exactly at
// 00:00:00 still shows.
TEST(WidgetListsData, TodoFilter) {
    const int64_t noon = LocalTime(2024, 5, 1, 12, 0, 0);
    struct Case {
        const char* what;
        TodoObj todo;
        bool shown;
    };
    // These four fall at noon today, so the date cannot hide them and only the changed field can
    // decide the result.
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
    // The description is printed on failure, because many of the rows share the id "a".
    for (const Case& c : cases) EXPECT_EQ(desk_widget::ShowTodoToday(c.todo, Day()), c.shown) << c.what;
}

// Three groups are expected: open to-dos with an end_time, open ones with a range, then finished
// ones. The first two run from early to late, by end_time and by range start. So 21:30 precedes
// the range from 05:00, and the finished 07:00 comes last despite its early time.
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

// The expected results follow from comparing tips_times as text, with "3" put in front once
// clock_time reaches repeats. A done "07:00" becomes "307:00", which sorts after a pending
// "21:30". Equal keys fall back to the larger create_time.
TEST(WidgetListsData, CheckinOrder) {
    struct Case {
        ClockIn::ClockinObj a, b;
        bool a_first;
    };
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
        // When key and create_time are both equal, as in the "3" against "3" case, neither item
        // goes first. A sort comparator must return false there.
        EXPECT_EQ(desk_widget::CompareWidgetCheckins(cases[i].a, cases[i].b), cases[i].a_first) << "case " << i;
    }
}

// Each check edits a fresh copy of the same base list and compares it with the untouched one, so
// edits don't add up from one check to the next.
TEST(WidgetListsData, ChangeDetection) {
    const std::vector<Kesto::FileObject> notes{Note("a", 10, false, 0), Note("b", 20, false, 0)};
    auto changed_note = [&](auto edit) {
        auto fresh = notes;
        edit(fresh);
        return desk_widget::NotesChanged(notes, fresh);
    };
    EXPECT_FALSE(changed_note([](auto&) {}));
    // Title and content are not compared: an edit that leaves modify_time alone does not count as
    // a change. The same holds for a to-do's name below.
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
    EXPECT_FALSE(changed_todo([](auto& v) { v[0].name = "renamed"; }));
    EXPECT_TRUE(changed_todo([](auto& v) { v.push_back(v[0]); }));
    // The same records in another order count as a change, so the comparison goes by position and
    // not by set.
    EXPECT_TRUE(changed_todo([](auto& v) { std::swap(v[0], v[1]); }));
    EXPECT_TRUE(changed_todo([](auto& v) { v[1].modify_time = 7; }));
    // Completion is compared in its own right, so ticking a to-do shows up even when modify_time
    // stays the same.
    EXPECT_TRUE(changed_todo([](auto& v) { v[1].completion = 1; }));
}

// "<p>" vanishes, while "</p>", "<br>" and "</br>" turn into "\r\n". The result is cut to 100
// UTF-16 units, and input that is not valid UTF-8 gives an empty tooltip.
TEST(WidgetListsData, Tooltip) {
    struct Case {
        std::string content;
        std::u16string tooltip;
    };
    const std::string hundred(100, 'a');
    const std::string emoji = "\xF0\x9F\x98\x80";  // one pair of surrogates
    // The emoji takes two units and must not be split. After 99 letters it would end at unit 101,
    // so it is dropped whole and 99 units remain; after 98 letters it ends exactly at 100 and
    // stays, and the "b" is cut.
    const std::vector<Case> cases{
        {"<p>one</p><p>two</p>", u"one\r\ntwo\r\n"},
        {"a</br>b<br>c", u"a\r\nb\r\nc"},
        {"<<p>br>x", u"\r\nx"},  // removing "<p>" first makes a "<br>"
        {hundred + "tail", vbase::Utf8ToUtf16(hundred)},
        {std::string(99, 'a') + emoji, vbase::Utf8ToUtf16(std::string(99, 'a'))},
        {std::string(98, 'a') + emoji + "b", vbase::Utf8ToUtf16(std::string(98, 'a') + emoji)},
        {"\xFF\xFE", u""},
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(desk_widget::ContentTooltip(c.content), c.tooltip) << c.content.substr(0, 20);
    // The 100 units come from the start of a huge content.
    const std::string huge = std::string(10 << 20, 'z');
    // The input is 10 MiB of one letter without tags, so the result is exactly the limit.
    EXPECT_EQ(desk_widget::ContentTooltip(huge).size(), 100u);
}

TEST(WidgetListsData, RowTexts) {
    EXPECT_EQ(desk_widget::NoteDateText(LocalTime(2024, 5, 1, 7, 8, 9)), u"05/01");
    EXPECT_EQ(desk_widget::TodoTimeText(Todo("a", LocalTime(2024, 5, 1, 7, 8, 9))), u"07:08");
    // With end_time 0 the time shown is the start of the range, not its end.
    EXPECT_EQ(desk_widget::TodoTimeText(Todo("a", 0, LocalTime(2024, 5, 1, 21, 30, 0), Day().end)), u"21:30");

    struct Bill {
        std::string record_time, remark, detail;
    };
    // The time is up to five characters from offset 11, followed by four spaces and the remark.
    // "2024-05-01 7" has just "7" there, and "garbage text" its last "t", as the text is not
    // checked for being a date. Strings shorter than that give an empty time.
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
    // The value is a percentage held between 0 and 100: 5 of 3 gives 100 and -1 of 3 gives 0. A
    // repeats of zero or less gives 0, which also avoids dividing by zero.
    for (const Progress& p : std::vector<Progress>{{1, 3, 100.0 / 3}, {0, 0, 0}, {5, 3, 100}, {2, -1, 0}, {-1, 3, 0},
                                                  {3, 3, 100}}) {
        EXPECT_DOUBLE_EQ(desk_widget::CheckinProgress(p.clock_time, p.repeats), p.value)
            << p.clock_time << "/" << p.repeats;
    }
    // Only "\n" is removed; the "\r" of a "\r\n" pair stays.
    EXPECT_EQ(desk_widget::WithoutLineFeeds("a\nb\r\nc\n"), "ab\rc");
}

}  // namespace
