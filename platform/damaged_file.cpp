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
    const bool copied = std::filesystem::copy_file(
        path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (DamagedFileReporter report = g_damaged_file_reporter.load())
        report(path, copied ? copy : std::string(), copied ? reason : reason + "; no copy: " + error.message());
    return copied;
}

}  // namespace platform
