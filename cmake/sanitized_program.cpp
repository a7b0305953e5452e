// Linked into the program of a build with AddressSanitizer and UndefinedBehaviorSanitizer only
// (-DKESTO_SANITIZE=ON): the sanitizers' defaults for the program and the processes it starts.

#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The program exports its symbols, so the engine's libraries bind some of their inline library
// functions to the program's instrumented copies; the suppressions name the false reports that
// follow. A relative path is read beside the program. UBSAN_OPTIONS still overrides it.
extern "C" const char* __ubsan_default_options() { return "suppressions=ubsan_suppressions.txt"; }

namespace {

bool Listed(const std::string& list, const std::string& path) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(": ", start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, path) == 0) return true;
        start = end + 1;
    }
    return false;
}

int AddRuntime(dl_phdr_info* info, size_t, void* data) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libubsan.so"))) {
        auto* runtimes = static_cast<std::string*>(data);
        if (!runtimes->empty()) *runtimes += ':';
        *runtimes += name;
    }
    return 0;
}

// The web processes WebKit starts load the web extension, built with the sanitizers too; their
// runtimes must be the first libraries of those processes as of this one. The engine passes this
// process's environment on to them.
__attribute__((constructor)) void PreloadRuntimesIntoChildren() {
    std::string runtimes;
    dl_iterate_phdr(AddRuntime, &runtimes);
    const char* given = std::getenv("LD_PRELOAD");
    std::string list;
    size_t start = 0;
    while (start < runtimes.size()) {
        size_t end = runtimes.find(':', start);
        if (end == std::string::npos) end = runtimes.size();
        const std::string path = runtimes.substr(start, end - start);
        if (!given || !Listed(given, path)) list += (list.empty() ? "" : ":") + path;
        start = end + 1;
    }
    if (list.empty()) return;
    if (given && *given) list += std::string(":") + given;
    setenv("LD_PRELOAD", list.c_str(), 1);
}

}  // namespace
