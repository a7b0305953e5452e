#include "widget/lists_data.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/date_time.h"
#include "base/string_util.h"
#include "model/mexports.h"

namespace desk_widget {

namespace {

// To-dos with this parent id are left out by ShowTodoToday even when they are not marked deleted.
constexpr const char* kTodoRecycleBin = "0000000000000001";

// Takes the tm by value, so TodayBounds can derive both ends from the same date.
int64_t LocalMidnightPlus(std::tm tm, int hour, int minute, int second) {
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = 0;
    return base_time::MakeLocalTime(tm);
}

// Goes left to right and does not search inserted text again. `from` must not be empty: the search
// position would never advance.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out += to;
    }
    out.append(text, at, std::string::npos);
    text.swap(out);
}

// Byte-wise `plain` against "3" followed by `prefixed`, without building the joined text.
int CompareWithThreePrefixed(std::string_view plain, std::string_view prefixed) {
    // The joined text holds at least the "3", so an empty `plain` always sorts before it.
    if (plain.empty()) return -1;
    // Compared as unsigned, or a byte above 0x7F would sort before '3' where char is signed.
    if (plain[0] != '3') return static_cast<unsigned char>(plain[0]) < '3' ? -1 : 1;
    return plain.substr(1).compare(prefixed);
}

}  // namespace

// Both ends belong to the day, the last being 23:59:59, so callers compare with <= and >=. The tm
// fields count years from 1900 and months from 0: 124 and 0 become 2024 and 1.
DayBounds TodayBounds(std::time_t now) {
    const std::tm local = base_time::LocalTime(now).value_or(std::tm{});
    DayBounds day;
    day.start = LocalMidnightPlus(local, 0, 0, 0);
    day.end = LocalMidnightPlus(local, 23, 59, 59);
    day.year = local.tm_year + 1900;
    day.month = local.tm_mon + 1;
    day.day = local.tm_mday;
    return day;
}

std::string DayText(std::time_t now) { return DateTime::from_time_t(now).to_string().substr(0, 10); }

// Order of the result: pinned notes changed today, other notes changed today, then everything
// older, pinned or not. Fewer than two notes need no ordering.
void GroupNotes(std::vector<Kesto::FileObject>& notes, const DayBounds& day) {
    if (notes.size() < 2) return;
    std::vector<Kesto::FileObject> pinned_today, today, other;
    for (Kesto::FileObject& note : notes) {
        const bool is_today = note.modify_time >= day.start && note.modify_time <= day.end;
        if (is_today && note.is_top) {
            pinned_today.push_back(std::move(note));
        } else if (is_today) {
            today.push_back(std::move(note));
        } else {
            other.push_back(std::move(note));
        }
    }
    auto by_top = [](const Kesto::FileObject& a, const Kesto::FileObject& b) { return a.top_time > b.top_time; };
    // std::sort is not stable, so notes with equal keys within a group come in no fixed order.
    std::sort(pinned_today.begin(), pinned_today.end(), by_top);
    std::sort(today.begin(), today.end(),
              [](const Kesto::FileObject& a, const Kesto::FileObject& b) { return a.modify_time > b.modify_time; });
    std::sort(other.begin(), other.end(), by_top);
    // The elements were moved from, so they are dropped before the groups are moved back in.
    notes.clear();
    for (auto* group : {&pinned_today, &today, &other}) std::move(group->begin(), group->end(), std::back_inserter(notes));
}

bool ShowTodoToday(const TodoObj& todo, const DayBounds& day) {
    if (todo.deleted || todo.parent_id == kTodoRecycleBin || todo.completion == 2) return false;
    // A to-do with an end time shows only on that calendar day.
    if (todo.end_time != 0) {
        const DateTime at = DateTime::from_time_t(todo.end_time);
        return at.year == day.year && at.month == day.month && at.day == day.day;
    }
    // Without an end time its range must overlap today: one running from yesterday to tomorrow
    // shows. If the range is 0 as well, it ends before day.start and stays hidden.
    return todo.end_time_range_start <= day.end && todo.end_time_range_end >= day.start;
}

// Lower completion first, then to-dos with an end time before those with only a range, then the
// earlier time. Each step decides only on a difference, which keeps the strict order std::sort
// requires.
bool CompareWidgetTodos(const TodoObj& a, const TodoObj& b) {
    if (a.completion != b.completion) return a.completion < b.completion;
    if ((a.end_time != 0) != (b.end_time != 0)) return a.end_time != 0;
    if (a.end_time != 0) return a.end_time < b.end_time;
    return a.end_time_range_start < b.end_time_range_start;
}

std::vector<TodoObj> TodayTodos(std::vector<TodoObj> all, const DayBounds& day) {
    std::vector<TodoObj> kept;
    for (TodoObj& todo : all) {
        if (ShowTodoToday(todo, day)) kept.push_back(std::move(todo));
    }
    std::sort(kept.begin(), kept.end(), CompareWidgetTodos);
    return kept;
}

