/*
 * Exercises the check-in repository against a real SQLite store while the clock is pinned to a
 * fixed moment, so day boundaries, runs and totals come out as exact numbers. A typical test
 * stores items through the repository, plants logs directly through the database object, calls one
 * repository method, and then compares the output, the repository's status and the stored row. The
 * status is the second result of a call: several methods return false with {0, "OK"} for an
 * unknown id, and a nonzero code marks a refusal or a failure. Fixture members are shared by the
 * helpers, and each test gets a fresh fixture from GoogleTest. Some tests open a second connection
 * to the same file to count rows or to drop a table under the repository.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "base/string_helpers.h"
#include "storage/record_common.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::daily;
using checkin_test::log_at;
using checkin_test::LogCapture;
using checkin_test::monthly;
using checkin_test::Store;
using checkin_test::weekly;

// Now: Friday 2024-03-15 10:00 in Asia/Shanghai.
class ClockRepoTest : public ::testing::Test {
protected:
    // Pins the time before the store is built, because members are initialised in the order they
    // are declared. A test that needs another moment declares its own ScopedNow on top of this
    // one.
    ClockRepoTest() : now_(at("2024-03-15 10:00:00")) {}

    ClockOtherRepo& repo() { return *store.repo; }
    ClockInDB& db() { return *store.db; }
    // Reads a row through the database object, because the repository's own lookup returns true
    // even for an unknown id and could not reveal a missing row. EXPECT is used since ASSERT
    // cannot appear in a function that returns a value; after a failed lookup the caller gets a
    // default item and the test runs on.
    ClockinObj stored(const std::string& id) {
        ClockinObj item;
        EXPECT_TRUE(db().find_clock_in_by_id(id, item)) << id;
        return item;
    }
    // Runs SQL on a separate connection to the store's file, so it sees what has been committed
    // rather than any state held by the repository. The result is the first column of the first
    // row; a query without rows gives 0, which cannot be told from a count of 0.
    int64_t count(const std::string& sql) {
        SQLiteDB raw;
        raw.open(db().database_path());
        SQLiteQuery q = raw.query(sql, {});
        return q.at_end() ? 0 : q.int64_value(0);
    }
    // Compares code and message together. A mismatch is reported at this line and not at the
    // caller, so loops that use it add a SCOPED_TRACE to name the case.
    void expect_ok() { EXPECT_EQ(repo().status(), (RepoStatus{0, "OK"})); }

    // Must stay above the store: members are destroyed in reverse order, so the pinned time
    // outlasts the store as well as preceding it.
    ScopedNow now_;
    Store store;
};

// ---- Error convention --------------------------------------------------------------------------

TEST_F(ClockRepoTest, DatabaseFailuresBecomeTheStatusWithOneLogRecord) {
    // Has to exist before the first failing call, since the test counts the records that call
    // produces.
    LogCapture log;
    // An empty id is rejected as an invalid parameter. The 4 in the status code is the same number
    // that stands in brackets in the message, and both come from the database layer's error.
    EXPECT_FALSE(repo().delete_clock(""));
    EXPECT_EQ(repo().status().code, 4);
    EXPECT_EQ(repo().status().message,
              "CLOCKIN_DB_ERR_INVALID_PARAM[4]: 查询打卡ID存在性时发现参数错误。");
    auto records = log.records();
    // ASSERT rather than EXPECT, because the next lines index into the list and would read past
    // its end if nothing had been logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("(error) "), std::string::npos);
    // The record names its own operation, the error and the store's file.
    EXPECT_NE(records[0].find("[Common] ClockOtherRepo::delete_clock: "
                              "ClockOtherRepo::delete_clock发生异常:"
                              "CLOCKIN_DB_ERR_INVALID_PARAM[4]: 查询打卡ID存在性时发现参数错误。"),
              std::string::npos)
        << records[0];
    EXPECT_NE(records[0].find(db().database_path()), std::string::npos) << records[0];

    // The next operation starts from {0, "OK"}.
    std::vector<Clockin_Icon_Obj> icons;
    EXPECT_TRUE(repo().get_all_clock_icon_obj(icons));
    expect_ok();

    // Dropping the table through a second connection makes the next icon read fail inside SQLite
    // itself. That covers the other source of errors: the status now carries SQLite's code 1 and
    // its text instead of a parameter error.
    SQLiteDB raw;
    raw.open(db().database_path());
    raw.execute("DROP TABLE clockin_icon");
    EXPECT_FALSE(repo().get_all_clock_icon_obj(icons));
    EXPECT_EQ(repo().status().code, 1);
    EXPECT_EQ(repo().status().message, "SQLITE_ERROR[1]: no such table: clockin_icon");
    records = log.records();
    // The capture accumulates, so the new record is at index 1. A total of 2 also shows that the
    // successful icon read between the two failures added no record.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].find("ClockOtherRepo::get_all_clock_icon_obj: "
                              "ClockOtherRepo::get_all_clock_icon_obj发生异常:SQLITE_ERROR[1]"),
              std::string::npos)
        << records[1];

    // Statuses are per thread: another thread's success does not hide this failure.
    std::thread other([&] {
        // Reads the items and not the icons, whose table is gone, so this call succeeds and leaves
        // an OK status on its own thread.
        std::vector<ClockinObj> items;
        EXPECT_TRUE(repo().get_all_clock_obj(items, 0));
    });
    // Joining first guarantees that the other thread's success has already happened when this
    // thread's status is read. With one shared status the code below would be 0 instead of 1.
    other.join();
    EXPECT_EQ(repo().status().code, 1);
}

// Every read starts from {0, "OK"}: an earlier failure's code does not reach a later success.
TEST_F(ClockRepoTest, AnEarlierFailureDoesNotCarryIntoALaterRead) {
    // A live item is needed so that the reads by id find something and take their normal path.
    ASSERT_TRUE(repo().up_insert_clock(daily("live", at("2024-03-01"), 0)));
    const std::string begin = std::to_string(at("2024-03-01"));
    const std::string end = std::to_string(at("2024-03-31 23:59:59"));
    // Wraps reads with different signatures behind one callable. Their return values and outputs
    // are ignored, because only the status they leave is of interest here.
    struct Read {
        const char* name;
        std::function<void(ClockOtherRepo&)> run;
    };
    const Read kReads[] = {
        {"detail_by_time", [&](ClockOtherRepo& r) { Json::Value out; r.get_all_clockin_detail_by_time(begin, end, out); }},
        {"detail_by_time_mouth", [&](ClockOtherRepo& r) {
             std::string b = "2024-13", e;  // not a month: the empty calendar
             Json::Value out;
             r.get_all_clockin_detail_by_time_mouth(b, e, out, "");
         }},
        {"detail_by_time_year", [&](ClockOtherRepo& r) { Json::Value out; r.get_all_clockin_detail_by_time_year("2024", out, ""); }},
        {"clock_in_detail_by_time", [&](ClockOtherRepo& r) {
             Json::Value out;
             r.get_all_clock_in_detail_by_time(out, at("2024-03-01"), at("2024-03-31"));
         }},
        {"clocked_count_and_count_of_day", [&](ClockOtherRepo& r) {
             int life = 0, day = 0;
             r.get_clockin_clocked_count_and_count_of_day("live", at("2024-03-15"), life, day);
         }},
        {"history_clockin_num", [&](ClockOtherRepo& r) { int c = 0, t = 0; r.get_history_clockin_num("live", c, t); }},
        {"valid_clock_log_day_check", [&](ClockOtherRepo& r) { r.is_valid_clock_log_day_check(INT64_MAX, "live"); }},
    };
    // Each pass plants a fresh failure before the read. Without it, the OK left by the previous
    // read would let a method pass that does not reset the status at all.
    for (const Read& read : kReads) {
        SCOPED_TRACE(read.name);
        EXPECT_FALSE(repo().delete_clock(""));
        // Confirms that code 4 is really in place; otherwise the check after the read would prove
        // nothing.
        ASSERT_EQ(repo().status().code, 4);
        read.run(repo());
        expect_ok();
    }
}

// Pins down how lookups answer for unknown ids and how the list flag treats deleted items. The two
// lookups differ in their return value for a missing row, so callers cannot handle them alike.
TEST_F(ClockRepoTest, LookupsAndLists) {
    ClockinObj caller = daily("x", 0, 0);
    caller.title = "mine";
    // An unknown item id returns true and leaves the caller's object as it was. The return value
    // therefore says only that the query worked, and a caller must look at the object itself to
    // learn whether a row was found.
    EXPECT_TRUE(repo().find_clock_in_by_id("none", caller));
    EXPECT_EQ(caller.title, "mine");
    expect_ok();
    Clockin_Template_Obj t;
    // The template lookup returns false for an unknown id, yet the status stays OK: not found is
    // an answer here, not an error.
    EXPECT_FALSE(repo().find_one_template_obj_by_id(9, t));
    expect_ok();

    ClockinObj gone = daily("gone", at("2024-03-01"), 0);
    gone.deleted = 1;
    ASSERT_TRUE(repo().up_insert_clock(gone));
    ASSERT_TRUE(repo().up_insert_clock(daily("live", at("2024-03-01"), 0)));
    std::vector<ClockinObj> items;
    // With flag 0 the deleted item is left out, although its row is in the table.
    ASSERT_TRUE(repo().get_all_clock_obj(items, 0));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "live");
    // The same vector is passed again. A size of 2 and not 3 shows that the call replaces the
    // contents instead of appending to them.
    ASSERT_TRUE(repo().get_all_clock_obj(items, 1));
    EXPECT_EQ(items.size(), 2u);  // modified ones, the deleted one included
}

TEST_F(ClockRepoTest, ItemsByTimeFillTodaysCountForDay) {
    // The two items are set up so that the two sort orders disagree: by reminder text b comes
    // first, by creation time a does. A method that ignored the mode would fail one of the two
    // checks.
    ClockinObj a = daily("a", at("2024-03-01"), 0, 3);
    a.tips_times = "9:00";
    a.create_time = 1;
    ClockinObj b = daily("b", at("2024-03-01"), 0, 2);
    b.tips_times = "10:00";
    b.create_time = 2;
    repo().up_insert_clock(a);
    repo().up_insert_clock(b);
    // Five logs one second apart, 08:00:00 to 08:00:04, with ids a0 to a4. The item asks for 3 a
    // day, so they show whether a count is capped.
    for (int i = 0; i < 5; ++i) {
        db().insert_clock_log(log_at("a" + std::to_string(i), "a", at("2024-03-15 08:00:00") + i));
    }
    db().insert_clock_log(log_at("b0", "b", at("2024-03-15 08:00:00")));
    const std::string begin = std::to_string(at("2024-03-15 00:00:00"));
    const std::string end = std::to_string(at("2024-03-15 23:59:59"));
    std::vector<ClockinObj> items;
    // The "day" mode sorts by the reminder text and fills clock_time for the day. The comparison
    // is on characters, so "10:00" precedes "9:00" because '1' is less than '9'.
    ASSERT_TRUE(repo().get_all_clock_obj_by_time(items, begin, end, "day"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "b");  // sorted: "10:00" before "9:00"
    EXPECT_EQ(items[0].clock_time, 1);
    EXPECT_EQ(items[1].clock_time, 3);  // 5 logs, at most repeats
    // An empty mode keeps creation order and does not count logs, hence clock_time 0 for a
    // although it has five logs today.
    ASSERT_TRUE(repo().get_all_clock_obj_by_time(items, begin, end, ""));
    EXPECT_EQ(items[0].id, "a");  // creation order
    EXPECT_EQ(items[0].clock_time, 0);
    int n = -1;
    // Takes any moment of a day and counts the logs of that whole local date: 23:00 finds the ones
    // from 08:00. Unlike clock_time above, the number is not capped at the item's 3 repeats, so it
    // is 5. Starting n at -1 proves that the call writes it.
    EXPECT_TRUE(repo().get_clock_log_times_by_time("a", at("2024-03-15 23:00:00"), n));
    EXPECT_EQ(n, 5);
}

// Writes one row of each base kind, reads them back, then clears them and checks that user data
// survives.
TEST_F(ClockRepoTest, IconAndTemplateFamily) {
    Clockin_Icon_Obj icon;
    icon.id = 1;
    icon.category_id = 2;
    icon.path = "p";
    icon.weight = 0;
    // Marked as deleted on purpose. The combined count of 4 below is reached only if the icon list
    // includes this row, unlike the item list with flag 0, which drops deleted items.
    icon.deleted = 1;
    EXPECT_TRUE(repo().up_insert_clock_icon(icon));
    Clockin_Icon_Category_Obj ic;
    ic.id = 2;
    ic.name = "c";
    ic.weight = 0;
    ic.deleted = 0;
    EXPECT_TRUE(repo().up_insert_clock_icon_category(ic));
    Clockin_Template_Category_Obj tc;
    tc.id = 3;
    tc.name = "t";
    tc.weight = 0;
    tc.deleted = 0;
    EXPECT_TRUE(repo().up_insert_clock_template_category(tc));
    // The template refers to the icon with id 1 and the template category with id 3 stored above,
    // so the rows form one consistent set.
    Clockin_Template_Obj t;
    t.id = 4;
    t.title = "t";
    t.icon_id = 1;
    t.category_id = 3;
    t.cycle_type = 1;
    t.cycle_weeks = "1";
    t.cycle_month = "";
    t.is_migration = 0;
    t.repeats = 1;
    t.tips_times = "";
    t.deleted = 0;
    // This value is read back through the lookup by id further down, which shows that the
    // template's own columns survive the round trip.
    t.action_days = 7;
    t.weight = 1;
    EXPECT_TRUE(repo().up_insert_clock_template(t));
    std::vector<Clockin_Icon_Obj> icons;
    std::vector<Clockin_Icon_Category_Obj> ics;
    std::vector<Clockin_Template_Category_Obj> tcs;
    std::vector<Clockin_Template_Obj> ts;
    EXPECT_TRUE(repo().get_all_clock_icon_obj(icons));
    EXPECT_TRUE(repo().get_all_clock_icon_category_obj(ics));
    EXPECT_TRUE(repo().get_all_template_category_obj(tcs));
    EXPECT_TRUE(repo().get_all_template_obj(ts));
    EXPECT_EQ(icons.size() + ics.size() + tcs.size() + ts.size(), 4u);
    Clockin_Template_Obj found;
    EXPECT_TRUE(repo().find_one_template_obj_by_id(4, found));
    EXPECT_EQ(found.action_days, 7);

    // Reset: the four base lists are empty, items and logs stay.
    repo().up_insert_clock(daily("a", at("2024-03-01"), 0));
    db().insert_clock_log(log_at("l", "a", at("2024-03-14 08:00:00")));
    EXPECT_TRUE(repo().clear_base_data());
    expect_ok();
    // The vectors still hold the rows from the first read, so a sum of 0 needs both an empty table
    // and a call that clears its output.
    repo().get_all_clock_icon_obj(icons);
    repo().get_all_clock_icon_category_obj(ics);
    repo().get_all_template_category_obj(tcs);
    repo().get_all_template_obj(ts);
    EXPECT_EQ(icons.size() + ics.size() + tcs.size() + ts.size(), 0u);
    // Clearing the base data must not reach these tables: they hold what the user entered, and
    // both rows written just before are still there.
    EXPECT_EQ(count("select count(*) from clockin"), 1);
    EXPECT_EQ(count("select count(*) from clockin_log"), 1);
}

// ---- Log dates -----------------------------------------------------------------------------------

TEST_F(ClockRepoTest, LogDatesFollowLocalMidnight) {
    // 23:59:59 and 00:00:00 local are different days even though both lie on one UTC date.
    repo().up_insert_clock(daily("a", at("2024-03-01"), 0));
    // Shanghai is UTC+8, so l1 is 15:59:59 UTC and l2 is 16:00:00 UTC on 10 March, and l3 is
    // 23:59:59 UTC on that same date. Grouping by UTC date would give one row with 3 logs;
    // grouping by local date gives 1 for the 10th and 2 for the 11th.
    db().insert_clock_log(log_at("l1", "a", at("2024-03-10 23:59:59")));
    db().insert_clock_log(log_at("l2", "a", at("2024-03-11 00:00:00")));
    db().insert_clock_log(log_at("l3", "a", at("2024-03-11 07:59:59")));  // 23:59:59 UTC the day before
    std::vector<Log_Date> rows;
    // Bounds of 0 cut nothing off, and this form by id lists the dates in ascending order.
    ASSERT_TRUE(repo().get_all_full_clock_log_date_id(rows, 0, 0, "a"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].clockdate, "2024-03-10");
    EXPECT_EQ(rows[0].clocktimes, 1);
    EXPECT_EQ(rows[1].clockdate, "2024-03-11");
    EXPECT_EQ(rows[1].clocktimes, 2);
    std::map<std::string, Log_Date> map;
    ASSERT_TRUE(repo().get_all_full_clock_log_date(map, at("2024-03-01"), 0));
    EXPECT_EQ(map.size(), 2u);
    // The form without an id lists the newest date first, the reverse of the one above. Code that
    // takes the first or last row must know which of them it called.
    ASSERT_TRUE(repo().get_all_full_clock_log_date(rows, 0, 0, 0));
    EXPECT_EQ(rows[0].clockdate, "2024-03-11");  // descending
}

TEST_F(ClockRepoTest, FullAndPartialDayLists) {
    // Mondays to Fridays from Monday 2024-03-04 10:00, repeats 2.
    repo().up_insert_clock(weekly("1,2,3,4,5", at("2024-03-04 10:00:00"), 0, 2));
    // Gives the logs the ids x0, x1 and so on, since several fall on one date and each needs a row
    // of its own.
    int n = 0;
    auto add = [&](const char* when) {
        db().insert_clock_log(log_at("x" + std::to_string(n++), "w", at(when)));
    };
    add("2024-03-04 11:00:00");  // first day: its midnight lies before the start
    add("2024-03-04 12:00:00");
    add("2024-03-05 08:00:00");  // full
    add("2024-03-05 09:00:00");
    add("2024-03-06 08:00:00");  // partial
    add("2024-03-09 08:00:00");  // Saturday: not a cycle day
    add("2024-03-09 09:00:00");
    add("2024-03-11 08:00:00");  // full
    add("2024-03-11 09:00:00");
    add("2024-03-11 10:00:00");
    add("2024-03-12 08:00:00");  // partial
    add("2024-03-18 08:00:00");  // future full day
    add("2024-03-18 09:00:00");
    std::string full;
    // A day is listed when it is a cycle day, its midnight is not before the start, it is not in
    // the future and it has at least 2 logs. That leaves the 5th with 2 and the 11th with 3. The
    // 4th also has 2, but the item starts at 10:00 that day. Each date is followed by a comma, the
    // last one too, so splitting the text yields an empty final part.
    ASSERT_TRUE(repo().get_all_full_clock_log_date_by_id("w", full));
    EXPECT_EQ(full, "2024-03-05,2024-03-11,");
    std::string partial;
    int times = 0;
    // Lists the days that were begun but not finished: the 6th and the 12th with one log each, so
    // times is 1 + 1 = 2. The single condition that separates them from the full days is the
    // number of logs.
    ASSERT_TRUE(repo().get_all_no_full_clock_log_date_by_id("w", partial, times));
    EXPECT_EQ(partial, "2024-03-06,2024-03-12,");
    EXPECT_EQ(times, 2);

    // Filled with recognisable values, because an unknown id must leave the outputs alone. The
    // false return is the only sign, as the status stays OK.
    std::string untouched = "keep";
    int kept = 7;
    EXPECT_FALSE(repo().get_all_full_clock_log_date_by_id("none", untouched));
    EXPECT_FALSE(repo().get_all_no_full_clock_log_date_by_id("none", untouched, kept));
    EXPECT_EQ(untouched, "keep");
    EXPECT_EQ(kept, 7);
    expect_ok();

    // An item without logs is different from an unknown id: the call returns true with an empty
    // list.
    repo().up_insert_clock(daily("empty", at("2024-03-01"), 0));
    std::string none;
    EXPECT_TRUE(repo().get_all_full_clock_log_date_by_id("empty", none));
    EXPECT_EQ(none, "");
}

// ---- Logs and the refresh ----------------------------------------------------------------------

TEST_F(ClockRepoTest, CreatingALogOnlyOnACycleDay) {
    repo().up_insert_clock(weekly("1,2", at("2024-03-01"), 0));  // today is a Friday
    // The refusal shows only in the return value, since the status stays OK both for a day outside
    // the cycle and for an unknown id. A caller that looks only at the status would believe the
    // log was written.
    EXPECT_FALSE(repo().create_local_clock_log("w"));
    expect_ok();
    EXPECT_EQ(count("select count(*) from clockin_log"), 0);
    EXPECT_FALSE(repo().create_local_clock_log("none"));
    expect_ok();

    // The helper gives weekly items the id "w", so this upsert replaces the item above and moves
    // its cycle to Friday, which is today.
    repo().up_insert_clock(weekly("5", at("2024-03-01"), 0));
    ASSERT_TRUE(repo().create_local_clock_log("w"));
    std::vector<Clockin_Log_Obj> logs;
    ASSERT_TRUE(repo().get_all_clock_log_obj(logs, 0));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].usn, INVALID_INT32);
    EXPECT_EQ(logs[0].status, 1);
    // Both times come from the pinned clock, so they can be compared exactly.
    EXPECT_EQ(logs[0].create_time, at("2024-03-15 10:00:00"));
    EXPECT_EQ(logs[0].modify_time, logs[0].create_time);
    EXPECT_EQ(logs[0].modifyed, 1);
    EXPECT_EQ(logs[0].id.size(), 32u);
    // The refresh wrote the counters.
    const ClockinObj item = stored("w");
    // Creating a log also refreshes the item's row; no separate refresh call is made. One log
    // fills today's single repeat, so today counts as complete and both the current and the
    // longest run are 1.
    EXPECT_EQ(item.last_clockin_time, at("2024-03-15 10:00:00"));
    EXPECT_EQ(item.continue_clockin_num, 1);
    EXPECT_EQ(item.history_clockin_num, 1);
    EXPECT_EQ(item.total_clockin_num, 3);  // Fridays 1, 8 and 15 March
    EXPECT_EQ(item.modifyed, 1);
}

TEST_F(ClockRepoTest, CancellingYesterdaysLogIsRefused) {
    repo().up_insert_clock(daily("a", at("2024-03-01"), 0));
    // Overrides the fixture's 10:00 until the test ends. At one minute past midnight, yesterday's
    // log is only two minutes old, so the refusal can come only from the local date and not from
    // the log's age.
    ScopedNow just_after_midnight(at("2024-03-15 00:01:00"));
    db().insert_clock_log(log_at("yesterday", "a", at("2024-03-14 23:59:00")));
    db().insert_clock_log(log_at("today", "a", at("2024-03-15 00:00:30")));
    // Recognisable content shows that a refused cancel does not write the item id.
    std::string cid = "unchanged";
    EXPECT_FALSE(repo().cancel_clock_log("yesterday", cid, 0));
    // A refusal because of the date has its own code, -1, with a message for the user.
    EXPECT_EQ(repo().status(), (RepoStatus{-1, "不是当天打卡日志"}));
    EXPECT_EQ(cid, "unchanged");
    // A missing log also returns false, but with status OK, so the status is what separates the
    // two cases. It also shows that the -1 from the call before was reset.
    EXPECT_FALSE(repo().cancel_clock_log("missing", cid, 0));
    expect_ok();
    ASSERT_TRUE(repo().cancel_clock_log("today", cid, 0));
    EXPECT_EQ(cid, "a");
    Clockin_Log_Obj log;
    ASSERT_TRUE(db().find_clock_log_by_id("today", log));
    // Cancelling keeps the row and sets its status to 0, which takes it out of the counts; the
    // change time is stamped with the pinned now.
    EXPECT_EQ(log.status, 0);
    EXPECT_EQ(log.modifyed, 1);
    EXPECT_EQ(log.modify_time, at("2024-03-15 00:01:00"));
    // The refresh: the newest counted log is yesterday's.
    EXPECT_EQ(stored("a").last_clockin_time, at("2024-03-14 23:59:00"));
}

// Runs the refresh alone over logs planted in the database, to pin which log it accepts as the
// last one: counted, on a cycle day, and inside the item's interval. A newer log that fails one of
// these tests is skipped, not taken as the answer.
TEST_F(ClockRepoTest, RefreshPicksTheNewestCountedLogOnACycleDayInsideTheInterval) {
    struct Case {
        const char* name;
        ClockinObj item;
        std::vector<std::pair<const char*, int>> logs;  // time, status
        const char* expected;                           // "" for 0
    };
    // In the first case 10 March 2024 is a Sunday and the newer log falls on a Monday, so the
    // older one wins. The interval case runs from the 5th to the 12th and has logs on the 4th and
    // 13th, which leaves nothing. April has 30 days: with a last argument of 1 the 31 moves to the
    // 30th and the log counts, with 0 the month has no cycle day and the result is 0.
    const std::vector<Case> cases = {
        {"weekly Sunday", weekly("7", at("2024-03-01"), 0),
         {{"2024-03-10 09:00:00", 1}, {"2024-03-11 09:00:00", 1}}, "2024-03-10 09:00:00"},
        {"uncounted newest", weekly("1,2,3,4,5,6,7", at("2024-03-01"), 0),
         {{"2024-03-12 09:00:00", 1}, {"2024-03-13 09:00:00", 0}}, "2024-03-12 09:00:00"},
        {"outside the interval", weekly("1,2,3,4,5,6,7", at("2024-03-05"), at("2024-03-12")),
         {{"2024-03-04 09:00:00", 1}, {"2024-03-13 09:00:00", 1}}, ""},
        {"month end moved", monthly("31", at("2024-03-01"), 0, 1),
         {{"2024-04-30 09:00:00", 1}}, "2024-04-30 09:00:00"},
        {"month end dropped", monthly("31", at("2024-03-01"), 0, 0),
         {{"2024-04-30 09:00:00", 1}}, ""},
        {"no logs", weekly("1", at("2024-03-01"), 0), {}, ""},
    };
    // Moves now past the April logs, so that the month-end cases do not depend on how future logs
    // are treated.
    ScopedNow later(at("2024-05-01 12:00:00"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockinObj item = c.item;
        // One counter numbers both items and logs, because the cases share a store. The first case
        // uses i0, l1 and l2, the second starts at i3.
        item.id = "i" + std::to_string(n++);
        repo().up_insert_clock(item);
        for (const auto& [when, status] : c.logs) {
            db().insert_clock_log(log_at("l" + std::to_string(n++), item.id, at(when), status));
        }
        ASSERT_TRUE(repo().update_clock_last_clock_log(item.id));
        const ClockinObj after = stored(item.id);
        // An empty expected text stands for 0 and is tested by its first character, so it is not
        // handed to the date parser.
        EXPECT_EQ(after.last_clockin_time, *c.expected ? at(c.expected) : 0);
        // The change time is stamped even where the refresh finds no log and stores 0.
        EXPECT_EQ(after.modify_time, at("2024-05-01 12:00:00"));
        EXPECT_EQ(after.title, item.title);  // settings written back as read
    }
    EXPECT_FALSE(repo().update_clock_last_clock_log("none"));
    expect_ok();
}

// Shows that storing logs through the repository refreshes the items they belong to, singly and in
// a batch, without a further call.
TEST_F(ClockRepoTest, UpsertsRefreshTheirItems) {
    repo().up_insert_clock(daily("a", at("2024-03-10"), 0));
    repo().up_insert_clock(daily("b", at("2024-03-10"), 0));
    // Unlike the direct database inserts in other tests, this route updates the item's counters as
    // part of the call.
    ASSERT_TRUE(repo().up_insert_clock_log(log_at("l1", "a", at("2024-03-14 08:00:00"))));
    EXPECT_EQ(stored("a").last_clockin_time, at("2024-03-14 08:00:00"));
    EXPECT_EQ(stored("a").continue_clockin_num, 1);  // today is still open
    std::map<std::string, std::string> ids;
    ASSERT_TRUE(repo().up_insert_clock_log_arr(
        R"([{"id":"l2","cid":"b","usn":1,"create_time":"2024-03-13 08:00:00","modify_time":"2024-03-13 08:00:00","status":1},
            {"id":"l3","cid":"b","usn":1,"create_time":"2024-03-14 08:00:00","modify_time":"2024-03-14 08:00:00","status":1},
            {"id":"l1","cid":"a","usn":2,"create_time":"2024-03-14 08:00:00","modify_time":"2024-03-15 08:00:00","status":0}])",
        ids));
    // The map holds each affected item id once, as key and value. The batch has two logs for b and
    // one for a, and gives two entries.
    EXPECT_EQ(ids, (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}}));
    // The logs of the 13th and 14th make a run of 2. Today, the 15th, has no log yet, which does
    // not break it.
    EXPECT_EQ(stored("b").continue_clockin_num, 2);
    EXPECT_EQ(stored("b").history_clockin_num, 2);
    EXPECT_EQ(stored("a").last_clockin_time, 0);  // its only log is no longer counted
    EXPECT_EQ(stored("a").continue_clockin_num, 0);
    // A batch that is not an array holds no logs: nothing is written and the call succeeds.
    std::map<std::string, std::string> none;
    EXPECT_TRUE(repo().up_insert_clock_log_arr("nope", none));
    EXPECT_EQ(repo().status().code, 0);
    EXPECT_EQ(repo().status().message, "OK");
    EXPECT_TRUE(none.empty());
    // A wrong value type ends the batch with a rollback and reports it.
    EXPECT_FALSE(repo().up_insert_clock_log_arr(R"([{"id":"l9","cid":"a","usn":"x"}])", none));
    EXPECT_EQ(repo().status().code, 4);
    // The rejected log names item a, yet the map stays empty: a batch that failed reports no
    // affected items.
    EXPECT_TRUE(none.empty());
}

TEST_F(ClockRepoTest, TwoThreadsLoggingOneItemKeepItsCountersConsistent) {
    // The item asks for 2 * 25 = 50 check-ins a day, exactly what the two threads write together,
    // so today is complete only when each of the 50 logs is counted.
    constexpr int kPerThread = 25;
    repo().up_insert_clock(daily("a", at("2024-03-15 00:00:00"), 0, 2 * kPerThread));
    // Both threads use the same repository and the same item, so log inserts and counter refreshes
    // interleave.
    auto work = [&] {
        for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(repo().create_local_clock_log("a"));
    };
    std::thread t1(work);
    std::thread t2(work);
    // The stored counters may be read only after both threads have finished, since each new log
    // rewrites them.
    t1.join();
    t2.join();
    EXPECT_EQ(count("select count(*) from clockin_log"), 2 * kPerThread);
    // The last refresh saw every log: today is complete.
    const ClockinObj item = stored("a");
    // If the last refresh to be written had missed a single log, it would have seen 49 of 50,
    // today would be open and both runs would be 0. The total is one day times 50, as the item
    // starts today.
    EXPECT_EQ(item.continue_clockin_num, 1);
    EXPECT_EQ(item.history_clockin_num, 1);
    EXPECT_EQ(item.total_clockin_num, 2 * kPerThread);
}

TEST_F(ClockRepoTest, LogListsByTime) {
    // The two intervals are chosen to cut logs at both ends: a starts on the 10th, after log a1,
    // and b ends on the 13th, before log b2. Both logs lie inside the window asked for below, so
    // only the item's own interval can remove them.
    ClockinObj a = daily("a", at("2024-03-10 00:00:00"), 0);
    a.title = "A";
    a.icon_id = 11;
    ClockinObj b = daily("b", at("2024-03-12 00:00:00"), at("2024-03-13 23:59:59"));
    b.title = "B";
    b.icon_id = 12;
    repo().up_insert_clock(a);
    repo().up_insert_clock(b);
    db().insert_clock_log(log_at("a1", "a", at("2024-03-09 08:00:00")));  // before a's start
    db().insert_clock_log(log_at("a2", "a", at("2024-03-11 08:00:00")));
    db().insert_clock_log(log_at("a3", "a", at("2024-03-14 08:00:00")));
    db().insert_clock_log(log_at("a4", "a", at("2024-03-15 09:00:00")));
    db().insert_clock_log(log_at("b1", "b", at("2024-03-12 08:00:00")));
    db().insert_clock_log(log_at("b2", "b", at("2024-03-14 08:00:00")));  // after b's end
    // Reduces a log list to its ids, so that content and order are compared in one step.
    auto ids = [](const std::vector<Clockin_Log_Obj>& logs) {
        std::vector<std::string> out;
        for (const auto& l : logs) out.push_back(l.id);
        return out;
    };
    std::vector<Clockin_Log_Obj> logs;
    ASSERT_TRUE(repo().get_all_clock_log_obj_by_time(logs, at("2024-03-01"), at("2024-03-14 23:59:59")));
    // Newest first across items: a3 on the 14th, b1 on the 12th, a2 on the 11th. Log a4 falls on
    // the 15th, after the window.
    EXPECT_EQ(ids(logs), (std::vector<std::string>{"a3", "b1", "a2"}));
    // Title and icon belong to the item and not to the log; the listing fills them in for each log
    // from its own item, here b.
    EXPECT_EQ(logs[1].clock_title, "B");
    EXPECT_EQ(logs[1].clock_icon_id, 12);
    EXPECT_TRUE(logs[0].to_json().isMember("clock_title"));
    // An empty id answers like the listing over all items, titles included.
    std::vector<Clockin_Log_Obj> same;
    ASSERT_TRUE(repo().get_all_clock_log_obj_by_time_of_id(same, "", at("2024-03-01"), at("2024-03-14 23:59:59")));
    EXPECT_EQ(ids(same), ids(logs));
    EXPECT_EQ(same[0].clock_title, "A");
    // One open item with end 0: up to now.
    std::vector<Clockin_Log_Obj> open;
    ASSERT_TRUE(repo().get_all_clock_log_obj_by_time_of_id(open, "a", at("2024-03-01"), 0));
    // The pinned now is 10:00 on the 15th, so a4 from 09:00 that day comes in, while a1 stays out
    // because it precedes the item's start.
    EXPECT_EQ(ids(open), (std::vector<std::string>{"a4", "a3", "a2"}));
    std::vector<Clockin_Log_Obj> one;
    ASSERT_TRUE(repo().get_all_clock_log_obj_by_time_of_id(one, "a", at("2024-03-01"), at("2024-03-14 23:59:59")));
    EXPECT_EQ(ids(one), (std::vector<std::string>{"a3", "a2"}));
    // The form for one item fills the icon but leaves the title empty, whereas the form over
    // several items fills both. A caller that shows titles cannot swap one for the other.
    EXPECT_EQ(one[0].clock_icon_id, 11);
    EXPECT_EQ(one[0].clock_title, "");
    EXPECT_FALSE(repo().get_all_clock_log_obj_by_time_of_id(one, "none", 0, 0));
    expect_ok();
}

// ---- Creation and editing ----------------------------------------------------------------------

TEST_F(ClockRepoTest, IntervalMessagesByteForByte) {
    // Holds an item whose interval misses a chosen day, and the exact text the user is shown.
    struct Case {
        const char* name;
        ClockinObj item;
        const char* message;
    };
    // The text names only the days that do not occur. Monday the 4th to Wednesday the 6th contains
    // 1 and 3, so just Sunday is listed. An interval that ends before it starts contains no days,
    // so both choices are named. Weekday 9 has no name, which leaves the list empty. "05" is
    // reported although the 5th lies in the interval, because the leading zero keeps it from
    // matching, and it is quoted as entered.
    const std::vector<Case> cases = {
        {"weekly without Sunday", weekly("1,3,7", at("2024-03-04 09:00:00"), at("2024-03-06 18:00:00")),
         "您所选择的打卡区间(2024.03.04-2024.03.06)内不存在打卡日期周日,请选择合理的日期创建打卡"},
        {"monthly February", monthly("30,31", at("2024-02-01 00:00:00"), at("2024-02-20 00:00:00")),
         "您所选择的打卡区间(2024.02.01-2024.02.20)内不存在打卡日期30,31,请选择合理的日期创建打卡"},
        {"end before start", weekly("2,4", at("2024-03-10 09:00:00"), at("2024-03-08 18:00:00")),
         "您所选择的打卡区间(2024.03.10-2024.03.08)内不存在打卡日期周二,周四,请选择合理的日期创建打卡"},
        {"unknown weekday", weekly("1,9", at("2024-03-04 09:00:00"), at("2024-03-05 18:00:00")),
         "您所选择的打卡区间(2024.03.04-2024.03.05)内不存在打卡日期,请选择合理的日期创建打卡"},
        {"leading zero", monthly("05", at("2024-03-01 00:00:00"), at("2024-03-20 00:00:00")),
         "您所选择的打卡区间(2024.03.01-2024.03.20)内不存在打卡日期05,请选择合理的日期创建打卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_FALSE(is_valid_clockin_interval(c.item, message));
        EXPECT_EQ(message, c.message);
        // A copy, because the cases are const and creation takes an item it can modify.
        ClockinObj created = c.item;
        // Creation applies the same rule as the direct check above and passes its message on
        // through the status, with code 1.
        EXPECT_FALSE(repo().create_local_clock_item(created));
        EXPECT_EQ(repo().status(), (RepoStatus{1, c.message}));
    }
    std::string message;
    // An end of 0 means no end, so a chosen day cannot be missing.
    EXPECT_TRUE(is_valid_clockin_interval(weekly("1,3,7", at("2024-03-04"), 0), message));
    // Sunday the 10th lies between the 4th and the 11th, so the interval is long enough.
    EXPECT_TRUE(is_valid_clockin_interval(weekly("7", at("2024-03-04"), at("2024-03-11")), message));
    // Without chosen weekdays there is none that could be missing, so even two days are valid.
    EXPECT_TRUE(is_valid_clockin_interval(weekly("", at("2024-03-04"), at("2024-03-05")), message));
    EXPECT_FALSE(is_valid_clockin_interval(monthly("31", at("2024-04-01"), at("2024-04-30")), message));
    // More than 61 days: valid without looking at the days.
    EXPECT_TRUE(is_valid_clockin_interval(monthly("31", at("2024-04-01"), at("2024-06-02")), message));
    // 31 counts as present in a 30-day month lying between the first and the last month.
    EXPECT_TRUE(is_valid_clockin_interval(monthly("31", at("2024-03-01"), at("2024-05-30")), message));
    // None of the refused creations above left a row behind.
    EXPECT_EQ(count("select count(*) from clockin"), 0);
}

TEST_F(ClockRepoTest, CreateStampsTheItem) {
    // Starts with values the caller has no say in. Creation must overwrite the id, the platform,
    // the creation time and the change flag set below, in the caller's object as well as in the
    // row.
    ClockinObj item = weekly("1,5", at("2024-03-01 08:00:00"), 0, 2);
    item.id = "CALLER";
    item.create_platform = "mac";
    item.modifyed = 0;
    item.create_time = 5;
    ASSERT_TRUE(repo().create_local_clock_item(item));
    expect_ok();
    // The generated id consists of 32 lowercase hexadecimal digits, which the next line checks by
    // looking for any other character.
    EXPECT_EQ(item.id.size(), 32u);
    EXPECT_EQ(item.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(item.create_platform, "win");
    EXPECT_EQ(item.create_time, at("2024-03-15 10:00:00"));
    EXPECT_EQ(item.modify_time, item.create_time);
    EXPECT_EQ(item.modifyed, 1);
    // The total is cycle days up to today times repeats: 5 * 2 = 10. It includes Friday the 1st
    // although the item starts at 08:00 that day, while the lists of full and partial days leave
    // out a first day whose midnight precedes the start.
    EXPECT_EQ(item.total_clockin_num, 2 * 5);  // Fridays 1, 8, 15; Mondays 4, 11
    const ClockinObj row = stored(item.id);
    EXPECT_EQ(row.total_clockin_num, 10);
    EXPECT_EQ(row.create_platform, "win");
    // Creating from an item that already has an id yields a new one, so a copy becomes a second
    // row and does not overwrite the first.
    ClockinObj second = item;
    ASSERT_TRUE(repo().create_local_clock_item(second));
    EXPECT_NE(second.id, item.id);
}

TEST_F(ClockRepoTest, EditValidatesStampsAndRefreshes) {
    repo().up_insert_clock(daily("a", at("2024-03-10 00:00:00"), 0));
    // These logs go straight into the database; the counters checked below come from the refresh
    // that the edit performs.
    db().insert_clock_log(log_at("l1", "a", at("2024-03-13 08:00:00")));
    db().insert_clock_log(log_at("l2", "a", at("2024-03-14 08:00:00")));
    ClockinObj edit = stored("a");
    edit.title = "edited";
    ASSERT_TRUE(repo().edit_local_clock_in(edit));
    expect_ok();
    const ClockinObj row = stored("a");
    EXPECT_EQ(row.title, "edited");
    // Six days from the 10th to the 15th at one repeat each. The runs are 2, from the 13th and
    // 14th, with today still open.
    EXPECT_EQ(row.total_clockin_num, 6);  // 10 .. 15 March
    EXPECT_EQ(row.continue_clockin_num, 2);
    EXPECT_EQ(row.history_clockin_num, 2);
    EXPECT_EQ(row.last_clockin_time, at("2024-03-14 08:00:00"));
    EXPECT_EQ(row.modify_time, at("2024-03-15 10:00:00"));

    // Turns the daily item into a weekly one for Sundays, limited to Monday the 11th to Wednesday
    // the 13th. No Sunday falls in there, so the edit is refused with the same code and wording as
    // a creation.
    ClockinObj bad = stored("a");
    bad.cycle_type = 1;
    bad.cycle_weeks = "7";
    bad.clockin_starttime = at("2024-03-11 09:00:00");
    bad.clockin_endtime = at("2024-03-13 09:00:00");
    bad.title = "should not be stored";
    EXPECT_FALSE(repo().edit_local_clock_in(bad));
    EXPECT_EQ(repo().status().code, 1);
    EXPECT_EQ(repo().status().message,
              "您所选择的打卡区间(2024.03.11-2024.03.13)内不存在打卡日期周日,请选择合理的日期创建打卡");
    // A refused edit writes nothing: the title is still the one from the accepted edit.
    EXPECT_EQ(stored("a").title, "edited");

    // A field holding the invalid marker passes the interval rule but is rejected as a bad
    // parameter, hence code 4 and not 1.
    ClockinObj invalid = stored("a");
    invalid.tips_times = INVALID_STRING;
    EXPECT_FALSE(repo().edit_local_clock_in(invalid));
    EXPECT_EQ(repo().status().code, 4);
}

// ---- Notices and day tasks -----------------------------------------------------------------------

TEST_F(ClockRepoTest, NoticeQueryForms) {
    // The items get ids of their own, because the helper's fixed id would make each upsert replace
    // the one before. Today is a Friday: one item is due, one has another weekday, and one is due
    // on Fridays but starts only on the 20th.
    ClockinObj friday = weekly("5", at("2024-03-01"), 0, 3);
    friday.id = "fri";
    ClockinObj monday = weekly("1", at("2024-03-01"), 0);
    monday.id = "mon";
    ClockinObj later = weekly("5", at("2024-03-20"), 0);
    later.id = "later";
    repo().up_insert_clock(friday);
    repo().up_insert_clock(monday);
    repo().up_insert_clock(later);
    for (int i = 0; i < 5; ++i) {
        db().insert_clock_log(log_at("f" + std::to_string(i), "fri", at("2024-03-15 08:00:00") + i));
    }
    db().insert_clock_log(log_at("f_old", "fri", at("2024-03-08 08:00:00")));
    const std::string b = std::to_string(at("2024-03-15 00:00:00"));
    const std::string e = std::to_string(at("2024-03-15 23:59:59"));

    // The desktop widget's form: window ending today, counts of today.
    std::vector<ClockinObj> out;
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, b, e, true, ""));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, "fri");
    // Five logs today are capped at the item's 3 repeats.
    EXPECT_EQ(out[0].clock_time, 3);
    EXPECT_EQ(out[0].has_clock_times, 0);  // counts only with an id

    // One item by id without a window, whatever its cycle, with counts.
    out.clear();
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, "", "", true, "fri"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].has_clock_times, 3 + 1);  // today full (3), 8 March partial (1)
    EXPECT_EQ(out[0].continue_clockin_num, 1);
    EXPECT_EQ(out[0].history_clockin_num, 1);
    // Fridays 1, 8 and 15 March at 3 repeats each. The runs above are 1, because the 8th has a
    // single log and is not complete.
    EXPECT_EQ(out[0].total_clockin_num, 9);
    out.clear();
    // Today is not a Monday, yet the item is returned: asking by id without a window skips the
    // cycle check.
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, "", "", true, "mon"));
    EXPECT_EQ(out.size(), 1u);
    out.clear();
    // An unknown id returns true with an empty list here, unlike the day lists, which return
    // false.
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, "", "", true, "none"));
    EXPECT_TRUE(out.empty());

    // An id with a window the item does not overlap.
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, b, e, true, "later"));
    EXPECT_TRUE(out.empty());
    // An id with a window it overlaps: counts filled.
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, b, e, true, "fri"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].clock_time, 3);
    EXPECT_EQ(out[0].has_clock_times, 4);
    // Without isTg: no counts.
    out.clear();
    ASSERT_TRUE(repo().get_all_notice_clock_obj_by_time(out, b, e, false, ""));
    ASSERT_EQ(out.size(), 1u);
    // The five logs of today exist, but with the flag off the field keeps its 0.
    EXPECT_EQ(out[0].clock_time, 0);
}

TEST_F(ClockRepoTest, DayTasksForSevenDays) {
    repo().up_insert_clock(weekly("3", at("2024-03-13 10:00:00"), 0));        // from Wed 10:00
    // Its interval runs from Thursday to Saturday and so holds exactly one Friday, the 15th, the
    // only day of the week that should report a task.
    ClockinObj fri = weekly("5", at("2024-03-14 00:00:00"), at("2024-03-16 00:00:00"));
    fri.id = "fri";
    repo().up_insert_clock(fri);
    Json::Value out(Json::arrayValue);
    // Gives one entry per day from Monday the 11th to Sunday the 17th, including the days without
    // a task.
    ASSERT_TRUE(repo().get_clock_in_task(at("2024-03-11 00:00:00"), at("2024-03-17 23:59:59"), out));
    ASSERT_EQ(out.size(), 7u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"2024-03-11", false}, {"2024-03-12", false}, {"2024-03-13", false},  // starts at 10:00
        {"2024-03-14", false}, {"2024-03-15", true},  {"2024-03-16", false},
        {"2024-03-17", false}};
    for (Json::ArrayIndex i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i]["datetime"].asString(), expected[i].first);
        // Checked apart from the value, because asBool would also accept a number and hide a
        // change of the JSON type.
        EXPECT_TRUE(out[i]["hasclocktask"].isBool());
        EXPECT_EQ(out[i]["hasclocktask"].asBool(), expected[i].second) << expected[i].first;
        EXPECT_EQ(out[i].size(), 2u);
    }
    // The next Wednesday has a task.
    Json::Value next(Json::arrayValue);
    // By the 20th the start lies in the past, so the day's midnight is inside the interval. On the
    // 13th it was not, since the item began at 10:00.
    ASSERT_TRUE(repo().get_clock_in_task(at("2024-03-20 00:00:00"), at("2024-03-20 23:59:59"), next));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0]["hasclocktask"].asBool());
}

// ---- Search -----------------------------------------------------------------------------------

TEST_F(ClockRepoTest, SearchByTitleFillsDoneCounts) {
    // The titles differ in case from the search words, so a hit needs a comparison that ignores
    // case. The deleted item matches "run" exactly and must still stay out.
    ClockinObj run = daily("r1", at("2024-03-10 00:00:00"), 0, 2);
    run.title = "Morning RUN";
    ClockinObj swim = daily("s1", at("2024-03-10 00:00:00"), 0);
    swim.title = "swim";
    ClockinObj gone = daily("g1", at("2024-03-10 00:00:00"), 0);
    gone.title = "run";
    gone.deleted = 1;
    repo().up_insert_clock(run);
    repo().up_insert_clock(swim);
    repo().up_insert_clock(gone);
    db().insert_clock_log(log_at("a", "r1", at("2024-03-11 08:00:00")));
    db().insert_clock_log(log_at("b", "r1", at("2024-03-11 09:00:00")));
    db().insert_clock_log(log_at("c", "r1", at("2024-03-12 09:00:00")));
    db().insert_clock_log(log_at("d", "r1", at("2024-03-20 09:00:00")));  // future
    db().insert_clock_log(log_at("e", "r1", at("2024-03-20 10:00:00")));
    std::vector<ClockinObj> found;
    ASSERT_TRUE(repo().get_all_clock_obj_by_title(found, "run"));
    ASSERT_EQ(found.size(), 1u);
    // The 11th gives 2 and the 12th gives 1; the two logs on the 20th lie in the future and are
    // left out. Only the 11th reaches 2 repeats, so clock_day is 1.
    EXPECT_EQ(found[0].has_clock_times, 3);
    EXPECT_EQ(found[0].clock_day, 1);
    EXPECT_EQ(found[0].to_json(2)["clock_day"].asInt(), 1);
    ASSERT_TRUE(repo().get_all_clock_obj_by_title(found, "MORNING"));
    EXPECT_EQ(found.size(), 1u);
    // An empty search text matches each item that is not deleted, so this returns two and not
    // three.
    ASSERT_TRUE(repo().get_all_clock_obj_by_title(found, ""));
    EXPECT_EQ(found.size(), 2u);
}

}  // namespace
