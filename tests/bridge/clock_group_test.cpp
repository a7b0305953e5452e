// The check-in group's item, statistics and log functions, through the harness against the real
// check-in store (time zone pinned by the test main).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "base/date_time.h"
#include "bridge/clock_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "checkin/clock_repo.h"
#include "storage/record_clock.h"
#include "storage/sqlite_db.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/wait.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

constexpr char kNotReady[] = "The Model Layer Was Not Ready, Please Try To Set A User ID";

// Takes today's local midnight and steps by days of 86400 seconds: Midnight(-7) is that moment
// less 604800. The result is again a local midnight as long as no clock change falls in between.
int64_t Midnight(int days_from_today) {
    DateTime d = DateTime::now();
    d.hour = d.minute = d.second = 0;
    return d.to_time_t() + int64_t(days_from_today) * 86400;
}

// A daily item that started a week ago.
ClockIn::ClockinObj Daily(const std::string& id, int repeats = 1) {
    ClockIn::ClockinObj c = kesto::test::DailyCheckin(id, "daily " + id, repeats, "", 3);
    // The week's lead puts the ranges used below, such as Midnight(-2) to Midnight(1), inside the
    // item's life, so the item counts as running on each of those days.
    c.clockin_starttime = Midnight(-7);
    return c;
}

using bridge_test::text_of;

// Each test gets a fresh fixture object, and with it a new harness. Calls go in through h_ as a
// page would make them, and a few checks look directly into the store through MExports.
class ClockGroupTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without a user id. The
    // clearing goes through MExports and not the harness, so it leaves nothing in a later
    // CallResult.
    void SetUp() override {
        // After the harness named the data folder.
        ASSERT_TRUE(MExports::set_user_id("30001"));
        // Every test starts from an empty store.
        ModelError error;
        std::vector<ClockIn::ClockinObj> items;
        MExports::get_all_clock_obj(items, 0, error);
        for (const auto& item : items) MExports::delete_clock(item.id, error);
    }

    // Uses the page's own function instead of the store, so the item takes the same road as in
    // production. A refusal is recorded but does not stop the test, and the id comes back as
    // given, not as stored.
    std::string AddItem(const ClockIn::ClockinObj& item) {
        CallResult r = h_.call("kesto_insertorupdata_clockin", text_of(item.to_json()));
        EXPECT_TRUE(r.flag) << r.text;
        return item.id;
    }

    // Flattens the window messages into plain pairs, so one comparison checks their number, order,
    // target and lparam together. A change of item b with lparam 0 becomes {"UM_CLOCKIN_CHANGED
    // b", 0}; a message with empty text keeps the space after its name.
    static std::vector<std::pair<std::string, int64_t>> Messages(const CallResult& r) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& m : r.messages) out.emplace_back(m.name + " " + m.wparam.text, m.lparam.integer);
        return out;
    }

    // A member rather than a free function because it drives h_; the two tests at the end of its
    // definition call it with 0 and 1.
    void CorpusOverRows(int half);

    // As a member it is built before SetUp runs, which set_user_id relies on: the data folder must
    // already be named by then.
    BridgeHarness h_{{bridge::RegisterXClockFunctions}};
};

