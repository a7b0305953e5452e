#pragma once
// The clipboard. Text goes through the window layer's backend (GtkClipboard on the desktop,
// the fake's store in tests), so a program using it links kesto_platform_window; the shell adds
// its files and pictures beside these. UI thread only.

#include <string>
#include <string_view>

namespace platform {

// The clipboard's text, ending at its first zero character ("" when there is none or the owner
// does not answer in time). Text that is not valid UTF-8 is mended, never refused.
std::u16string GetClipboardText();
// Replaces the clipboard's content with `text`, cut at its first zero character.
bool SetClipboardText(std::u16string_view text);

}  // namespace platform
