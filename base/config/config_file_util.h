#pragma once
// Helpers shared by the small configuration files in the application data folder.

#include <string>

#include <json/json.h>

namespace config_file {

// AppConfig's "app_data_dir" joined with `file_name` by one separator.
std::string path_of(const std::string& file_name);

// The whole file into `text`; false (text emptied) when it cannot be opened.
bool read_all(const std::string& path, std::string& text);
// Replaces the file with `text` (a new file is private, 0600); false when it cannot be opened
// for writing.
bool write_all(const std::string& path, const std::string& text);
// Deletes the file; a missing file is no error.
void remove_file(const std::string& path);

// Parses JSON text; false when it does not parse (`value` is then unspecified, `errors` says why).
bool parse(const std::string& text, Json::Value& value);
bool parse(const std::string& text, Json::Value& value, std::string& errors);
// Before a damaged file gives way to defaults: keeps it as name + ".bad" and writes one warn
// record to the process log naming the file and `reason`.
void keep_damaged(const std::string& path, const std::string& reason);

}  // namespace config_file
