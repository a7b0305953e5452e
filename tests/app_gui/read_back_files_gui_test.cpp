// The files the program reads back for itself, as the program itself meets them: the task list
// that is no plain file of the user's is set aside while the to-do calls answer and a quit ends
// the program; settings files that are links to files of the user's own are read like the files;
// what is set aside at start is named in the process log.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app_gui/main_window_program.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using namespace kesto::test::main_window;

// The process log of the program's last start.
std::string ProcessLog() {
    const fs::path p = AppData() / "commonlog.txt";
    return fs::exists(p) ? read_file(p) : std::string();
}

// Ends the program with SIGTERM as a logout does; whether it quit, with status 0.
bool QuitsOnSigterm(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    // Far beyond the quit's second, far short of a quit that waits on a file.
    const bool quit = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    EXPECT_TRUE(quit) << "SIGTERM did not end the program";
    if (!quit) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return true;
}

// A user selected, then the task list read, added to and read again, and the to-do store's list
// and title search, all on the loop the list's calls share.
const char kTaskListPage[] = R"(<html><head><script>
function report(tag) {
  return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v]).slice(0, 400)); };
}
VuxCefWebInstance.call('set_user_id', '7', function () {
  VuxCefWebInstance.call('kesto_local_task_list_read', {}, report('first_read'));
  VuxCefWebInstance.call('kesto_local_task_list_insert', {task: 'mine'}, report('insert'));
  VuxCefWebInstance.call('kesto_local_task_list_read', {}, report('second_read'));
  VuxCefWebInstance.call('xtodo_find_all_todo_item', {exceptDeleted: true}, report('todos'));
  VuxCefWebInstance.call('xfind_todo_key_word_in_title', {keyWord: 'x'}, report('search'));
});
</script></head><body></body></html>)";

constexpr const char* kTaskListCalls[] = {"first_read", "insert", "second_read", "todos", "search"};

// Writes a list of about `bytes` bytes of task ids "huge-<n>".
void WriteHugeList(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    size_t written = 0;
    out << "[";
    for (size_t n = 0; written < bytes; ++n) {
        chunk += "\"huge-" + std::to_string(n) + "\",";
        if (chunk.size() > (1u << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    out << chunk << "\"huge-end\"]";
}

// "local_task_list.json" is no regular file of the user's within its bound: a file of 100 MB, a
// link to another user's file, a link to /dev/zero, a pipe. The list's calls and the to-do calls
// on their loop all answer, nothing of the file is taken into the user's list, the file is set
// aside as it was (a link itself, never what it names) and named in the process log, the
// program's memory stays that of a plain run, and SIGTERM ends it as promptly as ever.
TEST(MainWindowGui, ATaskListThatIsNoPlainFileOfTheUsersIsSetAsideWhileTheToDoCallsAnswer) {
    enum class Kind { kHuge, kOtherUsersLink, kZeroLink, kPipe };
    const struct {
        const char* name;
        Kind kind;
        mode_t set_aside_as;
    } cases[] = {
        {"a file of 100 MB", Kind::kHuge, S_IFREG},
        {"a link to another user's file", Kind::kOtherUsersLink, S_IFLNK},
        {"a link to /dev/zero", Kind::kZeroLink, S_IFLNK},
        // Last: a program that waits on it fails the case at a wait that shortens the later ones.
        {"a pipe", Kind::kPipe, S_IFIFO},
    };
    constexpr long kMemoryBoundKib = 600 * 1024;
    const fs::path list = AppData() / "local_task_list.json";
    const fs::path foreign = root() / "another-user" / "tasks.json";
    write_file(foreign, R"(["foreign-1","foreign-2"])");
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0) << std::strerror(errno);
    const std::string foreign_text = read_file(foreign);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareAppData({"console.log", "commonlog.txt"});
        RemoveWithSetAside("local_task_list.json");
        switch (c.kind) {
            case Kind::kHuge:
                WriteHugeList(list, 100u << 20);
                break;
            case Kind::kOtherUsersLink:
                fs::create_symlink(foreign, list);
                break;
            case Kind::kZeroLink:
                fs::create_symlink("/dev/zero", list);
                break;
            case Kind::kPipe:
                ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
                break;
        }
        const pid_t pid = Start(kTaskListPage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        const bool answered = WaitFor([] {
            const std::string log = ConsoleLog();
            for (const char* call : kTaskListCalls)
                if (ReplyLine(log, call).empty()) return false;
            return true;
        });
        const std::string log = ConsoleLog();
        EXPECT_TRUE(answered) << log;
        if (!answered) continue;
        EXPECT_EQ(ReplyLine(log, "insert").rfind("reply:insert:[true,", 0), 0u) << log;
        EXPECT_NE(ReplyLine(log, "insert").find(R"("ec":0)"), std::string::npos) << log;
        const std::string second = ReplyLine(log, "second_read");
        EXPECT_NE(second.find(R"(["mine"])"), std::string::npos) << second;
        for (const char* call : kTaskListCalls) {
            EXPECT_EQ(ReplyLine(log, call).find("huge-"), std::string::npos) << call;
            EXPECT_EQ(ReplyLine(log, call).find("foreign-"), std::string::npos) << call;
        }
        EXPECT_NE(ReplyLine(log, "todos").find(R"("ec":0)"), std::string::npos) << ReplyLine(log, "todos");
        EXPECT_NE(ReplyLine(log, "search").find(R"("ec":0)"), std::string::npos) << ReplyLine(log, "search");
        const long peak = PeakMemoryKib(pid);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kMemoryBoundKib);
        if (!QuitsOnSigterm(pid)) continue;
        EXPECT_EQ(KindAt(list), S_IFREG);
        EXPECT_EQ(read_file(list).find("huge-"), std::string::npos);
        EXPECT_EQ(read_file(list).find("foreign-"), std::string::npos);
        EXPECT_EQ(KindAt(list.string() + ".bad"), c.set_aside_as);
        EXPECT_EQ(read_file(foreign), foreign_text);
        EXPECT_NE(ProcessLog().find(list.string() + " ("), std::string::npos) << ProcessLog();
    }
    fs::remove(AppData() / "gen_cfg.json");
}

// A user selected, then where the user's attachments go (below the data folder) and the user record.
const char kSettingsPage[] = R"(<html><head><script>
function report(tag) { return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v])); }; }
VuxCefWebInstance.call('utils_get_user_info', {}, report('user'));
VuxCefWebInstance.call('set_user_id', '7', function () {
  VuxCefWebInstance.call('kesto_get_app_resource_dir', {}, report('resources'));
});
</script></head><body></body></html>)";

