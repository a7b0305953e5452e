#pragma once
// The rules for what the page names on disk: the folder that becomes the users' data folder,
// and a name of one entry of a folder.

#include <string>

namespace bridge {

// Creates `folder` (private) when missing; true when it then is a folder this process may write
// into.
bool CreateWritableFolder(const std::string& folder);

// A name that stands for one entry of a folder: not "." or "..", no '/', '\\' or zero byte, at
// most the 255 bytes the file system takes. The empty name passes: callers decide what it means.
bool SingleEntryName(const std::string& name);

}  // namespace bridge
