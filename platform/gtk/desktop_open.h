#pragma once
// Hands a web link or a folder to the desktop's default handler (GIO), never through a shell:
// the link or the folder's URI reaches the handler as one argument.
//
//   platform::gtk::OpenWebLink("https://example.org");
//   platform::gtk::OpenFolder("/home/me/Notes");
//
// Both return whether a handler was started.

#include <string>

namespace platform::gtk {

// Only links that platform::IsOpenableWebLink admits.
bool OpenWebLink(const std::string& url);
// An existing folder (absolute path), through the handler of "inode/directory".
bool OpenFolder(const std::string& path);

}  // namespace platform::gtk
