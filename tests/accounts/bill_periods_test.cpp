// Periods of the accounting statistics: classification of a range and splitting into days or
// months, at week starts, month ends, leap years and quarters.

#include <gtest/gtest.h>

#include "accounts/bill_db.h"
#include "accounts/bill_periods.h"

namespace {

// Starts from an empty vector on every call, so the fixed indexes used by the callers refer to
// this range alone.
std::vector<std::string> describe(const std::string& begin, const std::string& end) {
    std::vector<std::string> out;
    get_time_range_type(begin, end, out);
    return out;
}

// The six texts are, in order: begin widened to midnight, end widened to 23:59:59, the two bare
// dates, the day count and the period type.
TEST(BillPeriods, RangeDescription) {
    std::vector<std::string> d = describe("2024-07-01 10:00:00", "2024-07-07 08:00:00");
    EXPECT_EQ((std::vector<std::string>{"2024-07-01 00:00:00", "2024-07-07 23:59:59", "2024-07-01",
                                        "2024-07-07", "7", "0"}),
              d);

    // Days and type are texts because the function returns its numbers as strings.
    struct Case { const char* begin; const char* end; const char* days; const char* type; };
    // The count takes in both end days and ignores the time of day: 07-03 10:00 to 07-09 08:30 is
    // 7. Seven days give type 0 whatever weekday they start on, other counts up to 31 give type 1,
    // 32 to 92 give type 2, and 93 or more give type 3. A reversed range is not an error: 07-09 to
    // 07-01 is -8 + 1 = -7 and falls under type 1.
    const Case cases[] = {
        {"2024-07-09 08:00:00", "2024-07-09 23:00:00", "1", "1"},
        {"2024-07-03 10:00:00", "2024-07-09 08:30:00", "7", "0"},
        {"2024-07-01 00:00:00", "2024-07-06 00:00:00", "6", "1"},
        {"2024-07-01 00:00:00", "2024-07-08 00:00:00", "8", "1"},
        {"2024-07-01 00:00:00", "2024-07-31 00:00:00", "31", "1"},
        {"2024-07-01 00:00:00", "2024-08-01 00:00:00", "32", "2"},
        {"2024-07-01 00:00:00", "2024-09-30 00:00:00", "92", "2"},
        {"2024-07-01 00:00:00", "2024-10-01 00:00:00", "93", "3"},
        {"2024-01-01 00:00:00", "2024-12-31 00:00:00", "366", "3"},
        {"2024-02-28 00:00:00", "2024-03-01 00:00:00", "3", "1"},  // leap day counted
        {"2023-02-28 00:00:00", "2023-03-01 00:00:00", "2", "1"},
        {"2024-07-09 00:00:00", "2024-07-08 00:00:00", "0", "1"},   // end before begin
        {"2024-07-09 00:00:00", "2024-07-01 00:00:00", "-7", "1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = describe(c.begin, c.end);
        // Stops here on a wrong size, because out[4] and out[5] would otherwise read past the end.
        ASSERT_EQ(6u, out.size());
        EXPECT_EQ(c.days, out[4]) << c.begin << " " << c.end;
        EXPECT_EQ(c.type, out[5]) << c.begin << " " << c.end;
    }

    // The statistics' own bounds are the same five texts.
    std::vector<std::string> range;
    get_time_range("2024-07-01 10:00:00", "2024-07-07 08:00:00", range);
    EXPECT_EQ((std::vector<std::string>(d.begin(), d.begin() + 5)), range);
    // Emptied so that range[4] below can only come from the next call.
    range.clear();
    get_time_range("2024-07-09 10:00:00", "2024-07-09 11:00:00", range);
    EXPECT_EQ("1", range[4]);
}

// Start dates of the parts alone: the last entry is left out because a split ends with the whole
// period. Writing i + 1 < size() rather than i < size() - 1 keeps an empty list from wrapping the
// unsigned size.
std::vector<std::string> firsts(const std::vector<BillPeriod>& periods) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < periods.size(); ++i) out.push_back(periods[i].first);
    return out;
}

// Type 0 gives eight entries: seven single days, latest first, then the whole week with times.
// Only the begin is passed, so the week is worked out from that one date.
TEST(BillPeriods, WeekSplitsTheMondayToSundayWeekOfTheBegin) {
    const std::vector<std::string> july = {"2024-07-07", "2024-07-06", "2024-07-05", "2024-07-04",
                                           "2024-07-03", "2024-07-02", "2024-07-01"};
    // A Monday, a Wednesday and a Sunday of one week must give the same split; the Sunday closes
    // its week rather than opening the next.
    for (const char* begin : {"2024-07-01 09:00:00", "2024-07-03 00:00:00", "2024-07-07 23:00:00"}) {
        std::vector<BillPeriod> p = split_time_range_by_type(begin, 0);
        ASSERT_EQ(8u, p.size()) << begin;
        EXPECT_EQ(july, firsts(p)) << begin;
        // A single day is a pair of equal bare dates; only the whole period carries times.
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(p[i].first, p[i].second);
        EXPECT_EQ(BillPeriod("2024-07-01 00:00:00", "2024-07-07 23:59:59"), p.back()) << begin;
    }
    // A begin without a time works too. 2024-12-31 is a Tuesday, so its week runs from Monday
    // 12-30 into the next year.
    std::vector<BillPeriod> year_end = split_time_range_by_type("2024-12-31", 0);
    EXPECT_EQ((std::vector<std::string>{"2025-01-05", "2025-01-04", "2025-01-03", "2025-01-02",
                                        "2025-01-01", "2024-12-31", "2024-12-30"}),
              firsts(year_end));
    EXPECT_EQ(BillPeriod("2024-12-30 00:00:00", "2025-01-05 23:59:59"), year_end.back());

    // A Sunday holding a leap week; a Monday starting a week that runs into the next month.
    std::vector<BillPeriod> leap = split_time_range_by_type("2024-03-03 12:00:00", 0);
    EXPECT_EQ((std::vector<std::string>{"2024-03-03", "2024-03-02", "2024-03-01", "2024-02-29",
                                        "2024-02-28", "2024-02-27", "2024-02-26"}),
              firsts(leap));
    EXPECT_EQ(BillPeriod("2024-02-26 00:00:00", "2024-03-03 23:59:59"), leap.back());
    std::vector<BillPeriod> monday = split_time_range_by_type("2024-09-30", 0);
    EXPECT_EQ("2024-10-06", monday.front().first);
    // Index 6 is the earliest day, here the begin itself.
    EXPECT_EQ("2024-09-30", monday[6].first);
    EXPECT_EQ(BillPeriod("2024-09-30 00:00:00", "2024-10-06 23:59:59"), monday.back());
}

