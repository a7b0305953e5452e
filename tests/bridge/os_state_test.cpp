// The system group's page-state, drop, clipboard and recommendation functions, against the
// harness's recording main window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/config/app_config.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;
using bridge_test::WindowOp;

using bridge_test::parse;

// The names of the recorded window operations, in order.
std::vector<std::string> op_names(const CallResult& r) {
    std::vector<std::string> names;
    for (const WindowOp& op : r.window_ops) names.push_back(op.name);
    return names;
}

// Gives the first operation of that name, or nullptr if there is none. The pointer leads into
// r.window_ops, so the CallResult has to outlive it and its list must stay unchanged meanwhile.
const WindowOp* find_op(const CallResult& r, const std::string& name) {
    for (const WindowOp& op : r.window_ops)
        if (op.name == name) return &op;
    return nullptr;
}

// Replies are compared with this as parsed values, so key order and spacing in the reply text do
// not matter.
const Json::Value kOk = parse(R"({"desc":"OK","ec":0})");

class OsStateTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own harness.
    // AppConfig is a singleton and is shared between them.
    BridgeHarness h_{{bridge::RegisterOsFunctions}};
    kesto::test::TempDir dir_;
};

TEST_F(OsStateTest, RowsSitAtTheirPlacesOnTheirLoops) {
    // Places count from 1. The gaps (1, 7, 11 to 30, 41 to 43) belong to rows this test does not
    // check by name.
    const std::vector<std::pair<int, std::string>> places = {
        {2, "os_deskwidget_set"},         {3, "os_dray_event"},
        {4, "os_read_clipboard"},         {5, "os_soft_recommend_info"},
        {6, "os_soft_recommend_run"},     {8, "load_finsh"},
        {9, "os_js_register_mask"},       {10, "os_js_register_ready"},
        {31, "utils_get_opts"},           {32, "utils_set_opts"},
        {33, "xutils_notice_todo"},       {34, "xutils_show_desktop_widget"},
        {35, "utils_get_user_info"},      {36, "utils_set_user_info"},
        {37, "utils_quit_current_user"},  {38, "xutils_get_file_version_of_exe"},
        {39, "xutils_exit_application"},  {40, "utils_thirdparty_qq_wechat_binding"},
    };
    auto mine = [&](const std::string& name) {
        return std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.second == name; });
    };
    // Every name of the table is registered, in table order; ours keep their relative order.
    const std::vector<std::string> all = h_.names();
    const auto rows = bridge::OsFunctionRows();
    ASSERT_EQ(all.size(), rows.size());
    EXPECT_EQ(all.size(), 43u);
    std::vector<std::string> names;
    for (const std::string& name : all)
        if (mine(name)) names.push_back(name);
    // This has to stop the test on a mismatch, since the loop below indexes names by the positions
    // of places.
    ASSERT_EQ(names.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(names[i], places[i].second);
        // The index counts from 0, hence the minus one below: "os_deskwidget_set" has place 2 and
        // is expected at index 1.
        const auto at = std::find(all.begin(), all.end(), names[i]) - all.begin();
        EXPECT_EQ(at, places[i].first - 1) << names[i];
    }
    for (const bridge::Row& row : rows) {
        const std::string name = row.name;
        if (!mine(name)) continue;
        // The UI loop is the expectation unless one of the two conditions below replaces it: four
        // names belong on the soft-recommend loop, two on the OS task loop, and the other twelve
        // stay here.
        bridge::Loop loop = bridge::Loop::kUI;
        if (name == "os_dray_event" || name == "os_read_clipboard" ||
            name == "os_soft_recommend_info" || name == "os_soft_recommend_run")
            loop = bridge::Loop::kSoftRecommendTaskThread;
        if (name == "utils_set_opts" || name == "utils_set_user_info") loop = bridge::Loop::kOsTaskThread;
        EXPECT_EQ(row.loop, loop) << name;
    }
    // A trace line for every first half but "load_finsh"'s.
    for (const auto& [place, name] : places) {
        // The text is deliberately not JSON: a function that goes on to refuse it must still have
        // left its trace line.
        CallResult r = h_.call(name, "not json");
        if (name == "load_finsh") {
            EXPECT_EQ(r.trace, "");
        } else {
            // The leading comma makes the name match from its start, so a longer name that merely
            // ends in it does not pass.
            EXPECT_NE(r.trace.find("," + name + ",not json"), std::string::npos) << name;
        }
    }
}

