// The system group's settings, reminder, widget, user-record and application functions, against
// the real settings and user-record stores and the harness's recording window and transfers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "model/model_instance.h"
#include "platform/image_codec.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/test_pictures.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;
using bridge_test::RecordedMessage;

using bridge_test::parse;

// Builds the complete refusal. Since the tests compare whole objects, a stray member such as
// "data" in an answer fails them as well.
Json::Value fail(const std::string& desc, int code) {
    Json::Value v;
    v["desc"] = desc;
    v["ec"] = code;
    return v;
}

const Json::Value kOk = parse(R"({"desc":"OK","ec":0})");

// The settings and the user record are the real, process-wide stores, so values outlive a test;
// SetUp and TearDown bring back the settings that matter here. The harness stands in for the rest:
// it notes the messages and window operations of each call in its CallResult, and holds transfers
// until a test completes them by hand.
class OsSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings these tests change, back to known values.
        for (const char* key : {"locked", "autorun", "autorun_tray", "use_template"}) config().set(key, "0");
        config().set("show_deskwidget", "0");
        // SetOptsDataFolder stores another folder. TearDown also runs after a failed ASSERT, so
        // the old one comes back in that case too.
        data_dir_ = config().get("user_data_dir");
    }
    void TearDown() override { config().set("user_data_dir", data_dir_); }

    static AppConfig& config() { return AppConfig::instance(); }
    // A settings file that does not exist yet reads as empty text, so before-and-after comparisons
    // also work when nothing has been saved.
    std::string settings_text() const {
        const std::string path = config().get_settings_file_path();
        return fs::exists(path) ? kesto::test::read_file(path) : "";
    }
    // Returns the first message of that name, or null. The pointer leads into r.messages, so the
    // CallResult has to be a named variable that outlives it.
    const RecordedMessage* message(const CallResult& r, const std::string& name) {
        for (const RecordedMessage& m : r.messages)
            if (m.name == name) return &m;
        return nullptr;
    }

    BridgeHarness h_{{bridge::RegisterOsFunctions}};
    kesto::test::TempDir dir_;
    std::string data_dir_;
};

// The function takes no parameters, so even text that is not JSON succeeds. Switches are reported
// as booleans, and an empty value is read differently by key: "show_deskwidget" counts as on
// unless it is "0", while an empty "locked" counts as off.
TEST_F(OsSettingsTest, GetOpts) {
    struct Case {
        const char* show;
        bool reported;
    };
    for (const Case& c : {Case{"", true}, Case{"2", true}, Case{"0", false}, Case{"1", true}}) {
        config().value_ref("show_deskwidget") = c.show;
        config().value_ref("locked") = "";
        config().value_ref("log_level") = "warn";
        config().value_ref("use_template") = "1";
        CallResult r = h_.call("utils_get_opts", "not json");
        ASSERT_TRUE(r.flag);
        EXPECT_EQ(r.json["ec"], 0);
        EXPECT_EQ(r.json["desc"], "OK");
        const Json::Value& data = r.json["data"];
        EXPECT_EQ(data["show_deskwidget"].asBool(), c.reported) << c.show;
        EXPECT_EQ(data["locked"], false);
        EXPECT_EQ(data["use_template"], true);
        EXPECT_EQ(data["autorun"], false);
        EXPECT_EQ(data["autorun_tray"], false);
        EXPECT_EQ(data["log_level"], "warn");
        EXPECT_EQ(data["user_data_dir"], data_dir_);
        // The seven members are the ones checked above, so an option added to the answer needs
        // this count changed.
        EXPECT_EQ(data.size(), 7u);
        EXPECT_FALSE(data.isMember("novice_guide"));
    }
    config().value_ref("show_deskwidget") = "0";
    config().value_ref("use_template") = "0";
}

