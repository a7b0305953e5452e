#pragma once
// DataMoveRecord: the copies of the data folder that have begun and not yet ended, kept in
// "data_move.json" in the application data folder, so that what a killed or failed copy left in
// its target can be found and taken back later (by the next start, or the next move there).
//
//   DataMoveRecord::Entry entry{"/new/kesto", "/old", token};  // token: the copy's mark in "/new/kesto"
//   DataMoveRecord::Add(entry);              // on disk before the copy begins
//   ... copy ...
//   DataMoveRecord::Remove("/new/kesto");   // once the copy is in effect or taken back
//
// The file holds a JSON array of {"to", "from", "marker"}: the target folder, the folder copied,
// and the token the copy left in the target with the list of what it wrote there. A take-back acts
// only where the target holds that token. Notes written before the token existed hold "kept" (the
// paths the target held before) and no "marker": read with an empty marker. Every write replaces
// the file whole and reaches the disk before it returns; with no moves left the file goes,
// unless it is the user's link, which stays and names an empty list. A file that does not read as such a list
// is set aside once (name + ".bad", or ".bad.N" beside earlier copies) and counts as no moves.
// Thread-safe.

#include <optional>
#include <string>
#include <vector>

namespace DataMoveRecord {

inline constexpr char kFileName[] = "data_move.json";

struct Entry {
    std::string to;
    std::string from;
    std::string marker;
};

std::string path();

// Every unfinished copy, oldest first; none when the file is missing or damaged.
std::vector<Entry> Read();
// The entry whose target is `to` (the same text), if any.
std::optional<Entry> Find(const std::string& to);
// Adds `entry`, replacing one with the same target. False when the file could not be written.
bool Add(const Entry& entry);
// Drops the entry of `to`; the file goes with its last entry. False when the file could not be
// written.
bool Remove(const std::string& to);

}  // namespace DataMoveRecord
