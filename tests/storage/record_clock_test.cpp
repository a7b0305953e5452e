/*
 * Checks how clock-in records turn into JSON and back, for the item, its log, the template, the
 * two category types and the icon. The usual path is JSON text through parse, then a type's
 * from_js_bridge, then its fields, is_valid or to_json. A reader takes keys in its own fixed order
 * and stops at the first value that does not convert, so earlier fields are filled and later ones
 * keep their defaults. Such a failure is not thrown to the caller but logged as one error. The
 * fixture captures the log, and the counts run over the whole test, so the order of reads and log
 * checks matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/logger.h"
#include "storage/record_clock.h"
#include "storage/record_common.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;
using namespace ClockIn;

using kesto::test::LogCapture;

// A parse failure is recorded with the offending text but does not stop the test, so the caller
// still gets a value back.
Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(parse_json(text, value)) << text;
    return value;
}

// Returns the member names as a set, so a comparison fails on a missing key as well as on an extra
// one. Json::Value must be an object or null here, since getMemberNames accepts nothing else.
std::set<std::string> keys(const Json::Value& v) {
    const auto names = v.getMemberNames();
    return {names.begin(), names.end()};
}

class RecordClockTest : public ::testing::Test {
protected:
    // Demands that the whole log of the test so far is a single error record, so call it after
    // exactly one failed read. The search with rfind at position 0 is a starts-with test. An empty
    // text accepts any message after the function name. ASSERT_EQ leaves this helper early when
    // the count is wrong, which protects the access to records[0].
    void expect_one_error(const std::string& function, const std::string& text) {
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].rfind("(error) ", 0), 0u) << records[0];
        EXPECT_NE(records[0].find(" [Common] " + function + ": " + text), std::string::npos)
            << records[0];
    }
    void expect_no_records() { EXPECT_TRUE(log.records().empty()); }

    // GoogleTest builds a new fixture for each TEST_F, so every test has its own capture object.
    LogCapture log;
};

// Gives a value to each of the ten fields that is_valid tests and leaves usn at its sentinel.
// Empty text, as in cycle_month and tips_times, counts as set, because only the sentinel marks a
// field as unset.
ClockinObj valid_item() {
    ClockinObj c;
    c.id = "a";
    c.title = "run";
    c.icon_id = 1;
    c.template_id = "0";
    c.cycle_type = 1;
    c.cycle_weeks = "1,2";
    c.cycle_month = "";
    c.is_migration = 0;
    c.repeats = 1;
    c.tips_times = "";
    return c;
}

// ---- Item ------------------------------------------------------------------------------------

TEST_F(RecordClockTest, DefaultItemWritesTheColumnFieldsWithSentinels) {
    const ClockinObj item;
    const Json::Value v = item.to_json(0);
    // The count catches a key that was added by accident, which the lookups by name below would
    // not notice.
    EXPECT_EQ(v.size(), 22u);
    // The sentinels are spelled out here instead of using the constants, so that changing a
    // constant makes this test fail.
    for (const char* key : {"id", "title", "template_id", "cycle_weeks", "cycle_month", "tips_times"}) {
        EXPECT_EQ(v[key].asString(), "indicate_a_invalid_string") << key;
    }
    for (const char* key : {"usn", "icon_id", "cycle_type", "is_migration", "repeats"}) {
        EXPECT_EQ(v[key].asInt(), -909192939) << key;
    }
    EXPECT_TRUE(v["modifyed"].isBool());
    // A new item starts out flagged as modified, while a new log record starts with the flag
    // false.
    EXPECT_TRUE(v["modifyed"].asBool());
    EXPECT_EQ(v["create_platform"].asString(), "");
    EXPECT_EQ(v["clockin_endtime"].asInt64(), 0);
    EXPECT_FALSE(item.is_valid());
}

// Mode 1 adds clock_time and mode 2 adds clock_day, and both add has_clock_times, which makes 22 +
// 2 = 24 keys. Modes 0 and 3 write the 22 column fields alone.
TEST_F(RecordClockTest, ItemModesAddTheJsonOnlyCounters) {
    ClockinObj item;
    item.clock_time = 2;
    item.has_clock_times = 5;
    item.clock_day = 3;
    struct Case {
        int mode;
        size_t size;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{0, 22, {}},
                          {1, 24, {"clock_time", "has_clock_times"}},
                          {2, 24, {"clock_day", "has_clock_times"}},
                          {3, 22, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Json::Value v = item.to_json(c.mode);
        EXPECT_EQ(v.size(), c.size);
        for (const std::string& key : c.extra) EXPECT_TRUE(v.isMember(key)) << key;
    }
    EXPECT_EQ(item.to_json(1)["clock_time"].asInt(), 2);
    EXPECT_EQ(item.to_json(2)["clock_day"].asInt(), 3);
    // The counters of the two modes do not mix: mode 1 leaves clock_day out even though the item
    // holds a value for it.
    EXPECT_FALSE(item.to_json(1).isMember("clock_day"));
}

TEST_F(RecordClockTest, ItemRoundTripsThroughJson) {
    ClockinObj item = valid_item();
    item.usn = 7;
    item.clockin_starttime = 1700000000;
    item.clockin_endtime = 1800000000;
    item.create_time = 11;
    item.modify_time = 12;
    item.last_clockin_time = 13;
    item.continue_clockin_num = 2;
    item.total_clockin_num = 30;
    item.history_clockin_num = 4;
    item.deleted = 1;
    // The default flag writes true, so 0 is used here to show that the reader really takes the
    // value from the JSON.
    item.modifyed = 0;
    item.create_platform = "win";
    const ClockinObj back = ClockinObj::from_js_bridge(item.to_json(0));
    // Comparing the JSON covers all 22 written keys at once, so a key that the reader skipped
    // shows up when its value differs from the default.
    EXPECT_EQ(back.to_json(0), item.to_json(0));
    expect_no_records();
}

// The number is cut to one byte when read and turned into a boolean when written. 256 is 0x100,
// whose low byte is 0, so it is written as false; 258 is 0x102, so 2 is stored and true is
// written. Null stores 0, but an absent key keeps the default of 1.
TEST_F(RecordClockTest, ItemByteFlagKeepsTheLowEightBits) {
    struct Case {
        const char* json;
        uint8_t stored;
        bool written;
    };
    const Case cases[] = {{R"({"modifyed":256})", 0, false},
                          {R"({"modifyed":true})", 1, true},
                          {R"({"modifyed":false})", 0, false},
                          {R"({"modifyed":null})", 0, false},
                          {R"({"modifyed":258})", 2, true},
                          {R"({})", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ClockinObj item = ClockinObj::from_js_bridge(parse(c.json));
        EXPECT_EQ(item.modifyed, c.stored);
        EXPECT_EQ(item.to_json()["modifyed"].asBool(), c.written);
    }
    expect_no_records();
}

// These counters go out through to_json but never come back in, so a page that echoes them cannot
// set them.
TEST_F(RecordClockTest, ItemReaderIgnoresJsonOnlyCounters) {
    const ClockinObj item =
        ClockinObj::from_js_bridge(parse(R"({"clock_time":3,"has_clock_times":4,"clock_day":5})"));
    EXPECT_EQ(item.clock_time, 0);
    EXPECT_EQ(item.has_clock_times, 0);
    EXPECT_EQ(item.clock_day, 0);
}

TEST_F(RecordClockTest, ItemReaderStopsAtTheFailingKeyInReadOrder) {
    // tips_times is read before repeats: a bad tips_times leaves repeats at its default even
    // though repeats itself is fine.
    const ClockinObj item = ClockinObj::from_js_bridge(parse(
        R"({"id":"x","title":"t","clockin_endtime":9,"tips_times":[1],"repeats":2,"create_time":5})"));
    EXPECT_EQ(item.id, "x");
    EXPECT_EQ(item.title, "t");
    EXPECT_EQ(item.clockin_endtime, 9);
    EXPECT_EQ(item.tips_times, INVALID_STRING);
    EXPECT_EQ(item.repeats, INVALID_INT32);
    EXPECT_EQ(item.create_time, 0);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("(error)"), std::string::npos);
    EXPECT_NE(records[0].find(" [Common] ClockIn::ClockinObj::from_js_bridge: "),
              std::string::npos);
}

TEST_F(RecordClockTest, ItemReaderConversions) {
    // null present: "" for a text, 0 for a number; a digit string fails for an int.
    ClockinObj item = ClockinObj::from_js_bridge(parse(R"({"id":null,"usn":null})"));
    EXPECT_EQ(item.id, "");
    EXPECT_EQ(item.usn, 0);
    expect_no_records();
    // title is read before usn and icon_id after it, so the failure on the text "12" leaves title
    // filled and both integers at their sentinel.
    item = ClockinObj::from_js_bridge(parse(R"({"id":"a","title":"b","usn":"12","icon_id":3})"));
    EXPECT_EQ(item.title, "b");
    EXPECT_EQ(item.usn, INVALID_INT32);
    EXPECT_EQ(item.icon_id, INVALID_INT32);
    expect_one_error("ClockIn::ClockinObj::from_js_bridge", "Value is not convertible to Int.");
}

TEST_F(RecordClockTest, ReadersOfNonObjectsKeepDefaults) {
    // null: no key present, nothing logged; an array or string fails at the first lookup.
    ClockinObj item = ClockinObj::from_js_bridge(Json::Value());
    EXPECT_EQ(item.to_json(), ClockinObj().to_json());
    expect_no_records();
    // The array and the string below fail once each, which gives the two records counted at the
    // end; the null source above adds none.
    item = ClockinObj::from_js_bridge(Json::Value(Json::arrayValue));
    EXPECT_EQ(item.to_json(), ClockinObj().to_json());
    Clockin_Log_Obj log_record = Clockin_Log_Obj::from_js_bridge(Json::Value("text"));
    EXPECT_EQ(log_record.id, INVALID_STRING);
    EXPECT_EQ(log.records().size(), 2u);
}

// Puts the sentinel into one tested field at a time, so each field has to be enough on its own to
// make the item invalid. usn stays at its sentinel throughout and must not matter.
TEST_F(RecordClockTest, ItemValidityIgnoresUsn) {
    ClockinObj item = valid_item();
    EXPECT_EQ(item.usn, INVALID_INT32);
    EXPECT_TRUE(item.is_valid());
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*unset)(ClockinObj&);
    };
    const Case cases[] = {
        {"id", [](ClockinObj& c) { c.id = INVALID_STRING; }},
        {"title", [](ClockinObj& c) { c.title = INVALID_STRING; }},
        {"template_id", [](ClockinObj& c) { c.template_id = INVALID_STRING; }},
        {"cycle_weeks", [](ClockinObj& c) { c.cycle_weeks = INVALID_STRING; }},
        {"cycle_month", [](ClockinObj& c) { c.cycle_month = INVALID_STRING; }},
        {"tips_times", [](ClockinObj& c) { c.tips_times = INVALID_STRING; }},
        {"icon_id", [](ClockinObj& c) { c.icon_id = INVALID_INT32; }},
        {"cycle_type", [](ClockinObj& c) { c.cycle_type = INVALID_INT32; }},
        {"is_migration", [](ClockinObj& c) { c.is_migration = INVALID_INT32; }},
        {"repeats", [](ClockinObj& c) { c.repeats = INVALID_INT32; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid item; reusing one would let an earlier broken field
        // hide a field that is not tested.
        ClockinObj broken = valid_item();
        c.unset(broken);
        EXPECT_FALSE(broken.is_valid());
    }
    // A page that sends the sentinel text makes the item invalid.
    Json::Value sent = item.to_json();
    // The JSON carries the usn sentinel as an ordinary number. It is read back unchanged and the
    // item still passes.
    EXPECT_TRUE(ClockinObj::from_js_bridge(sent).is_valid());
    sent["title"] = "indicate_a_invalid_string";
    EXPECT_FALSE(ClockinObj::from_js_bridge(sent).is_valid());
}

// ---- Log -------------------------------------------------------------------------------------

TEST_F(RecordClockTest, LogWritesOptionalMembersOnlyWhenSet) {
    Clockin_Log_Obj log_record;
    Json::Value v = log_record.to_json();
    // clock_title and clock_icon_id are missing from this set because they have not been given a
    // value yet.
    EXPECT_EQ(keys(v), (std::set<std::string>{"id", "cid", "usn", "create_time", "modify_time",
                                              "status", "modifyed"}));
    EXPECT_FALSE(v["modifyed"].asBool());
    // Icon 0 is a real value and is written, whereas -1 means no icon and drops the key.
    log_record.clock_icon_id = 0;
    EXPECT_TRUE(log_record.to_json().isMember("clock_icon_id"));
    log_record.clock_icon_id = -1;
    EXPECT_FALSE(log_record.to_json().isMember("clock_icon_id"));
    log_record.clock_title = "跑步";
    EXPECT_EQ(log_record.to_json()["clock_title"].asString(), "跑步");
}

// The reader takes only the seven stored keys. clock_title and clock_icon_id in the source are
// passed over and stay "" and -1, without an error.
TEST_F(RecordClockTest, LogReaderAndValidity) {
    Clockin_Log_Obj r = Clockin_Log_Obj::from_js_bridge(parse(
        R"({"id":"l","cid":"c","usn":3,"create_time":100,"modify_time":101,"status":1,
            "modifyed":1,"clock_title":"x","clock_icon_id":4})"));
    EXPECT_EQ(r.id, "l");
    EXPECT_EQ(r.cid, "c");
    EXPECT_EQ(r.create_time, 100);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.modifyed, 1);
    EXPECT_EQ(r.clock_title, "");
    EXPECT_EQ(r.clock_icon_id, -1);
    EXPECT_TRUE(r.is_valid());
    r.status = INVALID_INT32;
    EXPECT_FALSE(r.is_valid());
    expect_no_records();

    // usn comes before create_time in the order, so 1.5 is stored as 1 before the text "9" ends
    // the read. The log was still empty up to here, so the single error below belongs to this
    // read.
    r = Clockin_Log_Obj::from_js_bridge(parse(R"({"id":"l","cid":"c","usn":1.5,"create_time":"9"})"));
    EXPECT_EQ(r.usn, 1);  // a real in range keeps its integer part
    EXPECT_EQ(r.create_time, 0);
    expect_one_error("ClockIn::Clockin_Log_Obj::from_js_bridge", "Value is not convertible to Int64.");
}

// ---- Template ----------------------------------------------------------------------------------

TEST_F(RecordClockTest, TemplateDefaultsAndValidity) {
    // A template uses -1 as the default of usn, deleted and clockin_endtime, which differs from
    // the INVALID_INT32 that is_valid looks for.
    const Clockin_Template_Obj t;
    const Json::Value v = t.to_json();
    EXPECT_EQ(v.size(), 18u);
    EXPECT_EQ(v["clockin_endtime"].asInt64(), -1);
    EXPECT_EQ(v["clockin_starttime"].asInt64(), 0);
    EXPECT_EQ(v["usn"].asInt(), -1);
    EXPECT_EQ(v["deleted"].asInt(), -1);

    const char* full = R"({"id":1,"title":"t","cycle_weeks":"1","cycle_month":"","tips_times":"",
        "icon_id":2,"category_id":3,"cycle_type":1,"is_migration":0,"repeats":1})";
    Clockin_Template_Obj read = Clockin_Template_Obj::from_js_bridge(parse(full));
    EXPECT_TRUE(read.is_valid());  // usn and deleted absent: -1 passes
    // action_days may stay at its sentinel: the template has just passed is_valid with the key
    // absent.
    EXPECT_EQ(read.action_days, INVALID_INT32);
    Json::Value with_deleted = parse(full);
    // This number is INVALID_INT32. The field deleted is tested after all, and it passed above
    // only because its default is -1.
    with_deleted["deleted"] = -909192939;
    EXPECT_FALSE(Clockin_Template_Obj::from_js_bridge(with_deleted).is_valid());
    expect_no_records();
}

// ---- Categories and icon ------------------------------------------------------------------------

TEST_F(RecordClockTest, CategoryReadOrderKeepsLaterDefaultsAfterAFailure) {
    const Clockin_Template_Category_Obj c = Clockin_Template_Category_Obj::from_js_bridge(
        parse(R"({"name":"运动","create_time":5,"modify_time":6,"id":"7","deleted":0,"weight":3})"));
    EXPECT_EQ(c.name, "运动");
    EXPECT_EQ(c.create_time, 5);
    EXPECT_EQ(c.modify_time, 6);
    EXPECT_EQ(c.id, INVALID_INT32);
    EXPECT_EQ(c.deleted, INVALID_INT32);
    EXPECT_EQ(c.weight, INVALID_INT32);
    expect_one_error("ClockIn::Clockin_Template_Category_Obj::from_js_bridge",
                     "Value is not convertible to Int.");
}

TEST_F(RecordClockTest, IconCategoryLogsUnderItsOwnName) {
    // true converts to 1 for id, and the empty array for deleted is what fails.
    const Clockin_Icon_Category_Obj c =
        Clockin_Icon_Category_Obj::from_js_bridge(parse(R"({"name":"a","id":true,"deleted":[]})"));
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.deleted, INVALID_INT32);
    // The empty text leaves the message open; only the function name in the record matters, as
    // this type must not log under the name of the template category.
    expect_one_error("ClockIn::Clockin_Icon_Category_Obj::from_js_bridge", "");
    const Json::Value v = Clockin_Icon_Category_Obj().to_json();
    EXPECT_EQ(keys(v), (std::set<std::string>{"id", "deleted", "name", "create_time",
                                              "modify_time", "weight"}));
}

TEST_F(RecordClockTest, IconDefaultsAndReader) {
    // An empty object fails nowhere, so this shows the plain defaults: path has the sentinel while
    // localpath is empty text.
    Clockin_Icon_Obj icon = Clockin_Icon_Obj::from_js_bridge(parse("{}"));
    EXPECT_EQ(icon.path, INVALID_STRING);
    EXPECT_EQ(icon.localpath, "");
    EXPECT_EQ(icon.to_json().size(), 8u);
    icon = Clockin_Icon_Obj::from_js_bridge(
        parse(R"({"path":"http://x/1.png","id":4,"category_id":2,"weight":1,"localpath":"/a"})"));
    EXPECT_EQ(icon.path, "http://x/1.png");
    EXPECT_EQ(icon.id, 4);
    EXPECT_EQ(icon.category_id, 2);
    EXPECT_EQ(icon.localpath, "/a");
    EXPECT_EQ(icon.deleted, INVALID_INT32);
    expect_no_records();
}

// For each key of a reader's order, a source whose key holds an object (no conversion takes it)
// and every other key a good value: the keys before it are read, it and the later ones keep
// their defaults, and one record is logged per failure.
template <class Record>
void expect_read_order(const std::vector<const char*>& order) {
    // The defaults serve twice, as the expected value of every key not reached and as the guide to
    // each key's type.
    const Json::Value defaults = Record().to_json();
    // Text keys get "v" and all others get 0. A flag takes the 0 as well: modifyed of an item has
    // the default true, which compares as 1, and becomes 0 once it has been read.
    const auto good = [&](const char* key) {
        return defaults[key].isString() ? Json::Value("v") : Json::Value(0);
    };
    for (size_t failing = 0; failing < order.size(); ++failing) {
        SCOPED_TRACE(order[failing]);
        Json::Value source(Json::objectValue);
        for (const char* key : order) source[key] = good(key);
        // Replaces the good value of one key only, so the point where the read stops is known
        // exactly.
        source[order[failing]] = Json::Value(Json::objectValue);
        const Json::Value read = Record::from_js_bridge(source).to_json();
        for (size_t i = 0; i < order.size(); ++i) {
            // With failing = 2, for example, keys 0 and 1 must hold the good values and key 2 and
            // those after it the defaults. If the reader used another order, some key would land
            // on the wrong side.
            const Json::Value expected = i < failing ? good(order[i]) : defaults[order[i]];
            if (expected.isString()) {
                EXPECT_EQ(read[order[i]].asString(), expected.asString()) << order[i];
            } else {
                // asInt64 also accepts booleans, so flags and numbers of both widths share this
                // comparison.
                EXPECT_EQ(read[order[i]].asInt64(), expected.asInt64()) << order[i];
            }
        }
    }
}

// The lists are the contract for the order of reading. Moving a key in a reader changes which
// fields survive a bad value, so the list here has to change with it.
TEST_F(RecordClockTest, ReadersTakeTheirKeysInTheirOwnOrder) {
    expect_read_order<ClockinObj>(
        {"id", "title", "usn", "icon_id", "template_id", "cycle_type", "cycle_weeks", "cycle_month",
         "is_migration", "clockin_starttime", "clockin_endtime", "tips_times", "repeats",
         "create_time", "modify_time", "last_clockin_time", "continue_clockin_num",
         "total_clockin_num", "history_clockin_num", "deleted", "modifyed", "create_platform"});
    expect_read_order<Clockin_Log_Obj>(
        {"id", "cid", "usn", "create_time", "modify_time", "status", "modifyed"});
    expect_read_order<Clockin_Template_Obj>(
        {"id", "title", "cycle_weeks", "cycle_month", "clockin_starttime", "clockin_endtime",
         "tips_times", "create_time", "modify_time", "usn", "icon_id", "category_id", "cycle_type",
         "is_migration", "repeats", "deleted", "weight", "action_days"});
    expect_read_order<Clockin_Icon_Category_Obj>(
        {"name", "create_time", "modify_time", "id", "deleted", "weight"});
    expect_read_order<Clockin_Icon_Obj>(
        {"path", "create_time", "modify_time", "id", "deleted", "category_id", "weight", "localpath"});
    // Each key fails once in its turn, so the total is the sum of the list lengths, 61.
    EXPECT_EQ(log.records().size(), 22u + 7u + 18u + 6u + 8u);
}

TEST_F(RecordClockTest, CopiesCarryJsonOnlyFields) {
    ClockinObj item = valid_item();
    item.clock_time = 3;
    item.clock_day = 2;
    ClockinObj copy = item;
    // Mode 1 writes clock_time and mode 2 writes clock_day, so both modes are needed to see that
    // the copy took each counter.
    EXPECT_EQ(copy.to_json(1), item.to_json(1));
    EXPECT_EQ(copy.to_json(2), item.to_json(2));
    Clockin_Log_Obj log_record;
    log_record.clock_title = "t";
    Clockin_Log_Obj other;
    // The log record goes through copy assignment, while the item above goes through copy
    // construction.
    other = log_record;
    EXPECT_EQ(other.clock_title, "t");
}

}  // namespace
