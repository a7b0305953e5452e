#include "base/config/config_file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ios>
#include "platform/file_stream.h"
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"

namespace config_file {

std::string path_of(const std::string& file_name) {
    std::string folder = AppConfig::instance().get("app_data_dir");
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
    const int error = errno;
    LogSite("Common", LOG_LEVEL_ERROR, "config_file::write_all")
        .write("写入配置文件失败，保留原文件：" + path + "：" + std::strerror(error));
    errno = error;
    return false;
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
