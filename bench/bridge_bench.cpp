// The page-function frame's cost, four ways per function in one run:
//   Direct      the MExports operation alone;
//   FrameInline handler, worker body and reply on thread 0 itself (its own loop drained at once);
//   RealHops    handler on thread 0, work on a real "noteasio" thread, reply back on thread 0;
//   BareRoundTrip  an empty post to that worker and back to thread 0 (the hop baseline).
// Aims: FrameInline - Direct <= 10 us; RealHops - FrameInline <= 1.5 x BareRoundTrip (read it
// from the *_Interleaved benchmarks' "hops_over_bare", which run the paths call by call).
// Functions on a store the program uses on its worker alone (the notes group, the drop list) run
// Direct and FrameInline on that worker too (worker_paths); their *_Cold cases time each path
// on a worker that has slept.
// Also the reply writer beside Json::StyledWriter on the same ~1 MB value (1,000 notes).
//
// The whole run happens inside a task on the process's main thread registered as thread 0.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "app/transfers/browser_transfers.h"
#include "base/base64.h"
#include "base/framework_thread.h"
#include "base/md5.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "bench/bench_home.h"
#include "bench/bill_book.h"
#include "bench/bench_host.h"
#include "bench/null_window.h"
#include "bench/thread_zero_run.h"
#include "bridge/bill_group.h"
#include "bridge/clock_group.h"
#include "bridge/find_group.h"
#include "bridge/host.h"
#include "bridge/login_group.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "bridge/todo_group.h"
#include "browser/common/request_sign.h"
#include "browser/services/text_cipher.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/heap_policy.h"
#include "storage/record_clock.h"
#include "storage/note_db.h"
#include "storage/record_note.h"
#include "storage/resource_db.h"
#include "storage/record_todo.h"
#include "storage/sqlite_db.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/model_settings.h"

namespace {

std::mutex g_drop_lock;
std::vector<std::string> g_dropped;  // the window's dropped-file list

class NoWindow : public kesto::bench::NullMainWindow {
public:
    // As the main window does: the list is swapped out under the lock.
    std::vector<std::string> TakeDroppedFiles() override {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        std::vector<std::string> out;
        out.swap(g_dropped);
        return out;
    }
};

// Thread 0's own loop for the UI; `worker` (when set) for every other loop.
class BenchHost : public kesto::bench::WorkerHost<NoWindow> {
public:
    using WorkerHost::WorkerHost;
    // The QQ/WeChat window's functions run as in a binding window.
    bridge::QQWechatWindowPort* qq_wechat_window() override { return &binding_; }

private:
    struct BindingWindow : bridge::QQWechatWindowPort {
        Kind kind() override { return Kind::kBinding; }
        void CloseWindow() override {}
    } binding_;
};

// Runs thread 0's tasks until `done`, giving the processor away while there are none.
void run_until(const std::atomic<bool>& done) {
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    while (!done.load(std::memory_order_acquire))
        if (!loop->DoWork()) std::this_thread::yield();
}

vbase::FrameworkThread* g_worker = nullptr;
clockid_t g_worker_clock;  // the worker thread's CPU clock

// Microseconds of CPU time `clock` has counted.
double cpu_us(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void call_function(benchmark::State& state, BenchHost& host, const char* name,
                   const std::string& params) {
    const vux_comp::NativeFunction& fn = host.function(name);
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    for (auto _ : state) {
        done = false;
        fn(params, reply);
        run_until(done);
    }
}

using GroupFn = void (*)(bridge::Registrar&, bridge::Host&);

void frame_inline(benchmark::State& state, const char* name, const std::string& params,
                  GroupFn group = bridge::RegisterKestoFunctions) {
    BenchHost host(nullptr);
    group(host, host);
    call_function(state, host, name, params);
}

void real_hops(benchmark::State& state, const char* name, const std::string& params,
               GroupFn group = bridge::RegisterKestoFunctions) {
    BenchHost host(g_worker->message_loop()->proxy());
    group(host, host);
    call_function(state, host, name, params);
}

const std::string kHostParams = R"({"host":"a.com:443"})";

void BM_SetHost_Direct(benchmark::State& state) {
    for (auto _ : state) {
        ModelError error;
        benchmark::DoNotOptimize(MExports::set_host("a.com:443", error));
    }
}
void BM_SetHost_FrameInline(benchmark::State& state) { frame_inline(state, "set_host", kHostParams); }
void BM_SetHost_RealHops(benchmark::State& state) { real_hops(state, "set_host", kHostParams); }

void BM_ResourceDir_Direct(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(MExports::get_app_resource_dir());
}
void BM_ResourceDir_FrameInline(benchmark::State& state) {
    frame_inline(state, "kesto_get_app_resource_dir", "{}");
}
void BM_ResourceDir_RealHops(benchmark::State& state) {
    real_hops(state, "kesto_get_app_resource_dir", "{}");
}

void BM_BareRoundTrip(benchmark::State& state) {
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    for (auto _ : state) {
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
    }
}

BENCHMARK(BM_SetHost_Direct);
BENCHMARK(BM_SetHost_FrameInline);
BENCHMARK(BM_SetHost_RealHops);
BENCHMARK(BM_ResourceDir_Direct);
BENCHMARK(BM_ResourceDir_FrameInline);
BENCHMARK(BM_ResourceDir_RealHops);
BENCHMARK(BM_BareRoundTrip);

// ---- to-do group: lists of 1,000 and 10,000 records, and one record by id ----------------------

// A user of its own per size, holding `count` templates, categories, tags and to-dos (written
// once, in one transaction); the notes benchmarks' user comes back at the end of the scope.
class TodoUser {
public:
    explicit TodoUser(int count) {
        MExports::set_user_id("bench-todo-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<TodoDB> db = model_instance()->stores()->todo_db;
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            TodoTemplateObj tmpl;
            tmpl.id = "bench-t-" + n;
            tmpl.name = "模板 template " + n;
            tmpl.content = "内容 content of the template " + n;
            tmpl.usn = i;
            tmpl.tags = {"bench-g-1", "bench-g-2"};
            db->insert_template(tmpl);
            TodoFolderObj folder;
            folder.id = "bench-f-" + n;
            folder.name = "分类 category " + n;
            folder.usn = i;
            folder.create_time = folder.modify_time = 1700000000 + i;
            db->insert_folder(folder);
            KestoTagObj tag;
            tag.id = "bench-g-" + n;
            tag.name = "标签 tag " + n;
            tag.usn = i;
            tag.create_time = tag.modify_time = tag.last_use_time = 1700000000 + i;
            db->insert_tag(tag);
            TodoObj todo;
            todo.id = "bench-d-" + n;
            todo.name = "待办 to-do " + n;
            todo.parent_id = "0000000000000000";
            todo.template_ = "";
            todo.tags = {"bench-g-1"};
            todo.content = "内容 content of the to-do " + n;
            todo.resources = R"([{"resource_id":"bench-r-)" + n + R"("}])";
            todo.del_parent_id = "";
            todo.priority = i % 4;
            todo.end_time = 1700000000 + i;
            todo.notice_interval = 0;
            todo.usn = i;
            todo.create_time = todo.modify_time = 1700000000 + i;
            db->insert_todo(todo);
        }
        batch.commit();
    }
    ~TodoUser() { MExports::set_user_id("bench"); }
};

void run_todo(benchmark::State& state, bool hops, const char* name, const std::string& params) {
    BenchHost host(hops ? g_worker->message_loop()->proxy() : nullptr);
    bridge::RegisterXTodoFunctions(host, host);
    call_function(state, host, name, params);
}

template <class Record, bool (*Op)(bool, std::vector<Record>&, ModelError&)>
void BM_TodoList_Direct(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<Record> records;
        ModelError error;
        benchmark::DoNotOptimize(Op(false, records, error));
    }
}
void BM_TodoTemplates_RealHops(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, true, "xtodo_find_all_template", "{}");
}
void BM_TodoCategories_RealHops(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, true, "xtodo_find_all_category", "{}");
}
void BM_TodoTags_RealHops(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, true, "xtodo_find_all_tags", "{}");
}

