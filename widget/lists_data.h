#pragma once
// The desktop widget's day lists without a window: what today means, which notes and to-dos
// show and in which order, the check-in order, when a list must be rebuilt, and the row texts.
// Everything here is pure except LoadNotesAndTodos, which reads the model.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "storage/record_clock.h"
#include "storage/record_note.h"
#include "storage/record_todo.h"

namespace desk_widget {

// Local 00:00:00 and 23:59:59 of the day of `now` (base_time::MakeLocalTime, daylight saving
// off).
struct DayBounds {
    int64_t start = 0;
    int64_t end = 0;
    int32_t year = 0, month = 0, day = 0;
};
DayBounds TodayBounds(std::time_t now);
// "2024-05-01": the first ten characters of the local date-time text of `now`.
std::string DayText(std::time_t now);

// With two or more notes: today's pinned ones by `top_time`, today's others by `modify_time`,
// then pinned notes of other days by `top_time`, each group newest first.
void GroupNotes(std::vector<Kesto::FileObject>& notes, const DayBounds& day);

// Whether a to-do belongs on today's list.
bool ShowTodoToday(const TodoObj& todo, const DayBounds& day);
bool CompareWidgetTodos(const TodoObj& a, const TodoObj& b);
// Keeps today's to-dos of `all` (read order), sorted for the list.
std::vector<TodoObj> TodayTodos(std::vector<TodoObj> all, const DayBounds& day);

bool CompareWidgetCheckins(const ClockIn::ClockinObj& a, const ClockIn::ClockinObj& b);

// The worker's read: notes grouped and today's to-dos sorted. Model errors leave what was read.
void LoadNotesAndTodos(std::time_t now, std::vector<Kesto::FileObject>& notes, std::vector<TodoObj>& todos);

// Change detection against the last shown records.
bool NotesChanged(const std::vector<Kesto::FileObject>& shown, const std::vector<Kesto::FileObject>& fresh);
bool TodosChanged(const std::vector<TodoObj>& shown, const std::vector<TodoObj>& fresh);

// The row tooltip from UTF-8 content: its first 100 UTF-16 units (99 when the 100th would
// split a surrogate pair), "<p>" removed, "</p>", "</br>", "<br>" made "\r\n", and "…" after
// a content that was cut. Only the prefix is decoded, so a huge content costs nothing more.
std::u16string ContentTooltip(const std::string& content);
// "%02d/%02d": month and day of the local time.
std::u16string NoteDateText(int64_t modify_time);
// "%02d:%02d" of `end_time`, or of `end_time_range_start` when `end_time` is 0.
std::u16string TodoTimeText(const TodoObj& todo);
// "07:08    lunch" from "2024-05-01 07:08:09": the hour and minute characters that exist.
std::string BillDetail(const std::string& record_time, const std::string& remark);
// 0..100; 0 when nothing is required.
double CheckinProgress(int32_t clock_time, int32_t repeats);
// A title on one line.
std::string WithoutLineFeeds(std::string text);

}  // namespace desk_widget
