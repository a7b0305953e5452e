// The login window's 14 page functions and the QQ/WeChat window's 9, each window its own host:
// replies, the messages they post, the windows' own operations, and bad input over all of them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/config/user_info_store.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/sys_util.h"
#include "bridge/login_group.h"
#include "bridge/params.h"
#include "model/statistics_db.h"
#include "tests/support/file_faults.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::RecordedMessage;
using OwnWindow = BridgeHarness::OwnWindow;

using bridge_test::parse;

// The whole reply expected of a refused call. It has no "data" member, so comparing with it also
// shows that the reply carries none.
Json::Value fail(const std::string& desc, int ec) {
    Json::Value v;
    v["desc"] = desc;
    v["ec"] = ec;
    return v;
}

const Json::Value kOk = parse(R"({"desc":"OK","ec":0})");

// Works on a copy of kOk, which stays the bare reply of functions that return no data.
Json::Value ok_data(const Json::Value& data) {
    Json::Value v = kOk;
    v["data"] = data;
    return v;
}

// The memos of the stored usage events named `id`, read through a connection of the test's own.
std::vector<std::string> stored_events(const std::string& id) {
    // The path is put together from the same directory and file name that the application uses, so
    // the test reads the file on disk and not the state of an open store.
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + Kesto::StatisticsDB::kFileName;
    std::vector<std::string> memos;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // If the table does not exist yet, prepare fails and the list stays empty, which a caller
        // sees in the same way as no stored event.
        if (sqlite3_prepare_v2(db, "SELECT stat_memo FROM statistics WHERE stat_id = ?", -1, &st, nullptr) ==
            SQLITE_OK) {
            // SQLITE_TRANSIENT makes SQLite copy the id, so the binding does not depend on how
            // long the string lives.
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                memos.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        // Finalizing comes before closing, as sqlite3_close refuses a connection that still has
        // statements. After a failed prepare st is null, which finalize accepts.
        sqlite3_finalize(st);
    }
    // Runs after a failed open as well, because sqlite3_open usually hands back a connection even
    // then.
    sqlite3_close(db);
    return memos;
}

// Every call answers once on the UI thread and writes no trace line of the frame.
CallResult checked(BridgeHarness& h, const std::string& name, const std::string& params) {
    // The checks below are EXPECTs, so the result is returned even when one fails and the calling
    // test goes on with its own checks.
    CallResult r = h.call(name, params);
    EXPECT_EQ(r.reply_count, 1) << name << " " << params.substr(0, 80);
    EXPECT_EQ(r.reply_thread, "ui") << name;
    EXPECT_EQ(r.trace.find("=========="), std::string::npos) << name;
    // A successful reply must also say "OK". A refused one is left to the caller, as its text
    // differs by function.
    if (r.flag) {
        EXPECT_EQ(r.json["desc"], "OK") << name;
    }
    return r;
}

// Fixture for the functions of the login window. Calls go through checked(), so each test also
// gets the checks on reply count and thread without repeating them.
class LoginGroupTest : public ::testing::Test {
protected:
    // Sets the kind alone; the scene number is left at its default, which IdentityAndSign expects
    // to be 0.
    void SetUp() override { h_.set_own_window(OwnWindow::kLogin); }
    CallResult call(const std::string& name, const std::string& params) { return checked(h_, name, params); }

    // The outer braces build the harness, the inner ones are its list of registrations, here a
    // single one.
    BridgeHarness h_{{bridge::RegisterLoginFunctions}};
};

// Compares names and order together, so adding, dropping or moving a function in the registration
// means changing this list too.
TEST_F(LoginGroupTest, RegistrationOrder) {
    const std::vector<std::string> expected = {
        "utils_make_sign_text",      "utils_get_user_info",    "utils_set_user_info",
        "utils_goto_main",           "xutils_get_device_code", "xutils_get_app_version",
        "xutils_get_appid",          "xutils_get_channel",     "xutils_get_login_scene",
        "utils_kesto_base64_decode", "utils_thirdparty_login_qq_wechat",
        "utils_close_thirdparty_login_qq_wechat_window", "xutils_open_web_link", "xutils_add_statistics"};
    EXPECT_EQ(h_.names(), expected);
}