const std::string kTemplateIdParams = R"({"id":"bench-t-0"})";
void BM_TodoTemplateById_Direct(benchmark::State& state) {
    TodoUser user(1000);
    for (auto _ : state) {
        TodoTemplateObj tmpl;
        ModelError error;
        benchmark::DoNotOptimize(MExports::templates_find_one("bench-t-0", tmpl, error));
    }
}
void BM_TodoTemplateById_FrameInline(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, false, "xtodo_find_one_template_by_id", kTemplateIdParams);
}
void BM_TodoTemplateById_RealHops(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, true, "xtodo_find_one_template_by_id", kTemplateIdParams);
}

// Direct, frame inline, real hops and a bare round trip, call by call, so that a busy machine
// weighs on each alike. Counters: the mean of each path, "inline_over_direct_us" (aim <= 10) and
// "hops_over_bare" = (hops - inline) / bare (aim <= 1.5). `before_each` runs ahead of each path,
// untimed (a state the call consumes is made again).
template <class Direct, class Before = void (*)()>
void interleaved(benchmark::State& state, GroupFn group, const char* name,
                 const std::string& params, Direct direct, Before before_each = [] {}) {
    BenchHost inline_host(nullptr);
    BenchHost real_host(g_worker->message_loop()->proxy());
    group(inline_host, inline_host);
    group(real_host, real_host);
    const vux_comp::NativeFunction& inline_fn = inline_host.function(name);
    const vux_comp::NativeFunction& real_fn = real_host.function(name);
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration times[4] = {};
    // Each hop path follows a thread-0-only path of about the same length, so the worker has
    // idled alike before the real hops and before the bare round trip.
    for (auto _ : state) {
        before_each();
        const auto t0 = Clock::now();
        direct();
        const auto t1 = Clock::now();
        before_each();
        const auto t1b = Clock::now();
        done = false;
        real_fn(params, reply);
        run_until(done);
        const auto t2 = Clock::now();
        before_each();
        const auto t2b = Clock::now();
        done = false;
        inline_fn(params, reply);
        run_until(done);
        const auto t3 = Clock::now();
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
        const auto t4 = Clock::now();
        times[0] += t1 - t0;
        times[2] += t2 - t1b;
        times[1] += t3 - t2b;
        times[3] += t4 - t3;
    }
    double ns[4];
    for (int i = 0; i < 4; ++i)
        ns[i] = std::chrono::duration<double, std::nano>(times[i]).count() /
                static_cast<double>(state.iterations());
    state.counters["direct_ns"] = ns[0];
    state.counters["inline_ns"] = ns[1];
    state.counters["real_hops_ns"] = ns[2];
    state.counters["bare_ns"] = ns[3];
    state.counters["inline_over_direct_us"] = (ns[1] - ns[0]) / 1000.0;
    state.counters["hops_over_bare"] = (ns[2] - ns[1]) / ns[3];
}

void BM_SetHost_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterKestoFunctions, "set_host", kHostParams, [] {
        ModelError error;
        benchmark::DoNotOptimize(MExports::set_host("a.com:443", error));
    });
}

void BM_TodoTemplateById_Interleaved(benchmark::State& state) {
    TodoUser user(1000);
    interleaved(state, bridge::RegisterXTodoFunctions, "xtodo_find_one_template_by_id",
                kTemplateIdParams, [] {
                    TodoTemplateObj tmpl;
                    ModelError error;
                    benchmark::DoNotOptimize(MExports::templates_find_one("bench-t-0", tmpl, error));
                });
}

const std::string kTodoIdParams = R"({"id":"bench-d-0"})";
void BM_TodoItemById_Direct(benchmark::State& state) {
    TodoUser user(1000);
    for (auto _ : state) {
        TodoObj todo;
        ModelError error;
        benchmark::DoNotOptimize(MExports::todo_item_find_one("bench-d-0", todo, error));
    }
}
void BM_TodoItemById_FrameInline(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, false, "xtodo_find_one_todo_item_by_id", kTodoIdParams);
}
void BM_TodoItemById_RealHops(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, true, "xtodo_find_one_todo_item_by_id", kTodoIdParams);
}
void BM_TodoItemById_Interleaved(benchmark::State& state) {
    TodoUser user(1000);
    interleaved(state, bridge::RegisterXTodoFunctions, "xtodo_find_one_todo_item_by_id",
                kTodoIdParams, [] {
                    TodoObj todo;
                    ModelError error;
                    benchmark::DoNotOptimize(MExports::todo_item_find_one("bench-d-0", todo, error));
                });
}

void BM_TodoItems_Direct(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<TodoObj> todos;
        ModelError error;
        benchmark::DoNotOptimize(MExports::todo_item_find_all(false, todos, error));
    }
}
void BM_TodoItems_FrameInline(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, false, "xtodo_find_all_todo_item", "{}");
}
void BM_TodoItems_RealHops(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, true, "xtodo_find_all_todo_item", "{}");
}
// Every seeded to-do is due inside the range.
const std::string kTimeRangeParams = R"({"btime":"1600000000","etime":"1800000000"})";
void BM_TodoTimeRange_Direct(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<TodoObj> todos;
        ModelError error;
        benchmark::DoNotOptimize(MExports::todo_item_find_all_from_time_range(
            todos, "1600000000", "1800000000", error));
    }
}
void BM_TodoTimeRange_RealHops(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, true, "find_all_todo_item_from_time", kTimeRangeParams);
}

// A list through the real hops beside its direct call, call by call, so that a busy machine
// weighs on both alike. Counters: the mean of each (ms) and "hops_over_direct" (aim <= 2.0).
template <class Direct>
void list_interleaved(benchmark::State& state, GroupFn group, const char* name,
                      const std::string& params, Direct direct) {
    BenchHost host(g_worker->message_loop()->proxy());
    group(host, host);
    const vux_comp::NativeFunction& fn = host.function(name);
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration direct_time{}, hops_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        direct();
        const auto t1 = Clock::now();
        done = false;
        fn(params, reply);
        run_until(done);
        const auto t2 = Clock::now();
        direct_time += t1 - t0;
        hops_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double direct_ms = std::chrono::duration<double, std::milli>(direct_time).count() / n;
    const double hops_ms = std::chrono::duration<double, std::milli>(hops_time).count() / n;
    state.counters["direct_ms"] = direct_ms;
    state.counters["hops_ms"] = hops_ms;
    state.counters["hops_over_direct"] = hops_ms / direct_ms;
}

