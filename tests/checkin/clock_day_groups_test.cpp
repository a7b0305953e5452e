// The day groups computed in one pass over the logs against the grouped statement they replace,
// on generated data, in several time zones, including odd stored values.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clockin_day_groups.h"
#include "tests/checkin/checkin_generated_data.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::GeneratedData;
using checkin_test::Store;

// The grouped statement, as the day queries were first written.
const std::string kGroupedDays =
    "select * from((select cid, count(*) as clocktimes, date(create_time, 'unixepoch', "
    "'localtime') as\t\tclockdate, create_time as log_create_time from clockin_log where "
    "status = 1  group by clockdate, cid) a  left join clockin b\t\ton a.cid = b.id) where ";

// Answers the same questions as the database's day queries, through a connection of its own and
// with the grouped statement under a different condition each time. The subquery groups first and
// the condition filters afterwards, so a window keeps or drops a whole day by its one
// log_create_time, and a kept day still counts its logs from outside the window.
struct Reference {
    SQLiteDB db;
    explicit Reference(const std::string& path) { db.open(path); }

    // Columns 0 to 3 come from the subquery and the item's columns start at 4, so cycle_type at 9
    // is the sixth column of clockin. The numbers follow that table's column order and must change
    // with it. A log whose item does not exist gets nulls from the left join, and the condition
    // deleted = 0 then drops the row.
    std::vector<Log_Date> rows(const std::string& conditions, const SQLiteValues& values) {
        std::vector<Log_Date> out;
        for (SQLiteQuery q = db.query(kGroupedDays + conditions, values); !q.at_end();
             q.advance()) {
            Log_Date r;
            r.cid = q.text_value(0);
            r.clocktimes = q.int_value(1);
            r.clockdate = q.text_value(2);
            // This column is neither grouped nor aggregated, so SQLite takes it from one log of
            // the group. Comparing it also pins down which log stands for the day.
            r.log_create_time = q.int64_value(3);
            r.cycle_type = q.int_value(9);
            r.cycle_weeks = q.text_value(10);
            r.cycle_month = q.text_value(11);
            r.is_migration = q.int_value(12);
            r.clockin_starttime = q.int64_value(13);
            r.clockin_endtime = q.int64_value(14);
            r.repeats = q.int_value(15);
            r.last_clockin_time = q.int64_value(19);
            r.continue_clockin_num = q.int_value(20);
            r.total_clockin_num = q.int_value(21);
            r.history_clockin_num = q.int_value(22);
            out.push_back(std::move(r));
        }
        return out;
    }
    // The direction applies to clockdate alone; cid stays ascending either way.
    std::vector<Log_Date> all(int64_t begin, int64_t end, bool asc) {
        const std::string dir = asc ? "asc" : "desc";
        // A begin of 0 means no window, and end is then ignored. With a window, an end of 0 means
        // now.
        if (begin != 0) {
            return rows("   deleted = 0 and log_create_time between ? and ? order by cid,clockdate " +
                            dir,
                        {static_cast<long long>(begin),
                         static_cast<long long>(end != 0 ? end : now_seconds())});
        }
        return rows("  deleted = 0   order by cid,clockdate  " + dir, {});
    }
    std::vector<Log_Date> by_id(int64_t begin, int64_t end, const std::string& cid) {
        if (begin != 0) {
            return rows("   deleted = 0 and cid = ? and log_create_time between ? and ? "
                        "order by cid,clockdate asc",
                        {cid, static_cast<long long>(begin),
                         static_cast<long long>(end != 0 ? end : now_seconds())});
        }
        return rows("  deleted = 0  and cid = ?  order by cid,clockdate asc", {cid});
    }
    // Days that reached the item's repeats, newest first. Days whose log_create_time is later than
    // now are left out, a bound that not_full does not have.
    std::vector<Log_Date> full(const std::string& cid) {
        return rows("clocktimes >= repeats and deleted = 0 and cid = ? and log_create_time<= ? "
                    "order by clockdate desc",
                    {cid, static_cast<long long>(now_seconds())});
    }
    std::vector<Log_Date> not_full(const std::string& cid) {
        return rows("  clocktimes < repeats and deleted = 0 and cid = ? order by clockdate desc",
                    {cid});
    }
    // Reads the log table without the join, so logs of a deleted or unknown item are counted here
    // too. A count(*) without grouping returns one row even when nothing matches, so a day without
    // logs gets its 0 from that row.
    int32_t times_of_day(const std::string& cid, int64_t t) {
        SQLiteQuery q = db.query(
            "select count(*)  as clockin_times, date(create_time, 'unixepoch', 'localtime')  "
            "clockin_date  from clockin_log where status = 1 and cid = ? and  clockin_date =?",
            {cid, date_text(t)});
        return q.at_end() ? 0 : q.int_value(0);
    }
};

