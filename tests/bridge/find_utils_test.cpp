// The search group's links, dialogs, folder opening and keyboard shortcuts through the harness,
// with the main window's operations recorded and the dialogs' answers scripted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "tests/bridge/harness.h"
#include "tests/support/file_faults.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
namespace fs = std::filesystem;

// The parse result is not checked, so pass valid JSON only. Expectations built with it compare
// values, not spacing or key order.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// Tests compare the whole object with this one, so a reply that also carried "data" or another key
// would fail the comparison.
Json::Value StatusOnly(int ec, const std::string& desc) {
    Json::Value v;
    v["desc"] = desc;
    v["ec"] = ec;
    return v;
}

const Json::Value kOk = StatusOnly(0, "OK");
const Json::Value kCancelled = StatusOnly(1, "用户取消了操作");

// Each entry is a label followed by its patterns, joined with semicolons. The lists are parsed
// before comparing, so layout between JSON tokens is free, but every character inside a label
// counts, such as the two spaces before .VOB in the video list.
const char kPictures[] = R"j([["图片文件(.png, .jpg, .bmp)","*.png;*.jpg;*.bmp"],["所有文件(*.*)","*.*"]])j";
const char kVideos[] =
    R"j([["视频文件(.ASF, .AVI, .MPG, .MPEG,  .VOB, .QT, .WMV)","*.ASF;*.AVI;*.MPG;*.MPEG;*.VOB;*.QT;*.WMV"],["所有文件(*.*)","*.*"]])j";
const char kSounds[] =
    R"j([["视频文件(.MP3, .WMA, .WAV, .APE, .FLAC, .OGG, .AAC)","*.MP3;*.WMA;*.WAV;*.APE;*.FLAC;*.OGG;*.AAC"],["所有文件(*.*)","*.*"]])j";
const char kAllFiles[] = R"j([["所有文件(*.*)","*.*"]])j";

// A file that cannot be opened gives an empty string, not an error, so a comparison with saved
// text also fails when the file is missing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// HotKeyConfig is static state that outlives a test, while the harness is a member and is built
// anew for each one. Resetting both before and after keeps hot keys from leaking in from an
// earlier test or out to a later one.
class FindUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { HotKeyConfig::reset_for_testing(); }
    void TearDown() override { HotKeyConfig::reset_for_testing(); }
    BridgeHarness h_{{bridge::RegisterXFindFunctions}};
};

