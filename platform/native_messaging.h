#pragma once
// The browser-extension host registration on the desktop: what the Windows registry key
// HKEY_CURRENT_USER\SOFTWARE\Google\Chrome\NativeMessagingHosts\com.qzt.lomavert means.
//
// Chromium-family browsers on Linux find a native-messaging host by its manifest file in the
// "NativeMessagingHosts" folder of their configuration folder. The registry store keeps those
// copies in step with the key's default value (the manifest's path): setting the value copies
// the manifest, as "com.qzt.lomavert.json", into that folder of every such browser whose
// configuration folder exists; deleting the value or the key removes the copies.

#include <string>
#include <vector>

namespace platform {

inline constexpr char kNativeMessagingHostName[] = "com.qzt.lomavert";

// The "NativeMessagingHosts" folders of the browsers whose configuration folder exists under
// the configuration folder (Chrome and its beta and unstable builds, Chromium, Brave, Edge,
// Vivaldi).
std::vector<std::string> NativeMessagingHostFolders();

// Copies the manifest file into every folder above; false when the manifest cannot be read or a
// copy cannot be written.
bool InstallNativeMessagingHost(const std::string& manifest_path);

// Removes the copies; true when none is left.
bool RemoveNativeMessagingHost();

}  // namespace platform
