/*
 * Follows time values between seconds since 1970, local calendar fields, text and day numbers.
 * DateTime relies on the local zone for instants from 1970 to the end of the year 3000 in UTC.
 * Outside that range from_time_t() uses a fixed eight-hour offset, while to_time_t() and weekday()
 * answer -1. Arithmetic on a DateTime passes through seconds and back, so it inherits both rules.
 * The base_time functions count whole days instead and report refusal through an empty optional or
 * a false result.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <utility>

#include "tests/support/test_env.h"

namespace {

// The constructor takes day, month, year, whereas this helper takes the year first, as in the
// printed text. All the arguments are integers, so a swapped order would compile without
// complaint.
DateTime Fields(int year, int month, int day, int hour, int minute, int second) {
    return DateTime(day, month, year, hour, minute, second);
}

}  // namespace

// The shared test main sets TZ=Asia/Shanghai (UTC+8, no daylight saving since 1991).

TEST(DateTime, FromTimeTUsesLocalTimeAndFallsBackToUtcPlus8) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // 1709773500 is 01:05 UTC and so prints as 09:05. For -1 the fixed offset gives 28800 - 1
    // seconds, or 07:59:59. The 1900 row shows that zone data is not consulted there, since
    // Shanghai then kept a local mean time some minutes away from eight hours.
    const Case cases[] = {
        {0, "1970-01-01 08:00:00"},
        {1709773500, "2024-03-07 09:05:00"},
        {951753600, "2000-02-29 00:00:00"},
        {-1, "1970-01-01 07:59:59"},                 // refused by the local-time conversion
        {-28800, "1970-01-01 00:00:00"},
        {-86400LL * 365, "1969-01-01 08:00:00"},
        {-86400LL * 366, "1968-12-31 08:00:00"},
        {-2208988800LL, "1900-01-01 08:00:00"},
        {32535215999LL, "3001-01-01 07:59:59"},      // the last instant converted locally
        {32535216000LL, "3001-01-01 08:00:00"},      // beyond it, through the fixed offset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DateTime::from_time_t(c.seconds).to_string(), c.text);
    }
}

TEST(DateTime, FallbackOffsetIsEightHoursInAnyZone) {
    kesto::test::ScopedTimeZone utc("UTC");
    EXPECT_EQ(DateTime::from_time_t(0).to_string(), "1970-01-01 00:00:00");
    // With the zone at UTC, instant -1 prints a later time than instant 0, because only the
    // negative one takes the eight-hour offset. Text order therefore need not follow time order
    // across the limit.
    EXPECT_EQ(DateTime::from_time_t(-1).to_string(), "1970-01-01 07:59:59");
    kesto::test::ScopedTimeZone new_york("America/New_York");
    // -3600 + 28800 is 25200 seconds, or 07:00, whatever New York's own offset is.
    EXPECT_EQ(DateTime::from_time_t(-3600).to_string(), "1970-01-01 07:00:00");
}

TEST(DateTime, ToTimeTReadsTheFieldsAsLocalTime) {
    struct Case {
        DateTime value;
        int64_t seconds;
    };
    // Fields beyond their range carry over: January 32 is February 1, and hour 33 is 09:00 on the
    // next day. A result of -1 is ambiguous, being the true value for 07:59:59 but a refusal for
    // 1969-12-31 23:00, which would be -32400. The extreme years would overflow a 32-bit int if
    // moved carelessly to a base of 1900.
    const Case cases[] = {
        {Fields(1970, 1, 1, 8, 0, 0), 0},
        {Fields(2024, 3, 7, 9, 5, 0), 1709773500},
        {Fields(2024, 1, 32, 0, 0, 0), Fields(2024, 2, 1, 0, 0, 0).to_time_t()},  // normalised
        {Fields(2024, 3, 7, 33, 0, 0), Fields(2024, 3, 8, 9, 0, 0).to_time_t()},
        {Fields(1970, 1, 1, 7, 59, 59), -1},          // before 1970 UTC
        {Fields(1969, 12, 31, 23, 0, 0), -1},
        {Fields(1900, 1, 1, 0, 0, 0), -1},
        {Fields(3001, 1, 1, 7, 59, 59), 32535215999LL},
        {Fields(3001, 1, 1, 8, 0, 0), -1},            // after 3000-12-31 23:59:59 UTC
        {Fields(INT32_MAX, 1, 1, 0, 0, 0), -1},
        {Fields(INT32_MIN, 1, 1, 0, 0, 0), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.to_string());
        EXPECT_EQ(c.value.to_time_t(), c.seconds);
    }
}

TEST(DateTime, FromFieldsClamps) {
    struct Case {
        DateTime in;
        DateTime out;
    };
    // Clamping is uneven. A day above 31 becomes 30 and not 31, a day or month of zero becomes 1,
    // and negative fields go to the upper end, so day -3 gives 30 and hour -1 gives 23. The year
    // passes through as it is.
    const Case cases[] = {
        {DateTime(32, 13, 2024, 24, 60, 60), DateTime(30, 12, 2024, 23, 59, 59)},
        {DateTime(0, 0, 2024, 0, 0, 0), DateTime(1, 1, 2024, 0, 0, 0)},
        {DateTime(-3, -1, -5, -1, -1, -1), DateTime(30, 12, -5, 23, 59, 59)},
        {DateTime(31, 12, 1999, 23, 59, 59), DateTime(31, 12, 1999, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.to_string());
        EXPECT_EQ(DateTime::from_fields(c.in), c.out);
        EXPECT_EQ(DateTime::from_fields(c.in.day, c.in.month, c.in.year, c.in.hour, c.in.minute,
                                        c.in.second),
                  c.out);
    }
}

TEST(DateTime, ToStringPadsEveryFieldButTheYear) {
    EXPECT_EQ(Fields(2024, 3, 7, 9, 5, 0).to_string(), "2024-03-07 09:05:00");
    EXPECT_EQ(Fields(5, 1, 1, 0, 0, 0).to_string(), "5-01-01 00:00:00");
    EXPECT_EQ(Fields(2024, 12, 31, 23, 59, 59).to_string(), "2024-12-31 23:59:59");
    // Taking the first ten characters gives the date only when the year has four digits.
    EXPECT_EQ(Fields(2024, 3, 7, 9, 5, 0).to_string().substr(0, 10), "2024-03-07");
}

TEST(DateTime, Parse) {
    // The nines are a recognisable starting value that a successful parse has to overwrite in
    // full.
    DateTime out(9, 9, 9, 9, 9, 9);
    ASSERT_TRUE(DateTime::parse("2024-2-29 8:5:0", out));
    EXPECT_EQ(out, Fields(2024, 2, 29, 8, 5, 0));
    // parse() accepts the shape of the text without judging ranges, so a caller that needs valid
    // fields must clamp or normalise them afterwards.
    ASSERT_TRUE(DateTime::parse("2024-13-40 25:61:61", out));  // stored unclamped
    EXPECT_EQ(out, Fields(2024, 13, 40, 25, 61, 61));

    const DateTime before = out;
    // Date without time, text without digits, absent seconds and slashes are each refused, and a
    // refusal must leave the caller's value as it was.
    for (const char* bad : {"2024-02-29", "", "abc", "2024-02-29 08:05", "2024/02/29 08:05:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DateTime::parse(bad, out));
        EXPECT_EQ(out, before);
    }
}

TEST(DateTime, ArithmeticGoesThroughTheLocalCalendar) {
    EXPECT_EQ(Fields(2024, 2, 28, 12, 0, 0).add_seconds(86400), Fields(2024, 2, 29, 12, 0, 0));
    EXPECT_EQ(Fields(2023, 2, 28, 12, 0, 0).add_seconds(86400), Fields(2023, 3, 1, 12, 0, 0));
    EXPECT_EQ(Fields(2024, 3, 1, 0, 0, 0).sub_seconds(1), Fields(2024, 2, 29, 23, 59, 59));
    EXPECT_EQ(Fields(2024, 3, 7, 9, 0, 0).add_seconds(3600), Fields(2024, 3, 7, 10, 0, 0));
    EXPECT_EQ(Fields(2024, 3, 7, 9, 0, 0).add_seconds(-3600), Fields(2024, 3, 7, 8, 0, 0));
    // 64-bit counts.
    EXPECT_EQ(Fields(2000, 1, 1, 0, 0, 0).add_seconds(10000000000LL),
              DateTime::from_time_t(Fields(2000, 1, 1, 0, 0, 0).to_time_t() + 10000000000LL));
    // Going back five billion seconds from 2024 lands in 1865, so the result is built with the
    // fixed offset and not the local zone.
    EXPECT_EQ(Fields(2024, 3, 7, 9, 0, 0).sub_seconds(5000000000LL),
              DateTime::from_time_t(Fields(2024, 3, 7, 9, 0, 0).to_time_t() - 5000000000LL));
    // The value itself is unchanged.
    const DateTime base = Fields(2024, 3, 7, 9, 0, 0);
    (void)base.add_seconds(60);
    EXPECT_EQ(base, Fields(2024, 3, 7, 9, 0, 0));

    // The result is this value minus the argument, so a later receiver gives a positive number.
    EXPECT_EQ(Fields(2024, 3, 8, 9, 0, 0).diff_seconds(Fields(2024, 3, 7, 9, 0, 0)), 86400);
    EXPECT_EQ(Fields(2024, 3, 7, 9, 0, 0).diff_seconds(Fields(2024, 3, 8, 9, 0, 0)), -86400);
}

TEST(DateTime, Weekday) {
    struct Case {
        DateTime value;
        int32_t weekday;
    };
    // Sunday is 0 and Saturday is 6. Local midnight on 1970-01-01 is still 1969 in UTC and gives
    // -1, whereas 08:00 on that day is instant 0 and gives Thursday, 4.
    const Case cases[] = {
        {Fields(2024, 3, 7, 9, 0, 0), 4},
        {Fields(2024, 3, 10, 0, 0, 0), 0},
        {Fields(2024, 3, 9, 23, 59, 59), 6},
        {Fields(1970, 1, 1, 8, 0, 0), 4},
        {Fields(1970, 1, 1, 0, 0, 0), -1},  // before 1970 UTC east of Greenwich
        {Fields(1960, 5, 5, 0, 0, 0), -1},
        {Fields(3100, 1, 1, 0, 0, 0), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.to_string());
        EXPECT_EQ(c.value.weekday(), c.weekday);
    }
}

TEST(DateTime, CalendarRules) {
    // 2000 is divisible by 400 and keeps its leap day; 1900 is divisible by 100 only and loses it.
    EXPECT_EQ(DateTime::days_in_month(2000, 2), 29);
    EXPECT_EQ(DateTime::days_in_month(1900, 2), 28);
    EXPECT_EQ(DateTime::days_in_month(2024, 2), 29);
    EXPECT_EQ(DateTime::days_in_month(2023, 2), 28);
    const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(DateTime::days_in_month(2023, m), days[m - 1]) << m;
    EXPECT_TRUE(DateTime::is_leap_year(2000));
    EXPECT_TRUE(DateTime::is_leap_year(2024));
    EXPECT_FALSE(DateTime::is_leap_year(1900));
    EXPECT_FALSE(DateTime::is_leap_year(2023));
}

TEST(DateTime, CivilTimeAtOffsetMatchesTheCLibraryInUtc) {
    // gmtime_r acts as an independent reference. The samples sit on both sides of 1970, around a
    // day boundary (86399 and 86400), on a leap day and at the ends of years 1 to 9999.
    const int64_t samples[] = {0, -1, 59, 86399, 86400, 951782400, 1709773500, -2208988800LL,
                               -62135596800LL, 32535215999LL, 253402300799LL, -12219292800LL};
    for (int64_t s : samples) {
        SCOPED_TRACE(s);
        const time_t t = static_cast<time_t>(s);
        struct tm tm {};
        ASSERT_NE(::gmtime_r(&t, &tm), nullptr);
        // The C structure counts years from 1900 and months from 0, hence the two additions.
        EXPECT_EQ(civil_time_at_offset(s, 0),
                  Fields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec));
    }
    EXPECT_EQ(civil_time_at_offset(0, 8), Fields(1970, 1, 1, 8, 0, 0));
    // Far instants end quickly and without overflow.
    EXPECT_GT(civil_time_at_offset(INT64_MAX / 2, 8).year, 1000000);
    EXPECT_LT(civil_time_at_offset(INT64_MIN / 2, 8).year, -1000000);
}

TEST(DateTime, NowIsTheCurrentLocalTime) {
    // Reading the clock on both sides brackets now(), so the test holds even when a second ticks
    // over in between.
    const int64_t before = ::time(nullptr);
    const DateTime now = DateTime::now();
    const int64_t after = ::time(nullptr);
    EXPECT_GE(now.to_time_t(), before);
    EXPECT_LE(now.to_time_t(), after);
    const DateTime made;  // a value made without arguments holds the current time
    EXPECT_LE(made.to_time_t() - now.to_time_t(), 1);
}

TEST(Date, TodayAndText) {
    const Date today = Date::today();
    const DateTime now = DateTime::now();
    // The two clocks are read one after the other, and midnight may fall between them. In that
    // case now is within the first minute of the day, so that minute is left out.
    if (now.hour != 0 || now.minute != 0) {
        EXPECT_EQ(today, Date(now.day, now.month, now.year));
    }
    EXPECT_EQ(Date(7, 3, 2024).to_string(), "2024-03-07");
    EXPECT_EQ(Date(7, 3, 2024).format("/"), "2024/03/07");
    EXPECT_EQ(Date(17, 11, 2024).format(""), "20241117");
    EXPECT_EQ(Date(1, 1, 5).format("."), "5.01.01");
}

TEST(TimeOfDay, TextAndNow) {
    EXPECT_EQ((TimeOfDay{7, 3, 9}).to_string(), "07:03:09");
    EXPECT_EQ((TimeOfDay{23, 59, 59}).to_string(), "23:59:59");
    const TimeOfDay now = TimeOfDay::now();
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
}

TEST(CivilDays, DayNumbersRoundTripAndMatchTheCLibrary) {
    struct Case {
        int64_t year;
        int32_t month;
        int32_t day;
        int64_t number;
        int32_t iso_weekday;
    };
    // Day 0 is 1970-01-01 and earlier days are negative. Weekdays follow ISO numbering, Monday 1
    // to Sunday 7, unlike DateTime::weekday() where Sunday is 0.
    const Case cases[] = {
        {1970, 1, 1, 0, 4},        {1969, 12, 31, -1, 3},    {2000, 2, 29, 11016, 2},
        {2024, 2, 29, 19782, 4},   {2100, 3, 1, 47541, 1},   {1600, 1, 1, -135140, 6},
        {9999, 12, 31, 2932896, 5}, {1, 1, 1, -719162, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(base_time::DaysFromCivil(c.year, c.month, c.day), c.number);
        const base_time::CivilDate back = base_time::CivilFromDays(c.number);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(base_time::IsoWeekdayOfDay(c.number), c.iso_weekday);
    }
    // Plain C++ division would truncate -1 / 86400 to 0 and put the last second of 1969 into day
    // 0; rounding down gives day -1.
    EXPECT_EQ(base_time::FloorDiv(-1, 86400), -1);
    EXPECT_EQ(base_time::FloorDiv(86400, 86400), 1);
    EXPECT_EQ(base_time::FloorDiv(-86400, 86400), -1);

    kesto::test::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(base_time::LocalDayNumber(0), std::optional<int64_t>(-1));  // 1969-12-31 19:00
    // This instant is midnight UTC on 1 March 2024, still 19:00 on 29 February in New York, so the
    // local day is 19782 and not 19783.
    EXPECT_EQ(base_time::LocalDayNumber(1709251200), std::optional<int64_t>(19782));
    // Refusal has to be an empty optional, because -1 is itself a valid day number, as shown two
    // lines above.
    EXPECT_FALSE(base_time::LocalDayNumber(-1));
    EXPECT_FALSE(base_time::LocalDayNumber(base_time::kLastInstant + 1));
}

TEST(CivilDays, DateTextsOfRealDatesOnly) {
    const std::pair<const char*, int64_t> good[] = {
        {"1970-01-01", 0}, {"2024-02-29", 19782}, {"1000-01-01", -354285}};
    for (const auto& [text, number] : good) {
        int64_t day = 7;
        EXPECT_TRUE(base_time::DayNumberOfDateText(text, day)) << text;
        EXPECT_EQ(day, number) << text;
    }
    // Only ten ASCII characters in the form YYYY-MM-DD that name a real date from year 1000 on are
    // accepted. Unpadded parts, other separators, a trailing space and full-width digits all fail.
    for (const char* text : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-01-00", "0999-12-31",
                             "2024-1-01", "2024/01/01", "2024-01-01 ", "２０２４-01-01", ""}) {
        // The 7 shows that a refused text leaves the output argument untouched.
        int64_t day = 7;
        EXPECT_FALSE(base_time::DayNumberOfDateText(text, day)) << text;
        EXPECT_EQ(day, 7) << text;
    }
}