// A call with several of the switch keys applies one of them, and the choice follows the
// function's own order, not the order in the text. Accepted values are stored as "1" or "0" by way
// of "osTaskThread"; refusals leave the stored value alone.
TEST_F(OsSettingsTest, SetOptsSwitches) {
    // The first of the four keys wins; only it changes.
    CallResult both = h_.call("utils_set_opts", R"({"autorun":true,"locked":false})");
    EXPECT_TRUE(both.flag);
    EXPECT_EQ(both.json, kOk);
    EXPECT_EQ(both.loops_used["osTaskThread"], 1);
    EXPECT_EQ(both.reply_thread, "ui");
    EXPECT_EQ(config().get("locked"), "0");
    // "autorun" stands first in the text and asks for true, yet stays "0", which shows that
    // "locked" was the key applied. "locked" itself was "0" already, so its own check could not
    // tell.
    EXPECT_EQ(config().get("autorun"), "0");
    EXPECT_EQ(h_.call("utils_set_opts", R"({"locked":true})").json, kOk);
    EXPECT_EQ(config().get("locked"), "1");

    EXPECT_EQ(h_.call("utils_set_opts", R"({"use_template":true})").json, kOk);
    EXPECT_EQ(config().get("use_template"), "1");
    EXPECT_EQ(h_.call("utils_set_opts", R"({"use_template":false})").json, kOk);
    EXPECT_EQ(config().get("use_template"), "0");

    CallResult none = h_.call("utils_set_opts", R"({"foo":1})");
    EXPECT_FALSE(none.flag);
    EXPECT_EQ(none.json, fail("没有发现有效的设置项，请检查参数是否正确。", 1));
    // An object without a known key is turned down before a task is posted.
    EXPECT_EQ(none.loops_used.count("osTaskThread"), 0u);

    CallResult bad = h_.call("utils_set_opts", R"({"locked":"1"})");
    // The expected text is taken from jsoncpp by making the same failing conversion, a string read
    // as a boolean, so it follows the library's wording instead of a copy of it.
    EXPECT_EQ(bad.json, fail(ExceptionText([] { (void)Json::Value("1").asBool(); }), 87));
    // Still the "1" from the accepted call above.
    EXPECT_EQ(config().get("locked"), "1");
    EXPECT_EQ(h_.call("utils_set_opts", "not json").json, fail("错误的输入参数", 87));
}

// A setting whose save fails must change neither the file nor the value in use, and must not slip
// into the file with a later save.
TEST_F(OsSettingsTest, SetOptsOnAFullDisk) {
    // Starting from "1" gives the file content to compare with, and makes the refused false a real
    // change.
    ASSERT_EQ(h_.call("utils_set_opts", R"({"locked":true})").json, kOk);
    const std::string before = settings_text();
    CallResult r;
    {
        // With at most 8 bytes per file the settings cannot be written. The limit ends with the
        // braces, because the saves further down have to succeed.
        kesto::test::ScopedFileSizeLimit full(8);
        // Without a working limit the save would go through and the test would prove nothing, so
        // it stops here.
        ASSERT_TRUE(full.active());
        r = h_.call("utils_set_opts", R"({"locked":false})");
    }
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, fail("在写入配置文件时发生了某些错误。", 1));
    EXPECT_EQ(settings_text(), before);  // what the next start reads: still locked
    EXPECT_EQ(config().get("locked"), "1");  // the refused value is not in effect
    // With room again, another setting's save does not carry the refused one along.
    EXPECT_EQ(h_.call("utils_set_opts", R"({"use_template":false})").json, kOk);
    // The search text has blanks around the colon, as the styled JSON writer prints it; a change
    // to compact output would break these checks though the settings were right.
    EXPECT_NE(settings_text().find("\"locked\" : \"1\""), std::string::npos) << settings_text();
    EXPECT_NE(settings_text().find("\"use_template\" : \"0\""), std::string::npos) << settings_text();
    // Asked again with room, the setting reaches the file.
    EXPECT_EQ(h_.call("utils_set_opts", R"({"locked":false})").json, kOk);
    EXPECT_NE(settings_text().find("\"locked\" : \"0\""), std::string::npos) << settings_text();
}

