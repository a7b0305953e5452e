// The system group's attachment transfers and self-update against the harness's recorded
// transfers: what each function asks of the transfer tasks, and its answer for each way they end.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/md5.h"
#include "base/sys_util.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "browser/transfer/update_tasks.h"
#include "model/statistics_repo.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;

// The one statistic id the tests expect. UpdateDownloadEnds finds it stored after a download that
// ends with 0 and a matching MD5, and finds nothing stored after the other endings.
constexpr char kUpdateStatistic[] = "41BCEF99-4332-41E9-B79C-D50E4087E027";
// Spliced unescaped into raw JSON below, which works because it holds no quote or backslash. The
// download and the execute function both answer a digest mismatch with this text and ec 3.
constexpr char kDamaged[] = "更新包无法通过校验，文件似乎已损坏。";

using bridge_test::parse;

// Gives the digest in the other letter case, to show that the handlers compare without regard to
// case. The cast to unsigned char is needed because std::tolower is undefined for negative char
// values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Both keys are written even when a value is empty, so an empty md5 reaches the handler as "" and
// not as a missing member.
std::string UpdateParams(const std::string& url, const std::string& md5) {
    Json::Value p;
    p["url"] = url;
    p["md5"] = md5;
    return Json::FastWriter().write(p);
}

class OsTransfersTest : public ::testing::Test {
protected:
    // The repository is a singleton shared with the other tests in the process, so events left by
    // earlier ones are dropped before each test counts its own.
    void SetUp() override { TakeStatistics(); }
    // The events stored since the last take (without an upload thread they stay marked as
    // being sent), removed.
    std::vector<std::string> TakeStatistics() {
        Kesto::StatisticsRepo& repo = Kesto::StatisticsRepo::instance();
        // Must come before the read: rows still marked as being sent would otherwise be passed
        // over as already taken.
        repo.clear_sync_flag();
        std::vector<StatisticsRecord> records;
        repo.get_all_not_synced_and_set(records);
        std::vector<std::string> ids;
        std::vector<int> rows;
        // Two different ids: stat_id names the event and is what the tests compare, while id is
        // the row's key and is what del needs.
        for (const auto& r : records) {
            ids.push_back(r.stat_id);
            rows.push_back(r.id);
        }
        // Without the delete, the next take would clear the marks and return the same events
        // again.
        repo.del(rows);
        return ids;
    }
    // An installer file at the update path of (url, md5) holding `bytes`.
    std::string PutInstaller(const std::string& url, const std::string& md5, const std::string& bytes) {
        // The path comes from the function under the handlers too, so the file lies where the
        // execute function looks. The md5 does not alter the path: a later test asserts that a
        // wrong digest gives the same one.
        const std::string path = get_update_installer_path(url, md5);
        fs::create_directories(fs::path(path).parent_path());
        kesto::test::write_file(path, bytes);
        return path;
    }

    BridgeHarness h_{{bridge::RegisterOsFunctions}};
};

TEST_F(OsTransfersTest, RowsTracedAtTheirPlaces) {
    const std::vector<std::string> names = h_.names();
    // The place of a name in registration order, counted from 0. A name that is not registered
    // gives names.size().
    auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    const std::vector<std::string> block = {"xutils_get_access_token", "net_ext_do_upload_resource",
                                            "net_ext_query_update", "net_cancel_download_update",
                                            "net_ext_download_update", "xutils_execute_run_update",
                                            "net_ext_do_download_resource", "os_file_exist"};
    // Compares neighbours, so the block may move as a whole but its inner order and adjacency may
    // not change. The label is the later name of the pair that broke.
    for (size_t i = 1; i < block.size(); ++i) EXPECT_EQ(at(block[i]), at(block[i - 1]) + 1) << block[i];
    EXPECT_EQ(at("xutils_ocr_service"), 40);  // place 41 of the 43
    EXPECT_EQ(at("xutils_add_statistics"), at("xutils_ocr_service") + 1);

    const std::string upload = R"({"transmit_id":1})";
    CallResult r = h_.call("net_ext_do_upload_resource", upload);
    // The params occur twice in the trace: once inside the banner line, and once alone after the
    // CRLF.
    EXPECT_EQ(r.trace, "==========CMainForm::RegisterOsFunctions::<lambda_net_ext_do_upload_resource>::operator (),"
                       "net_ext_do_upload_resource," + upload + "===========\r\n" + upload);
    EXPECT_TRUE(r.loops_used.empty());  // all of it in the handler on thread 0
    // The upload is still pending, so it is ended here and the calls below start with no transfer
    // open.
    h_.transfers().complete(0, "OK");
    for (const char* name : {"net_ext_query_update", "net_cancel_download_update", "net_ext_download_update",
                             "xutils_execute_run_update", "net_ext_do_download_resource"}) {
        r = h_.call(name, "x");
        EXPECT_NE(r.trace.find(std::string(",") + name + ",x="), std::string::npos) << name;
        // "x" is not JSON, so a handler may refuse it at once or may start a transfer. Only the
        // second kind leaves something to end, and ending it keeps the next round clean.
        if (!r.replied) h_.transfers().complete(-2, "");
    }
}

