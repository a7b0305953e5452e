/*
 * Stores and reads two named text values, "kesto" and "Channel", under a key of the default
 * registry store. The sub-key and the texts are UTF-16 in RegistryKey and are converted to byte
 * strings for the store; a text read back is converted from UTF-8. Both read_channel forms share
 * one check of type and size.
 */
#include "base/registry.h"

#include <cerrno>
#include <cstring>

#include "base/debug_output.h"
#include "base/text_conv.h"

namespace {

// delete_app_value uses this constant while write_app_value spells the name out, so the two must
// stay equal.
constexpr char kAppValueName[] = "kesto";
constexpr char kChannelValueName[] = "Channel";

}  // namespace

bool write_registry_text(RegistryRoot root, const std::string& sub_key,
                         const std::string& value_name, const std::string& text,
                         uint32_t wow64_64) {
    auto& store = platform::RegistryStore::Default();
    if (!store.KeyExists(root, sub_key) && !store.CreateKey(root, sub_key)) {
        OutputDebugPrintf("failed!with error %d", errno);
        return false;
    }
    platform::RegistryValue value;
    value.type = platform::RegistryValueType::kString;
    value.text = text;
    return store.SetValue(root, sub_key, value_name, value);
}

bool RegistryKey::write_app_value(const std::u16string& text) const {
    return write_registry_text(root, WideToAnsi(sub_key), WideToAnsi(u"kesto"), WideToAnsi(text),
                               wow64_64);
}

bool RegistryKey::delete_app_value() const {
    return platform::RegistryStore::Default().DeleteValue(root, WideToAnsi(sub_key), kAppValueName);
}

bool RegistryKey::read_channel(std::u16string& channel) const {
    const auto value =
        platform::RegistryStore::Default().GetValue(root, WideToAnsi(sub_key), kChannelValueName);
    // A value of another type counts as missing, and channel is left as it was.
    if (!value || value->type != platform::RegistryValueType::kString) return false;
    std::u16string text = Utf8ToWide(value->text);
    // The stored text with its terminating zero must fit 128 bytes.
    if ((text.size() + 1) * sizeof(char16_t) > 128) return false;
    channel = std::move(text);
    return true;
}

bool RegistryKey::read_channel(char16_t (&buffer)[64]) const {
    std::u16string channel;
    if (!read_channel(channel)) return false;
    // At most 63 units arrive here, so clearing all 64 first leaves the terminating zero in place.
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(buffer, channel.data(), channel.size() * sizeof(char16_t));
    return true;
}
