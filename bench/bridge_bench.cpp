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
#include "bench/bridge_bench_data.h"
#include "bench/bridge_bench_paths.h"

namespace {

// Names the same host as the literal in the direct calls below; change both together, or the paths
// stop doing equal work.
const std::string kHostParams = R"({"host":"a.com:443"})";

// The ModelError is made inside the loop, so its construction counts in the direct figure and
// nothing from one call carries over into the next.
void BM_SetHost_Direct(benchmark::State& state) {
    for (auto _ : state) {
        ModelError error;
        benchmark::DoNotOptimize(MExports::set_host("a.com:443", error));
    }
}
// No registration function is passed here, so the helper falls back on its default group; the
// check-in cases further down name theirs.
void BM_SetHost_FrameInline(benchmark::State& state) { frame_inline(state, "set_host", kHostParams); }
void BM_SetHost_RealHops(benchmark::State& state) { real_hops(state, "set_host", kHostParams); }

void BM_ResourceDir_Direct(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(MExports::get_app_resource_dir());
}
// The page name has a "kesto_" prefix which the MExports function lacks. Functions are looked up
// by the page name, so the two spellings are not interchangeable.
void BM_ResourceDir_FrameInline(benchmark::State& state) {
    frame_inline(state, "kesto_get_app_resource_dir", "{}");
}
void BM_ResourceDir_RealHops(benchmark::State& state) {
    real_hops(state, "kesto_get_app_resource_dir", "{}");
}

// Measures the cost of two posts and two wake-ups with no work in between. The outer task runs on
// the worker and does nothing but post the inner one to thread 0, which sets the flag. This is the
// figure that other results divide by in "hops_over_bare".
void BM_BareRoundTrip(benchmark::State& state) {
    auto worker = g_worker->message_loop()->proxy();
    std::atomic<bool> done{false};
    for (auto _ : state) {
        // Cleared before the post. Clearing it afterwards could wipe out a flag that had already
        // been set, and the wait below would then never end.
        done = false;
        worker->PostTask([&done] {
            vbase::ThreadRegistry::PostTo(0, [&done] { done.store(true, std::memory_order_release); });
        });
        // Both lambdas refer to `done` on this stack frame, so the iteration must not finish
        // before the inner one has run. Waiting here also keeps a single round trip in flight.
        run_until(done);
    }
}

// BENCHMARK merely records a case during static initialisation, before main starts. The cases run
// later, once main has made the home, the model and the worker, which is why their bodies may use
// g_worker without a check.
BENCHMARK(BM_SetHost_Direct);
BENCHMARK(BM_SetHost_FrameInline);
BENCHMARK(BM_SetHost_RealHops);
BENCHMARK(BM_ResourceDir_Direct);
BENCHMARK(BM_ResourceDir_FrameInline);
BENCHMARK(BM_ResourceDir_RealHops);
BENCHMARK(BM_BareRoundTrip);

// ---- to-do group: lists of 1,000 and 10,000 records, and one record by id ----------------------

void run_todo(benchmark::State& state, bool hops, const char* name, const std::string& params) {
    // A null proxy selects the inline path: the worker body is then posted to thread 0's own loop.
    // With the real proxy the same functions hop to the worker, so `hops` is the one difference
    // between the two kinds of case.
    BenchHost host(hops ? g_worker->message_loop()->proxy() : nullptr);
    // The host is passed twice because it plays both roles: the registrar that collects the
    // functions and the host those functions use for loops, windows and transfers.
    bridge::RegisterXTodoFunctions(host, host);
    call_function(state, host, name, params);
}

// One body for the three list operations that share this signature. `Op` is a template argument
// and not a run-time parameter, so each instantiation is a plain benchmark function that BENCHMARK
// can register, with no call through a stored callback.
template <class Record, bool (*Op)(bool, std::vector<Record>&, ModelError&)>
void BM_TodoList_Direct(benchmark::State& state) {
    // Set-up before the loop is not timed: Google Benchmark starts its clock on entering the
    // range-for and stops it on leaving. The library may call the whole function several times
    // while it looks for a good iteration count, so the set-up has to be repeatable.
    TodoUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new vector for each iteration makes every call start from an empty list; growing and
        // freeing it are part of the measured time.
        std::vector<Record> records;
        ModelError error;
        benchmark::DoNotOptimize(Op(false, records, error));
    }
}
// Pairs with the direct case registered as BM_TodoTemplates_Direct. `user` must stay alive until
// run_todo returns, since the function reads the records it set up.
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

// The id is repeated as a literal in the direct calls; if one of them changes, the paths look up
// different records.
const std::string kTemplateIdParams = R"({"id":"bench-t-0"})";
// The list size is fixed at 1,000 here, so these cases are registered without Arg and must not
// read state.range(0).
void BM_TodoTemplateById_Direct(benchmark::State& state) {
    TodoUser user(1000);
    for (auto _ : state) {
        TodoTemplateObj tmpl;
        ModelError error;
        benchmark::DoNotOptimize(MExports::templates_find_one("bench-t-0", tmpl, error));
    }
}
// Same user and parameters as the RealHops case below, with `hops` false, so subtracting one
// result from the other leaves the thread changes.
void BM_TodoTemplateById_FrameInline(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, false, "xtodo_find_one_template_by_id", kTemplateIdParams);
}
void BM_TodoTemplateById_RealHops(benchmark::State& state) {
    TodoUser user(1000);
    run_todo(state, true, "xtodo_find_one_template_by_id", kTemplateIdParams);
}