TEST_F(LoginGroupTest, IdentityAndSign) {
    // The version reply is compared with the version read from the running program, here the test
    // binary, so no version is written into the test.
    const std::string exe = vbase::Utf16ToUtf8(vbase::ModuleFilePath());
    // A missing "text" is still signed and answers OK, while input that is not JSON gets error 87.
    // The login scene is asked with "x", which is not JSON either, and answers all the same
    // because it takes no parameters.
    const struct {
        const char* name;
        const char* params;
        Json::Value reply;
    } cases[] = {
        {"utils_make_sign_text", R"({"text":"abc"})", ok_data("4F95896714DE3E33EF5E72864DFA8437F1B38A2F")},
        {"utils_make_sign_text", "{}", ok_data("C4C10FC803AB2855DA0380A8A195FFA604DDAEE2")},
        {"utils_make_sign_text", "nope", fail("错误的输入参数", 87)},
        {"xutils_get_device_code", "", ok_data(AppIdentity::get_device_code())},
        {"xutils_get_appid", "", ok_data(AppIdentity::get_appid())},
        {"xutils_get_channel", "", ok_data(AppIdentity::get_channel())},
        {"xutils_get_app_version", "", ok_data(GetFileVersionString(exe, "FileVersion"))},
        {"xutils_get_login_scene", "x", ok_data(0)},
    };
    for (const auto& c : cases) {
        CallResult r = call(c.name, c.params);
        EXPECT_EQ(r.json, c.reply) << c.name << " " << c.params;
        // The success flag and the error code must agree: flag true exactly when "ec" is 0.
        EXPECT_EQ(r.flag, c.reply["ec"] == 0) << c.name;
        EXPECT_TRUE(r.messages.empty()) << c.name;
    }
    // The table compares parsed values and so cannot see layout. This pins the text itself: three
    // spaces of indent, " : " between name and value, and a newline at the end.
    EXPECT_EQ(call("utils_make_sign_text", R"({"text":"abc"})").text,
              "{\n   \"data\" : \"4F95896714DE3E33EF5E72864DFA8437F1B38A2F\",\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    // The table compares the device code with its own getter, so two empty strings would match
    // there. This rules that out.
    EXPECT_FALSE(AppIdentity::get_device_code().empty());
    // The second argument comes back as the login scene, here 3.
    h_.set_own_window(OwnWindow::kLogin, 3);
    EXPECT_EQ(call("xutils_get_login_scene", "").json, ok_data(3));
}

TEST_F(LoginGroupTest, UserRecord) {
    const Json::Value stored = parse(R"({"user_id":5,"nickname":"小明","access_token":"t"})");
    ASSERT_TRUE(UserInfoStore::set(stored));
    // The input is not JSON, yet the record comes back: this function does not look at its
    // parameters.
    EXPECT_EQ(call("utils_get_user_info", "not json").json, ok_data(stored));

    // Balanced brackets, but 2000 levels deep. It gets the same reply as text that is no JSON at
    // all, so deep nesting counts as a parse failure.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // The two replies differ by a final "1": with it, the text parsed but is not an object ("[]",
    // "5"); without it, the text did not parse ("abc", the empty string).
    const struct {
        std::string params;
        Json::Value reply;
    } refused[] = {
        {"[]", fail("输入参数格式有误1", 87)},
        {"5", fail("输入参数格式有误1", 87)},
        {"abc", fail("输入参数格式有误", 87)},
        {"", fail("输入参数格式有误", 87)},
        {deep, fail("输入参数格式有误", 87)},
    };
    for (const auto& c : refused) {
        CallResult r = call("utils_set_user_info", c.params);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, c.reply) << c.params.substr(0, 20);
        EXPECT_TRUE(r.messages.empty());
        // A refused record is answered without any work on "asio", the loop that handles an
        // accepted one.
        EXPECT_EQ(r.loops_used.count("asio"), 0u);
    }
    // Still the record stored at the start, so none of the refusals touched the store.
    EXPECT_EQ(UserInfoStore::get(), stored);

    const Json::Value record = parse(R"({"user_id":7,"avatar":"http://127.0.0.1:1/a.png"})");
    CallResult r = call("utils_set_user_info", record.toStyledString());
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, kOk);
    // An accepted record takes exactly one task on "asio"; the thread of the message below shows
    // that the widget is told from there too.
    EXPECT_EQ(r.loops_used["asio"], 1);
    EXPECT_EQ(UserInfoStore::get(), record);
    EXPECT_TRUE(r.transfers.empty());  // no avatar here
    // An ASSERT, because the lines below index the first message.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].name, "UM_DESKWIDGET_USER_CHANGED");
    EXPECT_EQ(r.messages[0].target, bridge::Target::kDeskWidget);
    EXPECT_EQ(r.messages[0].thread, "asio");
    // Messages and replies share one sequence, so a smaller number means that the widget was told
    // before the page got its answer.
    EXPECT_LT(r.messages[0].seq, r.reply_seq);

    // A full disk: the save of "user.json" fails, the widget is told all the same.
    CallResult failed;
    {
        // The record is 13 bytes even in its shortest form, so it cannot fit into a file limited
        // to 8. The limit ends with the block, before the results are checked.
        kesto::test::ScopedFileSizeLimit full(8);
        // Without an active limit the save would succeed and the checks below would fail for the
        // wrong reason.
        ASSERT_TRUE(full.active());
        failed = call("utils_set_user_info", R"({"user_id":8})");
    }
    EXPECT_FALSE(failed.flag);
    EXPECT_EQ(failed.json, fail("在写入配置文件时发生了某些错误。", 1));
    ASSERT_EQ(failed.messages.size(), 1u);
    EXPECT_EQ(failed.messages[0].name, "UM_DESKWIDGET_USER_CHANGED");
}

