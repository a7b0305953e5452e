#pragma once
// Which pages may call native functions: only the application's own, the file:// documents
// inside its resources folder. Pages from anywhere else (the web, a file elsewhere, data: or
// about:blank) must not reach the native functions, even shown inside an own page's frame.

#include <string>

namespace vux_comp {

// True when `url` is a file:// address (no host) whose path, fragment and query cut,
// percent-decoded and normalised, lies strictly inside `folder` (an absolute path).
bool IsAddressInsideFolder(const std::string& url, const std::string& folder);

// The folder own pages live in; "<exe dir>/resources" until set. Thread-safe.
std::string OwnPagesFolder();
void SetOwnPagesFolder(const std::string& folder);

// IsAddressInsideFolder(url, OwnPagesFolder()).
bool IsOwnPage(const std::string& url);

}  // namespace vux_comp
