#pragma once
// The LD_PRELOAD a sanitized program hands to the processes it starts (cmake/sanitized_program.cpp).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::sanitized {

// The file name of a library path.
inline std::string_view LibraryName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `runtimes` (the sanitizers' runtimes this process loaded), AddressSanitizer's first, then the
// other libraries of `given` (a preset LD_PRELOAD, separated by colons or spaces) in their order.
// AddressSanitizer ends a process whose first library is not its runtime, so a runtime already
// preset moves to the front rather than staying behind another library. An entry naming a runtime
// by another path (or by its bare file name) is the same library and is dropped.
inline std::string PreloadList(std::vector<std::string> runtimes, std::string_view given) {
    std::stable_partition(runtimes.begin(), runtimes.end(),
                          [](const std::string& r) { return LibraryName(r).starts_with("libasan.so"); });
    std::string list;
    const auto add = [&](std::string_view path) {
        if (!list.empty()) list += ':';
        list += path;
    };
    for (const std::string& r : runtimes) add(r);
    size_t start = 0;
    while (start <= given.size()) {
        size_t end = given.find_first_of(": ", start);
        if (end == std::string_view::npos) end = given.size();
        const std::string_view entry = given.substr(start, end - start);
        const bool runtime = std::any_of(runtimes.begin(), runtimes.end(), [&](const std::string& r) {
            return entry == r || entry == LibraryName(r);
        });
        if (!entry.empty() && !runtime) add(entry);
        start = end + 1;
    }
    return list;
}

}  // namespace kesto::sanitized
