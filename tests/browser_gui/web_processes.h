#pragma once
// The engine's web processes that this test program started, found through /proc, and killed the
// way the kernel's out-of-memory killer would.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kesto::test {

// The live web processes whose parent is this program (the engine may keep a spare one beside a
// view's).
inline std::set<pid_t> WebProcesses() {
    std::set<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && comm.rfind("WebKitWebProces", 0) == 0 && state != 'Z') out.insert(std::stoi(name));
    }
    return out;
}

// SIGKILL to each of them; how many there were.
inline size_t KillWebProcesses() {
    const auto pids = WebProcesses();
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    return pids.size();
}

}  // namespace kesto::test