TEST_F(OsStateTest, PageState) {
    // "load_finsh": the flag now, the redirect in a task of its own after the call; no answer.
    CallResult loaded = h_.call("load_finsh", "anything");
    EXPECT_EQ(loaded.reply_count, 0);
    EXPECT_EQ(loaded.trace, "");
    EXPECT_TRUE(h_.page_loaded());
    // The order matters: the loaded flag is set before the redirect to the start page is asked
    // for.
    EXPECT_EQ(op_names(loaded), (std::vector<std::string>{"SetPageLoaded", "RedirectStartPage"}));
    // The one task counted on the UI loop is the posted redirect, and the next check confirms that
    // it ran on that thread.
    EXPECT_EQ(loaded.loops_used["ui"], 1);
    EXPECT_EQ(loaded.window_ops[1].thread, "ui");

    // Loaded and ready are separate flags: the "load_finsh" call above has set the first and must
    // leave the second alone.
    EXPECT_FALSE(h_.page_ready());
    CallResult ready = h_.call("os_js_register_ready", "x");
    EXPECT_TRUE(h_.page_ready());
    EXPECT_EQ(op_names(ready), (std::vector<std::string>{"SetPageReady", "UpdateWindow"}));
    EXPECT_TRUE(ready.flag);
    EXPECT_EQ(ready.json, kOk);

    // This function has an OK text of its own, and the comparison is exact, so kOk would not match
    // here.
    const Json::Value mask_ok = parse(R"({"desc":"OKkkkkkkkkk","ec":0})");
    struct MaskCase {
        const char* params;
        bool shown;
    };
    // A missing "mask" reads as a null value, which jsoncpp turns into false, so "{}" hides the
    // mask without an error.
    for (const MaskCase& c : {MaskCase{R"({"mask":true})", true}, MaskCase{"{}", false}}) {
        CallResult r = h_.call("os_js_register_mask", c.params);
        ASSERT_EQ(r.window_ops.size(), 1u) << c.params;
        EXPECT_EQ(r.window_ops[0].name, "ShowMask");
        EXPECT_EQ(r.window_ops[0].args.asBool(), c.shown);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, mask_ok);
        EXPECT_EQ(r.page_calls.size(), 0u);
    }
    // A string is not convertible to bool in jsoncpp, even "1". The exception becomes the answer
    // with code 87, and the mask is left untouched.
    CallResult bad = h_.call("os_js_register_mask", R"({"mask":"1"})");
    EXPECT_FALSE(bad.flag);
    EXPECT_EQ(bad.json["ec"], 87);
    // The expected text comes from provoking the same failed conversion here, so it follows the
    // wording of the jsoncpp in use.
    EXPECT_EQ(bad.json["desc"].asString(), ExceptionText([] { (void)Json::Value("1").asBool(); }));
    EXPECT_TRUE(bad.window_ops.empty());
}

