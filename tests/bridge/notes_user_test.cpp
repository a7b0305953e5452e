// The notes group's first six functions: toast, data folder, resource folder, user, host and
// the window's lines, through the harness against the real model layer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "bridge/frame.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/private_files.h"
#include "tests/bridge/harness.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// A note-loop function of the test: answers with the model's current user.
void CurrentUser(bridge::Call& call) {
    // The user is read inside the posted work, not when the call arrives, so the answer reflects
    // the switches queued on the note loop before it.
    call.Post([] {
        return bridge::Answer{true, bridge::ReplyBuilder()
                                        .DataText(model_instance()->user_id())
                                        .Ec(0)
                                        .Finish()};
    });
}
// Leaves no trace line, so the probe does not add to the traces under test.
const bridge::Row kProbe[] = {{"t_current_user", bridge::Loop::kNoteAsio, bridge::TraceAt::kNone,
                               CurrentUser}};
// Registered after the notes group by the fixtures, so the probe comes last in the list of names.
void RegisterProbe(bridge::Registrar& registrar, bridge::Host& host) {
    bridge::RegisterRows(registrar, host, "Probe", kProbe);
}

using bridge_test::parse;

// Uses the bridge's own writer, so paths and other text with quotes, backslashes or control
// characters become valid JSON.
std::string json_quoted(const std::string& text) {
    std::string out;
    bridge::StyledText::AppendQuoted(out, text);
    return out;
}

class NotesUserTest : public ::testing::Test {
protected:
    NotesUserTest() {
        // The configuration is shared by the whole process and some tests here turn the widget on,
        // so the value is set again for each test.
        AppConfig::instance().set("show_deskwidget", "0");
        EXPECT_EQ(h_.call("set_user_id", R"("10001")").flag, true);
    }

    // The order of the list is the order of registration: the notes group first, then the probe.
    BridgeHarness h_{{bridge::RegisterKestoFunctions, RegisterProbe}};
};

TEST_F(NotesUserTest, RegistersTheRowsInOrderOnTheirLoops) {
    const std::vector<std::string> names = h_.names();
    // Six user functions and the probe, the least for which the range taken below stays inside the
    // list.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"ShowMessageBox", "set_app_data_dir",
                                        "kesto_get_app_resource_dir", "set_user_id", "set_host",
                                        "xutils_showline"}));
    EXPECT_EQ(names.back(), "t_current_user");
    // Empty because nothing is posted: these functions answer straight away, and their reply still
    // arrives on the UI thread.
    const std::map<std::string, int> ui_only;
    // One task on the note loop does the work, and one on the UI loop brings back the answer.
    const std::map<std::string, int> note_loop{{"noteasio", 1}, {"ui", 1}};
    struct Case {
        const char* name;
        std::string params;
        std::map<std::string, int> loops;
        bool traced;
    };
    const Case cases[] = {
        {"ShowMessageBox", R"("x")", ui_only, false},
        {"set_app_data_dir", json_quoted(h_.data_dir()), ui_only, true},
        {"kesto_get_app_resource_dir", "{}", ui_only, true},
        {"set_user_id", R"("10001")", note_loop, true},
        {"set_host", R"({"host":"a.com:443"})", note_loop, true},
        {"xutils_showline", "{}", ui_only, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallResult r = h_.call(c.name, c.params);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        EXPECT_EQ(r.loops_used, c.loops);
        // Compares both ways: a traced function must appear in the trace, and ShowMessageBox must
        // not.
        EXPECT_EQ(r.trace.find(std::string(",") + c.name + ",") != std::string::npos, c.traced)
            << r.trace;
    }
}

TEST_F(NotesUserTest, ShowMessageBoxAnswersTheLiteralAndToastsTheTextAsReceived) {
    CallResult r = h_.call("ShowMessageBox", R"("hello \"you\"")");
    EXPECT_TRUE(r.flag);
    // A fixed text with its own spacing, not the styled writer's output, so it is compared as text
    // and by length.
    EXPECT_EQ(r.text, R"({ "message": "Success." })");
    EXPECT_EQ(r.text.size(), 25u);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "ShowToast");
    // The toast gets the parameter as JSON text, with its outer quotes and backslashes still in
    // place.
    EXPECT_EQ(r.window_ops[0].args, R"("hello \"you\"")");
    EXPECT_EQ(r.trace, "");

    // The bytes FF and FE never occur in UTF-8. The toast is then shown with an empty text, and
    // the call is still answered once.
    r = h_.call("ShowMessageBox", "\"bad \xff\xfe utf-8\"");
    EXPECT_EQ(r.reply_count, 1);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].args, "");
}