TEST_F(LoginGroupTest, GotoMainPostsTheRecordToItsOwnWindow) {
    // Any valid JSON is accepted, not just an object: a record, an array and a bare string are
    // each passed on.
    for (const char* params : {R"({"user_id":9,"first_login":1})", "[1,2]", "\"s\""}) {
        CallResult r = call("utils_goto_main", params);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, kOk);
        ASSERT_EQ(r.messages.size(), 1u) << params;
        EXPECT_EQ(r.messages[0].name, "UM_LOGIN_TO_MAIN");
        EXPECT_EQ(r.messages[0].target, bridge::Target::kOwnWindow);
        // The message carries the parsed value, not the text, so the comparison ignores spacing.
        EXPECT_EQ(r.messages[0].wparam.json, parse(params));
        EXPECT_EQ(r.messages[0].lparam.integer, 0);
    }
    CallResult bad = call("utils_goto_main", "{x");
    EXPECT_EQ(bad.json, fail("错误的输入参数", 87));
    // Text that does not parse must not post anything, or the window would switch without a
    // record.
    EXPECT_TRUE(bad.messages.empty());
}

TEST_F(LoginGroupTest, Base64Decode) {
    // A missing, empty or null "text" gets the same refusal. "aGVs*bG8=" gives "hel" because its
    // first four characters decode to three bytes and the star ends the decoding. "/w==" is the
    // single byte FF, which the reply shows as U+FFFD, the bytes EF BF BD.
    const struct {
        const char* params;
        Json::Value reply;
    } cases[] = {
        {"{}", fail("错误的参数", 87)},
        {R"({"text":""})", fail("错误的参数", 87)},
        {R"({"text":null})", fail("错误的参数", 87)},
        {R"({"text":"aGVsbG8="})", ok_data("hello")},
        {R"({"text":"aGVs*bG8="})", ok_data("hel")},  // decoding stops outside the alphabet
        {R"({"text":"5Lit5paH"})", ok_data("中文")},
        {R"({"text":"/w=="})", ok_data("\xEF\xBF\xBD")},  // a byte that is not UTF-8
        {R"({"text":{}})", Json::Value()},
    };
    for (const auto& c : cases) {
        CallResult r = call("utils_kesto_base64_decode", c.params);
        // A null reply in the table marks the case where just the code is checked: an object given
        // as "text" must fail with 87, whatever the description says.
        if (c.reply.isNull()) {
            EXPECT_FALSE(r.flag);
            EXPECT_EQ(r.json["ec"], 87);
        } else {
            EXPECT_EQ(r.json, c.reply) << c.params;
        }
    }
}

