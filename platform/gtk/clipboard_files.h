#pragma once
// The clipboard's files and pictures, beside the text of platform/clipboard.h: the file list a
// file manager copies, a picture written out as BMP, and change notices as WM_CLIPBOARDUPDATE.
// The clipboard is another program's data: entries that are not local files are skipped.
//
// UI thread only (the reads wait for the owner inside a nested GTK loop).

#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_defs.h"

namespace platform::gtk {

// Posts WM_CLIPBOARDUPDATE to `window` at every change of the clipboard's owner.
void AddClipboardListener(WindowHandle window);
void RemoveClipboardListener(WindowHandle window);

// The local paths a uri-list names, in order: "file:" URIs only, comments, other schemes and
// undecodable entries skipped; a first line "copy" or "cut" (x-special/gnome-copied-files) is
// ignored.
std::vector<std::string> PathsFromUriList(std::string_view text);

// True when the clipboard offers a file list ("text/uri-list" or
// "x-special/gnome-copied-files"); `paths` then gets its local paths, in order.
bool ClipboardFileList(std::vector<std::string>& paths);

enum class ClipboardPicture { kSaved, kNone, kWriteFailed };
// Writes the clipboard's picture to `path` as a 24-bit BMP.
ClipboardPicture SaveClipboardPictureAsBmp(const std::string& path);

}  // namespace platform::gtk