// Gives each test a data folder of its own inside a temporary one. The base class has already
// selected its user under the harness's folder, so what happens here concerns the setting and the
// folders.
class DataDirTest : public NotesUserTest {
protected:
    DataDirTest() {
        old_ = (tmp_.path() / "data").string();
        fs::create_directories(old_);
        AppConfig::instance().set_user_data_dir(old_);
    }
    // Runs before the members are destroyed, so the harness can still name its folder, and the
    // shared configuration stops pointing into the temporary folder before that is removed.
    ~DataDirTest() override { AppConfig::instance().set_user_data_dir(h_.data_dir()); }

    // The path is quoted by the bridge's writer, which one test needs for a path with a zero byte
    // in it.
    CallResult choose(const std::string& folder) {
        return h_.call("set_app_data_dir", json_quoted(folder));
    }
    static std::string user_data_dir() { return AppConfig::instance().get_user_data_dir(); }

    kesto::test::TempDir tmp_;
    std::string old_;
};

// The answer set_app_data_dir gives for a folder it has judged: an empty text with 0 for accepted,
// or the reason under "data" with 1. The flag is true in both cases; false is kept for unreadable
// parameters.
Json::Value data_reply(const std::string& data, int ec) {
    Json::Value v;
    v["data"] = data;
    v["ec"] = ec;
    return v;
}

TEST_F(DataDirTest, AnEmptyFolderBecomesTheDataFolderAndTheMoveFollowsTheReply) {
    const std::string chosen = (tmp_.path() / "empty").string();
    CallResult r = choose(chosen);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, data_reply("", 0));
    // The folder takes effect when the move the message asks for has copied the data into it.
    EXPECT_EQ(user_data_dir(), old_);
    // The chosen folder did not exist before, so accepting it also creates it.
    EXPECT_TRUE(fs::is_directory(chosen));
    ASSERT_EQ(r.messages.size(), 1u);
    const auto& m = r.messages[0];
    EXPECT_EQ(m.msg, UM_MOVE_DATA_BEGIN);
    EXPECT_EQ(m.target, bridge::Target::kMainWindow);
    // The message carries the new folder first and the old one second, which is the direction of
    // the move.
    EXPECT_EQ(m.wparam.text, chosen);
    EXPECT_EQ(m.lparam.text, old_);
    // Sequence numbers put replies and messages in one order: the page has its answer before the
    // move begins.
    EXPECT_GT(m.seq, r.reply_seq);
}

TEST_F(DataDirTest, AFolderHoldingFilesGetsItsKestoSubFolder) {
    const fs::path chosen = tmp_.path() / "full";
    // One file, even deep inside, makes the chosen folder count as holding files, so the data goes
    // to a "kesto" folder within it.
    kesto::test::write_file(chosen / "deep" / "x.txt", "x");
    CallResult r = choose(chosen.string());
    EXPECT_EQ(r.json, data_reply("", 0));
    EXPECT_EQ(user_data_dir(), old_);
    EXPECT_TRUE(fs::is_directory(chosen / "kesto"));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].wparam.text, (chosen / "kesto").string());
}

TEST_F(DataDirTest, TheParentOfACurrentKestoFolderKeepsItWithoutAMove) {
    const fs::path parent = tmp_.path() / "home";
    const std::string current = (parent / "kesto").string();
    // With a file below it, the chosen parent "home" is not empty, so its target is "home/kesto".
    // That is already the current folder, and so there is nothing to move.
    kesto::test::write_file(parent / "kesto" / "u" / "u.db", "x");
    AppConfig::instance().set_user_data_dir(current);
    CallResult r = choose(parent.string());
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, data_reply("", 0));
    EXPECT_EQ(user_data_dir(), current);
    EXPECT_TRUE(r.messages.empty());
    // The same with a trailing separator.
    r = choose(parent.string() + "/");
    EXPECT_EQ(r.json, data_reply("", 0));
    EXPECT_TRUE(r.messages.empty());
}

