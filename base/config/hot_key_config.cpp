/*
 * Holds the hot-key list in memory and stores it as a JSON array. load_or_create fills the list
 * from the file or, failing that, from the defaults, which it writes out. set_list and save are
 * separate steps, so a changed list reaches the disk only when save is called. find_desc turns a
 * key combination into the name of its action, looking just at enabled entries, which enable_only
 * selects. One lock guards the list and is not held during file work.
 */
#include "base/config/hot_key_config.h"

#include <exception>
#include <mutex>

#include <json/json.h>

#include "base/config/config_file_util.h"
#include "base/debug_output.h"
#include "base/styled_json.h"

namespace {

std::mutex g_lock;
std::vector<HotKeyEntry> g_list;  // protected by g_lock

}  // namespace

std::string HotKeyConfig::path() { return config_file::path_of(kFileName); }

std::vector<HotKeyEntry> HotKeyConfig::defaults() {
    return {
        {0x59, true, true, "hide_or_show", true},
        {0x54, true, false, "sync_note_todo", true},
        {0x53, true, false, "save_note_todo", true},
        {0x42, true, false, "new_todo", true},
        {0x4E, true, false, "new_note", true},
        {0x2E, false, true, "delete_note_todo", true},
        {0x4D, true, false, "complete_todo", true},
        {0x46, true, false, "search", true},
    };
}

bool HotKeyConfig::load() {
    const std::string file = path();
    std::string text;
    if (config_file::read_settings_file(file, text) != config_file::FileState::kText) return false;
    Json::Value root;
    std::string errors;
    if (!config_file::parse(text, root, errors)) {
        config_file::keep_damaged(file, "not JSON: " + errors);
        return false;
    }
    // There is no return here: an object with members throws in the loop and its file is removed
    // below, while a scalar or an empty object gives no entries and ends in false with the file
    // left in place.
    if (!root.isArray()) config_file::keep_damaged(file, "not a list of hot keys");
    std::vector<HotKeyEntry> entries;
    try {
        // Indexing throws for a root that is an object; a scalar root has no elements.
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& element = static_cast<const Json::Value&>(root)[i];
            HotKeyEntry entry;
            // A missing member reads as null and converts to 0, false or "", while a text as
            // "key_code" throws. One throwing element rejects the whole list, since g_list is
            // replaced only after the loop.
            entry.key_code = element["key_code"].asInt();
            entry.ctrl = element["ctrl"].asBool();
            entry.alt = element["alt"].asBool();
            entry.desc = element["desc"].asString();
            // The file does not hold this flag, so loaded entries start enabled.
            entry.enabled = true;
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        OutputDebugPrintf("快捷键的配置有误:%s", e.what());
        // A root that is no array was already kept aside before the loop; the test avoids a second
        // copy.
        if (root.isArray()) config_file::keep_damaged(file, std::string("unusable hot key: ") + e.what());
        config_file::remove_file(file);
        return false;
    }
    if (entries.empty()) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_list = std::move(entries);
    return true;
}

bool HotKeyConfig::save() {
    Json::Value root(Json::arrayValue);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_list.empty()) return false;
        for (const HotKeyEntry& entry : g_list) {
            Json::Value item(Json::objectValue);
            item["key_code"] = entry.key_code;
            item["ctrl"] = entry.ctrl;
            item["alt"] = entry.alt;
            item["desc"] = entry.desc;
            root.append(item);
        }
    }
    return config_file::write_all(path(), styled_json(root));
}

void HotKeyConfig::reset_to_defaults() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_list = defaults();
}

void HotKeyConfig::load_or_create() {
    if (load()) return;
    // A file holding an empty array also ends here and is replaced by the defaults.
    reset_to_defaults();
    save();
}

std::vector<HotKeyEntry> HotKeyConfig::get_list() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_list;
}

void HotKeyConfig::set_list(std::vector<HotKeyEntry> list) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_list = std::move(list);
}

void HotKeyConfig::enable_only(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (HotKeyEntry& entry : g_list) entry.enabled = false;
    if (names.empty()) {
        OutputDebugStringA("禁用了所有的快捷键。");
        return;
    }
    // Only the first entry with a given name is switched on, and names not in the list are
    // ignored.
    for (const std::string& name : names) {
        for (HotKeyEntry& entry : g_list) {
            if (entry.desc == name) {
                entry.enabled = true;
                break;
            }
        }
    }
}

std::string HotKeyConfig::find_desc(int32_t key_code, bool ctrl, bool alt) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const HotKeyEntry& entry : g_list) {
        // Both modifiers must match exactly, so ctrl with alt does not find an entry for ctrl
        // alone; among duplicates the first enabled one wins.
        if (entry.enabled && entry.key_code == key_code && entry.ctrl == ctrl && entry.alt == alt) {
            return entry.desc;
        }
    }
    return "";
}

void HotKeyConfig::reset_for_testing() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_list.clear();
}
