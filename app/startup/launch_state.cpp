/*
 * Turns the program's arguments into a launch command with two flags and keeps them, with the exit
 * status and the extension's payload, for the whole process. JoinArguments and ParseCommandLine
 * are pure steps, and set_command_line publishes their result. The stored values sit behind one
 * mutex and are handed out as copies, so callers on different threads need no lock of their own.
 */
#include "app/startup/launch_state.h"

#include <mutex>

namespace {

std::mutex g_lock;
// Protected by g_lock.
std::string g_launch_command;
bool g_started_with_windows = false;
bool g_started_by_extension = false;
int g_exit_status = 0;
std::string g_payload;

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Without this, text that is empty or all blanks would make substr throw.
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    // For " -note" and a trailing tab, first is 1 and last is 5, so five characters remain.
    return text.substr(first, last - first + 1);
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        // Only A to Z change, whatever the locale; bytes of UTF-8 characters pass through
        // untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
    std::string text;
    // Starts after the program name, so an argc of 0 or 1 gives "".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

CommandLine ParseCommandLine(const std::string& text) {
    CommandLine line;
    line.launch_command = Trim(text);
    // The whole command has to match: " -ARN " counts, "-arn x" does not. The stored command keeps
    // its case.
    if (AsciiLower(line.launch_command) == "-arn") {
        line.started_with_windows = true;
    } else if (line.launch_command.find("chrome-extension") != std::string::npos) {
        line.started_by_extension = true;
    }
    return line;
}

void set_command_line(const CommandLine& line) {
    // One lock covers all three, so no reader sees a half-stored command line.
    std::lock_guard<std::mutex> guard(g_lock);
    g_launch_command = line.launch_command;
    g_started_with_windows = line.started_with_windows;
    g_started_by_extension = line.started_by_extension;
}

int exit_status() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_exit_status;
}

void set_exit_status(int status) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_exit_status = status;
}

std::string get_launch_command() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_launch_command;
}

void set_launch_command(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Replaces the text only; the two start flags are not worked out again.
    g_launch_command = text;
}

bool started_with_windows() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_started_with_windows;
}

void set_started_with_windows(bool on) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_started_with_windows = on;
}

bool started_by_extension() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_started_by_extension;
}

std::string pending_extension_payload() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Leaves the payload in place, so it can be read again.
    return g_payload;
}

void set_pending_extension_payload(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_payload = text;
}

std::string take_pending_extension_payload() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::string text;
    // Reading and emptying happen under one lock, so of two callers only one gets the text and the
    // other gets "".
    text.swap(g_payload);
    return text;
}
