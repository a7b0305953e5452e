/*
 * Keeps the program's settings as name and text pairs in memory, mirrored in one JSON file, and
 * keeps the autorun entry in step with them. The constructor fills in defaults, load() lays the
 * file's values over them, and each change through a setter is saved before on_changed() acts on
 * it. The public methods that touch the settings share one recursive mutex, since they call each
 * other while holding it. The path getters all build on folders fixed at construction.
 */
#include "base/config/app_config.h"

#include <cstdio>
#include <exception>
#include <ios>
#include "platform/file_stream.h"
#include <memory>
#include <sstream>
#include <utility>

#include <json/json.h>

#include "base/config/config_file_util.h"
#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/registry.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "platform/damaged_file.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace {

const char kSettingsFileName[] = "gen_cfg.json";
const char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string with_separator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}


}  // namespace

// This list decides what load() reads and save() writes. A setting outside it, such as
// "app_data_dir", lives in memory only, and a member of the file with another name is ignored and
// gone after the next save.
const std::vector<std::string>& AppConfig::saved_names() {
    static const std::vector<std::string> names = {
        "locked", "autorun", "autorun_tray", "user_data_dir", "uid",
        "show_deskwidget", "log_level", "use_template", "novice_guide",
    };
    return names;
}

AppConfig& AppConfig::instance() {
    static AppConfig config;
    return config;
}

AppConfig::AppConfig() {
    // Kept without a trailing slash; the path getters add their own.
    app_data_dir_ = app_data_dir() + "kesto";
    // First use is the start: the program's folders left readable by an earlier version are
    // tightened, and a folder that is not this user's is refused before anything goes into it.
    platform::SecureProgramFolders();
    create_path(app_data_dir_, true);
    settings_file_ = app_data_dir_ + "/" + kSettingsFileName;
    // These values stand wherever the file is missing or lacks a member, so a new saved name needs
    // its default here.
    settings_ = {
        {"app_data_dir", app_data_dir_},
        {"locked", "0"},
        {"autorun", "1"},
        {"autorun_tray", "1"},
        {"user_data_dir", app_data_dir_},
        {"uid", ""},
        {"show_deskwidget", "0"},
        {"log_level", "warn"},
        {"use_template", "1"},
        {"novice_guide", "0"},
    };
}

std::string AppConfig::get(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // An unknown name reads as empty text, and the lookup adds it to the settings.
    return settings_[name];
}

// A write through this reference reaches neither the file nor on_changed(); set() does both.
std::string& AppConfig::value_ref(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return settings_[name];
}

bool AppConfig::set(const std::string& name, const std::string& value) {
    if (name.empty()) return true;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::string& stored = settings_[name];
    if (stored != value) {
        // A copy is needed, as the next line overwrites what the reference shows.
        const std::string old_value = stored;
        stored = value;
        // A value the file refused is not in effect, and no later save of another name writes it.
        if (!save()) {
            settings_[name] = old_value;
            return false;
        }
        // Runs with the mutex held and only after a successful save. The change hook may call back
        // into the settings on this thread, but must not wait for another thread that needs them.
        on_changed(name, value);
        OutputDebugPrintf("配置发生了修改:%s，旧值:%s，新值:%s\n", name.c_str(), old_value.c_str(),
                          value.c_str());
        return true;
    }
    OutputDebugPrintf("配置未发生修改:%s，值:%s\n", name.c_str(), value.c_str());
    // The file is behind after a failed save: asking again for the same value tries again.
    return unsaved_ ? save() : true;
}

std::string AppConfig::get_user_data_dir() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return settings_["user_data_dir"];
}

// Same order as set(): store, save, then announce, with the old folder put back when the save
// fails.
bool AppConfig::set_user_data_dir(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::string& stored = settings_["user_data_dir"];
    if (stored == folder) return unsaved_ ? save() : true;
    const std::string old_folder = stored;
    stored = folder;
    if (!save()) {
        settings_["user_data_dir"] = old_folder;
        return false;
    }
    on_changed("user_data_dir", folder);
    return true;
}

