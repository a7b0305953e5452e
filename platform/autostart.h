#pragma once
// The session's autostart entry: what the Windows "Run" registry value is on the desktop.
//
// The entry is the Desktop Entry file "kesto.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart). The registry store keeps it in step with the value "kesto" under
// HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run: writing the value writes the
// entry, deleting the value removes it. A user's "Hidden=true" in an existing entry (the desktop's
// way of switching an autostart entry off) is kept when the entry is rewritten.

#include <string>
#include <vector>

namespace platform {

// Full path of the entry file; "" when no configuration folder can be found.
std::string AutostartEntryPath();

// Writes the entry for a Windows command line ("\"/opt/my apps/kesto\" -arn"); false when the
// file cannot be written or the command line is empty.
bool WriteAutostartEntry(const std::string& command_line);

// Removes the entry; true when no entry is left.
bool RemoveAutostartEntry();

// The arguments of a Windows command line: blanks and tabs separate them, a double-quoted part
// keeps its blanks (the quotes themselves are dropped).
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The value of an "Exec" key for the arguments, quoted and escaped by the Desktop Entry rules
// (an argument holding a reserved character is double-quoted with " ` $ \ escaped, "%" is
// doubled, and the string-level escapes for backslash, line feed, tab and CR are applied).
std::string DesktopExecValue(const std::vector<std::string>& arguments);

}  // namespace platform
