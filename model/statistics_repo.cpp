#include "model/statistics_repo.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/date_time.h"
#include "base/logger.h"
#include "model/statistics_upload.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"
#include "storage/store_file.h"
#include "storage/store_guard.h"

// Each step is guarded: a store failure is logged under its site and the step returns false.

namespace Kesto {

namespace {

// One step under the repository's lock, for its whole duration. A store failure is logged once
// under the site, naming the file, and the step answers false; anything else passes to the caller.
template <class Step>
bool statistics_step(std::recursive_timed_mutex& mutex, const StatisticsDB& db, const char* site, Step&& step) {
    std::lock_guard<std::recursive_timed_mutex> hold(mutex);
    try {
        step();
        return true;
    } catch (const StoreError& e) {
        log_store_failure(GuardSite(site), site, e.message() + "（存储文件：" + db.path() + "）");
        return false;
    }
}

constexpr const char* kWaitingSite = "Kesto::StatisticsRepo::keep_before_exit";

std::string waiting_text(const std::vector<StatisticsEvent>& events) {
    Json::Value list(Json::arrayValue);
    for (const StatisticsEvent& event : events) {
        Json::Value item(Json::objectValue);
        item["stat_id"] = event.stat_id;
        item["stat_memo"] = event.stat_memo;
        item["create_time"] = event.create_time;
        list.append(item);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, list);
}

// The events of a side file; false with `damage` when it holds anything else.
bool parse_waiting(const std::string& text, std::vector<StatisticsEvent>& out, std::string& damage) {
    Json::Value list;
    Json::Reader reader;
    if (!reader.parse(text, list)) {
        damage = "not JSON: " + reader.getFormattedErrorMessages();
        return false;
    }
    if (!list.isArray()) {
        damage = "not a list";
        return false;
    }
    for (const Json::Value& item : list) {
        if (!item.isObject() || !item["stat_id"].isString() || !item["stat_memo"].isString() ||
            !item["create_time"].isString()) {
            damage = "an entry that is no event";
            return false;
        }
        out.push_back({item["stat_id"].asString(), item["stat_memo"].asString(), item["create_time"].asString()});
    }
    return true;
}

}  // namespace

StatisticsRepo& StatisticsRepo::instance() {
    // Never freed: send tasks on the "stastics" thread may still reach it while the process ends.
    static StatisticsRepo* const repo = new StatisticsRepo();
    return *repo;
}

StatisticsRepo::StatisticsRepo() { load_waiting_file(); }

StatisticsRepo::StatisticsRepo(const std::string& path) : db_(path) { load_waiting_file(); }

void StatisticsRepo::load_waiting_file() {
    const std::string path = waiting_file_path();
    platform::RemoveStaleTemporaries(path);
    std::string text, damage;
    if (!platform::ReadSettingsText(path, text, damage, kMaxWaitingFileBytes)) {
        if (damage.empty()) return;  // none kept, or set aside unread
    } else {
        std::vector<StatisticsEvent> events;
        if (parse_waiting(text, events, damage)) {
            // The latest ones, and room for the running program's own whatever their number.
            const size_t skipped = events.size() > kMaxPendingEvents ? events.size() - kMaxPendingEvents : 0;
            std::lock_guard<std::mutex> inbox(inbox_);
            pending_.insert(pending_.begin(), events.begin() + static_cast<std::ptrdiff_t>(skipped), events.end());
            kept_ += events.size() - skipped;
            waiting_file_ = true;
            return;
        }
    }
    // Read once only: a copy stays for a look, the file goes.
    platform::KeepDamagedFile(path, damage);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void StatisticsRepo::mirror_waiting_file() {
    const std::string path = waiting_file_path();
    if (pending_.empty()) {
        if (!waiting_file_) return;
        std::error_code error;
        std::filesystem::remove(path, error);
        waiting_file_ = std::filesystem::exists(path, error);
        return;
    }
    errno = 0;
    if (platform::WritePrivateFile(path, waiting_text(pending_))) {
        waiting_file_ = true;
        return;
    }
    const int error_number = errno;
    LogSite("Common", LOG_LEVEL_ERROR, kWaitingSite)
        .write("无法保存等待写入的统计事件：" + path + "（" + std::strerror(error_number) + "）");
}

void StatisticsRepo::clear_sync_flag() {
    statistics_step(mutex_, db_, "Kesto::StatisticsRepo::clear_sync_flag", [&] { db_.clear_sync_flag(); });
}

void StatisticsRepo::add(const std::string& stat_id, const std::string& stat_memo) {
    enqueue(stat_id, stat_memo);
    write_waiting();
}

void StatisticsRepo::enqueue(const std::string& stat_id, const std::string& stat_memo) {
    std::lock_guard<std::mutex> inbox(inbox_);
    if (pending_.size() >= kMaxPendingEvents && kept_ > 0) {
        // An event of an earlier run gives way: the oldest one kept.
        if (!push_out_told_) {
            LogSite("Common", LOG_LEVEL_WARN, "Kesto::StatisticsRepo::add")
                .write("统计事件等待写入的队列已满，丢弃上次运行留下的最早事件（存储文件：" + db_.path() + "）");
            push_out_told_ = true;
        }
        pending_.erase(pending_.begin());
        --kept_;
        ++pushed_out_;
    } else if (pending_.size() >= kMaxPendingEvents) {
        if (!overflow_told_) {
            LogSite("Common", LOG_LEVEL_WARN, "Kesto::StatisticsRepo::add")
                .write("统计事件等待写入的队列已满，丢弃新事件（存储文件：" + db_.path() + "）");
            overflow_told_ = true;
        }
        return;
    }
    pending_.push_back({stat_id, stat_memo, DateTime::now().to_string()});
    // Past the quit's last write no one writes the store: the side file takes the event.
    if (exiting_) mirror_waiting_file();
}

void StatisticsRepo::write_waiting() {
    std::lock_guard<std::recursive_timed_mutex> hold(mutex_);
    // The file was held a moment ago: the booked retry writes the new ones too.
    if (retry_pending_soon()) return;
    write_pending("Kesto::StatisticsRepo::add");
}

void StatisticsRepo::drop_pending(size_t count, size_t pushed_out) {
    std::lock_guard<std::mutex> inbox(inbox_);
    // Kept events that gave way meanwhile were the batch's first ones, and are gone already.
    const size_t gone = std::min(count, pushed_out_ - pushed_out);
    const size_t done = std::min(count - gone, pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    kept_ -= std::min(kept_, done);
    overflow_told_ = false;
    if (waiting_file_) mirror_waiting_file();
}

void StatisticsRepo::keep_before_exit() {
    {
        std::lock_guard<std::mutex> inbox(inbox_);
        exiting_ = true;
    }
    db_.stop_busy_waits();
    {
        std::unique_lock<std::recursive_timed_mutex> hold(mutex_, std::defer_lock);
        // Busy waits end at once now, so whoever holds the lock lets go soon; a free file takes
        // the events at once.
        if (hold.try_lock_for(std::chrono::milliseconds(kExitLockWaitMs))) write_pending(kWaitingSite);
    }
    // Whatever is still waiting (a held file, or an operation that kept the lock) goes to the
    // side file; a write that ends later takes its events out of it again.
    std::lock_guard<std::mutex> inbox(inbox_);
    mirror_waiting_file();
}

void StatisticsRepo::write_pending(const char* site) {
    std::vector<StatisticsEvent> batch;
    bool exiting = false;
    size_t pushed_out = 0;
    {
        std::lock_guard<std::mutex> inbox(inbox_);
        batch = pending_;
        exiting = exiting_;
        pushed_out = pushed_out_;
    }
    if (batch.empty()) return;
    try {
        db_.add_all(batch);
    } catch (const SQLiteException& e) {
        if (!is_busy_store_failure(e.code())) {
            log_store_failure(GuardSite(site), site, e.message() + "（存储文件：" + db_.path() + "）");
            drop_pending(batch.size(), pushed_out);
            return;
        }
        // At the end of the process the side file keeps them instead.
        if (exiting || retry_pending_soon()) return;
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
    drop_pending(batch.size(), pushed_out);
}

bool StatisticsRepo::retry_pending_soon() const {
    return retry_booked_ && std::chrono::steady_clock::now() < retry_due_ + std::chrono::seconds(30);
}

void StatisticsRepo::retry_pending() {
    {
        std::lock_guard<std::recursive_timed_mutex> hold(mutex_);
        retry_booked_ = false;
        write_pending("Kesto::StatisticsRepo::add");
        std::lock_guard<std::mutex> inbox(inbox_);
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
    std::lock_guard<std::recursive_timed_mutex> hold(mutex_);
    if (!retry_pending_soon()) write_pending("Kesto::StatisticsRepo::add");
    return statistics_step(mutex_, db_, "Kesto::StatisticsRepo::get_all_not_synced_and_set", [&] {
        db_.get_all_not_synced(out);
        db_.set_all_not_synced_sending();
    });
}

}  // namespace Kesto