// Runs the paths in turn inside one benchmark, so a slow spell of the machine falls on all of
// them. Separate cases such as BM_SetHost_Direct and BM_SetHost_RealHops run at different moments,
// and their difference can be mostly noise when the amounts are a few microseconds.
void BM_SetHost_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterKestoFunctions, "set_host", kHostParams, [] {
        ModelError error;
        benchmark::DoNotOptimize(MExports::set_host("a.com:443", error));
    });
}

void BM_TodoTemplateById_Interleaved(benchmark::State& state) {
    TodoUser user(1000);
    // The lambda is the direct path and has to do the same lookup as the named function. It makes
    // its own output object and error for each call, as the separate direct case does.
    interleaved(state, bridge::RegisterXTodoFunctions, "xtodo_find_one_template_by_id",
                kTemplateIdParams, [] {
                    TodoTemplateObj tmpl;
                    ModelError error;
                    benchmark::DoNotOptimize(MExports::templates_find_one("bench-t-0", tmpl, error));
                });
}

// Must name the same to-do as the literal "bench-d-0" in the direct lookups.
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
// Takes the place of comparing the three separate cases above when the small differences matter;
// those remain useful for reading the absolute time of one path.
void BM_TodoItemById_Interleaved(benchmark::State& state) {
    TodoUser user(1000);
    interleaved(state, bridge::RegisterXTodoFunctions, "xtodo_find_one_todo_item_by_id",
                kTodoIdParams, [] {
                    TodoObj todo;
                    ModelError error;
                    benchmark::DoNotOptimize(MExports::todo_item_find_one("bench-d-0", todo, error));
                });
}

// The direct figure ends with a vector of C++ objects and includes no JSON. The distance to the
// page function therefore holds the building and writing of the reply as well as the frame and the
// hops. BM_ClockItems_Direct differs here, as it builds the JSON list too.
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
// The bounds are passed as text, as in kTimeRangeParams, and must stay equal to them. As all
// seeded to-dos match, the result is as long as in the full list and the two cases can be
// compared.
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

// Lists use list_interleaved and not interleaved: at these sizes the question is how many times
// the direct cost a page call takes, and a bare round trip is too small to be a useful yardstick.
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