// The page gets the same OK whether or not the link was opened, so the recorded window operations
// are the only place where a dropped link shows.
TEST_F(FindUtilsTest, LinksAreAnsweredOkAndOnlyWebLinksReachTheWindow) {
    struct Case {
        std::string params;
        bool opened;
    };
    // The dropped links are, in order: two other schemes, a line break inside the address, the
    // byte 0xFF, which no valid UTF-8 contains, an address with 1 << 20 = 1048576 letters after
    // the scheme, and no address at all.
    const std::vector<Case> cases = {
        {R"({"url":"https://x"})", true},
        {R"({"url":"mailto:a@b.c"})", true},
        {R"({"url":"file:///etc/passwd"})", false},
        {R"({"url":"javascript:x"})", false},
        {R"({"url":"https://x\r\ny"})", false},
        {"{\"url\":\"https://x\xff\"}", false},
        {"{\"url\":\"https://" + std::string(1 << 20, 'a') + "\"}", false},
        {"{}", false},
    };
    for (const Case& c : cases) {
        // The cut keeps the megabyte case from flooding the failure output.
        SCOPED_TRACE(c.params.substr(0, 60));
        CallResult r = h_.call("xutils_open_web_link", c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, kOk);
        // This must be an ASSERT, because the lines below index the first operation.
        ASSERT_EQ(r.window_ops.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(r.window_ops[0].name, "OpenWebLink");
            // The argument is recorded as a bare string rather than an object, so it is compared
            // with the "url" value itself.
            EXPECT_EQ(r.window_ops[0].args, Parse(c.params)["url"]);
        }
        EXPECT_TRUE(r.loops_used.count("asio") == 0);
    }
    // A url of the wrong type is refused with 87, unlike a missing one, which is answered OK and
    // opens nothing.
    CallResult bad = h_.call("xutils_open_web_link", R"({"url":{"a":1}})");
    EXPECT_FALSE(bad.flag);
    EXPECT_EQ(bad.json["ec"], 87);
    EXPECT_TRUE(bad.window_ops.empty());
}

TEST_F(FindUtilsTest, OpenDialogOffersTheFiltersOfItsChoice) {
    // "IMAGE" falls back to the all-files list just as a missing filter does, so the choice is
    // case-sensitive and an unknown value is no error.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {R"({"filter":"image"})", kPictures}, {R"({"filter":"video"})", kVideos},
        {R"({"filter":"audio"})", kSounds},   {R"({"filter":"IMAGE"})", kAllFiles},
        {"{}", kAllFiles},
    };
    // The scripted answer stays in force for each call of the loop, until the next
    // set_dialog_answer replaces it.
    h_.set_dialog_answer(std::string("/home/u/图片/a.png"));
    for (const auto& [params, filters] : cases) {
        SCOPED_TRACE(params);
        CallResult r = h_.call("xutils_open_file_dialog", params);
        ASSERT_EQ(r.window_ops.size(), 1u);
        EXPECT_EQ(r.window_ops[0].name, "OpenFileDialog");
        EXPECT_EQ(r.window_ops[0].args["title"], "选择文件");
        EXPECT_EQ(r.window_ops[0].args["filters"], Parse(filters));
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["data"], "/home/u/图片/a.png");
        EXPECT_EQ(r.json["ec"], 0);
        EXPECT_EQ(r.json["desc"], "OK");
    }
    // An empty optional plays the user closing the dialog without a choice.
    h_.set_dialog_answer(std::nullopt);
    CallResult cancelled = h_.call("xutils_open_file_dialog", "{}");
    EXPECT_FALSE(cancelled.flag);
    EXPECT_EQ(cancelled.json, kCancelled);
    // A path the page would get cut short counts as no choice.
    h_.set_dialog_answer(std::string("/tmp/a\0b", 8));
    // The length 8 given above is needed: "/tmp/a" is 6 bytes, then come the NUL and "b". Without
    // it the string would end at the NUL and be an ordinary path.
    EXPECT_EQ(h_.call("xutils_open_file_dialog", "{}").json, kCancelled);

    // An array as the filter is refused before a dialog is shown, hence no recorded operation.
    CallResult refused = h_.call("xutils_open_file_dialog", R"({"filter":[1]})");
    EXPECT_EQ(refused.json["ec"], 87);
    EXPECT_TRUE(refused.window_ops.empty());
}

// The proposed name is cut down to its last path component and to 259 UTF-16 units, and it becomes
// empty when it holds a NUL.
TEST_F(FindUtilsTest, SaveDialogTakesItsFilterFromTheMimeAndProposesTheName) {
    struct Case {
        std::string params;
        const char* filters;
        std::string name;
    };
    const std::string long_name(300, 'n');
    const std::string long_chinese = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "中";
        return s;
    }();
    // 259 of these characters take 777 bytes in UTF-8, so a limit counted in bytes would cut far
    // earlier and fail this case.
    const std::string cut_chinese = [] {
        std::string s;
        for (int i = 0; i < 259; ++i) s += "中";
        return s;
    }();
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    // A cut at exactly 259 units would split the last pair. The expected name therefore keeps 129
    // whole emojis, which are 258 units or 129 * 4 = 516 bytes.
    std::string emojis;
    for (int i = 0; i < 130; ++i) emojis += emoji;  // 260 units
    const std::vector<Case> cases = {
        {R"({"mime":"image/png","name_default":"a.png"})", kPictures, "a.png"},
        {R"({"mime":"video/mp4","name_default":"v.mp4"})", kVideos, "v.mp4"},
        {R"({"mime":"audio/ogg"})", kSounds, ""},
        {R"({"mime":"text/plain","name_default":"t.txt"})", kAllFiles, "t.txt"},
        {R"({"mime":"IMAGE/png"})", kAllFiles, ""},
        {"{}", kAllFiles, ""},
        {R"({"name_default":"../../etc/passwd"})", kAllFiles, "passwd"},
        {R"({"name_default":"a\u0000b"})", kAllFiles, ""},
        {"{\"name_default\":\"" + long_name + "\"}", kAllFiles, long_name.substr(0, 259)},
        {"{\"name_default\":\"" + long_chinese + "\"}", kAllFiles, cut_chinese},
        {"{\"name_default\":\"" + emojis + "\"}", kAllFiles, emojis.substr(0, 129 * 4)},
    };
    // This path matches none of the proposed names, so finding it in "data" shows that the reply
    // carries the dialog's answer and not the proposal.
    h_.set_dialog_answer(std::string("/tmp/new file.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.substr(0, 80));
        CallResult r = h_.call("xutils_save_file_dialog", c.params);
        ASSERT_EQ(r.window_ops.size(), 1u);
        EXPECT_EQ(r.window_ops[0].name, "SaveFileDialog");
        EXPECT_EQ(r.window_ops[0].args["title"], "保存文件");
        EXPECT_EQ(r.window_ops[0].args["filters"], Parse(c.filters));
        EXPECT_EQ(r.window_ops[0].args["name"], c.name);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["data"], "/tmp/new file.png");
    }
    h_.set_dialog_answer(std::nullopt);
    CallResult cancelled = h_.call("xutils_save_file_dialog", "{}");
    EXPECT_FALSE(cancelled.flag);
    EXPECT_EQ(cancelled.json, kCancelled);
}