TEST_F(OsTransfersTest, UploadAndDownloadOfAttachments) {
    // No such file is created. The harness records the request, and the test looks only at the
    // path handed over.
    const std::string file = (fs::path(h_.data_dir()) / "upload.bin").string();
    Json::Value p;
    p["transmit_id"] = 1;
    p["file_path"] = file;
    p["token"] = "t";
    p["md5_size"] = "m";
    p["resource_id"] = "r";
    p["thumb_remote_url"] = "u";
    CallResult r = h_.call("net_ext_do_upload_resource", Json::FastWriter().write(p));
    EXPECT_FALSE(r.replied);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "UploadResource");
    EXPECT_EQ(r.transfers[0].task_id, 1);
    EXPECT_EQ(r.transfers[0].path, file);
    EXPECT_EQ(r.transfers[0].token, "t");
    // The resource_id and md5_size sent above do not show up in these fields of an upload's
    // record, though md5_size is still checked for its type, as the refusals below show.
    EXPECT_EQ(r.transfers[0].resource, "");
    EXPECT_EQ(r.transfers[0].md5, "");
    r = h_.transfers().complete(0, "OK");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_TRUE(r.flag);
    // Compared as text and not as JSON, which also pins the indentation, the key order and the
    // final newline.
    EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    EXPECT_EQ(r.reply_thread, "ui");

    h_.call("net_ext_do_upload_resource", "{}");
    EXPECT_EQ(h_.transfers().pending().at(0).task_id, 0);  // absent: 0
    // The code goes through to the page but the message does not: desc becomes "failed". The
    // update download differs and passes its message on.
    r = h_.transfers().complete(903075, "没有找到资源文件。");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"failed","ec":903075})"));

    struct Refusal {
        const char* text;
        std::string desc;
    };
    // The first two expected texts come from making jsoncpp fail in the same conversion, so they
    // follow the library's own wording. The third input is not JSON and gets the fixed text. All
    // three answer with ec 87 and start no transfer.
    const Refusal refusals[] = {
        {R"({"transmit_id":"1"})", ExceptionText([] { (void)Json::Value("1").asInt(); })},
        {R"({"transmit_id":1,"md5_size":{}})", ExceptionText([] { (void)Json::Value(Json::objectValue).asString(); })},
        {"x", "错误的输入参数"},
    };
    for (const Refusal& c : refusals) {
        r = h_.call("net_ext_do_upload_resource", c.text);
        EXPECT_EQ(r.reply_count, 1) << c.text;
        Json::Value expected;
        expected["desc"] = c.desc;
        expected["ec"] = 87;
        EXPECT_EQ(r.json, expected) << c.text;
        EXPECT_TRUE(r.transfers.empty());
    }

    r = h_.call("net_ext_do_download_resource", R"({"md5_size":"abc123","token":"t"})");
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "DownloadResource");
    EXPECT_EQ(r.transfers[0].resource, "abc123");
    EXPECT_EQ(r.transfers[0].token, "t");
    // The path the transfer reports is not passed to the page; desc is plain "OK".
    r = h_.transfers().complete(0, "/somewhere/abc123");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    h_.call("net_ext_do_download_resource", R"({"md5_size":"../x"})");
    // Each code needs a pending download of its own. The call just above serves 404, and the
    // second round sends another for -4.
    for (int32_t code : {404, -4}) {
        if (code == -4) h_.call("net_ext_do_download_resource", R"({"md5_size":"../x"})");
        r = h_.transfers().complete(code, "");
        EXPECT_FALSE(r.flag);
        Json::Value expected;
        expected["desc"] = "failed";
        expected["ec"] = code;
        EXPECT_EQ(r.json, expected);
    }

    // The browser's UI thread is gone: answered at once, as an aborted transfer.
    h_.transfers().set_refused(true);
    for (const char* name : {"net_ext_do_upload_resource", "net_ext_do_download_resource", "net_ext_query_update",
                             "net_ext_download_update"}) {
        r = h_.call(name, "{}");
        EXPECT_EQ(r.reply_count, 1) << name;
        EXPECT_EQ(r.json, parse(R"({"desc":"failed","ec":-3})")) << name;
    }
}

