// The calendars and notices, which now read their rows once per call, against the same
// figures worked out day by day and item by item with the general operations, on generated
// data (several items, weekly and monthly cycles, gaps, three years).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/value.h>

#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "tests/checkin/checkin_generated_data.h"
#include "tests/checkin/checkin_reference_statistic.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::GeneratedData;
using checkin_test::Store;

// A day of an item's calendar as first written: the cycle day at the evening, between the
// evenings of the start day and of the end day.
bool reference_active(const std::string& date, const ClockinObj& item) {
    // Days are compared through their evenings, with the start and end first reduced to their
    // dates, so the time of day plays no part. An item that starts at 10:00 on 2021-03-01 has the
    // same evening as that date, and the start day passes.
    const int64_t evening = evening_of(date);
    if (!is_clockin_day(evening, item)) return false;
    if (evening < evening_of(date_text(item.clockin_starttime))) return false;
    // An end time of 0 means no end; otherwise the end day itself still belongs to the item.
    return item.clockin_endtime == 0 || evening_of(date_text(item.clockin_endtime)) >= evening;
}

// Reads the log rows once and works out each item from them. Targets and done counts add up over
// the items, while runs take the maximum: longest runs of 5 and 3 give 5, not 8.
Statistic_Info reference_totals(ClockOtherRepo& repo, const std::vector<ClockinObj>& items,
                                int64_t b, int64_t e) {
    std::vector<Log_Date> rows;
    repo.get_all_full_clock_log_date(rows, b, e, 1);
    Statistic_Info totals;
    for (const ClockinObj& item : items) {
        const Statistic_Info one = checkin_test::reference_statistic(rows, item, b, e);
        totals.target_number += one.target_number;
        totals.has_clock_number += one.has_clock_number;
        totals.highest_clock_number = std::max(totals.highest_clock_number, one.highest_clock_number);
        totals.current_clock_number = std::max(totals.current_clock_number, one.current_clock_number);
    }
    return totals;
}

// A member absent from the JSON reads as 0 through asInt, so it passes only where the expected
// figure is 0 as well.
void expect_totals(const Json::Value& js, const Statistic_Info& expected) {
    EXPECT_EQ(js["target_number"].asInt(), expected.target_number);
    EXPECT_EQ(js["has_clock_number"].asInt(), expected.has_clock_number);
    EXPECT_EQ(js["highest_clock_number"].asInt(), expected.highest_clock_number);
}

// Runs each comparison in the time zone named by the parameter, with the clock held still and a
// store of generated items and logs built anew for each test.
class CalendarCompareSlowTest : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: at() reads its text as local time, so the zone comes first, and both the
    // held clock and the generated logs are counted from first_.
    void SetUp() override {
        zone_ = std::make_unique<kesto::test::ScopedTimeZone>(GetParam());
        first_ = at("2021-03-01");
        // Day 1000 at 15:00 is 2023-11-26. The logs cover 1095 days, so the last 94 of those days
        // lie after "now" and the figures must cope with future logs.
        now_ = std::make_unique<ScopedNow>(first_ + 1000 * 86400LL + 15 * 3600);
        store_ = std::make_unique<Store>();
        data_ = checkin_test::generate_data(*store_->db, first_, 3 * 365, 1, 13);
    }
    ClockOtherRepo& repo() { return *store_->repo; }

    // Members are destroyed in reverse order, so the store and the held clock go before the zone
    // is put back.
    std::unique_ptr<kesto::test::ScopedTimeZone> zone_;
    int64_t first_ = 0;
    std::unique_ptr<ScopedNow> now_;
    std::unique_ptr<Store> store_;
    GeneratedData data_;
};

