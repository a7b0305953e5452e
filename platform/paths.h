#pragma once
// Where the per-user folders and the executable are. Every folder is returned without a
// trailing "/"; an empty text means the folder cannot be determined.
//
// Environment variables that are unset, empty or (for the XDG ones) relative are ignored.

#include <string>

namespace platform {

// The value of an environment variable; "" when unset.
std::string GetEnv(const char* name);

// $HOME, else the password database's home folder.
std::string HomeFolder();

// Application data: $APPDATA, else $XDG_DATA_HOME, else ~/.local/share.
std::string AppDataFolder();

// Settings: $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigFolder();

// State that outlives a run (crash dumps): $XDG_STATE_HOME, else ~/.local/state.
std::string StateFolder();

// Caches: $XDG_CACHE_HOME, else ~/.cache.
std::string CacheFolder();

// Temporary files: $TMPDIR, else the cache folder (per user, kept across boots).
std::string TempFolder();

// Full path of the running executable (/proc/self/exe); "" when it cannot be read.
std::string ExecutablePath();

// Folder of the running executable; "" when it cannot be read.
std::string ExecutableFolder();

}  // namespace platform
