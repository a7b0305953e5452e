#include "model/statistics_repo.h"


#include "storage/store_guard.h"

// Each step is guarded: a store failure is logged under its site and the step returns false.

namespace Kesto {

namespace {

// One step under the repository's lock, for its whole duration. A store failure is logged once
// under the site, naming the file, and the step answers false; anything else passes to the caller.
template <class Step>
bool statistics_step(std::recursive_mutex& mutex, const StatisticsDB& db, const char* site, Step&& step) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    try {
        step();
        return true;
    } catch (const StoreError& e) {
        log_store_failure(GuardSite(site), site, e.message() + "（存储文件：" + db.path() + "）");
        return false;
    }
}

}  // namespace

StatisticsRepo& StatisticsRepo::instance() {
    // Never freed: send tasks on the "stastics" thread may still reach it while the process ends.
    static StatisticsRepo* const repo = new StatisticsRepo();
    return *repo;
}

StatisticsRepo::StatisticsRepo() = default;

StatisticsRepo::StatisticsRepo(const std::string& path) : db_(path) {}

void StatisticsRepo::clear_sync_flag() {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::clear_sync_flag", [&] { db_.clear_sync_flag(); });
}

void StatisticsRepo::add(const std::string& stat_id, const std::string& stat_memo) {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::add", [&] { db_.add(stat_id, stat_memo); });
}

void StatisticsRepo::del(int id) {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::del", [&] { db_.del(id); });
}

// Each id in order; a failure stops at the failing id (earlier ones stay done).
void StatisticsRepo::del(const std::vector<int>& ids) {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::del", [&] {
        for (int id : ids) db_.del(id);
    });
}

void StatisticsRepo::reset_sync(int id) {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::reset_sync", [&] { db_.reset_sync(id); });
}

void StatisticsRepo::reset_sync(const std::vector<int>& ids) {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::reset_sync", [&] {
        for (int id : ids) db_.reset_sync(id);
    });
}

void StatisticsRepo::get_all_not_synced_and_set(std::vector<StatisticsRecord>& out) {
    take_unsent(out);
}

bool StatisticsRepo::take_unsent(std::vector<StatisticsRecord>& out) {
    return statistics_step(mutex_, db_, "Kesto::StatisticsRepo::get_all_not_synced_and_set", [&] {
        db_.get_all_not_synced(out);
        db_.set_all_not_synced_sending();
    });
}

}  // namespace Kesto
