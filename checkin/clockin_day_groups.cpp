// Per-day groups of counted check-ins from one plain scan of clockin_log.

#include "checkin/clockin_day_groups.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "storage/stored_id.h"
#include "storage/store_error.h"

namespace ClockIn {
namespace {

// SQLite applies the C library's local time only to instants of the UTC years 1971 to 2037;
// outside them it uses the offset of 2000-01-01, which is left to SQLite itself here.
constexpr int64_t kFirstLocalInstant = 31536000;     // 1971-01-01 00:00:00 UTC
constexpr int64_t kLastLocalInstant = 2145916800;    // 2038-01-01 00:00:00 UTC (excluded)
constexpr int64_t kHour = 3600;
constexpr int64_t kNoOffset = INT64_MIN;             // the hour holds a change of offset

using base_time::DaysFromCivil;
using base_time::FloorDiv;

// A statement of the raw connection, finalized on scope exit.
struct RawStatement {
    sqlite3_stmt* statement = nullptr;
    ~RawStatement() {
        if (statement) sqlite3_finalize(statement);
    }
};

}  // namespace

std::string civil_date_text(int64_t day) {
    const base_time::CivilDate c = base_time::CivilFromDays(day);
    const int64_t y = c.year;
    const int64_t m = c.month;
    const int64_t d = c.day;
    if (y < 0 || y > 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d));
        return text;
    }
    char text[10] = {static_cast<char>('0' + y / 1000),       static_cast<char>('0' + y / 100 % 10),
                     static_cast<char>('0' + y / 10 % 10),    static_cast<char>('0' + y % 10),
                     '-',
                     static_cast<char>('0' + m / 10),         static_cast<char>('0' + m % 10),
                     '-',
                     static_cast<char>('0' + d / 10),         static_cast<char>('0' + d % 10)};
    return std::string(text, sizeof text);
}

// The group list of the last scan of this thread, kept for its memory: a scan reads tens of
// thousands of groups, and fresh memory costs more than the grouping.
thread_local std::vector<DayGroup> spare_groups;

DayGroupScan::DayGroupScan(SQLiteDB& db) : db_(db) {
    groups_.swap(spare_groups);
    groups_.clear();
}

DayGroupScan::~DayGroupScan() {
    constexpr size_t kKept = size_t{1} << 18;  // about 12 MB
    groups_.clear();
    if (groups_.capacity() <= kKept) groups_.swap(spare_groups);
}

bool DayGroupScan::fast_day(int64_t t, int64_t& day) {
    if (t < kFirstLocalInstant || t >= kLastLocalInstant) return false;
    const int64_t hour = t / kHour;
    if (hour == last_hour_) {
        day = FloorDiv(t + last_offset_, 86400);
        return true;
    }
    auto found = hour_offsets_.find(hour);
    if (found == hour_offsets_.end()) {
        // The offset of the hour's first and last second; equal means no change inside it.
        const int64_t a = hour * kHour;
        const std::optional<struct tm> first = base_time::LocalTime(a);
        const std::optional<struct tm> last = base_time::LocalTime(a + kHour - 1);
        int64_t offset = kNoOffset;
        if (first && last && first->tm_gmtoff == last->tm_gmtoff &&
            DaysFromCivil(first->tm_year + 1900LL, first->tm_mon + 1, first->tm_mday) ==
                FloorDiv(a + first->tm_gmtoff, 86400)) {
            offset = first->tm_gmtoff;
        }
        found = hour_offsets_.emplace(hour, offset).first;
    }
    if (found->second != kNoOffset) {
        last_hour_ = hour;
        last_offset_ = found->second;
        day = FloorDiv(t + found->second, 86400);
        return true;
    }
    const std::optional<int64_t> local = base_time::LocalDayNumber(t);
    if (!local) return false;
    day = *local;
    return true;
}

int64_t DayGroupScan::odd_key(const std::optional<std::string>& text) {
    int64_t day = 0;
    if (text && base_time::DayNumberOfDateText(*text, day)) return day;
    for (size_t i = 0; i < odd_dates_.size(); ++i) {
        if (odd_dates_[i] == text) return kOddDateBase + static_cast<int64_t>(i);
    }
    odd_dates_.push_back(text);
    return kOddDateBase + static_cast<int64_t>(odd_dates_.size() - 1);
}