// Checks the table against what was registered, then calls each row once to see which loop did the
// work and whether the call was traced.
TEST_F(ClockGroupTest, RegistersRowsInOrderOnTheirLoopsWithTheirTraces) {
    struct Row {
        const char* name;
        const char* loop;  // "ui": no worker
        // Whether the trace holds the function's own name, spelled exactly as registered.
        bool traced;
    };
    const std::vector<Row> rows = {
        {"get_all_clock_obj_by_title", "clockasio", false},
        {"open_login_window", "ui", false},
        {"refresh_app", "ui", false},
        {"movewindow", "ui", false},
        {"get_all_clock_in_detail_by_time", "clockasio", true},
        {"get_all_clockin_detail_by_time_year", "clockstaticasio", true},
        {"get_all_clockin_detail_by_time_mouth", "clockstaticasio", true},
        {"get_all_clockin_detail_by_time", "clockstaticasio", true},
        {"get_clock_data_base_md5", "clockasio", true},
        {"clear_clock_base_data", "clockasio", true},
        {"set_clock_data_base_md5", "clockasio", true},
        {"kesto_get_clockicon_path", "ui", true},
        {"kesto_get_avatar_path", "ui", true},
        {"delete_clockin_item", "clockasio", true},
        {"edit_local_clock_in", "clockasio", true},
        {"get_history_clockin_num", "clockasio", true},
        {"kesto_insertorupdata_clockin", "clockasio", true},
        {"create_local_clockin_item", "clockasio", true},
        {"get_all_notice_clock_obj_by_time", "clockcheckasio", false},
        {"get_clock_in_task", "clockasio", true},
        {"get_all_clock_obj_and_clock_day", "clockasio", true},
        {"get_all_clockin_obj", "clockasio", true},
        {"get_all_clockin_obj_by_time", "clockasio", true},
        {"cancel_clock_log", "clockasio", true},
        {"get_all_clock_log_obj_by_time_of_id", "clockasio", true},
        {"kesto_insertorupdata_clock_log", "clocklogasio", true},
        {"kesto_insertorupdata_clock_log_arr", "clocklogasio", false},
        {"get_all_clock_log_obj", "clockasio", true},
        {"get_sum_clock_log_times_by_time", "clockasio", true},
        {"get_clock_log_times_by_time", "clockasio", true},
        {"create_local_clock_log", "clockasio", true},
        {"kesto_insertorupdata_clockicon", "clockasio", false},  // traced under another spelling
        {"kesto_insertorupdata_clockicon_category", "clockasio", true},
        {"kesto_get_clock_template_by_id", "clockasio", true},
        {"kesto_insertorupdata_clock_template", "clockasio", true},
        {"kesto_insertorupdata_clocktemplate_category", "clockasio", true},
        {"xclock_down_load_icon", "clockasio", true},
        {"get_all_clock_icon_obj", "clockasio", false},
        {"get_all_clock_icon_category_obj", "clockasio", false},
        {"get_all_template_obj", "clockasio", false},
        {"get_all_template_category_obj", "clockasio", false},
        {"send_clockin_log_notice", "ui", false},
        {"save_burying_point", "ui", false},
        {"get_burying_point", "ui", false},
    };
    std::vector<std::string> names;
    for (const Row& row : rows) names.push_back(row.name);
    // Compares the whole list, so a function added, removed or moved in the registration fails
    // here until the table follows it.
    EXPECT_EQ(h_.names(), names);

    for (const Row& row : rows) {
        const std::string name = row.name;
        SCOPED_TRACE(name);
        // "movewindow" answers only a refusal.
        const char* params = name == "kesto_insertorupdata_clock_log_arr" ? "[]"
                             : name == "movewindow"                       ? "[]"
                                                                          : "{}";
        CallResult r = h_.call(name, params);
        ASSERT_EQ(r.reply_count, 1);
        // The UI loop is accepted for each row, workers included; what fails is a second worker
        // loop, or the wrong one.
        for (const auto& [loop, count] : r.loops_used)
            EXPECT_TRUE(loop == "ui" || loop == row.loop) << loop;
        if (std::string(row.loop) != "ui") {
            // count() asks whether the loop appears at all, so this proves the worker was used,
            // not how many times it ran.
            EXPECT_EQ(r.loops_used.count(row.loop), 1u);
        }
        // The commas on both sides matter because some names begin other names: without them
        // "get_all_clockin_detail_by_time" would also be found in a trace of its "_year" form.
        const bool traced = r.trace.find("," + name + ",") != std::string::npos;
        EXPECT_EQ(traced, row.traced) << r.trace;
    }
    CallResult icon = h_.call("kesto_insertorupdata_clockicon", "{}");
    EXPECT_NE(icon.trace.find(",kesto_insertorupdata_clockIcon,{}="), std::string::npos) << icon.trace;
    // The notice query's page road: "clockasio", traced.
    for (const char* params : {R"({"isTg":true})", R"({"isTg":false})"}) {
        CallResult r = h_.call("get_all_notice_clock_obj_by_time", params);
        // Index 8 is the first letter of the value: the eight characters {"isTg": take up 0 to 7,
        // so it reads 't' for true and 'f' for false.
        const bool tg = params[8] == 't';
        // The table's call with "{}" expected "clockcheckasio" and no trace, so an absent "isTg"
        // takes the same road as false.
        EXPECT_EQ(r.loops_used.count(tg ? "clockasio" : "clockcheckasio"), 1u) << params;
        EXPECT_EQ(r.trace.find("get_all_notice_clock_obj_by_time") != std::string::npos, tg);
    }
}

// Sets two ways of reading parameters side by side: functions that look up keys can refuse with
// 87, while functions that build a record from the text go on with whatever they got.
TEST_F(ClockGroupTest, FrameAnswersForKeyAndRecordFunctions) {
    struct Case {
        const char* params;
        // "{}" and "null" both pass as a set with no keys. The other four are either valid JSON of
        // another type or, like x, no JSON at all.
        bool key_refused;  // the key-reading function answers 87
    } cases[] = {{"{}", false}, {"null", false}, {"[]", true}, {"5", true}, {"\"s\"", true}, {"x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CallResult keys = h_.call("get_all_clockin_obj", c.params);
        ASSERT_EQ(keys.reply_count, 1);
        if (c.key_refused) {
            EXPECT_FALSE(keys.flag);
            EXPECT_EQ(keys.json["ec"], 87);
            if (std::string(c.params) == "x") {
                EXPECT_EQ(keys.json["desc"], "错误的输入参数");
            } else {
                // This is the JSON library's own error text, raised when a key is looked up in
                // something that is no object. Only the text that does not parse gets the fixed
                // Chinese message.
                EXPECT_NE(keys.json["desc"].asString().find("requires objectValue"), std::string::npos);
            }
            // The refusal is decided before any work is handed on, so the check-in loop must not
            // show up.
            EXPECT_TRUE(keys.loops_used.empty() || !keys.loops_used.count("clockasio"));
        } else {
            EXPECT_TRUE(keys.flag);
            // Pins the reply byte for byte: keys in sorted order, three spaces of indent and a
            // closing line break. A different JSON writer or setting would fail here even with
            // equal content.
            EXPECT_EQ(keys.text, "{\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
        }
        // The record functions never refuse: they run on the unset record and still tell the window.
        CallResult edit = h_.call("edit_local_clock_in", c.params);
        ASSERT_EQ(edit.reply_count, 1);
        EXPECT_NE(edit.json["ec"], 87);
        ASSERT_EQ(edit.messages.size(), 1u);
        EXPECT_EQ(edit.messages[0].msg, UM_CLOCKIN_CHANGED);
        // An edit posts lparam 1, while kesto_insertorupdata_clockin posts 0 for the same message,
        // so a receiver can tell the two apart.
        EXPECT_EQ(edit.messages[0].lparam.integer, 1);
        if (std::string(c.params) != "{}" && std::string(c.params) != "null") {
            // Nothing was read into the record, so the id it had when constructed goes out in the
            // message. For "{}" and "null" the text is left unchecked.
            EXPECT_EQ(edit.messages[0].wparam.text, "indicate_a_invalid_string");
        }
    }
    CallResult log = h_.call("kesto_insertorupdata_clock_log", "x");
    // The flag and "ec" are separate answers: here the call fails while "ec" stays 0, and the
    // reason is found only in "desc".
    EXPECT_FALSE(log.flag);
    EXPECT_EQ(log.json["ec"], 0);
    EXPECT_NE(log.json["desc"].asString().find("Invalid param"), std::string::npos);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].wparam.text, "indicate_a_invalid_string");
}

