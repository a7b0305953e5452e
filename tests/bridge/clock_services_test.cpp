// The check-in group's UI-thread functions: window, base-data, path, notice and usage-point
// functions, through the harness against the real model over the test's data folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <sqlite3.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "bridge/clock_group.h"
#include "bridge/params.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/note_db.h"
#include "storage/record_clock.h"
#include "tests/support/file_faults.h"
#include "tests/bridge/harness.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;
using kesto::test::read_file;
using kesto::test::write_file;

// What a call did, in the order it happened: "post UM_SET_MASK main window 1 1",
// "op MoveWindow [...]", "reply true {...}" (the reply text compacted).
std::vector<std::string> Sequence(const CallResult& r) {
    // Messages, window operations and the reply arrive in separate lists, so each entry is paired
    // with its sequence number and the three lists are merged by sorting. The numbers must
    // therefore come from one shared count, or the merged order would mean nothing.
    std::vector<std::pair<int64_t, std::string>> events;
    for (const auto& m : r.messages) {
        events.emplace_back(m.seq, "post " + m.name + " " + bridge::TargetName(m.target) + " " +
                                       std::to_string(m.wparam.integer) + " " +
                                       std::to_string(m.lparam.integer));
    }
    for (const auto& op : r.window_ops) {
        Json::StreamWriterBuilder w;
        // An empty indentation makes the writer put the JSON on one line. An operation without
        // arguments leaves only its name, as in "op GetWindowRect".
        w["indentation"] = "";
        events.emplace_back(op.seq, "op " + op.name +
                                        (op.args.isNull() ? "" : " " + Json::writeString(w, op.args)));
    }
    // A call that was not answered adds no "reply" entry, so an expected list without one also
    // states that no reply came.
    if (r.replied) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        w["emitUTF8"] = true;
        events.emplace_back(r.reply_seq, std::string("reply ") + (r.flag ? "true " : "false ") +
                                             Json::writeString(w, r.json));
    }
    // Pairs compare by number first and by text only on a tie, so the order of events decides.
    std::sort(events.begin(), events.end());
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(std::move(e.second));
    return out;
}

// Base for the tests below. GoogleTest builds a new fixture object for each test, so each starts
// with a new harness that has only the check-in functions registered. The user and the data folder
// are not part of the fixture object, so tests prepare the files they depend on themselves.
class ClockServicesTest : public ::testing::Test {
protected:
    // Runs after the harness is built. A failed assertion here is fatal, so the test body is
    // skipped instead of running without a user.
    void SetUp() override { ASSERT_TRUE(MExports::set_user_id("30002")); }

    // Only works out the path and creates nothing, so tests can delete the folder and then see
    // whether a call makes it again.
    fs::path IconFolder() const {
        return fs::path(AppConfig::instance().get_app_data_dir()) / "imgs" / "clockicon";
    }

    BridgeHarness h_{{bridge::RegisterXClockFunctions}};
};