TEST_P(CalendarCompareSlowTest, DetailByDayMatchesDayByDay) {
    // A whole month; a window that opens and closes in the middle of a day and, in New York, holds
    // the clock change of 5 November 2023; and the first days of the data, ending exactly on a
    // midnight.
    const std::vector<std::pair<int64_t, int64_t>> windows = {
        {at("2022-02-01"), at("2022-03-01") - 1},
        {at("2023-10-25 13:00:00"), at("2023-11-08 09:30:00")},
        {at("2021-03-01"), at("2021-03-15")},
    };
    for (const auto& [b, e] : windows) {
        const std::string bt = std::to_string(b);
        const std::string et = std::to_string(e);
        Json::Value out;
        ASSERT_TRUE(repo().get_all_clockin_detail_by_time(bt, et, out));
        EXPECT_EQ(repo().code(), 0);
        const auto items = store_->db->get_all_clock_obj_by_time(bt, et, false);
        const auto rows = store_->db->get_all_clock_log_date_map(b, e);
        const auto dates = get_day_list_between(bt, et);
        // Steps through the output beside `items`: an item with no active day must be left out,
        // and the others must keep their order. The check after the loop catches surplus entries.
        Json::ArrayIndex listed = 0;
        for (const ClockinObj& item : items) {
            bool any = false;
            for (const std::string& d : dates) any = any || reference_active(d, item);
            if (!any) continue;
            ASSERT_LT(listed, out["data"].size());
            const Json::Value& entry = out["data"][listed++];
            ASSERT_EQ(entry["obj"]["id"].asString(), item.id);
            ASSERT_EQ(entry["data"].size(), dates.size());
            for (Json::ArrayIndex i = 0; i < dates.size(); ++i) {
                const Json::Value& day = entry["data"][i];
                const bool active = reference_active(dates[i], item);
                int32_t n = 0;
                // The rows are keyed by date, a hyphen and the item id, such as
                // "2022-02-05-daily0".
                auto found = rows.find(dates[i] + "-" + item.id);
                // Logs on a day outside the item's cycle or interval are not counted, so n stays 0
                // there.
                if (active && found != rows.end()) n = found->second.clocktimes;
                EXPECT_EQ(day["date"].asString(), dates[i]);
                EXPECT_EQ(day["hasclocktask"].asBool(), active) << item.id << " " << dates[i];
                // The shown count stops at the item's repeats: four counted logs on an active day
                // of an item with repeats 2 give 2.
                EXPECT_EQ(day["clock_time"].asInt(), active ? std::min(n, item.repeats) : 0)
                    << item.id << " " << dates[i];
            }
        }
        EXPECT_EQ(listed, out["data"].size());
        expect_totals(out["js_statistic"], reference_totals(repo(), items, b, e));
    }
}

TEST_P(CalendarCompareSlowTest, MonthCalendarMatchesDayByDay) {
    int active_days = 0;
    for (const char* month : {"2022-02", "2023-03", "2023-10"}) {
        // Every item: the chosen one's days against one count read per day.
        for (const ClockinObj& chosen : data_.items) {
            SCOPED_TRACE(std::string(month) + " " + chosen.id);
            // Goes in as a month text and is read back below as seconds, together with e, because
            // the call replaces both. Hence the fresh pair for each call.
            std::string b = month;
            std::string e;
            Json::Value out;
            ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(b, e, out, chosen.id));
            EXPECT_EQ(repo().code(), 0);
            const auto items = store_->db->get_all_clock_obj_by_time(b, e, false);
            const auto dates = get_day_list_between(b, e);
            std::vector<std::string> expected_ids;
            for (const ClockinObj& item : items) {
                CycleDateMap scratch;
                // The chosen item is expected even with no cycle day in the month; the others need
                // at least one. The map is scratch, as only the count matters.
                if (item.id == chosen.id || get_clockin_days_and_total_num_by_time(
                                                scratch, StringToInt64(b), StringToInt64(e), item) >= 1) {
                    expected_ids.push_back(item.id);
                }
            }
            std::vector<std::string> ids;
            for (const Json::Value& entry : out["data"]) {
                ids.push_back(entry["obj"]["id"].asString());
                // Days are filled in for the chosen item alone; the other entries must be there
                // with empty data.
                if (ids.back() != chosen.id) {
                    EXPECT_EQ(entry["data"].size(), 0u);
                    continue;
                }
                ASSERT_EQ(entry["data"].size(), dates.size());
                for (Json::ArrayIndex i = 0; i < dates.size(); ++i) {
                    const bool active = reference_active(dates[i], chosen);
                    int n = 0;
                    if (active) {
                        ++active_days;
                        // One read per day through the general operation, which shares no prepared
                        // rows with the calendar under test.
                        ASSERT_TRUE(repo().get_clock_log_times_by_time(chosen.id, evening_of(dates[i]), n));
                    }
                    const int32_t done = std::min(n, chosen.repeats);
                    // -1 is a day that is not the item's, 0 nothing done, 1 partly done, 2
                    // complete. With repeats 3, one or two logs give 1 and three or more give 2.
                    const int32_t status = !active ? -1 : done >= chosen.repeats ? 2 : done > 0 ? 1 : 0;
                    EXPECT_EQ(entry["data"][i]["clock_time"].asInt(), active ? done : 0) << dates[i];
                    EXPECT_EQ(entry["data"][i]["clockstatus"].asInt(), status) << dates[i];
                }
            }
            // Compares the order too, and fails when an expected item was never listed, which the
            // loop above would not notice.
            EXPECT_EQ(ids, expected_ids);
        }
        // No item chosen: the totals of every item read.
        std::string b = month;
        std::string e;
        Json::Value out;
        ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(b, e, out, ""));
        const auto items = store_->db->get_all_clock_obj_by_time(b, e, false);
        expect_totals(out["js_statistic"],
                      reference_totals(repo(), items, StringToInt64(b), StringToInt64(e)));
    }
    // Guards against an empty comparison: if no day were active, the checks above would pass on
    // zeros.
    EXPECT_GT(active_days, 50);
}

