#pragma once
// AppIdentity: the identity texts of this installation: the device code kept in "sid.txt" in the
// application data folder, the application id and the install channel.
//
// Usage:
//   std::string sid = AppIdentity::get_device_code();   // made and stored on first need
//   body["appid"] = AppIdentity::get_appid();
//   body["channel"] = AppIdentity::get_channel();       // "default" when no channel is set
//
// The device code and the channel are cached for the life of the process once known.
// Thread-safe.

#include <string>

class AppIdentity {
public:
    // Name of the device-code file and of the channel file beside the executable.
    static constexpr const char* kDeviceCodeFileName = "sid.txt";
    static constexpr const char* kChannelFileName = "channel.txt";

    // The cached device code; when none is cached: read_device_code(), and when that gives "",
    // create_device_code(). "" only when no code can be read or stored.
    static std::string get_device_code();
    // The text of "sid.txt" when it holds exactly 32 characters, else "".
    static std::string read_device_code();
    // Makes a new code (MD5 of "KestoWindows" and a random number, 32 lower-case hexadecimal
    // digits), writes it to "sid.txt" and returns it; "" when the file cannot be written.
    static std::string create_device_code();
    static std::string device_code_path();

    // "qorl.note.win".
    static std::string get_appid();

    // The cached install channel; read on the first call from the channel file beside the
    // executable: its first line without surrounding blanks, "default" when the file is
    // missing, empty or longer than 63 characters.
    static std::string get_channel();
    // The same reading from the channel file in `folder` (no cache).
    static std::string read_channel(const std::string& folder);

    // Forgets both caches (tests).
    static void reset_for_testing();
};