// Covers the file only: the old record must survive a failed save byte for byte. What happens to
// the record in memory is checked in SetUserInfoThatCannotBeSaved.
TEST_F(OsSettingsTest, SetUserInfoOnAFullDisk) {
    ASSERT_EQ(h_.call("utils_set_user_info", R"({"user_id":7,"access_token":"kept"})").json, kOk);
    const std::string before = kesto::test::read_file(UserInfoStore::path());
    CallResult r;
    {
        kesto::test::ScopedFileSizeLimit full(8);
        ASSERT_TRUE(full.active());
        r = h_.call("utils_set_user_info", R"({"user_id":9,"access_token":"lost"})");
    }
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, fail("在写入配置文件时发生了某些错误。", 1));
    EXPECT_EQ(kesto::test::read_file(UserInfoStore::path()), before);
}

// The widget key takes a path of its own. The switch follows the request in each case, while
// storing depends on "no_save", on being signed in and on whether "use_template" is sent along.
// The steps build on each other: each starts with the switch as the last one left it.
TEST_F(OsSettingsTest, SetOptsDeskWidget) {
    // No-save (whatever its value): the switch and the message at once, nothing stored or written.
    const std::string file_before = settings_text();
    CallResult no_save = h_.call("utils_set_opts", R"({"show_deskwidget":true,"no_save":false})");
    EXPECT_EQ(no_save.json, kOk);
    EXPECT_TRUE(h_.widget_switch());
    const RecordedMessage* shown = message(no_save, "UM_SHOW_DESKWIDGET");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->target, bridge::Target::kDeskWidget);
    EXPECT_EQ(shown->wparam.integer, 1);
    EXPECT_EQ(shown->lparam.integer, 0);
    EXPECT_EQ(shown->thread, "ui");
    EXPECT_EQ(config().get("show_deskwidget"), "0");
    EXPECT_EQ(settings_text(), file_before);

    // Signed out: the switch follows, nothing is stored, no message.
    h_.set_signed_in(false);
    CallResult out = h_.call("utils_set_opts", R"({"show_deskwidget":false})");
    EXPECT_EQ(out.json, kOk);
    EXPECT_FALSE(h_.widget_switch());
    EXPECT_TRUE(out.messages.empty());
    // Before this the stored value was already "0", the value being asked for, so a store by
    // mistake would not have shown. With "1" in place it would.
    config().value_ref("show_deskwidget") = "1";
    h_.call("utils_set_opts", R"({"show_deskwidget":false})");
    EXPECT_EQ(config().get("show_deskwidget"), "1");

    // Signed in: stored.
    h_.set_signed_in(true);
    CallResult in = h_.call("utils_set_opts", R"({"show_deskwidget":false})");
    EXPECT_EQ(in.json, kOk);
    EXPECT_EQ(config().get("show_deskwidget"), "0");
    // The switch is only touched when it shows the other state.
    EXPECT_TRUE(in.window_ops.empty());

    // Both keys: the switch for the widget, the template setting stored.
    CallResult two = h_.call("utils_set_opts", R"({"show_deskwidget":true,"use_template":true})");
    EXPECT_EQ(two.json, kOk);
    EXPECT_TRUE(h_.widget_switch());
    EXPECT_EQ(config().get("use_template"), "1");
    // Although signed in and asked for true, the stored widget setting stays "0": next to
    // "use_template" the widget key only moves the switch.
    EXPECT_EQ(config().get("show_deskwidget"), "0");
    h_.set_signed_in(false);
}

