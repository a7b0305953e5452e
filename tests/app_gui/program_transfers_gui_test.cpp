// The program itself, started from a copy of its folder with a fixture main page, against a
// loopback service: the page's attachment download lands in the user's attachment folder, and
// the engine's processes hold none of the program's files, sockets or pipes. A start while the
// running program quits waits for it to end and then starts.

#include <gtest/gtest.h>
#include <glib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/messages/app_message.h"
#include "platform/single_instance.h"
#include "platform/window_directory.h"
#include "tests/support/http_test_server.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;
using kesto::test::read_file;
using kesto::test::root;
using kesto::test::write_file;

using kesto::test::ConsoleLog;
using kesto::test::EndsAtScopeExit;
using kesto::test::WaitFor;

// A program the test leaves is asked to quit, and killed only if it is still there after this.
constexpr std::chrono::seconds kQuitGrace{20};

fs::path ProgramFolder() { return kesto::test::SharedProgramFolder(KESTO_PROGRAM); }

fs::path AppData() { return kesto::test::ProgramAppData(); }

pid_t Start(const std::string& main_page) {
    write_file(ProgramFolder() / "resources/themes/default/cef/main.html", main_page);
    const pid_t pid = kesto::test::SpawnProgram(ProgramFolder());
    EXPECT_GT(pid, 0);
    return pid;
}

// The JSON text the page logged after "reply:<tag>:", "" until it did.
std::string Reply(const std::string& tag) {
    const std::string log = ConsoleLog();
    const std::string key = "reply:" + tag + ":";
    const size_t at = log.find(key);
    if (at == std::string::npos) return {};
    return log.substr(at + key.size(), log.find('\n', at) - at - key.size());
}

// ---- open descriptors ---------------------------------------------------------------------------

// fd number -> what it points at ("/path", "socket:[123]", "pipe:[9]", ...).
std::map<int, std::string> OpenDescriptors(pid_t pid) {
    std::map<int, std::string> fds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        char target[4096];
        const ssize_t n = ::readlink(e.path().c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        fds[std::stoi(e.path().filename().string())] = std::string(target, static_cast<size_t>(n));
    }
    return fds;
}

// Every process below `pid` (any depth) with its command name.
std::map<pid_t, std::string> Descendants(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t p = std::stoi(name);
        children.emplace(parent, p);
        names[p] = stat.substr(open + 1, close - open - 1);
    }
    std::map<pid_t, std::string> found;
    std::vector<pid_t> todo = {pid};
    while (!todo.empty()) {
        const pid_t at = todo.back();
        todo.pop_back();
        for (auto [it, end] = children.equal_range(at); it != end; ++it) {
            found[it->second] = names[it->second];
            todo.push_back(it->second);
        }
    }
    return found;
}

// What the program holds open (above the standard three) that could be passed on: its files,
// sockets and pipes. Event and shared-memory descriptors and devices are left out: the engine
// makes and passes those on purpose, or opens them itself; so are the kernel's files, which the
// program and the engine's processes each open for themselves now and then (the engine's memory
// watch reads /proc/meminfo and the cgroup's limits in each), at times at the same moment.
std::set<std::string> Passable(const std::map<int, std::string>& fds) {
    std::set<std::string> targets;
    // The test's own folder may itself lie under /dev/shm.
    const std::string own = AppData().parent_path().string() + "/";
    for (const auto& [fd, target] : fds) {
        const bool device = target.rfind("/dev/", 0) == 0 && target.rfind(own, 0) != 0;
        const bool kernel = target.rfind("/proc/", 0) == 0 || target.rfind("/sys/", 0) == 0;
        if (fd <= 2 || target.rfind("anon_inode:", 0) == 0 || device || kernel || target.rfind("/memfd:", 0) == 0)
            continue;
        targets.insert(target);
    }
    return targets;
}

// What of `fds` (above the standard three) the program holds open too.
std::vector<std::string> OursAmong(const std::map<int, std::string>& fds, const std::set<std::string>& program) {
    std::vector<std::string> ours;
    for (const auto& [fd, target] : fds)
        if (fd > 2 && program.count(target)) ours.push_back(std::to_string(fd) + " -> " + target);
    return ours;
}