void BM_TodoItems_Interleaved(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    list_interleaved(state, bridge::RegisterXTodoFunctions, "xtodo_find_all_todo_item", "{}", [] {
        std::vector<TodoObj> todos;
        ModelError error;
        benchmark::DoNotOptimize(MExports::todo_item_find_all(false, todos, error));
    });
}
void BM_TodoTimeRange_Interleaved(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    list_interleaved(state, bridge::RegisterXTodoFunctions, "find_all_todo_item_from_time",
                     kTimeRangeParams, [] {
                         std::vector<TodoObj> todos;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::todo_item_find_all_from_time_range(
                             todos, "1600000000", "1800000000", error));
                     });
}

BENCHMARK(BM_SetHost_Interleaved);
BENCHMARK(BM_TodoItems_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTimeRange_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTemplateById_Interleaved);
BENCHMARK(BM_TodoItemById_Direct);
BENCHMARK(BM_TodoItemById_FrameInline);
BENCHMARK(BM_TodoItemById_RealHops);
BENCHMARK(BM_TodoItemById_Interleaved);
BENCHMARK(BM_TodoItems_Direct)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoItems_FrameInline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoItems_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTimeRange_Direct)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTimeRange_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTemplateById_Direct);
BENCHMARK(BM_TodoTemplateById_FrameInline);
BENCHMARK(BM_TodoTemplateById_RealHops);
BENCHMARK(BM_TodoList_Direct<TodoTemplateObj, MExports::templates_find_all>)
    ->Name("BM_TodoTemplates_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTemplates_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoList_Direct<TodoFolderObj, MExports::category_find_all>)
    ->Name("BM_TodoCategories_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoCategories_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoList_Direct<KestoTagObj, MExports::tags_find_all>)
    ->Name("BM_TodoTags_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_TodoTags_FrameInline(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, false, "xtodo_find_all_tags", "{}");
}
BENCHMARK(BM_TodoTags_FrameInline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTags_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 1,000 notes of ~1 KB (titles and content with Chinese text, so most bytes are escaped).
const Json::Value& notes_value() {
    static const Json::Value value = [] {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < 1000; ++i) {
            Kesto::FileObject note;
            note.id = "note" + std::to_string(i);
            note.title = "标题 title " + std::to_string(i);
            note.parent_id = "0000000000000000";
            note.del_parent_id = "";
            note.check_sum = "0123456789abcdef0123456789abcdef";
            note.resources = "[]";
            note.tags = {"a", "b"};
            note.usn = i;
            note.create_time = 1700000000000LL + i;
            note.modify_time = 1700000000000LL + i;
            note.content.clear();
            for (int k = 0; k < 20; ++k) note.content += "内容 text ";
            list.append(note.to_json());
        }
        Json::Value reply;
        reply["data"] = list;
        reply["ec"] = 0;
        return reply;
    }();
    return value;
}

void BM_Writer_StyledWriter_1000Notes(benchmark::State& state) {
    const Json::Value& value = notes_value();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
#pragma GCC diagnostic pop
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = writer.write(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Writer_StyledText_1000Notes(benchmark::State& state) {
    const Json::Value& value = notes_value();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = bridge::StyledText::Text(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_Writer_StyledWriter_1000Notes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Writer_StyledText_1000Notes)->Unit(benchmark::kMillisecond);

// ---- check-in group: lists through the frame beside the direct call -----------------------------

// A user of its own per size, holding `count` items "bench-i-<n>" and one log each (written
// once): each size lists exactly its own records. The notes benchmarks' user comes back at the
// end of the scope.
class ClockUser {
public:
    explicit ClockUser(int count) {
        MExports::set_user_id("bench-clockin-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<ClockInDB> db = model_instance()->stores()->clockin_db;
        db->open_data_base();
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            const ClockIn::ClockinObj item =
                kesto::test::DailyCheckin("bench-i-" + std::to_string(i), "habit " + std::to_string(i), 1, "");
            db->up_insert_clock(item);
            ClockIn::Clockin_Log_Obj log;
            log.id = "bench-l-" + std::to_string(i);
            log.cid = item.id;
            log.usn = 1;
            log.create_time = log.modify_time = 1700000000 + i;
            log.status = 1;
            db->up_insert_clock_log(log);
        }
        batch.commit();
    }
    ~ClockUser() { MExports::set_user_id("bench"); }
};

void BM_ClockItems_Direct(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<ClockIn::ClockinObj> items;
        ModelError error;
        MExports::get_all_clock_obj(items, 0, error);
        Json::Value list(Json::arrayValue);
        for (const auto& item : items) list.append(item.to_json());
        benchmark::DoNotOptimize(list);
    }
}
void BM_ClockItems_RealHops(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    real_hops(state, "get_all_clockin_obj", "{}", bridge::RegisterXClockFunctions);
}
void BM_ClockLogs_Direct(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<ClockIn::Clockin_Log_Obj> logs;
        ModelError error;
        MExports::get_all_clock_log_obj(logs, 0, error);
        Json::Value list(Json::arrayValue);
        for (const auto& log : logs) list.append(log.to_json());
        benchmark::DoNotOptimize(list);
    }
}
void BM_ClockLogs_RealHops(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    real_hops(state, "get_all_clock_log_obj", "{}", bridge::RegisterXClockFunctions);
}
const std::string kHistoryParams = R"({"id":"bench-i-0"})";
void BM_ClockHistory_Direct(benchmark::State& state) {
    ClockUser user(1);
    for (auto _ : state) {
        ModelError error;
        benchmark::DoNotOptimize(MExports::get_history_clockin_num("bench-i-0", error));
    }
}
void BM_ClockHistory_FrameInline(benchmark::State& state) {
    ClockUser user(1);
    frame_inline(state, "get_history_clockin_num", kHistoryParams, bridge::RegisterXClockFunctions);
}
void BM_ClockHistory_RealHops(benchmark::State& state) {
    ClockUser user(1);
    real_hops(state, "get_history_clockin_num", kHistoryParams, bridge::RegisterXClockFunctions);
}

// 1,000 logs of one batch, rewritten each round (the updates pass).
std::string batch_text() {
    Json::Value batch(Json::arrayValue);
    for (int i = 0; i < 1000; ++i) {
        Json::Value e;
        e["id"] = "bench-b-" + std::to_string(i);
        e["cid"] = "bench-i-0";
        e["usn"] = i;
        e["status"] = 1;
        e["create_time"] = "2024-03-07 09:05:00";
        e["modify_time"] = "2024-03-07 09:05:00";
        batch.append(e);
    }
    return bridge::StyledText::Text(batch);
}
void BM_ClockLogBatch_Direct(benchmark::State& state) {
    ClockUser user(1);
    const std::string text = batch_text();
    for (auto _ : state) {
        std::map<std::string, std::string> ids;
        ModelError error;
        benchmark::DoNotOptimize(MExports::up_insert_clock_log_arr(text, ids, error));
    }
}
void BM_ClockLogBatch_RealHops(benchmark::State& state) {
    ClockUser user(1);
    real_hops(state, "kesto_insertorupdata_clock_log_arr", batch_text(), bridge::RegisterXClockFunctions);
}

// ---- check-in catalogue: the icon list, one template by id, the base checksum ------------------

// A user of its own per size, holding `count` icons and as many templates (written once, in one
// transaction); the notes benchmarks' user comes back at the end of the scope.
class ClockCatalogueUser {
public:
    explicit ClockCatalogueUser(int count) {
        MExports::set_user_id("bench-clock-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<ClockInDB> db = model_instance()->stores()->clockin_db;
        db->open_data_base();
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            ClockIn::Clockin_Icon_Obj icon;
            icon.id = i;
            icon.category_id = i % 12;
            icon.deleted = 0;
            icon.path = "/clock/icon/" + std::to_string(i) + ".png";
            icon.localpath = "/home/user/.local/share/kesto/imgs/clockicon/" + std::to_string(i) + ".png";
            icon.weight = i;
            icon.create_time = icon.modify_time = 1700000000 + i;
            db->insert_clock_icon(icon);
            ClockIn::Clockin_Template_Obj t;
            t.id = i;
            t.title = "早起 template " + std::to_string(i);
            t.icon_id = i;
            t.category_id = i % 5;
            t.cycle_type = 1;
            t.cycle_weeks = "1,2,3,4,5";
            t.cycle_month = "";
            t.is_migration = 0;
            t.repeats = 1;
            t.tips_times = "07:00";
            t.action_days = 21;
            t.weight = i;
            t.deleted = 0;
            db->insert_clock_template(t);
        }
        batch.commit();
        ModelError error;
        MExports::set_root_base_md5("0123456789abcdef0123456789abcdef", error);
    }
    ~ClockCatalogueUser() { MExports::set_user_id("bench"); }
};

// The icon list: the direct call and the real hops in turn, call by call, so that a busy machine
// weighs on both alike. Counters: the mean of each (ms) and "hops_over_direct" (aim <= 2.0).
void BM_ClockIcons_Interleaved(benchmark::State& state) {
    ClockCatalogueUser user(static_cast<int>(state.range(0)));
    BenchHost host(g_worker->message_loop()->proxy());
    bridge::RegisterXClockFunctions(host, host);
    const vux_comp::NativeFunction& fn = host.function("get_all_clock_icon_obj");
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration direct_time{}, hops_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            std::vector<ClockIn::Clockin_Icon_Obj> icons;
            ModelError error;
            benchmark::DoNotOptimize(MExports::get_all_clock_icon_obj(icons, error));
        }
        const auto t1 = Clock::now();
        done = false;
        fn("{}", reply);
        run_until(done);
        const auto t2 = Clock::now();
        direct_time += t1 - t0;
        hops_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double direct_ms = std::chrono::duration<double, std::milli>(direct_time).count() / n;
    const double hops_ms = std::chrono::duration<double, std::milli>(hops_time).count() / n;
    state.counters["direct_ms"] = direct_ms;
    state.counters["hops_ms"] = hops_ms;
    state.counters["hops_over_direct"] = hops_ms / direct_ms;
}
void BM_ClockTemplateById_Interleaved(benchmark::State& state) {
    ClockCatalogueUser user(1000);
    interleaved(state, bridge::RegisterXClockFunctions, "kesto_get_clock_template_by_id", R"({"id":7})", [] {
        ClockIn::Clockin_Template_Obj t;
        ModelError error;
        benchmark::DoNotOptimize(MExports::clock_find_one_template_obj_by_id(7, t, error));
    });
}
// Thread 0 only: "real hops" is the reply's task posted to thread 0, as inline.
void BM_ClockBaseMd5_Interleaved(benchmark::State& state) {
    ClockCatalogueUser user(1000);
    interleaved(state, bridge::RegisterXClockFunctions, "get_clock_data_base_md5", "{}", [] {
        std::string md5;
        ModelError error;
        benchmark::DoNotOptimize(MExports::get_root_base_md5(md5, error));
    });
}

BENCHMARK(BM_ClockIcons_Interleaved)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockTemplateById_Interleaved);
BENCHMARK(BM_ClockBaseMd5_Interleaved);
BENCHMARK(BM_ClockHistory_Direct);
BENCHMARK(BM_ClockHistory_FrameInline);
BENCHMARK(BM_ClockHistory_RealHops);
BENCHMARK(BM_ClockItems_Direct)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockItems_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockLogs_Direct)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockLogs_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockLogBatch_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockLogBatch_RealHops)->Unit(benchmark::kMillisecond);

