// The check-in group: item lists and writers, statistics and logs here; the window, base-data,
// path, notice and usage-point functions in clock_services.cpp, the icon and template catalogue
// in clock_catalogue.cpp. Every worker row but the batch log upsert reads its parameters on the
// UI thread and runs one model operation on its loop; the writers tell the main window
// afterwards (UM_CLOCKIN_CHANGED / UM_CLOCKIN_DELETED), whatever the outcome, so the reminder
// pop-up can refresh the item's card.

#include "bridge/clock_group.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/messages/app_message.h"
#include "base/date_time.h"
#include "base/string_helpers.h"
#include "bridge/clock_handlers.h"
#include "model/mexports.h"
#include "storage/record_clock.h"
#include "storage/stored_id.h"

namespace bridge {
namespace xclock {

// The message's payloads belong to this function from the moment it is called. They either go on
// to the window's host or are released here, so a caller must not free or reuse them afterwards.
void WindowPoster::To(Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) const {
    // An expired flag means the window has gone and `host_` must not be touched, so this test has
    // to come before the dereference below.
    if (flag_.expired()) {
        // Nobody will receive the message, so its payloads would leak if they were not released
        // here. The message number goes along because it decides what the two parameters hold.
        app_messages::FreePayloads(msg, wparam, lparam);
        return;
    }
    host_->post_message(target, msg, wparam, lparam);
}

// The id travels as a freshly allocated text in wparam and `mode` as a plain number in lparam. In
// this file the upserts of items and logs send mode 0, while the local edit, the log cancel and
// the local log creation send 1.
void WindowPoster::Changed(const std::string& id, int mode) const {
    (*this)(UM_CLOCKIN_CHANGED, app_messages::NewText(id), mode);
}

// Puts `data` in the reply even when `ok` is false, beside the error's message and code. A page
// must therefore look at the code before it trusts the data: after a failed count, for instance,
// the counts are still there, as zeros if the store call left them alone.
Answer DataAlwaysAnswer(bool ok, const ModelError& error, const Json::Value& data) {
    ReplyBuilder b;
    b.Data(data);
    return Answer{ok, b.Desc(error.message).Ec(error.code).Finish()};
}

}  // namespace xclock

namespace {

using namespace xclock;

using ClockIn::Clockin_Log_Obj;
using ClockIn::ClockinObj;

// The forms ClockinObj::to_json writes.
constexpr int kPlainForm = 0;
// The form is chosen by the handler, not by the page directly: the notice list uses this one, and
// so does the list by time when its "type" is not empty.
constexpr int kDayForm = 1;
constexpr int kCycleForm = 2;

// These two texts are what the page receives as "data", whatever the outcome, so they are no sign
// of success. They are spelled differently from each other, and one cannot stand in for the other
// without changing a reply.
constexpr char kDeletedData[] = "sussess";
constexpr char kCreatedData[] = "susscss";

// The list starts as an explicit array so that no items give [] rather than null, which is what a
// default Json::Value would be written as.
Json::Value ItemsJson(const std::vector<ClockinObj>& items, int form) {
    Json::Value list(Json::arrayValue);
    for (const ClockinObj& item : items) list.append(item.to_json(form));
    return list;
}

// The upserts answer "ec" 0 whatever the result, the message in "desc".
Answer UpsertAnswer(bool ok, const ModelError& error) {
    // The store's error code is not passed on, so a failed upsert shows only in the answer's flag
    // and in the message.
    return Answer{ok, ReplyBuilder().Desc(error.message).Ec(0).Finish()};
}

// A text key read as epoch seconds: a number or a text, read as a decimal from its start.
int64_t Seconds(const Params& p, const char* key) { return StringToInt64(p.text(key)); }

// "YYYY-MM-DD" of the local date of `seconds`.
std::string DayKey(int64_t seconds) { return DateTime::from_time_t(seconds).to_string().substr(0, 10); }

// Reads two text keys, then runs `op(a, b, out, error)` on the row's loop and answers its object
// as "data" (the statistics and calendar rows).
template <class Op>
void PostTwoTextsForObject(Call& call, const char* key_a, const char* key_b, Op op) {
    // Both texts are read before anything is posted, and `op` gets them unconverted. An operation
    // that needs numbers converts them itself, and one whose model function takes its arguments in
    // another order is wrapped in a lambda that rearranges them.
    std::string a, b;
    // When the keys cannot be read the handler ends here and no work is queued.
    if (!call.ReadKeys([&](const Params& p) {
            a = p.text(key_a);
            b = p.text(key_b);
        }))
        return;
    // Everything is captured by value because the handler has returned, and its locals are gone,
    // by the time the loop may run this.
    call.Post([a, b, op] {
        Json::Value out;
        ModelError error;
        bool ok = op(a, b, out, error);
        return StatusAnswer(ok, error, out);
    });
}

// Work that runs `op(list, values..., error)` and answers the list as "data", each record
// written by `to_json`.
template <class Record, class Op, class ToJson>
auto ListWork(Op op, ToJson to_json) {
    // The parameter pack lets one template serve model functions with different keys: the list by
    // status passes one int, the log list by time passes an id and two times. The list must be the
    // function's first argument and the error its last; functions with the output elsewhere go
    // through PostTwoTextsForObject instead. The list is converted on failure too, holding
    // whatever the call left in it.
    return [op, to_json](const auto&... values) {
        std::vector<Record> list;
        ModelError error;
        bool ok = op(list, values..., error);
        return StatusAnswer(ok, error, to_json(list));
    };
}
// Binds the record type and the JSON form, so a handler names only the form and the model
// function. `form` is captured by value because the returned work outlives this call.
template <class Op>
auto ItemsWork(int form, Op op) {
    return ListWork<ClockinObj>(op, [form](const std::vector<ClockinObj>& items) { return ItemsJson(items, form); });
}
// The same for logs, which have no choice of form.
template <class Op>
auto LogsWork(Op op) {
    return ListWork<Clockin_Log_Obj>(op, [](const std::vector<Clockin_Log_Obj>& logs) { return ListJson(logs); });
}

// "onlymodify", when present, as the store's 1 or 0.
std::tuple<int> OnlyModifiedKey(const Params& p) { return {p.has("onlymodify") && p.flag("onlymodify") ? 1 : 0}; }

// ---- items ------------------------------------------------------------------------------------

void GetAllClockObjByTitle(Call& call) {
    // The one-element tuple becomes the single value between the list and the error in the model
    // call.
    call.PostKeys([](const Params& p) { return std::tuple{p.text("title")}; },
                  ItemsWork(kCycleForm, MExports::get_all_clock_obj_by_title));
}

// The two times arrive as texts and become numbers only inside the work. This model function takes
// its output object first, hence the wrapper.
void GetAllClockInDetailByTime(Call& call) {
    PostTwoTextsForObject(call, "btime", "etime", [](const std::string& b, const std::string& e,
                                                     Json::Value& out, ModelError& error) {
        return MExports::get_all_clock_in_detail_by_time(out, StringToInt64(b), StringToInt64(e), error);
    });
}

// The id the listeners know an item by: its stored one; an item the store does not have goes by
// the id lower-cased, as the store keeps ids.
std::string StoredItemId(const std::string& id) {
    // This makes a store lookup of its own, so it belongs on the worker loop, where its callers
    // run it. Its error stays local: a failed lookup changes only the id that is announced, never
    // the reply.
    ClockinObj item;
    ModelError error;
    // The find answers true with an empty record for an item it does not have.
    const bool found = !id.empty() && MExports::find_clock_in_by_id(id, item, error) && same_id(item.id, id);
    // For example, "AB12" with no matching record gives "ab12", while a match gives the id exactly
    // as the record holds it. An empty id skips the lookup and falls to the second branch.
    return found ? item.id : fold_id(id);
}

// The page's own id goes to the delete, and the stored form is used only for the message to the
// window.
void DeleteClockinItem(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    // The poster is made here and copied into the work, so the work does not have to hold on to
    // `call`.
    WindowPoster post(call.host());
    call.PostThenTo(call.row().loop, [id, post] {
        ModelError error;
        // This has to come before the delete. Afterwards the record may no longer be found, and
        // the listeners would get the lower-cased id instead of the stored one.
        const std::string stored = StoredItemId(id);
        bool ok = MExports::delete_clock(id, error);
        // The message text is allocated inside the follow-up, not here, so nothing is left to free
        // if the follow-up never runs. The follow-up does not look at `ok`.
        return FollowedAnswer{DataAlwaysAnswer(ok, error, Json::Value(kDeletedData)), [stored, post] {
            post(UM_CLOCKIN_DELETED, app_messages::NewText(stored), 0);
        }};
    });
}

// The whole parameter text is read as one record, so there is no separate key check before the
// work is posted.
void EditLocalClockIn(Call& call) {
    ClockinObj item = ReadRecord<ClockinObj>(call.params());
    WindowPoster post(call.host());
    // The lambda is mutable so that the model function can be given the captured item as a
    // non-const object.
    call.PostThenTo(call.row().loop, [item, post]() mutable {
        ModelError error;
        bool ok = MExports::edit_local_clock_in(item, error);
        // The id is read after the edit, so it is the one the call left in the item. After a
        // failure the lookup is skipped and that id is announced as it stands.
        const std::string id = ok ? StoredItemId(item.id) : item.id;
        return FollowedAnswer{StatusAnswer(ok, error), [id, post] { post.Changed(id, 1); }};
    });
}

void GetHistoryClockinNum(Call& call) {
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id")}; },
                  StatusWork(MExports::get_history_clockin_num));
}

// Differs from the local edit in two ways: the captured item stays const, so the store call cannot
// change it, and the message carries mode 0.
void UpsertClockin(Call& call) {
    ClockinObj item = ReadRecord<ClockinObj>(call.params());
    WindowPoster post(call.host());
    call.PostThenTo(call.row().loop, [item, post] {
        ModelError error;
        bool ok = MExports::up_insert_clock(item, error);
        // The page may spell the id in another case than the store does. Listeners match on the
        // stored spelling, so it is looked up again once the write has succeeded.
        const std::string id = ok ? StoredItemId(item.id) : item.id;
        return FollowedAnswer{StatusAnswer(ok, error), [id, post] { post.Changed(id, 0); }};
    });
}

// Plain Post has no follow-up, so this handler sends no change message to the window. The reply
// holds a fixed text and not the new item's id.
void CreateLocalClockinItem(Call& call) {
    ClockinObj item = ReadRecord<ClockinObj>(call.params());
    call.Post([item]() mutable {
        ModelError error;
        bool ok = MExports::create_local_clock_item(item, error);
        return DataAlwaysAnswer(ok, error, Json::Value(kCreatedData));
    });
}

// The one handler here that picks its loop from a parameter. With "isTg" true the call is traced
// and runs on the check-in loop; with it false or missing it is not traced and runs on the check
// loop. The table row leaves tracing to the handler for this reason.
void GetAllNoticeClockObjByTime(Call& call) {
    std::string btime, etime, id;
    bool is_tg = false;
    if (!call.ReadKeys([&](const Params& p) {
            btime = p.text("btime");
            etime = p.text("etime");
            if (p.has("isTg")) is_tg = p.flag("isTg");
            id = p.text("id");
        }))
        return;
    // The pop-up's own check ("isTg" false) keeps off the page's busy loop.
    if (is_tg) call.Trace();
    // PostTo overrides the row's loop, so changing the loop in the table alone would not move this
    // work.
    call.PostTo(is_tg ? Loop::kClockAsio : Loop::kClockCheckAsio, [btime, etime, is_tg, id] {
        std::vector<ClockinObj> items;
        ModelError error;
        bool ok = MExports::get_all_notice_clock_obj_by_time(items, btime, etime, is_tg, id, error);
        return StatusAnswer(ok, error, ItemsJson(items, kDayForm));
    });
}

// The same keys as the detail by time, but this model function takes its output third, after the
// two numbers.
void GetClockInTask(Call& call) {
    PostTwoTextsForObject(call, "btime", "etime", [](const std::string& b, const std::string& e,
                                                     Json::Value& out, ModelError& error) {
        return MExports::get_clock_in_task(StringToInt64(b), StringToInt64(e), out, error);
    });
}

// A missing "status" is sent as -1, which keeps it apart from a page that asks for 0.
void GetAllClockObjAndClockDay(Call& call) {
    call.PostKeys([](const Params& p) { return std::tuple{p.has("status") ? p.i32("status") : -1}; },
                  ItemsWork(kCycleForm, MExports::get_all_clock_obj_and_clock_day));
}

void GetAllClockinObj(Call& call) {
    call.PostKeys(OnlyModifiedKey, ItemsWork(kPlainForm, MExports::get_all_clock_obj));
}

// "type" does two jobs: it goes to the store as a filter argument and it selects the JSON form,
// plain when empty and by day otherwise. The form is known only once the key is read, so the work
// is built and called inside the lambda.
void GetAllClockinObjByTime(Call& call) {
    const auto keys = [](const Params& p) { return std::tuple{p.text("btime"), p.text("etime"), p.text("type")}; };
    call.PostKeys(keys, [](const std::string& btime, const std::string& etime, const std::string& type) {
        return ItemsWork(type.empty() ? kPlainForm : kDayForm, MExports::get_all_clock_obj_by_time)(btime, etime, type);
    });
}

// ---- statistics -------------------------------------------------------------------------------

void GetDetailByTimeYear(Call& call) {
    // Here "btime" is handed over as text, not as epoch seconds, and the second key is an item id.
    // The wrapper puts the output between the two, where the model function expects it.
    PostTwoTextsForObject(call, "btime", "clockid", [](const std::string& year, const std::string& id,
                                                       Json::Value& out, ModelError& error) {
        return MExports::get_all_clockin_detail_by_time_year(year, out, id, error);
    });
}

void GetDetailByTimeMonth(Call& call) {
    PostTwoTextsForObject(call, "btime", "clockid", [](const std::string& month, const std::string& id,
                                                       Json::Value& out, ModelError& error) {
        return MExports::get_all_clockin_detail_by_time_mouth(month, "", out, id, error);
    });
}

// Unlike the task and detail lookups, this one passes both times to the store as the texts the
// page sent.
void GetDetailByTime(Call& call) {
    PostTwoTextsForObject(call, "btime", "etime", [](const std::string& b, const std::string& e,
                                                     Json::Value& out, ModelError& error) {
        return MExports::get_all_clockin_detail_by_time(b, e, out, error);
    });
}

// ---- logs -------------------------------------------------------------------------------------

void CancelClockLog(Call& call) {
    // The page names the log, but the window knows items, so the item's id has to come back from
    // the cancel itself through `cid`.
    std::string log_id;
    int status = 0;
    if (!call.ReadKeys([&](const Params& p) {
            log_id = p.text("log_id");
            // The status is read as text and then converted; without the key it stays 0.
            if (p.has("status")) status = StringToInt(p.text("status"));
        }))
        return;
    WindowPoster post(call.host());
    call.PostThenTo(call.row().loop, [log_id, status, post] {
        ModelError error;
        std::string cid;
        bool ok = MExports::cancel_clock_log(log_id, cid, status, error);
        // Sent after a failure as well, in which case `cid` is empty unless the call filled it in
        // before failing.
        return FollowedAnswer{StatusAnswer(ok, error), [cid, post] { post.Changed(cid, 1); }};
    });
}

// Both times are turned into numbers while the keys are read, so the work carries only an id and
// two integers.
void GetAllClockLogObjByTimeOfId(Call& call) {
    std::string id;
    int64_t btime = 0, etime = 0;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            btime = Seconds(p, "btime");
            etime = Seconds(p, "etime");
        }))
        return;
    call.Post([id, btime, etime] { return LogsWork(MExports::get_all_clock_log_obj_by_time_of_id)(id, btime, etime); });
}

