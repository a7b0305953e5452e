#pragma once
// The program itself in a window test: a copy of its folder in the test's root, started as a
// child, waited for while GTK's events are dispatched, and ended when the test leaves.

#include <glib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/wait.h"

extern char** environ;

namespace kesto::test {

// Copies the program at `program` with its "cef" and "resources" to `to`, over what is there.
inline std::filesystem::path CopyProgramFolder(const std::filesystem::path& program,
                                               const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    const fs::path from = program.parent_path();
    fs::create_directories(to);
    fs::copy_file(program, to / "kesto", fs::copy_options::overwrite_existing);
    fs::copy(from / "cef", to / "cef", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(from / "resources", to / "resources", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return to;
}

// One copy of the program's folder for the whole test program, under the root's "program".
inline std::filesystem::path SharedProgramFolder(const std::filesystem::path& program) {
    static const std::filesystem::path folder = CopyProgramFolder(program, root() / "program");
    return folder;
}

// Starts the "kesto" in `folder`; its standard error goes to `errors` when given.
inline pid_t SpawnProgram(const std::filesystem::path& folder, const std::filesystem::path& errors = {}) {
    const std::string program = (folder / "kesto").string();
    std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls `done` for at most `limit`; GTK's events are dispatched meanwhile when it is up (this
// process may own the clipboard). The limit is generous: the program started on two busy cores
// takes its time, and a success returns as soon as the state holds.
template <typename F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return WaitUntil(done, limit, [] {
        while (g_main_context_iteration(nullptr, FALSE)) {}
    });
}

// Ends the program when the test leaves, however it leaves, so that the next test's start is a
// first one and not a hand-over to a program left behind. With a `grace`, the program is asked
// to quit first and killed only if it has not ended by then.
class EndsAtScopeExit {
public:
    explicit EndsAtScopeExit(pid_t pid, std::chrono::seconds grace = std::chrono::seconds(0))
        : pid_(pid), grace_(grace) {}
    EndsAtScopeExit(const EndsAtScopeExit&) = delete;
    EndsAtScopeExit& operator=(const EndsAtScopeExit&) = delete;
    ~EndsAtScopeExit() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != 0) return;  // ended (and reaped) already
        if (grace_.count() > 0) {
            ::kill(pid_, SIGTERM);
            if (WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, grace_)) return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_;
    std::chrono::seconds grace_;
};

// The program's data folder under the test's APPDATA.
inline std::filesystem::path ProgramAppData() { return std::filesystem::path(std::getenv("APPDATA")) / "kesto"; }

// What the program's pages wrote to their console so far.
inline std::string ConsoleLog() {
    const std::filesystem::path p = ProgramAppData() / "console.log";
    return std::filesystem::exists(p) ? read_file(p) : std::string();
}

}  // namespace kesto::test
