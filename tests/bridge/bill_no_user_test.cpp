// Every accounting function before any user is selected (a program of its own: the current user
// is process-wide).

#include <gtest/gtest.h>

#include <string>

#include "bridge/bill_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"

namespace {

TEST(BillNoUserTest, EveryFunctionAnswersTheModelsCode) {
    bridge_test::BridgeHarness h({bridge::RegisterXBillFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    for (const std::string& name : h.names()) {
        SCOPED_TRACE(name);
        if (name == "download_chrome_picture") continue;  // no store: answered by its download
        auto r = h.call(name, name.find("insert_update") != std::string::npos ? R"([{"id":"a"}])" : "{}");
        // Nothing to scan without a user.
        EXPECT_TRUE(r.transfers.empty());
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        EXPECT_EQ(r.reply_thread, "billTaskThread");
        if (name == "billusercategory_find_all_by_type_book") {
            EXPECT_EQ(r.json["desc"], "The Model Layer Was Not Ready, Please Try To Set A User ID");
        } else {
            EXPECT_EQ(r.json["desc"], "OK");
        }
        if (name == "get_expenditure_or_income_occupied_by_user_category") {
            EXPECT_TRUE(r.json["data"]["data"].isObject());
            EXPECT_EQ(r.json["data"]["scale"], Json::Value(Json::arrayValue));
        } else if (name.find("get_list_of") == 0) {
            EXPECT_TRUE(r.json["data"].isNull());
        }
    }
}

}  // namespace