TEST_P(CalendarCompareSlowTest, YearReportMatchesMonthByMonth) {
    int seen_items = 0;
    // 2021 opens two months before the first item and log, 2023 contains the held "now", and 2024
    // lies wholly after it.
    for (const char* year : {"2021", "2023", "2024"}) {
        for (const ClockinObj& chosen : data_.items) {
            SCOPED_TRACE(std::string(year) + " " + chosen.id);
            Json::Value out;
            ASSERT_TRUE(repo().get_all_clockin_detail_by_time_year(year, out, chosen.id));
            EXPECT_EQ(repo().code(), 0);
            bool seen = false;
            for (const Json::Value& entry : out["data"]) {
                // The chosen item may be absent from a year without failing here; the count of
                // seen items at the end keeps that from hiding an empty report.
                if (entry["obj"]["id"].asString() != chosen.id) continue;
                seen = true;
                ASSERT_EQ(entry["data"].size(), 12u);
                for (int m = 1; m <= 12; ++m) {
                    // The month is padded to two digits, as in "2021-03", and its figures sit at
                    // index m - 1, January at 0.
                    const std::string month = std::string(year) + "-" + IntToPaddedString(m, 2);
                    Statistic_Info expected;
                    repo().get_month_statistic_by_clockobj(chosen, month, expected);
                    const Json::Value& got = entry["data"][m - 1];
                    EXPECT_EQ(got["year_month"].asString(), month);
                    EXPECT_EQ(got["target_number"].asInt(), expected.target_number) << month;
                    EXPECT_EQ(got["has_clock_number"].asInt(), expected.has_clock_number) << month;
                }
            }
            seen_items += seen ? 1 : 0;
        }
    }
    // Three years by seven items make 21 reports, of which more than 10 must hold the chosen item.
    EXPECT_GT(seen_items, 10);
}

TEST_P(CalendarCompareSlowTest, NoticesMatchItemByItem) {
    // Counted from first_: a day well in the past, then yesterday, today and tomorrow as seen from
    // the held clock.
    for (int day : {400, 999, 1000, 1001}) {
        const int64_t midnight = first_ + day * 86400LL;
        const std::string bt = std::to_string(midnight);
        const std::string et = std::to_string(midnight + 86399);
        SCOPED_TRACE(date_text(midnight));
        std::vector<ClockinObj> out;
        ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, bt, et, true, ""));
        EXPECT_EQ(repo().code(), 0);
        for (const ClockinObj& item : out) {
            int n = 0;
            // Asked at the window's last second, while the "day" list below is asked at its first.
            // The two can fall on different local dates: in New York day 400 is in daylight saving
            // time, so its window runs from 01:00 to 00:59:59 of the next date.
            ASSERT_TRUE(repo().get_clock_log_times_by_time(item.id, midnight + 86399, n));
            EXPECT_EQ(item.clock_time, std::min(item.repeats, n)) << item.id;
        }
        std::vector<ClockinObj> by_day;
        ASSERT_TRUE(repo().get_all_clock_obj_by_time(by_day, bt, et, "day"));
        for (const ClockinObj& item : by_day) {
            int n = 0;
            ASSERT_TRUE(repo().get_clock_log_times_by_time(item.id, midnight, n));
            EXPECT_EQ(item.clock_time, std::min(n, item.repeats)) << item.id;
        }
        // One item with its counts and runs.
        for (const ClockinObj& item : data_.items) {
            // Once with the day's window and once without times. The expected figures are the same
            // for both, since they are read by item id alone.
            for (bool window : {true, false}) {
                std::vector<ClockinObj> one;
                ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(one, window ? bt : "",
                                                                    window ? et : "", true, item.id));
                // An item with no notice for that window yields nothing to compare.
                if (one.empty()) continue;
                ASSERT_EQ(one.size(), 1u);
                std::string full;
                std::string partial_days;
                int partial = 0;
                int current = 0;
                int target = 0;
                repo().get_all_full_clock_log_date_by_id(item.id, full);
                repo().get_all_no_full_clock_log_date_by_id(item.id, partial_days, partial);
                // Returns the longest run and hands back the current run and the target through
                // its two reference arguments.
                const int32_t longest = repo().get_history_clockin_num(item.id, current, target);
                EXPECT_EQ(one[0].history_clockin_num, longest) << item.id;
                EXPECT_EQ(one[0].continue_clockin_num, current) << item.id;
                EXPECT_EQ(one[0].total_clockin_num, target) << item.id;
                // Full days count with the item's repeats and partial days with their own logs:
                // repeats 2, three full dates and one partial log make 2 * 3 + 1 = 7.
                EXPECT_EQ(one[0].has_clock_times,
                          item.repeats * static_cast<int32_t>(SplitString(full, ",").size()) + partial)
                    << item.id;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, CalendarCompareSlowTest,
                         ::testing::Values("Asia/Shanghai", "America/New_York"));

