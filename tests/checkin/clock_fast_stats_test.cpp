// The statistics computed from a table of days against the plain computation, item by item
// and for the totals and the report, on generated data in several time zones.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <json/value.h>

#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_fast_stats.h"
#include "tests/checkin/checkin_generated_data.h"
#include "tests/checkin/checkin_reference_statistic.h"
#include "tests/checkin/checkin_test_util.h"
#include "tests/support/model_settings.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::GeneratedData;
using checkin_test::Store;

using Numbers = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

// Packs the five numbers into a tuple so that one EXPECT_EQ compares them together. The lists of
// days are not included and need their own checks.
Numbers numbers(const Statistic_Info& s) {
    return {s.target_number, s.has_clock_number, s.has_clock_days, s.highest_clock_number,
            s.current_clock_number};
}

// One zone with its data range. now_day may lie beyond days: the London case has 400 days of data
// and now at day 1000, so its whole range is in the past, while in the other cases now falls
// inside the data.
struct Case {
    const char* zone;
    const char* first;  // first day of the data
    int days;
    int now_day;        // now: that day of the data, at 12:00
};

class FastStatsSlowTest : public ::testing::TestWithParam<Case> {};

TEST_P(FastStatsSlowTest, SameNumbersAsTheGeneralComputation) {
    const Case c = GetParam();
    kesto::test::ScopedTimeZone zone(c.zone);
    const int64_t first = at(c.first);
    // Kept in a variable because one of the windows below is centred on now.
    const int64_t now_at = first + c.now_day * 86400LL + 12 * 3600;
    ScopedNow now(now_at);
    Store store;
    GeneratedData data = checkin_test::generate_data(*store.db, first, c.days, 2, 5);
    // Repeated and meaningless weekday and month-day entries, items that end mid-day, monthly
    // items of another cycle type and with migrated days.
    ClockinObj odd = checkin_test::weekly("3,3,9,x,7,0", first + 3600, first + 500 * 86400LL + 7200);
    // The added items need ids of their own, since logs and day counts are matched to items by id.
    odd.id = "odd";
    ClockinObj odd_month = checkin_test::monthly("5,05,0,x,35,31,29", first + 3600,
                                                 first + 400 * 86400LL + 7200, 1, 2, 2);
    odd_month.id = "oddmonth";
    // Days 30 and 31 are missing from some months, so the number of target days differs from month
    // to month.
    ClockinObj type3 = checkin_test::monthly("31,30,1", first, 0, 0, 3);
    type3.id = "type3";
    ClockinObj migrated = checkin_test::monthly("29,30,31", first, 0, 1);
    migrated.id = "migrated";
    for (const ClockinObj& item : {odd, odd_month, type3, migrated}) {
        // Each item goes into the database and into data.items, because the loops and the totals
        // below run over data.items while the repository reads the database.
        store.db->insert_clock(item);
        data.items.push_back(item);
    }

    const int64_t last = data.last;
    const std::vector<std::pair<int64_t, int64_t>> windows = {
        {first, last},
        {first + 30 * 86400LL, first + 60 * 86400LL - 1},
        {first + 100 * 86400LL + 5 * 3600, first + 200 * 86400LL + 20 * 3600},
        {now_at - 40 * 86400LL, now_at + 40 * 86400LL},
        {first - 50 * 86400LL, first + 2 * 86400LL},
        {last, first},  // end before begin
    };
    for (const auto& [b, e] : windows) {
        SCOPED_TRACE(std::to_string(b) + " .. " + std::to_string(e));
        std::vector<Log_Date> rows;
        // The rows are read once per window and passed to both computations, so a difference
        // between them cannot come from the reading.
        ASSERT_TRUE(store.repo->get_all_full_clock_log_date(rows, b, e, 1));
        Statistic_Info totals;
        for (const ClockinObj& item : data.items) {
            SCOPED_TRACE(item.id);
            // The plain computation gives the expected values; the repository's result for the
            // same rows, item and window must match them.
            const Statistic_Info general = checkin_test::reference_statistic(rows, item, b, e);
            Statistic_Info one;
            store.repo->get_statistic_by_clockobj(rows, item, one, b, e);
            EXPECT_EQ(numbers(one), numbers(general));
            // The tuple holds numbers alone, so equal counts could still hide wrong days. These
            // two checks compare the days themselves.
            EXPECT_EQ(one.target_days, general.target_days);
            EXPECT_EQ(one.has_clock_day_list, general.has_clock_day_list);
            // Targets and clock-ins add up over the items, while the highest and current numbers
            // take the maximum: items with highest 5 and 3 fold to 5, not 8. has_clock_days is not
            // folded here, so the later comparison also expects the repository's totals to leave
            // it at its initial value.
            totals.target_number += general.target_number;
            totals.has_clock_number += general.has_clock_number;
            totals.highest_clock_number =
                std::max(totals.highest_clock_number, general.highest_clock_number);
            totals.current_clock_number =
                std::max(totals.current_clock_number, general.current_clock_number);
        }
        // The short rows are the rows.
        const auto days = store.db->get_all_clock_log_day_counts(b, e);
        // The loop below visits just the items that have an entry in days. Adding up the list
        // sizes and comparing with rows.size() catches an item that has rows but no entry.
        size_t listed = 0;
        for (const auto& [cid, list] : days) {
            std::vector<std::pair<std::string, int32_t>> expected;
            // Picks this item's rows in the order they were read, so the order of the days is
            // compared along with the counts.
            for (const Log_Date& row : rows) {
                if (row.cid == cid) expected.emplace_back(row.clockdate, row.clocktimes);
            }
            std::vector<std::pair<std::string, int32_t>> got;
            for (const DayCount& d : list) got.emplace_back(d.clockdate, d.clocktimes);
            EXPECT_EQ(got, expected) << cid;
            listed += list.size();
        }
        EXPECT_EQ(listed, rows.size());
        // The totals over the items fold the same numbers.
        Statistic_Info all;
        // Runs over the same items and window as the loop above, but computes the statistics in
        // one call.
        store.repo->get_all_clock_statistic(data.items, all, b, e);
        EXPECT_EQ(numbers(all), numbers(totals));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, FastStatsSlowTest,
    ::testing::Values(Case{"Asia/Shanghai", "2021-01-01", 3 * 365, 900},
                      Case{"America/New_York", "2021-02-01", 3 * 365, 700},
                      Case{"Australia/Lord_Howe", "2020-06-01", 2 * 365, 720},
                      Case{"Europe/London", "2021-01-01", 400, 1000}));

// The per-item report computed item by item the general way.
TEST(FastStatsReportTest, ReportHasTheGeneralNumbers) {
    const int64_t first = at("2022-01-03");
    // Now is day 800 and the window ends on day 700, so the report covers past days alone.
    ScopedNow now(first + 800 * 86400LL + 9 * 3600);
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 3 * 365, 1, 9);
    const int64_t b = first + 10 * 86400LL;
    const int64_t e = first + 700 * 86400LL + 3600;
    Json::Value out;
    ASSERT_TRUE(store.repo->get_all_clock_in_detail_by_time(out, b, e));
    std::vector<Log_Date> rows;
    ASSERT_TRUE(store.repo->get_all_full_clock_log_date(rows, b, e, 1));
    // The report is compared by position, so this list has to come in the same order as the
    // report's entries; the id check in the loop confirms it.
    const auto items = store.db->get_all_clock_obj_by_time(std::to_string(b), std::to_string(e), false);
    // Stops the test on a different size, since items[i] would otherwise be read out of range.
    ASSERT_EQ(out["data"].size(), items.size());
    for (Json::ArrayIndex i = 0; i < out["data"].size(); ++i) {
        const Statistic_Info general = checkin_test::reference_statistic(rows, items[i], b, e);
        const Json::Value& s = out["data"][i]["js_statistic"];
        EXPECT_EQ(s["target_number"].asInt(), general.target_number) << items[i].id;
        EXPECT_EQ(s["has_clock_days"].asInt(), general.has_clock_days) << items[i].id;
        EXPECT_EQ(s["has_clock_number"].asInt(), general.has_clock_number) << items[i].id;
        EXPECT_EQ(out["data"][i]["obj"]["id"].asString(), items[i].id);
    }
}