// The order of registration is the order of the run and of the report. A case given Arg twice runs
// once for each value, which its body reads as state.range(0); a body that reads range(0) must
// therefore be registered with at least one Arg.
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
// Name replaces the generated label, which would spell out the template arguments, so the report
// shows this case beside BM_TodoTemplates_RealHops and a filter such as "BM_TodoTemplates" picks
// up both.
BENCHMARK(BM_TodoList_Direct<TodoTemplateObj, MExports::templates_find_all>)
    ->Name("BM_TodoTemplates_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTemplates_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoList_Direct<TodoFolderObj, MExports::category_find_all>)
    ->Name("BM_TodoCategories_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoCategories_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoList_Direct<KestoTagObj, MExports::tags_find_all>)
    ->Name("BM_TodoTags_Direct")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Of the three smaller to-do lists the tags alone have an inline case, which splits their overhead
// into the part of the frame and the part of the thread changes.
void BM_TodoTags_FrameInline(benchmark::State& state) {
    TodoUser user(static_cast<int>(state.range(0)));
    run_todo(state, false, "xtodo_find_all_tags", "{}");
}
BENCHMARK(BM_TodoTags_FrameInline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodoTags_RealHops)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Writer_StyledWriter_1000Notes(benchmark::State& state) {
    // Fetched before the loop, so building the value is not timed. Both writer cases take the same
    // value, which makes their speeds comparable.
    const Json::Value& value = notes_value();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
#pragma GCC diagnostic pop
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = writer.write(value);
        // The size is the same in each round since the value does not change, so keeping the last
        // one is enough for the totals below.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Turns the result into a throughput. For example, 200 iterations of a 1,000,000 byte text
    // give 200,000,000 bytes, which the library divides by the elapsed time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // Reported so that the two writers' output sizes can be compared; a speed gained by writing a
    // shorter text would show here.
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Writer_StyledText_1000Notes(benchmark::State& state) {
    const Json::Value& value = notes_value();
    size_t bytes = 0;
    for (auto _ : state) {
        // Returns a new string each time, as StyledWriter::write does above, so both sides pay for
        // allocating the result.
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

void BM_ClockItems_Direct(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<ClockIn::ClockinObj> items;
        ModelError error;
        MExports::get_all_clock_obj(items, 0, error);
        // The conversion of the records to JSON belongs to the direct figure here. What the page
        // call adds on top is then the text of the reply, the frame and the hops, and not the
        // conversion itself.
        Json::Value list(Json::arrayValue);
        for (const auto& item : items) list.append(item.to_json());
        benchmark::DoNotOptimize(list);
    }
}
// Uses the same number of records as the direct case with the same Arg, so results are to be
// compared size by size.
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
        // As for the items: conversion is counted on the direct side, and the list is handed to
        // DoNotOptimize so that the work cannot be dropped as unused.
        Json::Value list(Json::arrayValue);
        for (const auto& log : logs) list.append(log.to_json());
        benchmark::DoNotOptimize(list);
    }
}
void BM_ClockLogs_RealHops(benchmark::State& state) {
    ClockUser user(static_cast<int>(state.range(0)));
    real_hops(state, "get_all_clock_log_obj", "{}", bridge::RegisterXClockFunctions);
}
// The id must match the literal in BM_ClockHistory_Direct.
const std::string kHistoryParams = R"({"id":"bench-i-0"})";
void BM_ClockHistory_Direct(benchmark::State& state) {
    // The query concerns one id, so a size of 1 is enough and the case needs no Arg.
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

void BM_ClockLogBatch_Direct(benchmark::State& state) {
    ClockUser user(1);
    // Made once before the loop, so composing the batch is not timed. The same text goes in again
    // on each iteration, so after the first round the store is no longer in its initial state.
    const std::string text = batch_text();
    for (auto _ : state) {
        // An output of the call, made anew each time so that entries from an earlier round do not
        // pile up in the map.
        std::map<std::string, std::string> ids;
        ModelError error;
        benchmark::DoNotOptimize(MExports::up_insert_clock_log_arr(text, ids, error));
    }
}
void BM_ClockLogBatch_RealHops(benchmark::State& state) {
    ClockUser user(1);
    // The batch text is itself the parameter text of the page function; it is not wrapped in an
    // object under a key.
    real_hops(state, "kesto_insertorupdata_clock_log_arr", batch_text(), bridge::RegisterXClockFunctions);
}

// ---- check-in catalogue: the icon list, one template by id, the base checksum ------------------

// The icon list: the direct call and the real hops in turn, call by call, so that a busy machine
// weighs on both alike. Counters: the mean of each (ms) and "hops_over_direct" (aim <= 2.0).
void BM_ClockIcons_Interleaved(benchmark::State& state) {
    ClockCatalogueUser user(static_cast<int>(state.range(0)));
    BenchHost host(g_worker->message_loop()->proxy());
    bridge::RegisterXClockFunctions(host, host);
    // A reference into the host's map, so `host` has to outlive the loop. Taking it once also
    // keeps the lookup by name out of the measured time.
    const vux_comp::NativeFunction& fn = host.function("get_all_clock_icon_obj");
    std::atomic<bool> done{false};
    // One reply object serves all calls. It touches the text so that producing it cannot be
    // optimised away, then sets the flag last, because the waiting loop may go on as soon as it
    // sees the flag.
    vux_comp::NativeReply reply = [&done](bool, const std::string& text) {
        benchmark::DoNotOptimize(text.data());
        done.store(true, std::memory_order_release);
    };
    using Clock = std::chrono::steady_clock;
    // The empty braces set both sums to zero; a duration declared without them would start with an
    // indeterminate value.
    Clock::duration direct_time{}, hops_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            // The inner scope ends before t1 is taken, so freeing the icons is charged to the
            // direct path and does not leak into the time of the hops.
            std::vector<ClockIn::Clockin_Icon_Obj> icons;
            ModelError error;
            benchmark::DoNotOptimize(MExports::get_all_clock_icon_obj(icons, error));
        }
        const auto t1 = Clock::now();
        // Reset before the call, since the reply may set the flag at any moment after it.
        done = false;
        fn("{}", reply);
        // The wait is inside the measured span: the hop figure runs from the call to the reply
        // having arrived on thread 0.
        run_until(done);
        const auto t2 = Clock::now();
        // Own sums are needed because the library's time column covers both paths of an iteration
        // together and cannot tell them apart.
        direct_time += t1 - t0;
        hops_time += t2 - t1;
    }
    // Sums become means per call. With 50 iterations and 100 ms spent in direct calls, direct_ms
    // is 2.0; if the hops took 150 ms, hops_ms is 3.0 and hops_over_direct 1.5, inside the aim.
    const double n = static_cast<double>(state.iterations());
    const double direct_ms = std::chrono::duration<double, std::milli>(direct_time).count() / n;
    const double hops_ms = std::chrono::duration<double, std::milli>(hops_time).count() / n;
    state.counters["direct_ms"] = direct_ms;
    state.counters["hops_ms"] = hops_ms;
    state.counters["hops_over_direct"] = hops_ms / direct_ms;
}
// Id 7 stands in the parameters and in the direct call and has to be the same in both. The
// catalogue size is fixed at 1,000, so no Arg is needed.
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
    // The function takes no input, hence the empty object. The direct path makes its own string
    // for the checksum in each call, so allocation is counted there too.
    interleaved(state, bridge::RegisterXClockFunctions, "get_clock_data_base_md5", "{}", [] {
        std::string md5;
        ModelError error;
        benchmark::DoNotOptimize(MExports::get_root_base_md5(md5, error));
    });
}

// Arg order is run order, so the larger catalogue is measured first.
BENCHMARK(BM_ClockIcons_Interleaved)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockTemplateById_Interleaved);
BENCHMARK(BM_ClockBaseMd5_Interleaved);
// The single-record check-in cases keep the default unit of nanoseconds, since milliseconds would
// round them away; the lists and the batch below are shown in milliseconds.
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