// Walks the item functions over two items, a and b, first the queries and then the edits,
// deletions and creations that are refused. The order matters, since the counts of 2 hold only
// while both items are in place.
TEST_F(ClockGroupTest, ItemFunctions) {
    AddItem(Daily("a"));
    ClockIn::ClockinObj b = Daily("b");
    b.title = "other";
    CallResult up = h_.call("kesto_insertorupdata_clockin", text_of(b.to_json()));
    EXPECT_TRUE(up.flag);
    EXPECT_EQ(Messages(up), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED b", 0}}));

    CallResult by_title = h_.call("get_all_clock_obj_by_title", "{}");
    ASSERT_EQ(by_title.json["data"].size(), 2u);
    EXPECT_TRUE(by_title.json["data"][0].isMember("clock_day"));  // the cycle form
    // "oth" is part of b's title "other" but not of "daily a", so one item is left. Without a
    // title, as in the call before, nothing is filtered out.
    EXPECT_EQ(h_.call("get_all_clock_obj_by_title", R"({"title":"oth"})").json["data"].size(), 1u);
    EXPECT_EQ(h_.call("get_all_clock_obj_and_clock_day", "{}").json["data"].size(), 2u);

    // One hour past midnight lies inside today, and the next midnight closes the range, so it
    // covers no other day.
    const std::string today = std::to_string(Midnight(0) + 3600);
    const std::string tomorrow = std::to_string(Midnight(1));
    CallResult plain = h_.call("get_all_clockin_obj_by_time",
                               R"({"btime":")" + today + R"(","etime":")" + tomorrow + R"(","type":""})");
    ASSERT_EQ(plain.json["data"].size(), 2u);
    // With an empty "type" the items come back plain. The "day" form below adds the fields
    // "clock_time" and "has_clock_times".
    EXPECT_FALSE(plain.json["data"][0].isMember("clock_time"));
    // "btime" as a number reads as its text.
    CallResult day = h_.call("get_all_clockin_obj_by_time",
                             R"({"btime":)" + today + R"(,"etime":")" + tomorrow + R"(","type":"day"})");
    ASSERT_EQ(day.json["data"].size(), 2u);
    EXPECT_TRUE(day.json["data"][0].isMember("clock_time"));
    EXPECT_TRUE(day.json["data"][0].isMember("has_clock_times"));

    CallResult detail = h_.call("get_all_clock_in_detail_by_time",
                                R"({"btime":")" + std::to_string(Midnight(-2)) + R"(","etime":")" + tomorrow + "\"}");
    EXPECT_TRUE(detail.flag);
    EXPECT_EQ(detail.json["ec"], 0);
    // The store's object sits whole under the reply's "data" and has a "data" list of its own,
    // hence the doubled key.
    EXPECT_TRUE(detail.json["data"]["data"].isArray());

    CallResult task = h_.call("get_clock_in_task",
                              R"({"btime":")" + std::to_string(Midnight(-1)) + R"(","etime":")" + tomorrow + "\"}");
    ASSERT_TRUE(task.json["data"].isArray());
    ASSERT_GE(task.json["data"].size(), 1u);
    // Ten characters is the length of a date alone, as in 2024-01-31, with no time after it.
    EXPECT_EQ(task.json["data"][0]["datetime"].asString().size(), 10u);
    EXPECT_TRUE(task.json["data"][0].isMember("hasclocktask"));

    CallResult history = h_.call("get_history_clockin_num", R"({"id":"a"})");
    EXPECT_FALSE(history.flag);
    EXPECT_EQ(history.json["ec"], 0);
    EXPECT_EQ(history.json["desc"], "OK");

    // No item has the id: a miss, not a deletion done.
    CallResult gone = h_.call("delete_clockin_item", R"({"id":"nope"})");
    EXPECT_FALSE(gone.flag);
    EXPECT_EQ(gone.json["ec"], 1);
    EXPECT_EQ(gone.json["desc"], "find_clockin_item 对象失败,请检查");
    // Reply texts are compared literally, this word included. The refused creation further down
    // answers with a different spelling, so the two must not be merged into one constant.
    EXPECT_EQ(gone.json["data"], "sussess");
    // Nor is an edit of an item that is not there one done.
    CallResult ghost = h_.call("edit_local_clock_in", text_of(Daily("ghost").to_json()));
    EXPECT_FALSE(ghost.flag) << ghost.text;
    EXPECT_EQ(ghost.json["ec"], 1);
    EXPECT_EQ(ghost.json["desc"], "find_clockin_item 对象失败,请检查");
    ClockIn::ClockinObj none;
    ModelError none_error;
    // The return value is left out on purpose of the check: whatever the lookup answers, the
    // object must not come back filled with the ghost's id.
    MExports::find_clock_in_by_id("ghost", none, none_error);
    EXPECT_NE(none.id, "ghost");  // nothing was written
    // The miss still tells the window, with the id just as the page sent it.
    EXPECT_EQ(Messages(gone), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_DELETED nope", 0}}));

    // An interval without any check-in day: refused, the edit still tells the window.
    ClockIn::ClockinObj empty = Daily("a");
    // The item is limited to weekday 1 and to an interval of 60 seconds, so the interval touches a
    // single day. If that day is not weekday 1, no check-in day is left.
    empty.cycle_weeks = "1";
    empty.clockin_starttime = Midnight(0);
    empty.clockin_endtime = Midnight(0) + 60;
    // Moves the interval on by a day when it starts on weekday 1, since that day would be a valid
    // check-in day. It runs at most once: the next day is weekday 2. Start and end move together
    // to keep the 60 seconds.
    while (DateTime::from_time_t(empty.clockin_starttime).weekday() == 1) {
        empty.clockin_starttime += 86400;
        empty.clockin_endtime += 86400;
    }
    CallResult edit = h_.call("edit_local_clock_in", text_of(empty.to_json()));
    EXPECT_FALSE(edit.flag);
    EXPECT_EQ(edit.json["ec"], 1);
    const std::string desc = edit.json["desc"].asString();
    // rfind with position 0 matches only at the start of the text, so this is a "starts with"
    // test. The part between the two fixed pieces is not compared.
    EXPECT_EQ(desc.rfind("您所选择的打卡区间(", 0), 0u) << desc;
    EXPECT_NE(desc.find("请选择合理的日期创建打卡"), std::string::npos) << desc;
    EXPECT_EQ(Messages(edit), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED a", 1}}));
    // A fresh id, so the refusal comes from the interval and cannot come from an item that already
    // exists.
    empty.id = "c";
    CallResult create = h_.call("create_local_clockin_item", text_of(empty.to_json()));
    EXPECT_FALSE(create.flag);
    EXPECT_EQ(create.json["ec"], 1);
    EXPECT_EQ(create.json["data"], "susscss");
    // Unlike the refused edit above, a refused creation posts nothing.
    EXPECT_TRUE(create.messages.empty());
}

// Follows the logs of a and b through writing, counting, cancelling, a batch and the range query.
// Each count builds on the steps before it, so a call added in the middle shifts the numbers after
// it.
TEST_F(ClockGroupTest, LogFunctions) {
    // The repeats differ so that the capped and the plain count can be told apart for a: its cap
    // is 1.
    AddItem(Daily("a", 1));
    AddItem(Daily("b", 2));

    CallResult made = h_.call("create_local_clock_log", R"({"cid":"a"})");
    EXPECT_TRUE(made.flag) << made.text;
    EXPECT_EQ(Messages(made), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED a", 1}}));
    h_.call("create_local_clock_log", R"({"cid":"a"})");  // beyond "repeats": still written

    // Noon today, 12 * 3600 seconds after midnight, picks the day to count. It is passed below
    // both as a number and as text.
    const std::string now = std::to_string(Midnight(0) + 43200);
    CallResult plain = h_.call("get_clock_log_times_by_time", R"({"id":"a","logtime":)" + now + "}");
    // The plain count takes in both logs, although a's repeats is 1.
    EXPECT_EQ(plain.json["data"]["clock_time"], 2);
    EXPECT_EQ(plain.json["data"]["date"], DateTime::now().to_string().substr(0, 10));
    CallResult capped = h_.call("get_sum_clock_log_times_by_time", R"({"id":"a","logtime":")" + now + "\"}");
    // The same two logs, cut down to a's one repeat: the smaller of 2 and 1.
    EXPECT_EQ(capped.json["data"]["clock_time"], 1);

    CallResult no_id = h_.call("get_sum_clock_log_times_by_time", R"({"logtime":)" + now + "}");
    EXPECT_FALSE(no_id.flag);
    // Without an id the call is refused with 4, yet "data" is still filled with zeros, so a page
    // can read the counts without testing for them first.
    EXPECT_EQ(no_id.json["ec"], 4);
    EXPECT_EQ(no_id.json["data"]["clock_time"], 0);
    EXPECT_EQ(no_id.json["data"]["clock_sum_times"], 0);
    EXPECT_EQ(h_.call("get_clock_log_times_by_time", "{}").json["data"]["clock_time"], 0);

    CallResult logs = h_.call("get_all_clock_log_obj", "{}");
    ASSERT_EQ(logs.json["data"].size(), 2u);
    // Either of a's two logs will do, because the steps below depend only on one of them being
    // cancelled.
    const std::string log_id = logs.json["data"][0]["id"].asString();

    CallResult unknown = h_.call("cancel_clock_log", R"({"log_id":"zz"})");
    EXPECT_FALSE(unknown.flag);
    EXPECT_EQ(unknown.json["ec"], 0);
    // The message carries the id of the log's item. No log was found, so that id is empty and the
    // flattened text ends in a space.
    EXPECT_EQ(Messages(unknown), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED ", 1}}));
    CallResult cancel = h_.call("cancel_clock_log", R"({"log_id":")" + log_id + R"(","status":"0"})");
    EXPECT_TRUE(cancel.flag) << cancel.text;
    EXPECT_EQ(Messages(cancel), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED a", 1}}));
    EXPECT_EQ(h_.call("get_clock_log_times_by_time", R"({"id":"a","logtime":)" + now + "}")
                  .json["data"]["clock_time"], 1);

    // The batch: two items, their messages in byte order after the reply.
    const std::string when = DateTime::now().to_string();
    // The item order b, a, b is chosen to be unsorted and to hold a duplicate, so the messages can
    // show both sorting and merging.
    Json::Value batch(Json::arrayValue);
    for (const char* cid : {"b", "a", "b"}) {
        Json::Value e;
        // size() is read before the append, which numbers the ids from 0: log-b0, log-a1, log-b2.
        // Both logs of b therefore have ids of their own and are stored separately.
        e["id"] = std::string("log-") + cid + std::to_string(batch.size());
        e["cid"] = cid;
        e["usn"] = 5;
        e["status"] = 1;
        e["create_time"] = when;
        e["modify_time"] = when;
        batch.append(e);
    }
    CallResult arr = h_.call("kesto_insertorupdata_clock_log_arr", text_of(batch));
    EXPECT_TRUE(arr.flag);
    EXPECT_EQ(arr.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    // Three records give two messages, one per item and a before b, although b came first in the
    // batch.
    EXPECT_EQ(Messages(arr), (std::vector<std::pair<std::string, int64_t>>{
                                 {"UM_CLOCKIN_CHANGED a", 0}, {"UM_CLOCKIN_CHANGED b", 0}}));
    CallResult empty = h_.call("kesto_insertorupdata_clock_log_arr", "[]");
    EXPECT_TRUE(empty.flag);
    EXPECT_TRUE(empty.messages.empty());

    // Both items' logs of the week, newest first, with their titles.
    CallResult week = h_.call("get_all_clock_log_obj_by_time_of_id",
                              R"({"id":"","btime":)" + std::to_string(Midnight(-7)) +
                                  R"(,"etime":")" + std::to_string(Midnight(1)) + "\"}");
    ASSERT_TRUE(week.flag) << week.text;
    // Two logs were created for a and one was cancelled, which leaves 1; the batch added 1 for a
    // and 2 for b, so 1 + 1 + 2 = 4. The cancelled log is not listed, and the empty id takes in
    // both items.
    ASSERT_EQ(week.json["data"].size(), 4u);
    for (const auto& l : week.json["data"]) EXPECT_TRUE(l.isMember("clock_title"));
    // The begin lies two days after the end. Such a range is answered with an empty list.
    EXPECT_EQ(h_.call("get_all_clock_log_obj_by_time_of_id",
                      R"({"id":"a","btime":)" + std::to_string(Midnight(1)) +
                          R"(,"etime":)" + std::to_string(Midnight(-1)) + "}")
                  .json["data"].size(), 0u);
    CallResult missing = h_.call("get_all_clock_log_obj_by_time_of_id", R"({"id":"zz","btime":1,"etime":2})");
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json["ec"], 0);
    // For an unknown item the "data" key is missing altogether, unlike the empty list above.
    // Readers have to test for it.
    EXPECT_FALSE(missing.json.isMember("data"));
}

// An id spelled with capitals by the page reaches the item and logs stored in lower case.
TEST_F(ClockGroupTest, MixedCaseIdsReachTheLowerCaseItemAndItsLogs) {
    // Five repeats leave room for the three logs written below.
    AddItem(Daily("c1", 5));
    const std::string now = std::to_string(Midnight(0) + 43200);
    // Asks for today's count under the given spelling of the id, so the same logs can be counted
    // through "c1" and "C1".
    auto times = [&](const char* id) {
        return h_.call("get_clock_log_times_by_time", std::string(R"({"id":")") + id + R"(","logtime":)" + now + "}")
            .json["data"]["clock_time"].asInt();
    };
    // Logs written for "C1": by the page's own check-in, one record, and a batch.
    EXPECT_TRUE(h_.call("create_local_clock_log", R"({"cid":"C1"})").flag);
    ClockIn::Clockin_Log_Obj log;
    log.id = "LOG-A";
    log.cid = "C1";
    log.usn = 0;
    log.status = 1;
    // One hour into today, and the batch record below two hours, so both fall on the day that
    // times() counts.
    log.create_time = log.modify_time = Midnight(0) + 3600;
    h_.call("kesto_insertorupdata_clock_log", text_of(log.to_json()));
    const std::string when = DateTime::from_time_t(Midnight(0) + 7200).to_string();
    CallResult arr = h_.call("kesto_insertorupdata_clock_log_arr",
                             R"([{"id":"LOG-B","cid":"C1","usn":1,"status":1,"create_time":")" + when +
                                 R"(","modify_time":")" + when + R"("}])");
    // The batch was sent with "C1", but the message names the item by its stored id, in lower
    // case.
    EXPECT_EQ(Messages(arr), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED c1", 0}}));
    // One log from each of the three ways of writing: the page's check-in, the single record and
    // the batch. Had one kept the capital id, this count would be lower.
    EXPECT_EQ(times("c1"), 3);
    EXPECT_EQ(times("C1"), 3);

    // A log cancelled by its id in capitals.
    CallResult cancel = h_.call("cancel_clock_log", R"({"log_id":"LOG-A","status":"0"})");
    EXPECT_TRUE(cancel.flag) << cancel.text;
    EXPECT_EQ(Messages(cancel), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_CHANGED c1", 1}}));
    // The cancelled log drops out: 3 - 1 = 2.
    EXPECT_EQ(times("c1"), 2);

    // The item deleted by its id in capitals: gone, and the message names the stored id.
    CallResult gone = h_.call("delete_clockin_item", R"({"id":"C1"})");
    EXPECT_EQ(Messages(gone), (std::vector<std::pair<std::string, int64_t>>{{"UM_CLOCKIN_DELETED c1", 0}}));
    ClockIn::ClockinObj found;
    ModelError error;
    // Deleting does not remove the record. The lookup still succeeds, and the "deleted" mark is
    // what tells the item is gone.
    ASSERT_TRUE(MExports::find_clock_in_by_id("c1", found, error)) << error.message;
    EXPECT_EQ(found.deleted, 1);
}

// Compares the page's answer with the object the store itself returns, so a field renamed, dropped
// or converted on the way through the bridge shows up.
TEST_F(ClockGroupTest, StatisticsPassTheStoreObjectUnchanged) {
    AddItem(Daily("a"));
    AddItem(Daily("b"));
    const std::string year = DateTime::now().to_string().substr(0, 4);
    CallResult all = h_.call("get_all_clockin_detail_by_time_year", R"({"btime":")" + year + "\"}");
    ASSERT_TRUE(all.flag);
    ASSERT_EQ(all.json["data"]["data"].size(), 2u);
    // Without "clockid" the items are listed, but their series stay empty; the months are filled
    // in for the item that is asked for.
    for (const auto& e : all.json["data"]["data"]) EXPECT_EQ(e["data"].size(), 0u);
    CallResult one = h_.call("get_all_clockin_detail_by_time_year",
                             R"({"btime":")" + year + R"(","clockid":"a"})");
    Json::Value direct;
    ModelError error;
    ASSERT_TRUE(MExports::get_all_clockin_detail_by_time_year(year, direct, "a", error));
    // Compares the whole JSON tree, so the exact figures need not be known here.
    EXPECT_EQ(one.json["data"], direct);
    // The checks in the loop run only if item a is in the list. Without this flag an answer that
    // lacks it would pass.
    bool found = false;
    for (const auto& e : one.json["data"]["data"])
        if (e["obj"]["id"] == "a") {
            found = true;
            // The year comes with an entry for each of its twelve months, January first, also when
            // some of them are still ahead.
            ASSERT_EQ(e["data"].size(), 12u);
            EXPECT_EQ(e["data"][0]["year_month"], year + "-01");
            EXPECT_EQ(e["data"][11]["year_month"], year + "-12");
        }
    EXPECT_TRUE(found);
    CallResult month = h_.call("get_all_clockin_detail_by_time_mouth",
                               R"({"btime":")" + DateTime::now().to_string().substr(0, 7) + R"(","clockid":"zz"})");
    for (const auto& e : month.json["data"]["data"]) EXPECT_EQ(e["data"].size(), 0u);
    CallResult refused = h_.call("get_all_clockin_detail_by_time", "x");
    EXPECT_EQ(refused.json["ec"], 87);
    // Text that does not parse is refused before anything reaches the statistics loop.
    EXPECT_FALSE(refused.loops_used.count("clockstaticasio"));
}

// The corpus over the rows of `half` (0: items, statistics and logs; 1: the rest), one half per
// test so that the two run side by side.
void ClockGroupTest::CorpusOverRows(int half) {
    // Nothing in this function reads the trace.
    h_.set_trace_capture(false);
    h_.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts under the sanitizers
    // One key per row: the shared texts reach every row, the wrong types its first key.
    std::map<std::string, std::vector<std::string>> keys = {
        {"get_all_clock_obj_by_title", {"title"}},
        {"get_all_clock_in_detail_by_time", {"btime"}},
        {"get_all_clockin_detail_by_time_year", {"btime"}},
        {"get_all_clockin_detail_by_time_mouth", {"btime"}},
        {"get_all_clockin_detail_by_time", {"btime"}},
        {"delete_clockin_item", {"id"}},
        {"edit_local_clock_in", {"id"}},
        {"get_history_clockin_num", {"id"}},
        {"kesto_insertorupdata_clockin", {"id"}},
        {"create_local_clockin_item", {"id"}},
        {"get_all_notice_clock_obj_by_time", {"isTg"}},
        {"get_clock_in_task", {"btime"}},
        {"get_all_clock_obj_and_clock_day", {"status"}},
        {"get_all_clockin_obj", {"onlymodify"}},
        {"get_all_clockin_obj_by_time", {"btime"}},
        {"cancel_clock_log", {"status"}},
        {"get_all_clock_log_obj_by_time_of_id", {"id"}},
        {"kesto_insertorupdata_clock_log", {"cid"}},
        {"kesto_insertorupdata_clock_log_arr", {}},
        {"get_all_clock_log_obj", {"onlymodify"}},
        {"get_sum_clock_log_times_by_time", {"logtime"}},
        {"get_clock_log_times_by_time", {"id"}},
        {"create_local_clock_log", {"cid"}},
    };
    // Taken before the second insert into keys, because afterwards the map holds both halves and
    // could no longer tell them apart.
    std::set<std::string> item_rows;
    for (const auto& [name, unused] : keys) item_rows.insert(name);
    keys.insert({
        {"open_login_window", {}},
        {"refresh_app", {}},
        {"movewindow", {"x", "y"}},
        {"get_clock_data_base_md5", {}},
        {"clear_clock_base_data", {}},
        {"set_clock_data_base_md5", {"md5"}},
        {"kesto_get_clockicon_path", {}},
        {"kesto_get_avatar_path", {}},
        {"kesto_insertorupdata_clockicon", {"id", "path"}},
        {"kesto_insertorupdata_clockicon_category", {"id", "name"}},
        {"kesto_get_clock_template_by_id", {"id"}},
        {"kesto_insertorupdata_clock_template", {"id", "title"}},
        {"kesto_insertorupdata_clocktemplate_category", {"id", "name"}},
        {"xclock_down_load_icon", {"url", "loacalurl"}},
        {"get_all_clock_icon_obj", {}},
        {"get_all_clock_icon_category_obj", {}},
        {"get_all_template_obj", {}},
        {"get_all_template_category_obj", {}},
        {"send_clockin_log_notice", {"title", "shownoticewidow"}},
        {"save_burying_point", {"androidLink"}},
        {"get_burying_point", {"type"}},
    });
    // The record functions answer the store's refusal, never 87.
    const std::set<std::string> records = {
        "edit_local_clock_in", "kesto_insertorupdata_clockin", "create_local_clockin_item",
        "kesto_insertorupdata_clock_log", "kesto_insertorupdata_clock_log_arr",
        "kesto_insertorupdata_clockicon", "kesto_insertorupdata_clockicon_category",
        "kesto_insertorupdata_clock_template", "kesto_insertorupdata_clocktemplate_category"};
    // Functions with messages of their own. They may post these and no others, while the remaining
    // functions may post only the two item messages below.
    const std::map<std::string, std::set<uint32_t>> may_post = {
        {"open_login_window", {UM_SET_MASK, UM_SHOW_LOGIN}},
        {"send_clockin_log_notice", {UM_ADD_NOTICE}},
    };
    const std::set<uint32_t> item_posts = {UM_CLOCKIN_CHANGED, UM_CLOCKIN_DELETED};
    const std::vector<std::string> names = h_.names();
    // Together with keys.at() below, this forces a newly registered function to get an entry here:
    // a missing one changes the size, and a misspelt one throws.
    ASSERT_EQ(names.size(), keys.size());
    for (const std::string& name : names) {
        // Rows of the first list count as half 0 and the rest as half 1, so the two tests together
        // cover each registered row once.
        if ((item_rows.count(name) ? 0 : 1) != half) continue;
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus(keys.at(name))) {
            SCOPED_TRACE(name + " / " + entry->label);
            CallResult r = h_.call(name, entry->text);
            // When the corpus happens to hold usable coordinates, movewindow moves the window and
            // sends no reply. The last window operation tells that case from a refusal, which is
            // answered once like the others.
            const bool moved = name == "movewindow" && !r.window_ops.empty() &&
                               r.window_ops.back().name == "MoveWindow";
            ASSERT_EQ(r.reply_count, moved ? 0 : 1);
            if (moved) continue;
            EXPECT_TRUE(r.json.isObject());
            const auto own = may_post.find(name);
            for (const auto& m : r.messages)
                EXPECT_TRUE(own != may_post.end() ? own->second.count(m.msg) : item_posts.count(m.msg))
                    << m.name;
            // A refusal with 87 comes before any work, so no message may go out with it, and it
            // may not come from a function that builds a record.
            if (!r.flag && r.json["ec"] == 87) {
                EXPECT_FALSE(records.count(name));
                EXPECT_TRUE(r.messages.empty());
            }
        }
    }
}