// ---- notes group: the note tree and attachments at 1,000 and 10,000 records --------------------

// A user of its own per size: `count` notes of a few hundred bytes (ASCII and Chinese) in one
// notebook, all changed since the last synchronisation, `count` / 10 notebooks and `count`
// attachment records (written once, in one transaction per store); the benchmarks' own user
// comes back at the end of the scope.
const char kBenchBook[] = "bench-book-0";

class NotesUser {
public:
    explicit NotesUser(int count) {
        MExports::set_user_id("bench-notes-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<const UserStores> stores = model_instance()->stores();
        {
            std::shared_ptr<Kesto::DataBase> db = stores->note_db;
            SQLiteTransaction batch(db->connection());
            for (int b = 0; b < count / 10; ++b) {
                Kesto::NoteBookObject book;
                book.id = "bench-book-" + std::to_string(b);
                book.name = "笔记本 notebook " + std::to_string(b);
                book.parent_id = Kesto::LOGIC_ROOT_ID;
                book.create_time = book.modify_time = 1700000000 + b;
                book.modified = true;
                db->insert_book(book);
            }
            for (int i = 0; i < count; ++i) {
                Kesto::FileObject note;
                note.id = "bench-note-" + std::to_string(i);
                note.title = "会议记录 meeting notes " + std::to_string(i);
                note.parent_id = kBenchBook;
                note.del_parent_id = "";
                note.check_sum = "0123456789abcdef0123456789abcdef";
                note.resources = "[]";
                note.tags = {"bench-g-1"};
                note.usn = i;
                for (int k = 0; k < 12; ++k) note.content += "今天的内容 some text ";
                note.create_time = note.modify_time = 1700000000 + i;
                note.modified = true;
                db->insert_note(note);
            }
            batch.commit();
        }
        std::shared_ptr<XResource::ResourceDB> rdb = stores->resource_db;
        SQLiteTransaction batch(rdb->connection());
        for (int i = 0; i < count; ++i) {
            XResource::ResourceObject r;
            r.resource_id = "bench-r-" + std::to_string(i);
            r.create_time = r.modify_time = 1700000000 + i;
            r.type_src = 1;
            r.media_type = "image/png";
            r.size = 1000 + i;
            r.md5_checksum = "0123456789abcdef0123456789abcdef";
            r.refer_name = "图片 picture " + std::to_string(i) + ".png";
            r.thumb_local_url = "/home/someone/thumb/" + std::to_string(i) + ".png";
            rdb->insert(r);
        }
        batch.commit();
        // The first listings store the notes' checksums; the measured ones find them stored.
        ModelError error;
        std::vector<Kesto::FileObject> notes;
        std::vector<Kesto::NoteBookObject> books;
        MExports::get_all_file_objects(notes, error);
        MExports::list_sub_files_and_dirs(kBenchBook, books, notes, error);
    }
    ~NotesUser() { MExports::set_user_id("bench"); }
};

// Runs `fn` on the worker while thread 0 waits. The worker stands in as thread 0 meanwhile, so
// that a frame-inline call made there hands its reply to its own loop, as it does on thread 0.
template <class Fn>
void run_on_worker(Fn& fn) {
    auto must = [](bool ok) {
        if (!ok) std::abort();  // the inline reply would be dropped and the run would hang
    };
    must(vbase::ThreadRegistry::UnregisterCurrentThread());
    std::atomic<bool> finished{false};
    g_worker->message_loop()->proxy()->PostTask([&fn, &finished, must] {
        must(vbase::ThreadRegistry::RegisterCurrentThread(0));
        fn();
        must(vbase::ThreadRegistry::UnregisterCurrentThread());
        finished.store(true, std::memory_order_release);
    });
    while (!finished.load(std::memory_order_acquire)) std::this_thread::yield();
    must(vbase::ThreadRegistry::RegisterCurrentThread(0));
}

// What worker_paths times: lists (direct, real hops); single records (also the frame inline
// and the bare round trip); and the same with each path also timed on a worker that has slept.
enum class Paths { kList, kSingle, kSingleAndCold };

// Far longer than the worker's watch for new work, and long enough for this guest to halt the
// worker's processor: the cold paths then cost about what they cost after seconds of idling.
constexpr std::chrono::milliseconds kColdPause{10};

// Mean times (ns) of each path of worker_paths, and CPU times (us) of the inline call and of the
// worker's part of the real hops.
struct WorkerPathTimes {
    double direct = 0, inline_ = 0, hops = 0, bare = 0;
    double cold_direct = 0, cold_inline = 0, cold_hops = 0, cold_bare = 0;
    double cpu_inline_us = 0, cpu_worker_hops_us = 0;
};

// The paths of a function whose work runs on a store's own worker, call by call. The direct call
// and the frame inline run on that worker too, each in a posted task that times itself: the
// program uses such a store on its worker alone, so the hop is measured against baselines that
// find the store's memory in the same cache, on the same processor (this guest's two processors
// may run the same work at speeds 1.7 times apart). The real hops follow the timed baselines and
// the bare round trip the same baselines untimed, so the worker is still watching for work before
// both. A call that comes long after the worker's last task finds it asleep, its processor halted
// and its caches cooled: the cold paths each follow a pause of kColdPause. `before_each` runs on
// thread 0 ahead of each path (a state the call consumes is made again).
template <class Direct, class Before = void (*)()>
WorkerPathTimes worker_paths(benchmark::State& state, GroupFn group, const char* name,
                             const std::string& params, Direct direct, Paths paths,
                             Before before_each = [] {}) {
    BenchHost inline_host(nullptr);
    BenchHost real_host(g_worker->message_loop()->proxy());
    group(inline_host, inline_host);
    group(real_host, real_host);
    const vux_comp::NativeFunction& inline_fn = inline_host.function(name);
    const vux_comp::NativeFunction& real_fn = real_host.function(name);
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    auto call = [&](const vux_comp::NativeFunction& fn) {
        done = false;
        fn(params, reply);
        run_until(done);
    };
    auto bare = [&] {
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        run_until(done);
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration direct_time{}, inline_time{}, hops_time{}, bare_time{};
    Clock::duration cold_direct_time{}, cold_inline_time{}, cold_hops_time{}, cold_bare_time{};
    Clock::duration scratch{};
    double inline_cpu = 0, worker_cpu = 0;
    auto timed = [](Clock::duration& sum, auto&& fn) {
        const auto t0 = Clock::now();
        fn();
        sum += Clock::now() - t0;
    };
    auto direct_on_worker = [&](Clock::duration& sum) {
        before_each();
        auto run = [&] { timed(sum, direct); };
        run_on_worker(run);
    };
    auto inline_on_worker = [&](Clock::duration& sum, double* cpu) {
        before_each();
        auto run = [&] {
            const double c0 = cpu_us(CLOCK_THREAD_CPUTIME_ID);
            timed(sum, [&] { call(inline_fn); });
            if (cpu) *cpu += cpu_us(CLOCK_THREAD_CPUTIME_ID) - c0;
        };
        run_on_worker(run);
    };
    const bool single = paths != Paths::kList;
    for (auto _ : state) {
        if (paths == Paths::kSingleAndCold) {
            std::this_thread::sleep_for(kColdPause);
            direct_on_worker(cold_direct_time);
            std::this_thread::sleep_for(kColdPause);
            inline_on_worker(cold_inline_time, nullptr);
            std::this_thread::sleep_for(kColdPause);
            before_each();
            timed(cold_hops_time, [&] { call(real_fn); });
            std::this_thread::sleep_for(kColdPause);
            timed(cold_bare_time, bare);
        }
        if (single) {
            direct_on_worker(scratch);
            inline_on_worker(scratch, nullptr);
            timed(bare_time, bare);
        }
        direct_on_worker(direct_time);
        if (single) inline_on_worker(inline_time, &inline_cpu);
        before_each();
        const double w0 = cpu_us(g_worker_clock);
        timed(hops_time, [&] { call(real_fn); });
        worker_cpu += cpu_us(g_worker_clock) - w0;
    }
    const double n = static_cast<double>(state.iterations());
    auto ns = [n](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
    return WorkerPathTimes{ns(direct_time),      ns(inline_time),      ns(hops_time),      ns(bare_time),
                           ns(cold_direct_time), ns(cold_inline_time), ns(cold_hops_time), ns(cold_bare_time),
                           inline_cpu / n,       worker_cpu / n};
}

// The notes store's paths (see worker_paths). Counters: the mean time of each path (ms) and the
// aims' figures: "hops_over_direct" for lists (aim <= 2.0); for single records
// "inline_minus_direct_us" (aim <= 10) and "hops_over_bare", that is (RealHops - FrameInline) /
// BareRoundTrip (aim <= 1.5), with CPU times ("cpu_inline_us", "cpu_worker_hops_us"); the cold
// cases also "cold_hops_over_bare", the same with each path on a worker that has slept.
template <class Direct>
void notes_interleaved(benchmark::State& state, const char* name, const std::string& params,
                       Direct direct, Paths paths) {
    NotesUser user(static_cast<int>(state.range(0)));
    const WorkerPathTimes t = worker_paths(state, bridge::RegisterKestoFunctions, name, params, [&direct] {
        ModelError error;
        benchmark::DoNotOptimize(direct(error));
    }, paths);
    state.counters["direct_ms"] = t.direct / 1e6;
    state.counters["hops_ms"] = t.hops / 1e6;
    if (paths == Paths::kList) {
        state.counters["hops_over_direct"] = t.hops / t.direct;
        return;
    }
    state.counters["inline_ms"] = t.inline_ / 1e6;
    state.counters["bare_ms"] = t.bare / 1e6;
    state.counters["cpu_inline_us"] = t.cpu_inline_us;
    state.counters["cpu_worker_hops_us"] = t.cpu_worker_hops_us;
    state.counters["inline_minus_direct_us"] = (t.inline_ - t.direct) / 1e3;
    state.counters["hops_over_bare"] = (t.hops - t.inline_) / t.bare;
    if (paths != Paths::kSingleAndCold) return;
    state.counters["cold_direct_ms"] = t.cold_direct / 1e6;
    state.counters["cold_inline_ms"] = t.cold_inline / 1e6;
    state.counters["cold_hops_ms"] = t.cold_hops / 1e6;
    state.counters["cold_bare_ms"] = t.cold_bare / 1e6;
    state.counters["cold_hops_over_bare"] = (t.cold_hops - t.cold_inline) / t.cold_bare;
}

void BM_NotesAllFiles(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_all_file_objects", "{}", [](ModelError& e) {
        std::vector<Kesto::FileObject> notes;
        return MExports::get_all_file_objects(notes, e);
    }, Paths::kList);
}
void BM_NotesAllDirs(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_all_dir_objects", "{}", [](ModelError& e) {
        std::vector<Kesto::NoteBookObject> books;
        return MExports::get_all_dir_objects(books, e);
    }, Paths::kList);
}
void BM_NotesListSub(benchmark::State& state) {
    notes_interleaved(state, "kesto_list_sub_files_and_dirs", std::string("\"") + kBenchBook + "\"",
                      [](ModelError& e) {
                          std::vector<Kesto::NoteBookObject> books;
                          std::vector<Kesto::FileObject> notes;
                          return MExports::list_sub_files_and_dirs(kBenchBook, books, notes, e);
                      }, Paths::kList);
}
void BM_NotesResources(benchmark::State& state) {
    notes_interleaved(state, "kesto_find_all_resources", "{}", [](ModelError& e) {
        std::vector<XResource::ResourceObject> records;
        return MExports::resource_find_all(records, e);
    }, Paths::kList);
}
void BM_NotesModifiedMeta(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_local_modified_meta", "{}", [](ModelError& e) {
        std::vector<Kesto::FileObject> notes;
        std::vector<Kesto::NoteBookObject> books;
        return MExports::get_local_modified_meta(notes, books, e);
    }, Paths::kList);
}
bool root_version(ModelError& e) {
    int32_t serial = 0;
    return MExports::get_root_version(serial, 0, e);
}
bool resource_by_id(ModelError& e) {
    XResource::ResourceObject record;
    return MExports::resource_find_one("bench-r-7", record, e);
}
void BM_NotesRootVersion(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_root_version", R"({"usn_type":0})", root_version, Paths::kSingle);
}
void BM_NotesRootVersion_Cold(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_root_version", R"({"usn_type":0})", root_version, Paths::kSingleAndCold);
}
void BM_NotesResourceById(benchmark::State& state) {
    notes_interleaved(state, "kesto_find_by_resource_id", R"("bench-r-7")", resource_by_id, Paths::kSingle);
}
void BM_NotesResourceById_Cold(benchmark::State& state) {
    notes_interleaved(state, "kesto_find_by_resource_id", R"("bench-r-7")", resource_by_id, Paths::kSingleAndCold);
}