// The notes store's paths (see worker_paths). Counters: the mean time of each path (ms) and the
// aims' figures: "hops_over_direct" for lists (aim <= 2.0); for single records
// "inline_minus_direct_us" (aim <= 10) and "hops_over_bare", that is (RealHops - FrameInline) /
// BareRoundTrip (aim <= 1.5), with CPU times ("cpu_inline_us", "cpu_worker_hops_us"); the cold
// cases also "cold_hops_over_bare", the same with each path on a worker that has slept.
template <class Direct>
void notes_interleaved(benchmark::State& state, const char* name, const std::string& params,
                       Direct direct, Paths paths) {
    // Reads range(0), so all cases built on this function must be registered with an Arg, the
    // single-record ones included.
    NotesUser user(static_cast<int>(state.range(0)));
    // Wraps the caller's operation so that each call gets a fresh ModelError. `direct` is captured
    // by reference, which holds because worker_paths has finished with the lambda by the time it
    // returns its times.
    const WorkerPathTimes t = worker_paths(state, bridge::RegisterKestoFunctions, name, params, [&direct] {
        ModelError error;
        benchmark::DoNotOptimize(direct(error));
    }, paths);
    // The path times are in nanoseconds: 2,500,000 divided by 1e6 is shown as 2.5 ms.
    state.counters["direct_ms"] = t.direct / 1e6;
    state.counters["hops_ms"] = t.hops / 1e6;
    // For a list the ratio is the whole result. The counters further down are differences in
    // microseconds, which would drown in the cost of reading thousands of records.
    if (paths == Paths::kList) {
        state.counters["hops_over_direct"] = t.hops / t.direct;
        return;
    }
    state.counters["inline_ms"] = t.inline_ / 1e6;
    state.counters["bare_ms"] = t.bare / 1e6;
    // The two CPU figures are in microseconds already, so unlike their neighbours they are not
    // divided.
    state.counters["cpu_inline_us"] = t.cpu_inline_us;
    state.counters["cpu_worker_hops_us"] = t.cpu_worker_hops_us;
    // Nanoseconds to microseconds. An inline time of 48,000 and a direct time of 41,000 give 7,
    // which is within the aim of 10.
    state.counters["inline_minus_direct_us"] = (t.inline_ - t.direct) / 1e3;
    // The inline time already holds the work and the frame, so the subtraction leaves the thread
    // changes. With hops 60,000, inline 48,000 and bare 10,000 the result is 1.2.
    state.counters["hops_over_bare"] = (t.hops - t.inline_) / t.bare;
    // The cold fields are reported for kSingleAndCold alone; a warm case stops here, so its report
    // shows no counters for paths it did not ask for.
    if (paths != Paths::kSingleAndCold) return;
    state.counters["cold_direct_ms"] = t.cold_direct / 1e6;
    state.counters["cold_inline_ms"] = t.cold_inline / 1e6;
    state.counters["cold_hops_ms"] = t.cold_hops / 1e6;
    state.counters["cold_bare_ms"] = t.cold_bare / 1e6;
    // Uses the cold bare trip as divisor and not the warm one, so that the price of waking a
    // sleeping worker stands on both sides of the fraction.
    state.counters["cold_hops_over_bare"] = (t.cold_hops - t.cold_inline) / t.cold_bare;
}

// The lambda returns the operation's result so that notes_interleaved can hand it to
// DoNotOptimize; the filled vector is dropped inside the call, and freeing it counts as direct
// time.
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
// This function takes a bare JSON string and not an object. The quotes are added by hand, which
// works as long as kBenchBook holds no character that JSON would need to escape; json_text below
// is the way to quote arbitrary text.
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
// Yields notes and notebooks from one call, so the direct path needs both vectors.
void BM_NotesModifiedMeta(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_local_modified_meta", "{}", [](ModelError& e) {
        std::vector<Kesto::FileObject> notes;
        std::vector<Kesto::NoteBookObject> books;
        return MExports::get_local_modified_meta(notes, books, e);
    }, Paths::kList);
}
// A named function because the warm and the cold case share it. The 0 passed here corresponds to
// "usn_type":0 in their parameters.
bool root_version(ModelError& e) {
    int32_t serial = 0;
    return MExports::get_root_version(serial, 0, e);
}
// The id must stay equal to the one in the parameter text of the two cases that use this function.
bool resource_by_id(ModelError& e) {
    XResource::ResourceObject record;
    return MExports::resource_find_one("bench-r-7", record, e);
}
void BM_NotesRootVersion(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_root_version", R"({"usn_type":0})", root_version, Paths::kSingle);
}
// The same call as the warm case; kSingleAndCold adds the runs on a worker that has slept, and the
// cold counters with them.
void BM_NotesRootVersion_Cold(benchmark::State& state) {
    notes_interleaved(state, "kesto_get_root_version", R"({"usn_type":0})", root_version, Paths::kSingleAndCold);
}
// The raw string includes the double quotes, so the parameter is the JSON string "bench-r-7" and
// not bare text.
void BM_NotesResourceById(benchmark::State& state) {
    notes_interleaved(state, "kesto_find_by_resource_id", R"("bench-r-7")", resource_by_id, Paths::kSingle);
}
void BM_NotesResourceById_Cold(benchmark::State& state) {
    notes_interleaved(state, "kesto_find_by_resource_id", R"("bench-r-7")", resource_by_id, Paths::kSingleAndCold);
}

