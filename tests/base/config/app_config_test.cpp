/*
 * Drives the process-wide AppConfig object through get, set, load and its change hook, and checks
 * the result in memory, in gen_cfg.json, in the trace text and in the Run value with its autostart
 * entry. Since all tests share that one object, the fixture restores the saved names and deletes
 * the file and the Run value around each test. Tests of load write the file first and then call
 * load; tests of set expect the file to appear on a real change.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/config/app_config.h"
#include "platform/autostart.h"
#include "platform/registry_store.h"
#include "platform/trace.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

using kesto::test::read_file;
using kesto::test::write_file;

// Tells only whether the value exists; a Run value with empty text would count as present.
bool run_value_present() {
    return platform::RegistryStore::Default()
        .GetValue(platform::RegistryRoot::kCurrentUser, kRunKey, "kesto")
        .has_value();
}

// Each test starts without a settings file and with the saved names at their defaults.
class AppConfigTest : public ::testing::Test {
protected:
    // The reset runs on both sides of a test because the settings object outlives the fixture, and
    // later tests in the process would otherwise start from its last values.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    void reset() {
        AppConfig& c = config();
        // ChangeHook installs a lambda that holds its own locals by reference, so no hook may
        // remain once a test body has ended.
        c.set_change_hook(nullptr);
        const std::vector<std::pair<std::string, std::string>> defaults = {
            {"locked", "0"},          {"autorun", "1"},   {"autorun_tray", "1"},
            {"user_data_dir", c.get_app_data_dir()}, {"uid", ""},
            {"show_deskwidget", "0"}, {"log_level", "warn"}, {"use_template", "1"},
            {"novice_guide", "0"},
        };
        // Written through the reference and not with set, which would trace, save the file and,
        // for "autorun", change the Run value. Names outside this list, such as "scratch_setting",
        // are not put back.
        for (const auto& [name, value] : defaults) c.value_ref(name) = value;
        fs::remove(c.get_settings_file_path());
        platform::RegistryStore::Default().DeleteValue(platform::RegistryRoot::kCurrentUser,
                                                       kRunKey, "kesto");
    }

    static AppConfig& config() { return AppConfig::instance(); }
};

TEST_F(AppConfigTest, ConstructionSetsFoldersAndDefaults) {
    // APPDATA has to be set in the environment, since a std::string cannot be built from the null
    // that getenv returns for a missing variable.
    const std::string expected = std::string(std::getenv("APPDATA")) + "/kesto";
    AppConfig& c = AppConfig::instance();
    EXPECT_EQ(&c, &AppConfig::instance());
    EXPECT_EQ(c.get_app_data_dir(), expected);
    EXPECT_EQ(c.get_user_data_dir(), expected);
    EXPECT_EQ(c.get("app_data_dir"), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(c.get_settings_file_path(), expected + "/gen_cfg.json");
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));  // nothing written until a change

    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"locked", "0"},          {"autorun", "1"},       {"autorun_tray", "1"},
        {"uid", ""},              {"show_deskwidget", "0"}, {"log_level", "warn"},
        {"use_template", "1"},    {"novice_guide", "0"},
    };
    for (const auto& [name, value] : defaults) EXPECT_EQ(c.get(name), value) << name;
    // The order matters as well as the content, because the vectors are compared element by
    // element.
    EXPECT_EQ(AppConfig::saved_names(),
              (std::vector<std::string>{"locked", "autorun", "autorun_tray", "user_data_dir", "uid",
                                        "show_deskwidget", "log_level", "use_template",
                                        "novice_guide"}));

    EXPECT_EQ(c.get_avatar_path(), expected + "/imgs/avatar/avatar.png");
    EXPECT_EQ(c.get_bill_icon_dir(), expected + "/imgs/billIcon/");
    // The clipboard and chrome folders must exist on disk once their getters have returned; the
    // avatar and bill icon paths are compared as text only.
    EXPECT_EQ(c.get_clipboard_dir(), expected + "/imgs/clipboard/");
    EXPECT_TRUE(fs::is_directory(expected + "/imgs/clipboard"));
    EXPECT_EQ(c.get_chrome_image_dir(), expected + "/imgs/chrome/");
    EXPECT_TRUE(fs::is_directory(expected + "/imgs/chrome"));
    // The closing slash lets a file name be appended to the folder directly.
    EXPECT_EQ(c.get_module_dir().back(), '/');
}

TEST_F(AppConfigTest, FirstCallsFromManyThreadsSeeOneObject) {
    std::vector<AppConfig*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes its own element of a vector that is already at full size, so no lock
        // is needed; the index is captured by value because the loop goes on changing it.
        threads.emplace_back([&seen, i] { seen[i] = &AppConfig::instance(); });
    }
    for (auto& t : threads) t.join();
    for (AppConfig* p : seen) EXPECT_EQ(p, &AppConfig::instance());
}

TEST_F(AppConfigTest, SetSavesChangesAndTraces) {
    AppConfig& c = config();
    platform::ScopedTraceCapture trace;
    c.set("uid", "42");
    EXPECT_EQ(c.get("uid"), "42");
    // The trace line gives the name, the old value and the new one; the old value is blank here
    // because the reset left "uid" empty.
    EXPECT_EQ(trace.text(), "配置发生了修改:uid，旧值:，新值:42\n");
    const std::string saved = read_file(c.get_settings_file_path());
    const std::string dir = c.get_app_data_dir();
    // One change rewrites the whole file: all nine saved names, sorted, indented by three spaces
    // and held as strings. "app_data_dir" can be read with get but is not among them.
    EXPECT_EQ(saved, "{\n   \"autorun\" : \"1\",\n   \"autorun_tray\" : \"1\",\n"
                     "   \"locked\" : \"0\",\n   \"log_level\" : \"warn\",\n"
                     "   \"novice_guide\" : \"0\",\n   \"show_deskwidget\" : \"0\",\n"
                     "   \"uid\" : \"42\",\n   \"use_template\" : \"1\",\n"
                     "   \"user_data_dir\" : \"" + dir + "\"\n}\n");

    trace.clear();
    // With the file gone, a needless second save would show as a new file. Setting an equal value
    // is traced but must not write.
    fs::remove(c.get_settings_file_path());
    c.set("uid", "42");
    EXPECT_EQ(trace.text(), "配置未发生修改:uid，值:42\n");
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));

    trace.clear();
    // An empty name is ignored altogether: no trace line and no file.
    c.set("", "x");
    EXPECT_EQ(trace.text(), "");
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));
}

TEST_F(AppConfigTest, UnknownNamesAreEnteredButNeverSaved) {
    AppConfig& c = config();
    EXPECT_EQ(c.get("no_such_setting"), "");
    // A name missing from saved_names lives in memory only, so a new setting has to be listed
    // there to survive a restart.
    c.set("scratch_setting", "v");
    EXPECT_EQ(c.get("scratch_setting"), "v");
    const std::string saved = read_file(c.get_settings_file_path());
    EXPECT_EQ(saved.find("scratch_setting"), std::string::npos);
    EXPECT_EQ(saved.find("no_such_setting"), std::string::npos);
    EXPECT_EQ(saved.find("app_data_dir"), std::string::npos);
}

TEST_F(AppConfigTest, SetUserDataDir) {
    AppConfig& c = config();
    platform::ScopedTraceCapture trace;
    c.set_user_data_dir(c.get_user_data_dir());  // equal: nothing happens
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));
    // This setter saves at once, as set does, but leaves no trace line.
    c.set_user_data_dir("/data/elsewhere");
    EXPECT_EQ(c.get_user_data_dir(), "/data/elsewhere");
    EXPECT_EQ(trace.text(), "");
    EXPECT_NE(read_file(c.get_settings_file_path()).find("\"user_data_dir\" : \"/data/elsewhere\""),
              std::string::npos);
}

TEST_F(AppConfigTest, LoadWithoutFileTurnsAutorunOn) {
    AppConfig& c = config();
    ASSERT_FALSE(run_value_present());
    // With no file, the stored default "1" of "autorun" is applied to the Run value, and load
    // writes no settings file of its own.
    c.load();
    ASSERT_TRUE(run_value_present());
    const auto value = platform::RegistryStore::Default().GetValue(
        platform::RegistryRoot::kCurrentUser, kRunKey, "kesto");
    const std::string text = value->text;
    // The size test guards the subtraction: on text shorter than five characters it would wrap
    // round and substr would throw.
    EXPECT_EQ(text.size() >= 5 ? text.substr(text.size() - 5) : text, " -arn");
    // The executable's path, quoted only when it holds a blank.
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // For example, /opt/my app/x becomes "/opt/my app/x" -arn with the quotes, while /opt/x
    // becomes /opt/x -arn without them.
    EXPECT_EQ(text, exe.find(' ') == std::string::npos ? exe + " -arn" : "\"" + exe + "\" -arn");
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));
    // On the desktop the Run value is the session's autostart entry.
    const std::string entry = read_file(platform::AutostartEntryPath());
    // The command line is split into arguments and quoted again by the desktop entry's rules, so
    // the two texts may differ in form. The line ends on both sides make the match cover the whole
    // Exec line.
    EXPECT_NE(entry.find("\nExec=" + platform::DesktopExecValue(platform::SplitCommandLine(text)) +
                         "\n"),
              std::string::npos)
        << entry;

    // An empty file acts the same.
    platform::RegistryStore::Default().DeleteValue(platform::RegistryRoot::kCurrentUser, kRunKey,
                                                   "kesto");
    // The Run value was deleted just above, so only this load can have brought it back.
    write_file(c.get_settings_file_path(), "");
    c.load();
    EXPECT_TRUE(run_value_present());
}

TEST_F(AppConfigTest, LoadReadsMembersAsText) {
    AppConfig& c = config();
    // Puts the Run value in place first, so that its absence after the load shows that load
    // deleted it.
    c.apply_autorun(true);
    write_file(c.get_settings_file_path(),
               R"({"autorun": 0, "uid": "7", "locked": true, "log_level": null, "extra": "x"})");
    // The number 0 becomes "0", true becomes "true" and null becomes empty text. A name absent
    // from the file, here "autorun_tray", keeps the value it had.
    c.load();
    EXPECT_EQ(c.get("autorun"), "0");
    EXPECT_EQ(c.get("uid"), "7");
    EXPECT_EQ(c.get("locked"), "true");
    EXPECT_EQ(c.get("log_level"), "");
    EXPECT_EQ(c.get("autorun_tray"), "1");
    EXPECT_FALSE(run_value_present());  // "autorun": "0" deletes the Run value

    // "autorun_tray" alone applies the Run value from the stored autorun.
    c.value_ref("autorun") = "1";
    // The file does not mention "autorun", so the decision to create the Run value must come from
    // the "1" just stored in memory.
    write_file(c.get_settings_file_path(), R"({"autorun_tray": "1"})");
    c.load();
    EXPECT_TRUE(run_value_present());
}

TEST_F(AppConfigTest, LoadFailures) {
    AppConfig& c = config();
    // Not JSON: defaults stay, the Run value and the file are left alone.
    write_file(c.get_settings_file_path(), "{ not json");
    // A missing or empty file creates the Run value but unparsable text does not, so load has to
    // tell these cases apart.
    c.load();
    EXPECT_FALSE(run_value_present());
    EXPECT_TRUE(fs::exists(c.get_settings_file_path()));
    EXPECT_EQ(c.get("uid"), "");

    // A member of the wrong type: earlier members kept, trace, file deleted.
    write_file(c.get_settings_file_path(),
               R"({"locked": "1", "autorun_tray": "0", "uid": {"a": 1}, "log_level": "debug"})");
    platform::ScopedTraceCapture trace;
    // In the order of saved_names, "locked" and "autorun_tray" come before "uid" and "log_level"
    // after it. The object under "uid" ends the reading there, so the first two are kept and
    // "log_level" stays "warn".
    c.load();
    EXPECT_EQ(c.get("locked"), "1");
    EXPECT_EQ(c.get("autorun_tray"), "0");
    EXPECT_EQ(c.get("uid"), "");
    EXPECT_EQ(c.get("log_level"), "warn");
    // A search limited to position 0 is a test for the prefix; the wording after it is left open.
    EXPECT_EQ(trace.text().rfind("通用配置有误:", 0), 0u) << trace.text();
    EXPECT_FALSE(fs::exists(c.get_settings_file_path()));
}

TEST_F(AppConfigTest, ChangeHook) {
    AppConfig& c = config();
    using Change = std::pair<std::string, std::string>;
    std::vector<Change> told;
    // The hook sees the new value already stored and may read the settings.
    c.set_change_hook([&](const std::string& name, const std::string& value) {
        told.emplace_back(name, value);
        // Calling get from inside the hook requires that set holds no non-recursive lock while it
        // tells of a change.
        EXPECT_EQ(c.get(name), value);
    });
    const std::string folder = (fs::path(c.get_app_data_dir()) / "moved").string();
    c.set("show_deskwidget", "1");
    c.set("show_deskwidget", "1");  // unchanged: not told
    c.set("show_deskwidget", "0");
    c.set_user_data_dir(folder);
    c.set_user_data_dir(folder);
    // Five calls give three entries, since the two that repeat a value are not told. The list is
    // compared without waiting, so the hook must have run before set returned.
    EXPECT_EQ(told, (std::vector<Change>{{"show_deskwidget", "1"}, {"show_deskwidget", "0"}, {"user_data_dir", folder}}));
    EXPECT_NE(read_file(c.get_settings_file_path()).find("\"show_deskwidget\" : \"0\""),
              std::string::npos);
    c.set_change_hook(nullptr);
    c.set("show_deskwidget", "1");
    EXPECT_EQ(told.size(), 3u);

    // For "autorun", set applies the Run value and the autostart entry at once, with no load in
    // between.
    c.set("autorun", "0");
    EXPECT_FALSE(run_value_present());
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath()));
    c.set("autorun", "1");
    EXPECT_TRUE(run_value_present());
    EXPECT_TRUE(fs::exists(platform::AutostartEntryPath()));
}

// A writer killed between its write and its rename leaves "<name>.tmp.<pid>.<n>" (an earlier
// task-list writer "local_task_list.json.XXXXXX"); the start removes those whose writer is gone,
// and leaves a live writer's file and every other name alone.
TEST_F(AppConfigTest, LoadRemovesTheTemporariesOfKilledWriters) {
    AppConfig& c = config();
    // Gives a process id that belongs to no running process. The child leaves by _exit so that it
    // skips the exit handlers it shares with the test program, and it is waited for because an
    // unreaped child would still hold its id.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string self = std::to_string(::getpid());
    const fs::path data = c.get_app_data_dir();
    const fs::path registry = platform::RegistryStore::Default().file_path();
    // Each entry is a known file name with ".tmp.", a process id, a dot and a number, or the task
    // list's name with six characters. The entry with our own id must stay last, because
    // removed.back() is the one given an old time below.
    const std::vector<fs::path> removed = {
        data / ("gen_cfg.json.tmp." + dead + ".0"),
        data / ("user.json.tmp." + dead + ".12"),
        data / ("hot_keys.json.tmp." + dead + ".1"),
        data / ("sid.txt.tmp." + dead + ".2"),
        data / ("point.json.tmp." + dead + ".3"),
        data / ("qrcode.json.tmp." + dead + ".4"),
        data / ("local_task_list.json.tmp." + dead + ".5"),
        data / "local_task_list.json.Ab12Yz",
        registry.parent_path() / (registry.filename().string() + ".tmp." + dead + ".6"),
        // Our own pid, but the file is older than this process: its pid was reused.
        data / ("user.json.tmp." + self + ".99"),
    };
    // These miss the pattern by one detail each: an id still alive, an unknown file name, no
    // number after the id, a letter before it, and endings of three and seven characters where six
    // are expected.
    const std::vector<fs::path> kept = {
        data / ("gen_cfg.json.tmp." + self + ".7"),  // a live writer's
        data / ("notes.json.tmp." + dead + ".1"),    // no writer of ours
        data / ("gen_cfg.json.tmp." + dead),
        data / ("gen_cfg.json.tmp.x" + dead + ".1"),
        data / "local_task_list.json.bad",
        data / "local_task_list.json.Ab12Yz9",
    };
    for (const auto& path : removed) write_file(path.string(), R"({"access_token":"old"})");
    for (const auto& path : kept) write_file(path.string(), "kept");
    // Twenty years back is earlier than the start of this process. Left with its fresh time, the
    // file would pass for one that this process is still writing.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    fs::last_write_time(removed.back(), long_ago);
    c.load();
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) {
        EXPECT_TRUE(fs::exists(path)) << path;
        // The fixture's reset deletes only gen_cfg.json from this folder, so the surviving files
        // are cleared here.
        fs::remove(path);
    }
}

}  // namespace