TEST_F(LoginGroupTest, QQWechatWindowRequests) {
    // The four refusals: cx is 0, cy is missing, html is missing, and all of them are missing. No
    // window operation may follow any of them.
    for (const char* params : {R"({"html":"qq.html","cx":0,"cy":300})", R"({"html":"qq.html","cx":400})",
                               R"({"cx":400,"cy":300})", "{}"}) {
        CallResult r = call("utils_thirdparty_login_qq_wechat", params);
        EXPECT_EQ(r.json, fail("错误的参数", 87)) << params;
        EXPECT_TRUE(r.window_ops.empty());
    }
    // A cx of the wrong type is refused with the same code; its description is left unchecked.
    EXPECT_EQ(call("utils_thirdparty_login_qq_wechat", R"({"html":"q","cx":"a","cy":1})").json["ec"], 87);

    // The negative height is accepted and passed on unchanged, so the size check refuses zero but
    // not values below it.
    CallResult open = call("utils_thirdparty_login_qq_wechat", R"({"html":"qq.html","cx":400,"cy":-300})");
    EXPECT_EQ(open.json, kOk);
    ASSERT_EQ(open.window_ops.size(), 1u);
    EXPECT_EQ(open.window_ops[0].name, "OpenQQWechatWindow");
    EXPECT_EQ(open.window_ops[0].args, parse(R"({"html":"qq.html","cx":400,"cy":-300})"));

    // Closing takes no parameters, so text that is not JSON does no harm.
    CallResult close = call("utils_close_thirdparty_login_qq_wechat_window", "garbage");
    EXPECT_EQ(close.json, kOk);
    ASSERT_EQ(close.window_ops.size(), 1u);
    EXPECT_EQ(close.window_ops[0].name, "CloseQQWechatWindow");
}

TEST_F(LoginGroupTest, WebLinksOnlyOfTheWebAndMail) {
    // The scheme decides, in any letter case. "/etc/passwd" and "calc.exe" have none and are not
    // launched. A line break stops a link even if it starts with https, while shell characters do
    // not.
    const struct {
        std::string url;
        bool launched;
    } cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTP://example.org", true},
        {"mailto:a@b.c", true},
        {"/etc/passwd", false},
        {"file:///bin/sh", false},
        {"javascript:alert(1)", false},
        {"calc.exe", false},
        {"smb://host/share", false},
        {"https://a.org/$(touch x)`id`;|&", true},  // no shell ever sees it
        {"https://a.org/\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Json::Value p;
        p["url"] = c.url;
        // The link goes through the JSON writer, so the line break in one of the cases is escaped
        // and reaches the function as part of the link instead of spoiling the JSON.
        CallResult r = call("xutils_open_web_link", p.toStyledString());
        // The reply is OK whether or not the link was launched, so the recorded window operation
        // is what tells the cases apart.
        EXPECT_EQ(r.json, kOk) << c.url;
        if (c.launched) {
            ASSERT_EQ(r.window_ops.size(), 1u) << c.url;
            EXPECT_EQ(r.window_ops[0].name, "OpenWebLink");
            // The link must arrive unchanged, with no escaping or tidying on the way.
            EXPECT_EQ(r.window_ops[0].args, c.url);
        } else {
            EXPECT_TRUE(r.window_ops.empty()) << c.url;
        }
    }
}