// The item id announced is the log's own `cid` as the page sent it; it is not looked up in the
// store as the item writers do.
void UpsertClockLog(Call& call) {
    Clockin_Log_Obj log = ReadRecord<Clockin_Log_Obj>(call.params());
    WindowPoster post(call.host());
    call.PostThenTo(call.row().loop, [log, post] {
        ModelError error;
        bool ok = MExports::up_insert_clock_log(log, error);
        const std::string cid = log.cid;
        return FollowedAnswer{UpsertAnswer(ok, error), [cid, post] { post.Changed(cid, 0); }};
    });
}

void UpsertClockLogArray(Call& call) {
    // The batch text goes to the store untouched: it parses it itself.
    std::string text = call.params();
    WindowPoster post(call.host());
    // The text is moved in and then moved out again to the store, which avoids copying a whole
    // batch. The lambda must be mutable for that, and it can run only once, since a second run
    // would find the text already taken.
    call.PostThenTo(call.row().loop, [text = std::move(text), post]() mutable {
        ModelError error;
        // The store fills this map during the work and the follow-up reads it later, so the two
        // share it by pointer and copying the follow-up does not copy the map.
        auto ids = std::make_shared<std::map<std::string, std::string>>();
        bool ok = MExports::up_insert_clock_log_arr(std::move(text), *ids, error);
        // Only the map's keys are used. They are unique, so an item gets one message however many
        // of its logs were in the batch, and an empty map sends none.
        return FollowedAnswer{UpsertAnswer(ok, error), [ids, post] {
            for (const auto& [cid, unused] : *ids) post.Changed(cid, 0);
        }};
    });
}

