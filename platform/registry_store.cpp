/*
 * Keeps registry-like keys and values in one JSON file that is loaded, searched and, for a change,
 * written back whole by each operation. The public methods normalise the sub-key into a full name,
 * take the process-wide lock, call Load, look the name up without regard to letter case and work
 * on that copy in memory. Changes go through Save first; only when it succeeds is the desktop's
 * autostart entry or native-messaging manifest brought in step, and only for the store returned by
 * Default. Nothing is cached between calls, so an edit to the file by another process is seen by
 * the next operation.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <ios>
#include "platform/file_stream.h"
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include "platform/autostart.h"
#include "platform/damaged_file.h"
#include "platform/native_messaging.h"
#include "platform/paths.h"
#include "platform/private_files.h"

// File layout: one JSON object whose members are the keys, named by their full path
// ("HKEY_CURRENT_USER\Software\Kesto") in the letter case they were created with; each holds
// {"values": {name: {"type": "REG_SZ"|"REG_DWORD", "data": text|number}}}.

namespace platform {
namespace {

// One mutex serves all stores, whatever their files, because two stores may name the same file. It
// is not recursive: a method holding it must not call another public method that takes it, and
// neither may the desktop effects, which run while it is held.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

// Folds only A to Z and ignores the locale, so the bytes of UTF-8 letters outside ASCII must match
// exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// The sub-key with "/" read as "\", without empty parts.
std::vector<std::string> KeyParts(const std::string& sub_key) {
    // Dropping empty parts gives each key one spelling: "/Software//Kesto\" and "Software\Kesto"
    // both become {"Software", "Kesto"}. An empty sub-key gives no parts, which stands for the
    // root itself.
    std::vector<std::string> parts;
    std::string part;
    for (char c : sub_key) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Joins the root and the first `count` parts, so CreateKey can name each ancestor: with
// {"Software", "Kesto"} a count of 1 gives "HKEY_CURRENT_USER\Software". `count` must not exceed
// parts.size().
std::string FullName(RegistryRoot root, const std::vector<std::string>& parts, size_t count) {
    std::string name = RegistryRootName(root);
    for (size_t i = 0; i < count; ++i) name += "\\" + parts[i];
    return name;
}

std::string FullName(RegistryRoot root, const std::string& sub_key) {
    const auto parts = KeyParts(sub_key);
    return FullName(root, parts, parts.size());
}

// The member of `keys` naming `full` (letter case ignored); "" when none.
std::string FindKey(const Json::Value& keys, const std::string& full) {
    for (const auto& member : keys.getMemberNames()) {
        if (EqualNoCase(member, full)) return member;
    }
    return {};
}

// An empty result is ambiguous here, since "" is also the name of a key's default value. Callers
// that must tell the two apart ask isMember as well.
std::string FindValueName(const Json::Value& values, const std::string& name) {
    for (const auto& member : values.getMemberNames()) {
        if (EqualNoCase(member, name)) return member;
    }
    return {};
}

// Root names hold no backslash and FullName adds one before each part, so a name without any had
// no parts.
bool IsRootName(const std::string& full) {
    return full.find('\\') == std::string::npos;
}

// A damaged file is read again by every look-up until a write replaces it: it is kept and
// reported once per content (path, size and change time).
void KeepDamagedRegistry(const std::string& path, const std::string& reason) {
    static std::mutex lock;
    static std::string reported;
    // The mode is part of the identity too, so a folder at this path later replaced by a file
    // counts as new content. When stat fails there is nothing to keep and nothing is recorded.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    const std::string key = path + "\n" + std::to_string(st.st_mode) + "\n" + std::to_string(st.st_size) + "\n" +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    {
        // Held only for the comparison and the update, not while the file is being kept. Recording
        // the key first means a second caller with the same content returns at once.
        std::lock_guard<std::mutex> hold(lock);
        if (reported == key) return;
        reported = key;
    }
    platform::KeepDamagedFile(path, reason);
}

Json::Value Load(const std::string& path) {
    // Missing: no keys yet. Empty, a folder or unreadable: damaged like a file that does not parse.
    std::string text;
    std::string reason;
    if (!platform::ReadSettingsText(path, text, reason)) {
        // An empty reason marks the ordinary case of no file yet, which is not reported.
        if (!reason.empty()) KeepDamagedRegistry(path, reason);
        return Json::Value(Json::objectValue);
    }
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    bool parsed = false;
    // jsoncpp throws instead of returning false for some input, such as nesting beyond its stack
    // limit; such a file is then handled like other text that does not parse.
    try {
        std::istringstream in(text);
        parsed = Json::parseFromStream(builder, in, &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    // Valid JSON of another kind, such as "[1]", is turned away too: callers ask the result for
    // member names, which needs an object.
    if (!parsed || !root.isObject()) {
        // Every key is gone for the program once this gives way to an empty registry.
        KeepDamagedRegistry(path, parsed ? "not an object" : "not JSON: " + errors);
        return Json::Value(Json::objectValue);
    }
    return root;
}

bool Save(const std::string& path, const Json::Value& root) {
    const size_t slash = path.rfind('/');
    // A bare file name has no folder to make, and a slash at position 0 means the file lies
    // directly in "/".
    if (slash != std::string::npos && slash > 0) CreatePrivateFolders(path.substr(0, slash));
    Json::StyledWriter writer;
    return WritePrivateFile(path, writer.write(root));
}

std::string DefaultPath() {
    std::string path = GetEnv("KESTO_REGISTRY");
    if (!path.empty()) return path;
    std::string config = ConfigFolder();
    // Without a configuration folder the path becomes "./kesto/registry.json", relative to the
    // working folder.
    if (config.empty()) config = ".";
    return config + "/kesto/registry.json";
}

// Whether the key `parts` of the current user is `path` (letter case ignored).
bool IsUserKey(RegistryRoot root, const std::vector<std::string>& parts,
               const std::vector<const char*>& path) {
    // The lengths must be equal, so neither a parent nor a sub-key of `path` matches. Deleting a
    // parent is handled by apply_key_deletion instead.
    if (root != RegistryRoot::kCurrentUser || parts.size() != path.size()) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!EqualNoCase(parts[i], path[i])) return false;
    }
    return true;
}

const std::vector<const char*>& RunKey() {
    static const std::vector<const char*> key = {"SOFTWARE", "Microsoft", "Windows",
                                                 "CurrentVersion", "Run"};
    return key;
}

const std::vector<const char*>& ExtensionHostKey() {
    static const std::vector<const char*> key = {"SOFTWARE", "Google", "Chrome",
                                                 "NativeMessagingHosts", kNativeMessagingHostName};
    return key;
}

}  // namespace

void RegistryStore::apply_session_effect(RegistryRoot root, const std::string& sub_key,
                                         const std::string& name,
                                         const RegistryValue* value) const {
    if (!session_effects_) return;
    // The registry value stays the record; a failure here only costs the desktop's counterpart.
    const auto parts = KeyParts(sub_key);
    // A null `value` means the value was deleted. A number cannot be a command or a manifest path,
    // so setting a REG_DWORD here removes the desktop's counterpart just as a deletion does.
    const bool text = value && value->type == RegistryValueType::kString;
    if (IsUserKey(root, parts, RunKey()) && EqualNoCase(name, "kesto")) {
        if (text) {
            WriteAutostartEntry(value->text);
        } else {
            RemoveAutostartEntry();
        }
    } else if (IsUserKey(root, parts, ExtensionHostKey()) && name.empty()) {
        if (text) {
            InstallNativeMessagingHost(value->text);
        } else {
            RemoveNativeMessagingHost();
        }
    }
}

void RegistryStore::apply_key_deletion(RegistryRoot root, const std::string& sub_key) const {
    if (!session_effects_) return;
    // Deleting a key deletes its values and every key below it.
    const auto parts = KeyParts(sub_key);
    // True when the deleted key is `key` itself or one of its ancestors. Deleting
    // "Software\Google" matches the first two of the five parts of the extension key and so
    // removes the manifest, but leaves the autostart entry alone. No parts at all would match both
    // keys; DeleteKey refuses a root before it gets here.
    auto covers = [&](const std::vector<const char*>& key) {
        if (root != RegistryRoot::kCurrentUser || parts.size() > key.size()) return false;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!EqualNoCase(parts[i], key[i])) return false;
        }
        return true;
    };
    if (covers(RunKey())) RemoveAutostartEntry();
    if (covers(ExtensionHostKey())) RemoveNativeMessagingHost();
}

const char* RegistryRootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::kClassesRoot: return "HKEY_CLASSES_ROOT";
        case RegistryRoot::kCurrentUser: return "HKEY_CURRENT_USER";
        case RegistryRoot::kLocalMachine: return "HKEY_LOCAL_MACHINE";
        case RegistryRoot::kUsers: return "HKEY_USERS";
    }
    // Reached only by a value outside the enumeration, which is treated as the current user.
    return "HKEY_CURRENT_USER";
}

RegistryStore& RegistryStore::Default() {
    // Built on first use, so the environment of the process (tests set KESTO_REGISTRY before
    // anything runs) decides the file.
    static RegistryStore& store = [] () -> RegistryStore& {
        static RegistryStore instance(DefaultPath());
        instance.session_effects_ = true;
        return instance;
    }();
    return store;
}

RegistryStore::RegistryStore(std::string file_path) : file_path_(std::move(file_path)) {}

bool RegistryStore::KeyExists(RegistryRoot root, const std::string& sub_key) const {
    const std::string full = FullName(root, sub_key);
    // Roots exist without being in the file, so no lock or read is needed.
    if (IsRootName(full)) return true;
    std::lock_guard<std::mutex> guard(StoreLock());
    return !FindKey(Load(file_path_), full).empty();
}

bool RegistryStore::CreateKey(RegistryRoot root, const std::string& sub_key) {
    const auto parts = KeyParts(sub_key);
    if (parts.empty()) return true;
    std::lock_guard<std::mutex> guard(StoreLock());
    Json::Value keys = Load(file_path_);
    bool changed = false;
    // Works from the top down and adds only the missing levels: with "A" present, "A\B\C" adds
    // "A\B" and "A\B\C". Existing levels keep their spelling and values, and when none is missing
    // the file is not rewritten.
    for (size_t count = 1; count <= parts.size(); ++count) {
        const std::string full = FullName(root, parts, count);
        if (FindKey(keys, full).empty()) {
            Json::Value key(Json::objectValue);
            key["values"] = Json::Value(Json::objectValue);
            keys[full] = key;
            changed = true;
        }
    }
    return !changed || Save(file_path_, keys);
}

std::optional<RegistryValue> RegistryStore::GetValue(RegistryRoot root, const std::string& sub_key,
                                                     const std::string& name) const {
    const std::string full = FullName(root, sub_key);
    std::lock_guard<std::mutex> guard(StoreLock());
    const Json::Value keys = Load(file_path_);
    const std::string member = FindKey(keys, full);
    if (member.empty()) return std::nullopt;
    // `keys` is const, so looking up a missing "values" yields null instead of inserting it, and
    // the next check turns that into no value.
    const Json::Value& values = keys[member]["values"];
    if (!values.isObject()) return std::nullopt;
    const std::string value_name = FindValueName(values, name);
    // An empty value_name means either no match or a match on the default value ""; only isMember
    // separates them.
    if (value_name.empty() && !values.isMember(name)) return std::nullopt;
    const Json::Value& stored = values[value_name.empty() ? name : value_name];
    RegistryValue value;
    // A number is returned only when both the type and the data agree. Otherwise text data is
    // returned as a string whatever its type says, and other combinations count as no value.
    if (stored["type"].asString() == "REG_DWORD" && stored["data"].isIntegral()) {
        value.type = RegistryValueType::kDword;
        value.number = stored["data"].asUInt();
    } else if (stored["data"].isString()) {
        value.type = RegistryValueType::kString;
        value.text = stored["data"].asString();
    } else {
        return std::nullopt;
    }
    return value;
}

bool RegistryStore::SetValue(RegistryRoot root, const std::string& sub_key,
                             const std::string& name, const RegistryValue& value) {
    const std::string full = FullName(root, sub_key);
    std::lock_guard<std::mutex> guard(StoreLock());
    Json::Value keys = Load(file_path_);
    std::string member = FindKey(keys, full);
    if (member.empty()) {
        // Sub-keys have to be made by CreateKey first; only a root gets its entry on demand.
        if (!IsRootName(full)) return false;
        member = full;  // the roots always exist
        keys[member]["values"] = Json::Value(Json::objectValue);
    }
    Json::Value& values = keys[member]["values"];
    if (!values.isObject()) values = Json::Value(Json::objectValue);
    std::string value_name = FindValueName(values, name);
    // An existing value keeps the spelling it was created with: setting "KESTO" over a stored
    // "Kesto" updates "Kesto" and adds no second member.
    if (value_name.empty()) value_name = name;
    Json::Value stored(Json::objectValue);
    if (value.type == RegistryValueType::kDword) {
        stored["type"] = "REG_DWORD";
        stored["data"] = Json::UInt(value.number);
    } else {
        stored["type"] = "REG_SZ";
        stored["data"] = value.text;
    }
    values[value_name] = stored;
    // On a failed write the desktop is left alone, so it still matches the old file.
    if (!Save(file_path_, keys)) return false;
    apply_session_effect(root, sub_key, name, &value);
    return true;
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::string& sub_key,
                                const std::string& name) {
    const std::string full = FullName(root, sub_key);
    std::lock_guard<std::mutex> guard(StoreLock());
    Json::Value keys = Load(file_path_);
    const std::string member = FindKey(keys, full);
    // Points into `keys`, so removing the member below changes the tree that Save writes.
    Json::Value* values = member.empty() ? nullptr : &keys[member]["values"];
    bool present = false;
    std::string value_name;
    if (values && values->isObject()) {
        value_name = FindValueName(*values, name);
        present = !value_name.empty() || values->isMember(name);
        if (value_name.empty()) value_name = name;
    }
    if (!present) {
        // Already missing from the registry: nothing may stay on the desktop either.
        apply_session_effect(root, sub_key, name, nullptr);
        return false;
    }
    values->removeMember(value_name);
    if (!Save(file_path_, keys)) return false;
    apply_session_effect(root, sub_key, name, nullptr);
    return true;
}

bool RegistryStore::DeleteKey(RegistryRoot root, const std::string& sub_key) {
    const std::string full = FullName(root, sub_key);
    if (IsRootName(full)) return false;
    std::lock_guard<std::mutex> guard(StoreLock());
    Json::Value keys = Load(file_path_);
    const std::string member = FindKey(keys, full);
    if (member.empty()) return false;
    // The trailing backslash confines the match to real sub-keys: deleting "Software\Kesto" takes
    // "Software\Kesto\Sub" with it but not "Software\Kesto2".
    const std::string prefix = full + "\\";
    // getMemberNames returns a separate list, so members can be removed while looping over it.
    for (const auto& name : keys.getMemberNames()) {
        if (EqualNoCase(name, full) ||
            (name.size() > prefix.size() && EqualNoCase(name.substr(0, prefix.size()), prefix))) {
            keys.removeMember(name);
        }
    }
    if (!Save(file_path_, keys)) return false;
    apply_key_deletion(root, sub_key);
    return true;
}

std::vector<std::string> RegistryStore::ValueNames(RegistryRoot root,
                                                   const std::string& sub_key) const {
    const std::string full = FullName(root, sub_key);
    std::lock_guard<std::mutex> guard(StoreLock());
    const Json::Value keys = Load(file_path_);
    const std::string member = FindKey(keys, full);
    if (member.empty() || !keys[member]["values"].isObject()) return {};
    // jsoncpp keeps members ordered by name, which gives the sorted result; names have their
    // stored spelling, and a default value appears as "".
    return keys[member]["values"].getMemberNames();
}

}  // namespace platform
