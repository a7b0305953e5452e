#pragma once
// A check-in item due every day of the week, as the pages create one.

#include <string>

#include "storage/record_clock.h"

namespace kesto::test {

inline ClockIn::ClockinObj DailyCheckin(std::string id, std::string title, int repeats, std::string tips_times,
                                       int icon_id = 1) {
    ClockIn::ClockinObj c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.icon_id = icon_id;
    c.template_id = "0";
    c.cycle_type = 1;
    c.cycle_weeks = "1,2,3,4,5,6,7";
    c.cycle_month = "";
    c.is_migration = 0;
    c.clockin_starttime = 1700000000;
    c.repeats = repeats;
    c.tips_times = std::move(tips_times);
    return c;
}

}  // namespace kesto::test
