/*
 * Keeps the list of unfinished folder copies in one JSON file, with no copy of it in memory. Read,
 * Find, Add and Remove take the mutex and read the file afresh; Add and Remove write the changed
 * list back under the same lock, so threads do not undo each other's changes. read_locked and
 * write_locked expect the mutex to be held. An empty list is stored by deleting the file, unless
 * the path is a symbolic link.
 */
#include "base/config/data_move_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <sys/stat.h>

#include <json/json.h>

#include "base/config/config_file_util.h"
#include "base/styled_json.h"
#include "platform/damaged_file.h"

namespace DataMoveRecord {
namespace {

std::mutex g_record_mutex;

// Kept aside and out of the way: every later read would otherwise find and report it again.
void set_aside(const std::string& reason) {
    if (platform::KeepDamagedFileOnce(path(), reason)) config_file::remove_file(path());
}

std::vector<Entry> read_locked() {
    std::vector<Entry> entries;
    std::string text, reason;
    if (!platform::ReadSettingsText(path(), text, reason)) {
        if (!reason.empty()) set_aside(reason);
        return entries;
    }
    Json::Value root;
    std::string errors;
    if (!config_file::parse(text, root, errors) || !root.isArray()) {
        set_aside("not a list of data moves: " + errors);
        return entries;
    }
    for (const Json::Value& item : root) {
        // The object test comes first because looking up a name in a number or a text throws.
        // Skipped items are gone from the file after the next write, which starts from the entries
        // read here.
        if (!item.isObject() || !item["to"].isString() || !item["from"].isString()) continue;
        const Json::Value& marker = item["marker"];
        entries.push_back({item["to"].asString(), item["from"].asString(), marker.isString() ? marker.asString() : ""});
    }
    return entries;
}

bool write_locked(const std::vector<Entry>& entries) {
    if (entries.empty()) {
        // A link the user put there stays: the file it names holds no moves instead.
        struct stat st;
        // lstat looks at the link itself; std::remove would delete the link, not the file it
        // names.
        if (::lstat(path().c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return config_file::write_all(path(), styled_json(Json::Value(Json::arrayValue)));
        // An entry that comes back after a power cut is harmless: its copy is in effect or taken back.
        return std::remove(path().c_str()) == 0 || errno == ENOENT;
    }
    Json::Value root(Json::arrayValue);
    for (const Entry& entry : entries) {
        Json::Value item;
        item["to"] = entry.to;
        item["from"] = entry.from;
        item["marker"] = entry.marker;
        root.append(item);
    }
    return config_file::write_all(path(), styled_json(root));
}

}  // namespace

std::string path() { return config_file::path_of(kFileName); }

std::vector<Entry> Read() {
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return read_locked();
}

std::optional<Entry> Find(const std::string& to) {
    std::lock_guard<std::mutex> lock(g_record_mutex);
    for (Entry& entry : read_locked())
        if (entry.to == to) return std::move(entry);
    return std::nullopt;
}

bool Add(const Entry& entry) {
    std::lock_guard<std::mutex> lock(g_record_mutex);
    std::vector<Entry> entries = read_locked();
    // A replaced entry moves to the end, which keeps the list oldest first: adding a new A to A, B
    // gives B, A.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.to == entry.to; }),
                  entries.end());
    entries.push_back(entry);
    return write_locked(entries);
}

bool Remove(const std::string& to) {
    std::lock_guard<std::mutex> lock(g_record_mutex);
    std::vector<Entry> entries = read_locked();
    const auto end = std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.to == to; });
    // Nothing matched, so no write is needed, and an unknown target counts as success.
    if (end == entries.end()) return true;
    entries.erase(end, entries.end());
    return write_locked(entries);
}

}  // namespace DataMoveRecord