BENCHMARK(BM_NotesRootVersion)->Arg(1000);
BENCHMARK(BM_NotesResourceById)->Arg(1000);
// Four pauses of kColdPause an iteration: a fixed count keeps the run short.
BENCHMARK(BM_NotesRootVersion_Cold)->Arg(1000)->Iterations(100);
BENCHMARK(BM_NotesResourceById_Cold)->Arg(1000)->Iterations(100);
BENCHMARK(BM_NotesAllFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesAllDirs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesListSub)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesResources)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesModifiedMeta)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- system group: files, digests and the cipher; settings, the user record and drops --------

// "<path>" as the one-text parameter of the path functions.
std::string json_text(const std::string& text) {
    std::string out;
    bridge::StyledText::AppendQuoted(out, text);
    return out;
}

// A file of `bytes` bytes in the benchmark's home, written once.
std::string bench_file(const char* name, size_t bytes) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + name;
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes) return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    for (size_t done = 0; done < bytes; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    return path;
}

// The checksum of 100 MiB through the group against the direct checksum; "md5sum_ms" is the
// system's own tool on the same file, for scale. Aim: hops <= 1.05 x direct ("hops_over_direct").
void BM_OsMd5OfFile_Interleaved(benchmark::State& state) {
    const std::string path = bench_file("md5_100MiB.bin", size_t{100} << 20);
    interleaved(state, bridge::RegisterOsFunctions, "os_md5_of_file", json_text(path),
                [&] { benchmark::DoNotOptimize(CMD5Checksum::GetFileMD5(path)); });
    state.counters["hops_over_direct"] = state.counters["real_hops_ns"] / state.counters["direct_ns"];
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("md5sum '" + path + "' >/dev/null").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc == 0) state.counters["md5sum_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_OsFileStat_Interleaved(benchmark::State& state) {
    const std::string path = bench_file("stat.bin", 4096);
    interleaved(state, bridge::RegisterOsFunctions, "os_file_stat", json_text(path), [&] {
        struct statx st;
        benchmark::DoNotOptimize(::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st));
    });
}

