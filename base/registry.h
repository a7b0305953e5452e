#pragma once
// The registry helpers of the system over the registry store (platform/registry_store.h).

#include <cstdint>
#include <string>

#include "platform/registry_store.h"

using RegistryRoot = platform::RegistryRoot;

struct RegistryKey {
    RegistryRoot root = RegistryRoot::kCurrentUser;
    std::u16string sub_key;
    uint32_t wow64_64 = 0;  // asks for the 64-bit view; one view here

    // Writes `text` as the text value "kesto" of the sub-key, creating the key when missing.
    bool write_app_value(const std::u16string& text) const;
    // Deletes the value "kesto"; false when the key or the value is missing.
    bool delete_app_value() const;
    // Reads the text value "Channel" into a 128-byte buffer (63 units and the terminating
    // zero); false when the key or the value is missing, or it does not fit.
    bool read_channel(char16_t (&buffer)[64]) const;
    bool read_channel(std::u16string& channel) const;
};

// Writes a text value (ANSI texts), opening or else creating the key; whether it was set.
bool write_registry_text(RegistryRoot root, const std::string& sub_key,
                         const std::string& value_name, const std::string& text,
                         uint32_t wow64_64);
