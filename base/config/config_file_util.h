#pragma once
// Helpers shared by the small configuration files in the application data folder.

#include <string>

#include <json/json.h>

namespace config_file {

// AppConfig's "app_data_dir" joined with `file_name` by one separator.
std::string path_of(const std::string& file_name);

// The whole file into `text`; false (text emptied) when it cannot be opened.
bool read_all(const std::string& path, std::string& text);
// What a settings file held when read at start.
enum class FileState {
    kMissing,  // nothing at the path: a first start
    kText,     // its bytes, in `text`
    kDamaged,  // empty, a folder, or unreadable: already kept aside and reported (keep_damaged)
};
// Reads a settings file that is about to be loaded. Damage of any kind is handled the one way:
// the file kept aside where there is one, and one warn record naming it and the reason.
FileState read_settings_file(const std::string& path, std::string& text);

// Replaces the file with `text` whole (private, 0600; platform::WritePrivateFile): false when
// any step fails (a full disk too), the old file then left as it was and one error record
// naming it in the process log.
bool write_all(const std::string& path, const std::string& text);
// At start: removes what writers of the files in the application data folder (and of the
// registry file) left when killed between write and rename, where their process is gone; the
// number removed.
int remove_leftover_temporaries();
// Deletes the file; a missing file is no error.
void remove_file(const std::string& path);

// Parses JSON text; false when it does not parse (`value` is then unspecified, `errors` says why).
bool parse(const std::string& text, Json::Value& value);
bool parse(const std::string& text, Json::Value& value, std::string& errors);
// Before a damaged file gives way to defaults: keeps it as name + ".bad", or ".bad.N" beside
// earlier copies (moved there when it cannot be copied, a file without read permission;
// platform::KeepDamagedFile) and writes one warn record to the process log naming the file and
// `reason`.
void keep_damaged(const std::string& path, const std::string& reason);

}  // namespace config_file