void GetAllClockLogObj(Call& call) {
    call.PostKeys(OnlyModifiedKey, LogsWork(MExports::get_all_clock_log_obj));
}

// "id" and "logtime".
std::tuple<std::string, int64_t> LogTimeKeys(const Params& p) { return {p.text("id"), Seconds(p, "logtime")}; }

// One model call gives both counts: `life` becomes "clock_sum_times" and `day` becomes
// "clock_time". Both start at 0 because they are written to the reply even after a failure.
void GetSumClockLogTimesByTime(Call& call) {
    call.PostKeys(LogTimeKeys, [](const std::string& id, int64_t logtime) {
        ModelError error;
        int life = 0, day = 0;
        bool ok = MExports::get_clockin_clocked_count_and_count_of_day(id, logtime, life, day, error);
        Json::Value data(Json::objectValue);
        data["clock_sum_times"] = life;
        data["clock_time"] = day;
        // The date is the local one, so it depends on the machine's time zone: 1700000000 gives
        // "2023-11-14" at UTC and "2023-11-15" at UTC+8.
        data["date"] = DayKey(logtime);
        return DataAlwaysAnswer(ok, error, data);
    });
}

// The reply has the same "clock_time" and "date" keys as the handler above, without the sum.
void GetClockLogTimesByTime(Call& call) {
    call.PostKeys(LogTimeKeys, [](const std::string& id, int64_t logtime) {
        ModelError error;
        int count = 0;
        bool ok = MExports::get_clock_log_times_by_time(id, logtime, count, error);
        Json::Value data(Json::objectValue);
        data["clock_time"] = count;
        data["date"] = DayKey(logtime);
        return DataAlwaysAnswer(ok, error, data);
    });
}

