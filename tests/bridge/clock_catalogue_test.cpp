// The check-in group's icon and template catalogue through the harness, against the real
// check-in store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/value.h>

#include "bridge/clock_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "storage/record_clock.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;

std::string Text(const Json::Value& v) { return bridge::StyledText::Text(v); }

Json::Value Icon(int id, int deleted, const std::string& path) {
    Json::Value v;
    v["id"] = id;
    v["category_id"] = 1;
    v["deleted"] = deleted;
    v["path"] = path;
    v["weight"] = 3;
    v["localpath"] = "";
    return v;
}

Json::Value Category(int id, int deleted, const std::string& name) {
    Json::Value v;
    v["id"] = id;
    v["deleted"] = deleted;
    v["name"] = name;
    v["weight"] = 1;
    return v;
}

Json::Value Template(int id, int deleted, const std::string& title) {
    ClockIn::Clockin_Template_Obj t;
    t.id = id;
    t.title = title;
    t.icon_id = 7;
    t.category_id = 1;
    t.cycle_type = 1;
    t.cycle_weeks = "1,2,3";
    t.cycle_month = "";
    t.is_migration = 0;
    t.repeats = 1;
    t.tips_times = "08:00";
    t.action_days = 21;
    t.weight = 2;
    t.deleted = deleted;
    return t.to_json();
}

class ClockCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MExports::set_user_id("30003"));
        ModelError error;
        ASSERT_TRUE(MExports::clock_clear_base_data(error));
    }

    BridgeHarness h_{{bridge::RegisterXClockFunctions}};
};

TEST_F(ClockCatalogueTest, UpsertsReplaceRowsAndListsKeepOrDropDeletedOnes) {
    struct Kind {
        const char* upsert;
        const char* list;
        Json::Value (*make)(int, int, const std::string&);
        const char* text_key;  // the text the second upsert changes
        bool lists_deleted;
    } kinds[] = {
        {"kesto_insertorupdata_clockicon", "get_all_clock_icon_obj", Icon, "path", true},
        {"kesto_insertorupdata_clockicon_category", "get_all_clock_icon_category_obj", Category, "name", false},
        {"kesto_insertorupdata_clock_template", "get_all_template_obj", Template, "title", false},
        {"kesto_insertorupdata_clocktemplate_category", "get_all_template_category_obj", Category, "name",
         false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.upsert);
        for (const Json::Value& record : {k.make(1, 0, "a"), k.make(1, 0, "b \"q\" 早"), k.make(2, 1, "gone")}) {
            CallResult r = h_.call(k.upsert, Text(record));
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_TRUE(r.flag) << r.text;
            EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
            EXPECT_EQ(r.loops_used.count("clockasio"), 1u);
            EXPECT_TRUE(r.messages.empty());
        }
        // Lists read no parameters: "x" is answered like "{}", untraced.
        CallResult list = h_.call(k.list, "x");
        ASSERT_TRUE(list.flag) << list.text;
        EXPECT_EQ(list.json["desc"], "OK");
        EXPECT_EQ(list.trace, "");
        const Json::Value& data = list.json["data"];
        ASSERT_EQ(data.size(), k.lists_deleted ? 2u : 1u);
        EXPECT_EQ(data[0]["id"], 1);
        EXPECT_EQ(data[0][k.text_key], "b \"q\" 早");
        if (k.lists_deleted) EXPECT_EQ(data[1]["deleted"], 1);

        // An unreadable record is the store's refusal, never 87.
        for (const char* bad : {"x", "{}", "[]", R"({"id":"seven"})"}) {
            CallResult refused = h_.call(k.upsert, bad);
            ASSERT_EQ(refused.reply_count, 1);
            EXPECT_FALSE(refused.flag);
            EXPECT_EQ(refused.json["ec"], 4) << bad;
            EXPECT_EQ(refused.json["desc"], "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param") << bad;
        }
    }
    // The icon upsert's trace spells its name with a capital I.
    CallResult icon = h_.call("kesto_insertorupdata_clockicon", "{}");
    EXPECT_NE(icon.trace.find(",kesto_insertorupdata_clockIcon,{}="), std::string::npos) << icon.trace;
    EXPECT_NE(h_.call("kesto_insertorupdata_clock_template", "{}")
                  .trace.find(",kesto_insertorupdata_clock_template,{}="),
              std::string::npos);
}