TEST_F(ClockServicesTest, WindowFunctions) {
    // The expected refusal is taken from the JSON library at run time by provoking the same error,
    // so the test does not depend on the library's wording.
    const std::string int_text = ExceptionText([] { Json::Value("10").asInt(); });
    struct Case {
        const char* name;
        const char* params;
        std::vector<std::string> expected;
    } cases[] = {
        {"open_login_window", "x",
         {"post UM_SET_MASK main window 1 1", "post UM_SHOW_LOGIN login window 0 0",
          R"(reply true {"desc":"refresh suss","ec":1})"}},
        {"open_login_window", "{}",
         {"post UM_SET_MASK main window 1 1", "post UM_SHOW_LOGIN login window 0 0",
          R"(reply true {"desc":"refresh suss","ec":1})"}},
        {"refresh_app", "[]", {"op PostSwitchToMain", R"(reply true {"desc":"refresh suss","ec":1})"}},
        {"movewindow", R"({"x":10,"y":-5})", {"op GetWindowRect", "op MoveWindow [110,45,1000,700,false]"}},
        {"movewindow", "{}", {"op GetWindowRect", "op MoveWindow [100,50,1000,700,false]"}},
        {"movewindow", "null", {"op GetWindowRect", "op MoveWindow [100,50,1000,700,false]"}},
        {"movewindow", R"({"x":"10"})",
         {std::string("reply false {\"desc\":\"") + int_text + "\",\"ec\":87}"}},
        {"movewindow", "x", {R"(reply false {"desc":"错误的输入参数","ec":87})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        // The rectangle is left, top, right, bottom, so the window is 1000 wide and 700 high. The
        // page's x and y are offsets: 10 and -5 give 100 + 10 = 110 and 50 - 5 = 45 with the size
        // unchanged, and missing values count as 0.
        h_.set_window_rect({100, 50, 1100, 750});
        CallResult r = h_.call(c.name, c.params);
        EXPECT_EQ(Sequence(r), c.expected);
        // At most one, not exactly one: a successful "movewindow" moves the window and sends no
        // reply, while a refused one is answered.
        EXPECT_LE(r.reply_count, 1);
        EXPECT_EQ(r.trace, "");
        if (r.replied) {
            EXPECT_EQ(r.reply_thread, "ui");
        }
    }
    // The window answers through a task of its own: the reply comes after the handler's task.
    CallResult login = h_.call("open_login_window", "");
    EXPECT_EQ(login.loops_used.at("ui"), 2);
    // Compares the raw text, which also fixes the key order, the indentation and the final line
    // break that the parsed form would hide.
    EXPECT_EQ(login.text, "{\n   \"desc\" : \"refresh suss\",\n   \"ec\" : 1\n}\n");

    // Far moves stay within the integer range.
    h_.set_window_rect({100, -100, 1100, 600});
    // Plain addition would overflow in both directions. 100 + 2147483647 is held at INT32_MAX -
    // 1000, so that the right edge still fits, and -100 - 2147483648 is held at INT32_MIN. The
    // height stays 600 - (-100) = 700.
    CallResult far = h_.call("movewindow", R"({"x":2147483647,"y":-2147483648})");
    ASSERT_EQ(far.window_ops.size(), 2u);
    EXPECT_EQ(far.window_ops[1].args[0].asInt(), INT32_MAX - 1000);
    EXPECT_EQ(far.window_ops[1].args[1].asInt(), INT32_MIN);
    EXPECT_EQ(far.window_ops[1].args[3].asInt(), 700);

    // Without a login window the mask still goes up and the page is answered.
    h_.set_target_exists(bridge::Target::kLoginWindow, false);
    CallResult lone = h_.call("open_login_window", "");
    EXPECT_EQ(Sequence(lone), (std::vector<std::string>{"post UM_SET_MASK main window 1 1",
                                                       R"(reply true {"desc":"refresh suss","ec":1})"}));
}

TEST_F(ClockServicesTest, BaseDataChecksum) {
    struct Step {
        const char* name;
        const char* params;
        const char* data;
    } steps[] = {
        {"set_clock_data_base_md5", "{}", ""},
        {"get_clock_data_base_md5", "x", ""},
        {"set_clock_data_base_md5", R"({"md5":"abc"})", "abc"},
        {"get_clock_data_base_md5", "{}", "abc"},
        {"set_clock_data_base_md5", R"({"md5":12})", "12"},
        {"get_clock_data_base_md5", "", "12"},
    };
    // The steps depend on their order, as a get expects what the set before it stored. A missing
    // "md5" is stored as empty text, the number 12 comes back as the text "12", and a get succeeds
    // even when its parameters are not JSON.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " " + s.params);
        CallResult r = h_.call(s.name, s.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["data"], s.data);
        EXPECT_EQ(r.json["desc"], "OK");
        EXPECT_EQ(r.json["ec"], 0);
        EXPECT_EQ(r.loops_used.at("clockasio"), 1);  // the store's work off the UI thread
        // The trace holds the function name and the parameters exactly as sent; for the first step
        // the search is for ",set_clock_data_base_md5,{}=".
        EXPECT_NE(r.trace.find(std::string(",") + s.name + "," + s.params + "="), std::string::npos)
            << r.trace;
    }
    // An array has no text form, so the call is refused, and the get that follows shows the
    // earlier "12" was not overwritten.
    CallResult refused = h_.call("set_clock_data_base_md5", R"({"md5":[]})");
    EXPECT_EQ(refused.json["ec"], 87);
    EXPECT_EQ(h_.call("get_clock_data_base_md5", "{}").json["data"], "12");
}

// The notes database locked by another connection (another process holding it): the checksum
// waits on its worker, not on the UI thread, which answers its own functions meanwhile; the
// checksum's answer comes once the lock goes.
TEST_F(ClockServicesTest, TheChecksumWaitsOnItsWorkerWhileTheUiThreadAnswers) {
    ASSERT_TRUE(h_.call("set_clock_data_base_md5", R"({"md5":"held"})").flag);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(model_instance()->stores()->note_db->db_path().c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once. A plain BEGIN locks nothing until its first read or write,
    // so the worker would have nothing to wait for.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both calls must be sent without waiting: the lock is released further down on this same
    // thread, so blocking here for the checksum's answer would keep the lock in place.
    auto checksum = h_.call_no_wait("get_clock_data_base_md5", "{}");
    auto path = h_.call_no_wait("kesto_get_clockicon_path", "{}");
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return path->load() == 1; }))
        << "the UI thread is held";
    // Checked only after the path call was answered, so a zero here means the checksum is still
    // waiting although it was sent first.
    EXPECT_EQ(checksum->load(), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return checksum->load() == 1; }));
    h_.settle();
    // The counter only shows that an answer came, not what it said, so the value is read once more
    // after the lock is gone.
    EXPECT_EQ(h_.call("get_clock_data_base_md5", "{}").json["data"], "held");
}