TEST_F(OsStateTest, DeskWidgetSwitchWithoutTheSetting) {
    // The settings file and the stored value are noted first, because the switch may change the
    // window but must not be saved. The file may not exist at all, and then it must not appear
    // either.
    const std::string settings = AppConfig::instance().get_settings_file_path();
    const bool had_file = fs::exists(settings);
    const std::string before = had_file ? kesto::test::read_file(settings) : "";
    const std::string stored = AppConfig::instance().get("show_deskwidget");

    // Success is silent: the page gets no reply, and the effect shows in the switch and the two
    // window operations.
    CallResult on = h_.call("os_deskwidget_set", R"({"show":true})");
    EXPECT_EQ(on.reply_count, 0);
    EXPECT_TRUE(h_.widget_switch());
    ASSERT_EQ(on.window_ops.size(), 2u);
    EXPECT_EQ(on.window_ops[0].name, "SetWidgetSwitch");
    EXPECT_EQ(on.window_ops[1].name, "ShowDeskWidget");
    EXPECT_TRUE(on.window_ops[1].args.asBool());

    // With "show" missing the value is null and counts as false, so an empty object turns the
    // widget off.
    CallResult off = h_.call("os_deskwidget_set", "{}");
    EXPECT_EQ(off.reply_count, 0);
    EXPECT_FALSE(h_.widget_switch());
    ASSERT_EQ(off.window_ops.size(), 2u);
    EXPECT_FALSE(off.window_ops[1].args.asBool());

    EXPECT_EQ(AppConfig::instance().get("show_deskwidget"), stored);
    EXPECT_EQ(fs::exists(settings), had_file);
    if (had_file) {
        EXPECT_EQ(kesto::test::read_file(settings), before);
    }
    EXPECT_TRUE(on.messages.empty());

    // An array cannot become a bool. Unlike success, this failure is answered, once, and neither
    // window operation takes place.
    CallResult bad = h_.call("os_deskwidget_set", R"({"show":[]})");
    EXPECT_EQ(bad.reply_count, 1);
    EXPECT_EQ(bad.json["ec"], 87);
    EXPECT_TRUE(bad.window_ops.empty());
}

TEST_F(OsStateTest, DroppedFilesAreTakenOnce) {
    h_.drop_files({"/a", "/b"});
    // The parameters play no part here: text that is not JSON, and the empty text below, both get
    // a successful answer.
    CallResult first = h_.call("os_dray_event", "not json");
    EXPECT_TRUE(first.flag);
    EXPECT_EQ(first.json, parse(R"(["/a","/b"])"));
    EXPECT_EQ(first.loops_used["softRecommendTaskThread"], 1);
    EXPECT_EQ(first.reply_thread, "ui");
    CallResult second = h_.call("os_dray_event", "");
    EXPECT_TRUE(second.flag);
    // The first call has taken both paths, so the second finds nothing and answers an empty array,
    // not null or an error.
    EXPECT_EQ(second.json, Json::Value(Json::arrayValue));
    // The raw text is checked as well, since the parsed comparison above would not notice the line
    // break at the end.
    EXPECT_EQ(second.text, "[]\n");
}

TEST_F(OsStateTest, Clipboard) {
    // Two files, one with a name outside ASCII, and a folder, which the answers below must leave
    // out.
    const fs::path p1 = dir_ / "one.txt", p2 = dir_ / "二.png";
    kesto::test::write_file(p1, "1");
    kesto::test::write_file(p2, "2");
    fs::create_directories(dir_ / "folder");

    // Nothing offered yet: no change time, nothing read.
    CallResult none = h_.call("os_read_clipboard", "");
    EXPECT_TRUE(none.flag);
    EXPECT_EQ(none.json, Json::Value(Json::arrayValue));

    // Before any change notification the time is 0.
    h_.clipboard_changed(0, std::vector<std::string>{(dir_ / "folder").string()});
    // The folder is dropped and the time alone remains, so the array holds one element, the 0
    // given as change time.
    EXPECT_EQ(h_.call("os_read_clipboard", "").json, parse("[0]"));

    const int64_t t = 1700000123;
    h_.clipboard_changed(t, std::vector<std::string>{p1.string(), (dir_ / "folder").string(), p2.string()});
    // The expected answer is the files in clipboard order without the folder between them, then
    // the change time as the last element.
    Json::Value expected(Json::arrayValue);
    expected.append(p1.string());
    expected.append(p2.string());
    expected.append(Json::Int64(t));
    CallResult first = h_.call("os_read_clipboard", "x");
    EXPECT_EQ(first.json, expected);
    EXPECT_EQ(first.loops_used["softRecommendTaskThread"], 1);
    ASSERT_NE(find_op(first, "ReadClipboardFiles"), nullptr);
    // The clipboard is read on the worker loop, not on the UI thread.
    EXPECT_EQ(find_op(first, "ReadClipboardFiles")->thread, "softRecommendTaskThread");
    // The list stays until the next change; the clipboard is not read again.
    CallResult second = h_.call("os_read_clipboard", "x");
    EXPECT_EQ(second.json, expected);
    EXPECT_EQ(find_op(second, "ReadClipboardFiles"), nullptr);

    // Only folders: the time alone. Unreadable: nothing.
    h_.clipboard_changed(t + 1, std::vector<std::string>{(dir_ / "folder").string()});
    EXPECT_EQ(h_.call("os_read_clipboard", "").json, parse("[1700000124]"));
    h_.clipboard_changed(t + 2, std::nullopt);
    // An unreadable clipboard drops even the time, so t + 2 does not appear. That sets it apart
    // from the folder-only case, which still answers with its time.
    EXPECT_EQ(h_.call("os_read_clipboard", "").json, Json::Value(Json::arrayValue));
}

