#pragma once
// HotKeyConfig: the process-wide list of global hot keys, kept in "hot_keys.json" in the
// application data folder as a JSON array of {"alt", "ctrl", "desc", "key_code"} objects.
//
// Usage:
//   HotKeyConfig::load_or_create();                       // main window set-up
//   HotKeyConfig::enable_only({"hide_or_show"});
//   std::string action = HotKeyConfig::find_desc(0x59, true, true);   // "hide_or_show"
//
// Thread-safe: one mutex guards the list.

#include <cstdint>
#include <string>
#include <vector>

struct HotKeyEntry {
    int32_t key_code = 0;  // a Windows virtual-key code
    bool ctrl = false;
    bool alt = false;
    std::string desc;      // the action name the page knows the key by
    bool enabled = true;   // never stored in the file

    bool operator==(const HotKeyEntry&) const = default;
};

class HotKeyConfig {
public:
    static constexpr const char* kFileName = "hot_keys.json";

    static std::string path();
    // Replaces the list by the file's entries; false (list unchanged) when the file is missing,
    // cannot be read, is empty or a folder, does not parse or holds no entry (each damaged
    // file kept aside and reported). An entry that cannot be read deletes
    // the file and gives false.
    static bool load();
    // Writes the list; false without writing when it is empty, else whether the file opened.
    static bool save();
    // The eight default entries, all enabled.
    static void reset_to_defaults();
    static std::vector<HotKeyEntry> defaults();
    // load(); when it gives false, the defaults are taken and saved.
    static void load_or_create();
    static std::vector<HotKeyEntry> get_list();
    // Replaces the list in memory (the page's new hot keys); save() writes it.
    static void set_list(std::vector<HotKeyEntry> list);
    // Disables every entry, then enables, for each name, the first entry with that desc.
    static void enable_only(const std::vector<std::string>& names);
    // The desc of the first enabled entry with this key code and exactly these modifiers; "".
    static std::string find_desc(int32_t key_code, bool ctrl, bool alt);

    // Empties the list (tests).
    static void reset_for_testing();
};
