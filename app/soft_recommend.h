#pragma once
// Recommended software for the main page, through the recommendation library.
//
// The main window owns one service, built on the UI thread; the page functions use it from
// "softRecommendTaskThread". Without the library (or with one lacking a function) the list is
// empty at once and a run ends at once.
//
//   SoftRecommendService service;                 // loads and caches the list
//   service.SetMainWindow(poster);                 // progress messages go there
//   Json::Value list; service.GetSoftList(list);   // [{"appid","id","logo","name","url"}, ...]
//   service.Run(id);                               // waits for a final state (or ten minutes)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <json/value.h>

#include "app/softpr_api.h"

namespace detail {

// An auto-reset event: one waiter wakes per Set; a timed-out wait leaves it unsignalled.
class AutoResetEvent {
public:
    void Set();
    // True when signalled within `timeout_ms`.
    bool Wait(int64_t timeout_ms);
    void Reset();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace detail

class SoftRecommendService {
public:
    // Posts one message to the main window; false when it could not be posted (the payload is
    // then freed by the service).
    using Poster = std::function<bool(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

    struct Options {
        std::string library_path;           // "" or a missing file: no library
        int64_t load_timeout_ms = 60000;
        int64_t run_timeout_ms = 600000;
    };
    // "libsoftpr.so" beside the executable, the Part's time-outs.
    static Options DefaultOptions();

    explicit SoftRecommendService(Options options = DefaultOptions());
    ~SoftRecommendService();
    SoftRecommendService(const SoftRecommendService&) = delete;
    SoftRecommendService& operator=(const SoftRecommendService&) = delete;

    void SetMainWindow(Poster poster);

    // The cached list when the construction found entries; otherwise a fresh load (a new library
    // handle each time) into `list` only.
    void GetSoftList(Json::Value& list);

    // Runs one entry and waits for its final state, at most the run time-out.
    void Run(int64_t id);

private:
    struct Library;

    static int MyLoadCb(int32_t code, void* user);
    static int MyRunCb(int64_t value, int32_t state, void* user, const SPRunProgress* progress);

    void Reload(Json::Value& list);
    void PostProgress(uint32_t type, const char* format, const SPRunProgress* progress,
                      std::atomic<int32_t>& maximum);
    void Post(uint32_t type, intptr_t text);

    Options options_;
    detail::AutoResetEvent load_event_;
    detail::AutoResetEvent run_done_event_;
    std::atomic<int32_t> download_maximum_{0};
    std::atomic<int32_t> check_maximum_{0};
    std::recursive_mutex lock_;
    SPHandle handle_ = 0;
    std::mutex poster_mutex_;
    Poster main_window_;
    Json::Value cached_list_;
    Library* library_ = nullptr;  // null: no library
};