int64_t DayGroupScan::date_key_of(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
        int64_t day = 0;
        if (fast_day(sqlite3_column_int64(statement, column), day)) return day;
    }
    // Any other value: SQLite's own answer.
    RawStatement date;
    int rc = sqlite3_prepare_v2(db_.handle(), "select date(?1, 'unixepoch', 'localtime')", -1,
                                &date.statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_value(date.statement, 1, sqlite3_column_value(statement, column));
    if (rc != SQLITE_OK) throw SQLiteException(rc, sqlite3_errmsg(db_.handle()));
    rc = sqlite3_step(date.statement);
    if (rc != SQLITE_ROW) throw SQLiteException(rc, sqlite3_errmsg(db_.handle()));
    std::optional<std::string> text;
    if (sqlite3_column_type(date.statement, 0) != SQLITE_NULL) {
        const auto* bytes = sqlite3_column_text(date.statement, 0);
        text.emplace(reinterpret_cast<const char*>(bytes),
                     static_cast<size_t>(sqlite3_column_bytes(date.statement, 0)));
    }
    return odd_key(text);
}

std::string DayGroupScan::date_of(int64_t t) {
    int64_t day = 0;
    if (fast_day(t, day)) return civil_date_text(day);
    SQLiteQuery q = db_.query("select date(?1, 'unixepoch', 'localtime')",
                              {static_cast<long long>(t)});
    return q.at_end() ? std::string() : q.text_value(0);
}

namespace {

// The counted logs of one item (or all), within [lower, upper] when bounded, in table order
// (which decides a group's first log).
std::string day_group_statement(const std::string* cid, std::optional<int64_t> lower,
                                std::optional<int64_t> upper, SQLiteValues& values) {
    std::string sql = "select cid, create_time from clockin_log where status = 1";
    if (cid) {
        sql += " and cid = ?";
        values.emplace_back(fold_id(*cid));
    }
    if (lower || upper) {
        // Values that are not numbers compare above every number; they are kept, as their
        // date is not theirs to decide.
        sql += " and ((create_time >= ? and create_time <= ?) or typeof(create_time) not in "
               "('integer', 'real'))";
        values.emplace_back(static_cast<long long>(lower.value_or(INT64_MIN)));
        values.emplace_back(static_cast<long long>(upper.value_or(INT64_MAX)));
    }
    return sql + " order by rowid";
}

// A new group of the item `cid` on the day `key`, whose first log is the row's.
DayGroup first_of_group(sqlite3_stmt* st, uint32_t cid, int64_t key) {
    DayGroup group;
    group.cid = cid;
    group.date_key = key;
    group.first_time = sqlite3_column_int64(st, 1);
    switch (sqlite3_column_type(st, 1)) {
        case SQLITE_INTEGER: break;
        case SQLITE_FLOAT:
            group.first_kind = DayGroup::Kind::kReal;
            group.first_real = sqlite3_column_double(st, 1);
            break;
        default: group.first_kind = DayGroup::Kind::kOther; break;
    }
    return group;
}

}  // namespace

