/*
 * Converts between seconds since 1970, local calendar fields and day numbers, and formats and
 * reads them as text. Instants become fields through LocalTime and fields become instants through
 * MakeLocalTime; both apply the same range check, so callers get an empty optional or -1 and pick
 * their own fallback. DaysFromCivil, CivilFromDays and civil_time_at_offset use integer arithmetic
 * alone and never consult the time zone.
 */
#include "base/date_time.h"

#include <cstdio>
#include <ctime>

#include "base/string_helpers.h"

namespace {

// The Windows C run time converts instants from 1970-01-01 00:00:00 UTC up to
// 3000-12-31 23:59:59 UTC and nothing else; the stores rely on those failures.
using base_time::IsSupportedInstant;
// Held in 64 bits because products outgrow 32: a 400-year cycle is 146097 * 86400 = 12622780800
// seconds.
constexpr int64_t kDay = 86400;

// The unsigned cast makes a negative day huge, so one test covers both ends: -5 becomes 30, as
// does 32.
int32_t ClampDay(int32_t day) {
    if (day == 0) return 1;
    return static_cast<uint32_t>(day) <= 31 ? day : 30;
}

int32_t ClampMonth(int32_t month) {
    if (month == 0) return 1;
    return static_cast<uint32_t>(month) <= 12 ? month : 12;
}

int32_t ClampHour(int32_t hour) { return static_cast<uint32_t>(hour) <= 23 ? hour : 23; }

int32_t ClampMinute(int32_t value) { return static_cast<uint32_t>(value) <= 59 ? value : 59; }

std::string TwoDigits(int32_t value) {
    std::string text = IntToPaddedString(value, 0);
    if (text.size() == 1) text.insert(0, "0");
    return text;
}

// A sum overflows only when both operands have the same sign, so the sign of b tells which limit
// was passed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t YearSeconds(int64_t year) {
    return (DateTime::is_leap_year(static_cast<int32_t>(year)) ? 366 : 365) * kDay;
}

DateTime FromTm(const struct tm& tm) {
    return DateTime::from_fields(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                                 tm.tm_min, tm.tm_sec);
}

}  // namespace

namespace base_time {

std::optional<struct tm> LocalTime(int64_t seconds) {
    if (!IsSupportedInstant(seconds)) return std::nullopt;
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

int64_t MakeLocalTime(struct tm fields) {
    // Years far outside what any zone rule covers are refused before mktime sees them.
    if (fields.tm_year < -1900 || fields.tm_year > 200000) return -1;
    const time_t t = ::mktime(&fields);
    // As an instant, -1 lies before 1970 and would be refused below anyway, so it can stand for
    // failure without ambiguity.
    if (t == static_cast<time_t>(-1)) return -1;
    const int64_t seconds = static_cast<int64_t>(t);
    if (!IsSupportedInstant(seconds)) return -1;
    return seconds;
}

// Counts years from 1 March, so that a leap day comes last and cannot shift the other months.
// 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-03-07: era 5, yoe 24, doy
// 6, doe 8772, giving 730485 + 8772 - 719468 = 19789.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    // Integer division truncates towards zero; shifting a negative year first gives the floor,
    // which keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverts DaysFromCivil: 19789 gives era 5, doe 8772, yoe 24, doy 6 and mp 0, hence 7 March 2024.
CivilDate CivilFromDays(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365; the last term keeps day 146096, the cycle's
    // final one, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

int32_t IsoWeekdayOfDay(int64_t days) {
    // Day 0 is a Thursday, hence + 4; adding 7 lifts negative remainders, so day -5 gives 6, a
    // Saturday.
    const int64_t w = ((days + 4) % 7 + 7) % 7;  // 0 Sunday
    return w == 0 ? 7 : static_cast<int32_t>(w);
}

bool DayNumberOfDateText(const std::string& text, int64_t& days) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int32_t v[8];
    const size_t at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        const char c = text[at[i]];
        if (c < '0' || c > '9') return false;
        v[i] = c - '0';
    }
    const int32_t y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int32_t m = v[4] * 10 + v[5];
    const int32_t d = v[6] * 10 + v[7];
    // The month is checked before it is passed to days_in_month. `days` is written only after
    // every check, so "2023-02-29" leaves it untouched.
    if (y < 1000 || m < 1 || m > 12 || d < 1 || d > DateTime::days_in_month(y, m)) return false;
    days = DaysFromCivil(y, m, d);
    return true;
}

std::optional<int64_t> LocalDayNumber(int64_t seconds) {
    const std::optional<struct tm> local = LocalTime(seconds);
    if (!local) return std::nullopt;
    return DaysFromCivil(local->tm_year + 1900LL, local->tm_mon + 1, local->tm_mday);
}

}  // namespace base_time

DateTime::DateTime() : DateTime(now()) {}

DateTime::DateTime(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s)
    : day(d), month(mo), year(y), hour(h), minute(mi), second(s) {}

DateTime DateTime::now() {
    if (auto tm = base_time::LocalTime(static_cast<int64_t>(::time(nullptr)))) return FromTm(*tm);
    return DateTime(1, 1, 1900, 0, 0, 0);
}

DateTime DateTime::from_fields(const DateTime& f) {
    return DateTime(ClampDay(f.day), ClampMonth(f.month), f.year, ClampHour(f.hour),
                    ClampMinute(f.minute), ClampMinute(f.second));
}

