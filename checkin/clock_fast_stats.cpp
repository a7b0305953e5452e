// One item's statistics from a table of days, with the local-time conversions looked up.

#include "checkin/clock_fast_stats.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"

namespace ClockIn {
namespace {

using base_time::DayNumberOfDateText;
using base_time::DaysFromCivil;
using base_time::FloorDiv;
using base_time::IsoWeekdayOfDay;

constexpr int64_t kDay = 86400;
// The table keeps to instants the local-time conversion accepts, and to about a century.
constexpr int64_t kFirstInstant = base_time::kFirstInstant + 4 * kDay;
// The four-day margins leave room for the widening by three days in the DayTable constructor: a
// `from` at kFirstInstant, rounded down to its UTC day and moved three days back, still lies after
// base_time::kFirstInstant.
constexpr int64_t kLastInstant = base_time::kLastInstant - 4 * kDay;
constexpr int64_t kMostDays = 40000;
constexpr int64_t kAnchorStep = 8;  // midnights between two converted ones are interpolated

int64_t converted_midnight(int64_t day) {
    const base_time::CivilDate c = base_time::CivilFromDays(day);
    return DateTime(c.day, c.month, static_cast<int32_t>(c.year), 0, 0, 0).to_time_t();
}

int64_t converted_day(int64_t t) {
    const DateTime local = DateTime::from_time_t(t);
    return DaysFromCivil(local.year, local.month, local.day);
}

}  // namespace

// Builds both lists in local variables and stores them in the last four statements, so an early
// return leaves the members empty and each lookup falls back to a conversion.
DayTable::DayTable(int64_t from, int64_t to) {
    from = std::max(from, kFirstInstant);
    to = std::min(to, kLastInstant);
    if (from > to) return;
    int64_t first = FloorDiv(from, kDay) - 3;
    const int64_t last = FloorDiv(to, kDay) + 3;
    // A range that is too long loses its oldest days, and the newest 40001 UTC days stay in the
    // table. Instants before them are converted when asked.
    first = std::max(first, last - kMostDays);
    // The offset at every UTC midnight; the local fields must be the civil time at that offset.
    std::vector<int64_t> offsets;
    offsets.reserve(static_cast<size_t>(last - first + 1));
    for (int64_t u = first; u <= last; ++u) {
        const std::optional<struct tm> local = base_time::LocalTime(u * kDay);
        if (!local) return;
        // With an offset of 28800, UTC midnight of day u becomes u * 86400 + 28800: the day number
        // stays u and 28800 seconds remain, so the local fields must read 08:00:00 on day u.
        const int64_t shifted = u * kDay + local->tm_gmtoff;
        const int64_t seconds = shifted - FloorDiv(shifted, kDay) * kDay;
        if (DaysFromCivil(local->tm_year + 1900LL, local->tm_mon + 1, local->tm_mday) !=
                FloorDiv(shifted, kDay) ||
            local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec != seconds) {
            return;  // not plain civil time (leap seconds): the table stays empty
        }
        offsets.push_back(local->tm_gmtoff);
    }
    // Midnights of the local dates inside; anchors converted, the days between interpolated
    // where the offset holds still.
    const int64_t first_local = first + 1;
    const int64_t last_local = last - 1;
    // -1 marks a midnight not yet filled in. The end anchor of one block is the start anchor of
    // the next, so the loop below can take it from here instead of converting it again.
    std::vector<int64_t> midnights(static_cast<size_t>(last_local - first_local + 1), -1);
    const auto steady = [&](int64_t a, int64_t b) {
        // Whether the offset is the same at every UTC midnight around [a, b].
        const int64_t i = std::max<int64_t>(0, FloorDiv(a, kDay) - 1 - first);
        const int64_t j = std::min<int64_t>(static_cast<int64_t>(offsets.size()) - 1,
                                            FloorDiv(b, kDay) + 1 - first);
        for (int64_t k = i + 1; k <= j; ++k) {
            if (offsets[k] != offsets[i]) return false;
        }
        return true;
    };
    for (int64_t a = first_local; a <= last_local; a += kAnchorStep) {
        const int64_t b = std::min(a + kAnchorStep, last_local);
        const int64_t ma = midnights[a - first_local] >= 0 ? midnights[a - first_local]
                                                            : converted_midnight(a);
        const int64_t mb = converted_midnight(b);
        midnights[a - first_local] = ma;
        midnights[b - first_local] = mb;
        // Eight days must span 691200 seconds; a clock moved forward by an hour inside them gives
        // 687600. Two changes could cancel out in that sum, so steady() also compares the offsets
        // in between. A negative midnight, as before 1970, sends the block to day-by-day
        // conversion.
        if (ma >= 0 && mb >= 0 && mb - ma == (b - a) * kDay && steady(ma, mb)) {
            for (int64_t d = a + 1; d < b; ++d) midnights[d - first_local] = ma + (d - a) * kDay;
        } else {
            for (int64_t d = a + 1; d < b; ++d) midnights[d - first_local] = converted_midnight(d);
        }
    }
    first_utc_day_ = first;
    offsets_ = std::move(offsets);
    first_local_day_ = first_local;
    midnights_ = std::move(midnights);
}

int64_t DayTable::day_of(int64_t t) const {
    const int64_t i = FloorDiv(t, kDay) - first_utc_day_;
    // The offset at the following UTC midnight is needed as well, hence i + 1. If the two differ,
    // the table can't tell on which side of the change t lies.
    if (offsets_.empty() || i < 0 || i + 1 >= static_cast<int64_t>(offsets_.size()) ||
        offsets_[i] != offsets_[i + 1]) {
        return converted_day(t);  // not in the table, or the offset changes on this day
    }
    // With an offset of 28800, t = 64800 (18:00 UTC on day 0) gives 93600 / 86400, rounded down to
    // local day 1.
    return FloorDiv(t + offsets_[i], kDay);
}

int64_t DayTable::midnight(int64_t day) const {
    const int64_t i = day - first_local_day_;
    if (i < 0 || i >= static_cast<int64_t>(midnights_.size())) return converted_midnight(day);
    return midnights_[i];
}

// Item and table are held by reference, here and in the cycle test, so both must outlive this
// object.
DoneCount::DoneCount(const ClockinObj& item, const DayTable& table, bool texts)
    : item_(item), table_(table), cycle_(item), keep_texts_(texts) {}

void DoneCount::add(const std::string& clockdate, int32_t clocktimes) {
    int64_t day = 0;
    const bool dated = DayNumberOfDateText(clockdate, day);
    // A date that parses to a day number is tested by table lookup and day arithmetic. Any other
    // text goes through the slower text test, and such a row never reaches days_.
    const bool counts = dated ? is_midnight_in_interval(table_.midnight(day), item_) &&
                                    cycle_.matches_day(day)
                              : is_clockin_date_in_interval(clockdate, item_);
    if (!counts) return;
    // The full test comes first, so logs beyond repeats add nothing: with repeats 3, rows of 3, 5
    // and 2 logs give two full days and 2 partial logs, and number() is 3 * 2 + 2 = 8.
    if (clocktimes >= item_.repeats) {
        ++full_;
        if (dated) days_.push_back(day);
        if (keep_texts_) texts_.push_back(clockdate);
    } else if (clocktimes > 0) {
        partial_ += clocktimes;
    }
}

int32_t DoneCount::number() const { return saturate_count(int64_t{item_.repeats} * full_ + partial_); }

std::vector<int64_t> DoneCount::full_day_numbers() {
    std::sort(days_.begin(), days_.end());
    days_.erase(std::unique(days_.begin(), days_.end()), days_.end());
    return days_;
}

namespace {

// The longest and the current run of a weekly item over its cycle days up to now (both lists
// ascending day numbers).
RunCounts runs_of_days(const std::vector<int64_t>& target_days,
                       const std::vector<int64_t>& full_days, const DayTable& table) {
    const int64_t now = now_seconds();
    const int64_t today = table.day_of(now);
    // History: the cycle dates up to now; one walk marks the complete ones.
    size_t history = 0;
    for (int64_t day : target_days) {
        // Days up to today pass without a midnight lookup. The break relies on target_days being
        // ascending.
        if (day > today && table.midnight(day) > now) break;
        ++history;
    }
    std::vector<char> done(history, 0);
    size_t j = 0;
    // Both lists are walked once, j only moving forward, which is right only for ascending input.
    // Targets 10, 12, 14 with full days 10, 14 give the marks 1, 0, 1.
    for (size_t i = 0; i < history; ++i) {
        while (j < full_days.size() && full_days[j] < target_days[i]) ++j;
        done[i] = j < full_days.size() && full_days[j] == target_days[i];
    }
    return runs_of_marks(done, history > 0 && target_days[history - 1] == today);
}

RunCounts weekly_runs(std::vector<int64_t>& target_days, DoneCount& done, const DayTable& table) {
    std::sort(target_days.begin(), target_days.end());
    target_days.erase(std::unique(target_days.begin(), target_days.end()), target_days.end());
    return runs_of_days(target_days, done.full_day_numbers(), table);
}

}  // namespace

void item_statistic(const std::vector<DayCount>& rows, const ClockinObj& item, int64_t begin,
                    int64_t end, const DayTable& table, bool lists, Statistic_Info& out) {
    int64_t b = begin;
    int64_t e = end;
    // An empty window returns before anything is written, so `out` keeps the values the caller
    // gave it.
    if (!clip_window_to_item(item, b, e)) return;
    const bool weekly = item.cycle_type == 1;

    // Weekly cycle days as day numbers; monthly ones (and any with `lists`) as dates.
    std::vector<int64_t> target_days;
    CycleDateMap dates;
    CycleDayVisitor visitor;
    visitor.memo = table.weekday_memo();
    // Weekly occurrences are kept as numbers for the runs; the costly text is made only for lists.
    // The map's value is the full date-time text for a weekly item and the date itself for a
    // monthly one.
    visitor.weekly = [&](int64_t occurrence) {
        target_days.push_back(table.day_of(occurrence));
        if (!lists) return;
        std::string text = DateTime::from_time_t(occurrence).to_string();
        std::string date = text.substr(0, 10);
        dates.emplace(std::move(date), std::move(text));
    };
    visitor.monthly = [&](const std::string& date) { dates.emplace(date, date); };
    const int32_t number = visit_cycle_days_by_time(b, e, item, visitor);
    out.target_number = std::max(saturate_count(int64_t{item.repeats} * number), 0);

    // The monthly runs compare date texts, so the texts are kept for monthly items even without
    // lists.
    DoneCount done(item, table, lists || !weekly);
    for (const DayCount& row : rows) done.add(row.clockdate, row.clocktimes);
    out.has_clock_number = done.number();
    out.has_clock_days = done.full_days();
    if (lists) {
        std::string list;
        for (const std::string& date : done.full_texts()) list += date + ",";
        out.has_clock_day_list = std::move(list);
    }
    if (done.full_days() > 0) {
        const RunCounts runs = weekly ? weekly_runs(target_days, done, table)
                                      : count_runs(days_up_to_now(dates, now_seconds()),
                                                   done.full_texts(), date_text(now_seconds()));
        out.highest_clock_number = runs.longest;
        out.current_clock_number = runs.current;
    }
    // Moved out last, because the monthly runs above still read `dates`.
    if (lists) out.target_days = std::move(dates);
}

}  // namespace ClockIn