TEST_F(LoginGroupTest, StatisticsAnswerBeforeTheEventIsStored) {
    // "asio" is held until the answer has arrived.
    std::mutex mu;
    // The lambda below holds references to these locals, so the worker has to be released and
    // finished before the test returns.
    std::condition_variable cv;
    bool release = false;
    // With wait false this returns while the task is still blocked; waiting for it here would
    // hang, as release is set further down.
    h_.run_on(
        bridge::Loop::kAsio,
        [&] {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [&] { return release; });
        },
        /*wait=*/false);
    // The call must not wait either, since the work it puts on "asio" cannot finish yet.
    auto replies = h_.call_no_wait("xutils_add_statistics", R"({"id":"L1","memo":"登录"})");
    kesto::test::WaitUntil([&] { return replies->load() != 0; });
    // EXPECT and not ASSERT until the worker is released: returning here would leave it waiting on
    // variables that no longer exist.
    EXPECT_EQ(replies->load(), 1);
    // The page has its answer, yet nothing is in the database, so the reply does not mean that the
    // event was saved.
    EXPECT_TRUE(stored_events("L1").empty());
    {
        // Set under the lock that the waiting task holds while it tests the flag, so the wake-up
        // cannot slip in between its test and its wait.
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();
    // Lets the released work finish first; reading the database straight after the notify could
    // come too early.
    h_.settle();
    EXPECT_EQ(stored_events("L1"), std::vector<std::string>{"登录"});
}

// ---- the QQ/WeChat window

class QQWechatGroupTest : public ::testing::Test {
protected:
    // This fixture sets no kind, so each test has to choose one before its first call.
    CallResult call(const std::string& name, const std::string& params) { return checked(h_, name, params); }

    BridgeHarness h_{{bridge::RegisterQQWechatFunctions}};
};

TEST_F(QQWechatGroupTest, KindsAreTestedBeforeParameters) {
    // Error 996 has to win over 87: "not json" and "[[[" would fail as parameters, but in the
    // wrong kind of window they get this reply, the same as valid input does.
    const Json::Value wrong = fail("此接口并非设计用于此场景下工作。", 996);
    const struct {
        OwnWindow kind;
        const char* name;
        const char* params;
    } cases[] = {
        {OwnWindow::kQQWechatBinding, "xutil_qq_wechat_pass_data_to_login", "{}"},
        {OwnWindow::kQQWechatBinding, "xutil_qq_wechat_pass_data_to_login", "not json"},
        {OwnWindow::kQQWechatLogin, "utils_get_user_info", "{}"},
        {OwnWindow::kQQWechatLogin, "xutils_base64_encode", R"({"ori":"a"})"},
        {OwnWindow::kQQWechatLogin, "xutils_base64_encode", R"({"ori":{}})"},
        {OwnWindow::kQQWechatLogin, "xutils_base64_encode", "[[["},
    };
    for (const auto& c : cases) {
        // One harness serves both kinds, so the kind is set anew for each case.
        h_.set_own_window(c.kind);
        CallResult r = call(c.name, c.params);
        EXPECT_FALSE(r.flag) << c.name;
        EXPECT_EQ(r.json, wrong) << c.name << " " << c.params;
        EXPECT_TRUE(r.messages.empty());
        EXPECT_TRUE(r.window_ops.empty());
    }
}