TEST_F(DataDirTest, FoldersInsideTheCurrentOneAreRefusedWhateverTheSpelling) {
    // The file also makes the current folder non-empty, which the last spelling below depends on.
    kesto::test::write_file(fs::path(old_) / "u" / "u.db", "x");
    // Through this link "link/sub" is the same place as "data/sub", although the two texts share
    // no such prefix.
    fs::create_symlink(old_, tmp_.path() / "link");
    for (const std::string& inside :
         {old_ + "/sub", old_ + "/sub/", old_ + "//sub", tmp_.str() + "/x/../data/sub",
          tmp_.str() + "/link/sub",
          old_ /* chosen again while it holds files: its "kesto" is inside */}) {
        SCOPED_TRACE(inside);
        CallResult r = choose(inside);
        EXPECT_TRUE(r.flag);
        // The reason is its own text, different from the one for a folder that cannot be created
        // or written.
        EXPECT_EQ(r.json, data_reply("新保存路径不能创建到旧保存路径内部", 1));
        EXPECT_EQ(user_data_dir(), old_);
        EXPECT_TRUE(r.messages.empty());
    }
    // The refusal comes before anything is made, so neither the sub-folder nor a "kesto" folder is
    // left behind.
    EXPECT_FALSE(fs::exists(fs::path(old_) / "sub"));
    EXPECT_FALSE(fs::exists(fs::path(old_) / "kesto"));
}

TEST_F(DataDirTest, ASiblingWhoseNameStartsLikeTheCurrentOneIsAccepted) {
    // The current folder ends in "data" and this one in "data2". Comparing the texts alone would
    // take it for a folder inside the current one; the names have to be compared whole.
    const std::string sibling = old_ + "2";
    CallResult r = choose(sibling);
    EXPECT_EQ(r.json, data_reply("", 0));
    EXPECT_EQ(user_data_dir(), old_);
    EXPECT_EQ(r.messages.size(), 1u);
}

TEST_F(DataDirTest, FoldersThatCannotBeUsedAreRefusedAndNothingChanges) {
    // A plain file where a folder would be needed, so that "file/sub" cannot be created.
    kesto::test::write_file(tmp_.path() / "file", "x");
    for (const std::string& bad : {std::string("relative/data"), tmp_.str() + "/file/sub",
                                   std::string("/proc/kesto_not_here"),
                                   tmp_.str() + std::string("/a\0b", 4), std::string()}) {
        SCOPED_TRACE(bad);
        CallResult r = choose(bad);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, data_reply("新保存路径无法创建或无法写入", 1));
        EXPECT_EQ(user_data_dir(), old_);
        EXPECT_TRUE(r.messages.empty());
    }
    // The path with a zero byte is given its length of 4 so that the byte is kept. Had the text
    // been cut there, a folder "a" would have been made.
    EXPECT_FALSE(fs::exists(tmp_.path() / "a"));
}

// The program's folder and anything below it (its pages among them) never hold the user's data,
// however the path is spelt.
TEST_F(DataDirTest, TheProgramsOwnFolderIsRefusedAndNothingChanges) {
    // Names are appended straight to this text below, so it has to end in a separator.
    const std::string program = vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory());
    ASSERT_FALSE(program.empty());
    fs::create_symlink(program, tmp_.path() / "program-link");
    // A folder holding files whose "kesto", where the data would go, is the program's folder.
    kesto::test::write_file(tmp_.path() / "beside" / "x.txt", "x");
    // The folder "beside" is not empty, so its target is "beside/kesto", and this link makes that
    // the program's folder.
    fs::create_symlink(program, tmp_.path() / "beside" / "kesto");
    // The spellings cover the folder itself, a dot, existing and new sub-folders, a step through
    // "..", and links. Each is refused because of where it leads, not how it is written.
    for (const std::string& inside :
         {program, program + ".", program + "resources", program + "resources/themes/kesto-data-here",
          program + "x/../resources/new", tmp_.str() + "/program-link/resources/d", tmp_.str() + "/beside"}) {
        SCOPED_TRACE(inside);
        CallResult r = choose(inside);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, data_reply("新保存路径无法创建或无法写入", 1));
        EXPECT_EQ(user_data_dir(), old_);
        EXPECT_TRUE(r.messages.empty());
    }
    // The refused folders must not have been created on the way, in the program's folder or among
    // its pages.
    EXPECT_FALSE(fs::exists(program + "resources/themes/kesto-data-here"));
    EXPECT_FALSE(fs::exists(program + "resources/new"));
    EXPECT_FALSE(fs::exists(program + "kesto"));
}

