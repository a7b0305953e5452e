/*
 * Reads file lists and pictures from the desktop clipboard through GTK's waiting calls, and turns
 * changes of its owner into posted window messages. A file list passes from ReadTarget as raw
 * bytes to PathsFromUriList, which keeps the entries that convert to a local path. Adding and
 * removing a listener share one map from window to signal handler id.
 */
#include "platform/gtk/clipboard_files.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>

#include "platform/window/messages.h"

namespace platform::gtk {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeCopied = "x-special/gnome-copied-files";

std::map<WindowHandle, gulong>& Listeners() {
    static std::map<WindowHandle, gulong> listeners;
    return listeners;
}

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// The window's id travels in the data pointer itself, so there is nothing to free when the handler
// is disconnected.
void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer data) {
    PostMessage(WindowHandle(reinterpret_cast<uintptr_t>(data)), WM_CLIPBOARDUPDATE, 0, 0);
}

// False when the target could not be fetched (no data, or a negative length); an empty selection
// still counts as read.
bool ReadTarget(const char* target, std::string& out) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(Clipboard(), gdk_atom_intern_static_string(target));
    if (!data) return false;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    const bool ok = length >= 0;
    if (ok && bytes) out.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    gtk_selection_data_free(data);
    return ok;
}

}  // namespace

void AddClipboardListener(WindowHandle window) {
    // A second connection would overwrite the stored id, and the first handler could then no
    // longer be disconnected.
    if (Listeners().count(window)) return;
    Listeners()[window] = g_signal_connect(Clipboard(), "owner-change", G_CALLBACK(OnOwnerChange),
                                           reinterpret_cast<gpointer>(static_cast<uintptr_t>(window.id)));
}

void RemoveClipboardListener(WindowHandle window) {
    auto it = Listeners().find(window);
    if (it == Listeners().end()) return;
    g_signal_handler_disconnect(Clipboard(), it->second);
    Listeners().erase(it);
}

std::vector<std::string> PathsFromUriList(std::string_view text) {
    std::vector<std::string> paths;
    size_t start = 0;
    bool first = true;
    // With "a\nb" the lines start at 0 and 2, then start becomes 4, past the size of 3, and the
    // loop ends. Text ending in a newline gives one more empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool was_first = first;
        first = false;
        if (line.empty() || line[0] == '#') continue;
        if (was_first && (line == "copy" || line == "cut")) continue;
        // g_filename_from_uri takes a C string and would see just the part before the NUL.
        if (line.find('\0') != std::string::npos) continue;
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
        // A file on another machine is no file here.
        if (path && (!host || std::string_view(host) == "localhost")) paths.emplace_back(path);
        g_free(host);
        g_free(path);
    }
    return paths;
}

bool ClipboardFileList(std::vector<std::string>& paths) {
    std::string text;
    // The second target is tried when reading the first fails, not when its list has no local
    // paths.
    if (!ReadTarget(kUriList, text) && !ReadTarget(kGnomeCopied, text)) return false;
    paths = PathsFromUriList(text);
    return true;
}

ClipboardPicture SaveClipboardPictureAsBmp(const std::string& path) {
    GdkPixbuf* picture = gtk_clipboard_wait_for_image(Clipboard());
    if (!picture) return ClipboardPicture::kNone;
    // BMP has no alpha here: the picture is flattened to RGB first.
    GdkPixbuf* rgb = picture;
    if (gdk_pixbuf_get_has_alpha(picture)) {
        const int w = gdk_pixbuf_get_width(picture);
        const int h = gdk_pixbuf_get_height(picture);
        rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        if (rgb) {
            // Opaque white goes under the picture, so clear pixels come out white and half-clear
            // black ones mid-grey.
            gdk_pixbuf_fill(rgb, 0xffffffff);
            gdk_pixbuf_composite(picture, rgb, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
        }
    }
    GError* error = nullptr;
    const bool saved = rgb && gdk_pixbuf_save(rgb, path.c_str(), "bmp", &error, nullptr);
    if (error) g_error_free(error);
    if (rgb && rgb != picture) g_object_unref(rgb);
    g_object_unref(picture);
    return saved ? ClipboardPicture::kSaved : ClipboardPicture::kWriteFailed;
}

}  // namespace platform::gtk