TEST_F(QQWechatGroupTest, Binding) {
    h_.set_own_window(OwnWindow::kQQWechatBinding);
    const Json::Value stored = parse(R"({"user_id":5,"nickname":"n"})");
    ASSERT_TRUE(UserInfoStore::set(stored));
    EXPECT_EQ(call("utils_get_user_info", "").json, ok_data(stored));
    // A missing "ori" encodes like an empty one, to empty text. The number 5 is first turned into
    // the text "5", which gives "NQ==".
    const struct {
        const char* params;
        Json::Value reply;
    } encodes[] = {
        {R"({"ori":""})", ok_data("")},
        {"{}", ok_data("")},
        {R"({"ori":"hello"})", ok_data("aGVsbG8=")},
        {R"({"ori":"中文"})", ok_data("5Lit5paH")},
        {R"({"ori":5})", ok_data("NQ==")},
        {"nope", fail("错误的输入参数", 87)},
    };
    for (const auto& c : encodes) EXPECT_EQ(call("xutils_base64_encode", c.params).json, c.reply) << c.params;
    // An array cannot be turned into text, unlike the number above, so it is refused.
    EXPECT_EQ(call("xutils_base64_encode", R"({"ori":[]})").json["ec"], 87);
}

TEST_F(QQWechatGroupTest, LoginKindPassesTextUnparsed) {
    h_.set_own_window(OwnWindow::kQQWechatLogin);
    // Valid JSON, plain words, nothing at all and bytes that are not UTF-8 must all go through, as
    // this function does not read what it passes on.
    for (const std::string& text : {std::string(R"({"code":"x"})"), std::string("not json at all"), std::string(),
                                   std::string("\xff\xfe bytes")}) {
        CallResult r = call("xutil_qq_wechat_pass_data_to_login", text);
        EXPECT_EQ(r.json, kOk);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].name, "UM_THIRDPARTY_DATA");
        EXPECT_EQ(r.messages[0].target, bridge::Target::kLoginWindow);
        // Compares the bytes, so a repair of the invalid UTF-8 on the way would show up here.
        EXPECT_TRUE(r.messages[0].wparam.text == text);
        EXPECT_EQ(r.messages[0].lparam.integer, 0);
    }
}

TEST_F(QQWechatGroupTest, SharedFunctionsInBothKinds) {
    // These functions must behave alike in both kinds, unlike those in
    // KindsAreTestedBeforeParameters.
    for (OwnWindow kind : {OwnWindow::kQQWechatLogin, OwnWindow::kQQWechatBinding}) {
        h_.set_own_window(kind);
        EXPECT_EQ(call("utils_make_sign_text", R"({"text":"abc"})").json,
                  ok_data("4F95896714DE3E33EF5E72864DFA8437F1B38A2F"));
        EXPECT_EQ(call("xutils_get_device_code", "").json, ok_data(AppIdentity::get_device_code()));
        EXPECT_EQ(call("xutils_get_appid", "").json, ok_data(AppIdentity::get_appid()));
        EXPECT_EQ(call("xutils_get_channel", "").json, ok_data(AppIdentity::get_channel()));

        CallResult close = call("xutil_close_qq_wechat_login_window", "x");
        EXPECT_EQ(close.json, kOk);
        ASSERT_EQ(close.window_ops.size(), 1u);
        EXPECT_EQ(close.window_ops[0].name, "CloseWindow");

        // Statistics are stored on a worker, never by the UI thread (the store may be locked).
        const std::string id = kind == OwnWindow::kQQWechatLogin ? "Q1" : "Q0";
        CallResult stat = call("xutils_add_statistics", R"({"id":")" + id + R"(","memo":"m"})");
        EXPECT_EQ(stat.json, kOk);
        EXPECT_EQ(stat.loops_used["asio"], 1);
        EXPECT_EQ(stored_events(id), std::vector<std::string>{"m"});
        // An id that is an array is refused with the parameter error, in either kind.
        EXPECT_EQ(call("xutils_add_statistics", R"({"id":[]})").json["ec"], 87);
    }
}

}  // namespace