TEST_F(FindUtilsTest, FolderChoiceAndFolderOpening) {
    h_.set_dialog_answer(std::string("/home/u/Desktop"));
    // Text that is not JSON still brings up the dialog, as does the empty string below: the
    // parameters do not decide anything here.
    CallResult chosen = h_.call("xutils_browser_for_folder", "not json");
    EXPECT_TRUE(chosen.flag);
    EXPECT_EQ(chosen.json["data"], "/home/u/Desktop");
    ASSERT_EQ(chosen.window_ops.size(), 1u);
    EXPECT_EQ(chosen.window_ops[0].name, "BrowseForFolder");
    EXPECT_EQ(chosen.window_ops[0].args["title"], "请选择目录");
    h_.set_dialog_answer(std::nullopt);
    EXPECT_EQ(h_.call("xutils_browser_for_folder", "").json, kCancelled);

    // The space and both kinds of quote must reach the window unchanged; any quoting or splitting
    // on the way would alter the recorded argument.
    const fs::path dir = fs::path(h_.data_dir()) / "a folder 'with' \"quotes\"";
    fs::create_directories(dir);
    const fs::path file = dir / "f.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // calls below look at it.
    std::ofstream(file) << "x";
    Json::Value p;
    p["folder"] = dir.string();
    CallResult opened = h_.call("xutils_shell_open_folder", Json::FastWriter().write(p));
    EXPECT_TRUE(opened.flag);
    EXPECT_EQ(opened.json, kOk);
    ASSERT_EQ(opened.window_ops.size(), 1u);
    EXPECT_EQ(opened.window_ops[0].name, "OpenFolder");
    EXPECT_EQ(opened.window_ops[0].args, dir.string());

    const Json::Value missing = StatusOnly(3, "系统找不到指定的路径。");
    const Json::Value not_folder = StatusOnly(4, "要求打开的路径不是一个有效的目录。");
    // An existing regular file gives 4, while a path that does not exist gives 3, and so does an
    // empty one. The last case would name the existing folder if it were cut at its NUL, so
    // expecting 3 shows the whole string is judged.
    const std::vector<std::pair<std::string, Json::Value>> cases = {
        {file.string(), not_folder},
        {(dir / "nope").string(), missing},
        {"", missing},
        {dir.string() + std::string("\0/x", 3), missing},
    };
    for (const auto& [folder, expected] : cases) {
        SCOPED_TRACE(folder);
        Json::Value q;
        q["folder"] = folder;
        CallResult r = h_.call("xutils_shell_open_folder", Json::FastWriter().write(q));
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, expected);
        EXPECT_TRUE(r.window_ops.empty());
    }
}

