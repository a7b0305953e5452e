#pragma once
// Pictures for the download tests: the bytes of a real PNG, and the size of what a file holds.

#include <filesystem>
#include <string>
#include <utility>

namespace bridge_test {

// The bytes of a width × height PNG of one opaque colour.
std::string PngBytes(int width, int height);

// The pixel size of the picture in the file; (0, 0) when there is none.
std::pair<int, int> PictureSize(const std::filesystem::path& path);

}  // namespace bridge_test
