#pragma once
// Periods of the accounting statistics pages.
//
// A range of days chosen by the page is classified by its length (7 days a week, up to 31 a
// month, up to 92 a quarter, else a year) and the week, month, quarter or year that contains its
// first day is split into sub-periods. Texts are "YYYY-MM-DD HH:MM:SS" local times; only their
// first ten characters (the date) are read. Pure functions: any thread.

#include <string>
#include <utility>
#include <vector>

#include "base/date_time.h"

// One sub-period (first, second): a day (the date twice), a month (first and last day), or, as
// the last element of a split, the whole period (first and last moment).
using BillPeriod = std::pair<std::string, std::string>;

namespace kesto::accounts {
// The local date-time at midnight of a text's first ten characters; the current time when they
// do not parse.
DateTime midnight_of(const std::string& text);
}  // namespace kesto::accounts

// Whole-day bounds of a range: begin date + " 00:00:00", end date + " 23:59:59", the two dates
// (first ten characters) and the day count, appended in that order.
void get_time_range(const std::string& begin, const std::string& end,
                    std::vector<std::string>& out);

// Appends what get_time_range does, then the range type ("0" week: exactly 7 days; "1" month:
// at most 31; "2" quarter: at most 92; "3").
void get_time_range_type(const std::string& begin, const std::string& end,
                         std::vector<std::string>& out);

// The sub-periods of the period of `range_type` that holds the begin date, newest first, then
// the whole period: a week's days Sunday to Monday, a month's days last to first, a quarter's or
// a year's months last to first. Any other type: only a pair of empty texts.
std::vector<BillPeriod> split_time_range_by_type(const std::string& begin, int range_type);
