#pragma once
// Helpers shared by the check-in tests: local times from texts, items, a fresh database per
// test and log capture.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/logger.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"
#include "checkin/clockin_db.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace checkin_test {

// Epoch seconds of a local "YYYY-MM-DD hh:mm:ss" (or "YYYY-MM-DD", read as midnight).
inline int64_t at(const std::string& text) {
    DateTime value;
    const std::string full = text.size() == 10 ? text + " 00:00:00" : text;
    if (!DateTime::parse(full, value)) return -1;
    return value.to_time_t();
}

inline ClockIn::ClockinObj weekly(const std::string& days, int64_t start, int64_t end,
                                  int32_t repeats = 1) {
    ClockIn::ClockinObj c;
    c.id = "w";
    c.title = "weekly";
    c.icon_id = 1;
    c.template_id = "0";
    c.cycle_type = 1;
    c.cycle_weeks = days;
    c.cycle_month = "";
    c.is_migration = 0;
    c.clockin_starttime = start;
    c.clockin_endtime = end;
    c.repeats = repeats;
    c.tips_times = "";
    return c;
}

inline ClockIn::ClockinObj monthly(const std::string& days, int64_t start, int64_t end,
                                   int32_t migration = 0, int32_t cycle_type = 2,
                                   int32_t repeats = 1) {
    ClockIn::ClockinObj c = weekly("", start, end, repeats);
    c.id = "m";
    c.title = "monthly";
    c.cycle_type = cycle_type;
    c.cycle_weeks = "";
    c.cycle_month = days;
    c.is_migration = migration;
    return c;
}

inline ClockIn::ClockinObj daily(const std::string& id, int64_t start, int64_t end,
                                 int32_t repeats = 1) {
    ClockIn::ClockinObj c = weekly("1,2,3,4,5,6,7", start, end, repeats);
    c.id = id;
    c.title = "daily " + id;
    return c;
}

using kesto::test::LogCapture;

// Names the process log (below the test folder) when no test has named it.
inline void ensure_log_file() {
    if (Logger::instance().state() == Logger::kNoFileName) {
        Logger::instance().setLogFileName((kesto::test::root() / "commonlog.txt").string());
    }
}

// A fresh user folder with one database and repository.
struct Store {
    kesto::test::TempDir dir;
    std::shared_ptr<ClockInDB> db;
    std::shared_ptr<ClockOtherRepo> repo;

    explicit Store(const std::string& uid = "u1") {
        ensure_log_file();
        AppConfig::instance().set_user_data_dir(dir.str());
        db = std::make_shared<ClockInDB>(uid);
        repo = std::make_shared<ClockOtherRepo>(db);
    }
};

inline ClockIn::Clockin_Log_Obj log_at(const std::string& id, const std::string& cid, int64_t t,
                                       int32_t status = 1) {
    ClockIn::Clockin_Log_Obj log;
    log.id = id;
    log.cid = cid;
    log.usn = 0;
    log.create_time = t;
    log.modify_time = t;
    log.status = status;
    return log;
}

}  // namespace checkin_test
