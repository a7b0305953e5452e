#pragma once
// What the reminder pop-up's tests share: the toolkit's timers standing for the program's
// scheduler on thread 0, and the statistics stored so far.

#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/statistics_repo.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_widget_new.h"

namespace kesto::test {

// A scheduler whose tasks run on the toolkit's timers, with `now` as its clock.
inline RemindWidgetNew::Scheduler TimerQueueScheduler(std::function<std::time_t()> now) {
    RemindWidgetNew::Scheduler s;
    s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
    };
    s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
    };
    s.now = std::move(now);
    return s;
}

// The statistics stored so far, in order.
inline std::vector<std::string> StoredStatistics() {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(Kesto::StatisticsRepo::instance().database().path().c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT stat_id FROM statistics ORDER BY id", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace kesto::test
