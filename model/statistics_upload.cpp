/*
 * Turns unsent usage events into JSON requests and posts them over HTTP from a dedicated thread.
 * An upload takes rows from the repository, which marks them as being sent, cuts them into batches
 * and builds each body on the calling thread. One task per batch then runs on the registered
 * thread, performs the request and reports the ids back: deleted after success, unsent again after
 * failure. The thread pointer is shared state and has to be registered before anything can be
 * posted; the same posting helpers carry the repository's delayed write retry.
 */
#include "model/statistics_upload.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <sys/socket.h>

#include "base/debug_output.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "base/sys_util.h"
#include "base/text_conv.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"

namespace {

// Not owned here. Atomic because any thread may post while another registers or clears the
// pointer; null makes both post functions return false.
std::atomic<vbase::FrameworkThread*> g_statistics_thread{nullptr};

Kesto::StatisticsRepo& repo_or_instance(Kesto::StatisticsRepo* repo) {
    return repo ? *repo : Kesto::StatisticsRepo::instance();
}

std::string current_user_uuid() {
    // A "uuid" that is no text: none.
    try {
        const std::function<Json::Value()>& user_record = current_model_settings().user_record;
        const Json::Value record = user_record ? user_record() : Json::Value();
        // find() takes a key range, so "uuid" + 4 leaves out the terminating NUL, and it returns
        // null when the key is missing. An object or array under the key makes asString() throw,
        // which ends as the empty string below.
        const Json::Value* uuid = record.find("uuid", "uuid" + 4);
        return uuid ? uuid->asString() : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string soft_version() {
    return GetFileVersionString(WideToAnsi(vbase::ModuleFilePath()), "FileVersion");
}

// Posts one send task to "stastics". Without the thread (or once its loop is gone) nothing is
// sent: the rows stay at sync 1 until the next start clears them.
void post_send_task(std::string body, std::vector<int> ids, bool multi,
                    Kesto::StatisticsRepo* repo) {
    // The task owns its body and ids because it runs after the caller has returned. The repository
    // travels as a raw pointer, so it has to outlive the task; null selects the process-wide one
    // when the task runs.
    post_to_statistics_thread([body = std::move(body), ids = std::move(ids), multi, repo] {
        std::string reply;
        const int result = http_post_json(statistics_url(), body, reply);
        if (multi) {
            OutputDebugPrintf("PostMultiStatistics result code: %d\n", result);
            OutputDebugPrintf("PostMultiStatistics result string: %s\n", reply.c_str());
        } else {
            OutputDebugPrintf("PostOneStatistics result code: %d\n", result);
            OutputDebugPrintf("PostOneStatistics result string: %s\n", reply.c_str());
        }
        Kesto::StatisticsRepo& target = repo_or_instance(repo);
        // 0 is CURLE_OK. Any other code, a timeout for example, puts the rows back to unsent, so a
        // later upload_not_synced() takes them again.
        if (result == 0) {
            target.del(ids);
        } else {
            target.reset_sync(ids);
        }
    });
}

}  // namespace

vbase::FrameworkThread* statistics_thread() { return g_statistics_thread.load(); }

// False means the task was not queued and will never run. The proxy is held by shared_ptr for the
// duration of the post.
bool post_to_statistics_thread(std::function<void()> task) {
    vbase::FrameworkThread* thread = statistics_thread();
    if (!thread) return false;
    vbase::MessageLoop* loop = thread->message_loop();
    if (!loop) return false;
    std::shared_ptr<vbase::MessageLoopProxy> proxy = loop->proxy();
    return proxy && proxy->PostTask(std::move(task));
}

// The repository stores this result as its booked-retry flag: false leaves no retry booked, so its
// next operation writes the waiting events itself.
bool post_delayed_to_statistics_thread(std::function<void()> task, int delay_ms) {
    vbase::FrameworkThread* thread = statistics_thread();
    if (!thread) return false;
    vbase::MessageLoop* loop = thread->message_loop();
    if (!loop) return false;
    std::shared_ptr<vbase::MessageLoopProxy> proxy = loop->proxy();
    return proxy && proxy->PostDelayedTask(std::move(task), vbase::TimeDelta::OfMilliseconds(delay_ms));
}

void set_statistics_thread(vbase::FrameworkThread* thread) { g_statistics_thread.store(thread); }

std::string statistics_url() {
    std::string origin = setting_text(current_model_settings().statistics_origin);
    if (origin.empty()) origin = kDefaultStatisticsHost;
    // A port follows the last ':' that is not inside an IPv6 literal's brackets.
    const size_t bracket = origin.rfind(']');
    // "[::1]" has its last ':' at 2, before the ']' at 4, so the default port is appended. In
    // "[::1]:8080" the last ':' is at 5, past the bracket, and the origin stays as it is. A plain
    // host without ':' gets the port too.
    const size_t colon = origin.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
        origin += ":" + std::to_string(kDefaultStatisticsPort);
    }
    return "http://" + origin + kStatisticsPath;
}

// Meant for start-up, before any upload: clearing the flags while sends are in flight would make
// their rows unsent and have them sent a second time. The clear also comes before the upload
// because only unsent rows are taken.
void post_app_running_statistic() {
    Kesto::StatisticsRepo& repo = Kesto::StatisticsRepo::instance();
    // Events a previous run left being sent are sent again.
    repo.clear_sync_flag();
    repo.add("45D2262C-1F0E-4DD1-A3FE-E03512D93066", "The application is running.");
    repo.upload_not_synced();
}

void Kesto::StatisticsRepo::upload_not_synced() {
    {
        // The file is held: the booked retry uploads once it has written the waiting events.
        std::lock_guard<std::recursive_timed_mutex> hold(mutex_);
        if (retry_pending_soon()) return;
    }
    // The lock was released after the check above; take_unsent() takes it again, writes waiting
    // events first, then reads and marks under one hold. Building and posting the requests happens
    // outside the lock.
    std::vector<StatisticsRecord> rows;
    // Rows read before a failure were not marked: sending them could put them in flight twice.
    if (!take_unsent(rows) || rows.empty()) return;
    if (rows.size() <= kStatisticsBatchSize) {
        StatisticsUploader(rows, this);
        return;
    }
    std::vector<StatisticsRecord> batch;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Flushes before adding row i, so a batch never exceeds the limit. With a limit of 100 and
        // 250 rows, it flushes at i = 100 and i = 200, and the last 50 go out after the loop. The
        // i != 0 test keeps the first round from flushing an empty batch.
        if (i != 0 && i % kStatisticsBatchSize == 0) {
            StatisticsUploader(batch, this);
            batch.clear();
        }
        batch.push_back(std::move(rows[i]));
    }
    if (!batch.empty()) StatisticsUploader(batch, this);
}