const char kDownloadPage[] = R"(<html><head><script>
function report(tag) { return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v])); }; }
VuxCefWebInstance.call('set_user_id', '7001', function () {
  VuxCefWebInstance.call('kesto_get_app_resource_dir', {}, report('folder'));
  VuxCefWebInstance.call('net_ext_do_download_resource', {md5_size: 'abc12', token: 'tk-7001'}, report('download'));
});
</script></head><body>main</body></html>)";

TEST(ProgramTransfersGui, AnAttachmentLandsInTheUsersFolderAndTheEngineHoldsNothingOfOurs) {
    HttpTestServer service;
    service.on("/res/abc12", HttpReply::Text(200, "attachment bytes", "application/octet-stream"));
    ::setenv("KESTO_API_ORIGIN", service.origin().c_str(), 1);
    const platform::WindowDirectory directory;
    const pid_t pid = Start(kDownloadPage);
    ASSERT_GT(pid, 0);
    const EndsAtScopeExit ends(pid, kQuitGrace);
    ASSERT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    ASSERT_TRUE(WaitFor([] { return !Reply("download").empty() && !Reply("folder").empty(); })) << ConsoleLog();

    EXPECT_EQ(Reply("download"), R"([true,{"desc":"OK","ec":0}])");
    const std::string folder_reply = Reply("folder");
    const size_t data = folder_reply.find("\"data\":\"");
    ASSERT_NE(data, std::string::npos) << folder_reply;
    const std::string attachments = folder_reply.substr(data + 8, folder_reply.find('"', data + 8) - data - 8);
    EXPECT_EQ(fs::path(attachments), AppData() / "7001/note-data/resource");
    EXPECT_EQ(read_file(fs::path(attachments) / "abc12"), "attachment bytes");
    ASSERT_EQ(service.request_count(), 1u);
    EXPECT_EQ(service.requests()[0].header("access-token"), "tk-7001");

    // What the program holds, its logs among it, and what the engine's processes hold.
    const std::set<std::string> program = Passable(OpenDescriptors(pid));
    EXPECT_EQ(program.count((AppData() / "console.log").string()), 1u);
    EXPECT_EQ(program.count((AppData() / "commonlog.txt").string()), 1u);
    int engines = 0;
    for (const auto& [child, name] : Descendants(pid)) {
        if (name.rfind("WebKit", 0) != 0) continue;
        ++engines;
        SCOPED_TRACE(name + " " + std::to_string(child));
        EXPECT_EQ(OursAmong(OpenDescriptors(child), program), std::vector<std::string>{});
    }
    EXPECT_GE(engines, 1);
    ::unsetenv("KESTO_API_ORIGIN");
}

// Started while the running program quits (its window taken away, the single-instance lock still
// held: the quitting program is held there by SIGSTOP), a start neither ends nor shows a second
// program: it waits, and once the quit is over it becomes the program.
TEST(ProgramTransfersGui, AStartDuringAQuitWaitsForTheQuitAndThenStarts) {
    const platform::WindowDirectory directory;
    const pid_t first = Start("<html><body>first</body></html>");
    ASSERT_GT(first, 0);
    const EndsAtScopeExit ends_first(first, kQuitGrace);
    ASSERT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    platform::WindowRecord quit;
    quit.message = UM_QUIT_APP;
    EXPECT_TRUE(directory.Send("KKestoMainForm", quit).has_value());
    // Held the moment its window is gone, while its shutdown still holds the lock.
    const auto end = std::chrono::steady_clock::now() + kesto::test::kStateWait;
    while (directory.Find("KKestoMainForm") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the quit was over before it could be held";
    ASSERT_FALSE(directory.Find("KKestoMainForm"));
    {
        platform::SingleInstance probe;
        const platform::SingleInstance::Outcome lock = probe.Acquire();
        probe.Release();
        if (lock != platform::SingleInstance::Outcome::kSecond) {
            ::kill(first, SIGCONT);
            GTEST_SKIP() << "the quit had given up the lock before its window was gone";
        }
    }

    const pid_t second = Start("<html><body>second</body></html>");
    ASSERT_GT(second, 0);
    const EndsAtScopeExit ends_second(second, kQuitGrace);
    // Long enough for a start to reach the lock and give up, as it did.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the start ended while the quit went on: " << status;
    EXPECT_FALSE(directory.Find("KKestoMainForm"));

    ASSERT_EQ(::kill(first, SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(first, &status, WNOHANG) == first; }));
    EXPECT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); })) << "the start shows nothing";
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the start ended with " << status;
}

}  // namespace