void DayGroupScan::read(const std::string* cid, std::optional<int64_t> lower,
                        std::optional<int64_t> upper) {
    SQLiteValues values;
    const std::string sql = day_group_statement(cid, lower, upper, values);

    // A window of known size keeps its groups in a table of days per item.
    int64_t dense_base = 0;
    int64_t dense_span = 0;
    if (lower && upper && *lower > INT64_MIN / 2 && *upper < INT64_MAX / 2 && *lower <= *upper) {
        dense_base = FloorDiv(*lower, 86400) - 2;
        dense_span = FloorDiv(*upper, 86400) + 3 - dense_base;
        if (dense_span > 40000) dense_span = 0;
    }
    std::vector<std::vector<uint32_t>> dense;
    std::vector<uint32_t> successor(cids_.size(), UINT32_MAX);
    uint32_t last_cid = UINT32_MAX;
    std::string_view last_cid_text;
    int64_t last_key = INT64_MIN;
    uint32_t last_group = 0;
    for (SQLiteQuery q = db_.query(sql, values); !q.at_end(); q.advance()) {
        sqlite3_stmt* st = q.statement();
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string_view id(text ? text : "", text ? sqlite3_column_bytes(st, 0) : 0);
        if (last_cid == UINT32_MAX || id != last_cid_text) {
            // Logs of several items often come in the same order day after day: try the item
            // that followed this one last time before the hash.
            uint32_t next = UINT32_MAX;
            if (last_cid != UINT32_MAX && successor[last_cid] != UINT32_MAX &&
                cids_[successor[last_cid]] == id) {
                next = successor[last_cid];
            } else {
                auto found = cid_index_.find(id);
                if (found == cid_index_.end()) {
                    cids_.emplace_back(id);
                    successor.push_back(UINT32_MAX);
                    found = cid_index_.emplace(cids_.back(), static_cast<uint32_t>(cids_.size() - 1))
                                .first;
                }
                next = found->second;
                if (last_cid != UINT32_MAX) successor[last_cid] = next;
            }
            last_cid = next;
            last_cid_text = cids_[last_cid];
            last_key = INT64_MIN;
        }
        const int64_t key = date_key_of(st, 1);
        if (key != last_key) {
            // The group's slot: a table of the window's days per item, else the hash.
            uint32_t* slot = nullptr;
            if (dense_span > 0 && key >= dense_base && key < dense_base + dense_span) {
                if (dense.size() <= last_cid) dense.resize(last_cid + 1);
                std::vector<uint32_t>& days = dense[last_cid];
                if (days.empty()) days.assign(static_cast<size_t>(dense_span), 0);
                slot = &days[static_cast<size_t>(key - dense_base)];
            } else {
                const uint64_t packed = (static_cast<uint64_t>(last_cid) << 42) ^
                                        static_cast<uint64_t>(key & ((int64_t{1} << 42) - 1));
                slot = &group_index_[packed];
            }
            if (*slot == 0) {
                const DayGroup group = first_of_group(st, last_cid, key);
                groups_.push_back(group);
                *slot = static_cast<uint32_t>(groups_.size());
            }
            last_group = *slot - 1;
            last_key = key;
        }
        ++groups_[last_group].count;
    }
}

bool DayGroup::first_not_after(int64_t upper) const {
    switch (first_kind) {
        case Kind::kInteger: return first_time <= upper;
        case Kind::kReal: return static_cast<long double>(first_real) <= static_cast<long double>(upper);
        default: return false;
    }
}

bool DayGroup::first_between(int64_t lower, int64_t upper) const {
    switch (first_kind) {
        case Kind::kInteger: return first_time >= lower && first_time <= upper;
        case Kind::kReal:
            return static_cast<long double>(first_real) >= static_cast<long double>(lower) &&
                   static_cast<long double>(first_real) <= static_cast<long double>(upper);
        default: return false;
    }
}

std::string DayGroupScan::date(const DayGroup& g) const {
    if (g.date_key < kOddDateBase) {
        constexpr int64_t kCached = 40000;
        if (day_texts_.empty()) text_base_ = g.date_key - kCached / 2;
        const int64_t i = g.date_key - text_base_;
        if (i < 0 || i >= kCached) return civil_date_text(g.date_key);
        if (day_texts_.size() <= static_cast<size_t>(i)) day_texts_.resize(static_cast<size_t>(i) + 1);
        std::string& text = day_texts_[static_cast<size_t>(i)];
        if (text.empty()) text = civil_date_text(g.date_key);
        return text;
    }
    const auto& text = odd_dates_[static_cast<size_t>(g.date_key - kOddDateBase)];
    return text ? *text : std::string();
}

bool DayGroupScan::date_is_null(const DayGroup& g) const {
    return g.date_key >= kOddDateBase && !odd_dates_[static_cast<size_t>(g.date_key - kOddDateBase)];
}

bool DayGroupScan::date_less(const DayGroup& a, const DayGroup& b) const {
    if (a.date_key < kOddDateBase && b.date_key < kOddDateBase) return a.date_key < b.date_key;
    const bool a_null = date_is_null(a);
    const bool b_null = date_is_null(b);
    if (a_null || b_null) return a_null && !b_null;
    return date(a) < date(b);
}

}  // namespace ClockIn
