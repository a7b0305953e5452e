/*
 * Offers a list of software and runs an entry of it through a shared library loaded at run time.
 * The library answers through callbacks: they set events that end the waits of Reload and Run, and
 * they turn run states and progress into UM_SOFT_DOWNLOAD_EVENT messages for the main window.
 * lock_ covers the library handle and stays held during those waits, so the callbacks don't take
 * it; the poster has its own mutex. Without the library the list is an empty array and Run does
 * nothing.
 */
#include "app/soft_recommend.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/messages/app_message.h"
#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/string_util.h"
#include "base/text_conv.h"

namespace detail {

// The flag keeps the signal, so a callback that fires before Wait begins is not lost. Several
// calls before one Wait count as a single signal.
void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

// True consumes the signal, so one Set releases one Wait. A timeout of zero or less only checks
// whether the signal is already there.
bool AutoResetEvent::Wait(int64_t timeout_ms) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!cv_.wait_for(guard, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                      [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

}  // namespace detail

// The library's functions, each as the member that holds it and the name it is found by.
#define KESTO_SOFT_RECOMMEND_FUNCTIONS(X) \
    X(create, SPCreate)                   \
    X(set_appid, SPSetAppId)              \
    X(set_channel, SPSetChannel)          \
    X(set_dev_id, SPSetDevId)             \
    X(set_language, SPSetLanguage)        \
    X(set_run_as_admin, SPSetRunAsAdmin)  \
    X(set_workdir, SPSetWorkdir)          \
    X(load, SPLoad)                       \
    X(get_soft_count, SPGetSoftCount)     \
    X(get_soft, SPGetSoft)                \
    X(run, SPRun)                         \
    X(destroy, SPDestroy)

// The library's functions; present only when every one of them resolved.
struct SoftRecommendService::Library {
    void* module = nullptr;
// decltype does not evaluate its operand, so the pointer types come from the declarations without
// linking the program to the library.
#define KESTO_SOFT_RECOMMEND_MEMBER(member, name) decltype(&::name) member = nullptr;
    KESTO_SOFT_RECOMMEND_FUNCTIONS(KESTO_SOFT_RECOMMEND_MEMBER)
#undef KESTO_SOFT_RECOMMEND_MEMBER

    static Library* Open(const std::string& path) {
        if (path.empty())
            return nullptr;
        // RTLD_NOW makes unresolved functions of the library fail here rather than at a later
        // call; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded afterwards.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            OutputDebugPrintf("[SoftRecommend] no library: %s\r\n", dlerror());
            return nullptr;
        }
        auto* lib = new Library;
        lib->module = module;
        bool complete = true;
        // A missing name does not stop the binding, so the log shows all that are lacking.
        auto bind = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(module, name));
            if (!slot) {
                OutputDebugPrintf("[SoftRecommend] library lacks %s\r\n", name);
                complete = false;
            }
        };
#define KESTO_SOFT_RECOMMEND_BIND(member, name) bind(lib->member, #name);
        KESTO_SOFT_RECOMMEND_FUNCTIONS(KESTO_SOFT_RECOMMEND_BIND)
#undef KESTO_SOFT_RECOMMEND_BIND
        if (!complete) {
            // None of its functions has been called yet, so the module can still be unloaded here.
            dlclose(module);
            delete lib;
            return nullptr;
        }
        return lib;
    }
};

#undef KESTO_SOFT_RECOMMEND_FUNCTIONS

SoftRecommendService::Options SoftRecommendService::DefaultOptions() {
    Options options;
    options.library_path = WideToUtf8(vbase::CurrentModuleDirectory()) + "/libsoftpr.so";
    return options;
}

SoftRecommendService::SoftRecommendService(Options options)
    : options_(std::move(options)), cached_list_(Json::arrayValue) {
    // The library must be open before the list is read. The cache is passed as its own target:
    // being empty, it goes through Reload and is filled in place, so construction can last as long
    // as the load timeout.
    library_ = Library::Open(options_.library_path);
    GetSoftList(cached_list_);
}

SoftRecommendService::~SoftRecommendService() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (library_) {
        if (handle_)
            library_->destroy(handle_);
        // The module stays loaded: a library thread may still be inside a callback.
        delete library_;
    }
}

void SoftRecommendService::SetMainWindow(Poster poster) {
    std::lock_guard<std::mutex> guard(poster_mutex_);
    main_window_ = std::move(poster);
}

void SoftRecommendService::GetSoftList(Json::Value& list) {
    // An empty cache is not taken as an answer: the call loads again, into the caller's list.
    if (cached_list_.isArray() && !cached_list_.empty()) {
        list = cached_list_;
        return;
    }
    list = Json::Value(Json::arrayValue);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Reload(list);
}

