/*
 * Exercises the calendar queries of the check-in repository: detail by day over an epoch range, by
 * month and by year. The tests store items and logs through the fixture, run a query and check the
 * JSON reply, which lists items under "data" and totals under "js_statistic". The clock is fixed
 * at Friday 15 March 2024, so the results do not depend on the day of the run. The month and year
 * queries also take an item id. With one, the chosen item gets its days or months and the totals
 * stay zero; with an empty id the totals are filled and the inner lists stay empty.
 */
#include <gtest/gtest.h>

#include "base/string_helpers.h"
#include "tests/checkin/checkin_test_util.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::daily;
using checkin_test::log_at;
using checkin_test::monthly;
using checkin_test::Store;
using checkin_test::weekly;

// JsonCpp keeps object members in a sorted map, so the names come back in alphabetical order.
// Comparing them with a sorted literal checks the exact set: an extra key in a reply fails just as
// a missing one does.
std::vector<std::string> names(const Json::Value& v) { return v.getMemberNames(); }

class ClockCalendarTest : public ::testing::Test {
protected:
    ClockOtherRepo& repo() { return *store.repo; }
    ClockInDB& db() { return *store.db; }
    // Ids are built from item, date and index, so a second call with the same item and date would
    // repeat them. The check-in times start at 08:00:00 and go up by one second: n = 3 gives
    // 08:00:00, 08:00:01 and 08:00:02.
    void add_logs(const std::string& cid, const std::string& date, int n) {
        for (int i = 0; i < n; ++i) {
            db().insert_clock_log(log_at(cid + "-" + date + "-" + std::to_string(i), cid,
                                         at(date + " 08:00:00") + i));
        }
    }
    // The item comes in by value, so its id and creation time can be set on top of what the
    // factory filled in. A failed ASSERT_TRUE leaves only this helper; the test body runs on with
    // the failure recorded.
    void add(ClockinObj item, const std::string& id, int64_t created) {
        item.id = id;
        item.create_time = created;
        ASSERT_TRUE(repo().up_insert_clock(item));
    }

    // Declared before the store: members are built in this order and destroyed in reverse, so the
    // fixed time is in force for the whole life of the store.
    ScopedNow now{at("2024-03-15 10:00:00")};
    Store store;
};

