#pragma once
// AppConfig: the process-wide settings (a map of text names to text values), backed by
// "gen_cfg.json" in the application data folder.
//
// Usage:
//   std::string root = AppConfig::instance().get_user_data_dir();   // users' data folders
//   AppConfig::instance().set("uid", uid);                           // saves on a change
//   AppConfig::instance().load();                                    // once, at start
//
// Built on first use: the program's folders are secured (platform::SecureProgramFolders), then
// app_data_dir := $APPDATA (or the XDG fallback) + "kesto" is created with every missing level
// (private, 0700); user_data_dir starts as the same folder. Its files are written 0600. Saved names: locked, autorun,
// autorun_tray, user_data_dir, uid, show_deskwidget, log_level, use_template, novice_guide.
// Any other name asked for is entered with "" and never saved.
// Thread-safe: one recursive mutex guards the map (value_ref's reference excepted).
// Settings only: what a change means to the windows is the program's, through the change hook.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class AppConfig {
public:
    // Told of every stored change (name, new value) once the file holds it (a change the file
    // refused is not told); runs on the thread that sets the value, with the settings locked, so
    // it must not wait for another thread that reads them.
    using ChangeHook = std::function<void(const std::string& name, const std::string& value)>;

    static AppConfig& instance();

    // A copy of the value; a missing name is entered with "" and "" is returned.
    std::string get(const std::string& name);
    // The stored value itself (entered with "" when missing). Not guarded once returned.
    std::string& value_ref(const std::string& name);
    // An empty name does nothing; a changed value is stored and the file saved, then the change
    // hook runs and the change is traced; an equal value is only traced (and saved when the last
    // save failed). False when the file could not be written: the old file is kept and the old
    // value stays in effect, so no later save writes the refused one.
    bool set(const std::string& name, const std::string& value);

    std::string get_user_data_dir();
    // Stores a changed value, saves and runs the change hook (no trace); an equal value does
    // nothing (but save again after a failed save). False when the file could not be written
    // (the old value then stays, as for set).
    bool set_user_data_dir(const std::string& folder);

    // At start: removes the temporary files of writers killed mid-write
    // (config_file::remove_leftover_temporaries), then reads "gen_cfg.json" (see the settings
    // file rules) and applies the Run value.
    void load();
    // Writes the saved names as styled JSON, whole (temporary file, synced, renamed); false
    // when it could not be written (the old file stays, one error record names it).
    bool save();

    // Writes (on) or deletes (off) the start-with-the-session value "kesto".
    void apply_autorun(bool on);

    std::string get_app_data_dir() const;
    std::string get_settings_file_path() const;
    std::string get_avatar_path() const;        // <app data>/imgs/avatar/avatar.png
    std::string get_bill_icon_dir() const;      // <app data>/imgs/billIcon/
    std::string get_clipboard_dir() const;      // <app data>/imgs/clipboard/ (created)
    std::string get_chrome_image_dir() const;   // <app data>/imgs/chrome/ (created)
    std::string get_module_dir() const;         // executable's folder with a trailing "/"

    // One hook at a time; null removes it.
    void set_change_hook(ChangeHook hook);

    // The nine names saved to the settings file, in load order.
    static const std::vector<std::string>& saved_names();

    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

private:
    AppConfig();
    void on_changed(const std::string& name, const std::string& value);
    void apply_autorun_from_setting();

    mutable std::recursive_mutex mutex_;
    // State below is protected by mutex_.
    std::map<std::string, std::string> settings_;
    ChangeHook change_hook_;
    std::string app_data_dir_;
    std::string settings_file_;
    bool unsaved_ = false;  // the last save failed
};
