#include "model/statistics_repo.h"

#include "storage/store_error.h"

// Each step is guarded: a store failure is logged under its site and the step returns false.

namespace Kesto {

StatisticsRepo& StatisticsRepo::instance() {
    // Never freed: send tasks on the "stastics" thread may still reach it while the process ends.
    static StatisticsRepo* const repo = new StatisticsRepo();
    return *repo;
}

StatisticsRepo::StatisticsRepo() = default;

StatisticsRepo::StatisticsRepo(const std::string& path) : db_(path) {}

void StatisticsRepo::clear_sync_flag() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::clear_sync_flag", [&] { db_.clear_sync_flag(); });
}

void StatisticsRepo::add(const std::string& stat_id, const std::string& stat_memo) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::add", [&] { db_.add(stat_id, stat_memo); });
}

void StatisticsRepo::del(int id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::del", [&] { db_.del(id); });
}

void StatisticsRepo::del(const std::vector<int>& ids) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::del", [&] { db_.del(ids); });
}

void StatisticsRepo::reset_sync(int id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::reset_sync", [&] { db_.reset_sync(id); });
}

void StatisticsRepo::reset_sync(const std::vector<int>& ids) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::reset_sync", [&] { db_.reset_sync(ids); });
}

void StatisticsRepo::get_all_not_synced_and_set(std::vector<StatisticsRecord>& out) {
    take_unsent(out);
}

bool StatisticsRepo::take_unsent(std::vector<StatisticsRecord>& out) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return guarded(LogStoreFailure{}, "Kesto::StatisticsRepo::get_all_not_synced_and_set", [&] {
        db_.get_all_not_synced(out);
        db_.set_all_not_synced_sending();
    });
}

}  // namespace Kesto