const std::string& one_mib_text() {
    static const std::string text(1 << 20, 'k');
    return text;
}

void BM_OsSha1OfText_Interleaved(benchmark::State& state) {
    Json::Value params;
    params["text"] = one_mib_text();
    interleaved(state, bridge::RegisterOsFunctions, "utils_sha1_of_text", params.toStyledString(),
                [] { benchmark::DoNotOptimize(MExports::sha1_of_text(one_mib_text())); });
}

void BM_OsEncryptText_Interleaved(benchmark::State& state) {
    Json::Value params;
    params["text"] = one_mib_text();
    params["code"] = 0;
    interleaved(state, bridge::RegisterOsFunctions, "utils_kesto_aes_encrypt_text",
                params.toStyledString(),
                [] { benchmark::DoNotOptimize(BytesToHex(TextCipher::Encrypt(one_mib_text()))); });
}

void BM_OsGetOpts_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterOsFunctions, "utils_get_opts", "", [] {
        AppConfig& config = AppConfig::instance();
        for (const char* key : {"locked", "autorun", "autorun_tray", "user_data_dir", "show_deskwidget",
                                "log_level", "use_template"})
            benchmark::DoNotOptimize(config.get(key));
    });
}

void BM_OsGetUserInfo_Interleaved(benchmark::State& state) {
    UserInfoStore::set(UserInfoStore::signed_out_record());  // fifteen members
    interleaved(state, bridge::RegisterOsFunctions, "utils_get_user_info", "",
                [] { benchmark::DoNotOptimize(UserInfoStore::get()); });
}

// The login and QQ/WeChat windows' single-record functions, all answered on thread 0.
void BM_LoginMakeSignText_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterLoginFunctions, "utils_make_sign_text", R"({"text":"abc"})",
                [] { benchmark::DoNotOptimize(MakeRequestSign("abc")); });
}

void BM_LoginGetUserInfo_Interleaved(benchmark::State& state) {
    UserInfoStore::set(UserInfoStore::signed_out_record());
    interleaved(state, bridge::RegisterLoginFunctions, "utils_get_user_info", "",
                [] { benchmark::DoNotOptimize(UserInfoStore::get()); });
}

void BM_QQWechatBase64Encode_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterQQWechatFunctions, "xutils_base64_encode", R"({"ori":"hello, world"})",
                [] { benchmark::DoNotOptimize(Base64Encode("hello, world")); });
}

