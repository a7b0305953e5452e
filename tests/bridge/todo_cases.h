#pragma once
// What the to-do group's tests share: the store's fixed folder ids, parameter and reply shapes,
// and a table runner for (function, parameters) → (flag, "ec", "desc").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/value.h>

#include "bridge/styled_text.h"
#include "tests/bridge/harness.h"

namespace todo_test {

inline constexpr char kBad[] = "错误的输入参数";
inline constexpr char kRecycleBin[] = "0000000000000001";
inline constexpr char kDefaultList[] = "0000000000000000";

inline std::string Text(const Json::Value& v) { return bridge::StyledText::Text(v); }

inline Json::Value Status(int ec, const std::string& desc) {
    Json::Value v;
    v["ec"] = ec;
    v["desc"] = desc;
    return v;
}

inline Json::Value Param(const char* key, const Json::Value& value) {
    Json::Value v;
    v[key] = value;
    return v;
}

struct Expect {
    const char* name;
    std::string params;
    bool flag;
    int ec;
    std::string desc;  // "*": not compared
};

// One call per row: one reply, the expected flag and status, no "data" on false, and a refusal
// (87) answered without reaching "asio".
inline void CheckTable(bridge_test::BridgeHarness& h, const std::vector<Expect>& table) {
    for (const Expect& e : table) {
        SCOPED_TRACE(std::string(e.name) + " " + e.params.substr(0, 120));
        bridge_test::CallResult r = h.call(e.name, e.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, e.flag) << r.text;
        EXPECT_EQ(r.json["ec"], e.ec) << r.text;
        if (e.desc != "*") {
            EXPECT_EQ(r.json["desc"], e.desc) << r.text;
        }
        if (!r.flag) {
            EXPECT_FALSE(r.json.isMember("data")) << r.text;
        }
        if (e.ec == 87) {
            EXPECT_EQ(r.loops_used.count("asio"), 0u);
        }
    }
}

}  // namespace todo_test
