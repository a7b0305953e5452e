#pragma once
// The rules for what the page names on disk: the folder that becomes the users' data folder,
// and a name of one entry of a folder.

#include <string>

namespace bridge {

// Creates `folder` (private) when missing; true when it then is a folder this process may write
// into. `made` receives the outermost level this call created ("" when none), for TakeBackFolder.
bool CreateWritableFolder(const std::string& folder, std::string* made = nullptr);

// Removes the empty levels of `folder` up to and including `made` (as CreateWritableFolder gave
// it): a refused folder is not left behind. A level holding anything stays.
void TakeBackFolder(const std::string& folder, const std::string& made);

// A name that stands for one entry of a folder: not "." or "..", no '/', '\\' or zero byte, at
// most the 255 bytes the file system takes. The empty name passes: callers decide what it means.
bool SingleEntryName(const std::string& name);

}  // namespace bridge