TEST_F(ClockCatalogueTest, TemplateById) {
    const Json::Value stored = Template(9, 0, "read");
    ASSERT_TRUE(h_.call("kesto_insertorupdata_clock_template", Text(stored)).flag);
    CallResult found = h_.call("kesto_get_clock_template_by_id", R"({"id":9})");
    EXPECT_TRUE(found.flag);
    EXPECT_EQ(found.json["desc"], "OK");
    EXPECT_EQ(found.json["data"]["title"], "read");
    EXPECT_EQ(found.json["data"]["tips_times"], "08:00");
    EXPECT_NE(found.trace.find(",kesto_get_clock_template_by_id,"), std::string::npos);

    // Not found: false, "ec" 0, "OK", and the unset template.
    CallResult missing = h_.call("kesto_get_clock_template_by_id", R"({"id":8})");
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json["ec"], 0);
    EXPECT_EQ(missing.json["desc"], "OK");
    EXPECT_EQ(missing.json["data"], ClockIn::Clockin_Template_Obj().to_json());
    EXPECT_EQ(missing.json["data"]["title"], "indicate_a_invalid_string");
    EXPECT_EQ(missing.json["data"]["icon_id"], -909192939);

    // Without "id" the lookup is for 0.
    EXPECT_FALSE(h_.call("kesto_get_clock_template_by_id", "{}").flag);
    ASSERT_TRUE(h_.call("kesto_insertorupdata_clock_template", Text(Template(0, 0, "zero"))).flag);
    CallResult zero = h_.call("kesto_get_clock_template_by_id", "null");
    EXPECT_TRUE(zero.flag);
    EXPECT_EQ(zero.json["data"]["title"], "zero");

    for (const std::string& params : {std::string(R"({"id":"7"})"), std::string("x"),
                                      std::string(R"({"id":4294967296})")}) {
        SCOPED_TRACE(params);
        CallResult refused = h_.call("kesto_get_clock_template_by_id", params);
        EXPECT_FALSE(refused.flag);
        EXPECT_EQ(refused.json["ec"], 87);
        EXPECT_TRUE(refused.loops_used.empty());
    }
    EXPECT_EQ(h_.call("kesto_get_clock_template_by_id", R"({"id":"7"})").json["desc"],
              ExceptionText([] { Json::Value("7").asInt(); }));
}

TEST_F(ClockCatalogueTest, OddRecordsGetTheStoresAnswer) {
    const std::vector<std::string> records = {
        R"({"id":9223372036854775808,"category_id":1,"deleted":0,"path":"p"})",
        R"({"id":-1,"category_id":1,"deleted":0,"path":"p","name":"n","title":"t"})",
        R"({"id":5,"category_id":"1","deleted":0,"path":"p","name":3,"title":[]})",
        R"({"id":6,"category_id":1,"deleted":0,"path":"\"quoted\"","name":"\"q\"","title":"a\"b"})",
        std::string(R"({"id":7,"category_id":1,"deleted":0,"path":"bad )") + "\xff\xfe" +
            R"(","name":"bad )" + "\xc3" + R"(","title":"x )" + "\xed\xa0\x80" + "\"}",
    };
    for (const char* upsert : {"kesto_insertorupdata_clockicon", "kesto_insertorupdata_clockicon_category",
                               "kesto_insertorupdata_clock_template",
                               "kesto_insertorupdata_clocktemplate_category"}) {
        for (const std::string& record : records) {
            SCOPED_TRACE(std::string(upsert) + " " + record);
            CallResult r = h_.call(upsert, record);
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_NE(r.json["ec"], 87);
            EXPECT_EQ(r.json["ec"] == 0, r.flag);
        }
    }
    // Whatever went in comes back as a list the page can read.
    for (const char* list : {"get_all_clock_icon_obj", "get_all_clock_icon_category_obj", "get_all_template_obj",
                             "get_all_template_category_obj"}) {
        CallResult r = h_.call(list, "{}");
        EXPECT_TRUE(r.flag) << list << r.text;
        EXPECT_TRUE(r.json["data"].isArray()) << list;
    }
}

}  // namespace
