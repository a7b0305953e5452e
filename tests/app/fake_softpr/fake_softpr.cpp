// A stand-in for the recommendation library, scripted through a text file named by the
// environment variable FAKE_SOFTPR_SCRIPT, read at every SPCreate. Lines:
//   load <result> <code|none> [thread]   SPLoad's result; the code MyLoadCb gets (none: no call)
//   count <n>                            SPGetSoftCount's answer (default: the entries listed)
//   entry <id> <name> <appid> <logo> <url>   "-" for a null text
//   run <result> [thread]                SPRun's result; reports come on another thread with "thread"
//   report <state> <done> <total>        one MyRunCb call, in order
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/softpr_api.h"

namespace {

struct Entry {
    int64_t id;
    std::string name, appid, logo, url;
};
struct Report {
    int32_t state;
    int64_t done, total;
};
// The defaults describe a library that works: without a script, loading succeeds and reports code
// 1 on the calling thread, the list is empty, and a run succeeds without reports.
struct Script {
    int load_result = 1;
    bool load_calls = true;
    int32_t load_code = 1;
    bool load_thread = false;
    bool has_count = false;
    int32_t count = 0;
    std::vector<Entry> entries;
    int run_result = 1;
    bool run_thread = false;
    std::vector<Report> reports;
};

// Guards the counters, the call list and the handle list. A Script needs no lock of its own: it is
// filled before its handle is returned and only read afterwards.
std::mutex g_mutex;
int g_creates = 0;
int g_destroys = 0;
std::vector<std::string> g_calls;
std::vector<std::unique_ptr<Script>> g_handles;

// A missing variable or a file that cannot be opened leaves the defaults in place. Blank lines and
// unknown keys are skipped.
Script* ReadScript() {
    auto* s = new Script;
    const char* path = std::getenv("FAKE_SOFTPR_SCRIPT");
    std::ifstream in(path ? path : "");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "load") {
            std::string code, thread;
            // "load 1 5 thread" returns 1 and passes code 5 from another thread; "load 1 none"
            // returns 1 and never calls back. Without the third word the callback runs on the
            // caller's thread.
            words >> s->load_result >> code >> thread;
            s->load_calls = code != "none";
            if (s->load_calls)
                s->load_code = std::atoi(code.c_str());
            s->load_thread = thread == "thread";
        } else if (key == "count") {
            s->has_count = true;
            words >> s->count;
        } else if (key == "entry") {
            Entry e;
            // Fields are split at white space, so no text can hold a blank; an empty one would
            // shift those after it, which is why "-" stands for null.
            words >> e.id >> e.name >> e.appid >> e.logo >> e.url;
            s->entries.push_back(e);
        } else if (key == "run") {
            std::string thread;
            words >> s->run_result >> thread;
            s->run_thread = thread == "thread";
        } else if (key == "report") {
            Report r;
            words >> r.state >> r.done >> r.total;
            s->reports.push_back(r);
        }
    }
    // An explicit count may differ from the entries listed, which lets a script announce more or
    // fewer than SPGetSoft can deliver.
    if (!s->has_count)
        s->count = static_cast<int32_t>(s->entries.size());
    return s;
}

Script* Get(SPHandle h) { return reinterpret_cast<Script*>(h); }

void Record(const std::string& call) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_calls.push_back(call);
}

// The pointer belongs to the script's string and lives as long as the script, which g_handles
// keeps until the program ends.
const char* Text(const std::string& s) { return s == "-" ? nullptr : s.c_str(); }

}  // namespace

extern "C" {

// Each handle gets a script of its own, so changing the file affects the next SPCreate and not the
// handles already given out.
SPHandle SPCreate() {
    std::lock_guard<std::mutex> guard(g_mutex);
    ++g_creates;
    Script* s = ReadScript();
    g_handles.emplace_back(s);
    return reinterpret_cast<SPHandle>(s);
}
void SPSetAppId(SPHandle, const char* v) { Record(std::string("appid ") + v); }
void SPSetChannel(SPHandle, const char* v) { Record(std::string("channel ") + v); }
void SPSetDevId(SPHandle, const char* v) { Record(std::string("devid ") + v); }
void SPSetLanguage(SPHandle, int32_t v) { Record("language " + std::to_string(v)); }
void SPSetRunAsAdmin(SPHandle, int32_t v) { Record("admin " + std::to_string(v)); }
void SPSetWorkdir(SPHandle, const char16_t* v) {
    std::string narrow;
    for (; v && *v; ++v)
        narrow += static_cast<char>(*v < 128 ? *v : '?');
    Record("workdir " + narrow);
}
int SPLoad(SPHandle h, SPLoadCallback cb, void* user) {
    Script* s = Get(h);
    // A result of 0 means no callback, whatever the code. Without "thread" the callback runs
    // before SPLoad returns, so the caller's state must be ready before the call.
    if (s->load_result && s->load_calls) {
        if (s->load_thread)
            std::thread([=] { cb(s->load_code, user); }).detach();
        else
            cb(s->load_code, user);
    }
    return s->load_result;
}
int32_t SPGetSoftCount(SPHandle h) { return Get(h)->count; }
// An index outside the entries leaves `info` untouched, even when SPGetSoftCount claims more.
void SPGetSoft(SPHandle h, int32_t index, SoftInfo* info) {
    Script* s = Get(h);
    if (index < 0 || index >= static_cast<int32_t>(s->entries.size()))
        return;
    const Entry& e = s->entries[index];
    info->id = e.id;
    info->name = Text(e.name);
    info->appid = Text(e.appid);
    info->logo = Text(e.logo);
    info->url = Text(e.url);
}
int SPRun(SPHandle h, int64_t id, SPRunCallback cb, void* user) {
    Script* s = Get(h);
    Record("run " + std::to_string(id));
    if (!s->run_result)
        return 0;
    // Captures by value, because on a thread of its own this outlives the SPRun call.
    auto play = [=] {
        for (const Report& r : s->reports) {
            // The struct takes the total first, while a script line gives done before total. It
            // lives only during the callback, so a receiver must copy what it wants to keep.
            SPRunProgress progress{r.total, r.done};
            cb(id, r.state, user, &progress);
        }
    };
    if (s->run_thread)
        std::thread(play).detach();
    else
        play();
    return s->run_result;
}
void SPDestroy(SPHandle) {
    std::lock_guard<std::mutex> guard(g_mutex);
    ++g_destroys;  // scripts stay alive: a detached callback thread may still read one
}

// Test access.
int FakeSP_Creates() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_creates;
}
int FakeSP_Destroys() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_destroys;
}
// Handles stay in g_handles, so those created earlier still work after a reset.
void FakeSP_Reset() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_creates = g_destroys = 0;
    g_calls.clear();
}
int FakeSP_CallCount() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return static_cast<int>(g_calls.size());
}
// `i` must be below FakeSP_CallCount(). The text belongs to the list, so copy it before another
// call is recorded or the list is reset.
const char* FakeSP_Call(int i) {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_calls[i].c_str();
}

}  // extern "C"
