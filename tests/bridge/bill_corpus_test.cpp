// Bad input over every registered accounting function: exactly one reply per call, and a refusal
// only from the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "bridge/bill_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

// Feeds each function the corpus through a single key and checks which thread answered. Input
// refused up front is answered on the UI thread with a false flag; whatever passes is answered by
// the bill task thread.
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
    // The sizes must match and at() below throws for a name without an entry, so a newly
    // registered function fails here until it is given a key.
    ASSERT_EQ(h.names().size(), key_of.size());
    for (const std::string& name : h.names()) {
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({key_of.at(name)})) {
            SCOPED_TRACE(name + " " + entry->label);
            bridge_test::CallResult r = h.call(name, entry->text);
            // This function may hold its reply back until a transfer finishes, so the common
            // checks below do not fit it.
            if (name == "download_chrome_picture") {
                // Answered from the UI thread, or when its one download ends.
                if (!r.replied) {
                    ASSERT_EQ(r.transfers.size(), 1u);
                    // Ending the transfer with -2 brings the outstanding reply, and r is replaced
                    // so that the same three checks cover both paths.
                    r = h.transfers().complete(-2, r.transfers[0].path);
                }
                ASSERT_EQ(r.reply_count, 1);
                EXPECT_FALSE(r.flag);
                EXPECT_EQ(r.reply_thread, "ui");
                continue;
            }
            // These two are assertions that leave the test, since the checks after them read the
            // reply's JSON object.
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

// What the stored book reads as, to tell an unasked change.
std::string BookState(bridge_test::BridgeHarness& h) {
    // Joins the raw reply texts, so two states are equal only if each of the four replies is the
    // same byte for byte.
    std::string state;
    for (const char* list : {"billbook_find_all", "billbook_view_find_all", "billicon_find_all"})
        state += h.call(list, "").text;
    state += h.call("advanced_search_bills", "{}").text;
    return state;
}

TEST(BillCorpusTest, OddRecordsAndConditionsChangeNothingUnasked) {
    bridge_test::BridgeHarness h({bridge::RegisterXBillFunctions});
    ASSERT_TRUE(MExports::set_user_id("56901"));
    h.set_trace_capture(false);
    h.set_call_bound(std::chrono::minutes(2));
    // Uses EXPECT because the ASSERT macros need a function returning void; after a failure the
    // caller still gets the result.
    auto one_reply = [&](const std::string& name, const std::string& text) {
        bridge_test::CallResult r = h.call(name, text);
        EXPECT_EQ(r.reply_count, 1) << name << " " << text.substr(0, 80);
        EXPECT_TRUE(r.json.isObject()) << name << " " << r.text.substr(0, 200);
        return r;
    };
    // One book and one bill are stored first, so that an unwanted write or delete has something to
    // alter.
    one_reply("bill_book_insert_update", R"([{"id":"b1","name":"Home"}])");
    one_reply("bill_item_insert_update",
              R"([{"id":"i1","bill_book_id":"b1","bill_category_id":"c1","money":1500,"remark":"lunch","record_time":"2024-07-01 12:00:00"}])");
    const std::string before = BookState(h);

    // 100,000 elements of the wrong kinds, and records with keys of the wrong types.
    std::string wrong = "[";
    const char* kinds[] = {"5", "\"s\"", "null", "[]", "true", R"({"id":[1]})", R"({"money":{}})"};
    // The seven kinds repeat in turn and element 0 gets no comma: element 7 is 5 again, and the
    // last, 99999, has remainder 4 and is true.
    for (int i = 0; i < 100000; ++i) wrong += std::string(i ? "," : "") + kinds[i % 7];
    wrong += "]";
    const char* upserts[] = {"bill_common_category_insert_update", "bill_user_category_insert_update",
                             "bill_item_insert_update", "bill_book_insert_update", "bill_budget_insert_update",
                             "insert_update_accounting_voucher_by_arr"};
    for (const char* name : upserts) {
        one_reply(name, wrong);
        // Each field has the wrong type, and 1e400 is beyond the range of a double, which ends
        // near 1.8e308.
        one_reply(name, R"([{"id":5,"name":["x"],"money":"abc","deleted":"no","type":1e400}])");
    }
    // Compared once after all six functions, so a difference does not tell which of them caused
    // it.
    EXPECT_EQ(BookState(h), before);

    // Quotes and invalid UTF-8 in ids and names: stored as sent or refused, and read back as JSON.
    for (const std::string& text : {std::string(R"([{"id":"b'\"2","name":"O'Brien \"q\""}])"),
                                    std::string("[{\"id\":\"b\xff\",\"name\":\"\xc3(\xed\xa0\x80\"}]")}) {
        // The second text has a byte that never occurs in UTF-8, a lead byte followed by a
        // parenthesis, and an encoded surrogate.
        one_reply("bill_book_insert_update", text);
        bridge_test::CallResult books = one_reply("billbook_find_all", "");
        EXPECT_TRUE(books.json["data"].isArray()) << books.text;
    }
    // Were the id pasted into the query unescaped, the OR would be true for every row and a stored
    // bill would come back. The empty id shows that the whole text was compared as one value.
    EXPECT_EQ(one_reply("find_one_by_biilitem_id", R"({"id":"i1' OR '1'='1"})").json["data"]["id"], "");

    // Conditions with a second statement or a write: refused by the store, the book unchanged.
    const std::string items = one_reply("advanced_search_bills", "{}").text;
    for (const char* key : {"money", "record_date", "bill_book_id", "type", "name"}) {
        // In turn: a second statement after a true condition, a closing parenthesis with the rest
        // commented out, a union with the schema table, and a write inside parentheses.
        for (const char* condition : {"1=1; DELETE FROM billitem", "1=1); DROP TABLE billitem; --",
                                      "1=1 UNION SELECT * FROM sqlite_master", "(UPDATE billitem SET money=0)"}) {
            Json::Value params;
            params[key] = condition;
            bridge_test::CallResult r = one_reply("advanced_search_bills", bridge::StyledText::Text(params));
            // Any nonzero code counts as a refusal; the exact value is left open.
            EXPECT_NE(r.json["ec"], 0) << key << ": " << condition;
        }
    }
    // The remark, unlike the keys above, is plain text to look for: the same kind of input is no
    // error here and simply matches no bill.
    EXPECT_EQ(one_reply("advanced_search_bills", R"({"remark":"'; DELETE FROM billitem; --"})").json["data"].size(), 0u);
    // An unconditional search must return the same text as before the loop, which shows that no
    // refused condition took partial effect on the bills.
    EXPECT_EQ(one_reply("advanced_search_bills", "{}").text, items);
}

}  // namespace
