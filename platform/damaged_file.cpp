#include "platform/damaged_file.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::atomic<DamagedFileReporter> g_damaged_file_reporter{nullptr};

}  // namespace

void SetDamagedFileReporter(DamagedFileReporter reporter) { g_damaged_file_reporter = reporter; }

bool KeepDamagedFile(const std::string& path, const std::string& reason) {
    const std::string copy = path + ".bad";
    std::error_code error;
    bool copied = std::filesystem::copy_file(
        path, copy, std::filesystem::copy_options::overwrite_existing, error);
    // A file that cannot be read cannot be copied; moved aside it is kept all the same, and
    // the store's defaults can take its place.
    std::error_code ignored;
    if (!copied && std::filesystem::is_regular_file(path, ignored)) {
        std::error_code moved;
        std::filesystem::rename(path, copy, moved);
        copied = !moved;
    }
    if (DamagedFileReporter report = g_damaged_file_reporter.load())
        report(path, copied ? copy : std::string(), copied ? reason : reason + "; no copy: " + error.message());
    return copied;
}

}  // namespace platform