TEST_F(ClockCalendarTest, DetailByDay) {
    // The items relate differently to the week of 11 to 17 March: "wk" starts on Wednesday the
    // 13th, "no_active" wants Sunday the 17th but ends on the 16th, "zero" is due daily with
    // repeats 0, and "later" starts after the week is over.
    add(weekly("1,3,5", at("2024-03-13 10:00:00"), 0, 2), "wk", 1);
    add(weekly("7", at("2024-03-11 00:00:00"), at("2024-03-16 12:00:00")), "no_active", 2);
    add(daily("zero", at("2024-03-01"), 0, 0), "zero", 3);
    add(weekly("6", at("2024-03-18 00:00:00"), 0), "later", 4);
    add_logs("wk", "2024-03-13", 1);
    add_logs("wk", "2024-03-15", 3);
    add_logs("zero", "2024-03-12", 5);

    Json::Value out;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time(std::to_string(at("2024-03-11 00:00:00")),
                                                      std::to_string(at("2024-03-17 23:59:59")), out));
    EXPECT_EQ(names(out), (std::vector<std::string>{"data", "js_statistic"}));
    ASSERT_EQ(out["data"].size(), 2u);  // no_active carries "add" and is left out
    const Json::Value& wk = out["data"][0];
    EXPECT_EQ(names(wk), (std::vector<std::string>{"data", "obj"}));
    EXPECT_EQ(names(wk["obj"]), (std::vector<std::string>{"clockin_starttime", "create_time",
                                                          "icon_id", "id", "title"}));
    EXPECT_EQ(wk["obj"]["id"].asString(), "wk");
    EXPECT_EQ(wk["obj"]["clockin_starttime"].asInt64(), at("2024-03-13 10:00:00"));
    ASSERT_EQ(wk["data"].size(), 7u);
    // clock_time is the log count capped at repeats, so three logs on the 15th give 2. The status
    // is -1 on a day without a task, 1 when partly done (1 of 2) and 2 when done. Without a task,
    // repeats is reported as 0 too. Monday the 11th is a chosen weekday but lies before the start,
    // so it has no task.
    struct Day {
        const char* date;
        bool task;
        int clock_time;
        int repeats;
        int status;
    };
    const Day days[] = {{"2024-03-11", false, 0, 0, -1}, {"2024-03-12", false, 0, 0, -1},
                        {"2024-03-13", true, 1, 2, 1},   {"2024-03-14", false, 0, 0, -1},
                        {"2024-03-15", true, 2, 2, 2},   {"2024-03-16", false, 0, 0, -1},
                        {"2024-03-17", false, 0, 0, -1}};
    for (Json::ArrayIndex i = 0; i < 7; ++i) {
        const Json::Value& e = wk["data"][i];
        SCOPED_TRACE(days[i].date);
        EXPECT_EQ(names(e), (std::vector<std::string>{"clock_time", "clockstatus", "date",
                                                      "hasclocktask", "id", "repeats"}));
        EXPECT_EQ(e["id"].asString(), "wk");
        EXPECT_EQ(e["date"].asString(), days[i].date);
        EXPECT_EQ(e["hasclocktask"].asBool(), days[i].task);
        EXPECT_EQ(e["clock_time"].asInt(), days[i].clock_time);
        EXPECT_EQ(e["repeats"].asInt(), days[i].repeats);
        EXPECT_EQ(e["clockstatus"].asInt(), days[i].status);
    }
    // repeats 0: every active day is 0 / 0 in the detail by day.
    const Json::Value& zero = out["data"][1];
    // Index 1 is the 12th, the day with five logs; the cap of 0 repeats brings them down to 0.
    EXPECT_EQ(zero["data"][1]["clock_time"].asInt(), 0);
    EXPECT_EQ(zero["data"][1]["clockstatus"].asInt(), 0);
    EXPECT_TRUE(zero["data"][1]["hasclocktask"].asBool());

    // The totals cover every item read, the one without an active day too.
    EXPECT_EQ(names(out["js_statistic"]),
              (std::vector<std::string>{"has_clock_number", "highest_clock_number", "target_number"}));
    // The 13th and the 15th at 2 repeats each make 4 for "wk"; "no_active" has no day left and
    // "zero" multiplies by 0.
    EXPECT_EQ(out["js_statistic"]["target_number"].asInt(), 2 * 2 + 0 + 0);
    // The 13th is active in the calendar (evening test) but does not count in the statistics
    // (its midnight lies before the start).
    EXPECT_EQ(out["js_statistic"]["has_clock_number"].asInt(), 2);

    // End before begin: no dates, no items listed.
    Json::Value empty;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time(std::to_string(at("2024-03-17")),
                                                      std::to_string(at("2024-03-11")), empty));
    EXPECT_EQ(empty["data"].size(), 0u);
}