// The page sends only the item's id; the log itself is made by the store. The same id, unresolved,
// is then announced with mode 1, also when the creation failed.
void CreateLocalClockLog(Call& call) {
    std::string cid;
    if (!call.ReadKeys([&](const Params& p) { cid = p.text("cid"); })) return;
    WindowPoster post(call.host());
    call.PostThenTo(call.row().loop, [cid, post] {
        ModelError error;
        bool ok = MExports::create_local_clock_log(cid, error);
        return FollowedAnswer{StatusAnswer(ok, error), [cid, post] { post.Changed(cid, 1); }};
    });
}

// The registration table.
const Row kRows[] = {
    {"get_all_clock_obj_by_title", Loop::kClockAsio, TraceAt::kNone, GetAllClockObjByTitle},
    {"open_login_window", Loop::kUI, TraceAt::kNone, OpenLoginWindow},
    {"refresh_app", Loop::kUI, TraceAt::kNone, RefreshApp},
    {"movewindow", Loop::kUI, TraceAt::kNone, MoveMainWindow},
    {"get_all_clock_in_detail_by_time", Loop::kClockAsio, TraceAt::kFirst, GetAllClockInDetailByTime},
    {"get_all_clockin_detail_by_time_year", Loop::kClockStaticAsio, TraceAt::kFirst, GetDetailByTimeYear},
    {"get_all_clockin_detail_by_time_mouth", Loop::kClockStaticAsio, TraceAt::kFirst, GetDetailByTimeMonth},
    {"get_all_clockin_detail_by_time", Loop::kClockStaticAsio, TraceAt::kFirst, GetDetailByTime},
    // On the check-in worker, not the UI thread: they wait on the stores.
    {"get_clock_data_base_md5", Loop::kClockAsio, TraceAt::kFirst, GetBaseMd5},
    {"clear_clock_base_data", Loop::kClockAsio, TraceAt::kFirst, ClearBaseData},
    {"set_clock_data_base_md5", Loop::kClockAsio, TraceAt::kFirst, SetBaseMd5},
    {"kesto_get_clockicon_path", Loop::kUI, TraceAt::kFirst, GetIconPath},
    {"kesto_get_avatar_path", Loop::kUI, TraceAt::kFirst, GetAvatarPath},
    {"delete_clockin_item", Loop::kClockAsio, TraceAt::kFirst, DeleteClockinItem},
    {"edit_local_clock_in", Loop::kClockAsio, TraceAt::kFirst, EditLocalClockIn},
    {"get_history_clockin_num", Loop::kClockAsio, TraceAt::kFirst, GetHistoryClockinNum},
    {"kesto_insertorupdata_clockin", Loop::kClockAsio, TraceAt::kFirst, UpsertClockin},
    {"create_local_clockin_item", Loop::kClockAsio, TraceAt::kFirst, CreateLocalClockinItem},
    {"get_all_notice_clock_obj_by_time", Loop::kClockCheckAsio, TraceAt::kByHandler,
     GetAllNoticeClockObjByTime},
    {"get_clock_in_task", Loop::kClockAsio, TraceAt::kFirst, GetClockInTask},
    {"get_all_clock_obj_and_clock_day", Loop::kClockAsio, TraceAt::kFirst, GetAllClockObjAndClockDay},
    {"get_all_clockin_obj", Loop::kClockAsio, TraceAt::kFirst, GetAllClockinObj},
    {"get_all_clockin_obj_by_time", Loop::kClockAsio, TraceAt::kFirst, GetAllClockinObjByTime},
    {"cancel_clock_log", Loop::kClockAsio, TraceAt::kFirst, CancelClockLog},
    {"get_all_clock_log_obj_by_time_of_id", Loop::kClockAsio, TraceAt::kFirst, GetAllClockLogObjByTimeOfId},
    {"kesto_insertorupdata_clock_log", Loop::kClockLogAsio, TraceAt::kFirst, UpsertClockLog},
    {"kesto_insertorupdata_clock_log_arr", Loop::kClockLogAsio, TraceAt::kNone, UpsertClockLogArray},
    {"get_all_clock_log_obj", Loop::kClockAsio, TraceAt::kFirst, GetAllClockLogObj},
    {"get_sum_clock_log_times_by_time", Loop::kClockAsio, TraceAt::kFirst, GetSumClockLogTimesByTime},
    {"get_clock_log_times_by_time", Loop::kClockAsio, TraceAt::kFirst, GetClockLogTimesByTime},
    {"create_local_clock_log", Loop::kClockAsio, TraceAt::kFirst, CreateLocalClockLog},
    // The icon upsert's trace line spells its name "kesto_insertorupdata_clockIcon".
    {"kesto_insertorupdata_clockicon", Loop::kClockAsio, TraceAt::kByHandler, UpsertIcon},
    {"kesto_insertorupdata_clockicon_category", Loop::kClockAsio, TraceAt::kFirst,
     UpsertRecord<ClockIn::Clockin_Icon_Category_Obj, MExports::up_insert_clock_icon_category>},
    {"kesto_get_clock_template_by_id", Loop::kClockAsio, TraceAt::kFirst, GetTemplateById},
    {"kesto_insertorupdata_clock_template", Loop::kClockAsio, TraceAt::kFirst,
     UpsertRecord<ClockIn::Clockin_Template_Obj, MExports::up_insert_clock_template>},
    {"kesto_insertorupdata_clocktemplate_category", Loop::kClockAsio, TraceAt::kFirst,
     UpsertRecord<ClockIn::Clockin_Template_Category_Obj, MExports::up_insert_clock_template_category>},
    {"xclock_down_load_icon", Loop::kClockAsio, TraceAt::kFirst, DownloadIcon},
    {"get_all_clock_icon_obj", Loop::kClockAsio, TraceAt::kNone, GetAllIcons},
    {"get_all_clock_icon_category_obj", Loop::kClockAsio, TraceAt::kNone,
     ListRecords<ClockIn::Clockin_Icon_Category_Obj, MExports::get_all_clock_icon_category_obj>},
    {"get_all_template_obj", Loop::kClockAsio, TraceAt::kNone,
     ListRecords<ClockIn::Clockin_Template_Obj, MExports::clock_get_all_template_obj>},
    {"get_all_template_category_obj", Loop::kClockAsio, TraceAt::kNone,
     ListRecords<ClockIn::Clockin_Template_Category_Obj, MExports::clock_get_all_template_category_obj>},
    {"send_clockin_log_notice", Loop::kUI, TraceAt::kNone, SendLogNotice},
    {"save_burying_point", Loop::kUI, TraceAt::kNone, SaveBuryingPoint},
    {"get_burying_point", Loop::kUI, TraceAt::kNone, GetBuryingPoint},
};

}  // namespace

// The text is the site name handed to the registration along with the rows. A new page function
// needs only a row in the table, not a change here.
void RegisterXClockFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterXClockFunctions", kRows);
}

// The span points into the static table, so it stays valid for the life of the program and the
// caller owns nothing.
std::span<const Row> XClockFunctionRows() { return kRows; }

}  // namespace bridge
