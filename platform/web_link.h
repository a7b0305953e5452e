#pragma once
// Which links the program hands to the desktop's default handler.
//
// Usage:
//   if (platform::IsOpenableWebLink(url)) launch(url);
//
// Only "http://", "https://" and "mailto:" links (scheme in any case) of well-formed UTF-8 with
// no control characters and at most kMaxWebLinkBytes bytes: a page must not start programs or
// open local files through a link. A mail link that names a file to attach ("attach",
// "attachment") is refused too: mail programs would send that local file.

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr size_t kMaxWebLinkBytes = 8192;

bool IsOpenableWebLink(std::string_view url);

}  // namespace platform
