#pragma once
// The browser extension's native-messaging host: the registration (a manifest and the registry
// key naming it, which the registry store turns into a copy of the manifest in each browser's
// "NativeMessagingHosts" folder) and the reader of the one message the browser writes to
// standard input.

#include <chrono>
#include <string>

#include "platform/extension_frame.h"

inline constexpr char kExtensionHostKey[] = "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\com.qzt.lomavert";
// Relative to the executable's folder.
inline constexpr char kExtensionManifestPath[] = "resources/themes/default/cef/chrome-extensions-host.json";
inline constexpr char kExtensionManifestFileName[] = "chrome-extensions-host.json";
inline constexpr char kExtensionOrigin[] = "chrome-extension://mhcjaoplgbekfinadpmcohlejbgfkdam/";

// The key exists and every browser folder present holds the host's manifest (a browser
// installed after the registration has none yet).
bool extension_host_key_exists();
// Creates or opens the key; false with a trace line on failure.
bool create_extension_host_key();
// Creates or opens the key and sets its default value to `manifest_path`.
bool set_extension_host_key(const std::string& manifest_path);
// Writes the manifest object naming `executable_path` to `manifest_path` (readable by all).
bool write_extension_manifest(const std::string& manifest_path, const std::string& executable_path);
// Replaces the file with `text`; false when it cannot be written.
bool write_text_file(const std::string& path, const std::string& text);

// The registration the main window runs while it sets up. With the manifest beside the
// executable and no complete registration, the manifest is rewritten naming the executable's
// real path (a copy under the per-user data folder when the one beside the executable cannot
// be written) and the key is set to it; otherwise nothing changes. `executable_path` "" is the
// running executable.
void register_extension_host(const std::string& executable_path = {});

// The reader of the browser's message, run on "receiveMsgThread".
class ExtensionMessageReader {
public:
    // The process's reader.
    static ExtensionMessageReader& instance();

    // Where the message comes from (standard input) and which descriptor is pointed at
    // /dev/null once the frame is read (-1: none). Resets the reader for a new start.
    void Prepare(int input_fd, int output_fd);
    // Reads the frame: a message becomes the pending payload.
    void Read();
    // Makes a Read that is still waiting return at once.
    void Stop();
    // Waits at most `timeout` for Read to finish; true when it has.
    bool WaitDone(std::chrono::milliseconds timeout);
    // What the frame was (after WaitDone).
    platform::ExtensionFrame::Status status();

private:
    ExtensionMessageReader();
    struct State;
    State* state_;
};

// The task posted to "receiveMsgThread" at an extension start.
void read_extension_message();