// The Arg is required even with a single size, since notes_interleaved takes its record count from
// it.
BENCHMARK(BM_NotesRootVersion)->Arg(1000);
BENCHMARK(BM_NotesResourceById)->Arg(1000);
// Four pauses of kColdPause an iteration: a fixed count keeps the run short.
BENCHMARK(BM_NotesRootVersion_Cold)->Arg(1000)->Iterations(100);
// With 100 iterations of four pauses this case sleeps 400 times. Left to itself the library would
// choose the count from the measured time, and the pauses would make that choice a poor one.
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
    // Appends the text with its surrounding quotes and the escapes JSON needs, so a path with a
    // quote or a backslash still arrives as one valid parameter.
    bridge::StyledText::AppendQuoted(out, text);
    return out;
}

// The checksum of 100 MiB through the group against the direct checksum; "md5sum_ms" is the
// system's own tool on the same file, for scale. Aim: hops <= 1.05 x direct ("hops_over_direct").
void BM_OsMd5OfFile_Interleaved(benchmark::State& state) {
    // 100 shifted left by 20 is 104,857,600 bytes. The file is prepared before the timed part
    // begins.
    const std::string path = bench_file("md5_100MiB.bin", size_t{100} << 20);
    interleaved(state, bridge::RegisterOsFunctions, "os_md5_of_file", json_text(path),
                [&] { benchmark::DoNotOptimize(CMD5Checksum::GetFileMD5(path)); });
    // Must come after interleaved, which fills in the two counters read here. Asking the map for a
    // missing name would create it with the value zero, so renaming a counter there would quietly
    // spoil this ratio.
    state.counters["hops_over_direct"] = state.counters["real_hops_ns"] / state.counters["direct_ns"];
    const auto t0 = std::chrono::steady_clock::now();
    // Runs once, outside the benchmark loop, so it does not affect the library's own time. The
    // figure includes starting a shell and the tool. The quotes allow for spaces in the path.
    const int rc = std::system(("md5sum '" + path + "' >/dev/null").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    // If the tool is missing or fails, the counter is left out; the time of a failed start would
    // look like a very fast checksum.
    if (rc == 0) state.counters["md5sum_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_OsFileStat_Interleaved(benchmark::State& state) {
    const std::string path = bench_file("stat.bin", 4096);
    interleaved(state, bridge::RegisterOsFunctions, "os_file_stat", json_text(path), [&] {
        struct statx st;
        // Asks for the creation time besides the basic fields, hence STATX_BTIME. The flags are 0,
        // so a symbolic link would be followed to its target.
        benchmark::DoNotOptimize(::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st));
    });
}

const std::string& one_mib_text() {
    // A function-local static, built on first use: 1,048,576 letters that the digest and cipher
    // cases share. Returning a reference keeps a 1 MiB copy out of the direct paths.
    static const std::string text(1 << 20, 'k');
    return text;
}

void BM_OsSha1OfText_Interleaved(benchmark::State& state) {
    Json::Value params;
    params["text"] = one_mib_text();
    // The parameters are turned into text once, before timing. The page call still has to parse
    // that megabyte each time while the direct call gets the text ready made, so the difference
    // grows with the text and is not a fixed cost of the frame.
    interleaved(state, bridge::RegisterOsFunctions, "utils_sha1_of_text", params.toStyledString(),
                [] { benchmark::DoNotOptimize(MExports::sha1_of_text(one_mib_text())); });
}

void BM_OsEncryptText_Interleaved(benchmark::State& state) {
    Json::Value params;
    params["text"] = one_mib_text();
    params["code"] = 0;
    // The direct path includes the conversion to hex, so that it ends with printable text and not
    // with raw cipher bytes.
    interleaved(state, bridge::RegisterOsFunctions, "utils_kesto_aes_encrypt_text",
                params.toStyledString(),
                [] { benchmark::DoNotOptimize(BytesToHex(TextCipher::Encrypt(one_mib_text()))); });
}

void BM_OsGetOpts_Interleaved(benchmark::State& state) {
    // The parameter text is empty and not "{}", so this case also goes through the handling of a
    // call without parameters.
    interleaved(state, bridge::RegisterOsFunctions, "utils_get_opts", "", [] {
        // The direct path reads seven settings one by one and builds no object from them, so the
        // page call's figure also holds the making of its reply.
        AppConfig& config = AppConfig::instance();
        for (const char* key : {"locked", "autorun", "autorun_tray", "user_data_dir", "show_deskwidget",
                                "log_level", "use_template"})
            benchmark::DoNotOptimize(config.get(key));
    });
}

void BM_OsGetUserInfo_Interleaved(benchmark::State& state) {
    // Sets a known record first, so the result does not depend on what an earlier benchmark left
    // in the store.
    UserInfoStore::set(UserInfoStore::signed_out_record());  // fifteen members
    interleaved(state, bridge::RegisterOsFunctions, "utils_get_user_info", "",
                [] { benchmark::DoNotOptimize(UserInfoStore::get()); });
}

// The login and QQ/WeChat windows' single-record functions, all answered on thread 0.
void BM_LoginMakeSignText_Interleaved(benchmark::State& state) {
    // Both sides sign the same short text, "abc"; work this small leaves the frame as most of the
    // page call's time.
    interleaved(state, bridge::RegisterLoginFunctions, "utils_make_sign_text", R"({"text":"abc"})",
                [] { benchmark::DoNotOptimize(MakeRequestSign("abc")); });
}

void BM_LoginGetUserInfo_Interleaved(benchmark::State& state) {
    // Sets the record again and does not rely on the system group's case having run, because a
    // filter can select this benchmark alone.
    UserInfoStore::set(UserInfoStore::signed_out_record());
    // The page name is the same as in the system group's benchmark, but here it is the login
    // group's registration that is measured.
    interleaved(state, bridge::RegisterLoginFunctions, "utils_get_user_info", "",
                [] { benchmark::DoNotOptimize(UserInfoStore::get()); });
}

// The text under "ori" and the literal in the direct call must match, as the cost depends on the
// length.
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
        // g_dropped is shared between thread 0 and the worker, so each access here takes the lock,
        // the set-up included.
        std::lock_guard<std::mutex> lock(g_drop_lock);
        // The library may call this function several times and with different sizes, so whatever
        // an earlier run left behind is cleared first.
        g_dropped.clear();
        for (int64_t i = 0; i < state.range(0); ++i)
            g_dropped.push_back("/home/someone/文档/dropped file " + std::to_string(i) + ".txt");
    }
    // Each read takes the window's list; a drop puts it back between the paths.
    std::vector<std::string> drop;
    {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        // Kept as a separate copy that no path modifies; the restoring lambda below refills the
        // shared list from it.
        drop = g_dropped;
    }
    const WorkerPathTimes t = worker_paths(state, bridge::RegisterOsFunctions, "os_dray_event", "", [] {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        // The copy is declared after the lock guard and so is destroyed before it: copying and
        // freeing the strings both happen while the lock is held. The list itself stays as it was.
        std::vector<std::string> copy = g_dropped;
        benchmark::DoNotOptimize(copy.data());
    }, paths, [&drop] {
        std::lock_guard<std::mutex> lock(g_drop_lock);
        // Assigned by copy and not moved, because `drop` has to serve again for the next path.
        // Without this step the paths after the first reading of the drop would find an empty list
        // and look far too fast.
        g_dropped = drop;
    });
    // These counters stay in nanoseconds, as their names say, while the notes cases convert theirs
    // to milliseconds.
    state.counters["direct_ns"] = t.direct;
    state.counters["inline_ns"] = t.inline_;
    state.counters["real_hops_ns"] = t.hops;
    state.counters["bare_ns"] = t.bare;
    // A difference despite "over" in its name: inline minus direct, from nanoseconds to
    // microseconds. 95,000 against 90,000 gives 5.
    state.counters["inline_over_direct_us"] = (t.inline_ - t.direct) / 1000.0;
    state.counters["hops_over_bare"] = (t.hops - t.inline_) / t.bare;
    state.counters["hops_over_direct"] = t.hops / t.direct;
    // A warm run has no cold times to report and ends here.
    if (paths != Paths::kSingleAndCold) return;
    state.counters["cold_direct_ns"] = t.cold_direct;
    state.counters["cold_inline_ns"] = t.cold_inline;
    state.counters["cold_hops_ns"] = t.cold_hops;
    state.counters["cold_bare_ns"] = t.cold_bare;
    // The same cold time is set against two yardsticks. If the cold hops take 300 us, the busy
    // copy 100 and the cold copy 150, the results are 3.0 and 2.0; the gap between them is the
    // slowdown that the copy itself suffers after a sleep.
    state.counters["cold_hops_over_direct"] = t.cold_hops / t.direct;
    state.counters["cold_hops_over_cold_direct"] = t.cold_hops / t.cold_direct;
}
void BM_OsDroppedFiles_Interleaved(benchmark::State& state) { dropped_files(state, Paths::kSingle); }
void BM_OsDroppedFiles_Cold(benchmark::State& state) { dropped_files(state, Paths::kSingleAndCold); }