void StatisticsUploader(const std::vector<StatisticsRecord>& batch, Kesto::StatisticsRepo* repo) {
    if (batch.empty()) return;
    if (batch.size() == 1) {
        PostOneStatistics(batch.front(), repo);
    } else {
        PostMultiStatistics(batch, repo);
    }
}

void PostOneStatistics(const StatisticsRecord& record, Kesto::StatisticsRepo* repo) {
    // The braces make a one-element vector, for which statistics_body() writes "params" as a
    // single object instead of an array.
    const std::string body = styled_json(statistics_body({record}));
    OutputDebugPrintf("添加发送任务到统计专用线程，发送统计数据1条，id = %d\n", record.id);
    post_send_task(body, {record.id}, false, repo);
}

void PostMultiStatistics(const std::vector<StatisticsRecord>& batch, Kesto::StatisticsRepo* repo) {
    // The ids travel beside the body, which does not contain them, so that the task can delete or
    // reset exactly these rows.
    std::vector<int> ids;
    ids.reserve(batch.size());
    for (const StatisticsRecord& record : batch) ids.push_back(record.id);
    const std::string body = styled_json(statistics_body(batch));
    OutputDebugPrintf("添加发送任务到统计专用线程，统计数据条数:%d\n", static_cast<int>(batch.size()));
    post_send_task(body, std::move(ids), true, repo);
}

Json::Value statistics_record_object(const StatisticsRecord& record) {
    Json::Value object(Json::objectValue);
    object["systemcode"] = WideToAnsi(os_system_code());
    object["statisticalid"] = record.stat_id;
    object["statisticalmemo"] = record.stat_memo;
    object["create_time"] = record.create_time;
    Json::Value extinfo(Json::objectValue);
    // Read while the request is built: stat.db stores neither user nor version, so an event left
    // from an earlier run carries the values of the moment of upload.
    extinfo["user_uuid"] = current_user_uuid();
    extinfo["soft_version"] = soft_version();
    object["extinfo"] = extinfo;
    return object;
}