// A folder is accepted only if it is absolute, is not the root and can be created and written.
// Each refusal gives the same answer and leaves the old folder in effect.
TEST_F(OsSettingsTest, SetOptsDataFolder) {
    const Json::Value refused = fail("新保存路径无法创建或无法写入", 1);
    kesto::test::write_file(dir_ / "file", "x");
    // Besides relative, empty and root paths, "/.." comes down to the root, "file" is a regular
    // file and "file/below" would need it to be a folder. The others carry a zero byte, a single
    // name of 1,048,576 characters, and a name of 300 bytes where common Linux file systems allow
    // 255.
    const std::vector<std::string> bad = {
        "rel/dir", "", "/", "/..", (dir_ / "file").string(), (dir_ / "file/below").string(),
        (dir_ / "nul").string() + std::string(1, '\0') + "x", "/" + std::string(1 << 20, 'a'),
        (dir_ / "a\nb").string() + "/" + std::string(300, 'b')};
    for (const std::string& folder : bad) {
        Json::Value params;
        params["user_data_dir"] = folder;
        // The JSON writer escapes the zero byte and the line feed, so the function receives the
        // folder exactly as listed.
        CallResult r = h_.call("utils_set_opts", params.toStyledString());
        EXPECT_FALSE(r.flag) << folder.substr(0, 60);
        EXPECT_EQ(r.json, refused) << folder.substr(0, 60);
        EXPECT_EQ(config().get("user_data_dir"), data_dir_);
    }
    // Root may write regardless of permission bits, so as root the folder would be accepted and
    // this case is left out.
    if (::geteuid() != 0) {
        fs::create_directories(dir_ / "ro");
        fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        CallResult r = h_.call("utils_set_opts", R"({"user_data_dir":")" + (dir_ / "ro").string() + "\"}");
        EXPECT_EQ(r.json, refused);
    }
    // A new folder is created and stored as the page wrote it.
    const std::string fresh = (dir_ / "新的/data").string();
    Json::Value params;
    params["user_data_dir"] = fresh;
    CallResult ok = h_.call("utils_set_opts", params.toStyledString());
    EXPECT_EQ(ok.json, kOk);
    // Neither of the two levels existed before, so missing parents are created as well.
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(config().get("user_data_dir"), fresh);
    EXPECT_EQ(h_.call("utils_get_opts", "").json["data"]["user_data_dir"], fresh);
}

// Missing members of a reminder become empty strings and the message still goes out with show set
// to 1, but a member of a type that cannot be read as text refuses the whole call.
TEST_F(OsSettingsTest, NoticeAndWidget) {
    CallResult empty = h_.call("xutils_notice_todo", "{}");
    EXPECT_EQ(empty.json, kOk);
    ASSERT_EQ(empty.messages.size(), 1u);
    const RecordedMessage& m = empty.messages[0];
    EXPECT_EQ(m.name, "UM_ADD_NOTICE");
    EXPECT_EQ(m.target, bridge::Target::kMainWindow);
    EXPECT_EQ(m.wparam.notice.id, u"");
    EXPECT_EQ(m.wparam.notice.title, u"");
    EXPECT_EQ(m.wparam.notice.time, u"");
    EXPECT_EQ(m.wparam.notice.icon_id, u"");
    EXPECT_EQ(m.wparam.notice.show, 1);
    EXPECT_EQ(m.lparam.integer, 0);

    Json::Value big;
    big["id"] = "t1";
    big["title"] = std::string(1 << 20, 'x');
    big["time"] = "12:00";
    CallResult full = h_.call("xutils_notice_todo", big.toStyledString());
    ASSERT_EQ(full.messages.size(), 1u);
    EXPECT_EQ(full.messages[0].wparam.notice.id, u"t1");
    // The title is counted in UTF-16 units. Each "x" takes one, so the 1,048,576 bytes sent come
    // out as the same number, with nothing cut off.
    EXPECT_EQ(full.messages[0].wparam.notice.title.size(), size_t{1} << 20);
    EXPECT_EQ(full.messages[0].wparam.notice.time, u"12:00");
    // Invalid UTF-8 still posts what the converter makes of it.
    CallResult odd = h_.call("xutils_notice_todo", "{\"title\":\"a\xff\xfe\"}");
    EXPECT_EQ(odd.json, kOk);
    EXPECT_EQ(odd.messages.size(), 1u);
    CallResult refused = h_.call("xutils_notice_todo", R"({"title":{}})");
    EXPECT_EQ(refused.json["ec"], 87);
    EXPECT_TRUE(refused.messages.empty());

    // A missing "visible" counts as false: "{}" posts the message with 0 instead of being refused.
    for (const auto& [params, wparam] : std::vector<std::pair<std::string, int>>{{R"({"visible":true})", 1}, {"{}", 0}}) {
        CallResult r = h_.call("xutils_show_desktop_widget", params);
        EXPECT_EQ(r.json, kOk);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].name, "UM_ACTIVATE_DESKWIDGET");
        EXPECT_EQ(r.messages[0].target, bridge::Target::kDeskWidget);
        EXPECT_EQ(r.messages[0].wparam.integer, wparam);
        EXPECT_EQ(r.messages[0].lparam.integer, 0);
    }
    // Text that does not parse is different from "{}" and posts nothing.
    EXPECT_TRUE(h_.call("xutils_show_desktop_widget", "not json").messages.empty());
}