// The corpus rows are heavy: they run in the release pass only ("Slow").
TEST_F(ClockGroupTest, EveryItemStatisticsAndLogRowAnswersOnceUnderBadInputSlow) { CorpusOverRows(0); }

TEST_F(ClockGroupTest, EveryOtherRowAnswersOnceUnderBadInputSlow) { CorpusOverRows(1); }

// Feeds the batch function arrays of non-objects, fields of the wrong type, a date that does not
// exist and an object in place of the array. Each must be answered once with "ec" 0; the flag is
// not checked.
TEST_F(ClockGroupTest, BatchTextsLeaveNoTransactionOpen) {
    for (const char* text : {"[1,null,\"x\"]", R"([{"id":{},"cid":[]}])", R"([{"id":"q","cid":"a","usn":"x"}])",
                             R"([{"id":"r","cid":"a","create_time":"2024-02-30 25:61:61"}])", "{}"}) {
        CallResult r = h_.call("kesto_insertorupdata_clock_log_arr", text);
        EXPECT_EQ(r.reply_count, 1) << text;
        EXPECT_EQ(r.json["ec"], 0) << text;
    }
    // These ordinary writes are the real check: they go to the same store after the bad batches
    // and have to succeed.
    AddItem(Daily("after"));
    EXPECT_TRUE(h_.call("create_local_clock_log", R"({"cid":"after"})").flag);
}

}  // namespace

