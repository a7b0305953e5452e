// Checksums, identifiers and usage statistics for the page bridge and the shell.

#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/sha1.h"
#include "model/mexports.h"
#include "model/mexports_internal.h"
#include "model/statistics_repo.h"
#include "model/statistics_upload.h"
#include "storage/model_helpers.h"

namespace MExports {

std::string calc_text_md5(const std::string& text) { return ToLower(CMD5Checksum::GetMD5(text)); }

std::string sha1_of_text(const std::string& text) { return sha1_digest(text); }

std::string make_uuid() { return make_object_id(); }

void add_statistics(const std::string& stat_id, const std::string& memo) {
    enqueue_statistics(stat_id, memo);
    record_statistics();
}

void enqueue_statistics(const std::string& stat_id, const std::string& memo) {
    // Waiting from here on: a quit before the statistics thread gets to it keeps it all the same.
    Kesto::StatisticsRepo::instance().enqueue(stat_id, memo);
}

void record_statistics() {
    const auto record = [] {
        Kesto::StatisticsRepo::instance().write_waiting();
        Kesto::StatisticsRepo::instance().upload_not_synced();
    };
    // On the statistics thread when there is one: a stat.db another process holds then costs
    // that thread its busy waits, never the loop the event came on, where settings saves and
    // other page calls queue behind it.
    if (!post_to_statistics_thread(record)) record();
}

void post_statistics() { Kesto::StatisticsRepo::instance().upload_not_synced(); }

void keep_statistics_before_exit() { Kesto::StatisticsRepo::instance().keep_before_exit(); }

}  // namespace MExports