// Compares a table for two years of New York time, with their clock changes, and an empty table
// against the date text of the same moment. Both must give the same day number and the same
// midnight.
TEST(DayTableTest, AnswersWhatTheCLibrarySays) {
    kesto::test::ScopedTimeZone zone("America/New_York");
    const int64_t from = at("2023-01-01");
    const int64_t to = at("2024-12-31");
    const DayTable table(from, to);
    // Inside the table, beyond it, and without one.
    const DayTable none;
    // A step of 3571 seconds is 29 short of an hour, so the samples drift through the minutes and
    // reach each day many times, short and long days included. The range of 810 days gives about
    // 19,600 samples, with 40 days beyond the table at either end.
    for (int64_t t = from - 40 * 86400LL; t <= to + 40 * 86400LL; t += 3571) {
        // The first ten characters are the date, as in "2023-03-12".
        const std::string text = DateTime::from_time_t(t).to_string().substr(0, 10);
        int64_t expected = 0;
        ASSERT_TRUE(base_time::DayNumberOfDateText(text, expected));
        for (const DayTable* asked : {&table, &none}) {
            const int64_t day = asked->day_of(t);
            ASSERT_EQ(day, expected) << t;
            // Goes back from the day number to the start of that local day, which checks the two
            // methods as a pair.
            ASSERT_EQ(asked->midnight(day), midnight_of(text)) << text;
        }
    }
}

}  // namespace

