#include "model/statistics_repo.h"

#include "base/date_time.h"
#include "base/logger.h"
#include "model/statistics_upload.h"
#include "storage/store_file.h"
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
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (pending_.size() >= kMaxPendingEvents) {
        if (!overflow_told_) {
            LogSite("Common", LOG_LEVEL_WARN, "Kesto::StatisticsRepo::add")
                .write("统计事件等待写入的队列已满，丢弃新事件（存储文件：" + db_.path() + "）");
            overflow_told_ = true;
        }
        return;
    }
    pending_.push_back({stat_id, stat_memo, DateTime::now().to_string()});
    // The file was held a moment ago: the booked retry writes this one too.
    if (retry_pending_soon()) return;
    write_pending("Kesto::StatisticsRepo::add");
}

void StatisticsRepo::write_pending(const char* site) {
    if (pending_.empty()) return;
    try {
        db_.add_all(pending_);
    } catch (const SQLiteException& e) {
        if (!is_busy_store_failure(e.code())) {
            log_store_failure(GuardSite(site), site, e.message() + "（存储文件：" + db_.path() + "）");
            pending_.clear();
            overflow_told_ = false;
            return;
        }
        if (retry_pending_soon()) return;
        const std::weak_ptr<int> alive = alive_;
        retry_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryDelayMs);
        retry_booked_ = post_delayed_to_statistics_thread(
            [this, alive] {
                if (!alive.expired()) retry_pending();
            },
            kRetryDelayMs);
        return;
    } catch (const StoreError& e) {
        log_store_failure(GuardSite(site), site, e.message() + "（存储文件：" + db_.path() + "）");
    }
    pending_.clear();
    overflow_told_ = false;
}

bool StatisticsRepo::retry_pending_soon() const {
    return retry_booked_ && std::chrono::steady_clock::now() < retry_due_ + std::chrono::seconds(30);
}

void StatisticsRepo::retry_pending() {
    {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        retry_booked_ = false;
        write_pending("Kesto::StatisticsRepo::add");
        if (!pending_.empty()) return;
    }
    upload_not_synced();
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
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!retry_pending_soon()) write_pending("Kesto::StatisticsRepo::add");
    return statistics_step(mutex_, db_, "Kesto::StatisticsRepo::get_all_not_synced_and_set", [&] {
        db_.get_all_not_synced(out);
        db_.set_all_not_synced_sending();
    });
}

}  // namespace Kesto