// The cycle-day rule spelt out entry by entry, as the items' lists read: a weekly item's local
// weekday among its entries, a monthly item's local day among its entries after the month-end
// adjustment.
bool listed_cycle_day(int64_t seconds, const ClockinObj& item) {
    const DateTime d = DateTime::from_time_t(seconds);
    if (item.cycle_type == 1) {
        // Instants before 1970 are never a weekly item's day; the monthly branch has no such
        // limit.
        if (seconds < 0) return false;
        const int32_t w = weekday_number(seconds);
        for (const std::string& entry : SplitString(item.cycle_weeks, ","))
            if (StringToInt(entry) == w) return true;
        return false;
    }
    std::vector<std::string> days = SplitString(item.cycle_month, ",");
    // Changes the list in place for the year and month of this instant, so the list is split
    // afresh on each call.
    adjust_cycle_month_days(item.cycle_type, item.is_migration, days, d.year, d.month);
    for (const std::string& entry : days)
        if (StringToInt(entry) == d.day) return true;
    return false;
}

// The cycle-day test of many instants and the count without dates, against the rule spelt out
// and the general functions.
TEST(CycleDayTestTest, SameAsTheGeneralFunctions) {
    kesto::test::ScopedTimeZone zone("Europe/Berlin");
    ScopedNow now(at("2024-06-15 12:00:00"));
    const int64_t start = at("2023-01-01 10:00:00");
    // The lists include repeated, out-of-range and non-numeric entries, days that short months
    // lack, and an empty list. The fourth argument is the repeats for weekly() but the migration
    // flag for monthly(), whose fifth is the cycle type.
    std::vector<ClockinObj> items = {
        checkin_test::weekly("1,3,5", start, 0),
        checkin_test::weekly("7,7,0,9,x", start, at("2024-02-10 08:00:00")),
        checkin_test::monthly("1,15,31", start, 0, 0),
        checkin_test::monthly("29,30,31", start, 0, 1),
        checkin_test::monthly("31", start, 0, 1, 3),
        checkin_test::monthly("", start, 0),
    };
    for (const ClockinObj& item : items) {
        SCOPED_TRACE(item.cycle_weeks + "|" + item.cycle_month);
        const CycleDayTest test(item);
        // Steps of 28877 seconds, a little over eight hours, give about three instants a day that
        // drift by 231 seconds every three steps, so the times of day vary. Starting 40 days early
        // checks that the cycle test ignores the item's start.
        for (int64_t t = start - 40 * 86400LL; t < start + 600 * 86400LL; t += 86400 / 3 + 77) {
            const bool expected = listed_cycle_day(t, item);
            ASSERT_EQ(test.matches(t, DateTime::from_time_t(t)), expected) << t;
            ASSERT_EQ(is_clockin_day(t, item), expected) << t;
        }
        // One memo serves all windows of an item, so a count kept from an earlier window that is
        // wrong for a later one shows up as a difference.
        WeekdayCountMemo memo;
        for (int64_t b = start - 20 * 86400LL; b < start + 500 * 86400LL; b += 37 * 86400LL + 5000) {
            // A span of 0 asks about a single instant, and the negative one puts the end a day
            // before the beginning.
            for (int64_t span : {0LL, 3 * 86400LL, 31 * 86400LL, 200 * 86400LL, -86400LL}) {
                CycleDateMap days;
                // The version that lists the dates sets the expected number; the count without
                // dates must agree both with and without the memo.
                const int32_t expected = get_clockin_days_and_total_num_by_time(days, b, b + span, item);
                EXPECT_EQ(get_clockin_total_num_by_time(b, b + span, item), expected);
                EXPECT_EQ(get_clockin_total_num_by_time(b, b + span, item, &memo), expected);
            }
        }
    }
}

}  // namespace
