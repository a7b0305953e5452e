#pragma once
// A small registry of our own, standing in for the Windows registry.
//
// One JSON file holds every key: $KESTO_REGISTRY when set, else
// $XDG_CONFIG_HOME/kesto/registry.json (else ~/.config/kesto/registry.json). Keys are named by a
// root ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", ...) and a sub-key path whose parts are
// separated by "\" (a "/" is read as "\"); names of keys and values compare without regard to
// ASCII letter case, as on Windows. Values are texts (REG_SZ) or 32-bit numbers (REG_DWORD).
// The 64-bit view flag of Windows has no meaning here: both views are one.
//
// The store of the process (Default) also makes real what a value means on the desktop, keeping
// it in step when the value is set or deleted (or its key deleted): the value "kesto" under
// HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run is the session's autostart
// entry (platform/autostart.h); the default value of
// HKEY_CURRENT_USER\SOFTWARE\Google\Chrome\NativeMessagingHosts\com.qzt.lomavert (a manifest
// path) is the browsers' native-messaging host manifest (platform/native_messaging.h).
//
// Every operation reads the file afresh and a change rewrites it whole (through a temporary
// file and a rename), under a process-wide lock, so several threads may use the store.
// A file that cannot be parsed reads as an empty registry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot {
    kClassesRoot,
    kCurrentUser,
    kLocalMachine,
    kUsers,
};

// "HKEY_CURRENT_USER" and so on.
const char* RegistryRootName(RegistryRoot root);

enum class RegistryValueType { kString, kDword };

struct RegistryValue {
    RegistryValueType type = RegistryValueType::kString;
    std::string text;      // kString: UTF-8 text
    uint32_t number = 0;   // kDword
};

class RegistryStore {
public:
    // The store of this process (its file as described above).
    static RegistryStore& Default();

    // A store over an explicit file (tests).
    explicit RegistryStore(std::string file_path);

    const std::string& file_path() const { return file_path_; }

    // Whether the key exists.
    bool KeyExists(RegistryRoot root, const std::string& sub_key) const;

    // Creates the key and every missing parent (RegCreateKey); true when it exists afterwards.
    bool CreateKey(RegistryRoot root, const std::string& sub_key);

    // Reads a value: none when the key or the value is missing.
    std::optional<RegistryValue> GetValue(RegistryRoot root, const std::string& sub_key,
                                          const std::string& name) const;

    // Writes a value into an existing key (RegSetValueEx); false when the key is missing or the
    // file cannot be written. An empty name is the key's default value.
    bool SetValue(RegistryRoot root, const std::string& sub_key, const std::string& name,
                  const RegistryValue& value);

    // Deletes a value; false when the key or the value is missing.
    bool DeleteValue(RegistryRoot root, const std::string& sub_key, const std::string& name);

    // Deletes a key with its sub-keys and values; false when it is missing.
    bool DeleteKey(RegistryRoot root, const std::string& sub_key);

    // Names of the values of a key, sorted; empty when the key is missing.
    std::vector<std::string> ValueNames(RegistryRoot root, const std::string& sub_key) const;

private:
    // Keeps the desktop's counterparts of the values in step (the default store only).
    void apply_session_effect(RegistryRoot root, const std::string& sub_key, const std::string& name,
                              const RegistryValue* value) const;
    void apply_key_deletion(RegistryRoot root, const std::string& sub_key) const;

    std::string file_path_;
    bool session_effects_ = false;
};

}  // namespace platform
