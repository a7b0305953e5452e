// Bad input over every registered accounting function: exactly one reply per call, and a refusal
// only from the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "bridge/bill_group.h"
#include "model/mexports.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

TEST(BillCorpusTest, EveryRowAnswersOnce) {
    bridge_test::BridgeHarness h({bridge::RegisterXBillFunctions});
    ASSERT_TRUE(MExports::set_user_id("56900"));
    h.set_trace_capture(false);
    h.set_call_bound(std::chrono::minutes(2));
    // One key per row.
    const std::map<std::string, std::string> key_of = {
        {"download_chrome_picture", "files"},
        {"billicon_insert_update", "id"},
        {"billicon_find_all", "id"},
        {"bill_common_category_insert_update", "id"},
        {"bill_user_category_insert_update", "id"},
        {"bill_item_insert_update", "id"},
        {"bill_book_insert_update", "id"},
        {"bill_budget_insert_update", "id"},
        {"insert_update_accounting_voucher_by_arr", "id"},
        {"billbook_find_all", "id"},
        {"billbook_view_find_all", "id"},
        {"find_one_by_biilitem_id", "id"},
        {"get_expenditure_or_income_occupied_by_user_category", "ntype"},
        {"get_list_of_accounting_objects", "str_book_id"},
        {"get_list_of_accounting_curvilinear_figure", "ntype"},
        {"get_list_of_time_range_biilitem_objects_by_category_id", "str_category_id"},
        {"search_bill", "remark"},
        {"billitem_find_all_by_date", "type"},
        {"billusercategory_find_all_by_type_book", "filter"},
        {"advanced_search_bills", "money"},
    };
    ASSERT_EQ(h.names().size(), key_of.size());
    for (const std::string& name : h.names()) {
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({key_of.at(name)})) {
            SCOPED_TRACE(name + " " + entry->label);
            bridge_test::CallResult r = h.call(name, entry->text);
            if (name == "download_chrome_picture") {
                // Answered from the UI thread, or when its one download ends.
                if (!r.replied) {
                    ASSERT_EQ(r.transfers.size(), 1u);
                    r = h.transfers().complete(-2, r.transfers[0].path);
                }
                ASSERT_EQ(r.reply_count, 1);
                EXPECT_FALSE(r.flag);
                EXPECT_EQ(r.reply_thread, "ui");
                continue;
            }
            ASSERT_EQ(r.reply_count, 1);
            ASSERT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
            if (r.flag) {
                EXPECT_EQ(r.reply_thread, "billTaskThread");
                EXPECT_EQ(r.json["desc"].isString(), true);
            } else {
                EXPECT_EQ(r.json["ec"], 87);
                EXPECT_EQ(r.reply_thread, "ui");
            }
            EXPECT_TRUE(r.messages.empty());
        }
    }
    // Scans only ask for files; nothing answers them.
    for (const auto& t : h.transfers().pending()) EXPECT_EQ(t.kind, "Download");
}

}  // namespace