// The caller holds lock_. The previous handle is destroyed first, so at most one exists, and the
// new one is configured before it loads.
void SoftRecommendService::Reload(Json::Value& list) {
    if (!library_)
        return;
    if (handle_)
        library_->destroy(handle_);
    handle_ = library_->create();

    library_->set_appid(handle_, AppIdentity::get_appid().c_str());
    library_->set_channel(handle_, AppIdentity::get_channel().c_str());
    library_->set_dev_id(handle_, AppIdentity::get_device_code().c_str());
    library_->set_language(handle_, 1);
    library_->set_run_as_admin(handle_, 1);

    std::string workdir = AppConfig::instance().get_app_data_dir() + "/soft";
    if (!path_exists(workdir))
        create_path(workdir, true);
    library_->set_workdir(handle_, Utf8ToWide(workdir).c_str());

    // A nonzero result means a callback is awaited. A code of 0 or less does not set the event, so
    // the wait then runs its full time; the count is read either way.
    if (library_->load(handle_, &SoftRecommendService::MyLoadCb, this)) {
        if (!load_event_.Wait(options_.load_timeout_ms))
            load_event_.Reset();
    }

    int32_t count = library_->get_soft_count(handle_);
    for (int32_t i = 0; i < count; ++i) {
        SoftInfo info{};
        library_->get_soft(handle_, i, &info);
        // Building a std::string from a null pointer is undefined, so a missing text becomes "".
        auto text = [](const char* s) { return std::string(s ? s : ""); };
        Json::Value entry(Json::objectValue);
        entry["id"] = Json::Int64(info.id);
        entry["logo"] = text(info.logo);
        entry["name"] = text(info.name);
        entry["appid"] = text(info.appid);
        entry["url"] = text(info.url);
        list.append(entry);
    }
}

// Blocks the caller until a final state arrives or the run timeout passes. Both maxima restart at
// 0, otherwise the progress of a second run would be dropped as already reached.
void SoftRecommendService::Run(int64_t id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    download_maximum_ = 0;
    check_maximum_ = 0;
    if (!library_ || !handle_)
        return;
    if (library_->run(handle_, id, &SoftRecommendService::MyRunCb, this)) {
        if (!run_done_event_.Wait(options_.run_timeout_ms))
            run_done_event_.Reset();
    }
}

int SoftRecommendService::MyLoadCb(int32_t code, void* user) {
    OutputDebugPrintf("[MyLoadCb] %d\r\n", code);
    if (code > 0 && user)
        static_cast<SoftRecommendService*>(user)->load_event_.Set();
    return 1;
}

int SoftRecommendService::MyRunCb(int64_t value, int32_t state, void* user,
                                  const SPRunProgress* progress) {
    auto* self = static_cast<SoftRecommendService*>(user);
    if (!self)
        return 1;
    switch (state) {
    case 1:
        self->PostProgress(1, "正在下载中 %d%%", progress, self->download_maximum_);
        return 1;
    case 2:
        self->PostProgress(2, "正在校正MD5 %d%%", progress, self->check_maximum_);
        return 1;
    default:
        break;
    }
    OutputDebugPrintf("[MyRunCb] %lld %d\r\n", static_cast<long long>(value), state);
    // The state travels as the 32-bit unsigned wParam the page has always seen (-1: 4294967295).
    self->Post(static_cast<uint32_t>(state), 0);
    // The signed state is compared, not the unsigned value posted above: -1 or 3 is posted but
    // leaves Run waiting, while 4 and up release it.
    if (state >= 4) {
        self->run_done_event_.Set();
        self->Post(static_cast<uint32_t>(state), 0);
    }
    return 1;
}

void SoftRecommendService::PostProgress(uint32_t type, const char* format,
                                        const SPRunProgress* progress,
                                        std::atomic<int32_t>& maximum) {
    double percent = 0;
    // A missing progress or a zero total counts as 0 percent. Fractions are cut, so 1 of 3 gives
    // 33.
    if (progress && progress->total != 0)
        percent = std::trunc(static_cast<double>(progress->done) * 100.0 /
                             static_cast<double>(progress->total));
    // Foreign numbers: keep the conversion defined.
    if (!(percent > std::numeric_limits<int32_t>::min()))
        percent = std::numeric_limits<int32_t>::min();
    if (!(percent < std::numeric_limits<int32_t>::max()))
        percent = std::numeric_limits<int32_t>::max();
    int32_t p = static_cast<int32_t>(percent);

    // Lets a value through only if it exceeds the highest so far, even with callbacks on several
    // threads: a failed exchange reloads `seen` and the test is repeated. After 25, a 25 or 20 is
    // dropped; 0 is never posted, as the maximum starts there.
    int32_t seen = maximum.load();
    do {
        if (p <= seen)
            return;
    } while (!maximum.compare_exchange_weak(seen, p));

    char text[64];
    std::snprintf(text, sizeof text, format, p);
    Post(type, static_cast<intptr_t>(app_messages::NewText(text)));
}

// Takes over the payload in `text` (0 for none): with no poster, or when posting fails, it is
// freed here. The poster runs under poster_mutex_, which is not recursive, so it must not call
// SetMainWindow or come back here.
void SoftRecommendService::Post(uint32_t type, intptr_t text) {
    bool posted = false;
    {
        std::lock_guard<std::mutex> guard(poster_mutex_);
        if (main_window_)
            posted = main_window_(UM_SOFT_DOWNLOAD_EVENT, type, text);
    }
    if (!posted)
        app_messages::FreePayloads(UM_SOFT_DOWNLOAD_EVENT, type, text);
}
