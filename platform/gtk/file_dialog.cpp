/*
 * Builds GTK file choosers for opening, saving and picking a folder, and runs each in a nested
 * main loop until the user answers. Every entry point sets up its own dialog and hands it to
 * RunAndDestroy, which reads the chosen path and destroys the widget. The open and save dialogs
 * first pass their filters through AddFilters, which splits the pattern lists and makes each
 * pattern match both cases.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include <cctype>

#include "platform/gtk/gtk_backend.h"

namespace platform::gtk {

std::string CaseInsensitivePattern(std::string_view pattern) {
    // As a GTK pattern "*.*" would demand a dot and hide a file such as "README".
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters become a pair: "a1.Z" turns into "[aA]1.[zZ]". Bytes from 0x80 up
        // belong to multi-byte characters, which a bracket around a single byte would break. The
        // unsigned value matters too, as isalpha is undefined for a negative char.
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Null for a null handle or one without a native window; the dialog then has no parent to stay
// above.
GtkWindow* ParentWindow(WindowHandle parent) {
    GtkWidget* native = parent.id ? NativeWindow(parent) : nullptr;
    return native ? GTK_WINDOW(native) : nullptr;
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileDialogFilter>& filters) {
    bool first = true;
    for (const FileDialogFilter& f : filters) {
        // The filter starts with a floating reference, which the chooser takes over when it is
        // added, so it is not released here.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        size_t start = 0;
        // "*.png; *.jpg;" gives "*.png" and "*.jpg": blanks around a piece are trimmed, and the
        // empty piece after the last semicolon is skipped.
        while (start <= f.patterns.size()) {
            size_t end = f.patterns.find(';', start);
            if (end == std::string::npos) end = f.patterns.size();
            std::string_view one(f.patterns.data() + start, end - start);
            while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
            while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
            if (!one.empty()) gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(one).c_str());
            start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, filter);
        if (first) gtk_file_chooser_set_filter(chooser, filter);
        first = false;
    }
}

// Empty when the dialog is cancelled or closed, and also when the accepted choice has no local
// file name. The name must be read before the widget is destroyed.
std::optional<std::string> RunAndDestroy(GtkWidget* dialog) {
    std::optional<std::string> path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return path;
}

}  // namespace

std::optional<std::string> RunOpenFileDialog(WindowHandle parent, const std::string& title,
                                             const std::vector<FileDialogFilter>& filters) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), ParentWindow(parent), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    AddFilters(GTK_FILE_CHOOSER(dialog), filters);
    return RunAndDestroy(dialog);
}

std::optional<std::string> RunSaveFileDialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                             const std::string& proposed_name) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The returned path may therefore name an existing file, and the caller has to reckon with
    // that.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    AddFilters(chooser, filters);
    // This fills in the name field and needs no existing file, unlike selecting a file by its
    // path.
    if (!proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    return RunAndDestroy(dialog);
}

std::optional<std::string> RunFolderDialog(WindowHandle parent, const std::string& title) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), ParentWindow(parent),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GLib returns null when no desktop folder is set, and the folder may also be missing on disk.
    // Both strings belong to GLib and are not freed.
    const char* start = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (!start || !g_file_test(start, G_FILE_TEST_IS_DIR)) start = g_get_home_dir();
    gtk_file_chooser_set_current_folder(chooser, start);
    return RunAndDestroy(dialog);
}

}  // namespace platform::gtk