TEST_F(ClockServicesTest, ClearBaseDataEmptiesTheFolderAndTheCatalogueOnly) {
    // Icons on disk (a link to a file outside among them) and in the catalogue, one item.
    kesto::test::TempDir outside;
    write_file(outside / "keep.png", "target");
    write_file(IconFolder() / "7.png", "png");
    write_file(IconFolder() / "sub" / "8.png", "png");
    // The clear must remove the link itself and not follow it; "keep.png" is read again afterwards
    // to show that the target kept its content. The "sub" folder likewise needs a removal that
    // goes into subfolders.
    fs::create_symlink(outside / "keep.png", IconFolder() / "link.png");
    ClockIn::Clockin_Icon_Obj icon;
    icon.id = 7;
    icon.deleted = 0;
    icon.category_id = 1;
    icon.path = "p";
    ModelError error;
    ASSERT_TRUE(MExports::up_insert_clock_icon(icon, error)) << error.message;
    const ClockIn::ClockinObj item = kesto::test::DailyCheckin("kept", "t", 1, "", 7);
    ASSERT_TRUE(MExports::up_insert_clock(item, error)) << error.message;
    h_.call("set_clock_data_base_md5", R"({"md5":"sum"})");

    // The parameters are not JSON, yet the clear succeeds, so it does not depend on them.
    CallResult r = h_.call("clear_clock_base_data", "x");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    EXPECT_NE(r.trace.find(",clear_clock_base_data,x="), std::string::npos);
    EXPECT_TRUE(fs::is_directory(IconFolder()));
    EXPECT_TRUE(fs::is_empty(IconFolder()));
    EXPECT_EQ(read_file(outside / "keep.png"), "target");
    EXPECT_EQ(h_.call("get_all_clock_icon_obj", "{}").json["data"].size(), 0u);
    std::vector<ClockIn::ClockinObj> items;
    ASSERT_TRUE(MExports::get_all_clock_obj(items, 0, error));
    EXPECT_EQ(items.size(), 1u);
    // The checksum outlives the clear: a caller that wants it reset has to set it separately.
    EXPECT_EQ(h_.call("get_clock_data_base_md5", "{}").json["data"], "sum");

    // No folder at all: made empty.
    fs::remove_all(IconFolder());
    CallResult again = h_.call("clear_clock_base_data", "{}");
    EXPECT_TRUE(again.flag);
    EXPECT_TRUE(fs::is_directory(IconFolder()));
    EXPECT_TRUE(fs::is_empty(IconFolder()));
}

