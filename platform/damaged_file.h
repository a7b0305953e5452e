#pragma once
// A settings file that cannot be read as it should is about to be replaced by defaults: a copy is
// kept beside it first, so that what it held (a sign-in, a hot key list) can still be looked at.
//
// Usage:
//   if (!parse(text, root)) {
//       platform::KeepDamagedFile(path, "not JSON: " + errors);
//       use_defaults();
//   }
//
// The copy is the file's name + ".bad", or ".bad.N" beside earlier copies: a copy is always a
// file made afresh, never written over an earlier one nor into what a link there names. The
// reporter, once set (the process log sets it when it gets its file), receives one record per kept
// file; what was kept or set aside before it was set is handed to it then.

#include <cstddef>
#include <string>

namespace platform {

// `path` with `reason`; the kept copy's path, "" when no copy could be made.
using DamagedFileReporter = void (*)(const std::string& path, const std::string& copy,
                                     const std::string& reason);
void SetDamagedFileReporter(DamagedFileReporter reporter);
// Drops what waits for a reporter (tests: a log captured afresh holds only its own records).
void ForgetUnreportedFilesForTesting();

// Copies the file to FreeDamagedCopyName(path) (moves it there when it cannot be read) and
// reports it; when the newest copy already holds just these bytes (the same damage found at the
// next start), that copy is named instead. Returns whether the file is kept.
bool KeepDamagedFile(const std::string& path, const std::string& reason);

// KeepDamagedFile for a file that every use reads again until a write replaces it: kept and
// reported once per content (path, size and change time) while its copy is there. The copy never
// replaces an earlier one: it takes the first free name of FreeDamagedCopyName. Whether a copy is
// kept.
bool KeepDamagedFileOnce(const std::string& path, const std::string& reason);

// The name a damaged `path` is kept under when earlier copies must stay: "<path>.bad", or
// "<path>.bad.N" with the first N from 1 that names nothing yet.
std::string FreeDamagedCopyName(const std::string& path);

// Moves `from` (a link itself, not what it names) to `to` only when nothing is at `to`, which
// stays as it is otherwise. False with errno (EEXIST when `to` is taken).
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

// The most a file the program reads back for itself may hold unless its reader says less: what
// the page can hand over in one call.
inline constexpr size_t kMaxOwnFileBytes = size_t{64} << 20;

// The damage ReadSettingsText names for a file with nothing in it.
inline constexpr char kEmptyFileReason[] = "empty file";

// A file the program wrote for itself (settings, a note of a move, events kept for the next
// start) read whole before it is used: its bytes in `text` (true), or false with `reason` empty
// when nothing is at the path (a first start) and the damage otherwise (kEmptyFileReason,
// unreadable; errno then holds its cause). Keeping a damaged file is
// the caller's. Only a regular file of this user's of at most `max_bytes` is read, never waiting
// on a pipe; a symbolic link is read like the file it names when that is such a file (dotfiles
// managers link settings from elsewhere). Anything else there (a folder, a pipe or device, another
// user's file, a larger file, a link to any of them or to nothing) is never read: it is set aside
// (SetAsideFile; a link itself, never what it names) and the answer is that of a missing file.
// Nothing it reads can block, so it may run under a caller's lock.
bool ReadSettingsText(const std::string& path, std::string& text, std::string& reason,
                      size_t max_bytes = kMaxOwnFileBytes);

// Moves whatever is at `path` (a link itself, not what it names) to FreeDamagedCopyName(path),
// never over anything there, and reports it once. Whether it was moved (errno set when not); one
// that cannot be moved is reported once per content.
bool SetAsideFile(const std::string& path, const std::string& reason);

// Where a whole-file write of `path` lands, so that writes go where reads come from: `path`
// itself, or, for a symbolic link (a chain too) to a regular file of this user's of at most
// `max_bytes`, the real path of the file it names, which is replaced in its own folder while the
// link stays. Whatever else is there, which ReadSettingsText would not read (a folder, a pipe or
// device, another user's or a larger file, a link to any of them or to nothing), is set aside
// first as that reader sets it aside. "" with errno when it could not be set aside.
std::string SettingsWriteTarget(const std::string& path, size_t max_bytes = kMaxOwnFileBytes);

}  // namespace platform