TEST_F(FindUtilsTest, HotKeysAreReadReplacedAndSaved) {
    // With nothing stored, "data" is an empty array and not null, and parameters that are not JSON
    // do no harm.
    CallResult empty = h_.call("xutils_get_hotkeys", "x");
    EXPECT_TRUE(empty.flag);
    EXPECT_EQ(empty.json["data"], Json::Value(Json::arrayValue));
    EXPECT_TRUE(empty.loops_used.count("asio") == 0);

    // The second key leaves out "alt", which must then be read as false.
    const std::string two =
        R"({"hot_keys":[{"key_code":89,"ctrl":true,"alt":true,"desc":"hide_or_show"},)"
        R"({"key_code":70,"ctrl":true,"desc":"search"}]})";
    CallResult set = h_.call("xutils_set_hotkeys", two);
    EXPECT_TRUE(set.flag);
    EXPECT_EQ(set.json, kOk);
    // Storing the list takes one task on the asio loop, whereas reading it above used none.
    EXPECT_EQ(set.loops_used["asio"], 1);
    // The fields are key code, ctrl, alt, desc and enabled. Setting a list leaves every key in it
    // disabled until xutils_enable_hotkeys is called.
    const std::vector<HotKeyEntry> expected = {{89, true, true, "hide_or_show", false},
                                               {70, true, false, "search", false}};
    EXPECT_EQ(HotKeyConfig::get_list(), expected);
    const std::string saved = ReadFile(HotKeyConfig::path());
    // The file spells out the "alt" that the page omitted and holds no "enabled" key.
    EXPECT_EQ(Parse(saved), Parse(R"([{"alt":true,"ctrl":true,"desc":"hide_or_show","key_code":89},)"
                                  R"({"alt":false,"ctrl":true,"desc":"search","key_code":70}])"));

    CallResult got = h_.call("xutils_get_hotkeys", "{}");
    EXPECT_EQ(got.json["data"], Parse(saved));
    // The page gets indented text with ascending keys: three spaces per level, so nine for a key
    // inside an entry inside "data".
    EXPECT_NE(got.text.find("\"alt\" : true,\n         \"ctrl\" : true,\n         \"desc\" : "
                            "\"hide_or_show\",\n         \"key_code\" : 89"),
              std::string::npos)
        << got.text;

    // Refused: nothing changed.
    for (const char* params :
         {R"({"hot_keys":[{"key_code":1,"ctrl":"yes"}]})", R"({"hot_keys":{"a":1}})",
          R"({"hot_keys":[{"key_code":4294967296}]})", R"({"hot_keys":[5]})", "[]", "{"}) {
        // The cases are a string for a bool, an object for the list, 4294967296 = 2^32, which is
        // one more than 32 bits hold, a number as an entry, an array as the root, and broken JSON.
        SCOPED_TRACE(params);
        CallResult r = h_.call("xutils_set_hotkeys", params);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        // The refusal comes before any work is posted, so neither memory nor file can have been
        // touched.
        EXPECT_EQ(r.loops_used.count("asio"), 0u);
        EXPECT_EQ(HotKeyConfig::get_list(), expected);
    }

    // An empty list empties memory and leaves the file as it was.
    for (const char* params : {R"({"hot_keys":[]})", "{}", R"({"hot_keys":"x"})"}) {
        SCOPED_TRACE(params);
        // Each case starts from two keys again; otherwise the second and third would find the list
        // already empty and prove nothing. A plain string for the list counts as empty here, while
        // the object above was refused.
        HotKeyConfig::set_list(expected);
        EXPECT_TRUE(h_.call("xutils_set_hotkeys", params).flag);
        EXPECT_TRUE(HotKeyConfig::get_list().empty());
        EXPECT_EQ(ReadFile(HotKeyConfig::path()), saved);
        EXPECT_EQ(h_.call("xutils_get_hotkeys", "").json["data"], Json::Value(Json::arrayValue));
    }
}

