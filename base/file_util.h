#pragma once
// Free helpers over narrow (UTF-8) paths: the user's folders, creating the folders of a path,
// existence tests and copying one file. The native separator is "/"; "\" in an input path is
// read as a separator where a helper makes the path native.

#include <string>

// The application data folder ($APPDATA, else $XDG_DATA_HOME, else ~/.local/share), ending
// with "/".
std::string app_data_dir();
// The home folder, ending with "/" ("/" when unknown).
std::string home_dir();

// Creates the missing folders of `path`: with `is_directory` the last part too, without it
// only the folders before the file name. Failures are ignored. New folders are private (0700,
// platform/private_files.h): every caller makes folders for the user's data.
void create_path(const std::string& path, bool is_directory);
// Creates one folder level (like CreateDirectoryA: the parent must exist), private. Failures are
// ignored: the open that follows reports what matters.
void create_folder(const std::string& path);

// Whether the file system has a file or a folder at the path (as given).
bool path_exists(const std::string& path);
// Whether the path exists and is a folder.
bool is_directory(const std::string& path);

// "\" replaced by "/".
std::string native_path(const std::string& path);
// "/".
std::string native_separator();

// Copies the file `source` to `destination`, replacing an existing file; when the destination
// is an existing folder, the copy goes into it under the source's name.
bool copy_file(const std::string& destination, const std::string& source);

// Replaces the file's contents as one step for readers and for a crash: writes a temporary
// file in the same folder, flushes it to disk, renames it over the path and flushes the folder.
// At every moment the path holds either the old contents or the new. False with errno kept
// when a step fails (the temporary file is then removed and the path is untouched).
bool replace_file_contents(const std::string& path, const std::string& contents);
