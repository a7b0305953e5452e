#pragma once
// Opening the toolkit's installation files (skins, the language file) for reading.

#include <string>

namespace ui::internal {

// Opens an existing regular file read-only. -1 for a missing file, a folder, a device or a
// pipe: the toolkit never blocks on a pipe or reads a folder as a file.
int OpenRegularFile(const std::u16string& path);

}  // namespace ui::internal