TEST_F(FindUtilsTest, HotKeysRefusedByAFullDisk) {
    // A first successful save puts a file in place, so there is something that the failed save
    // could damage.
    const std::string one = R"({"hot_keys":[{"key_code":89,"ctrl":true,"alt":true,"desc":"hide_or_show"}]})";
    ASSERT_EQ(h_.call("xutils_set_hotkeys", one).json, kOk);
    const std::string saved = ReadFile(HotKeyConfig::path());
    CallResult r;
    {
        // The inner scope lifts the limit before the file is read back and before the expectations
        // run; r is declared outside so that the result outlives it.
        kesto::test::ScopedFileSizeLimit full(8);
        // Without a working limit the save would succeed and the test would say nothing about a
        // full disk.
        ASSERT_TRUE(full.active());
        r = h_.call("xutils_set_hotkeys", R"({"hot_keys":[{"key_code":70,"ctrl":true,"desc":"search"}]})");
    }
    EXPECT_FALSE(r.flag);
    // The number 1 is also what a cancelled dialog gives, so the text has to be compared too.
    EXPECT_EQ(r.json, StatusOnly(1, "在写入配置文件时发生了某些错误。"));
    EXPECT_EQ(ReadFile(HotKeyConfig::path()), saved);  // the next start loads the keys it had
}

TEST_F(FindUtilsTest, EnablingTurnsTheHideShowKeyOnOrOff) {
    const std::vector<HotKeyEntry> list = {{89, true, true, "hide_or_show", false},
                                           {70, true, false, "search", false}};
    HotKeyConfig::set_list(list);
    // Reads the flags afresh on each call, in the order of the stored list: hide_or_show first,
    // then search.
    auto enabled = [] {
        std::vector<bool> flags;
        for (const HotKeyEntry& e : HotKeyConfig::get_list()) flags.push_back(e.enabled);
        return flags;
    };
    struct Case {
        const char* params;
        std::vector<bool> enabled;
        bool on;
    };
    // Each call replaces the whole set: the first case enables hide_or_show and the empty list of
    // the second turns it off again. Unknown names such as "nope" are passed over, and a missing
    // "enable" acts like an empty list.
    const std::vector<Case> cases = {
        {R"({"enable":["hide_or_show"]})", {true, false}, true},
        {R"({"enable":[]})", {false, false}, false},
        {R"({"enable":["search","nope"]})", {false, true}, false},
        {R"({"enable":["search","hide_or_show"]})", {true, true}, true},
        {"{}", {false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CallResult r = h_.call("xutils_enable_hotkeys", c.params);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, kOk);
        EXPECT_EQ(enabled(), c.enabled);
        ASSERT_EQ(r.window_ops.size(), 1u);
        EXPECT_EQ(r.window_ops[0].name, "RegisterHideShowHotKey");
        // The window is called once in every case, with false when hide_or_show is not listed,
        // even if another key was enabled.
        EXPECT_EQ(r.window_ops[0].args, c.on);
        EXPECT_TRUE(r.loops_used.count("asio") == 0);
    }

    h_.set_hot_key_error("在注册“隐藏/显示主窗口热键”热键时发生了错误1409");
    CallResult failed = h_.call("xutils_enable_hotkeys", R"({"enable":["hide_or_show"]})");
    // A failed registration is reported through 777 and its text, but the flag stays true and the
    // key stays marked as enabled. The loop ended with both flags false, so the true below comes
    // from this call.
    EXPECT_TRUE(failed.flag);
    EXPECT_EQ(failed.json, StatusOnly(777, "在注册“隐藏/显示主窗口热键”热键时发生了错误1409"));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false}));

    CallResult refused = h_.call("xutils_enable_hotkeys", R"({"enable":[{"a":1}]})");
    EXPECT_FALSE(refused.flag);
    EXPECT_EQ(refused.json["ec"], 87);
    EXPECT_TRUE(refused.window_ops.empty());
    // The flags are still those of the failed call, so a refused call changes none of them.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false}));
}

}  // namespace
