/*
 * Hands out the device code, the application id and the install channel. The code and the channel
 * are worked out on the first request and then kept in globals under one lock, while the id is a
 * constant. The code is read from its file in the application data folder, or made and stored
 * there when no usable one is found. The channel comes from a file beside the executable, and a
 * missing or unusable one becomes "default".
 */
#include "base/config/app_identity.h"

#include <cstdlib>
#include <mutex>

#include "base/config/config_file_util.h"
#include "base/file_util.h"
#include "base/md5.h"
#include "base/string_util.h"
#include "platform/paths.h"
#include "platform/tick_source.h"

namespace {

constexpr size_t kDeviceCodeLength = 32;
// The installer's channel value was read into 64 UTF-16 units with the terminating zero.
constexpr size_t kMaxChannelUnits = 63;

std::mutex g_lock;
// State below is protected by g_lock.
std::string g_device_code;
std::string g_channel;
bool g_channel_read = false;

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trim_blanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string AppIdentity::device_code_path() { return config_file::path_of(kDeviceCodeFileName); }

std::string AppIdentity::get_device_code() {
    // The lock is held through reading and creating, so two threads asking first cannot make two
    // different codes. A code that could not be stored comes back as "" and leaves the cache
    // empty, so the next call tries again.
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_device_code.empty()) {
        g_device_code = read_device_code();
        if (g_device_code.empty()) g_device_code = create_device_code();
    }
    return g_device_code;
}

std::string AppIdentity::read_device_code() {
    const std::string path = device_code_path();
    std::string text;
    if (config_file::read_settings_file(path, text) != config_file::FileState::kText) return "";
    if (text.size() == kDeviceCodeLength) return text;
    // The unusable file is kept before "" leads get_device_code to write a new code over it.
    config_file::keep_damaged(path, "not a device code");
    return "";
}

std::string AppIdentity::create_device_code() {
    const std::string path = device_code_path();
    if (!path_exists(path)) create_path(path, false);
    std::srand(platform::TickCount32());
    const int number = std::rand() % 32768;
    const std::string code = lower_ascii(CMD5Checksum::GetMD5("KestoWindows" + std::to_string(number)));
    if (!config_file::write_all(path, code)) return "";
    return code;
}

std::string AppIdentity::get_appid() { return "qorl.note.win"; }

std::string AppIdentity::get_channel() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_channel_read) {
        g_channel = read_channel(platform::ExecutableFolder());
        g_channel_read = true;
    }
    return g_channel;
}

std::string AppIdentity::read_channel(const std::string& folder) {
    std::string text;
    if (folder.empty() || !config_file::read_all(folder + "/" + kChannelFileName, text)) {
        return "default";
    }
    // For " beta\r\nold" the cut leaves " beta" and trimming leaves "beta"; a file that starts
    // with a line break gives "default".
    const size_t line_end = text.find_first_of("\r\n");
    if (line_end != std::string::npos) text.resize(line_end);
    text = trim_blanks(text);
    const std::u16string units = vbase::Utf8ToUtf16(text);
    if (text.empty() || units.empty() || units.size() > kMaxChannelUnits) return "default";
    return text;
}

void AppIdentity::reset_for_testing() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_device_code.clear();
    g_channel.clear();
    g_channel_read = false;
}
