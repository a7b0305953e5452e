/*
 * Checks the date arithmetic behind check-in cycles: which dates an item is due on, how many
 * check-ins it asks for, and how days past the end of a month are moved or dropped. The counting
 * functions return a total and also fill a map keyed by date, so many tests compare both. A plain
 * day-by-day count serves as the reference over many spans, and fixed examples cover what it does
 * not model. The fixture sets the clock to the year 2200; tests that depend on today put a second
 * fixed time on top of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>

#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::monthly;
using checkin_test::weekly;

// Every local date from the date of b to the date of e, as (noon instant, date text).
std::vector<std::pair<int64_t, std::string>> dates_between(int64_t b, int64_t e) {
    std::vector<std::pair<int64_t, std::string>> out;
    // Stepping from noon leaves twelve hours of room on either side, so a one-hour clock change
    // could not skip or repeat a date. Dates are compared as zero-padded text, whose order is that
    // of time. The time of day in b and e has no influence, and an end date before the begin date
    // yields an empty list.
    for (int64_t t = at(date_text(b)) + 43200; date_text(t) <= date_text(e); t += 86400) {
        out.emplace_back(t, date_text(t));
    }
    return out;
}

// Brute force: the cycle dates of the item in [b, e] with their multiplicity.
struct Brute {
    // Counts a date once per matching entry, while the set below holds it once: for "5,5" the 5th
    // of a month adds 2 here and one date there.
    int32_t days = 0;
    std::set<std::string> dates;
};

// The item's own start and end are not looked at; callers pass them as b and e. Repeats are left
// out too, so callers multiply. Only real calendar dates are visited, so the type 3 items that
// yield a 31 February need a test of their own.
Brute brute_force(const ClockinObj& item, int64_t b, int64_t e) {
    Brute r;
    for (const auto& [noon, date] : dates_between(b, e)) {
        int32_t hits = 0;
        if (item.cycle_type == 1) {
            // Each list entry is compared, so "6,6" scores two hits on one Saturday. Weekdays run
            // from 1 for Monday to 7 for Sunday.
            for (const auto& entry : SplitString(item.cycle_weeks, ",")) {
                if (StringToInt(entry) == weekday_number(noon)) ++hits;
            }
        } else {
            const int32_t day = StringToInt(date.substr(8));
            const int32_t month = StringToInt(date.substr(5, 2));
            const int32_t year = StringToInt(date.substr(0, 4));
            const int32_t length = DateTime::days_in_month(year, month);
            std::vector<std::string> entries = SplitString(item.cycle_month, ",");
            // The month-end rule: drop, or move to the latest free day.
            std::vector<int32_t> values;
            for (const auto& entry : entries) values.push_back(StringToInt(entry));
            std::vector<int32_t> adjusted;
            for (int32_t v : values) {
                // A day that fits the month stays, as does any day of a type other than 2. What is
                // left is dropped unless migration is on.
                if (v <= length || item.cycle_type != 2) {
                    adjusted.push_back(v);
                } else if (item.is_migration != 0) {
                    int32_t n = length;
                    // The search goes down from the month's last day, past days that are
                    // configured anywhere in the list or already handed out. In February 2024
                    // "29,30,31" works out as follows: 30 finds 29 taken and becomes 28, then 31
                    // finds 29 and 28 taken and becomes 27. If no day is free, n reaches 0 and the
                    // entry is lost.
                    while (n > 0 && (std::count(values.begin(), values.end(), n) ||
                                     std::count(adjusted.begin(), adjusted.end(), n))) {
                        --n;
                    }
                    if (n > 0) adjusted.push_back(n);
                }
            }
            hits = static_cast<int32_t>(std::count(adjusted.begin(), adjusted.end(), day));
        }
        r.days += hits;
        if (hits > 0) r.dates.insert(date);
    }
    return r;
}

// Drops the mapped values, so that tests compare the keys alone and in sorted order.
std::set<std::string> keys_of(const CycleDateMap& m) {
    std::set<std::string> keys;
    for (const auto& entry : m) keys.insert(entry.first);
    return keys;
}

class ClockCycleTest : public ::testing::Test {
protected:
    // Far in the future, so no window reaches today and the weekly stop never applies.
    ScopedNow now{at("2200-06-15 10:00:00")};
};

TEST_F(ClockCycleTest, WeekdayCountMatchesBruteForceAndIsNeverNegative) {
    // The fixed seed makes a failure repeatable with the same standard library. The span runs from
    // 20 days back to 60 days ahead, so about a quarter of the pairs end before they begin; unless
    // both ends share a date, the count must then be 0 and not negative.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int64_t> span(-20 * 86400, 60 * 86400);
    std::uniform_int_distribution<int64_t> offset(0, 400LL * 86400);
    const int64_t origin = at("2023-01-01 00:00:00");
    for (int i = 0; i < 400; ++i) {
        const int64_t b = origin + offset(rng);
        const int64_t e = b + span(rng);
        const std::string bt = DateTime::from_time_t(b).to_string();
        const std::string et = DateTime::from_time_t(e).to_string();
        for (int32_t w = 1; w <= 7; ++w) {
            int32_t expected = 0;
            // The comparison is on dates, not instants: 23:00 to 01:00 of the same date still
            // counts that date.
            if (date_text(e) >= date_text(b)) {
                for (const auto& [noon, date] : dates_between(b, e)) {
                    if (weekday_number(noon) == w) ++expected;
                }
            }
            ASSERT_EQ(get_weekday_num_between(bt, et, w), expected) << bt << " .. " << et << " w=" << w;
        }
    }
}

TEST_F(ClockCycleTest, WeekdayCountExamples) {
    // Wednesday 12:00 to the following Tuesday 08:00: one of each weekday.
    for (int32_t w = 1; w <= 7; ++w) {
        EXPECT_EQ(get_weekday_num_between("2024-03-06 12:00:00", "2024-03-12 08:00:00", w), 1);
    }
    // One date, whatever the times.
    EXPECT_EQ(get_weekday_num_between("2024-03-06 23:00:00", "2024-03-06 01:00:00", 3), 1);
    EXPECT_EQ(get_weekday_num_between("2024-03-06 23:00:00", "2024-03-06 01:00:00", 2), 0);
    // End date before begin date: Wednesday to the Monday before.
    EXPECT_EQ(get_weekday_num_between("2024-03-06 12:00:00", "2024-03-04 12:00:00", 2), 0);
    EXPECT_EQ(get_weekday_num_between("2024-03-06 12:00:00", "2024-03-04 12:00:00", 1), 0);
    // Not a weekday.
    EXPECT_EQ(get_weekday_num_between("2024-03-01 00:00:00", "2024-04-01 00:00:00", 0), 0);
    EXPECT_EQ(get_weekday_num_between("2024-03-01 00:00:00", "2024-04-01 00:00:00", 8), 0);
}

TEST_F(ClockCycleTest, TargetsMatchBruteForceOverSpans) {
    struct Span {
        const char* b;
        const char* e;
    };
    const Span spans[] = {
        {"2023-01-01 09:00:00", "2023-12-31 18:00:00"},
        {"2024-01-15 00:00:00", "2024-03-31 23:59:59"},  // leap February
        {"2023-11-30 12:00:00", "2024-03-01 06:00:00"},  // year change, month ends
        {"2099-12-01 00:00:00", "2100-03-31 23:59:59"},  // 2100 is not a leap year
        {"2024-04-30 08:00:00", "2024-05-01 08:00:00"},
        {"2024-02-29 00:00:00", "2024-02-29 23:59:59"},
        {"2024-05-20 10:00:00", "2024-05-10 10:00:00"},  // end before begin
    };
    // Besides plain lists there is a repeated day, which must count twice, an entry that is not a
    // number, and an empty list.
    const char* week_days[] = {"1", "1,3", "7", "1,2,3,4,5,6,7", "6,6", "2,x,5", ""};
    // The lists with 28 to 31 meet the short months of the spans. In February 2100, which has 28
    // days, "28,29" with migration gives 28 and 27, since 29 finds 28 taken.
    const char* month_days[] = {"1", "15,31", "29,30,31", "30,31", "31", "28,29",
                                "5,5", "1,10,20,30", ""};
    for (const Span& s : spans) {
        const int64_t b = at(s.b);
        const int64_t e = at(s.e);
        for (const char* days : week_days) {
            SCOPED_TRACE(std::string(s.b) + " weekly " + days);
            const ClockinObj item = weekly(days, b, e, 3);
            const Brute expected = brute_force(item, b, e);
            CycleDateMap map;
            // The brute force leaves repeats out, hence the factor 3. The monthly items below are
            // built without a repeats argument and count one per hit.
            EXPECT_EQ(get_clockin_days_and_total_num(map, item), 3 * expected.days);
            EXPECT_EQ(keys_of(map), expected.dates);
            CycleDateMap window;
            // A window equal to the item's own interval clips nothing, so both functions must
            // return the same total.
            EXPECT_EQ(get_clockin_days_and_total_num_by_time(window, b, e, item), 3 * expected.days);
        }
        for (const char* days : month_days) {
            for (int migration : {0, 1}) {
                SCOPED_TRACE(std::string(s.b) + " monthly " + days + " migration " +
                             std::to_string(migration));
                const ClockinObj item = monthly(days, b, e, migration);
                const Brute expected = brute_force(item, b, e);
                CycleDateMap map;
                EXPECT_EQ(get_clockin_days_and_total_num(map, item), expected.days);
                EXPECT_EQ(keys_of(map), expected.dates);
            }
        }
    }
}

TEST_F(ClockCycleTest, WeeklyExampleTargetAndWindowClipping) {
    // Monday 12:00 to the next Sunday 23:59:59, days 1 and 3, repeats 3.
    const ClockinObj item = weekly("1,3", at("2024-03-04 12:00:00"), at("2024-03-10 23:59:59"), 3);
    CycleDateMap map;
    // Monday the 4th and Wednesday the 6th, times 3 repeats. The start at 12:00 does not remove
    // the Monday, since the count goes by date.
    EXPECT_EQ(get_clockin_days_and_total_num(map, item), 6);
    EXPECT_EQ(keys_of(map), (std::set<std::string>{"2024-03-04", "2024-03-06"}));
    // A window that starts after the Monday and ends before the item does.
    CycleDateMap window;
    // The window runs on to the 30th, but the item ends on the 10th, so only Wednesday the 6th is
    // left: 1 day times 3 repeats.
    EXPECT_EQ(get_clockin_days_and_total_num_by_time(window, at("2024-03-05"), at("2024-03-30"), item), 3);
    // A window entirely before the item.
    CycleDateMap none;
    EXPECT_EQ(get_clockin_days_and_total_num_by_time(none, at("2024-01-01"), at("2024-02-01"), item), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(ClockCycleTest, OpenItemsRunToTheEndOfToday) {
    // Takes over from the fixture's year 2200. An end of 0 leaves the item open, and its count
    // then stops at 23:59:59 of this Wednesday, so Friday the 8th stays out.
    ScopedNow today(at("2024-03-06 09:00:00"));  // a Wednesday
    const ClockinObj item = weekly("1,3,5", at("2024-03-04 08:00:00"), 0);
    CycleDateMap map;
    EXPECT_EQ(get_clockin_days_and_total_num(map, item), 2);  // Monday and today
    EXPECT_EQ(keys_of(map), (std::set<std::string>{"2024-03-04", "2024-03-06"}));
    // Starting after the end of today: nothing.
    const ClockinObj future = weekly("1,3,5", at("2024-03-08 08:00:00"), 0);
    CycleDateMap empty;
    EXPECT_EQ(get_clockin_days_and_total_num(empty, future), 0);
    EXPECT_TRUE(empty.empty());
}

TEST_F(ClockCycleTest, ClosedFutureIntervalCountsWholeButListsUpToToday) {
    ScopedNow today(at("2024-03-06 09:00:00"));
    // Five Wednesdays fall inside: 28 February and 6, 13, 20 and 27 March. The total covers all of
    // them, while the map stops early, so the total cannot be derived from the size of the map.
    const ClockinObj item = weekly("3", at("2024-02-28 08:00:00"), at("2024-03-27 23:00:00"));
    CycleDateMap map;
    EXPECT_EQ(get_clockin_days_and_total_num(map, item), 5);
    // The first occurrence on or after the end of today is the last one listed.
    EXPECT_EQ(keys_of(map), (std::set<std::string>{"2024-02-28", "2024-03-06", "2024-03-13"}));
}

TEST_F(ClockCycleTest, MonthEndAdjustment) {
    struct Case {
        const char* month;  // a time in the month
        int32_t type;
        int32_t migration;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // With migration the replacement is the highest day whose text is absent from the list. For 30
    // and 31 in February 2024, 30 becomes 29, then 31 finds 29 present and becomes 28. Without
    // migration, days past the month's end are removed.
    const Case cases[] = {
        {"2024-02-10 12:00:00", 2, 0, {"30", "31"}, {}},
        {"2024-02-10 12:00:00", 2, 1, {"30", "31"}, {"29", "28"}},
        {"2023-02-10 12:00:00", 2, 1, {"30", "31"}, {"28", "27"}},
        {"2024-04-10 12:00:00", 2, 1, {"31"}, {"30"}},
        {"2024-04-10 12:00:00", 2, 1, {"30", "31"}, {"30", "29"}},
        {"2024-04-10 12:00:00", 2, 0, {"1", "31", "15"}, {"1", "15"}},
        {"2024-02-10 12:00:00", 3, 1, {"30", "31"}, {"30", "31"}},   // only type 2 adjusts
        {"2024-03-10 12:00:00", 2, 1, {"31", "5"}, {"31", "5"}},     // 31-day month, last <= 28
        {"2024-02-10 12:00:00", 2, 1, {}, {}},
        // Only the last entry decides the early exit in a 31-day month.
        {"2024-03-10 12:00:00", 2, 0, {"40", "5"}, {"40", "5"}},
        {"2024-03-10 12:00:00", 2, 0, {"40", "30"}, {"30"}},
        // Later entries see the replacements made for earlier ones.
        {"2024-02-10 12:00:00", 2, 1, {"31", "30", "29"}, {"28", "27", "29"}},
        // Presence is text equality: "029" does not hold the 29th.
        {"2024-02-10 12:00:00", 2, 1, {"31", "029"}, {"29", "029"}},
        // Removal erases the first equal entry, once per mark.
        {"2024-04-10 12:00:00", 2, 0, {"31", "5", "31"}, {"5"}},
        // A lone day past the end moves to the last day of the month.
        {"2023-02-10 12:00:00", 2, 1, {"31"}, {"28"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.month) + " " + std::to_string(c.migration));
        // The function edits the vector in place, so it gets a copy and the case table stays as
        // written.
        std::vector<std::string> days = c.in;
        adjust_cycle_month_days(c.type, c.migration, days, at(c.month));
        // Vectors compare with their order, so a replacement must also sit where the old entry
        // stood.
        EXPECT_EQ(days, c.out);
    }
}

TEST_F(ClockCycleTest, CycleDayTests) {
    const ClockinObj sunday = weekly("7", at("2024-03-01 10:00:00"), 0);
    EXPECT_TRUE(is_clockin_day(at("2024-03-10 08:00:00"), sunday));  // a Sunday
    EXPECT_FALSE(is_clockin_day(at("2024-03-11 08:00:00"), sunday));
    // Migration is on, so 31 becomes 30 in April and 29 in February 2024. The next item has it off
    // and therefore has no day in April at all.
    const ClockinObj end_of_month = monthly("31", at("2024-01-01"), 0, 1);
    EXPECT_TRUE(is_clockin_day(at("2024-04-30 20:00:00"), end_of_month));
    EXPECT_TRUE(is_clockin_day(at("2024-02-29 20:00:00"), end_of_month));
    const ClockinObj dropped = monthly("31", at("2024-01-01"), 0, 0);
    EXPECT_FALSE(is_clockin_day(at("2024-04-30 20:00:00"), dropped));
    // The interval bounds are times: the start's own date at midnight is outside.
    const ClockinObj item = weekly("1,2,3,4,5,6,7", at("2024-03-05 10:00:00"), at("2024-03-07 18:00:00"));
    EXPECT_FALSE(is_clockin_day_in_interval(at("2024-03-05 00:00:00"), item));
    EXPECT_TRUE(is_clockin_day_in_interval(at("2024-03-05 10:00:00"), item));
    EXPECT_TRUE(is_clockin_day_in_interval(at("2024-03-07 18:00:00"), item));
    // Both bounds are inclusive to the second: 18:00:00 is in, 18:00:01 is out. A caller that
    // passes midnight therefore misses the first date of an item that starts later that day.
    EXPECT_FALSE(is_clockin_day_in_interval(at("2024-03-07 18:00:01"), item));
}

TEST_F(ClockCycleTest, MonthlyTypesOtherThanTwoKeepUnadjustedDays) {
    const int64_t b = at("2024-01-10 00:00:00");
    const int64_t e = at("2024-03-20 00:00:00");
    // Migration is 1 but has no effect, as the month-end rule applies to type 2 only. January and
    // February give two days each, which makes 4; 30 and 31 March lie after the end on the 20th.
    const ClockinObj type3 = monthly("30,31", b, e, 1, 3);
    CycleDateMap map;
    // January 30 and 31, February taken whole (30 and 31 as dates), nothing in March's loop.
    EXPECT_EQ(get_clockin_days_and_total_num(map, type3), 4);
    EXPECT_EQ(keys_of(map),
              (std::set<std::string>{"2024-01-30", "2024-01-31", "2024-02-30", "2024-02-31"}));
    // A February that is the only month of the range lists none.
    CycleDateMap feb;
    EXPECT_EQ(get_clockin_days_and_total_num(feb, monthly("30,31", at("2024-02-01"), at("2024-02-29 23:00:00"), 1, 3)), 0);
}

TEST_F(ClockCycleTest, DuplicateEntriesCountTwiceButKeyOnce) {
    const ClockinObj item = monthly("5,5", at("2024-03-01"), at("2024-03-31 23:00:00"));
    CycleDateMap map;
    EXPECT_EQ(get_clockin_days_and_total_num(map, item), 2);
    EXPECT_EQ(map.size(), 1u);
    CycleDateMap keys;
    // These keys are the configured entries and not dates, so the result is "5" and not
    // "2024-03-05".
    EXPECT_TRUE(get_cycle_day_keys_in_interval(item, keys));
    EXPECT_EQ(keys_of(keys), (std::set<std::string>{"5"}));
}

TEST_F(ClockCycleTest, CycleDayKeys) {
    CycleDateMap keys;
    // Monday the 4th to Wednesday the 6th holds weekdays 1 and 3; Sunday is configured but not
    // reached.
    get_cycle_day_keys_in_interval(weekly("1,3,7", at("2024-03-04 09:00:00"), at("2024-03-06 18:00:00")), keys);
    EXPECT_EQ(keys_of(keys), (std::set<std::string>{"1", "3"}));
    // Cleared between calls, so that an expectation sees the keys of one item and nothing left
    // from the call before.
    keys.clear();
    // Monthly days as configured: 31 is present in April when April lies between the ends.
    get_cycle_day_keys_in_interval(monthly("31", at("2024-03-15"), at("2024-05-02")), keys);
    EXPECT_EQ(keys_of(keys), (std::set<std::string>{"31"}));
    keys.clear();
    // The range ends on 20 February, so it reaches neither of the configured days.
    get_cycle_day_keys_in_interval(monthly("30,31", at("2024-02-01"), at("2024-02-20")), keys);
    EXPECT_TRUE(keys.empty());
    keys.clear();
    get_cycle_day_keys_in_interval(weekly("1", at("2024-03-10"), at("2024-03-04")), keys);
    EXPECT_TRUE(keys.empty());
}

// The test by date text must give the same answer as the test by instant at that date's midnight.
// The ends are where this matters: an item that starts at 23:59:59 on 31 December leaves that date
// out, while one that ends at 00:00:00 on Wednesday 20 March still includes it.
TEST_F(ClockCycleTest, DateTestAgreesWithTheMidnightTest) {
    const std::vector<ClockinObj> items = {
        weekly("1,3,7", at("2023-12-28 10:00:00"), at("2024-03-20 00:00:00")),
        weekly("2,x", at("2024-01-01 00:00:00"), 0),
        monthly("30,31", at("2024-01-01 00:00:00"), 0, 1),
        monthly("1,15,31", at("2023-12-31 23:59:59"), at("2024-04-30 00:00:00"), 0),
        monthly("29,30", at("2024-01-01 00:00:00"), 0, 0, 3),
    };
    std::vector<std::string> dates;
    // The dates run from before the earliest start to after the latest fixed end, so both sides of
    // the closed intervals are covered.
    for (const auto& [noon, date] : dates_between(at("2023-12-20"), at("2024-05-10"))) {
        dates.push_back(date);
    }
    // Texts that are no calendar dates or lack padding. No fixed answer is asserted for them, only
    // that both tests agree.
    for (const char* odd : {"2024-02-30", "2024-02-31", "2024-04-31", "2024-13-01", "2024-3-5"}) {
        dates.push_back(odd);
    }
    for (const ClockinObj& item : items) {
        for (const std::string& date : dates) {
            ASSERT_EQ(is_clockin_date_in_interval(date, item),
                      is_clockin_day_in_interval(midnight_of(date), item))
                << item.cycle_weeks << "/" << item.cycle_month << " " << date;
        }
    }
}

TEST_F(ClockCycleTest, MonthAndDayLists) {
    // The months of both ends are included, and the list carries on across the change of year.
    EXPECT_EQ(get_month_list_between("2023-11-15 00:00:00", "2024-02-02 00:00:00"),
              (std::vector<std::string>{"2023-11", "2023-12", "2024-01", "2024-02"}));
    EXPECT_TRUE(get_month_list_between("2024-03-01 00:00:00", "2024-01-01 00:00:00").empty());
    EXPECT_TRUE(get_month_list_between("2025-01-01 00:00:00", "2024-12-01 00:00:00").empty());
    const std::string day = std::to_string(at("2024-02-29 00:00:00"));
    EXPECT_EQ(get_day_list_between(day, std::to_string(at("2024-02-29 23:59:59"))),
              (std::vector<std::string>{"2024-02-29"}));
    // A begin equal to the end gives nothing, while midnight to 23:59:59 gives that one date. To
    // get a single day, a caller needs an end later than the begin.
    EXPECT_TRUE(get_day_list_between(day, day).empty());
    EXPECT_EQ(get_day_list_between(std::to_string(at("2024-02-27 00:00:00")),
                                   std::to_string(at("2024-03-01 23:59:59"))),
              (std::vector<std::string>{"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}));
}

// Times at the ends of the 64-bit range: no overflow, and every list and count bounded by the
// instants the date code supports (1970-01-01 to 3000-12-31 UTC).
TEST_F(ClockCycleTest, ExtremeTimesAreBoundedByTheSupportedInstants) {
    const std::string min = std::to_string(INT64_MIN), max = std::to_string(INT64_MAX);
    const std::vector<std::string> all = get_day_list_between(min, max);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "1970-01-01");
    EXPECT_EQ(all.back(), "3000-12-31");
    // The 1031 years from 1970 to 3000 have 1031 * 365 + 250 leap days = 376565 dates, just under
    // this bound.
    EXPECT_LT(all.size(), 377000u);
    EXPECT_TRUE(get_day_list_between(max, min).empty());
    EXPECT_TRUE(get_day_list_between(max, max).empty());

    // -1 is the second before 1970, just below the supported range. An end of 0 plays two parts:
    // on the item it means open, and as a window bound it is the epoch itself.
    for (int64_t start : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) {
        for (int64_t end : {INT64_MIN, int64_t{0}, INT64_MAX}) {
            SCOPED_TRACE(std::to_string(start) + " .. " + std::to_string(end));
            ClockinObj item = weekly("1,3", start, end, 1);
            CycleDateMap days, keys;
            EXPECT_GE(get_clockin_days_and_total_num_by_time(days, start, end, item), 0);
            EXPECT_LE(days.size(), 377000u);
            EXPECT_GE(get_clockin_total_num_by_time(start, end, item), 0);
            EXPECT_TRUE(get_cycle_day_keys_in_interval(item, keys));
            // The same item is turned into a monthly one, so the other branch meets the same pair
            // of times. The 31 brings the month-end rule in as well.
            item.cycle_type = 2;
            item.cycle_month = "1,31";
            CycleDayTest test(item);
            // The answer is not checked; the call only has to get through the extreme start time.
            test.matches(start, DateTime::from_time_t(start));
            EXPECT_GE(get_clockin_total_num_by_time(start, end, item), 0);
        }
    }
}

TEST_F(ClockCycleTest, LongestCommonSubstring) {
    std::string common;
    // The shorter "abc" at index 1 is met first, but the longer run at index 5 wins.
    EXPECT_EQ(get_longest_common_substring("xabcyabcd", "zabcd", common), 4);
    EXPECT_EQ(common, "abcd");
    EXPECT_EQ(get_longest_common_substring("ab_cd", "cdab", common), 2);
    EXPECT_EQ(common, "ab");  // the first by its start in a
    EXPECT_EQ(get_longest_common_substring("", "abc", common), 0);
    // The output is reset even when nothing matches, so the "ab" of the call before does not
    // remain.
    EXPECT_EQ(common, "");
}

TEST_F(ClockCycleTest, EndOfTodayFollowsTheInjectedClock) {
    // Half past midnight in Shanghai is still 30 June in UTC, so an end of day worked out in UTC
    // would fail the next check.
    ScopedNow fixed(at("2024-07-01 00:30:00"));
    EXPECT_EQ(end_of_today(), at("2024-07-01 23:59:59"));
    EXPECT_EQ(midnight_of("2024-07-01"), at("2024-07-01 00:00:00"));
    // Asia/Shanghai: UTC+8, no daylight saving.
    EXPECT_EQ(at("2024-07-01 08:00:00"), 1719792000);
}

}  // namespace
