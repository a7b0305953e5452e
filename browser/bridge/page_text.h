#pragma once
// Rules for texts that cross the page bridge.

#include <cstddef>
#include <string>

namespace vux_comp {

// Texts above this size never cross the bridge.
inline constexpr size_t kMaxPageTextBytes = 64u * 1024u * 1024u;

// `bytes` with every ill-formed UTF-8 part replaced by U+FFFD (one per maximal ill-formed part);
// zeros are kept. Well-formed text comes back unchanged.
std::string WellFormedUtf8(std::string bytes);
bool IsWellFormedUtf8(const std::string& bytes);

// {"message": text} as JSON text.
std::string MessageJson(const std::string& text);

}  // namespace vux_comp