TEST_F(ClockCalendarTest, MonthCalendarOfTheChosenItem) {
    // Due daily from 1 January 2024 with 3 repeats, so February 2024 is covered in full and
    // February 2023 lies wholly before the start.
    add(daily("d", at("2024-01-01"), 0, 3), "d", 1);
    add_logs("d", "2024-02-29", 5);
    add_logs("d", "2024-02-10", 1);
    struct Case {
        const char* month;
        size_t days;
        const char* last;
    };
    for (const Case& c : {Case{"2024-02", 29, "2024-02-29"}, Case{"2023-02", 28, "2023-02-28"}}) {
        SCOPED_TRACE(c.month);
        // begin goes in as a month and comes back as the epoch text of its first second; end goes
        // in empty and comes back as the month's last second. Both are made afresh in each pass
        // because the call overwrites them.
        std::string begin = c.month;
        std::string end;
        Json::Value out;
        ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(begin, end, out, "d"));
        EXPECT_EQ(begin, std::to_string(at(std::string(c.month) + "-01 00:00:00")));
        EXPECT_EQ(end, std::to_string(at(std::string(c.last) + " 23:59:59")));
        if (std::string(c.month) == "2023-02") {
            EXPECT_EQ(out["data"].size(), 0u);  // the item starts later
            continue;
        }
        ASSERT_EQ(out["data"].size(), 1u);
        const Json::Value& days = out["data"][0]["data"];
        ASSERT_EQ(days.size(), c.days);
        // Day n sits at index n - 1. The last entry is the 29th, where five logs are capped at 3
        // and the status is 2. Index 9 is the 10th with 1 of 3, and the 1st has no log, hence
        // status 0.
        EXPECT_EQ(days[static_cast<Json::ArrayIndex>(c.days - 1)]["date"].asString(), c.last);
        EXPECT_EQ(days[static_cast<Json::ArrayIndex>(c.days - 1)]["clock_time"].asInt(), 3);
        EXPECT_EQ(days[static_cast<Json::ArrayIndex>(c.days - 1)]["clockstatus"].asInt(), 2);
        EXPECT_EQ(days[9]["clock_time"].asInt(), 1);
        EXPECT_EQ(days[9]["clockstatus"].asInt(), 1);
        EXPECT_EQ(days[0]["clockstatus"].asInt(), 0);
        // With a chosen item the totals stay zero.
        EXPECT_EQ(out["js_statistic"]["target_number"].asInt(), 0);
        EXPECT_EQ(out["js_statistic"]["has_clock_number"].asInt(), 0);
    }
}

TEST_F(ClockCalendarTest, MonthCalendarDetailsAndTotals) {
    add(monthly("1,15", at("2024-03-10 00:00:00"), 0, 0, 2, 1), "m", 1);
    add(daily("zero", at("2024-03-01"), 0, 0), "zero", 2);
    // Runs from Monday the 4th to Friday the 8th, so no Sunday falls inside.
    add(weekly("7", at("2024-03-04 00:00:00"), at("2024-03-08 00:00:00")), "nosunday", 3);
    add(daily("d2", at("2024-03-01"), 0), "d2", 4);
    add_logs("m", "2024-03-15", 1);
    add_logs("zero", "2024-03-05", 2);

    std::string begin = "2024-03";
    std::string end;
    Json::Value out;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(begin, end, out, "m"));
    // "nosunday" has no check-in day in the month and "zero" a target of 0: both left out.
    ASSERT_EQ(out["data"].size(), 2u);
    const Json::Value& days = out["data"][0]["data"];
    ASSERT_EQ(days.size(), 31u);
    EXPECT_EQ(days[0]["clockstatus"].asInt(), -1);  // the 1st lies before the start day
    EXPECT_EQ(days[14]["clockstatus"].asInt(), 2);
    EXPECT_TRUE(days[14]["hasclocktask"].asBool());
    // Only the chosen item gets its days; "d2" is listed with an empty array.
    EXPECT_EQ(out["data"][1]["data"].size(), 0u);
    EXPECT_EQ(out["data"][1]["obj"]["id"].asString(), "d2");

    // repeats 0 in the month calendar: clockstatus 2.
    begin = "2024-03";
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(begin, end, out, "zero"));
    // As the chosen item, "zero" is listed despite its target of 0 and takes index 1, after "m".
    // Index 4 is the 5th: its two logs are capped at 0, yet the status is 2 where the detail by
    // day gives 0.
    EXPECT_EQ(out["data"][1]["data"][4]["clock_time"].asInt(), 0);
    EXPECT_EQ(out["data"][1]["data"][4]["clockstatus"].asInt(), 2);

    // No chosen item: every item with a check-in day, empty days, totals over the items read.
    begin = "2024-03";
    Json::Value all;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(begin, end, all, ""));
    ASSERT_EQ(all["data"].size(), 2u);
    EXPECT_EQ(all["data"][0]["data"].size(), 0u);
    // The 15th for "m", every day of March for "d2", nothing for the other two.
    EXPECT_EQ(all["js_statistic"]["target_number"].asInt(), 1 + 31);
    // This is the log of "m" on the 15th; the two logs of "zero" add nothing.
    EXPECT_EQ(all["js_statistic"]["has_clock_number"].asInt(), 1);

    // Epoch texts work as they are.
    std::string b = std::to_string(at("2024-03-14 00:00:00"));
    std::string e = std::to_string(at("2024-03-16 23:59:59"));
    Json::Value three;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(b, e, three, "m"));
    EXPECT_EQ(three["data"][0]["data"].size(), 3u);
    EXPECT_EQ(b, std::to_string(at("2024-03-14 00:00:00")));

    // Not a month: an empty calendar, the status untouched.
    for (const char* bad : {"2024-13", "2024-00", "2024-"}) {
        std::string month = bad;
        Json::Value none;
        ASSERT_TRUE(repo().get_all_clockin_detail_by_time_mouth(month, end, none, ""));
        EXPECT_TRUE(none["data"].isArray());
        EXPECT_EQ(none["data"].size(), 0u);
        EXPECT_EQ(none["js_statistic"]["target_number"].asInt(), 0);
    }
}