// The settings file cannot take the new folder: the answer says so, nothing moves, and the
// running program keeps the folder the next start will read, for the users it builds too.
TEST_F(DataDirTest, AFolderWhoseSettingCannotBeSavedIsRefusedAndNothingMoves) {
    const fs::path settings = AppConfig::instance().get_settings_file_path();
    const struct {
        const char* name;
        bool refused;  // else a full disk
    } cases[] = {{"the settings file refused", true}, {"a full disk", false}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = (tmp_.path() / ("new" + std::to_string(++serial))).string();
        // A new user for each case, 60001 and then 60002, so the database looked for below can
        // only come from this round.
        const std::string user = "6000" + std::to_string(serial);
        // Puts the present settings on disk first, so the file can be compared byte for byte after
        // the refused change.
        ASSERT_TRUE(AppConfig::instance().save());
        const std::string saved = kesto::test::read_file(settings);
        CallResult r;
        if (c.refused) {
            // Refused like a program folder that is not one: every write of it fails (a folder
            // in its place would be set aside and the save land).
            EXPECT_FALSE(platform::SecureProgramFolder(settings.string(), false));
            r = choose(chosen);
            // Lifted right after the call, since the next round starts with a save that must
            // succeed.
            platform::ResetRefusedFoldersForTesting();
        } else {
            // Files cannot grow past 8 bytes while this object lives, which stops the save as a
            // full disk would. The limit ends with the block, before the new user's database is
            // written.
            kesto::test::ScopedFileSizeLimit full(8);
            // Without the limit in force the save would succeed, and the case would not test a
            // failed one.
            ASSERT_TRUE(full.active());
            r = choose(chosen);
        }
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, data_reply("在写入配置文件时发生了某些错误。", 1));
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(user_data_dir(), old_);
        EXPECT_EQ(kesto::test::read_file(settings), saved);
        // The new folder must not stay behind when its setting could not be saved.
        EXPECT_FALSE(fs::exists(chosen));

        ASSERT_TRUE(h_.call("set_user_id", json_quoted(user)).flag);
        // Building a user shows which folder the running program really uses: user 60001 must
        // appear as 60001/60001.db in the old folder and not in the chosen one.
        EXPECT_TRUE(fs::exists(fs::path(old_) / user / (user + ".db")));
        EXPECT_FALSE(fs::exists(fs::path(chosen) / user));
    }
}

TEST_F(DataDirTest, RefusedParameterTextIsAnsweredWith87) {
    CallResult r = h_.call("set_app_data_dir", "{}");
    // Unlike a folder that is turned down, a parameter that is not a text clears the flag and puts
    // its message under "desc".
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json["ec"], 87);
    EXPECT_EQ(r.json["desc"], "输入参数格式有误1");
    EXPECT_TRUE(r.messages.empty());
}

TEST_F(NotesUserTest, ResourceDirIsTheCurrentUsersFolder) {
    // The parameter is not even valid JSON; this function answers whatever it is given.
    CallResult r = h_.call("kesto_get_app_resource_dir", "ignored");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["ec"], 0);
    // The path is made from the data folder and the user the fixture selected, so it depends on a
    // completed switch.
    EXPECT_EQ(r.json["data"], (fs::path(h_.data_dir()) / "10001" / "note-data" / "resource").string());
}

TEST_F(NotesUserTest, SetUserIdShowsTheWidgetEventGuideThenSwitchesOnTheNoteLoop) {
    AppConfig::instance().set("show_deskwidget", "1");
    CallResult r = h_.call("set_user_id", R"("12345")");
    EXPECT_TRUE(r.flag);
    // Compared as text, so the layout of the styled writer and the empty "data" are part of the
    // check.
    EXPECT_EQ(r.text, "{\n   \"data\" : \"\",\n   \"ec\" : 0\n}\n");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].msg, UM_SET_MASK);
    EXPECT_EQ(r.messages[0].wparam.integer, 0);
    EXPECT_EQ(r.messages[0].lparam.integer, 1);
    ASSERT_EQ(r.page_calls.size(), 1u);
    EXPECT_EQ(r.page_calls[0].name, "jsf_show_deskwidget_event");
    // The page gets the setting as the text "1", not as a number or a boolean.
    EXPECT_EQ(r.page_calls[0].text, "{\n   \"value\" : \"1\"\n}\n");
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "ShowGuideIfFirstRun");
    EXPECT_EQ(r.window_ops[0].args, "12345");
    // The three effects come from different channels, and their shared sequence numbers show the
    // order: mask message, then page event, then first-run guide.
    EXPECT_LT(r.messages[0].seq, r.page_calls[0].seq);
    EXPECT_LT(r.page_calls[0].seq, r.window_ops[0].seq);
    EXPECT_EQ(r.loops_used.at("noteasio"), 1);
    EXPECT_EQ(model_instance()->user_id(), "12345");
    // The trace comes after the mask message and names the parameter as given.
    EXPECT_NE(r.trace.find(",set_user_id,\"12345\"==========="), std::string::npos) << r.trace;
}

