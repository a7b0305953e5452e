#pragma once
// The rule a folder chosen by the page must meet before it becomes the users' data folder.

#include <string>

namespace bridge {

// Creates `folder` (private) when missing; true when it then is a folder this process may write
// into.
bool CreateWritableFolder(const std::string& folder);

}  // namespace bridge