TEST_F(ClockServicesTest, PathFunctionsMakeTheFoldersAndAnswerAtOnce) {
    // Removed first, so that a folder found after the call must have been made by it.
    fs::remove_all(IconFolder());
    CallResult icons = h_.call("kesto_get_clockicon_path", "x");
    EXPECT_TRUE(icons.flag);
    EXPECT_TRUE(fs::is_directory(IconFolder()));
    EXPECT_EQ(icons.text, "{\n   \"data\" : \"" + IconFolder().string() + "\",\n   \"ec\" : 0\n}\n");
    // Uses count and not at, because a loop that did no work has no entry and at would throw.
    EXPECT_EQ(icons.loops_used.count("ui"), 0u);  // answered at once
    EXPECT_NE(icons.trace.find(",kesto_get_clockicon_path,x="), std::string::npos);

    const fs::path avatar = AppConfig::instance().get_avatar_path();
    fs::remove_all(avatar.parent_path());
    CallResult a = h_.call("kesto_get_avatar_path", "{}");
    EXPECT_TRUE(a.flag);
    EXPECT_EQ(a.json["data"], avatar.string());
    // Exactly "data" and "ec": the path functions send no "desc" on success, unlike the other
    // functions here.
    EXPECT_EQ(a.json.size(), 2u);
    EXPECT_EQ(avatar.filename(), "avatar.png");
    EXPECT_EQ(avatar.parent_path().filename(), "avatar");
    EXPECT_TRUE(fs::is_directory(avatar.parent_path()));
    // Only the folder is made. The path is handed out whether or not an avatar exists, so callers
    // must expect the file to be missing.
    EXPECT_FALSE(fs::exists(avatar));
    EXPECT_EQ(a.loops_used.count("ui"), 0u);
}

TEST_F(ClockServicesTest, SendLogNotice) {
    const std::string bool_text = ExceptionText([] { Json::Value("no").asBool(); });
    // A case either posts a notice or is refused. Missing keys give empty text and show 1, and
    // numbers are turned into text, so an "icon_id" of 12 arrives as "12". A title with the byte
    // 0xff, which is not valid UTF-8, is posted as an empty title and not refused.
    struct Case {
        std::string params;
        std::optional<NoticeRequest> posted;  // nothing: refused
        std::string refusal;
    } cases[] = {
        {"{}", NoticeRequest{u"", u"", u"", u"", 1}, ""},
        {R"({"id":"c1","title":"早起","time":1700000000,"icon_id":12,"shownoticewidow":false})",
         NoticeRequest{u"c1", u"早起", u"1700000000", u"12", 0}, ""},
        {std::string(R"({"shownoticewidow":true,"title":"bad )") + "\xff\"}", NoticeRequest{u"", u"", u"", u"", 1}, ""},
        {R"({"shownoticewidow":"no"})", std::nullopt, bool_text},
        {R"({"title":{}})", std::nullopt, ExceptionText([] { Json::Value(Json::objectValue).asString(); })},
        {"x", std::nullopt, "错误的输入参数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CallResult r = h_.call("send_clockin_log_notice", c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        EXPECT_EQ(r.trace, "");
        if (!c.posted) {
            EXPECT_FALSE(r.flag);
            EXPECT_EQ(r.json["ec"], 87);
            EXPECT_EQ(r.json["desc"], c.refusal);
            // A refusal must leave nothing behind: the parameters are converted before anything is
            // posted.
            EXPECT_TRUE(r.messages.empty());
            continue;
        }
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
        // Has to be fatal, since the next line takes the first message and an empty list has none.
        ASSERT_EQ(r.messages.size(), 1u);
        const auto& m = r.messages[0];
        EXPECT_EQ(m.msg, UM_ADD_NOTICE);
        EXPECT_EQ(m.target, bridge::Target::kMainWindow);
        // The notice is posted before the page gets its answer.
        EXPECT_LT(m.seq, r.reply_seq);
        EXPECT_EQ(m.lparam.integer, 1);
        EXPECT_EQ(m.wparam.notice.id, c.posted->id);
        EXPECT_EQ(m.wparam.notice.title, c.posted->title);
        EXPECT_EQ(m.wparam.notice.time, c.posted->time);
        EXPECT_EQ(m.wparam.notice.icon_id, c.posted->icon_id);
        EXPECT_EQ(m.wparam.notice.show, c.posted->show);
    }
    // A 1 MiB title goes whole.
    const std::string big(1 << 20, 'a');
    // The title is held in UTF-16, where each "a" is one unit, so both sizes are 1048576 and can
    // be compared directly.
    CallResult r = h_.call("send_clockin_log_notice", R"({"title":")" + big + "\"}");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].wparam.notice.title.size(), big.size());
}

