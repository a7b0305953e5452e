#include "app/shell/child_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ios>
#include "platform/file_stream.h"
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace.h"

namespace {

struct ProcStat {
    pid_t parent = 0;
    bool zombie = false;
};

// The parent id and state of /proc/<pid>/stat; false when the process is gone. The command name
// in parentheses may hold blanks and parentheses: the fields start after the last ')'.
bool ReadProcStat(pid_t pid, ProcStat& out) {
    platform::InFileStream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size()) return false;
    out.zombie = line[paren + 2] == 'Z';
    out.parent = static_cast<pid_t>(std::strtol(line.c_str() + paren + 3, nullptr, 10));
    return true;
}

// Gone, or a zombie that only waits for its parent.
bool ChildEnded(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    ProcStat stat;
    return !ReadProcStat(pid, stat) || stat.zombie;
}

}  // namespace

int KillChildProcesses() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const uid_t user = ::getuid();
    std::multimap<pid_t, pid_t> children;  // parent -> child, this user's live processes
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0) continue;
        const pid_t pid = static_cast<pid_t>(value);
        struct stat info {};
        ProcStat stat;
        if (::stat((std::string("/proc/") + entry->d_name).c_str(), &info) != 0 || info.st_uid != user) continue;
        if (!ReadProcStat(pid, stat) || stat.zombie) continue;
        children.emplace(stat.parent, pid);
    }
    ::closedir(proc);

    // The whole tree is listed before the first signal: a child whose parent died belongs to init.
    std::vector<pid_t> descendants;
    std::vector<pid_t> pending = {::getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            descendants.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    int count = 0;
    for (const pid_t pid : descendants) {
        if (::kill(pid, SIGKILL) != 0) continue;
        ++count;
        platform::Trace("杀死子进程:" + std::to_string(pid) + "\n");
        for (int i = 0; i < 100 && !ChildEnded(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return count;
}