// Joins the fifteen fields with bars, so that a failed comparison prints whole rows. A field added
// to Log_Date is not compared until it is read in Reference::rows and written here.
std::string text(const Log_Date& r) {
    std::ostringstream out;
    out << r.cid << '|' << r.clocktimes << '|' << r.clockdate << '|' << r.log_create_time << '|'
        << r.cycle_type << '|' << r.cycle_weeks << '|' << r.cycle_month << '|' << r.is_migration
        << '|' << r.clockin_starttime << '|' << r.clockin_endtime << '|' << r.repeats << '|'
        << r.last_clockin_time << '|' << r.continue_clockin_num << '|' << r.total_clockin_num
        << '|' << r.history_clockin_num;
    return out.str();
}

std::vector<std::string> texts(const std::vector<Log_Date>& rows) {
    std::vector<std::string> out;
    for (const Log_Date& r : rows) out.push_back(text(r));
    return out;
}

// The key is part of the text, so a correct row stored under a wrong key fails as well.
std::vector<std::string> texts(const std::map<std::string, Log_Date>& rows) {
    std::vector<std::string> out;
    for (const auto& [key, r] : rows) out.push_back(key + "=>" + text(r));
    return out;
}

// The key is like "2021-03-05-daily0" with the cid and "2021-03-05" without. Without it the rows
// must belong to one item, because emplace keeps the first row of a key and drops later ones. The
// map sorts by key, so the order of the rows is not checked for queries compared this way.
std::map<std::string, Log_Date> keyed(const std::vector<Log_Date>& rows, bool with_cid) {
    std::map<std::string, Log_Date> out;
    for (const Log_Date& r : rows) out.emplace(with_cid ? r.clockdate + "-" + r.cid : r.clockdate, r);
    return out;
}

// Every day query of the database against the grouped statement.
void expect_same_as_grouped(ClockInDB& db, const GeneratedData& data) {
    Reference ref(db.database_path());
    const int64_t first = data.first;
    const int64_t last = data.last;
    // Windows: whole days, mid-day edges, the whole data, beyond it, an end of 0 (now).
    const std::vector<std::pair<int64_t, int64_t>> windows = {
        {first, last},
        {first + 400 * 86400LL, first + 430 * 86400LL - 1},
        {first + 100 * 86400LL + 13 * 3600, first + 160 * 86400LL + 7 * 3600},
        {first - 5 * 86400LL, first + 3 * 86400LL + 1},
        {last - 20 * 86400LL + 6 * 3600, 0},
        {-1, last + 86400LL},
        {last + 10 * 86400LL, last + 40 * 86400LL},
    };
    for (bool asc : {true, false}) {
        SCOPED_TRACE(asc ? "ascending" : "descending");
        EXPECT_EQ(texts(db.get_all_clock_log_date(0, 0, asc)), texts(ref.all(0, 0, asc)));
        // The window that begins at -1 is still a window, since 0 alone switches it off.
        for (const auto& [b, e] : windows) {
            SCOPED_TRACE(std::to_string(b) + " .. " + std::to_string(e));
            EXPECT_EQ(texts(db.get_all_clock_log_date(b, e, asc)), texts(ref.all(b, e, asc)));
        }
    }
    for (const auto& [b, e] : windows) {
        EXPECT_EQ(texts(db.get_all_clock_log_date_map(b, e)), texts(keyed(ref.all(b, e, false), true)));
    }
    std::vector<std::string> ids;
    for (const ClockinObj& item : data.items) ids.push_back(item.id);
    ids.push_back("unknown");
    ids.push_back("DAILY0");
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        // Ids are stored lower-cased and looked up so: "DAILY0" reads as "daily0".
        const std::string stored = ToLower(id);
        EXPECT_EQ(texts(db.get_all_clock_log_date_by_id(0, 0, id)), texts(ref.by_id(0, 0, stored)));
        for (const auto& [b, e] : windows) {
            EXPECT_EQ(texts(db.get_all_clock_log_date_by_id(b, e, id)), texts(ref.by_id(b, e, stored)));
        }
        EXPECT_EQ(texts(db.get_all_full_clock_log_date_by_id(id)), texts(keyed(ref.full(stored), false)));
        EXPECT_EQ(texts(db.get_all_no_full_clock_log_date_by_id(id)),
                  texts(keyed(ref.not_full(stored), false)));
        // A step is 37 days and 3599 seconds, so the time of day moves on by almost an hour from
        // one sample to the next. The samples start a day before the data.
        for (int64_t t = first - 86400; t <= last + 86400; t += 86400 * 37 + 3599) {
            // A failed ASSERT leaves this helper but not the test that called it.
            ASSERT_EQ(db.get_clock_log_times_of_day(id, t), ref.times_of_day(stored, t)) << t;
        }
    }
}

class DayGroupsZonesSlowTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DayGroupsZonesSlowTest, SameRowsAsTheGroupedStatementOverThreeYears) {
    // Declared first, so it is in force for everything below and destroyed last, after the store.
    kesto::test::ScopedTimeZone zone(GetParam());
    // The data covers 1115 days and now is set to day 900, so about 215 days lie ahead of it for
    // the full-day query to cut off.
    const int64_t first = at("2021-01-01");
    // Now lies inside the data, so some logs are in the future.
    ScopedNow now(first + 900 * 86400LL + 12 * 3600);
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 3 * 365 + 20, 2);
    // Two empty results would compare equal, so the amount of data is checked first.
    ASSERT_GT(data.logs, 10000u);
    expect_same_as_grouped(*store.db, data);
}

// Asia/Shanghai has no daylight saving now; the others change their offset (Lord Howe by half
// an hour), and Apia skipped a whole day at the end of 2011.
INSTANTIATE_TEST_SUITE_P(Zones, DayGroupsZonesSlowTest,
                         ::testing::Values("Asia/Shanghai", "America/New_York", "Europe/London",
                                           "Australia/Lord_Howe", "Pacific/Apia"));

TEST(DayGroupsOddValuesTest, ValuesOutsideLocalTimeAreDatedBySqlite) {
    // Thirty days from here include the day that Apia skipped.
    const int64_t first = at("2011-12-20");
    ScopedNow now(first + 40 * 86400LL);
    kesto::test::ScopedTimeZone zone("Pacific/Apia");
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 30, 1, 11);
    {
        // Raw SQL can put a text or a fraction into the time column. The block ends this
        // connection's life before the comparison starts.
        SQLiteDB raw;
        raw.open(store.db->database_path());
        // Before 1971 and after 2037 SQLite does not ask the C library; a fraction, a text that
        // is no number and a text that is one are dated by SQLite as well.
        const std::vector<std::string> values = {
            "-315619200", "-315590400", "2208988800", "2209017600", "31535999", "31536000",
            "2145916799", "2145916800", "1325000000.5", "'soon'", "'1325100000'", "0"};
        // Twelve values for two items give 24 logs, odd0 to odd23. The pairs 31535999, 31536000
        // and 2145916799, 2145916800 are each one second apart and meet at the start of 1971 and
        // of 2038 in UTC, so both sides of each limit are covered.
        int n = 0;
        for (const std::string& v : values) {
            for (const char* cid : {"daily0", "weekend0"}) {
                // The value is pasted in as an SQL literal, which is why the texts carry their own
                // quotes. The insert names no columns and so depends on their order in the table.
                raw.execute("INSERT INTO clockin_log VALUES('odd" + std::to_string(n++) + "','" +
                            cid + "',0," + v + ",0,0,1)");
            }
        }
    }
    expect_same_as_grouped(*store.db, data);
}

// Enough logs that SQLite's sorter spills to temporary files while grouping.
TEST(DayGroupsSlowTest, SameRowsAsTheGroupedStatementForManyLogs) {
    const int64_t first = at("2020-01-01");
    ScopedNow now(first + 1000 * 86400LL);
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 3 * 365, 12, 3);
    ASSERT_GT(data.logs, 100000u);
    Reference ref(store.db->database_path());
    EXPECT_EQ(texts(store.db->get_all_clock_log_date(0, 0, true)), texts(ref.all(0, 0, true)));
    EXPECT_EQ(texts(store.db->get_all_clock_log_date(first + 86400 * 200LL, first + 86400 * 900LL, false)),
              texts(ref.all(first + 86400 * 200LL, first + 86400 * 900LL, false)));
    EXPECT_EQ(texts(store.db->get_all_clock_log_date_by_id(0, 0, "daily3")),
              texts(ref.by_id(0, 0, "daily3")));
}

TEST(CivilDateTextTest, WritesDaysAsDates) {
    EXPECT_EQ(civil_date_text(0), "1970-01-01");
    EXPECT_EQ(civil_date_text(-1), "1969-12-31");
    // The argument counts days from 1970-01-01: 19723 days lead to 1 January 2024, and 31 for
    // January plus 28 more land on the leap day.
    EXPECT_EQ(civil_date_text(19782), "2024-02-29");
    EXPECT_EQ(civil_date_text(2932896), "9999-12-31");
}

}  // namespace
