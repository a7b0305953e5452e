// Every group's posted work made to throw: a store failure, a JSON library's logic error and an
// allocation failure each become exactly one reply, (false, {"message": the text}), with one log
// record, and the loops go on serving the calls after it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <set>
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
    BridgeHarness::WorkFault fault;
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

// Rows whose posted work answers nothing (the page had its answer, or gets none; "load_finsh" is
// the page's own spelling): a throw there is logged once and the row's own answer stands.
const std::set<std::string> kUnanswered = {"xutils_add_statistics", "load_finsh"};

class WorkerFaultTest : public ::testing::TestWithParam<Group> {};

TEST_P(WorkerFaultTest, EveryThrowIsOneReply) {
    BridgeHarness h({GetParam().registration});
    h.set_trace_capture(false);
    std::vector<std::string> posting;  // rows whose work was posted
    for (const std::string& name : h.names()) {
        for (const Fault& f : kFaults) {
            SCOPED_TRACE(name + " / " + f.label);
            kesto::test::LogCapture log;
            h.set_work_fault(f.fault);
            const int before = g_fired.load();
            CallResult r = h.call(name, "{}");
            if (!r.replied && !r.transfers.empty()) r = h.transfers().complete(-2, "");
            h.set_work_fault(nullptr);
            if (g_fired.load() == before) {
                // Nothing was posted: a row of the UI thread (some answer nothing by design).
                EXPECT_LE(r.reply_count, 1);
                continue;
            }
            if (kUnanswered.count(name)) {
                EXPECT_LE(r.reply_count, 1);
                EXPECT_FALSE(r.json.isObject() && r.json.isMember("message")) << r.text;
                EXPECT_EQ(log.matching("发生异常:" + f.text).size(), 1u);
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

class TransferCompletionFaultTest : public ::testing::TestWithParam<TransferCall> {};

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
        h.set_work_fault(f.fault);
        const int before = g_fired.load();
        r = h.transfers().complete(-2, "");
        h.set_work_fault(nullptr);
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

// The scans an accounting upsert starts after its answer run on "checkBillResource" inside the
// guard: a throw in a scan leaves the upsert's answer as it was and is logged once under the
// upsert's name; the scan loop goes on.
std::atomic<int> g_scan_runs{0};

struct ScanCall {
    const char* name;
    const char* params;
};

const ScanCall kScanCalls[] = {
    {"billicon_insert_update", "[]"},
    {"insert_update_accounting_voucher_by_arr", "[]"},
};

TEST(ScanFaultTest, AThrowingScanIsLoggedOnce) {
    BridgeHarness h({bridge::RegisterXBillFunctions});
    h.set_trace_capture(false);
    for (const ScanCall& c : kScanCalls) {
        SCOPED_TRACE(c.name);
        const CallResult clean = h.call(c.name, c.params);
        ASSERT_EQ(clean.reply_count, 1);
        kesto::test::LogCapture log;
        g_scan_runs = 0;
        // The upsert's body runs first, the scan second: only the scan throws.
        h.set_work_fault([] {
            if (++g_scan_runs == 2) throw std::runtime_error("scan failed");
        });
        const CallResult r = h.call(c.name, c.params);
        h.set_work_fault(nullptr);
        EXPECT_EQ(g_scan_runs.load(), 2);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, clean.flag);
        EXPECT_EQ(r.text, clean.text);
        const std::vector<std::string> lines = log.matching("发生异常:scan failed");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("<lambda_") + c.name + ">"), std::string::npos) << lines[0];
        EXPECT_EQ(h.call(c.name, c.params).text, clean.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferCompletionFaultTest, ::testing::ValuesIn(kTransferCalls),
                         [](const ::testing::TestParamInfo<TransferCall>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Groups, WorkerFaultTest, ::testing::ValuesIn(kGroups),
                         [](const ::testing::TestParamInfo<Group>& info) { return info.param.name; });

}  // namespace worker_fault_test
