#pragma once
// The modal file-open, file-save and folder dialogs over GtkFileChooserDialog, run inside the
// call (gtk_dialog_run) on the UI thread.
//
//   auto path = platform::gtk::RunOpenFileDialog(main_window, "选择文件",
//                                                {{"图片文件(.png, .jpg, .bmp)", "*.png;*.jpg;*.bmp"}});
//   if (!path) return;  // cancelled or closed
//
// Patterns are Windows-style lists ("*.png;*.jpg"); Windows matches them without regard to case,
// so each one is made case-insensitive for GTK and "*.*" matches every file. Paths come back as
// the file system's bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_defs.h"

namespace platform::gtk {

struct FileDialogFilter {
    std::string name;      // shown as given
    std::string patterns;  // "*.png;*.jpg"
};

// "*.png" -> "*.[pP][nN][gG]"; "*.*" -> "*".
std::string CaseInsensitivePattern(std::string_view pattern);

// Transient for `parent` (none when null); the first filter is selected.
std::optional<std::string> RunOpenFileDialog(WindowHandle parent, const std::string& title,
                                             const std::vector<FileDialogFilter>& filters);
// No parent and no question before replacing a file; `proposed_name` may be "".
std::optional<std::string> RunSaveFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                             const std::string& proposed_name);
// Local folders only, starting at the desktop folder (else home).
std::optional<std::string> RunFolderDialog(WindowHandle parent, const std::string& title);

}  // namespace platform::gtk
