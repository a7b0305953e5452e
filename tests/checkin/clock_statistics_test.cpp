/*
 * Checks the numbers derived from check-in logs: targets, done counts, full days, and the longest
 * and current run of completed cycle days. Each test on the store pins its own now, stores items,
 * adds logs for whole dates, and compares the result with totals worked out by hand. The same
 * figures are often fetched by several routes, namely statistics of one item, the page over a
 * list, the history query and the counters written by a refresh, because these must agree. Two
 * rules carry most cases: logs beyond an item's repeats do not count, and an unfinished last day
 * does not break the current run. The final test calls the run counter directly, without a store.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/string_helpers.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::daily;
using checkin_test::log_at;
using checkin_test::monthly;
using checkin_test::Store;
using checkin_test::weekly;

// Pins no time itself. A test must declare a ScopedNow before it computes anything, since targets
// and current runs depend on today.
class ClockStatisticsTest : public ::testing::Test {
protected:
    ClockOtherRepo& repo() { return *store.repo; }
    ClockInDB& db() { return *store.db; }
    // Adds n logs on one date, one second apart from 08:00:00. The ids are built from item, date
    // and index, so a second call for the same item and date would repeat them; the number for a
    // day has to be passed in one call.
    void add_logs(const std::string& cid, const std::string& date, int n) {
        for (int i = 0; i < n; ++i) {
            db().insert_clock_log(log_at(cid + "-" + date + "-" + std::to_string(i), cid,
                                         at(date + " 08:00:00") + i));
        }
    }
    // The statistics take an item object and not an id, so tests pass what the database holds
    // after the upsert.
    ClockinObj stored(const std::string& id) {
        ClockinObj item;
        EXPECT_TRUE(db().find_clock_in_by_id(id, item));
        return item;
    }

    Store store;
};

TEST_F(ClockStatisticsTest, DoneCountsOfTheExample) {
    ScopedNow now(at("2024-03-15 10:00:00"));
    repo().up_insert_clock(daily("a", at("2024-03-01 00:00:00"), 0, 2));
    add_logs("a", "2024-03-04", 2);
    add_logs("a", "2024-03-05", 1);
    add_logs("a", "2024-03-07", 3);
    add_logs("a", "2024-03-09", 2);  // outside the range
    Statistic_Info info;
    repo().get_statistic_by_clockobj(stored("a"), info, at("2024-03-04 00:00:00"),
                                     at("2024-03-07 23:59:59"));
    // Four days from the 4th to the 7th at 2 repeats give 8. Done are 2 on the 4th, 1 on the 5th
    // and 2 of the 3 on the 7th; the 9th is outside the range.
    EXPECT_EQ(info.target_number, 8);
    EXPECT_EQ(info.has_clock_number, 2 + 1 + 2);
    EXPECT_EQ(info.has_clock_days, 2);
    EXPECT_EQ(info.has_clock_day_list, "2024-03-04,2024-03-07,");
    EXPECT_EQ(info.target_days.size(), 4u);
    EXPECT_EQ(info.highest_clock_number, 1);
    // The current run is measured at the end of the range and not at now: the 7th is complete, so
    // it is 1, although nothing was logged on the days just before the 15th.
    EXPECT_EQ(info.current_clock_number, 1);
    EXPECT_EQ(info.spare_number, 0);

    // begin after end: all zero.
    Statistic_Info none;
    // A reversed range is accepted and yields zeros, not an error.
    repo().get_statistic_by_clockobj(stored("a"), none, at("2024-03-07"), at("2024-03-04"));
    EXPECT_EQ(none.target_number + none.has_clock_number + none.highest_clock_number, 0);
    EXPECT_TRUE(none.has_clock_day_list.empty());
}

// One history of a daily item with its expected runs. The days are turned into dates in March
// 2024, so start and now have to lie in that month.
struct RunCase {
    const char* name;
    const char* start;               // the item starts at this date's midnight
    const char* now;                 // local date-time of now
    std::vector<int> full_days;      // days of the month (same month as start) fully done
    int longest;
    int current;
};

TEST_F(ClockStatisticsTest, RunsOfDailyItems) {
    // With 1, 2, 4 and 5 done and now on the 6th, the open day is passed over and the run 4, 5
    // still counts as 2. With 1 to 5 done and now on the 7th, the 6th is a missed day in the past,
    // so the current run drops to 0 while the longest stays 5.
    const RunCase cases[] = {
        {"1,2,4,5,6 done, evening of the 6th", "2024-03-01", "2024-03-06 20:00:00", {1, 2, 4, 5, 6}, 3, 3},
        {"6th still open", "2024-03-01", "2024-03-06 20:00:00", {1, 2, 4, 5}, 2, 2},
        {"13th: 1, 12, 13 done", "2024-03-01", "2024-03-13 20:00:00", {1, 12, 13}, 2, 2},
        {"D3 D4 done, D5 open", "2024-03-01", "2024-03-05 20:00:00", {3, 4}, 2, 2},
        {"D3 D4 D5 done", "2024-03-01", "2024-03-05 20:00:00", {3, 4, 5}, 3, 3},
        {"D3 D5 done", "2024-03-01", "2024-03-05 20:00:00", {3, 5}, 1, 1},
        {"nothing done", "2024-03-01", "2024-03-05 20:00:00", {}, 0, 0},
        {"9, 20, 21 of 22", "2024-03-01", "2024-03-22 20:00:00", {9, 20, 21}, 2, 2},
        {"longest before the current", "2024-03-01", "2024-03-07 20:00:00", {1, 2, 3, 4, 6}, 4, 1},
        {"broken by a missed day", "2024-03-01", "2024-03-07 20:00:00", {1, 2, 3, 4, 5}, 5, 0},
    };
    int n = 0;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so each case gets its own now.
        ScopedNow now(at(c.now));
        const std::string id = "i" + std::to_string(n++);
        repo().up_insert_clock(daily(id, at(c.start), 0));
        for (int d : c.full_days) add_logs(id, "2024-03-" + IntToPaddedString(d, 2), 1);

        Statistic_Info info;
        // The first ten characters are the date, for example "2024-03-06"; the range then ends
        // with the last second of that day.
        const std::string today = std::string(c.now).substr(0, 10);
        repo().get_statistic_by_clockobj(stored(id), info, at(c.start), at(today + " 23:59:59"));
        EXPECT_EQ(info.highest_clock_number, c.longest);
        EXPECT_EQ(info.current_clock_number, c.current);

        int current = 0;
        int target = 0;
        // Returns the longest run and hands back the current run and the target through the
        // references.
        EXPECT_EQ(repo().get_history_clockin_num(id, current, target), c.longest);
        EXPECT_EQ(current, c.current);
        // The target equals today's day number, since the cases start on the 1st with one repeat a
        // day: "06" gives 6.
        EXPECT_EQ(target, StringToInt(today.substr(8)));

        // Third route to the same figures: the refresh writes both runs into the item's row.
        ASSERT_TRUE(repo().update_clock_last_clock_log(id));
        const ClockinObj item = stored(id);
        EXPECT_EQ(item.history_clockin_num, c.longest);
        EXPECT_EQ(item.continue_clockin_num, c.current);
    }
}

TEST_F(ClockStatisticsTest, LongestRunIsCountedOverWholeDates) {
    // Longest common text of the two date lists would name a run of 2 here; the run is 3.
    ScopedNow now(at("2024-02-20 21:00:00"));
    // Starts on 10 January, so the target below is 22 days in January plus 20 in February, 42 in
    // all.
    repo().up_insert_clock(daily("a", at("2024-01-10 00:00:00"), 0));
    // The runs are 14 January alone, then 15 and 16 February, then 18 to 20 February, which is
    // both the longest and the current one. The dates cross a month boundary on purpose.
    for (const char* day : {"2024-01-14", "2024-02-15", "2024-02-16", "2024-02-18", "2024-02-19",
                            "2024-02-20"}) {
        add_logs("a", day, 1);
    }
    int current = 0;
    int target = 0;
    EXPECT_EQ(repo().get_history_clockin_num("a", current, target), 3);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(target, 42);
    Statistic_Info info;
    repo().get_statistic_by_clockobj(stored("a"), info, at("2024-01-10"), at("2024-02-20 23:59:59"));
    EXPECT_EQ(info.highest_clock_number, 3);
    EXPECT_EQ(info.current_clock_number, 3);
}

TEST_F(ClockStatisticsTest, RunsOfWeeklyItemsSkipOtherDays) {
    // Mondays and Wednesdays; a Tuesday check-in counts nowhere.
    ScopedNow now(at("2024-03-20 20:00:00"));  // a Wednesday
    ClockinObj item = weekly("1,3", at("2024-03-04 00:00:00"), 0);
    repo().up_insert_clock(item);
    // Cycle days up to today are 4, 6, 11, 13, 18 and 20 March, which makes the target 6. A run
    // counts neighbouring cycle days and not calendar days, so 4, 6 and 11 form a run of 3. The
    // missed 13th ends it, and the 18th starts the current one.
    for (const char* day : {"2024-03-04", "2024-03-06", "2024-03-11", "2024-03-12", "2024-03-18"}) {
        add_logs("w", day, 1);
    }
    int current = 0;
    int target = 0;
    EXPECT_EQ(repo().get_history_clockin_num("w", current, target), 3);  // 4, 6, 11
    EXPECT_EQ(current, 1);                                               // 18; today open
    EXPECT_EQ(target, 6);
    int life = 0;
    int day = 0;
    ASSERT_TRUE(repo().get_clockin_clocked_count_and_count_of_day("w", at("2024-03-12 12:00:00"), life, day));
    // The 4th, 6th, 11th and 18th. The log on Tuesday the 12th is left out here too.
    EXPECT_EQ(life, 4);
    EXPECT_EQ(day, 0);  // a Tuesday: not a cycle day, although it has a log
}

// Monthly items: the month-end adjustment decides the cycle days; a cycle type other than 2
// lists days a month lacks when the month lies whole inside the window. Each case goes
// through the one-item statistics and the statistics page.
TEST_F(ClockStatisticsTest, MonthlyItems) {
    struct Case {
        const char* name;
        ClockinObj item;
        const char* begin;
        const char* end;
        std::vector<const char*> full;  // days done completely
        int target, done, longest, current;
    };
    const int64_t start = at("2024-01-01");
    // February 2024 has 29 days, so with the adjustment on, 30 and 31 become the 28th and 29th. In
    // April 31 would move to the 30th, but where 30 is chosen as well it takes the 29th. The type
    // 3 case has four targets: two real days in January and two that February lacks. Those can
    // never be done, so the current run is 0. Chosen days 1 and 15 are neighbours in the cycle,
    // which makes them a run of 2.
    const Case cases[] = {
        {"30,31 moved in a leap February", monthly("30,31", start, 0, 1), "2024-02-01",
         "2024-02-29 23:59:59", {"2024-02-28", "2024-02-29"}, 2, 2, 2, 2},
        {"30,31 dropped in February", monthly("30,31", start, 0, 0), "2024-02-01",
         "2024-02-29 23:59:59", {"2024-02-29"}, 0, 0, 0, 0},
        {"31 moved to 30 in April", monthly("31", start, 0, 1), "2024-04-01",
         "2024-04-30 23:59:59", {"2024-04-30"}, 1, 1, 1, 1},
        {"31 moved to 29 when 30 is there", monthly("30,31", start, 0, 1), "2024-04-01",
         "2024-04-30 23:59:59", {"2024-04-29", "2024-04-30"}, 2, 2, 2, 2},
        {"type 3 lists 02-30 and 02-31 of a whole February", monthly("30,31", start, 0, 0, 3),
         "2024-01-15", "2024-03-15 23:59:59", {"2024-01-30", "2024-01-31"}, 4, 2, 2, 0},
        {"duplicate days count twice, done once", monthly("5,5", start, 0), "2024-03-01",
         "2024-03-31 23:59:59", {"2024-03-05"}, 2, 1, 1, 1},
        {"a day that is no cycle day counts nowhere", monthly("1,15", start, 0), "2024-03-01",
         "2024-03-19 23:59:59", {"2024-03-01", "2024-03-02", "2024-03-15"}, 2, 2, 2, 2},
    };
    // Later than each window used above, so no day is still open or in the future.
    ScopedNow now(at("2024-06-20 10:00:00"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockinObj item = c.item;
        item.id = "m" + std::to_string(n++);
        item.create_time = n;
        repo().up_insert_clock(item);
        for (const char* day : c.full) add_logs(item.id, day, 1);
        Statistic_Info info;
        repo().get_statistic_by_clockobj(stored(item.id), info, at(c.begin), at(c.end));
        EXPECT_EQ(info.target_number, c.target);
        EXPECT_EQ(info.has_clock_number, c.done);
        EXPECT_EQ(info.highest_clock_number, c.longest);
        EXPECT_EQ(info.current_clock_number, c.current);
        Statistic_Info page;
        // A page over a single item has to equal that item's own statistics.
        repo().get_all_clock_statistic({stored(item.id)}, page, at(c.begin), at(c.end));
        EXPECT_EQ(page.target_number, c.target);
        EXPECT_EQ(page.has_clock_number, c.done);
        EXPECT_EQ(page.highest_clock_number, c.longest);
        EXPECT_EQ(page.current_clock_number, c.current);
    }
}

TEST_F(ClockStatisticsTest, AllItemsSumTargetsAndDoneAndTakeTheLargestRuns) {
    ScopedNow now(at("2024-03-10 20:00:00"));
    // Item a has done 1 to 4 and 8 to 10, so its runs are 4 and 3. Item b needs 2 a day and
    // completes only the 9th. Targets and done counts are added up over the items, while for the
    // runs the largest value wins.
    ClockinObj a = daily("a", at("2024-03-01"), 0);
    a.create_time = 1;
    ClockinObj b = daily("b", at("2024-03-05"), 0, 2);
    b.create_time = 2;
    repo().up_insert_clock(a);
    repo().up_insert_clock(b);
    for (int d : {1, 2, 3, 4, 8, 9, 10}) add_logs("a", "2024-03-" + IntToPaddedString(d, 2), 1);
    add_logs("b", "2024-03-09", 2);
    add_logs("b", "2024-03-10", 1);
    std::vector<ClockinObj> items = {stored("a"), stored("b")};
    Statistic_Info totals;
    // A marker value: the page leaves this field as the caller set it.
    totals.has_clock_days = 77;
    EXPECT_EQ(repo().get_all_clock_statistic(items, totals, at("2024-03-01"), at("2024-03-10 23:59:59")), 1);
    EXPECT_EQ(totals.target_number, 10 + 2 * 6);
    EXPECT_EQ(totals.has_clock_number, 7 + 3);
    EXPECT_EQ(totals.highest_clock_number, 4);
    EXPECT_EQ(totals.current_clock_number, 3);
    EXPECT_EQ(totals.has_clock_days, 77);  // not folded

    Statistic_Info untouched;
    untouched.target_number = 5;
    // An empty list still returns 1 and leaves the caller's numbers alone, so the totals must be
    // initialised before the call.
    EXPECT_EQ(repo().get_all_clock_statistic({}, untouched, 0, 0), 1);
    EXPECT_EQ(untouched.target_number, 5);

    Json::Value detail;
    ASSERT_TRUE(repo().get_all_clock_in_detail_by_time(detail, at("2024-03-01"), at("2024-03-10 23:59:59")));
    ASSERT_EQ(detail["data"].size(), 2u);
    const Json::Value& first = detail["data"][0];
    // The entries follow the creation times set above, 1 for a and 2 for b.
    EXPECT_EQ(first["obj"]["id"].asString(), "a");
    EXPECT_EQ(first["obj"].size(), 22u);
    // JsonCpp returns member names in sorted order, so the expected list is alphabetical, whatever
    // order they were added in.
    EXPECT_EQ(first["js_statistic"].getMemberNames(),
              (std::vector<std::string>{"has_clock_days", "has_clock_number", "target_number"}));
    EXPECT_EQ(first["js_statistic"]["target_number"].asInt(), 10);
    EXPECT_EQ(first["js_statistic"]["has_clock_days"].asInt(), 7);
    EXPECT_EQ(detail["data"][1]["js_statistic"]["has_clock_number"].asInt(), 3);

    Json::Value empty;
    // A range before both items gives an empty array, not null, so a reader can iterate without a
    // check.
    ASSERT_TRUE(repo().get_all_clock_in_detail_by_time(empty, at("2020-01-01"), at("2020-01-02")));
    EXPECT_TRUE(empty["data"].isArray());
    EXPECT_EQ(empty["data"].size(), 0u);
}

TEST_F(ClockStatisticsTest, ItemsWithTheirDayCounts) {
    ScopedNow now(at("2024-03-10 20:00:00"));
    // One running item, one that has not begun and one that is over, so each filter value below
    // selects something different.
    repo().up_insert_clock(daily("a", at("2024-03-01"), 0, 2));
    repo().up_insert_clock(daily("future", at("2024-03-20"), 0));
    repo().up_insert_clock(daily("ended", at("2024-03-01"), at("2024-03-05 23:59:59")));
    add_logs("a", "2024-03-02", 3);  // full once, only repeats counted
    add_logs("a", "2024-03-03", 1);
    add_logs("ended", "2024-03-02", 1);
    add_logs("ended", "2024-03-07", 1);  // after its end
    add_logs("future", "2024-03-10", 1);
    std::vector<ClockinObj> items;
    ASSERT_TRUE(repo().get_all_clock_obj_and_clock_day(items, -1));
    ASSERT_EQ(items.size(), 3u);
    std::map<std::string, std::pair<int, int>> counts;
    for (const auto& c : items) counts[c.id] = {c.clock_day, c.has_clock_times};
    // The 2nd has 3 logs, of which 2 count and complete the day; the 3rd adds 1 without completing
    // it. The log of the ended item on the 7th and the log of the future item on the 10th lie
    // outside their intervals and add nothing.
    EXPECT_EQ(counts["a"], std::make_pair(1, 2 + 1));
    EXPECT_EQ(counts["ended"], std::make_pair(1, 1));
    EXPECT_EQ(counts["future"], std::make_pair(0, 0));
    // Filter 2 returns the ended item and 1 the one not yet begun. The vector shrinks from 3 to 1,
    // so the call replaces its contents.
    ASSERT_TRUE(repo().get_all_clock_obj_and_clock_day(items, 2));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "ended");
    ASSERT_TRUE(repo().get_all_clock_obj_and_clock_day(items, 1));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "future");
    // A filter value outside the known ones is an error with code 1, not an empty list.
    EXPECT_FALSE(repo().get_all_clock_obj_and_clock_day(items, 3));
    EXPECT_EQ(repo().status().code, 1);
}

TEST_F(ClockStatisticsTest, DayCountsAndTheValidDayCheck) {
    ScopedNow now(at("2024-03-10 20:00:00"));
    repo().up_insert_clock(daily("a", at("2024-03-05 10:00:00"), at("2024-03-31 00:00:00"), 2));
    add_logs("a", "2024-03-05", 2);  // the first day does not count (midnight before the start)
    add_logs("a", "2024-03-08", 3);
    add_logs("a", "2024-03-09", 1);
    add_logs("a", "2024-03-10", 1);
    int life = -1;
    int day = -1;
    ASSERT_TRUE(repo().get_clockin_clocked_count_and_count_of_day("a", at("2024-03-08 09:00:00"), life, day));
    // The 8th counts 2 of its 3 logs, the 9th and 10th one each. The two on the 5th are left out
    // because the item starts at 10:00 that day.
    EXPECT_EQ(life, 2 + 1 + 1);
    EXPECT_EQ(day, 2);
    int kept_life = 9;
    int kept_day = 9;
    // Values other than 0 show that an unknown id leaves both outputs as they were, with status
    // OK.
    EXPECT_FALSE(repo().get_clockin_clocked_count_and_count_of_day("none", 0, kept_life, kept_day));
    EXPECT_EQ(kept_life, 9);
    EXPECT_EQ(kept_day, 9);
    EXPECT_EQ(repo().status(), (RepoStatus{0, "OK"}));

    // This check compares the exact moment with the interval: 10:00:00 on the first day is
    // accepted and one second earlier is not. The first day can thus be valid here although its
    // logs are missing from the count above.
    EXPECT_TRUE(repo().is_valid_clock_log_day_check(at("2024-03-05 10:00:00"), "a"));
    EXPECT_FALSE(repo().is_valid_clock_log_day_check(at("2024-03-05 09:59:59"), "a"));
    EXPECT_FALSE(repo().is_valid_clock_log_day_check(at("2024-03-31 00:00:01"), "a"));
    EXPECT_FALSE(repo().is_valid_clock_log_day_check(at("2024-03-08 09:00:00"), "none"));
    int current = 5;
    int target = 5;
    // The longest run of an unknown item is 0, which is also the answer for an item without a
    // complete day; current and target keep the caller's values.
    EXPECT_EQ(repo().get_history_clockin_num("none", current, target), 0);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(target, 5);
}

TEST_F(ClockStatisticsTest, ReadFailuresAreCaughtIntoTheStatus) {
    ScopedNow now(at("2024-03-10 20:00:00"));
    repo().up_insert_clock(daily("a", at("2024-03-01"), 0));
    // Read before the table is dropped, because the statistics below need an item object and it
    // could not be loaded afterwards.
    const ClockinObj item = stored("a");
    SQLiteDB raw;
    raw.open(db().database_path());
    raw.execute("DROP TABLE clockin");
    int current = 0;
    int target = 0;
    int life = 0;
    int day = 0;
    Statistic_Info info;
    Json::Value detail;
    std::vector<ClockinObj> items;
    // These reads report failures through return value and status, so no exception may reach the
    // caller. Even with the item passed in, the statistics still read the dropped table and give
    // 0. The detail read leaves "data" as an array despite its failure.
    EXPECT_NO_THROW({
        EXPECT_EQ(repo().get_history_clockin_num("a", current, target), 0);
        EXPECT_EQ(repo().status().code, 1);
        EXPECT_FALSE(repo().get_clockin_clocked_count_and_count_of_day("a", 0, life, day));
        EXPECT_FALSE(repo().is_valid_clock_log_day_check(at("2024-03-05"), "a"));
        repo().get_statistic_by_clockobj(item, info, at("2024-03-01"), at("2024-03-10 23:59:59"));
        EXPECT_EQ(info.has_clock_number, 0);
        EXPECT_NE(repo().status().message.find("no such table: clockin"), std::string::npos);
        EXPECT_FALSE(repo().get_all_clock_in_detail_by_time(detail, 0, 1));
        EXPECT_TRUE(detail["data"].isArray());
        EXPECT_FALSE(repo().get_all_clock_obj_and_clock_day(items, -1));
        repo().get_all_clock_statistic({item}, info, 0, 1);
    });
}

TEST(ClockRunsTest, DirectCount) {
    // Names instead of dates show that only the position in this ordered list matters; the counter
    // does no calendar arithmetic.
    const std::vector<std::string> history = {"d1", "d2", "d3", "d4", "d5", "d6"};
    struct Case {
        std::vector<std::string> full;
        std::string today;
        int longest;
        int current;
    };
    // With d1, d2, d3 and d5 done and d6 as today, d6 is merely open and the current run is 1.
    // With d9 as today, d6 is an ordinary missed day and the run is 0. A name missing from the
    // history, such as x, counts nowhere.
    const Case cases[] = {
        {{}, "d6", 0, 0},
        {{"d1", "d2", "d3", "d5", "d6"}, "d6", 3, 2},
        {{"d1", "d2", "d3", "d5"}, "d6", 3, 1},
        {{"d1", "d2", "d3", "d5"}, "d9", 3, 0},
        {{"d2", "d3", "d4", "d5", "d6"}, "d6", 5, 5},
        {{"x", "d4"}, "d6", 1, 0},
    };
    for (const Case& c : cases) {
        const RunCounts r = count_runs(history, c.full, c.today);
        EXPECT_EQ(r.longest, c.longest);
        EXPECT_EQ(r.current, c.current);
    }
}

}  // namespace