Json::Value statistics_body(const std::vector<StatisticsRecord>& batch) {
    Json::Value body(Json::objectValue);
    body["appid"] = setting_text(current_model_settings().app_id);
    body["channel"] = setting_text(current_model_settings().app_channel);
    if (batch.size() == 1) {
        body["params"] = statistics_record_object(batch.front());
    } else {
        Json::Value params(Json::arrayValue);
        for (const StatisticsRecord& record : batch) params.append(statistics_record_object(record));
        body["params"] = params;
    }
    return body;
}


size_t statistics_write_callback(char* data, size_t size, size_t count, void* userdata) {
    // A return value other than the byte count makes libcurl abort the transfer with a write
    // error.
    if (!data || !userdata) return static_cast<size_t>(-1);
    std::string* reply = static_cast<std::string*>(userdata);
    const size_t bytes = size * count;
    if (reply->size() < kStatisticsReplyLimit) {
        // Beyond the limit the reply is cut but still reported as consumed, so a long reply does
        // not fail the request. With room for 10 bytes and a chunk of 16, 10 are appended and 16
        // returned.
        reply->append(data, std::min(bytes, kStatisticsReplyLimit - reply->size()));
    }
    return bytes;
}

int http_post_json(const std::string& url, const std::string& body, std::string& reply) {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    const std::string fields = body;  // must live until the handle is cleaned up
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying and, as no size is set, measures the body with
    // strlen().
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, fields.c_str());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, statistics_write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Keeps libcurl from using signals for its timeouts, which is needed when requests run outside
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Close-on-exec: the processes the program starts never hold its connections.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION,
                     +[](void*, curlsocktype, curl_sockaddr* a) -> curl_socket_t {
                         // The flag is set in the same call that creates the socket, leaving no
                         // gap in which another thread could fork and exec. A failed socket()
                         // gives -1, which libcurl reads as no socket.
                         return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
                     });
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 3L);
    // Covers the whole request, including the 3 seconds allowed for connecting, so one batch
    // occupies the sending thread for about 5 seconds at most.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode result = curl_easy_perform(curl);
    // Freed only after the transfer, because libcurl uses the list without copying it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return static_cast<int>(result);
}

OsVersion query_os_version() {
    // There is no Windows version to ask for: the record stays zero, and the query is simply
    // repeated while the major version is 0, as it would be after a failed read.
    static std::mutex lock;
    static OsVersion version;
    std::lock_guard<std::mutex> hold(lock);
    return version;
}

int os_version_code(const OsVersion& version) {
    // Major and minor fold into one number: 6.1 gives 61 and returns 16, 10.0 gives 100. This
    // needs a minor below 10. For 10.0 the build decides: 19045 returns 128, 22000 returns 256.
    switch (version.major * 10 + version.minor) {
        case 50: return 1;
        case 51: return 2;
        case 52: return 4;
        case 60: return 8;
        case 61: return 16;
        case 62: return 32;
        case 63: return 64;
        case 64: return 128;
        case 100: return version.build < 22000 ? 128 : 256;
        default: return 0;
    }
}

// Version 6.1 with wow64 set gives code 16 and "764"; without it, "732". Codes 2 and 4 share a
// name, as do 32 and 64. Code 1 returns without a suffix, and an unknown version gives the empty
// string.
std::u16string os_system_code(const OsVersion& version, bool wow64) {
    std::u16string name;
    switch (os_version_code(version)) {
        case 1: return u"2k";
        case 2:
        case 4: name = u"xp"; break;
        case 8: name = u"vista"; break;
        case 16: name = u"7"; break;
        case 32:
        case 64: name = u"8"; break;
        case 128: name = u"10"; break;
        case 256: name = u"11"; break;
        default: return u"";
    }
    return name + (wow64 ? u"64" : u"32");
}

// The zero version maps to code 0, so the result is empty and "systemcode" is sent as an empty
// text.
std::u16string os_system_code() {
    // A 32-bit process on a 64-bit Windows has no counterpart here.
    return os_system_code(query_os_version(), false);
}