// The record is put straight into the store, so the answer shows that the function reads the same
// store, and passes on the record unchanged.
TEST_F(OsSettingsTest, GetUserInfo) {
    const Json::Value record = parse(R"({"user_id":5,"nickname":"小明","access_token":"t"})");
    ASSERT_TRUE(UserInfoStore::set(record));
    CallResult r = h_.call("utils_get_user_info", "not json");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], record);
    EXPECT_EQ(r.json["desc"], "OK");
    EXPECT_EQ(r.json["ec"], 0);
    // A call leaves two trace entries, one with the parameters as received and one for its
    // callback.
    EXPECT_NE(r.trace.find(",utils_get_user_info,not json"), std::string::npos);
    EXPECT_NE(r.trace.find(",utils_get_user_info-callback,"), std::string::npos);
}

// A new record is stored, the widget is told and the page is answered, all without waiting for the
// avatar. The download runs as a recorded transfer that the test ends by hand, and only a
// successful end produces the two scaled copies.
TEST_F(OsSettingsTest, SetUserInfoWithAvatar) {
    // An array parses but is not an object. Its text ends in "1", unlike the one for input that
    // does not parse.
    EXPECT_EQ(h_.call("utils_set_user_info", "[]").json, fail("输入参数格式有误1", 87));
    EXPECT_EQ(h_.call("utils_set_user_info", "x").json, fail("输入参数格式有误", 87));

    const std::string avatar = config().get_avatar_path();
    const fs::path folder = fs::path(avatar).parent_path();
    // Removing the folder makes the function create it again, since the download needs somewhere
    // to put its file.
    fs::remove_all(folder);
    // The harness records the transfer instead of sending it, so nothing has to listen at this
    // address.
    const Json::Value record = parse(R"({"user_id":7,"avatar":"http://127.0.0.1:1/a.png"})");
    CallResult r = h_.call("utils_set_user_info", record.toStyledString());
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, kOk);
    EXPECT_EQ(r.reply_thread, "ui");
    EXPECT_EQ(UserInfoStore::get(), record);
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "Download");
    EXPECT_EQ(r.transfers[0].path, avatar);
    EXPECT_EQ(r.transfers[0].url, "http://127.0.0.1:1/a.png");
    EXPECT_EQ(r.transfers[0].token, "");
    EXPECT_EQ(r.transfers[0].thread, "osTaskThread");
    const RecordedMessage* changed = message(r, "UM_DESKWIDGET_USER_CHANGED");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->target, bridge::Target::kDeskWidget);
    EXPECT_EQ(changed->wparam.integer, 0);
    EXPECT_EQ(changed->lparam.integer, 0);

    // The answer went out before the download ended; on success the two copies follow.
    kesto::test::write_file(avatar, bridge_test::PngBytes(120, 90));
    CallResult done = h_.transfers().complete(0, avatar);
    // The page had its answer when the record was stored; the end of the download must not send a
    // second one.
    EXPECT_FALSE(done.replied);
    for (int size : {46, 58}) {
        const std::string copy = (folder / ("avatar_" + std::to_string(size) + "_" + std::to_string(size) + ".png")).string();
        auto image = platform::DecodeImageFile(copy);
        ASSERT_NE(image, nullptr) << copy;
        EXPECT_EQ(image->width, size);
        EXPECT_EQ(image->height, size);
    }

    // A failed download makes no copies.
    fs::remove(folder / "avatar_46_46.png");
    h_.call("utils_set_user_info", record.toStyledString());
    h_.transfers().complete(404, "");
    EXPECT_FALSE(fs::exists(folder / "avatar_46_46.png"));

    // No address, an empty one or one of another type: no download, the files stay.
    for (const char* text : {R"({"user_id":7})", R"({"user_id":7,"avatar":""})", R"({"user_id":7,"avatar":{}})",
                             R"({"user_id":7,"avatar":5})"}) {
        CallResult without = h_.call("utils_set_user_info", text);
        EXPECT_EQ(without.json, kOk) << text;
        EXPECT_TRUE(without.transfers.empty()) << text;
        EXPECT_NE(message(without, "UM_DESKWIDGET_USER_CHANGED"), nullptr);
        EXPECT_TRUE(fs::exists(avatar));
        EXPECT_TRUE(fs::exists(folder / "avatar_58_58.png"));
    }
    // Counts over all the calls above: both downloads were completed and none of the records
    // without an address left one waiting.
    EXPECT_TRUE(h_.transfers().pending().empty());
}

