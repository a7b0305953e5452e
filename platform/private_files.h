#pragma once
// How the program creates what it writes for a user. The one rule: a user's data, settings,
// caches and logs are for their owner alone, whatever the umask: folders 0700, files 0600.
// Files meant for other programs (the autostart entry, the native-messaging manifest) are the
// only shared ones: 0644 in folders of 0755. A file the user exports (through a save dialog, a
// copied attachment) is the user's, not the program's: it is written with plain open/ofstream
// and keeps the user's umask.
//
// Writing private data, whichever way the writer opens its file:
//   platform::CreatePrivateFolders(folder);                    // every missing level, 0700
//   int fd = platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_TRUNC);  // 0600; close it
//   platform::PreparePrivateFile(path); std::ofstream out(path);  // a library that opens by name
//   platform::WritePrivateFile(path, bytes);                   // whole file: temp file + rename
// A folder that is wholly the program's own (the browser's "kesto_cef_temp", the crash-dump
// folder, the single-instance folder, ...) is taken with
//   if (!platform::SecureProgramFolder(folder)) { /* refused: not ours; do not use it */ }
// which creates it 0700, or checks that an existing one is a real folder of this user (never a
// symbolic link) and tightens everything below it.
//
// Refusal: a program folder that is a symbolic link, not a folder, or owned by another user is
// refused once, with one record on stderr; from then on every helper here fails with EACCES for
// that folder and every path below it (SQLite databases included: the page codec's file system
// asks IsRefusedPath), so nothing of the user's is written into another user's tree.
//
// Existing files and folders the helpers open are tightened (group and other bits removed) when
// they belong to this user; they are never chmod'ed when they belong to another one.
// Thread-safe.

#include <string>
#include <vector>

namespace platform {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kSharedFolderMode = 0755;
inline constexpr unsigned kSharedFileMode = 0644;

// Creates the missing levels of `folder` (the last one included), each 0700. Existing levels
// are left as they are. True when `folder` is a folder afterwards.
bool CreatePrivateFolders(const std::string& folder);
// One level only (the parent must exist), 0700; true when it is a folder afterwards.
bool CreatePrivateFolder(const std::string& folder);

// open(2) of `path` with `flags` (O_CLOEXEC is added); a file it creates is 0600, an existing
// file of this user loses its group and other bits. -1 with errno on failure.
int OpenPrivateFile(const std::string& path, int flags);
// Makes sure `path` exists as a private file before a library that opens by name (std::ofstream,
// SQLite) writes it: such a library keeps the mode of an existing file. False with errno.
bool PreparePrivateFile(const std::string& path);
// Replaces the whole file by `bytes` through a temporary file beside it, written, synced and
// renamed over the old one, so readers (and a restart after a crash or a full disk) see the old
// or the new content; 0600. False with errno (the old file untouched, no temporary file left)
// on failure. A symbolic link to a regular file of the user's is kept: the file it names is
// replaced, in its own folder; anything the settings reader would not read there (a folder, a
// link elsewhere, ...) is set aside first (platform::SettingsWriteTarget).
bool WritePrivateFile(const std::string& path, const std::string& bytes);

// Removes what a writer of `path` killed between its write and its rename left beside it (and
// beside the file a link at `path` names): path + ".tmp.<pid>.<n>" whose process is gone (or
// whose pid now names a process started after the file was last written). A live writer's file
// is kept. The number of files removed.
int RemoveStaleTemporaries(const std::string& path);

// For files other programs read: missing levels made 0755, the file replaced whole with 0644.
bool CreateSharedFolders(const std::string& folder);
bool WriteSharedFile(const std::string& path, const std::string& bytes);

// The folders that are wholly the program's: "kesto" under the application data, configuration,
// cache and state (crash dumps) folders, and "kesto_cef_temp" under the temporary folder.
std::vector<std::string> ProgramFolders();
// Checks one folder of the program's own (see Refusal above), creates it when missing and
// `create` is set, and removes group and other bits from it and from everything of this user's
// below it (links are not followed). False when refused (or not creatable).
bool SecureProgramFolder(const std::string& folder, bool create = true);
// At start: SecureProgramFolder for each existing ProgramFolders() entry (none is created).
// False when any was refused.
bool SecureProgramFolders();

// Whether `path` is a refused folder or lies below one.
bool IsRefusedPath(const std::string& path);
// Forgets every refusal (tests).
void ResetRefusedFoldersForTesting();

}  // namespace platform
