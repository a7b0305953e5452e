#pragma once
// What the process was started with: the command line and the browser extension's message.
// Set by the start routine; read by the UI thread, the main window and the login window.
// Thread-safe.

#include <string>

// The command line as one text: the arguments after the program name joined by single blanks
// (the shell's quoting is gone by then).
std::string JoinArguments(int argc, const char* const* argv);

struct CommandLine {
    // Trimmed of blanks and tabs at both ends.
    std::string launch_command;
    // The launch command, lower-cased, is "-arn" (the session's autostart entry).
    bool started_with_windows = false;
    // The launch command contains "chrome-extension" in exactly that case.
    bool started_by_extension = false;
};
CommandLine ParseCommandLine(const std::string& text);

// Stores a parsed command line as the process's start state.
void set_command_line(const CommandLine& line);

std::string get_launch_command();
void set_launch_command(const std::string& text);
bool started_with_windows();
void set_started_with_windows(bool on);
bool started_by_extension();

// The process's exit status: 0 unless the UI thread could not start (its main window's skin
// did not load).
int exit_status();
void set_exit_status(int status);

// The text of the extension's message; "" when none came.
std::string pending_extension_payload();
void set_pending_extension_payload(const std::string& text);
// Returns the payload and empties it.
std::string take_pending_extension_payload();