DateTime DateTime::from_fields(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi,
                               int32_t s) {
    return from_fields(DateTime(d, mo, y, h, mi, s));
}

DateTime DateTime::from_time_t(int64_t seconds) {
    if (auto tm = base_time::LocalTime(seconds)) return FromTm(*tm);
    // LocalTime refuses -1, for example, which becomes 1970-01-01 07:59:59 here.
    return from_fields(civil_time_at_offset(seconds, 8));
}

std::string DateTime::to_string() const {
    return IntToPaddedString(year, 0) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " +
           TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

int64_t DateTime::to_time_t() const {
    struct tm tm {};
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Flag 0 has mktime take the fields as standard time, even on dates when summer time applies.
    tm.tm_isdst = 0;
    if (__builtin_sub_overflow(year, 1900, &tm.tm_year) ||
        __builtin_sub_overflow(month, 1, &tm.tm_mon)) {
        return -1;
    }
    return base_time::MakeLocalTime(tm);
}

DateTime DateTime::add_seconds(int64_t seconds) const {
    return from_time_t(SaturatingAdd(to_time_t(), seconds));
}

DateTime DateTime::sub_seconds(int64_t seconds) const {
    // Negating INT64_MIN would overflow, so the nearest value, INT64_MAX, is added instead.
    return from_time_t(SaturatingAdd(to_time_t(), seconds == INT64_MIN ? INT64_MAX : -seconds));
}

int64_t DateTime::diff_seconds(const DateTime& other) const {
    return to_time_t() - other.to_time_t();
}

bool DateTime::parse(const std::string& text, DateTime& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Padding is not required and text after the sixth number is ignored, so "2024-3-7 9:5:0 x" is
    // read as well.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return false;
    }
    out = DateTime(d, mo, y, h, mi, s);
    return true;
}

// Fields out of range are normalised on the way: noon on 30 February 2024 counts as 1 March, a
// Friday, and gives 5.
int32_t DateTime::weekday() const {
    const int64_t t = to_time_t();
    if (t < 0) return -1;
    auto tm = base_time::LocalTime(t);
    return tm ? tm->tm_wday : -1;
}

int32_t DateTime::days_in_month(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return kDays[month - 1];
}

bool DateTime::is_leap_year(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Moves the instant by the offset, then peels off cycles, years and months until only days and
// seconds remain. With -28801 and offset 8, s is -1: the year steps back to 1969 and the result is
// 1969-12-31 23:59:59.
DateTime civil_time_at_offset(int64_t seconds, int32_t offset_hours) {
    int64_t s = SaturatingAdd(seconds, static_cast<int64_t>(offset_hours) * 3600);
    int64_t year = 1970;
    // Whole 400-year cycles first (each exactly 146097 days), so far instants end quickly.
    constexpr int64_t kCycle = 146097 * kDay;
    if (s < 0) {
        // Adding 1 before negating keeps INT64_MIN from overflowing. The step leaves s within
        // -kCycle..-1, so the loop below runs at most 400 times.
        const int64_t cycles = (-(s + 1)) / kCycle;
        s += cycles * kCycle;
        year -= cycles * 400;
        while (s < 0) {
            --year;
            s += YearSeconds(year);
        }
    } else {
        const int64_t cycles = s / kCycle;
        s -= cycles * kCycle;
        year += cycles * 400;
    }
    while (s >= YearSeconds(year)) {
        s -= YearSeconds(year);
        ++year;
    }
    int32_t month = 1;
    // The year loop left s shorter than the year, so whatever remains after eleven months belongs
    // to December.
    while (month < 12 &&
           s >= DateTime::days_in_month(static_cast<int32_t>(year), month) * kDay) {
        s -= DateTime::days_in_month(static_cast<int32_t>(year), month) * kDay;
        ++month;
    }
    const int64_t r = s % kDay;
    return DateTime(static_cast<int32_t>(s / kDay + 1), month, static_cast<int32_t>(year),
                    static_cast<int32_t>(r / 3600), static_cast<int32_t>((r % 3600) / 60),
                    static_cast<int32_t>(r % 60));
}

Date::Date() : Date(today()) {}

Date::Date(int32_t d, int32_t mo, int32_t y) : day(d), month(mo), year(y) {}

Date Date::today() {
    if (auto tm = base_time::LocalTime(static_cast<int64_t>(::time(nullptr)))) {
        return Date(ClampDay(tm->tm_mday), ClampMonth(tm->tm_mon + 1), tm->tm_year + 1900);
    }
    return Date(1, 1, 1900);
}

std::string Date::to_string() const { return format("-"); }

std::string Date::format(const std::string& separator) const {
    return IntToPaddedString(year, 0) + separator + TwoDigits(month) + separator + TwoDigits(day);
}

TimeOfDay TimeOfDay::now() {
    TimeOfDay t;
    if (auto tm = base_time::LocalTime(static_cast<int64_t>(::time(nullptr)))) {
        // tm fields are not negative, so upper bounds suffice; tm_sec can be 60 in a leap second.
        t.hour = tm->tm_hour > 23 ? 23 : tm->tm_hour;
        t.minute = tm->tm_min > 59 ? 59 : tm->tm_min;
        t.second = tm->tm_sec > 59 ? 59 : tm->tm_sec;
    }
    return t;
}

std::string TimeOfDay::to_string() const {
    return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}