// A fixed five iterations, since each one sends the 100 MiB file through several paths.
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
// The iteration count is fixed for the same reason as in the cold notes cases: the pauses would
// mislead the library's own choice.
BENCHMARK(BM_OsDroppedFiles_Cold)->Arg(1000)->Arg(10000)->Iterations(100)->Unit(benchmark::kMillisecond);

// ---- accounting group: lists, searches and the statistics page on books of 10,000 and 100,000
// items, the single item, the item upsert and its first half --------------------------------------

// A model call `direct(error)` as a direct path of list_interleaved.
template <class Direct>
auto model_call(Direct direct) {
    // Captures by copy because the returned lambda outlives the parameter `direct`. What the
    // copied lambda itself refers to must still live as long as the benchmark runs.
    return [direct] {
        ModelError error;
        benchmark::DoNotOptimize(direct(error));
    };
}

template <class Direct>
void bill_interleaved(benchmark::State& state, const char* name, const std::string& params, Direct direct) {
    // The Arg is the number of items in the book. The user is made before the paths run and
    // destroyed after them, so neither step is timed.
    BillUser user(state.range(0));
    list_interleaved(state, bridge::RegisterXBillFunctions, name, params, model_call(direct));
}

// Args: book size; for the advanced search also the reply's size (a money bound picks it: money
// is spread evenly over 0-999.99).
void BM_BillSearch(benchmark::State& state) {
    // In a book from fill_bill_book about one remark in a hundred contains "rare", so the reply
    // has some 100 items for 10,000 and some 1,000 for 100,000. The reply grows with the book.
    bill_interleaved(state, "search_bill", R"({"remark":"rare"})", [](ModelError& e) {
        Json::Value bills(Json::arrayValue);
        return MExports::search_bill("", "rare", bills, e);
    });
}
void BM_BillAdvancedSearch(benchmark::State& state) {
    // Picks the bound so that about range(1) items match. Money is a whole number from 0 to
    // 99,999, so for 1,000 of 10,000 items the bound is 10,000, a tenth of the range; for 10,000
    // of 10,000 it is 100,000, which takes in all. Multiplying before dividing avoids losing the
    // fraction.
    const int64_t bound = 100000 * state.range(1) / state.range(0);
    Json::Value params;
    params["money"] = "money < " + std::to_string(bound);
    // Captures `params` and `state` by reference; both outlive the call, although model_call
    // copies the lambda itself.
    bill_interleaved(state, "advanced_search_bills", params.toStyledString(), [&](ModelError& e) {
        Json::Value bills(Json::arrayValue);
        const bool ok = MExports::advanced_search_bills(params["money"].asString(), "", "", "", "", params, bills, e);
        // The number of matches is random around the wanted size, so the true count is reported.
        // It is written on each direct call and the last value stays.
        state.counters["rows"] = static_cast<double>(bills.size());
        return ok;
    });
}
void BM_BillItemsByDate(benchmark::State& state) {
    // The date and the type are given twice, in the parameters and in the direct call, and must
    // agree.
    bill_interleaved(state, "billitem_find_all_by_date", R"({"date":"2024-07-01","type":0})", [](ModelError& e) {
        std::vector<BillItemObj> items;
        return MExports::billitem_find_all_by_date("2024-07-01", 0, items, e);
    });
}
// Takes no filter, so the case shows how the cost of the book overview moves with the number of
// items in the book.
void BM_BillBookViews(benchmark::State& state) {
    bill_interleaved(state, "billbook_view_find_all", "{}", [](ModelError& e) {
        std::vector<BillBookViewObj> books;
        return MExports::billbook_view_find_all(books, e);
    });
}
void BM_BillYearObjects(benchmark::State& state) {
    // Both datetimes and the book id are repeated in the direct call below. The span is the year
    // 2024, about half of a book whose items are spread over 2023 and 2024, so the reply grows
    // with the book.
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
    // The page name and the model function are both spelled with "biilitem", and the name has to
    // match the registration letter for letter. Items are numbered from i0, so i7 exists in a book
    // of 10,000.
    interleaved(state, bridge::RegisterXBillFunctions, "find_one_by_biilitem_id", R"({"id":"i7"})", [] {
        BillItemObj item;
        ModelError error;
        benchmark::DoNotOptimize(MExports::billitem_find_all_by_biilitem_id("i7", item, error));
    });
}