// Adds a clean start for the two saved configurations, which are reached through static functions
// and so are shared by the whole process, not owned by the fixture.
class BuryingPointTest : public ClockServicesTest {
protected:
    void SetUp() override {
        ClockServicesTest::SetUp();
        // The files go before the loads, so that loading finds nothing and cannot bring back
        // values from an earlier test. Removing a missing file this way is not an error.
        for (const std::string& p : {BuryingPointConfig::path(), QrCodeConfig::path()}) fs::remove_all(p);
        BuryingPointConfig::load();
        QrCodeConfig::load();
    }
    // Repeats the preparation, so that values saved by the last test do not stay in the process
    // for tests outside this fixture.
    void TearDown() override { SetUp(); }
};

TEST_F(BuryingPointTest, SaveAndGet) {
    CallResult saved = h_.call("save_burying_point", R"({"push_status":"0"})");
    EXPECT_TRUE(saved.flag);
    // In this reply "ec" is a boolean that tells whether the save failed, so false means success.
    EXPECT_EQ(saved.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : false\n}\n");
    EXPECT_EQ(saved.trace, "");
    EXPECT_EQ(read_file(BuryingPointConfig::path()), "{\n   \"push_status\" : \"0\"\n}\n");
    // "invalid_count" is missing: the defaults.
    CallResult point = h_.call("get_burying_point", R"({"type":0})");
    EXPECT_TRUE(point.flag);
    // The saved "push_status" was "0" but "1" comes back: with a key missing, the whole default
    // set is returned, and the saved values are not merged into it. The file itself keeps what the
    // page sent.
    EXPECT_EQ(point.text,
              "{\n   \"desc\" : \"OK\",\n   \"ec\" : {\n      \"invalid_count\" : \"15\",\n"
              "      \"push_status\" : \"1\"\n   }\n}\n");

    // The keys decide the destination: the link pair goes to the QR code file, the other values to
    // the point file. Reading follows "type", where 1 gives the links, and 0, no type or null
    // parameters give the point values.
    CallResult links = h_.call("save_burying_point", R"({"androidLink":"a","iosLink":"b"})");
    EXPECT_EQ(links.json["ec"], false);
    EXPECT_EQ(read_file(QrCodeConfig::path()), "{\n   \"androidLink\" : \"a\",\n   \"iosLink\" : \"b\"\n}\n");
    Json::Value ab;
    ab["androidLink"] = "a";
    ab["iosLink"] = "b";
    EXPECT_EQ(h_.call("get_burying_point", R"({"type":1})").json["ec"], ab);

    // The point values, whole, with the further keys the page saved.
    h_.call("save_burying_point", R"({"push_status":"0","invalid_count":"3","more":[1]})");
    CallResult all = h_.call("get_burying_point", "{}");
    EXPECT_EQ(all.json["ec"]["push_status"], "0");
    EXPECT_EQ(all.json["ec"]["more"][0], 1);
    EXPECT_EQ(h_.call("get_burying_point", "null").json["ec"]["invalid_count"], "3");
}

