// Every group's posted work made to throw: a store failure, a JSON library's logic error and an
// allocation failure each become exactly one reply, (false, {"message": the text}), with one log
// record, and the loops go on serving the calls after it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/bill_group.h"
#include "bridge/clock_group.h"
#include "bridge/find_group.h"
#include "bridge/frame.h"
#include "bridge/login_group.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/todo_group.h"
#include "storage/store_error.h"
#include "tests/bridge/harness.h"
#include "tests/support/log_capture.h"

namespace worker_fault_test {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

std::atomic<int> g_fired{0};

struct Fault {
    const char* label;
    bridge::WorkFault fault;
    std::string text;  // the exception's text, as the page reads it
};

const Fault kFaults[] = {
    {"store error", [] { ++g_fired; throw SQLiteException(13, "database or disk is full"); },
     "SQLITE_FULL[13]: database or disk is full"},
    {"logic error", [] { ++g_fired; throw std::logic_error("Value is not convertible to Int."); },
     "Value is not convertible to Int."},
    {"bad_alloc", [] { ++g_fired; throw std::bad_alloc(); }, std::bad_alloc().what()},
};

struct Group {
    const char* name;
    bridge_test::GroupFn registration;
};

const Group kGroups[] = {
    {"notes", bridge::RegisterKestoFunctions},   {"todo", bridge::RegisterXTodoFunctions},
    {"clock", bridge::RegisterXClockFunctions},  {"bill", bridge::RegisterXBillFunctions},
    {"find", bridge::RegisterXFindFunctions},    {"os", bridge::RegisterOsFunctions},
    {"login", bridge::RegisterLoginFunctions},
};

class WorkerFaultTest : public ::testing::TestWithParam<Group> {
protected:
    void TearDown() override { bridge::SetWorkFaultForTesting(nullptr); }
};

TEST_P(WorkerFaultTest, EveryThrowIsOneReply) {
    BridgeHarness h({GetParam().registration});
    h.set_trace_capture(false);
    std::vector<std::string> posting;  // rows whose work was posted
    for (const std::string& name : h.names()) {
        for (const Fault& f : kFaults) {
            SCOPED_TRACE(name + " / " + f.label);
            kesto::test::LogCapture log;
            bridge::SetWorkFaultForTesting(f.fault);
            const int before = g_fired.load();
            CallResult r = h.call(name, "{}");
            if (!r.replied && !r.transfers.empty()) r = h.transfers().complete(-2, "");
            bridge::SetWorkFaultForTesting(nullptr);
            if (g_fired.load() == before) {
                // Nothing was posted: a row of the UI thread (some answer nothing by design).
                EXPECT_LE(r.reply_count, 1);
                continue;
            }
            ASSERT_EQ(r.reply_count, 1);
            if (posting.empty() || posting.back() != name) posting.push_back(name);
            EXPECT_FALSE(r.flag);
            Json::Value expected(Json::objectValue);
            expected["message"] = f.text;
            EXPECT_EQ(r.json, expected) << r.text;
            EXPECT_EQ(log.matching("发生异常:" + f.text).size(), 1u);
        }
    }
    ASSERT_FALSE(posting.empty());
    // The loops went on: without the fault every posted row answers once with its own reply.
    for (const std::string& name : posting) {
        SCOPED_TRACE(name);
        CallResult r = h.call(name, "{}");
        if (!r.replied && !r.transfers.empty()) r = h.transfers().complete(-2, "");
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.json.isObject() && r.json.isMember("message")) << r.text;
    }
    EXPECT_TRUE(h.transfers().pending().empty());
}

// A transfer's completion runs on the browser's loop, outside any posted body: a throw there is
// answered once as well, and logged once.
struct TransferCall {
    const char* name;
    bridge_test::GroupFn registration;
    const char* params;
};

const TransferCall kTransferCalls[] = {
    {"net_ext_do_upload_resource", bridge::RegisterOsFunctions,
     R"({"transmit_id":1,"file_path":"/nowhere/a.bin","token":"t"})"},
    {"net_ext_do_download_resource", bridge::RegisterOsFunctions, R"({"md5_size":"abc12","token":"t"})"},
    {"net_ext_query_update", bridge::RegisterOsFunctions, R"({"token":"t"})"},
    {"net_ext_download_update", bridge::RegisterOsFunctions, R"({"url":"http://127.0.0.1:9/u.bin","md5":"abc"})"},
    {"xclock_down_load_icon", bridge::RegisterXClockFunctions, nullptr},
    {"download_chrome_picture", bridge::RegisterXBillFunctions,
     R"({"files":[{"url":"http://127.0.0.1:9/p.png","id":3,"note_uuid":"n1"}]})"},
};

class TransferCompletionFaultTest : public ::testing::TestWithParam<TransferCall> {
protected:
    void TearDown() override { bridge::SetWorkFaultForTesting(nullptr); }
};

TEST_P(TransferCompletionFaultTest, EveryThrowIsOneReply) {
    const TransferCall& c = GetParam();
    BridgeHarness h({c.registration});
    h.set_trace_capture(false);
    Json::Value icon(Json::objectValue);
    icon["url"] = "/clock/icon/7.png";
    icon["loacalurl"] = (std::filesystem::path(h.data_dir()) / "fault_icon.png").string();
    const std::string params = c.params ? c.params : bridge_test::text_of(icon);
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.label);
        CallResult r = h.call(c.name, params);
        ASSERT_EQ(r.reply_count, 0) << r.text;
        ASSERT_EQ(h.transfers().pending().size(), 1u);
        kesto::test::LogCapture log;
        bridge::SetWorkFaultForTesting(f.fault);
        const int before = g_fired.load();
        r = h.transfers().complete(-2, "");
        bridge::SetWorkFaultForTesting(nullptr);
        EXPECT_GT(g_fired.load(), before);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        Json::Value expected(Json::objectValue);
        expected["message"] = f.text;
        EXPECT_EQ(r.json, expected) << r.text;
        EXPECT_EQ(log.matching("发生异常:" + f.text).size(), 1u);
        EXPECT_TRUE(h.transfers().pending().empty());
    }
    // The browser's loop went on: the next transfer completes with its own answer.
    ASSERT_EQ(h.call(c.name, params).reply_count, 0);
    CallResult r = h.transfers().complete(-2, "");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_FALSE(r.json.isObject() && r.json.isMember("message")) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferCompletionFaultTest, ::testing::ValuesIn(kTransferCalls),
                         [](const ::testing::TestParamInfo<TransferCall>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Groups, WorkerFaultTest, ::testing::ValuesIn(kGroups),
                         [](const ::testing::TestParamInfo<Group>& info) { return info.param.name; });

}  // namespace worker_fault_test