namespace {

// Enough items that the work is shared by several threads.
TEST(FastStatsThreadsSlowTest, ManyItemsGiveTheSameResultsAsOneByOne) {
    const int64_t first = at("2023-05-01");
    // Now is day 80 of 90, so the window reaches about ten days into the future.
    ScopedNow now(first + 80 * 86400LL + 10 * 3600);
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 90, 20, 21);
    ASSERT_GT(data.items.size(), 120u);
    const int64_t b = first;
    const int64_t e = first + 90 * 86400LL - 1;

    std::vector<Log_Date> rows;
    ASSERT_TRUE(store.repo->get_all_full_clock_log_date(rows, b, e, 1));
    // Folded on the test's own thread, one item after another, with the same sums and maxima that
    // the shared computation has to reach.
    Statistic_Info expected;
    for (const ClockinObj& item : data.items) {
        const Statistic_Info one = checkin_test::reference_statistic(rows, item, b, e);
        expected.target_number += one.target_number;
        expected.has_clock_number += one.has_clock_number;
        expected.highest_clock_number = std::max(expected.highest_clock_number, one.highest_clock_number);
        expected.current_clock_number = std::max(expected.current_clock_number, one.current_clock_number);
    }
    Statistic_Info all;
    store.repo->get_all_clock_statistic(data.items, all, b, e);
    EXPECT_EQ(numbers(all), numbers(expected));

