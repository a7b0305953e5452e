#pragma once
// The per-day groups of counted check-ins (internal to the check-in database), computed in one
// pass over a plain scan of clockin_log instead of a grouped statement.
//
// A group is one (local date, item id) pair with at least one log of status 1: the number of
// such logs, the local date as SQLite's date(create_time, 'unixepoch', 'localtime') writes it
// (text, or NULL), and the create_time of the group's first log in table order, which is the
// row SQLite's grouped statement takes for a bare column. Local dates are computed from the
// C library's local time exactly where SQLite uses it (UTC years 1971 to 2037); any other value
// is handed to SQLite itself, so every date text is the one SQLite would write.
//
// Usage:
//   DayGroupScan scan(db);
//   scan.read(&cid, begin - kDayGroupMargin, end + kDayGroupMargin);   // or read(nullptr, ...)
//   for (const DayGroup& g : scan.groups()) use(scan.cid(g), scan.date(g), g.count);
//
// Not thread-safe; one scan per call. The connection's mutex is held while reading.

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/sqlite_db.h"

namespace ClockIn {

// Logs of one local date lie less than this far from each other, so a window widened by it on
// both sides holds every log of any date that has a log inside the window.
constexpr int64_t kDayGroupMargin = 3 * 86400;

struct DayGroup {
    uint32_t cid = 0;        // index into the scan's ids
    int64_t date_key = 0;    // days since 1970-01-01, or kOddDateBase + index of an odd date
    int32_t count = 0;
    int64_t first_time = 0;  // create_time of the first log in table order (as int64)
    // That value as stored: an integer, a real (first_real) or a text/blob, which SQLite
    // orders above every number.
    enum class Kind : uint8_t { kInteger, kReal, kOther } first_kind = Kind::kInteger;
    double first_real = 0.0;

    // first value >= lower and first value <= upper, as SQLite compares them.
    bool first_between(int64_t lower, int64_t upper) const;
    bool first_not_after(int64_t upper) const;
};

class DayGroupScan {
public:
    static constexpr int64_t kOddDateBase = int64_t{1} << 40;

    explicit DayGroupScan(SQLiteDB& db);
    ~DayGroupScan();
    DayGroupScan(const DayGroupScan&) = delete;
    DayGroupScan& operator=(const DayGroupScan&) = delete;

    // Groups the counted logs, optionally of one item only and optionally only logs whose
    // create_time lies in [lower, upper] (numeric values; other values are always taken).
    void read(const std::string* cid, std::optional<int64_t> lower = std::nullopt,
              std::optional<int64_t> upper = std::nullopt);

    const std::vector<DayGroup>& groups() const { return groups_; }
    const std::string& cid(const DayGroup& g) const { return cids_[g.cid]; }
    const std::string& cid_text(uint32_t index) const { return cids_[index]; }
    size_t cid_count() const { return cids_.size(); }
    // The date text ("" for NULL) and whether SQLite would give NULL.
    std::string date(const DayGroup& g) const;
    bool date_is_null(const DayGroup& g) const;
    // Order of clockdate values as SQLite sorts them (NULL first, then byte order).
    bool date_less(const DayGroup& a, const DayGroup& b) const;

    // SQLite's local date of an integer time, as text ("" for NULL).
    std::string date_of(int64_t t);

private:
    int64_t date_key_of(sqlite3_stmt* statement, int column);
    int64_t odd_key(const std::optional<std::string>& text);
    bool fast_day(int64_t t, int64_t& day);

    SQLiteDB& db_;
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::vector<std::string> cids_;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> cid_index_;
    std::vector<std::optional<std::string>> odd_dates_;
    std::vector<DayGroup> groups_;
    std::unordered_map<uint64_t, uint32_t> group_index_;  // group index + 1
    // Local offset of each hour of UTC time that has no change of offset inside it.
    std::unordered_map<int64_t, int64_t> hour_offsets_;
    int64_t last_hour_ = INT64_MIN;
    int64_t last_offset_ = 0;
    // Texts of the days met, by day number from text_base_.
    mutable std::vector<std::string> day_texts_;
    mutable int64_t text_base_ = 0;
};

// Civil date of a day number (days since 1970-01-01) as "YYYY-MM-DD".
std::string civil_date_text(int64_t day);

}  // namespace ClockIn
