// The program itself: a copy of its folder with a fixture main page is started; the page calls
// one function of each group and a name no group has, the replies reach the console log, the
// main window is found by its class name, and a start after SIGTERM finds no stale socket.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_directory.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::root;
using kesto::test::write_file;

// Each group's function, then one that none has; every reply goes to the console as a warning.
const char kMainPage[] = R"(<html><head><script>
function report(tag) { return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v])); }; }
var calls = ['kesto_get_app_resource_dir', 'os_js_register_ready', 'xtodo_find_all_template',
             'xutils_make_uuid', 'get_all_clock_obj_by_title', 'billicon_find_all', 'no_such_function'];
for (var i = 0; i < calls.length; ++i) VuxCefWebInstance.call(calls[i], {}, report(calls[i]));
</script></head><body>main</body></html>)";

const char* const kGroupFunctions[] = {"kesto_get_app_resource_dir", "os_js_register_ready",
                                       "xtodo_find_all_template",    "xutils_make_uuid",
                                       "get_all_clock_obj_by_title", "billicon_find_all"};

// A copy of the program's folder (the program, its "cef" and "resources") with the fixture page.
fs::path ProgramFolder() {
    static const fs::path folder = [] {
        const fs::path from = fs::path(KESTO_PROGRAM).parent_path();
        const fs::path to = root() / "program";
        fs::create_directories(to);
        fs::copy_file(KESTO_PROGRAM, to / "kesto", fs::copy_options::overwrite_existing);
        fs::copy(from / "cef", to / "cef", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(from / "resources", to / "resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        write_file(to / "resources/themes/default/cef/main.html", kMainPage);
        return to;
    }();
    return folder;
}

fs::path AppData() { return fs::path(std::getenv("APPDATA")) / "kesto"; }

pid_t Start() {
    const std::string program = (ProgramFolder() / "kesto").string();
    std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ), 0);
    return pid;
}

// Polls `done` every 50 ms for at most `limit`.
template <typename F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(40)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void Terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20)));
}

std::string ConsoleLog() {
    const fs::path p = AppData() / "console.log";
    return fs::exists(p) ? read_file(p) : std::string();
}

std::string ReplyLine(const std::string& log, const std::string& name) {
    const size_t at = log.find("reply:" + name + ":");
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}

TEST(MainWindowGui, GroupsAnswerThePageFirstScriptAndTheWindowIsFound) {
    // A stored user record that is not an object and a huge setting: the window opens all the same.
    fs::create_directories(AppData());
    write_file(AppData() / "user.json", "[1, 2");
    write_file(AppData() / "gen_cfg.json", "{\"autorun_tray\":\"" + std::string(1 << 20, '2') + "\"}");
    const platform::WindowDirectory directory;
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    // The functions on workers answer after those on the UI thread: wait for every reply.
    const auto all_replied = [] {
        const std::string log = ConsoleLog();
        for (const char* name : kGroupFunctions)
            if (ReplyLine(log, name).empty()) return false;
        return !ReplyLine(log, "no_such_function").empty();
    };
    EXPECT_TRUE(WaitFor(all_replied)) << ConsoleLog();
    const std::string log = ConsoleLog();
    for (const char* name : kGroupFunctions) {
        const std::string line = ReplyLine(log, name);
        EXPECT_FALSE(line.empty()) << name << "\n" << log;
        EXPECT_EQ(line.find("Function does not exist."), std::string::npos) << line;
    }
    EXPECT_NE(ReplyLine(log, "no_such_function").find("Function does not exist."), std::string::npos);
    Terminate(pid);

    // Killed, it leaves its socket behind; the next start is a first one all the same.
    const pid_t again = Start();
    ASSERT_GT(again, 0);
    EXPECT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    Terminate(again);
}

}  // namespace
