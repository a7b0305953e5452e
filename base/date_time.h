#pragma once
// Local calendar times and days.
//
// DateTime and Date are plain values of integer fields, built from the clock or from seconds
// since 1970-01-01 00:00:00 UTC through the C library's local-time functions under TZ, with
// every field forced into its range (the clamps below). The local-time conversion refuses what
// the Windows C run time refuses, both ways: instants before 1970-01-01 00:00:00 UTC
// (negative) and after 3000-12-31 23:59:59 UTC.
//
// Clamps: day 0 -> 1, 1..31 kept, else 30; month 0 -> 1, 1..12 kept, else 12; hour 0..23 kept,
// else 23; minute and second 0..59 kept, else 59; negative values count as out of range.

#include <cstdint>
#include <optional>
#include <string>

struct DateTime {
    int32_t day = 1;
    int32_t month = 1;
    int32_t year = 1900;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;

    // The current local time (DateTime::now).
    DateTime();
    // The fields as given, not clamped (a raw record, as DateTime::parse fills it).
    DateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
             int32_t second);

    // Current local time; 1900-01-01 00:00:00 when the clock cannot be converted.
    static DateTime now();
    // A copy of the record with the clamps applied.
    static DateTime from_fields(const DateTime& fields);
    static DateTime from_fields(int32_t day, int32_t month, int32_t year, int32_t hour,
                                int32_t minute, int32_t second);
    // The local time of an instant; when the local-time conversion refuses it, the fields of
    // the instant at UTC+8 (civil_time_at_offset), clamped.
    static DateTime from_time_t(int64_t seconds);

    // "2024-03-07 09:05:00": the year unpadded, the other fields in two digits.
    std::string to_string() const;
    // Seconds since 1970 of the fields read as local time (daylight-saving flag 0, fields out of
    // range normalised); -1 when they cannot be converted.
    int64_t to_time_t() const;

    DateTime add_seconds(int64_t seconds) const;
    DateTime sub_seconds(int64_t seconds) const;
    // This value's to_time_t minus the other's.
    int64_t diff_seconds(const DateTime& other) const;

    // Reads "%d-%d-%d %d:%d:%d" as year, month, day, hour, minute, second; only when all six
    // are read are they stored into `out` (unclamped) and true returned.
    static bool parse(const std::string& text, DateTime& out);

    // 0 (Sunday) to 6; -1 when to_time_t is negative or the instant cannot be converted.
    int32_t weekday() const;

    static int32_t days_in_month(int32_t year, int32_t month);
    static bool is_leap_year(int32_t year);

    bool operator==(const DateTime&) const = default;
};

// The fields of an instant at a fixed offset of `offset_hours` from UTC, computed without the C
// library (works for instants before 1970 too). Not clamped.
DateTime civil_time_at_offset(int64_t seconds, int32_t offset_hours);

struct Date {
    int32_t day = 1;
    int32_t month = 1;
    int32_t year = 1900;

    // Today (Date::today).
    Date();
    Date(int32_t day, int32_t month, int32_t year);

    // The current local date with the day and month clamps; 1900-01-01 when the clock cannot be
    // converted.
    static Date today();
    // "2024-03-07".
    std::string to_string() const;
    // Year, separator, month, separator, day; month and day in two digits.
    std::string format(const std::string& separator) const;

    bool operator==(const Date&) const = default;
};

// The local time of day, as the log writes it.
struct TimeOfDay {
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;

    // Hour at most 23, minute and second at most 59; 00:00:00 when the clock cannot be read.
    static TimeOfDay now();
    // "07:03:09".
    std::string to_string() const;
};

namespace base_time {

// The instants the local-time conversion supports (see above): the data code refuses or bounds
// every time and range by these two.
inline constexpr int64_t kFirstInstant = 0;            // 1970-01-01 00:00:00 UTC
inline constexpr int64_t kLastInstant = 32535215999;   // 3000-12-31 23:59:59 UTC
constexpr bool IsSupportedInstant(int64_t seconds) {
    return seconds >= kFirstInstant && seconds <= kLastInstant;
}
constexpr int64_t ClampToSupported(int64_t seconds) {
    return seconds < kFirstInstant ? kFirstInstant : seconds > kLastInstant ? kLastInstant : seconds;
}

// The C library's local-time conversion with the Windows C run time's limits: none for a
// negative instant or a result after 3000-12-31 23:59:59 UTC.
std::optional<struct tm> LocalTime(int64_t seconds);

// The C library's mktime with the same limits; -1 when refused.
int64_t MakeLocalTime(struct tm fields);

// Calendar arithmetic on the proleptic Gregorian calendar, without the C library or a time zone.
// Day numbers count days since 1970-01-01 (a Thursday).
struct CivilDate {
    int64_t year = 1970;
    int32_t month = 1;
    int32_t day = 1;
};
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
CivilDate CivilFromDays(int64_t days);
// 1 Monday .. 7 Sunday of a day number.
int32_t IsoWeekdayOfDay(int64_t days);
// a / b rounded towards minus infinity (b > 0).
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
// Day number of a "YYYY-MM-DD" text of a real date with a four-digit year from 1000 (texts of
// that shape sort like their day numbers); false for any other text.
bool DayNumberOfDateText(const std::string& text, int64_t& days);
// Day number of the local date of an instant (LocalTime); none when LocalTime refuses it.
std::optional<int64_t> LocalDayNumber(int64_t seconds);

}  // namespace base_time