TEST_F(NotesUserTest, SignedOutUserShowsTheWindowWithoutFocusAndNoWidgetEvent) {
    AppConfig::instance().set("show_deskwidget", "1");
    // An empty id is treated like "-100": in both cases the model ends up with user "-100".
    for (const char* id : {R"("-100")", R"("")"}) {
        SCOPED_TRACE(id);
        CallResult r = h_.call("set_user_id", id);
        EXPECT_TRUE(r.flag);
        // No widget event is sent, although the setting is on.
        EXPECT_TRUE(r.page_calls.empty());
        ASSERT_EQ(r.window_ops.size(), 2u);
        EXPECT_EQ(r.window_ops[0].name, "ShowWithoutFocusOrHide");
        EXPECT_EQ(r.window_ops[1].name, "ShowGuideIfFirstRun");
        EXPECT_EQ(model_instance()->user_id(), "-100");
    }
}

TEST_F(NotesUserTest, ACallRightAfterSetUserIdSeesTheNewUser) {
    // The switch is not waited for. The probe's work queues behind it on the same loop, so it must
    // already see the new user.
    h_.call_no_wait("set_user_id", R"("20002")");
    CallResult r = h_.call("t_current_user", "{}");
    EXPECT_EQ(r.json["data"], "20002");
}

TEST_F(NotesUserTest, RefusedIdsPostTheMaskThenAnswer87) {
    struct Case {
        std::string params;
        std::string desc;
    };
    // Parameters that are JSON but not a text, and those that are not JSON, get two slightly
    // different messages. The ids refused after that would not serve as the name of a single
    // folder: dots, separators, a zero byte, or 256 characters.
    const Case cases[] = {
        {"{}", "输入参数格式有误1"},       {"abc", "输入参数格式有误"},
        {R"(".")", "错误的输入参数"},      {R"("..")", "错误的输入参数"},
        {R"("../../x")", "错误的输入参数"}, {R"("a\\b")", "错误的输入参数"},
        {R"("a\u0000b")", "错误的输入参数"},
        {"\"" + std::string(256, '7') + "\"", "错误的输入参数"},  // longer than a folder name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CallResult r = h_.call("set_user_id", c.params);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        EXPECT_EQ(r.json["desc"], c.desc);
        // The mask message goes out before the id is checked, so even a refused call sends it,
        // ahead of its reply.
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].msg, UM_SET_MASK);
        EXPECT_LT(r.messages[0].seq, r.reply_seq);
        EXPECT_TRUE(r.window_ops.empty());
        EXPECT_TRUE(r.page_calls.empty());
        // Nothing was posted, so the user selected by the fixture stays in effect.
        EXPECT_TRUE(r.loops_used.empty());
        EXPECT_EQ(model_instance()->user_id(), "10001");
    }
}

TEST_F(NotesUserTest, AFailedSwitchIsReportedAndKeepsThePreviousUser) {
    kesto::test::TempDir tmp;
    kesto::test::write_file(tmp.path() / "file", "x");
    // The data folder now names a plain file, so no folder for the new user can be made below it.
    AppConfig::instance().set_user_data_dir((tmp.path() / "file").string());
    CallResult r = h_.call("set_user_id", R"("30003")");
    // Put back before the checks, so the shared configuration is usable again whatever they find.
    AppConfig::instance().set_user_data_dir(h_.data_dir());
    EXPECT_FALSE(r.flag);
    Json::Value expected;
    expected["data"] = "";
    expected["desc"] = "切换用户失败";
    expected["ec"] = 1;
    EXPECT_EQ(r.json, expected);
    // A failed switch leaves the previous user selected, unlike a failed sign-out, which releases
    // the user.
    EXPECT_EQ(model_instance()->user_id(), "10001");
}