    // The detail by day of a month: each entry as the one-item form builds it.
    const std::string bt = std::to_string(first + 30 * 86400LL);
    const std::string et = std::to_string(first + 60 * 86400LL - 1);
    Json::Value out;
    ASSERT_TRUE(store.repo->get_all_clockin_detail_by_time(bt, et, out));
    const auto items = store.db->get_all_clock_obj_by_time(bt, et, false);
    // The map and the list of dates are built once and handed to each one-item call.
    const auto map = store.db->get_all_clock_log_date_map(StringToInt64(bt), StringToInt64(et));
    const auto dates = get_day_list_between(bt, et);
    Json::Value expected_data(Json::arrayValue);
    for (const ClockinObj& item : items) {
        Json::Value entry;
        store.repo->get_clockin_detail_by_thread(item, dates, map, &entry);
        // An entry with an "add" member does not belong in the result and is skipped.
        if (!entry.isMember("add")) expected_data.append(entry);
    }
    // Keeps the next comparison from passing on two nearly empty arrays. That comparison also
    // depends on order, so the threads' entries must come out in the order of the items.
    EXPECT_GT(expected_data.size(), 50u);
    EXPECT_EQ(out["data"], expected_data);
}

}  // namespace

namespace {

// The day counts of a window are kept between calls: every kind of write to the file shows in
// the next read, and so does another time zone.
TEST(DayCountsTest, KeptCountsFollowEveryWrite) {
    const int64_t first = at("2023-03-01");
    ScopedNow now(first + 40 * 86400LL);
    Store store;
    const GeneratedData data = checkin_test::generate_data(*store.db, first, 30, 1, 2);
    const int64_t b = first, e = first + 35 * 86400LL;
    // Copies the counts into a sorted map first, so that the text does not depend on the
    // container's own order. Each line is item, date and count.
    auto listing = [](const ClockInDB::DayCountsByItem& counts) {
        const std::map<std::string, std::vector<DayCount>> sorted(counts.begin(), counts.end());
        std::string out;
        for (const auto& [cid, days] : sorted)
            for (const DayCount& d : days)
                out += cid + " " + d.clockdate + " " + std::to_string(d.clocktimes) + "\n";
        return out;
    };
    // Reads through the store's long-lived object, the one that keeps counts between calls; fresh
    // below builds a new ClockInDB each time and serves as the check.
    auto text = [&] { return listing(*store.db->shared_day_counts(b, e)); };
    // Through a connection of its own.
    auto fresh = [&] { return listing(ClockInDB(kesto::test::user_data_dir(), "u1").get_all_clock_log_day_counts(b, e)); };
    const std::string before = text();
    // Compares the returned pointers, not the contents: two reads with no write between them must
    // share one result.
    EXPECT_EQ(store.db->shared_day_counts(b, e), store.db->shared_day_counts(b, e));
    ASSERT_EQ(fresh(), before);

    const std::string cid = data.items.front().id;
    // Day 33 is past the 30 generated days but inside the 35-day window, so the listing is sure to
    // change.
    store.db->insert_clock_log(checkin_test::log_at("extra", cid, first + 33 * 86400LL + 3600));
    const std::string after_insert = text();
    EXPECT_NE(after_insert, before);
    EXPECT_EQ(fresh(), after_insert);

    // Status 0 takes the log out of the counts, so the text must return to what it was before the
    // insert. The statement goes straight to the connection and not through a method of ClockInDB.
    store.db->connection().execute("UPDATE clockin_log SET status = 0 WHERE id = 'extra'");
    EXPECT_EQ(text(), before);
    {
        ClockInDB other(kesto::test::user_data_dir(), "u1");
        other.get_all_clock_log_day_counts(b, e);  // opens the connection
        // This write comes from a second connection to the same file, so the store's own object
        // takes no part in it and still has to notice the change.
        other.connection().execute("UPDATE clockin_log SET status = 1 WHERE id = 'extra'");
    }
    EXPECT_EQ(text(), after_insert);
    {
        // Nothing is written here, but the dates are local, so another zone moves logs to other
        // days and the kept counts no longer apply.
        kesto::test::ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(text(), fresh());
        EXPECT_NE(text(), after_insert);
    }
    // The zone is restored at the end of the block, and the earlier listing must come back with
    // it.
    EXPECT_EQ(text(), after_insert);
}

}  // namespace