// The user moved the data folder, and a dotfiles manager keeps the settings file and the user
// record elsewhere with links to them: the next start reads both through the links, so the moved
// folder is the one in use and the user is still signed in, and a setting the start changes is
// written through the link into the user's file. Settings that are a pipe instead are set aside
// and named in the process log with the reason.
TEST(MainWindowGui, SettingsLinkedToFilesOfTheUsersOwnAreReadLikeTheFiles) {
    const fs::path dotfiles = root() / "dotfiles";
    const fs::path moved = root() / "moved-data";
    fs::create_directories(moved);
    const fs::path settings = AppData() / "gen_cfg.json", record = AppData() / "user.json";
    PrepareAppData({"console.log", "commonlog.txt", "user.json", "gen_cfg.json.bad", "user.json.bad"});
    fs::remove(settings);
    write_file(dotfiles / "gen_cfg.json",
               R"({"show_deskwidget":"0","user_data_dir":")" + moved.string() + R"("})");
    write_file(dotfiles / "user.json", R"({"user_id":7,"access_token":"token-of-7","first_login":"0"})");
    fs::create_symlink(dotfiles / "gen_cfg.json", settings);
    fs::create_symlink(dotfiles / "user.json", record);
    {
        const pid_t pid = Start(kSettingsPage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        const bool answered = WaitFor([] {
            return !ReplyLine(ConsoleLog(), "resources").empty() && !ReplyLine(ConsoleLog(), "user").empty();
        });
        const std::string log = ConsoleLog();
        ASSERT_TRUE(answered) << log;
        EXPECT_NE(ReplyLine(log, "resources").find(moved.string() + "/7"), std::string::npos) << ReplyLine(log, "resources");
        EXPECT_NE(ReplyLine(log, "user").find(R"("access_token":"token-of-7")"), std::string::npos) << ReplyLine(log, "user");
        EXPECT_NE(ReplyLine(log, "user").find(R"("user_id":7)"), std::string::npos) << ReplyLine(log, "user");
        EXPECT_EQ(KindAt(settings.string() + ".bad"), 0u) << "set aside";
        EXPECT_EQ(KindAt(record.string() + ".bad"), 0u) << "set aside";
        EXPECT_TRUE(QuitsOnSigterm(pid));
    }
    // Written back where they were read: through the links, which stay, into the user's files.
    EXPECT_EQ(KindAt(settings), S_IFLNK);
    EXPECT_EQ(KindAt(record), S_IFLNK);
    const std::string written = read_file(dotfiles / "gen_cfg.json");
    EXPECT_NE(written.find(R"("uid" : "7")"), std::string::npos) << written;
    EXPECT_NE(written.find(moved.string()), std::string::npos) << written;
    EXPECT_NE(read_file(dotfiles / "user.json").find("token-of-7"), std::string::npos);

    // A pipe in place of the settings: set aside, named with why, and the start goes on.
    fs::remove(settings);
    PrepareAppData({"console.log", "commonlog.txt", "user.json", "gen_cfg.json.bad"});
    fs::remove(settings);
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const pid_t pid = Start(kSettingsPage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return !ReplyLine(ConsoleLog(), "resources").empty(); })) << ConsoleLog();
    EXPECT_EQ(KindAt(settings.string() + ".bad"), S_IFIFO);
    bool named = false;
    std::istringstream lines(ProcessLog());
    for (std::string line; std::getline(lines, line);)
        named = named || (line.find(settings.string() + " (not a regular file)") != std::string::npos);
    EXPECT_TRUE(named) << ProcessLog();
    EXPECT_TRUE(QuitsOnSigterm(pid));
    fs::remove(settings.string() + ".bad");
    fs::remove(settings);
}

}  // namespace
