#pragma once
// Generated check-in data for comparing two ways of computing the same figures: items with
// daily, weekly and monthly cycles (one deleted), several years of logs with gaps, several
// logs on some days, uncounted logs, logs of unknown items, and logs stored out of time order.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checkin/clockin_db.h"
#include "storage/sqlite_db.h"
#include "tests/checkin/checkin_test_util.h"

namespace checkin_test {

struct GeneratedData {
    std::vector<ClockIn::ClockinObj> items;  // as stored (the deleted one included)
    int64_t first = 0;                       // midnight of the first day with logs
    int64_t last = 0;                        // the last instant with logs
    size_t logs = 0;
};

// `days` days of logs from `first` (a local midnight) for `items_per_kind` items of each kind.
inline GeneratedData generate_data(ClockInDB& db, int64_t first, int days, int items_per_kind = 1,
                                   uint32_t seed = 7) {
    GeneratedData data;
    data.first = first;
    data.last = first + static_cast<int64_t>(days) * 86400 - 1;
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

    for (int k = 0; k < items_per_kind; ++k) {
        const std::string n = std::to_string(k);
        std::vector<ClockIn::ClockinObj> made;
        // Starts at 10:00 of the first day: its first day does not count.
        made.push_back(daily("daily" + n, first + 10 * 3600, 0));
        made.push_back(daily("twice" + n, first, first + (days * 2 / 3) * 86400LL, 2));
        made.push_back(weekly("1,3,5", first + 5 * 86400, 0));
        made.back().id = "weekly" + n;
        made.push_back(weekly("6,7", first, 0, 3));
        made.back().id = "weekend" + n;
        made.push_back(monthly("1,15,31", first, 0, 1));
        made.back().id = "monthly" + n;
        made.push_back(monthly("30,31", first + 40 * 86400, 0, 0, 2, 2));
        made.back().id = "monthend" + n;
        ClockIn::ClockinObj gone = daily("deleted" + n, first, 0);
        gone.deleted = 1;
        made.push_back(gone);
        for (ClockIn::ClockinObj& item : made) {
            item.create_time = static_cast<int64_t>(data.items.size());
            db.insert_clock(item);
            data.items.push_back(item);
        }
    }

    struct Row {
        std::string cid;
        int64_t t;
        int32_t status;
    };
    std::vector<Row> rows;
    std::vector<std::string> cids;
    for (const ClockIn::ClockinObj& item : data.items) cids.push_back(item.id);
    cids.push_back("unknown");   // no such item
    cids.push_back("daily0x");   // near an id: matches nothing
    for (const std::string& cid : cids) {
        int gap = 0;
        for (int d = 0; d < days; ++d) {
            if (gap > 0) {
                --gap;
                continue;
            }
            if (chance(3)) gap = 2 + static_cast<int>(random() % 20);
            if (chance(15)) continue;
            const int n = static_cast<int>(random() % 5);  // 0 to 4 logs that day
            for (int i = 0; i < n; ++i) {
                int64_t second = static_cast<int64_t>(random() % 86400);
                if (chance(5)) second = chance(50) ? 0 : 86399;  // the edges of the day
                rows.push_back({cid, first + d * 86400LL + second, chance(12) ? 0 : 1});
            }
        }
    }
    // Table order is not time order.
    std::shuffle(rows.begin(), rows.end(), random);

    SQLiteDB raw;
    raw.open(db.database_path());
    SQLiteTransaction batch(raw);
    SQLiteStatement insert(raw, "INSERT INTO clockin_log VALUES(?,?,0,?,?,0,?)");
    for (size_t i = 0; i < rows.size(); ++i) {
        insert.reset();
        insert.bind_text(1, "log" + std::to_string(i));
        insert.bind_text(2, rows[i].cid);
        insert.bind_int64(3, rows[i].t);
        insert.bind_int64(4, rows[i].t);
        insert.bind_int64(5, rows[i].status);
        insert.step();
    }
    insert.reset();
    batch.commit();
    data.logs = rows.size();
    return data;
}

}  // namespace checkin_test