void AppConfig::load() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The start, before anything is written: copies left by writers killed mid-write go.
    config_file::remove_leftover_temporaries();
    std::string text;
    // Missing, empty, a folder or unreadable: the defaults, and start with the session on.
    if (config_file::read_settings_file(settings_file_, text) != config_file::FileState::kText) {
        apply_autorun(true);
        return;
    }
    Json::Value root;
    {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        bool parsed = false;
        try {
            parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        } catch (const std::exception& e) {
            errors = e.what();
        }
        if (!parsed) {
            platform::KeepDamagedFile(settings_file_, "not JSON: " + errors);
            return;
        }
    }
    try {
        for (const std::string& name : saved_names()) {
            // A root that is not an object throws here, like a member of the wrong type.
            const Json::Value* member = root.find(name.data(), name.data() + name.size());
            // An absent member keeps its default.
            if (!member) continue;
            // JsonCpp's asString() also accepts numbers, so 1 loads as "1"; an array or object
            // throws. Loaded values don't pass through on_changed(), so the change hook hears
            // nothing of them.
            settings_[name] = member->asString();
            // Either member triggers it, but only the value of "autorun" counts. It comes first in
            // saved_names(), so it is already loaded when "autorun_tray" is reached. With neither
            // in the file, the autorun entry is left as it was.
            if (name == "autorun" || name == "autorun_tray") apply_autorun_from_setting();
        }
    } catch (const std::exception& e) {
        OutputDebugPrintf("通用配置有误:%s", e.what());
        platform::KeepDamagedFile(settings_file_, std::string("unusable settings: ") + e.what());
        // With the file gone, the next start takes the missing-file path above and runs on
        // defaults.
        std::remove(settings_file_.c_str());
    }
}

bool AppConfig::save() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Json::Value root(Json::objectValue);
    // Writes the whole set each time, whichever name changed.
    for (const std::string& name : saved_names()) root[name] = settings_[name];
    // Whole or not at all: a full disk keeps the previous file, which the next start reads.
    unsaved_ = !config_file::write_all(settings_file_, styled_json(root));
    return !unsaved_;
}

void AppConfig::apply_autorun(bool on) {
    RegistryKey key;
    key.root = RegistryRoot::kCurrentUser;
    key.sub_key = kRunKey;
    key.wow64_64 = 1;
    if (!on) {
        key.delete_app_value();
        return;
    }
    std::string command = platform::ExecutablePath();
    // The quotes keep a path with spaces in one piece ahead of the argument: "/opt/my app/kesto"
    // becomes "\"/opt/my app/kesto\" -arn".
    if (command.find(' ') != std::string::npos) command = "\"" + command + "\"";
    command += " -arn";
    key.write_app_value(vbase::Utf8ToUtf16(command));
}

// Anything but "0" counts as on, empty text included. Takes no lock itself; load() calls it with
// the mutex held.
void AppConfig::apply_autorun_from_setting() { apply_autorun(settings_["autorun"] != "0"); }

// The autorun entry is updated first, so the hook already finds it in its new state.
void AppConfig::on_changed(const std::string& name, const std::string& value) {
    if (name == "autorun") apply_autorun(value != "0");
    if (change_hook_) change_hook_(name, value);
}

std::string AppConfig::get_app_data_dir() const { return app_data_dir_; }
std::string AppConfig::get_settings_file_path() const { return settings_file_; }
std::string AppConfig::get_avatar_path() const { return app_data_dir_ + "/imgs/avatar/avatar.png"; }
std::string AppConfig::get_bill_icon_dir() const { return app_data_dir_ + "/imgs/billIcon/"; }

// Creates the folder on each call, so a folder deleted while the program runs comes back at the
// next use.
std::string AppConfig::get_clipboard_dir() const {
    const std::string folder = app_data_dir_ + "/imgs/clipboard/";
    create_path(folder, true);
    return folder;
}

std::string AppConfig::get_chrome_image_dir() const {
    const std::string folder = app_data_dir_ + "/imgs/chrome/";
    create_path(folder, true);
    return folder;
}

// Unlike get_app_data_dir(), the result ends with "/", so a file name can be appended directly.
std::string AppConfig::get_module_dir() const {
    return with_separator(platform::ExecutableFolder());
}

// Replaces the previous hook; an empty one turns the notices off.
void AppConfig::set_change_hook(ChangeHook hook) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    change_hook_ = std::move(hook);
}
