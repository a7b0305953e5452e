#include "model/statistics_repo.h"

#include "base/logger.h"

namespace Kesto {

namespace {

// Runs one database step; a SQLiteException is logged under `name` and swallowed.
// Returns whether it succeeded.
template <typename Fn>
bool guarded(const char* name, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const SQLiteException& e) {
        LogSite("Common", LOG_LEVEL_ERROR, name).write(std::string(name) + "发生异常:" + e.message());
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
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::clear_sync_flag", [&] { db_.clear_sync_flag(); });
}

void StatisticsRepo::add(const std::string& stat_id, const std::string& stat_memo) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::add", [&] { db_.add(stat_id, stat_memo); });
}

void StatisticsRepo::del(int id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::del", [&] { db_.del(id); });
}

void StatisticsRepo::del(const std::vector<int>& ids) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::del", [&] { db_.del(ids); });
}

void StatisticsRepo::reset_sync(int id) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::reset_sync", [&] { db_.reset_sync(id); });
}

void StatisticsRepo::reset_sync(const std::vector<int>& ids) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    guarded("Kesto::StatisticsRepo::reset_sync", [&] { db_.reset_sync(ids); });
}

void StatisticsRepo::get_all_not_synced_and_set(std::vector<StatisticsRecord>& out) {
    take_unsent(out);
}

bool StatisticsRepo::take_unsent(std::vector<StatisticsRecord>& out) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return guarded("Kesto::StatisticsRepo::get_all_not_synced_and_set", [&] {
        db_.get_all_not_synced(out);
        db_.set_all_not_synced_sending();
    });
}

}  // namespace Kesto