namespace {

// About 700 daily check-in items that started 400 days ago: the first through the page, the
// others copied from it in one transaction of the store file.
void AddManyItems(BridgeHarness& h, int count) {
    // The first item goes through the page's function so that the store fills in its row as usual.
    // The copies below then inherit each column without this code having to name them.
    ClockIn::ClockinObj first = Daily("many0");
    first.clockin_starttime = Midnight(-400);
    // ASSERT returns from this helper only, so the caller has to look at HasFatalFailure() before
    // it goes on.
    ASSERT_TRUE(h.call("kesto_insertorupdata_clockin", text_of(first.to_json())).flag);
    SQLiteDB db;
    // The folder and file names carry the user id set in SetUp; a different id there has to be
    // changed here too.
    db.open(h.data_dir() + "/30001/30001_clockin.db");
    SQLiteTransaction batch(db);
    // A table made by CREATE TABLE AS takes over the columns but no keys or constraints. It holds
    // the one row of many0, which serves as the template for the copies.
    db.execute("CREATE TEMP TABLE model_item AS SELECT * FROM clockin WHERE id='many0'");
    for (int i = 1; i < count; ++i) {
        // No WHERE is needed with a single row. Counting starts at 1 because many0 is already
        // stored, so 700 items end with many699.
        db.execute("UPDATE model_item SET id=?", {"many" + std::to_string(i)});
        db.execute("INSERT INTO clockin SELECT * FROM model_item");
    }
    db.execute("DROP TABLE model_item");
    batch.commit();
}

// Every function that walks a range of days, given a range it cannot serve at once (numbers
// beyond 64 bits, a date text, an end that is absent, null or no number, more than its bound of
// days), refuses it with the parameter code (4), while the next check-in calls on its loop and
// on the check-in loop are answered. A range within the bound is answered (0), the longest
// one too (shown on the day tasks, whose answer is small); an end before the begin is an empty
// range and answered. The answers are waited for
// in the order the loops take them, so the other calls' answers show the range's came first.
TEST_F(ClockGroupTest, RangesOfDaysThatCannotBeServedAreRefusedAtOnceSlow) {
    AddManyItems(h_, 700);
    ASSERT_FALSE(HasFatalFailure());
    const std::string now = std::to_string(Midnight(0) + 43200);
    const std::string week = std::to_string(Midnight(-7));
    // The walk counts both end days, so a bound of N days reaches back N - 1. With a bound of 3,
    // noon today back to noon two days ago touches three days and is still served.
    const std::string longest = std::to_string(Midnight(0) + 43200 - (ClockOtherRepo::kMaxWalkedDays - 1) * 86400);
    // One second more than the full bound. With a bound of 3 it begins at 11:59:59 three days ago,
    // which touches a fourth day and must be refused.
    const std::string too_long = std::to_string(Midnight(0) + 43200 - ClockOtherRepo::kMaxWalkedDays * 86400 - 1);
    const std::string month = DateTime::now().to_string().substr(0, 7);
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and
    // 18446744073709551616 is 2^64, one more than an unsigned one holds. A "btime" of 0 is a valid
    // number, but it lies in 1970 and so exceeds the bound of days.
    const struct {
        const char* function;
        std::string params;
        int ec;
    } cases[] = {
        {"get_all_clockin_detail_by_time", R"({"btime":9223372036854775808,"etime":)" + now + "}", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":18446744073709551616,"etime":)" + now + "}", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":"9999-12-31 23:59:59","etime":")" + now + R"("})", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":")" + week + R"("})", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":")" + week + R"(","etime":null})", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":")" + week + R"(","etime":true})", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":0,"etime":)" + now + "}", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":)" + too_long + R"(,"etime":)" + now + "}", 4},
        {"get_all_clockin_detail_by_time", R"({"btime":)" + std::to_string(Midnight(-30)) + R"(,"etime":)" + now + "}", 0},
        {"get_all_clockin_detail_by_time", R"({"btime":")" + week + R"(","etime":")" + now + R"("})", 0},
        {"get_all_clockin_detail_by_time", R"({"btime":)" + now + R"(,"etime":)" + week + "}", 0},
        {"get_all_clockin_detail_by_time_mouth", R"({"btime":9223372036854775808,"clockid":"many1"})", 4},
        {"get_all_clockin_detail_by_time_mouth", R"({"btime":18446744073709551616,"clockid":"many1"})", 4},
        {"get_all_clockin_detail_by_time_mouth", R"({"btime":"9999-12-31 23:59:59","clockid":"many1"})", 4},
        {"get_all_clockin_detail_by_time_mouth", R"({"btime":true,"clockid":"many1"})", 4},
        {"get_all_clockin_detail_by_time_mouth", R"({"btime":")" + month + R"(","clockid":"many1"})", 0},
        {"get_all_clockin_detail_by_time_year", R"({"btime":"9999","clockid":"many1"})", 4},
        {"get_all_clockin_detail_by_time_year", R"({"btime":")" + month.substr(0, 4) + R"(","clockid":"many1"})", 0},
        {"get_clock_in_task", R"({"btime":9223372036854775808,"etime":)" + now + "}", 4},
        {"get_clock_in_task", R"({"btime":18446744073709551616,"etime":)" + now + "}", 4},
        {"get_clock_in_task", R"({"btime":"9999-12-31 23:59:59","etime":)" + now + "}", 4},
        {"get_clock_in_task", R"({"btime":)" + too_long + R"(,"etime":)" + now + "}", 4},
        {"get_clock_in_task", R"({"btime":)" + longest + R"(,"etime":)" + now + "}", 0},
        {"get_clock_in_task", R"({"btime":)" + week + "}", 0},
    };
    h_.set_call_bound(std::chrono::minutes(3));
    // The last case differs from the others: get_clock_in_task is answered without an "etime",
    // while get_all_clockin_detail_by_time refuses the same omission with 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.params);
        // Shared with the callback, which holds its own reference. If the ASSERT below leaves the
        // test early, a late answer still writes into a living string.
        auto answer = std::make_shared<std::string>();
        auto answered = h_.call_no_wait(c.function, c.params, [answer](bool, const std::string& text) { *answer = text; });
        // The next calls on the statistics loop and on the check-in loop.
        auto same_loop = h_.call_no_wait("get_all_clockin_detail_by_time_year", R"({"btime":"2024"})");
        // The day tasks run on this loop and the detail functions on the statistics loop, so one
        // of the two calls is queued behind the range in each case.
        auto check_in_loop = h_.call_no_wait("get_clock_log_times_by_time", R"({"id":"many1","logtime":)" + now + "}");
        // Waits for the two later calls, not for the range itself. A range walked day by day
        // without a bound over 700 items would hold its loop and run into the 60 seconds.
        ASSERT_TRUE(kesto::test::WaitUntil([&] { return same_loop->load() == 1 && check_in_loop->load() == 1; },
                                           std::chrono::seconds(60)));
        // Checked without any further wait: the range was queued first on its loop, so its answer
        // has to be there once the later calls are answered.
        ASSERT_EQ(answered->load(), 1);
        EXPECT_EQ(bridge_test::parse(*answer)["ec"], c.ec) << *answer;
    }
    EXPECT_TRUE(h_.settle());
}

}  // namespace