TEST_F(OsTransfersTest, UpdateQueryAnswers) {
    CallResult r = h_.call("net_ext_query_update", R"({"token":"tk"})");
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "QueryUpdate");
    EXPECT_EQ(r.transfers[0].token, "tk");
    r = h_.transfers().complete(0, R"({"v":"2"})");
    EXPECT_TRUE(r.flag);
    // The body is parsed and nested under "data" as an object, not passed on as a string.
    EXPECT_EQ(r.json, parse(R"({"data":{"v":"2"},"desc":"OK","ec":0})"));

    Json::Value what_the_reader_makes;
    // Text that is not JSON does not count as a failure here. The expected data is whatever the
    // bridge's own parser leaves for it, so the test does not fix that value by hand.
    bridge::ParseJson("not json", what_the_reader_makes);
    const std::string bad_utf8 = "{\"v\":\"\xff\xfe\"}";
    struct Case {
        int32_t code;
        std::string body;
        bool flag;
        Json::Value expected;
    };
    // An empty body gives null data and still succeeds. 2000 nested arrays are what the parser
    // gives up on, with ec 1. In the bad UTF-8 case each of the two bytes ff and fe becomes one
    // U+FFFD (ef bf bd). With a nonzero code the body is ignored and the code becomes ec.
    const std::vector<Case> cases = {
        {0, "", true, parse(R"({"data":null,"desc":"OK","ec":0})")},
        {0, "not json", true, [&] {
             Json::Value v = parse(R"({"desc":"OK","ec":0})");
             v["data"] = what_the_reader_makes;
             return v;
         }()},
        {0, std::string(2000, '[') + std::string(2000, ']'), false,
         parse(R"({"desc":"服务器返回了无法解析的数据。","ec":1})")},
        {0, bad_utf8, true, parse("{\"data\":{\"v\":\"\xef\xbf\xbd\xef\xbf\xbd\"},\"desc\":\"OK\",\"ec\":0}")},
        {-105, "whatever", false, parse(R"({"desc":"failed","ec":-105})")},
        {-8, "", false, parse(R"({"desc":"failed","ec":-8})")},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters, since one body is 4000 brackets long.
        SCOPED_TRACE(c.body.substr(0, 20));
        h_.call("net_ext_query_update", "{}");
        EXPECT_EQ(h_.transfers().pending().at(0).token, "");
        r = h_.transfers().complete(c.code, c.body);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(r.json, c.expected) << r.text;
    }
}

TEST_F(OsTransfersTest, UpdateDownloadEnds) {
    const std::string url = "http://127.0.0.1:9/pkg/setup-1.exe";
    const std::string bytes = "installer of version 2";
    const std::string md5 = CMD5Checksum::GetMD5(bytes);
    const std::string path = PutInstaller(url, md5, bytes);

    CallResult r = h_.call("net_ext_download_update", UpdateParams(url, Lower(md5)));
    EXPECT_FALSE(r.replied);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "DownloadUpdate");
    EXPECT_EQ(r.transfers[0].url, url);
    EXPECT_EQ(r.transfers[0].md5, Lower(md5));
    EXPECT_TRUE(r.transfers[0].has_progress);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "SetUpdateDownload");

    // Progress goes to the main window and not to the page: the call stays unanswered until the
    // transfer completes.
    r = h_.transfers().progress(10, 100);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "PostUpdateProgress");
    EXPECT_EQ(r.window_ops[0].args, parse(R"({"cur":10,"total":100})"));
    EXPECT_EQ(r.window_ops[0].thread, "browser-ui");
    EXPECT_FALSE(r.replied);

    // Verified: MD5 in the other letter case, the statistic stored on the file loop.
    r = h_.transfers().complete(0, path);
    EXPECT_TRUE(r.flag);
    Json::Value expected;
    // On success desc carries the installer's path, where the attachment transfers answer "OK".
    expected["desc"] = path;
    expected["ec"] = 0;
    EXPECT_EQ(r.json, expected);
    EXPECT_EQ(r.loops_used["browser-file"], 1);
    EXPECT_EQ(TakeStatistics(), std::vector<std::string>{kUpdateStatistic});

    // Already there: answered with the path, no statistic.
    h_.call("net_ext_download_update", UpdateParams(url, md5));
    // This code counts as success and is not shown to the page: ec is 0, as in the first download.
    // The file loop is not used this time.
    r = h_.transfers().complete(996997998, path);
    EXPECT_EQ(r.json, expected);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.loops_used.count("browser-file"), 0u);
    EXPECT_TRUE(TakeStatistics().empty());

    // A mismatch: ec 3, the file stays.
    h_.call("net_ext_download_update", UpdateParams(url, "0123456789abcdef0123456789abcdef"));
    r = h_.transfers().complete(0, path);
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(std::string(R"({"desc":")") + kDamaged + R"(","ec":3})"));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(TakeStatistics().empty());

    // Reported done, but no file there.
    const std::string gone = path + ".gone";
    h_.call("net_ext_download_update", UpdateParams(url, md5));
    // The code is 0, but the file is looked for before success is reported. The answer is ec 2,
    // and the trace names the missing path.
    r = h_.transfers().complete(0, gone);
    EXPECT_NE(r.trace.find("下载成功，但是找不到文件" + gone), std::string::npos) << r.trace;
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"找不到下载的文件。","ec":2})"));

    // A failure passes the layer's code and message.
    h_.call("net_ext_download_update", UpdateParams(url, md5));
    // Unlike the attachment transfers, the message itself becomes desc.
    r = h_.transfers().complete(-3, "cancelled here");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"cancelled here","ec":-3})"));
    EXPECT_TRUE(TakeStatistics().empty());
}