bool CompareWidgetCheckins(const ClockIn::ClockinObj& a, const ClockIn::ClockinObj& b) {
    const bool a_done = a.clock_time >= a.repeats;
    const bool b_done = b.clock_time >= b.repeats;
    if (a_done == b_done) {
        // Within the same state the earlier reminder comes first, and for equal reminders the
        // newer check-in.
        if (a.tips_times == b.tips_times) return a.create_time > b.create_time;
        return a.tips_times < b.tips_times;
    }
    // The done one sorts as if its reminder time began with "3", after any "HH:MM".
    if (!a_done) return CompareWithThreePrefixed(a.tips_times, b.tips_times) < 0;
    // The same test with the sides swapped, so the two calls agree. For a done "08:00" and an open
    // "09:30", "09:30" sorts before "308:00", and the open one leads from either side.
    return CompareWithThreePrefixed(b.tips_times, a.tips_times) > 0;
}

void LoadNotesAndTodos(std::time_t now, std::vector<Kesto::FileObject>& notes, std::vector<TodoObj>& todos) {
    const DayBounds day = TodayBounds(now);
    ModelError error;
    MExports::get_widget_notes(notes, error);
    GroupNotes(notes, day);
    std::vector<TodoObj> all;
    MExports::todo_item_find_all(false, all, error);
    std::vector<TodoObj> kept = TodayTodos(std::move(all), day);
    std::move(kept.begin(), kept.end(), std::back_inserter(todos));
}

// A mere change of order counts, since the rows are compared by position. An edited text counts
// through modify_time.
bool NotesChanged(const std::vector<Kesto::FileObject>& shown, const std::vector<Kesto::FileObject>& fresh) {
    if (shown.size() != fresh.size()) return true;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].id != fresh[i].id || shown[i].modify_time != fresh[i].modify_time) return true;
    }
    return false;
}

bool TodosChanged(const std::vector<TodoObj>& shown, const std::vector<TodoObj>& fresh) {
    if (shown.size() != fresh.size()) return true;
    for (size_t i = 0; i < shown.size(); ++i) {
        const TodoObj& a = shown[i];
        const TodoObj& b = fresh[i];
        // Completion is compared too, so a tick is noticed even where modify_time stayed the same.
        if (a.id != b.id || a.modify_time != b.modify_time || a.completion != b.completion) return true;
    }
    return false;
}

std::u16string ContentTooltip(const std::string& content) {
    constexpr size_t kUnits = 100;
    // The byte length of the first 100 UTF-16 units; a lead byte of four gives two units.
    size_t units = 0;
    size_t bytes = 0;
    while (bytes < content.size()) {
        const auto lead = static_cast<unsigned char>(content[bytes]);
        // A stray continuation byte counts as one byte and one unit, so the loop always moves on.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const size_t need = length == 4 ? 2 : 1;
        // Stops before a character that does not fit whole: after 99 units a four-byte character
        // needs two more, so the cut falls at 99 and no surrogate pair is split.
        if (units + need > kUnits) break;
        units += need;
        // Clamped for a last character whose bytes are incomplete.
        bytes = std::min(content.size(), bytes + length);
    }
    // Cut first, so a long content is not copied whole. The tags therefore count towards the 100
    // units, and the tooltip can come out shorter.
    std::string text = content.substr(0, bytes);
    ReplaceAll(text, "<p>", "");
    ReplaceAll(text, "</p>", "\r\n");
    ReplaceAll(text, "</br>", "\r\n");
    ReplaceAll(text, "<br>", "\r\n");
    std::u16string tooltip = vbase::Utf8ToUtf16(text);
    // A cut content says so.
    if (bytes < content.size()) tooltip += u'\u2026';
    return tooltip;
}

std::u16string NoteDateText(int64_t modify_time) {
    const DateTime at = DateTime::from_time_t(modify_time);
    char text[32];
    // Two digits each: 7 March gives "03/07".
    std::snprintf(text, sizeof text, "%02d/%02d", at.month, at.day);
    return vbase::Utf8ToUtf16(text);
}

std::u16string TodoTimeText(const TodoObj& todo) {
    // An end_time of 0 means a range, and the start of the range is shown instead.
    const DateTime at = DateTime::from_time_t(todo.end_time != 0 ? todo.end_time : todo.end_time_range_start);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", at.hour, at.minute);
    return vbase::Utf8ToUtf16(text);
}

std::string BillDetail(const std::string& record_time, const std::string& remark) {
    // Takes the "HH:MM" after a date and a separator: "2024-05-06 09:30:00" gives "09:30". A text
    // of 11 characters or fewer gives no time, and the four spaces still precede the remark.
    std::string time = record_time.size() > 11 ? record_time.substr(11, 5) : std::string();
    return time + "    " + remark;
}

double CheckinProgress(int32_t clock_time, int32_t repeats) {
    if (repeats <= 0) return 0;
    // Multiplied in 64 bits, as a count above 21474836 times 100 would overflow 32. 1 of 3 gives
    // about 33.3; 5 of 3 gives 166.7 and is clamped to 100.
    const double value = static_cast<double>(static_cast<int64_t>(clock_time) * 100) / repeats;
    return std::clamp(value, 0.0, 100.0);
}

std::string WithoutLineFeeds(std::string text) {
    // Removes only '\n'; a '\r' before it stays.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

}  // namespace desk_widget