TEST_F(ClockCalendarTest, YearByMonth) {
    add(weekly("1", at("2024-01-01 00:00:00"), at("2024-12-31 23:59:59")), "mon", 1);
    add(daily("other", at("2024-03-01"), 0), "other", 2);
    add_logs("mon", "2024-01-08", 1);
    add_logs("mon", "2024-03-04", 1);
    add_logs("mon", "2024-03-11", 1);
    Json::Value out;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_year("2024", out, "mon"));
    ASSERT_EQ(out["data"].size(), 2u);
    const Json::Value& months = out["data"][0]["data"];
    ASSERT_EQ(months.size(), 12u);
    // Mondays per month of 2024, a leap year that starts on a Monday: January has the 1st, 8th,
    // 15th, 22nd and 29th. Months after the fixed date of 15 March count in full, and the twelve
    // values add up to the 53 used below.
    const int mondays[] = {5, 4, 4, 5, 4, 4, 5, 4, 5, 4, 4, 5};
    for (int m = 0; m < 12; ++m) {
        SCOPED_TRACE(m + 1);
        EXPECT_EQ(names(months[m]),
                  (std::vector<std::string>{"has_clock_number", "target_number", "year_month"}));
        EXPECT_EQ(months[m]["year_month"].asString(), "2024-" + IntToPaddedString(m + 1, 2));
        EXPECT_EQ(months[m]["target_number"].asInt(), mondays[m]);
    }
    // January holds the log of the 8th, March those of the 4th and the 11th; together they make
    // the 3 in the totals further down.
    EXPECT_EQ(months[0]["has_clock_number"].asInt(), 1);
    EXPECT_EQ(months[2]["has_clock_number"].asInt(), 2);
    EXPECT_EQ(out["data"][1]["data"].size(), 0u);
    EXPECT_EQ(out["js_statistic"]["target_number"].asInt(), 0);

    Json::Value all;
    ASSERT_TRUE(repo().get_all_clockin_detail_by_time_year("2024", all, ""));
    EXPECT_EQ(all["data"].size(), 2u);
    EXPECT_EQ(all["data"][0]["data"].size(), 0u);
    // Mondays of the year plus the daily item's days from 1 March to the end of the year.
    EXPECT_EQ(all["js_statistic"]["target_number"].asInt(), 53 + 306);
    EXPECT_EQ(all["js_statistic"]["has_clock_number"].asInt(), 3);
}

TEST_F(ClockCalendarTest, ItemReadFailuresAreReported) {
    // A second connection to the same database file drops the item table, so the repository's next
    // read of the items fails while its own connection stays open.
    SQLiteDB raw;
    raw.open(db().database_path());
    raw.execute("DROP TABLE clockin");
    Json::Value out;
    std::string begin = "2024-03";
    std::string end;
    EXPECT_FALSE(repo().get_all_clockin_detail_by_time("0", "100", out));
    EXPECT_EQ(repo().status().code, 1);
    EXPECT_FALSE(repo().get_all_clockin_detail_by_time_mouth(begin, end, out, ""));
    EXPECT_FALSE(repo().get_all_clockin_detail_by_time_year("2024", out, ""));
    // After a failed read "data" is still an array, so code that walks the reply finds an empty or
    // filled list and not null.
    EXPECT_TRUE(out["data"].isArray());
}

}  // namespace
