#pragma once
// Starts this test program again as a child that runs only the tests `filter` names, with the
// environment of this process plus `extra_env` ("NAME=value"), its standard output thrown away:
// the child's own test output would only clutter the log. The filter may name a DISABLED_ helper,
// which no run of the program's own picks. The child's id, or -1.
//
//   const pid_t child = kesto::test::SpawnSelf("ChildSuite.Writes", {"KESTO_X=1"});

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace kesto::test {

inline pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& extra_env) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
    std::vector<std::string> vars;
    for (char** p = environ; *p; ++p) vars.emplace_back(*p);
    for (const std::string& v : extra_env) vars.push_back(v);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace kesto::test
