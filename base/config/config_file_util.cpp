#include "base/config/config_file_util.h"

#include <cstdio>
#include <exception>
#include <ios>
#include "platform/file_stream.h"
#include <memory>
#include <sstream>

#include "base/config/app_config.h"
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

bool write_all(const std::string& path, const std::string& text) {
    if (!platform::PreparePrivateFile(path)) return false;
    platform::OutFileStream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    out << text;
    return true;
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
