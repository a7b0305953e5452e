// The check-in group's four loops at once over one store: batches on "clocklogasio", check-ins and
// queries on "clockasio", statistics on "clockstaticasio", the pop-up's check on "clockcheckasio".
// Every call is answered once and no acknowledged log is lost (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bridge/clock_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "storage/record_clock.h"
#include "tests/bridge/harness.h"
#include "tests/support/daily_checkin.h"

namespace {

TEST(ClockLoopsTest, FourLoopsShareOneStore) {
    bridge_test::BridgeHarness h({bridge::RegisterXClockFunctions});
    ASSERT_TRUE(MExports::set_user_id("30002"));
    const ClockIn::ClockinObj item = kesto::test::DailyCheckin("habit", "habit", 1, "");
    ASSERT_TRUE(h.call("kesto_insertorupdata_clockin", bridge::StyledText::Text(item.to_json())).flag);

    std::vector<std::shared_ptr<std::atomic<int>>> replies;
    constexpr int kBatches = 20, kPerBatch = 25;
    for (int b = 0; b < kBatches; ++b) {
        Json::Value batch(Json::arrayValue);
        for (int i = 0; i < kPerBatch; ++i) {
            Json::Value e;
            e["id"] = "log-" + std::to_string(b) + "-" + std::to_string(i);
            e["cid"] = "habit";
            e["usn"] = 1;
            e["status"] = 1;
            e["create_time"] = "2024-03-07 09:05:00";
            e["modify_time"] = "2024-03-07 09:05:00";
            batch.append(e);
        }
        replies.push_back(h.call_no_wait("kesto_insertorupdata_clock_log_arr", bridge::StyledText::Text(batch)));
        replies.push_back(h.call_no_wait("create_local_clock_log", R"({"cid":"habit"})"));
        replies.push_back(h.call_no_wait("get_all_clock_log_obj", "{}"));
        replies.push_back(h.call_no_wait("get_all_clockin_detail_by_time_year", R"({"btime":"2024"})"));
        replies.push_back(h.call_no_wait("get_all_notice_clock_obj_by_time", R"({"btime":"1","etime":"2"})"));
    }
    ASSERT_TRUE(h.settle());
    for (const auto& count : replies) EXPECT_EQ(count->load(), 1);

    bridge_test::CallResult all = h.call("get_all_clock_log_obj", "{}");
    EXPECT_EQ(all.json["data"].size(), static_cast<unsigned>(kBatches * kPerBatch + kBatches));
}

}  // namespace