// A drop of 1,000 or 10,000 paths read by "os_dray_event" against a copy of the list under the
// lock. Aim: hops <= 2.0 x direct ("hops_over_direct"). The window fills the list on thread 0 and
// the worker reads it, so the copy and the frame inline run on the worker too (worker_paths). A
// drop comes long after the worker's last task: the cold case's "cold_hops_over_direct" (against
// the copy on a busy worker) and "cold_hops_over_cold_direct" (against the copy on a worker that
// has slept as long) are that case.
void dropped_files(benchmark::State& state, Paths paths) {
    {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        g_dropped.clear();
        for (int64_t i = 0; i < state.range(0); ++i)
            g_dropped.push_back("/home/someone/文档/dropped file " + std::to_string(i) + ".txt");
    }
    // Each read takes the window's list; a drop puts it back between the paths.
    std::vector<std::string> drop;
    {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        drop = g_dropped;
    }
    const WorkerPathTimes t = worker_paths(state, bridge::RegisterOsFunctions, "os_dray_event", "", [] {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        std::vector<std::string> copy = g_dropped;
        benchmark::DoNotOptimize(copy.data());
    }, paths, [&drop] {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        g_dropped = drop;
    });
    state.counters["direct_ns"] = t.direct;
    state.counters["inline_ns"] = t.inline_;
    state.counters["real_hops_ns"] = t.hops;
    state.counters["bare_ns"] = t.bare;
    state.counters["inline_over_direct_us"] = (t.inline_ - t.direct) / 1000.0;
    state.counters["hops_over_bare"] = (t.hops - t.inline_) / t.bare;
    state.counters["hops_over_direct"] = t.hops / t.direct;
    if (paths != Paths::kSingleAndCold) return;
    state.counters["cold_direct_ns"] = t.cold_direct;
    state.counters["cold_inline_ns"] = t.cold_inline;
    state.counters["cold_hops_ns"] = t.cold_hops;
    state.counters["cold_bare_ns"] = t.cold_bare;
    state.counters["cold_hops_over_direct"] = t.cold_hops / t.direct;
    state.counters["cold_hops_over_cold_direct"] = t.cold_hops / t.cold_direct;
}
void BM_OsDroppedFiles_Interleaved(benchmark::State& state) { dropped_files(state, Paths::kSingle); }
void BM_OsDroppedFiles_Cold(benchmark::State& state) { dropped_files(state, Paths::kSingleAndCold); }

BENCHMARK(BM_OsMd5OfFile_Interleaved)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsFileStat_Interleaved);
BENCHMARK(BM_OsSha1OfText_Interleaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsEncryptText_Interleaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsGetOpts_Interleaved);
BENCHMARK(BM_OsGetUserInfo_Interleaved);
BENCHMARK(BM_LoginMakeSignText_Interleaved);
BENCHMARK(BM_LoginGetUserInfo_Interleaved);
BENCHMARK(BM_QQWechatBase64Encode_Interleaved);
BENCHMARK(BM_OsDroppedFiles_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsDroppedFiles_Cold)->Arg(1000)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond);

// ---- accounting group: lists, searches and the statistics page on books of 10,000 and 100,000
// items, the single item, the item upsert and its first half --------------------------------------

// A user of its own per size holding the accounting benchmark's book (bench/bill_book.h), filled
// once through the model; the benchmarks' own user comes back at the end of the scope.
class BillUser {
public:
    explicit BillUser(int64_t items) {
        MExports::set_user_id("bench-bill-" + std::to_string(items));
        static std::set<int64_t> seeded;
        if (!seeded.insert(items).second) return;
        kesto::bench::fill_bill_book(items, [](kesto::bench::BillPiece piece, const std::string& text) {
            ModelError error;
            switch (piece) {
            case kesto::bench::BillPiece::kBooks: MExports::insert_update_bill_book_by_arr(text, error); break;
            case kesto::bench::BillPiece::kBudgets: MExports::insert_update_bill_budget_by_arr(text, error); break;
            case kesto::bench::BillPiece::kCategories:
                model_instance()->bill_repo()->insert_update_bill_user_category_by_arr(text);
                break;
            case kesto::bench::BillPiece::kItems: MExports::insert_update_bill_item_by_arr(text, error); break;
            }
        });
    }
    ~BillUser() { MExports::set_user_id("bench"); }
};

// A model call `direct(error)` as a direct path of list_interleaved.
template <class Direct>
auto model_call(Direct direct) {
    return [direct] {
        ModelError error;
        benchmark::DoNotOptimize(direct(error));
    };
}

template <class Direct>
void bill_interleaved(benchmark::State& state, const char* name, const std::string& params, Direct direct) {
    BillUser user(state.range(0));
    list_interleaved(state, bridge::RegisterXBillFunctions, name, params, model_call(direct));
}

// Args: book size; for the advanced search also the reply's size (a money bound picks it: money
// is spread evenly over 0-999.99).
void BM_BillSearch(benchmark::State& state) {
    bill_interleaved(state, "search_bill", R"({"remark":"rare"})", [](ModelError& e) {
        Json::Value bills(Json::arrayValue);
        return MExports::search_bill("", "rare", bills, e);
    });
}
void BM_BillAdvancedSearch(benchmark::State& state) {
    const int64_t bound = 100000 * state.range(1) / state.range(0);
    Json::Value params;
    params["money"] = "money < " + std::to_string(bound);
    bill_interleaved(state, "advanced_search_bills", params.toStyledString(), [&](ModelError& e) {
        Json::Value bills(Json::arrayValue);
        const bool ok = MExports::advanced_search_bills(params["money"].asString(), "", "", "", "", params, bills, e);
        state.counters["rows"] = static_cast<double>(bills.size());
        return ok;
    });
}
void BM_BillItemsByDate(benchmark::State& state) {
    bill_interleaved(state, "billitem_find_all_by_date", R"({"date":"2024-07-01","type":0})", [](ModelError& e) {
        std::vector<BillItemObj> items;
        return MExports::billitem_find_all_by_date("2024-07-01", 0, items, e);
    });
}
void BM_BillBookViews(benchmark::State& state) {
    bill_interleaved(state, "billbook_view_find_all", "{}", [](ModelError& e) {
        std::vector<BillBookViewObj> books;
        return MExports::billbook_view_find_all(books, e);
    });
}
void BM_BillYearObjects(benchmark::State& state) {
    bill_interleaved(state, "get_list_of_accounting_objects",
                     R"({"str_begin_datetime":"2024-01-01 00:00:00","str_end_datetime":"2024-12-31 23:59:59","str_book_id":"b1"})",
                     [](ModelError& e) {
                         Json::Value page;
                         return MExports::get_list_of_accounting_objects("2024-01-01 00:00:00", "2024-12-31 23:59:59",
                                                                         "b1", page, e);
                     });
}
// One item, with the bare round trip: "inline_over_direct_us" and "hops_over_bare" (see interleaved).
void BM_BillItemById_Interleaved(benchmark::State& state) {
    BillUser user(state.range(0));
    interleaved(state, bridge::RegisterXBillFunctions, "find_one_by_biilitem_id", R"({"id":"i7"})", [] {
        BillItemObj item;
        ModelError error;
        benchmark::DoNotOptimize(MExports::billitem_find_all_by_biilitem_id("i7", item, error));
    });
}

// 1,000 items as the page sends them (styled), upserted again and again into a user of their own.
const std::string& upsert_text() {
    static const std::string text = [] {
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < 1000; ++i) {
            Json::Value item;
            item["id"] = "up" + std::to_string(i);
            item["bill_book_id"] = "b1";
            item["bill_category_id"] = "c" + std::to_string(i % 10);
            item["type"] = 0;
            item["money"] = 1000 + i;
            item["remark"] = "午饭 lunch " + std::to_string(i);
            item["record_time"] = "2024-07-01 12:00:00";
            item["create_time"] = "2024-07-01 12:00:00";
            items.append(item);
        }
        return Json::StyledWriter().write(items);
    }();
    return text;
}

// The upsert through the group against the direct operation; aim: hops <= 1.3 x direct.
void BM_BillItemUpsert(benchmark::State& state) {
    BillUser user(0);
    list_interleaved(state, bridge::RegisterXBillFunctions, "bill_item_insert_update", upsert_text(),
                     model_call([](ModelError& e) { return MExports::insert_update_bill_item_by_arr(upsert_text(), e); }));
}