// The upsert through the group against the direct operation; aim: hops <= 1.3 x direct.
void BM_BillItemUpsert(benchmark::State& state) {
    // With 0 items fill_bill_book sends no item batch, so the book starts with its budgets and
    // categories alone and the items present are those of the upsert text.
    BillUser user(0);
    // All paths send the same text over and over. Later calls therefore meet the items that the
    // first one stored, so the mean is largely that of updating and not of inserting.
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
    // Fetched once, so that the lookup by name is not part of the first half.
    const vux_comp::NativeFunction& fn = host.function("bill_item_insert_update");
    const std::string& text = upsert_text();
    std::atomic<bool> done{false};
    // The reply's content does not matter here; it serves to show that the worker's half is
    // finished.
    vux_comp::NativeReply reply = [&done](bool, const std::string&) { done.store(true, std::memory_order_release); };
    using Clock = std::chrono::steady_clock;
    Clock::duration parse_time{}, half_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            // The scope closes before t1, so freeing the parsed tree is charged to the parse.
            Json::Value root;
            benchmark::DoNotOptimize(bridge::ParseJson(text, root));
        }
        const auto t1 = Clock::now();
        done = false;
        // Returns once the handler has posted its work, so the time up to t2 is what thread 0 is
        // held up for by such a call.
        fn(text, reply);
        const auto t2 = Clock::now();
        // Waits after t2, outside both sums. Without the wait the next round would start with the
        // worker still busy and with two calls sharing one flag. The library's time column does
        // include it, so read the counters and not that column.
        run_until(done);
        parse_time += t1 - t0;
        half_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = std::chrono::duration<double, std::milli>(parse_time).count() / n;
    state.counters["first_half_ms"] = std::chrono::duration<double, std::milli>(half_time).count() / n;
    // Divides the two counters set just above, so it has to come last. A parse of 10 ms and a
    // first half of 11.5 ms give 1.15, within the aim.
    state.counters["first_half_over_parse"] = state.counters["first_half_ms"] / state.counters["parse_ms"];
}

