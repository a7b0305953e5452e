/*
 * Reads, writes, parses and cleans up the small files of the application data folder. Callers
 * build a path with path_of, read it with read_settings_file and hand the text to parse; write_all
 * replaces a file. Damage found while reading is kept aside here, while a text that reads but does
 * not make sense is for the caller to pass to keep_damaged. A sweep at start removes temporaries
 * left by interrupted writes.
 */
#include "base/config/config_file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>
#include <ios>
#include "platform/file_stream.h"
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"
#include "platform/registry_store.h"

namespace config_file {

std::string path_of(const std::string& file_name) {
    std::string folder = AppConfig::instance().get("app_data_dir");
    // back() on an empty string is undefined, so emptiness is tested first. "/a/kesto" and
    // "/a/kesto/" both give "/a/kesto/sid.txt".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    return folder + file_name;
}

bool read_all(const std::string& path, std::string& text) {
    text.clear();
    platform::InFileStream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

FileState read_settings_file(const std::string& path, std::string& text) {
    std::string reason;
    if (platform::ReadSettingsText(path, text, reason)) return FileState::kText;
    if (reason.empty()) return FileState::kMissing;
    keep_damaged(path, reason);
    return FileState::kDamaged;
}

bool write_all(const std::string& path, const std::string& text) {
    if (platform::WritePrivateFile(path, text)) return true;
    // Logging may change errno, so the cause of the failure is saved first and put back for the
    // caller.
    const int error = errno;
    LogSite("Common", LOG_LEVEL_ERROR, "config_file::write_all")
        .write("写入配置文件失败，保留原文件：" + path + "：" + std::strerror(error));
    errno = error;
    return false;
}

namespace {

// Every file of the application data folder written whole through a temporary file.
constexpr const char* kWholeFileNames[] = {
    "gen_cfg.json", "user.json", "hot_keys.json", "sid.txt", "point.json", "qrcode.json", "local_task_list.json",
    "data_move.json",
};
// Earlier task-list writers named their temporary file by mkstemp: no pid to ask about. The
// program holds its single-instance lock when it starts, so no such writer is running then.
constexpr char kOldTaskListPrefix[] = "local_task_list.json.";
constexpr size_t kMkstempSuffixLength = 6;

// Accepts the 21-character prefix followed by exactly six letters or digits, 27 characters in all.
// Kept damaged copies do not match: "local_task_list.json.bad" has 24 characters, and
// "local_task_list.json.bad.12" has 27 but a dot among its last six.
bool old_task_list_temporary(const std::string& name) {
    const size_t prefix = sizeof kOldTaskListPrefix - 1;
    if (name.size() != prefix + kMkstempSuffixLength || name.compare(0, prefix, kOldTaskListPrefix) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

}  // namespace

int remove_leftover_temporaries() {
    int removed = 0;
    for (const char* name : kWholeFileNames) removed += platform::RemoveStaleTemporaries(path_of(name));
    removed += platform::RemoveStaleTemporaries(platform::RegistryStore::Default().file_path());
    // path_of("") ends in a separator, and parent_path() strips just that: "/a/kesto/" becomes
    // "/a/kesto".
    const std::filesystem::path folder = std::filesystem::path(path_of("")).parent_path();
    std::error_code error;
    // Matches are gathered first and deleted after the loop, because deleting during a directory
    // walk leaves it unspecified what the iterator still sees.
    std::vector<std::filesystem::path> old;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (old_task_list_temporary(it->path().filename().string()) && it->is_regular_file(error)) old.push_back(it->path());
    }
    for (const auto& path : old) {
        if (std::filesystem::remove(path, error)) ++removed;
    }
    if (removed > 0) {
        LogSite("Common", LOG_LEVEL_INFO, "config_file::remove_leftover_temporaries")
            .write("删除中断写入留下的临时文件：" + std::to_string(removed) + "个");
    }
    return removed;
}

void remove_file(const std::string& path) { std::remove(path.c_str()); }

bool parse(const std::string& text, Json::Value& value) {
    std::string errors;
    return parse(text, value, errors);
}

bool parse(const std::string& text, Json::Value& value, std::string& errors) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        // Scalars parse too, since the default reader settings do not insist on an object or
        // array, so callers that need one test the root themselves.
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception& e) {
        errors = e.what();  // nesting too deep, for example
        return false;
    }
}

void keep_damaged(const std::string& path, const std::string& reason) {
    platform::KeepDamagedFile(path, reason);
}

}  // namespace config_file
