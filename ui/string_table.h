#pragma once
// The texts of the user interface's language file ("gdstrings.ini"), looked up by key.
//
// File format (UTF-8): one "key=value" entry per line. Lines are read in pieces of at most
// 4,095 bytes (a longer line counts as several), "\n" and "\r\n" end a line, and each piece is
// trimmed of blanks and codes below 30 at both ends. A line is an entry only when splitting it at
// runs of '=' gives exactly two pieces (so a value holding '=' drops the line); blanks around
// the '=' belong to key and value. A key holding ';' makes the line a comment. A later key
// replaces an earlier one. A byte-order mark stays at the start of the first key.
//
// Thread: the UI thread only (filled once at start-up, read afterwards).

#include <string>
#include <unordered_map>

namespace ui {

class StringTable {
public:
    static StringTable& GetInstance();

    // Empties the table, then reads the file. False (table empty) when it cannot be opened.
    bool LoadFromFile(const std::u16string& path);

    // The value with the two-character escapes backslash r and backslash n turned into CR and
    // LF; "" for an empty or unknown key.
    std::u16string GetStringById(const std::u16string& key) const;

    void ResetForTesting() { strings_.clear(); }

private:
    StringTable() = default;

    std::unordered_map<std::u16string, std::u16string> strings_;
};

}  // namespace ui