TEST_F(OsStateTest, Recommendations) {
    const Json::Value list = parse(
        R"([{"appid":"a1","id":7,"logo":"l","name":"甲","url":"u"},{"appid":"","id":8,"logo":"","name":"","url":""}])");
    h_.set_soft_list(list);
    CallResult info = h_.call("os_soft_recommend_info", "not json");
    EXPECT_TRUE(info.flag);
    EXPECT_EQ(info.json, list);
    EXPECT_EQ(info.loops_used["softRecommendTaskThread"], 1);

    // A run answers once, on thread 0, after it has ended.
    CallResult run = h_.call("os_soft_recommend_run", "{}");
    EXPECT_EQ(run.reply_count, 1);
    EXPECT_TRUE(run.flag);
    EXPECT_EQ(run.json, kOk);
    EXPECT_EQ(run.reply_thread, "ui");
    const WindowOp* ran = find_op(run, "RunSoft");
    ASSERT_NE(ran, nullptr);
    // "{}" has no "id", and a null value converts to 0, so the run is still made, with id 0.
    EXPECT_EQ(ran->args.asInt64(), 0);
    EXPECT_EQ(ran->thread, "softRecommendTaskThread");
    // Both numbers come from the harness's sequence, so the smaller one shows that the run was
    // recorded before the reply.
    EXPECT_LT(ran->seq, run.reply_seq);

    // A drop read posted during a run waits for it: the run ends once this thread waits for the
    // drop's answer.
    h_.drop_files({"/d"});
    h_.hold_soft_runs(true);
    // This id is 2^53 + 1, which a double cannot hold. It would come back as 9007199254740992 if
    // it passed through floating point on its way to RunSoft.
    auto replies = h_.call_no_wait("os_soft_recommend_run", R"({"id":9007199254740993})");
    // The count includes the run already finished above, so 2 means that the held run has started
    // and occupies its loop.
    ASSERT_TRUE(h_.wait_soft_runs_started(2));
    const pid_t caller = kesto::test::ThisThreadId();
    // h_.call below blocks this thread, so another one has to release the run. It first waits
    // until the caller is blocked, so that the drop read is waiting when the run ends.
    std::thread let_go([this, caller] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(caller, kesto::test::kLockWait));
        h_.hold_soft_runs(false);
    });
    CallResult drop = h_.call("os_dray_event", "");
    let_go.join();
    EXPECT_EQ(drop.json, parse(R"(["/d"])"));
    // The held run shows up among the operations of the drop call, because it was recorded while
    // that call was waiting.
    ran = find_op(drop, "RunSoft");
    ASSERT_NE(ran, nullptr);
    EXPECT_EQ(ran->args.asInt64(), 9007199254740993);
    EXPECT_LT(ran->seq, drop.reply_seq);
    // By the time the drop is answered, the held run has given its own single answer too.
    EXPECT_EQ(replies->load(), 1);

    CallResult bad = h_.call("os_soft_recommend_run", R"({"id":"5"})");
    EXPECT_FALSE(bad.flag);
    EXPECT_EQ(bad.json["ec"], 87);
    EXPECT_EQ(bad.json["desc"].asString(), ExceptionText([] { (void)Json::Value("5").asInt64(); }));
    // The id is converted before anything is posted to the worker loop, so a bad one leaves that
    // loop unused and starts no run.
    EXPECT_EQ(bad.loops_used.count("softRecommendTaskThread"), 0u);
    EXPECT_TRUE(bad.window_ops.empty());
}

}  // namespace
