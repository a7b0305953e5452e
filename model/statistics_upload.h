#pragma once
// The upload of usage events: Kesto::StatisticsRepo::upload_not_synced takes every unsent event,
// cuts batches of at most 100, builds one JSON body per batch on the calling thread and posts a
// send task per batch to the "stastics" thread. A transfer without transport error deletes its
// batch's rows (the HTTP status is not examined); any other outcome makes them unsent again.
//
// Usage (start routine):
//   static vbase::FrameworkThread stastics("stastics");
//   stastics.Start();
//   set_statistics_thread(&stastics);
//   stastics.message_loop()->Post(post_app_running_statistic);
//
// The endpoint is "http://<origin>/api/request"; the origin (host, optionally ":port") is the
// setting "statistics_origin", by default kDefaultStatisticsHost on port 8972.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "model/statistics_db.h"

namespace vbase {
class FrameworkThread;
}

namespace Kesto {
class StatisticsRepo;
}

inline constexpr const char* kStatisticsOriginSetting = "statistics_origin";
inline constexpr const char* kDefaultStatisticsHost = "stat.kesto.app";
inline constexpr int kDefaultStatisticsPort = 8972;
inline constexpr const char* kStatisticsPath = "/api/request";
// Most records in one request body.
inline constexpr size_t kStatisticsBatchSize = 100;
// Most reply bytes kept for the trace; the rest is read and dropped.
inline constexpr size_t kStatisticsReplyLimit = 64 * 1024;

// The process-wide "stastics" thread: none until the start routine sets it; never cleared.
vbase::FrameworkThread* statistics_thread();
void set_statistics_thread(vbase::FrameworkThread* thread);

// Posts `task` to the "stastics" thread; false when there is none (or its loop is gone), and
// the task is then dropped.
bool post_to_statistics_thread(std::function<void()> task);

// Posts `task` to run on the "stastics" thread after `delay_ms`; false when there is no such
// thread (the task is then dropped).
bool post_delayed_to_statistics_thread(std::function<void()> task, int delay_ms);

// "http://" + origin + "/api/request"; an origin without a port gets ":8972".
std::string statistics_url();

// The start-up task on "stastics": makes the store ready (events a previous run left being sent
// become unsent), records "The application is running." and uploads.
void post_app_running_statistic();

// Hands a batch to PostOneStatistics (one record) or PostMultiStatistics (two or more); an
// empty batch does nothing. The send tasks report to `repo` (the process-wide repository when
// none is given), which must outlive them.
void StatisticsUploader(const std::vector<StatisticsRecord>& batch,
                        Kesto::StatisticsRepo* repo = nullptr);
void PostOneStatistics(const StatisticsRecord& record, Kesto::StatisticsRepo* repo = nullptr);
void PostMultiStatistics(const std::vector<StatisticsRecord>& batch,
                         Kesto::StatisticsRepo* repo = nullptr);

// The request body of a batch: {"appid", "channel", "params"}, where "params" is the record's
// object for one record and an array of them for more.
Json::Value statistics_body(const std::vector<StatisticsRecord>& batch);
Json::Value statistics_record_object(const StatisticsRecord& record);

// POSTs `body` as JSON to `url`; the reply is appended to `reply`. Returns the libcurl result
// (0: a reply arrived without transport error). Connect time-out 3 s, whole transfer 5 s.
int http_post_json(const std::string& url, const std::string& body, std::string& reply);
// The reply collector: appends the block to the text at `userdata` (at most
// kStatisticsReplyLimit bytes kept) and reports it all consumed; without data or text it
// returns -1, which ends the transfer with a write error.
size_t statistics_write_callback(char* data, size_t size, size_t count, void* userdata);

// The operating-system text of the records.
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};
// The running system's Windows version; all zero where there is none (as here), which makes
// the text "". Read once, and again while its major version is 0.
OsVersion query_os_version();
// The code of a version: 1 2k, 2/4 xp, 8 vista, 16 "7", 32/64 "8", 128 "10", 256 "11", else 0.
int os_version_code(const OsVersion& version);
// The name of the code followed by "64" (32-bit process on a 64-bit system) or "32"; "2k" and
// the empty name get no suffix.
std::u16string os_system_code(const OsVersion& version, bool wow64);
// For the running process.
std::u16string os_system_code();
