/*
 * Makes the small PNG once per destination: an existing target ends the call before gdk-pixbuf's
 * formats are searched for a writer.
 */
#include "widget/reminder/resize_image_to_png_34.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cstring>

#include "base/string_util.h"
#include "platform/image_codec.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool find_png_encoder() {
    bool found = false;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* l = formats; l && !found; l = l->next) {
        auto* format = static_cast<GdkPixbufFormat*>(l->data);
        // The name is a newly allocated copy, so each pass frees it, match or not.
        gchar* name = gdk_pixbuf_format_get_name(format);
        found = name && g_ascii_strcasecmp(name, "png") == 0 && gdk_pixbuf_format_is_writable(format);
        g_free(name);
    }
    // Frees the list nodes only; the formats themselves belong to gdk-pixbuf.
    g_slist_free(formats);
    return found;
}

bool resize_image_to_png_34(const std::u16string& source, const std::u16string& destination,
                            bool (*has_png_writer)()) {
    const std::string target = vbase::Utf16ToUtf8(destination);
    if (Exists(target)) return true;
    if (!has_png_writer()) return false;
    const std::string from = vbase::Utf16ToUtf8(source);
    // An empty destination counts as missing in the first test and is stopped here, still
    // returning true.
    if (!from.empty() && !target.empty()) platform::ResizeImageToPng(from, target, 34, 34);
    return true;
}