TEST_F(NotesUserTest, AUserWhoseCheckInStoreCannotBeReadIsRefused) {
    // A folder where the check-in file belongs: the user's stores cannot all be built.
    fs::create_directories(fs::path(h_.data_dir()) / "40004" / "40004_clockin.db");
    // The folder standing at the file's path cannot be opened as a store. One store that fails is
    // enough to refuse the whole switch.
    CallResult r = h_.call("set_user_id", R"("40004")");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json["ec"], 1);
    EXPECT_EQ(r.json["desc"], "切换用户失败");
    EXPECT_EQ(model_instance()->user_id(), "10001");
}

TEST_F(NotesUserTest, SetHostAnswersAsATable) {
    const std::string refused = "不是一个合法的host，必须是“域名:端口”或“IP地址:端口”的格式";
    struct Case {
        std::string params;
        bool flag;
        int ec;
    };
    // The number 443 is refused with 1, like a host without a port; an object, which jsoncpp
    // cannot turn into text, is answered with 87 below.
    const Case cases[] = {
        {R"({"host":"a.com:443"})", true, 0}, {R"({"host":"a::443"})", true, 0},
        {R"({"host":"a.com"})", false, 1},    {R"({"host":":443"})", false, 1},
        {R"({"host":"a:b:c"})", false, 1},    {"{}", false, 1},
        {R"({"host":443})", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CallResult r = h_.call("set_host", c.params);
        EXPECT_EQ(r.flag, c.flag);
        Json::Value expected;
        expected["data"] = "";
        expected["ec"] = c.ec;
        // "desc" is present only on a refusal, and the whole-reply comparison also fails if it
        // appears on success.
        if (!c.flag) expected["desc"] = refused;
        EXPECT_EQ(r.json, expected);
    }
    CallResult r = h_.call("set_host", R"({"host":{}})");
    EXPECT_EQ(r.json["ec"], 87);
}

TEST_F(NotesUserTest, ShowLineStoresTheLayoutAndAnswersOk) {
    Json::Value ok;
    ok["data"] = "";
    ok["desc"] = "OK";
    ok["ec"] = 0;
    CallResult r = h_.call("xutils_showline", R"({"lines":[{"x0":1,"x1":5}]})");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, ok);
    ASSERT_EQ(r.window_ops.size(), 1u);
    EXPECT_EQ(r.window_ops[0].name, "ApplyLineLayout");
    // The window gets the array under "lines", not the object around it.
    EXPECT_EQ(r.window_ops[0].args, parse(R"([{"x0":1,"x1":5}])"));

    r = h_.call("xutils_showline", "{}");
    EXPECT_EQ(r.json, ok);
    // Without "lines" the call still answers OK, and the stored layout becomes null instead of
    // keeping the earlier one.
    EXPECT_TRUE(h_.stored_layout().isNull());

    // Makes the harness report an error for the next layout. Its text becomes the "desc" of the
    // reply.
    h_.set_layout_error("bad layout");
    r = h_.call("xutils_showline", R"({"lines":[1]})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json["ec"], 87);
    EXPECT_EQ(r.json["desc"], "bad layout");
    // The layout is stored even when applying it reports an error.
    EXPECT_EQ(h_.stored_layout(), parse("[1]"));
}

// The page's sign-out ("utils_quit_current_user") beside its switches.
class SignOutTest : public ::testing::Test {
protected:
    SignOutTest() {
        AppConfig::instance().set("show_deskwidget", "0");
        EXPECT_TRUE(h_.call("set_user_id", R"("80001")").flag);
    }
    // Waits for an answer from the note loop, so it reports the user after the switches queued
    // there earlier.
    std::string current_user() { return h_.call("t_current_user", "{}").json["data"].asString(); }

    // The sign-out is registered by the second group, so this fixture needs it beside the notes
    // group and the probe.
    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterOsFunctions, RegisterProbe}};
};

