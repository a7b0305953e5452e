// Per-day groups of counted check-ins from one plain scan of clockin_log.

#include "checkin/clockin_day_groups.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "storage/sqlite_exception.h"

namespace ClockIn {
namespace {

// SQLite applies the C library's local time only to instants of the UTC years 1971 to 2037;
// outside them it uses the offset of 2000-01-01, which is left to SQLite itself here.
constexpr int64_t kFirstLocalInstant = 31536000;     // 1971-01-01 00:00:00 UTC
constexpr int64_t kLastLocalInstant = 2145916800;    // 2038-01-01 00:00:00 UTC (excluded)
constexpr int64_t kHour = 3600;
constexpr int64_t kNoOffset = INT64_MIN;             // the hour holds a change of offset

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Day number of a "YYYY-MM-DD" text of a real date with a four-digit year, else false: only
// such texts sort like their day numbers.
bool plain_date_day(const std::string& text, int64_t& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const int y = std::stoi(text.substr(0, 4));
    const int m = std::stoi(text.substr(5, 2));
    const int d = std::stoi(text.substr(8, 2));
    if (y < 1000 || m < 1 || m > 12 || d < 1) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    day = days_from_civil(y, m, d);
    return true;
}

// A statement of the raw connection, finalized on scope exit.
struct RawStatement {
    sqlite3_stmt* statement = nullptr;
    ~RawStatement() {
        if (statement) sqlite3_finalize(statement);
    }
};

}  // namespace

std::string civil_date_text(int64_t day) {
    day += 719468;
    const int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const int64_t doe = day - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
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
        day = floor_div(t + last_offset_, 86400);
        return true;
    }
    auto found = hour_offsets_.find(hour);
    if (found == hour_offsets_.end()) {
        // The offset of the hour's first and last second; equal means no change inside it.
        struct tm first {};
        struct tm last {};
        const time_t a = static_cast<time_t>(hour * kHour);
        const time_t b = static_cast<time_t>(hour * kHour + kHour - 1);
        int64_t offset = kNoOffset;
        if (::localtime_r(&a, &first) && ::localtime_r(&b, &last) &&
            first.tm_gmtoff == last.tm_gmtoff &&
            days_from_civil(first.tm_year + 1900LL, first.tm_mon + 1, first.tm_mday) ==
                floor_div(static_cast<int64_t>(a) + first.tm_gmtoff, 86400)) {
            offset = first.tm_gmtoff;
        }
        found = hour_offsets_.emplace(hour, offset).first;
    }
    if (found->second != kNoOffset) {
        last_hour_ = hour;
        last_offset_ = found->second;
        day = floor_div(t + found->second, 86400);
        return true;
    }
    struct tm local {};
    const time_t value = static_cast<time_t>(t);
    if (!::localtime_r(&value, &local)) return false;
    day = days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday);
    return true;
}

int64_t DayGroupScan::odd_key(const std::optional<std::string>& text) {
    int64_t day = 0;
    if (text && plain_date_day(*text, day)) return day;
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

void DayGroupScan::read(const std::string* cid, std::optional<int64_t> lower,
                        std::optional<int64_t> upper) {
    std::string sql = "select cid, create_time from clockin_log where status = 1";
    SQLiteValues values;
    if (cid) {
        sql += " and cid = ?";
        values.emplace_back(*cid);
    }
    if (lower || upper) {
        // Values that are not numbers compare above every number; they are kept, as their
        // date is not theirs to decide.
        sql += " and ((create_time >= ? and create_time <= ?) or typeof(create_time) not in "
               "('integer', 'real'))";
        values.emplace_back(static_cast<long long>(lower.value_or(INT64_MIN)));
        values.emplace_back(static_cast<long long>(upper.value_or(INT64_MAX)));
    }
    // Table order decides which log is a group's first.
    sql += " order by rowid";

    // A window of known size keeps its groups in a table of days per item.
    int64_t dense_base = 0;
    int64_t dense_span = 0;
    if (lower && upper && *lower > INT64_MIN / 2 && *upper < INT64_MAX / 2 && *lower <= *upper) {
        dense_base = floor_div(*lower, 86400) - 2;
        dense_span = floor_div(*upper, 86400) + 3 - dense_base;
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
                DayGroup group;
                group.cid = last_cid;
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