TEST_F(OsSettingsTest, SetUserInfoThatCannotBeSaved) {
    // A full disk: the save of "user.json" fails, the record is still replaced.
    const Json::Value record = parse(R"({"user_id":8,"nickname":"n"})");
    CallResult r;
    {
        kesto::test::ScopedFileSizeLimit full(8);
        ASSERT_TRUE(full.active());
        r = h_.call("utils_set_user_info", record.toStyledString());
    }
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, fail("在写入配置文件时发生了某些错误。", 1));
    // Unlike a refused setting, the new record takes effect in memory even though the answer is a
    // failure, so memory and file differ after such a call.
    EXPECT_EQ(UserInfoStore::get(), record);
    // The widget is told as well, to match the record now in memory; a failure with code 1
    // therefore does not mean that nothing happened.
    EXPECT_NE(message(r, "UM_DESKWIDGET_USER_CHANGED"), nullptr);
}

// The store accepts any JSON object, so code that reads a record has to cope with members of any
// type. Size alone is no reason to refuse one, but nesting depth is, because the parser stops
// there.
TEST_F(OsSettingsTest, UserRecordsOfAnyShape) {
    // Members of the wrong type are stored as given; the token getter counts them as absent.
    for (const char* text : {R"({"id":{}})", R"({"nickname":5})", R"({"access_token":[]})", R"({"avatar":{}})"}) {
        CallResult r = h_.call("utils_set_user_info", text);
        EXPECT_EQ(r.json, kOk) << text;
        EXPECT_EQ(UserInfoStore::get(), parse(text));
        EXPECT_TRUE(r.transfers.empty());
        CallResult token = h_.call("xutils_get_access_token", "");
        // None of the four records has a usable token: three lack the member and the fourth holds
        // an array, which gets the same code 3.
        EXPECT_EQ(token.json["ec"], 3) << text;
        EXPECT_EQ(h_.call("utils_get_user_info", "").json["data"], parse(text));
    }
    // A 16 MiB record is stored; nesting beyond the reader's limit is refused with its text.
    Json::Value big;
    big["nickname"] = std::string(16 << 20, 'n');
    // Raises the harness's limit for a call to a minute, for the 16,777,216 characters that have
    // to be written, parsed and saved.
    h_.set_call_bound(std::chrono::seconds(60));
    EXPECT_EQ(h_.call("utils_set_user_info", big.toStyledString()).json, kOk);
    EXPECT_EQ(UserInfoStore::get()["nickname"].asString().size(), size_t{16} << 20);
    // 5000 nested arrays go far beyond jsoncpp's default limit of 1000, and the reader's error
    // must come back as an ordinary refusal.
    std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    CallResult nested = h_.call("utils_set_user_info", deep);
    EXPECT_FALSE(nested.flag);
    EXPECT_EQ(nested.json["ec"], 87);
    EXPECT_FALSE(nested.json["desc"].asString().empty());
    // The store is process-wide, so the huge record is replaced by a small one before other tests
    // load or save it.
    ASSERT_TRUE(UserInfoStore::set(parse(R"({"user_id":1})")));
}

