/*
 * Turns a Windows command line into a Desktop Entry file, or deletes that file. Writing splits the
 * line into arguments, quotes each by the Exec rules, escapes the joined text as a Desktop Entry
 * string and stores it under the configuration folder. An existing entry is read first, so that a
 * user's "Hidden=true" survives the rewrite. No state is kept between calls; the entry's path is
 * worked out anew each time.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/damaged_file.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace platform {
namespace {

// "%" is absent because doubling it needs no quotes.
constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";

bool NeedsQuotes(const std::string& argument) {
    // An empty argument has to be written as "" or it would vanish between its neighbours' blanks.
    return argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
}

// The quoting level of the Exec rules.
std::string QuoteArgument(const std::string& argument) {
    std::string out;
    const bool quoted = NeedsQuotes(argument);
    if (quoted) out += '"';
    for (char c : argument) {
        // A single "%" starts a field code in Exec, so 50% is written 50%%, quoted or not.
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

// The string level of every Desktop Entry value, applied on top of the quoting.
std::string EscapeString(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Far beyond the few lines the program writes.
constexpr size_t kMaxEntryBytes = size_t{1} << 20;

// Whether an existing entry was switched off by its user ("Hidden=true" in its main group). Only
// the program's own entry is read: a link, a pipe or another user's file there is set aside.
bool HiddenByUser(const std::string& path) {
    std::string text, reason;
    // A missing, refused or oversized entry counts as not hidden.
    if (!ReadSettingsText(path, text, reason, kMaxEntryBytes)) return false;
    std::istringstream in(text);
    std::string line;
    bool main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The name must match exactly; keys of other groups are passed over, so a "Hidden"
            // there has no effect.
            main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!main_group) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
        // The first "Hidden" key of the main group decides; later ones are not looked at.
        if (key == "Hidden") return value == "true";
    }
    return false;
}

}  // namespace

std::string AutostartEntryPath() {
    const std::string config = ConfigFolder();
    if (config.empty()) return {};
    return config + "/autostart/kesto.desktop";
}

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument from a mere run of blanks: a "" b gives three arguments, the
    // middle one empty.
    bool in_argument = false;
    bool quoted = false;
    for (char c : command_line) {
        if (c == '"') {
            // A quote only toggles the state and does not end the argument, so x"y z"w becomes the
            // single argument xy zw. Backslashes are ordinary characters here.
            quoted = !quoted;
            in_argument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) arguments.push_back(current);
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) arguments.push_back(current);
    return arguments;
}

std::string DesktopExecValue(const std::vector<std::string>& arguments) {
    std::string exec;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) exec += ' ';
        exec += QuoteArgument(arguments[i]);
    }
    // Escaping must come after quoting, since it also doubles the backslashes quoting added: a$b
    // becomes "a\$b" and then "a\\$b".
    return EscapeString(exec);
}

bool WriteAutostartEntry(const std::string& command_line) {
    const std::string path = AutostartEntryPath();
    const std::vector<std::string> arguments = SplitCommandLine(command_line);
    if (path.empty() || arguments.empty()) return false;
    // Has to be read before the write below replaces the file.
    const bool hidden = HiddenByUser(path);

    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Kesto\n"
         << "Exec=" << DesktopExecValue(arguments) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    if (hidden) text << "Hidden=true\n";

    // The session reads the entry: it stays readable (0644), in a folder that is not private.
    CreateSharedFolders(path.substr(0, path.rfind('/')));
    return WriteSharedFile(path, text.str());
}

bool RemoveAutostartEntry() {
    const std::string path = AutostartEntryPath();
    if (path.empty()) return true;
    // An entry that was already gone counts as removed.
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
