// Linked into the program of a build with AddressSanitizer and UndefinedBehaviorSanitizer only
// (-DKESTO_SANITIZE=ON): the sanitizers' defaults for the program and the processes it starts.

#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmake/preload_list.h"

// The program exports its symbols, so the engine's libraries bind some of their inline library
// functions to the program's instrumented copies; the suppressions name the false reports that
// follow. A relative path is read beside the program. UBSAN_OPTIONS still overrides it.
extern "C" const char* __ubsan_default_options() { return "suppressions=ubsan_suppressions.txt"; }

namespace {

int AddRuntime(dl_phdr_info* info, size_t, void* data) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "/libasan.so") || std::strstr(name, "/libubsan.so")))
        static_cast<std::vector<std::string>*>(data)->push_back(name);
    return 0;
}

// The web processes WebKit starts load the web extension, built with the sanitizers too; their
// runtimes must be the first libraries of those processes as of this one. The engine passes this
// process's environment on to them.
__attribute__((constructor)) void PreloadRuntimesIntoChildren() {
    std::vector<std::string> runtimes;
    dl_iterate_phdr(AddRuntime, &runtimes);
    const char* given = std::getenv("LD_PRELOAD");
    const std::string list = kesto::sanitized::PreloadList(runtimes, given ? given : "");
    if (!list.empty() && list != (given ? given : "")) setenv("LD_PRELOAD", list.c_str(), 1);
}

}  // namespace