TEST_F(BuryingPointTest, RefusalsAndFailedSaves) {
    // Looking up a key in an array makes the JSON library throw. That text is what the page gets
    // for "[]", which parses well but is not an object.
    const std::string find_text = ExceptionText([] {
        const Json::Value root(Json::arrayValue);
        root.find("androidLink", "androidLink" + 11);
    });
    struct Case {
        const char* name;
        std::string params;
        std::string desc;
    } cases[] = {
        {"save_burying_point", "[]", find_text},
        {"save_burying_point", "x", "错误的输入参数"},
        {"save_burying_point", std::string(2000, '[') + std::string(2000, ']'),
         ExceptionText([] {
             // 2000 nested arrays exceed jsoncpp's default depth limit of 1000, and there the
             // parser throws where it would otherwise report failure. The reply therefore carries
             // the exception's text and not the usual message for bad input.
             Json::Value v;
             bridge::ParseJson(std::string(2000, '[') + std::string(2000, ']'), v);
         })},
        {"get_burying_point", R"({"type":"1"})", ExceptionText([] { Json::Value("1").asInt(); })},
        {"get_burying_point", "x", "错误的输入参数"},
    };
    const std::string before = read_file(BuryingPointConfig::path());
    for (const Case& c : cases) {
        // Cut short so that a failure does not print the 4000 brackets.
        SCOPED_TRACE(c.params.substr(0, 20));
        CallResult r = h_.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        EXPECT_EQ(r.json["desc"], c.desc);
    }
    EXPECT_EQ(read_file(BuryingPointConfig::path()), before);

    // A file that cannot be written: answered "ec" true, the old file and cache kept.
    ASSERT_EQ(h_.call("save_burying_point", R"({"push_status":"0","invalid_count":"9"})").json["ec"], false);
    const std::string written = read_file(BuryingPointConfig::path());
    const fs::path folder = fs::path(BuryingPointConfig::path()).parent_path();
    std::optional<kesto::test::ScopedNoPermissionOverride> no_override;
    // A privileged user such as root ignores folder permissions, and the save would then succeed.
    // The override is dropped on the UI loop's thread and must be restored on that same thread,
    // hence the second run_on.
    h_.run_on(bridge::Loop::kUI, [&] { no_override.emplace(); });
    ASSERT_TRUE(no_override->held());
    // Without write permission on the folder, no new file can be created in it or renamed over the
    // old one, while reading still works.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    CallResult refused = h_.call("save_burying_point", R"({"push_status":"5","invalid_count":"5"})");
    // Restored before the checks, so a failing expectation cannot leave the folder locked for the
    // saves and deletions that follow.
    fs::permissions(folder, fs::perms::owner_all);
    h_.run_on(bridge::Loop::kUI, [&] { no_override.reset(); });
    // The call itself counts as successful; only "ec" tells the page that nothing was saved.
    EXPECT_TRUE(refused.flag);
    EXPECT_EQ(refused.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : true\n}\n");
    EXPECT_EQ(read_file(BuryingPointConfig::path()), written);
    EXPECT_EQ(h_.call("get_burying_point", "{}").json["ec"]["invalid_count"], "9");

    fs::remove(QrCodeConfig::path());
    // Declared outside the block so that the result outlives the size limit, which must end before
    // the 16 MiB save below.
    CallResult blocked;
    {
        kesto::test::ScopedFileSizeLimit full(8);  // a full disk
        ASSERT_TRUE(full.active());
        blocked = h_.call("save_burying_point", R"({"androidLink":"c","iosLink":"d"})");
    }
    EXPECT_TRUE(blocked.flag);
    EXPECT_EQ(blocked.json["ec"], true);
    // No partly written file may remain, as a later load would read it.
    EXPECT_FALSE(fs::exists(QrCodeConfig::path()));
    // The links that failed to save must not be served from memory either; which older value is
    // returned is left open.
    EXPECT_NE(h_.call("get_burying_point", R"({"type":1})").json["ec"]["androidLink"], "c");

    // 16 MiB of text is saved whole.
    const std::string big = R"({"push_status":"1","invalid_count":"15","pad":")" + std::string(16 << 20, 'p') + "\"}";
    EXPECT_EQ(h_.call("save_burying_point", big).json["ec"], false);
    // 16 << 20 is 16777216 characters, counted after the text has been saved and read back through
    // the get.
    EXPECT_EQ(h_.call("get_burying_point", "{}").json["ec"]["pad"].asString().size(), size_t{16} << 20);
}

}  // namespace