// The first half on the UI thread (the handler until it has posted) against a bare Json::Reader
// parse of the same text, call by call; aim: "first_half_over_parse" <= 1.2. The worker's half
// of each call is drained after the clock stops.
void BM_BillItemUpsertFirstHalf(benchmark::State& state) {
    BillUser user(0);
    BenchHost host(g_worker->message_loop()->proxy());
    bridge::RegisterXBillFunctions(host, host);
    const vux_comp::NativeFunction& fn = host.function("bill_item_insert_update");
    const std::string& text = upsert_text();
    std::atomic<bool> done{false};
    vux_comp::NativeReply reply = [&done](bool, const std::string&) { done.store(true, std::memory_order_release); };
    using Clock = std::chrono::steady_clock;
    Clock::duration parse_time{}, half_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            Json::Value root;
            benchmark::DoNotOptimize(bridge::ParseJson(text, root));
        }
        const auto t1 = Clock::now();
        done = false;
        fn(text, reply);
        const auto t2 = Clock::now();
        run_until(done);
        parse_time += t1 - t0;
        half_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parse_time).count() / n;
    state.counters["first_half_ms"] = std::chrono::duration<double, std::milli>(half_time).count() / n;
    state.counters["first_half_over_parse"] = state.counters["first_half_ms"] / state.counters["parse_ms"];
}

BENCHMARK(BM_BillItemById_Interleaved)->Arg(10000);
BENCHMARK(BM_BillSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillAdvancedSearch)
    ->Args({10000, 1000})->Args({10000, 10000})->Args({100000, 1000})->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillItemsByDate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillBookViews)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillYearObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillItemUpsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillItemUpsertFirstHalf)->Unit(benchmark::kMillisecond);

// The main thread as thread 0: it runs the benchmarks inside one of its tasks.
// ---- search group: keyword and tag searches over 10,000 notes and 10,000 to-dos, the text
// checksum and new identifiers ---------------------------------------------------------------------

// Every note and to-do title holds "bench", every tenth also "tenth" (1,000 of each). The tag
// "bench-few" is on 500 notes and 500 to-dos (1,000 records), "bench-many" on 5,000 of each.
class SearchUser {
public:
    static constexpr int kCount = 10000;
    SearchUser() {
        MExports::set_user_id("bench-find");
        static bool seeded = false;
        if (seeded) return;
        seeded = true;
        std::shared_ptr<const UserStores> stores = model_instance()->stores();
        auto tags_of = [](int i) {
            std::vector<std::string> tags;
            if (i % 20 == 0) tags.push_back("bench-few");
            if (i % 2 == 0) tags.push_back("bench-many");
            return tags;
        };
        auto title_of = [](const char* kind, int i) {
            return std::string(kind) + " bench " + (i % 10 == 0 ? "tenth " : "") + std::to_string(i);
        };
        {
            std::shared_ptr<Kesto::DataBase> db = stores->note_db;
            SQLiteTransaction batch(db->connection());
            for (int i = 0; i < kCount; ++i) {
                Kesto::FileObject note;
                note.id = "bench-fn-" + std::to_string(i);
                note.title = title_of("笔记 note", i);
                note.parent_id = kBenchBook;
                note.del_parent_id = "";
                note.check_sum = "0123456789abcdef0123456789abcdef";
                note.resources = "[]";
                note.tags = tags_of(i);
                note.usn = i;
                note.content = "今天的内容 some text";
                note.create_time = note.modify_time = 1700000000 + i;
                note.modified = true;
                db->insert_note(note);
            }
            batch.commit();
        }
        std::shared_ptr<TodoDB> db = stores->todo_db;
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < kCount; ++i) {
            TodoObj todo;
            todo.id = "bench-fd-" + std::to_string(i);
            todo.name = title_of("待办 to-do", i);
            todo.parent_id = "0000000000000000";
            todo.template_ = "";
            todo.tags = tags_of(i);
            todo.content = "内容 content";
            todo.resources = "[]";
            todo.del_parent_id = "";
            todo.priority = 0;
            todo.end_time = 1700000000 + i;
            todo.notice_interval = 0;
            todo.usn = i;
            todo.create_time = todo.modify_time = 1700000000 + i;
            db->insert_todo(todo);
        }
        batch.commit();
    }
    ~SearchUser() { MExports::set_user_id("bench"); }
};

// range(0): 1,000 or 10,000 matching records.
const char* SearchKeyword(int64_t matching) { return matching == 1000 ? "tenth" : "bench"; }
const char* SearchTag(int64_t records) { return records == 1000 ? "bench-few" : "bench-many"; }

void BM_FindNotes_Interleaved(benchmark::State& state) {
    SearchUser user;
    const std::string keyword = SearchKeyword(state.range(0));
    list_interleaved(state, bridge::RegisterXFindFunctions, "xfind_note_key_word_in_title",
                     R"({"keyWord":")" + keyword + R"("})", [&] {
                         std::vector<Kesto::FileObject> notes;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::find_all_notes_title_like(keyword, notes, error));
                     });
}
void BM_FindTodos_Interleaved(benchmark::State& state) {
    SearchUser user;
    const std::string keyword = SearchKeyword(state.range(0));
    list_interleaved(state, bridge::RegisterXFindFunctions, "xfind_todo_key_word_in_title",
                     R"({"keyWord":")" + keyword + R"("})", [&] {
                         std::vector<TodoObj> todos;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::find_all_todos_title_like(keyword, todos, error));
                     });
}
void BM_WhoHasTheTag_Interleaved(benchmark::State& state) {
    SearchUser user;
    const std::string tag = SearchTag(state.range(0));
    list_interleaved(state, bridge::RegisterXFindFunctions, "xfind_who_has_the_tag",
                     R"({"tagId":")" + tag + R"("})", [&] {
                         std::vector<TodoObj> todos;
                         std::vector<Kesto::FileObject> notes;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::who_has_the_tag(tag, todos, notes, error));
                     });
}
BENCHMARK(BM_FindNotes_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTodos_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoHasTheTag_Interleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TextMd5_1MiB_Interleaved(benchmark::State& state) {
    const std::string text(1 << 20, 'a');
    Json::Value params;
    params["text"] = text;
    interleaved(state, bridge::RegisterXFindFunctions, "xutils_calc_text_md5", Json::FastWriter().write(params),
                [&] { benchmark::DoNotOptimize(MExports::calc_text_md5(text)); });
}
void BM_MakeUuid_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterXFindFunctions, "xutils_make_uuid", "{}",
                [] { benchmark::DoNotOptimize(MExports::make_uuid()); });
}
BENCHMARK(BM_TextMd5_1MiB_Interleaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeUuid_Interleaved);

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFreedMemory();  // as the program's start routine does
    kesto::bench::BenchHome home("bridge");
    init_model_instance(kesto::test::model_settings());
    MExports::set_user_id("bench");
    vbase::FrameworkThread worker("noteasio");
    worker.Start();
    g_worker = &worker;
    {
        std::atomic<bool> known{false};
        worker.message_loop()->proxy()->PostTask([&known] {
            pthread_getcpuclockid(pthread_self(), &g_worker_clock);
            known.store(true, std::memory_order_release);
        });
        while (!known.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    const int result = kesto::bench::RunAsThreadZero([&] { return kesto::bench::run_benchmarks(argc, argv); });
    worker.Stop();
    return result;
}