BENCHMARK(BM_BillItemById_Interleaved)->Arg(10000);
BENCHMARK(BM_BillSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Each pair is the book size and the wanted number of matches, read as range(0) and range(1). The
// second must not exceed the first, or the bound would lie above all amounts and the reply would
// fall short of it.
BENCHMARK(BM_BillAdvancedSearch)
    ->Args({10000, 1000})->Args({10000, 10000})->Args({100000, 1000})->Args({100000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillItemsByDate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillBookViews)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillYearObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The two upsert cases take no Arg: their book starts empty and the size of the batch is set by
// upsert_text.
BENCHMARK(BM_BillItemUpsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillItemUpsertFirstHalf)->Unit(benchmark::kMillisecond);

// The main thread as thread 0: it runs the benchmarks inside one of its tasks.
// ---- search group: keyword and tag searches over 10,000 notes and 10,000 to-dos, the text
// checksum and new identifiers ---------------------------------------------------------------------

// range(0): 1,000 or 10,000 matching records.
const char* SearchKeyword(int64_t matching) { return matching == 1000 ? "tenth" : "bench"; }
// The same scheme for tags, with 1,000 as the one value that is told apart.
const char* SearchTag(int64_t records) { return records == 1000 ? "bench-few" : "bench-many"; }

void BM_FindNotes_Interleaved(benchmark::State& state) {
    SearchUser user;
    // Held as a std::string, since the parameter text is put together from it and the lambda
    // refers to it on each call.
    const std::string keyword = SearchKeyword(state.range(0));
    // The JSON is joined by hand, which is fine for the fixed words of SearchKeyword because they
    // hold nothing to escape.
    list_interleaved(state, bridge::RegisterXFindFunctions, "xfind_note_key_word_in_title",
                     R"({"keyWord":")" + keyword + R"("})", [&] {
                         std::vector<Kesto::FileObject> notes;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::find_all_notes_title_like(keyword, notes, error));
                     });
}
void BM_FindTodos_Interleaved(benchmark::State& state) {
    // The same words as for the notes, so the two searches can be compared at equal numbers of
    // matches.
    SearchUser user;
    const std::string keyword = SearchKeyword(state.range(0));
    list_interleaved(state, bridge::RegisterXFindFunctions, "xfind_todo_key_word_in_title",
                     R"({"keyWord":")" + keyword + R"("})", [&] {
                         std::vector<TodoObj> todos;
                         ModelError error;
                         benchmark::DoNotOptimize(MExports::find_all_todos_title_like(keyword, todos, error));
                     });
}
// One call searches both kinds of record, so the direct path fills a list of to-dos and a list of
// notes.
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
    // 1,048,576 letters, made once; the direct call reads this string by reference while the page
    // call gets it inside its parameters and has to parse it out again.
    const std::string text(1 << 20, 'a');
    Json::Value params;
    params["text"] = text;
    interleaved(state, bridge::RegisterXFindFunctions, "xutils_calc_text_md5", Json::FastWriter().write(params),
                [&] { benchmark::DoNotOptimize(MExports::calc_text_md5(text)); });
}
// Each call returns a new value, so there is nothing to match between the paths beyond the kind of
// work.
void BM_MakeUuid_Interleaved(benchmark::State& state) {
    interleaved(state, bridge::RegisterXFindFunctions, "xutils_make_uuid", "{}",
                [] { benchmark::DoNotOptimize(MExports::make_uuid()); });
}
// Shown in microseconds: hashing 1 MiB takes long enough for nanoseconds to be hard to read, while
// the identifier below keeps the default unit.
BENCHMARK(BM_TextMd5_1MiB_Interleaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeUuid_Interleaved);

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFreedMemory();  // as the program's start routine does
    // Made before the model is initialised, so that the paths and settings read from then on point
    // into the temporary folder. Being declared before the worker it is also destroyed after it,
    // so the folder is not removed under a thread that still runs.
    kesto::bench::BenchHome home("bridge");
    init_model_instance(kesto::test::model_settings());
    // Set before any benchmark runs.
    MExports::set_user_id("bench");
    vbase::FrameworkThread worker("noteasio");
    worker.Start();
    // A plain pointer to a local of main. It stays valid for all benchmarks because they finish
    // inside RunAsThreadZero, before `worker` goes out of scope.
    g_worker = &worker;
    {
        std::atomic<bool> known{false};
        worker.message_loop()->proxy()->PostTask([&known] {
            // Has to run on the worker, because pthread_self names the calling thread. The clock
            // id lets another thread read how much CPU time the worker has used.
            pthread_getcpuclockid(pthread_self(), &g_worker_clock);
            // The release store is paired with the acquire load in the loop below, so main sees
            // the clock id once it sees the flag. The wait also keeps `known` alive until the task
            // has finished with it.
            known.store(true, std::memory_order_release);
        });
        while (!known.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    // Blocks until the benchmarks are done and passes on their exit code, which is 1 for an
    // unrecognised argument.
    const int result = kesto::bench::RunAsThreadZero([&] { return kesto::bench::run_benchmarks(argc, argv); });
    // Stopped after the run, when no benchmark is left to post to it, and before the home is
    // removed.
    worker.Stop();
    return result;
}