// Signing out gives the same answer and message whether or not someone is signed in. Quitting
// differs from it in the order of message and reply.
TEST_F(OsSettingsTest, SignOutAndApplication) {
    for (bool signed_in : {true, false}) {
        h_.set_signed_in(signed_in);
        CallResult r = h_.call("utils_quit_current_user", "not json");
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, kOk);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].name, "UM_SIGN_OUT");
        EXPECT_EQ(r.messages[0].target, bridge::Target::kMainWindow);
        EXPECT_EQ(r.messages[0].wparam.integer, 0);
        EXPECT_EQ(r.messages[0].lparam.integer, 0);
        // The window's part is asked for at once; the answer follows the model's sign-out.
        EXPECT_GT(r.reply_seq, r.messages[0].seq);
        EXPECT_EQ(r.loops_used.at("noteasio"), 1);
        // After sign-out the model's user id is "-100", not empty. The second pass therefore
        // starts from that id and covers signing out twice.
        EXPECT_EQ(model_instance()->user_id(), "-100");
    }
    h_.set_signed_in(false);

    EXPECT_EQ(h_.call("xutils_get_file_version_of_exe", "x").json,
              parse(R"({"data":"1.0.0.1","desc":"OK","ec":0})"));

    CallResult quit = h_.call("xutils_exit_application", "");
    EXPECT_EQ(quit.json, kOk);
    ASSERT_EQ(quit.messages.size(), 1u);
    EXPECT_EQ(quit.messages[0].name, "UM_QUIT_APP");
    EXPECT_EQ(quit.messages[0].target, bridge::Target::kMainWindow);
    EXPECT_EQ(quit.messages[0].wparam.integer, 0);
    EXPECT_EQ(quit.messages[0].lparam.integer, 0);
    // The reverse of the sign-out above: here the page has its answer before the window is asked
    // to quit.
    EXPECT_LT(quit.reply_seq, quit.messages[0].seq);
}

// The window opens only for a plain file name together with both sizes. Anything with a path in it
// is refused, while negative sizes are passed on as they are.
TEST_F(OsSettingsTest, ThirdPartyBinding) {
    const Json::Value wrong = fail("错误的参数", 87);
    struct Case {
        std::string params;
        bool opens;
    };
    const std::vector<Case> cases = {
        {R"({"html":"a.html","cx":400})", false},
        {R"({"html":"a.html","cx":-1,"cy":-1})", true},
        {R"({"html":"","cx":1,"cy":1})", false},
        {R"({"html":"../x.html","cx":1,"cy":1})", false},
        {R"({"html":"sub/x.html","cx":1,"cy":1})", false},
        {R"({"html":"a\\x.html","cx":1,"cy":1})", false},
        {R"({"html":"..","cx":1,"cy":1})", false},
        {R"({"html":"a\u0000.html","cx":1,"cy":1})", false},
        {R"({"html":")" + std::string(64 << 10, 'h') + R"(","cx":1,"cy":1})", false},
    };
    for (const Case& c : cases) {
        CallResult r = h_.call("utils_thirdparty_qq_wechat_binding", c.params);
        SCOPED_TRACE(c.params.substr(0, 60));
        if (c.opens) {
            EXPECT_TRUE(r.flag);
            EXPECT_EQ(r.json, kOk);
            ASSERT_EQ(r.window_ops.size(), 1u);
            EXPECT_EQ(r.window_ops[0].name, "OpenThirdPartyLogin");
            EXPECT_EQ(r.window_ops[0].args, parse(R"({"html":"a.html","cx":-1,"cy":-1})"));
        } else {
            EXPECT_FALSE(r.flag);
            EXPECT_EQ(r.json, wrong);
            EXPECT_TRUE(r.window_ops.empty());
        }
    }
    CallResult text_cx = h_.call("utils_thirdparty_qq_wechat_binding", R"({"cx":"4"})");
    // "html" and "cy" are missing too, yet the answer is the conversion error: a "cx" of the wrong
    // type is noticed before missing members are reported.
    EXPECT_EQ(text_cx.json, fail(ExceptionText([] { (void)Json::Value("4").asInt(); }), 87));
    EXPECT_EQ(h_.call("utils_thirdparty_qq_wechat_binding", "not json").json, fail("错误的输入参数", 87));
}

}  // namespace
