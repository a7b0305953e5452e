/*
 * Scans /proc once, narrowing its entries to numeric folders of the calling user whose exe link
 * ends in the wanted file name. A match is killed and then polled until it is gone or its wait
 * runs out, before the scan moves on, so several stubborn processes add up their waits.
 */
#include "app/shell/same_name_processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/trace.h"

namespace {

std::string ExecutableName(const std::string& link) {
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    // A replaced executable reads "<path> (deleted)": it is still the same program.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gone, or a zombie that only waits for its parent.
bool Ended(pid_t pid) {
    // Signal 0 only probes. Just ESRCH proves the process gone; after EPERM it still exists and
    // its stat line decides.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The process name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // counts: in "123 (a b) Z 1" it is at index 8 and the state at 10.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

}  // namespace

int KillProcessesNamed(const std::string& name) {
    if (name.empty()) return 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    int count = 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Only wholly numeric names are processes: "self" yields no digits, and "12a" stops at the
        // 'a'.
        if (end == entry->d_name || *end != '\0' || value <= 0) continue;
        const pid_t pid = static_cast<pid_t>(value);
        if (pid == self) continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user) continue;
        if (ExecutableName(folder + "/exe") != name) continue;
        if (::kill(pid, SIGKILL) != 0) continue;
        ++count;
        platform::Trace("杀死子进程:" + std::to_string(pid));
        for (int i = 0; i < 100 && !Ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::closedir(proc);
    return count;
}

int KillSameNameProcesses() { return KillProcessesNamed(ExecutableName("/proc/self/exe")); }