// Type 1 gives one entry for each day of the begin's month plus the whole month at the end,
// wherever in the month the begin lies.
TEST(BillPeriods, MonthSplitsEveryDayLastFirst) {
    struct Case { const char* begin; size_t days; const char* last; };
    // The Februaries cover the century rule: 2000 is a leap year because 400 divides it, 1900 is
    // not.
    const Case cases[] = {{"2024-02-10", 29, "2024-02-29"}, {"2023-02-10", 28, "2023-02-28"},
                          {"2000-02-01", 29, "2000-02-29"}, {"1900-02-01", 28, "1900-02-28"},
                          {"2024-07-09 10:00:00", 31, "2024-07-31"}, {"2024-04-30", 30, "2024-04-30"}};
    for (const Case& c : cases) {
        std::vector<BillPeriod> p = split_time_range_by_type(c.begin, 1);
        ASSERT_EQ(c.days + 1, p.size()) << c.begin;
        EXPECT_EQ(BillPeriod(c.last, c.last), p.front()) << c.begin;
        // The first eight characters are the year and month with their dashes, so "2024-02-10"
        // becomes "2024-02-01".
        std::string first = std::string(c.begin).substr(0, 8) + "01";
        // With the latest day at index 0, day 1 sits at days - 1, just before the whole period.
        EXPECT_EQ(BillPeriod(first, first), p[c.days - 1]) << c.begin;
        EXPECT_EQ(BillPeriod(first + " 00:00:00", std::string(c.last) + " 23:59:59"), p.back());
    }
    // Index 20 counted back from the 29th is the 9th, which must keep its leading zero.
    EXPECT_EQ("2024-02-09", split_time_range_by_type("2024-02-10", 1)[20].first);
}

// Types 2 and 3 split into calendar months, latest first, then the whole quarter or year. Each
// month needs its own true last day.
TEST(BillPeriods, QuarterAndYearSplitIntoMonths) {
    std::vector<BillPeriod> q = split_time_range_by_type("2024-05-20 00:00:00", 2);
    EXPECT_EQ((std::vector<BillPeriod>{{"2024-06-01", "2024-06-30"},
                                       {"2024-05-01", "2024-05-31"},
                                       {"2024-04-01", "2024-04-30"},
                                       {"2024-04-01 00:00:00", "2024-06-30 23:59:59"}}),
              q);
    struct Case { const char* begin; const char* months[3]; const char* whole_end; };
    // Begins on the first or last day of a quarter must stay in that quarter. 2023-03-31 also
    // checks that a begin on the 31st still gives a February ending on the 28th.
    const Case cases[] = {
        {"2024-01-15", {"2024-03-31", "2024-02-29", "2024-01-31"}, "2024-03-31 23:59:59"},
        {"2023-03-31", {"2023-03-31", "2023-02-28", "2023-01-31"}, "2023-03-31 23:59:59"},
        {"2024-09-30", {"2024-09-30", "2024-08-31", "2024-07-31"}, "2024-09-30 23:59:59"},
        {"2024-10-01", {"2024-12-31", "2024-11-30", "2024-10-31"}, "2024-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        std::vector<BillPeriod> p = split_time_range_by_type(c.begin, 2);
        ASSERT_EQ(4u, p.size()) << c.begin;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.months[i], p[i].second) << c.begin;
        // The earliest month is the last part, so its first day opens the whole quarter.
        EXPECT_EQ(p[2].first + " 00:00:00", p[3].first);
        EXPECT_EQ(c.whole_end, p[3].second);
    }

    // Month m is at index 12 - m, so February is y[10] and January y[11]; y[12] is the whole year.
    std::vector<BillPeriod> y = split_time_range_by_type("2024-07-09 00:00:00", 3);
    ASSERT_EQ(13u, y.size());
    EXPECT_EQ(BillPeriod("2024-12-01", "2024-12-31"), y[0]);
    EXPECT_EQ(BillPeriod("2024-02-01", "2024-02-29"), y[10]);
    EXPECT_EQ(BillPeriod("2024-01-01", "2024-01-31"), y[11]);
    EXPECT_EQ(BillPeriod("2024-01-01 00:00:00", "2024-12-31 23:59:59"), y[12]);
    EXPECT_EQ("2023-02-28", split_time_range_by_type("2023-01-01", 3)[10].second);
}

// Even with a type outside 0 to 3 the list has one entry, so a caller can still take back(), but
// must expect empty texts in it.
TEST(BillPeriods, UnknownTypeGivesOnlyAnEmptyWholePeriod) {
    std::vector<BillPeriod> p = split_time_range_by_type("2024-07-09", 7);
    EXPECT_EQ((std::vector<BillPeriod>{{"", ""}}), p);
}

}  // namespace