// Calls sent in one tick, each without waiting for the one before: the user in effect at the end
// is the one the page asked for last, and every answer is OK.
TEST_F(SignOutTest, SignOutsAndSwitchesSentInOneTickTakeEffectInTheirOrder) {
    const struct {
        std::vector<const char*> calls;  // a user id, or "out" for the sign-out
        const char* last;
    } cases[] = {
        {{"80002", "out", "80003"}, "80003"},
        {{"80002", "80003", "out"}, "-100"},
        {{"out", "80002"}, "80002"},
        {{"80003", "out", "out", "80002", "out"}, "-100"},
    };
    for (const auto& c : cases) {
        std::string order;
        // One reply counter per call, shared with the harness and atomic because a reply may be
        // counted on another thread.
        std::vector<std::shared_ptr<std::atomic<int>>> replies;
        for (const char* call : c.calls) {
            order += std::string(call) + " ";
            const bool out = std::string(call) == "out";
            replies.push_back(out ? h_.call_no_wait("utils_quit_current_user", "")
                                  : h_.call_no_wait("set_user_id", json_quoted(call)));
        }
        SCOPED_TRACE(order);
        // Waits for the queued calls to finish. Counters and user would mean nothing before that,
        // so a failure ends the test.
        ASSERT_TRUE(h_.settle());
        // Exactly one reply each: a switch overtaken by a later one must still be answered, and
        // none may be answered twice.
        for (const auto& count : replies) EXPECT_EQ(count->load(), 1);
        EXPECT_EQ(current_user(), c.last);
        // The saved user id must agree with the model. After "80002", "out", "80003" both hold
        // "80003"; when the sign-out comes last, both hold "-100".
        EXPECT_EQ(AppConfig::instance().get("uid"), c.last);
    }
}

// The signed-out user's stores cannot be built: the sign-out says so, and no call reaches the
// last user's stores until a switch succeeds.
TEST_F(SignOutTest, ASignOutWhoseSwitchFailsReleasesTheLastUserAndSaysSo) {
    CallResult book = h_.call("kesto_create_directory_with_parent_id",
                              R"({"parent_id":"00000000000000000000000000000000","name":"A-book"})");
    ASSERT_TRUE(book.flag) << book.text;
    const std::string book_id = book.json["data"]["id"].asString();
    CallResult note = h_.call("kesto_create_file_with_parent_id",
                              R"({"parent_id":")" + book_id + R"(","name":"A-private-note"})");
    ASSERT_TRUE(note.flag) << note.text;
    // Shows that the list does contain the note's title before the sign-out, so its absence later
    // carries meaning.
    ASSERT_NE(h_.call("kesto_get_all_file_objects", "").text.find("A-private-note"), std::string::npos);
    kesto::test::TempDir tmp;
    kesto::test::write_file(tmp.path() / "file", "x");
    // No folder can be made there: a read-only or full disk fails the same way.
    AppConfig::instance().set_user_data_dir((tmp.path() / "file").string());
    CallResult out = h_.call("utils_quit_current_user", "");
    EXPECT_FALSE(out.flag);
    EXPECT_EQ(out.json["ec"], 1);
    EXPECT_EQ(out.json["desc"], "切换用户失败");
    ASSERT_EQ(out.messages.size(), 1u);  // the window signs out all the same
    EXPECT_EQ(out.messages[0].msg, UM_SIGN_OUT);

    // The model has no user at all now: neither the last one nor "-100", whose stores could not be
    // built.
    EXPECT_EQ(current_user(), "");
    for (const char* call : {"kesto_get_all_file_objects", "kesto_get_root_entry"}) {
        CallResult r = h_.call(call, "");
        // Both queries must answer with this status, and the last user's note must not appear in
        // their text.
        EXPECT_EQ(r.json["ec"], 77889900) << call << r.text;
        EXPECT_EQ(r.text.find("A-private-note"), std::string::npos) << call;
    }
    // The notebook id is a real one of the last user, so the write would have had somewhere to go
    // if that user's store were still in reach.
    CallResult write = h_.call("kesto_create_file_with_parent_id",
                               R"({"parent_id":")" + book_id + R"(","name":"B-note"})");
    EXPECT_EQ(write.json["ec"], 77889900) << write.text;

    // Once the folder is usable, the next switch selects the user asked for.
    AppConfig::instance().set_user_data_dir(h_.data_dir());
    EXPECT_TRUE(h_.call("utils_quit_current_user", "").flag);
    // The sign-out can be repeated, and this time it ends on the signed-out user.
    EXPECT_EQ(current_user(), "-100");
    ASSERT_TRUE(h_.call("set_user_id", R"("80001")").flag);
    // Back with the first user, the list shows that the refused write left nothing in that store.
    EXPECT_EQ(h_.call("kesto_get_all_file_objects", "").text.find("B-note"), std::string::npos);
}

}  // namespace