TEST_F(OsTransfersTest, CancelReachesOnlyTheCurrentDownload) {
    // The params are not read, and having no download to cancel is still a success.
    CallResult r = h_.call("net_cancel_download_update", "not even json");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");

    h_.call("net_ext_download_update", UpdateParams("http://127.0.0.1:9/a.exe", "aa"));
    // The second download takes the first one's place as the current one, so the cancel below
    // marks b and leaves a running.
    h_.call("net_ext_download_update", UpdateParams("http://127.0.0.1:9/b.exe", "bb"));
    r = h_.call("net_cancel_download_update", "");
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    auto all = h_.transfers().all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].cancelled);
    EXPECT_TRUE(all[1].cancelled);
    // Both still answer once each.
    EXPECT_EQ(h_.transfers().complete(-2, "a failed").reply_count, 1);
    EXPECT_EQ(h_.transfers().complete(-3, "b cancelled").reply_count, 1);
    r = h_.call("net_cancel_download_update", "");
    EXPECT_TRUE(r.flag);
    EXPECT_TRUE(h_.transfers().pending().empty());
}

TEST_F(OsTransfersTest, ExecuteStartsOnlyAVerifiedInstaller) {
    const std::string url = "http://127.0.0.1:9/pkg/run-me.exe";
    const std::string bytes = "the installer";
    const std::string md5 = CMD5Checksum::GetMD5(bytes);
    // A file left at this path by an earlier run would hide the missing-file case. Removing a file
    // that is not there is no error.
    fs::remove(get_update_installer_path(url, md5));

    CallResult r = h_.call("xutils_execute_run_update", UpdateParams(url, md5));
    EXPECT_FALSE(r.flag);
    // A missing installer and a damaged one share ec 3; only desc tells them apart.
    EXPECT_EQ(r.json, parse(R"({"desc":"系统找不到指定的路径。","ec":3})"));
    EXPECT_TRUE(r.window_ops.empty());

    const std::string path = PutInstaller(url, md5, bytes);
    // Written without the execute bit, so the check after the launch shows that the handler added
    // it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    r = h_.call("xutils_execute_run_update", UpdateParams(url, Lower(md5)));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(r.reply_thread, "ui");
    EXPECT_EQ(r.loops_used["browser-file"], 1);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "RunElevated");
    Json::Value launched;
    launched["program"] = path;
    launched["parameters"] = "/u /autorun";
    launched["show"] = true;
    EXPECT_EQ(r.window_ops[0].args, launched);
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);

    // An empty MD5 is a mismatch like a wrong one, not a request to skip the check.
    for (const std::string& wrong : {std::string("00000000000000000000000000000000"), std::string("")}) {
        r = h_.call("xutils_execute_run_update", UpdateParams(url, wrong));
        // If the path differed, the case would meet a missing file, which also gives ec 3, and
        // would not reach the digest check.
        ASSERT_EQ(get_update_installer_path(url, wrong), path);  // the name comes from the address
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, parse(std::string(R"({"desc":")") + kDamaged + R"(","ec":3})"));
        EXPECT_TRUE(r.window_ops.empty());
    }

    // The installer and its MD5 are right from here on, so the failures come from the launcher.
    // 1223 is passed on as ec with a text of its own, whose trailing space is part of the answer;
    // error 2 below becomes ec 1.
    h_.set_launcher_error(1223);
    r = h_.call("xutils_execute_run_update", UpdateParams(url, md5));
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"执行更新程序发生错误：操作已被用户取消。 ","ec":1223})"));
    h_.set_launcher_error(2);
    r = h_.call("xutils_execute_run_update", UpdateParams(url, md5));
    // Sets the error the launcher reported, so that LastErrorText words the expected desc for the
    // same failure.
    errno = 2;
    Json::Value failed;
    failed["desc"] = LastErrorText("执行更新程序");
    failed["ec"] = 1;
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, failed);
}

}  // namespace
