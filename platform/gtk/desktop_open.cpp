/*
 * Starts the desktop's default handler for a URI through GIO, after each public call has checked
 * its own kind of input.
 */
#include "platform/gtk/desktop_open.h"

#include <gio/gio.h>

#include "platform/web_link.h"

namespace platform::gtk {

namespace {

bool LaunchUri(const char* uri) {
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    if (error) g_error_free(error);
    return ok;
}

}  // namespace

bool OpenWebLink(const std::string& url) {
    return IsOpenableWebLink(url) && LaunchUri(url.c_str());
}

bool OpenFolder(const std::string& path) {
    // An embedded NUL would cut the path short in the C calls that follow, so another folder than
    // the one named could be opened.
    if (path.empty() || path.find('\0') != std::string::npos || !g_path_is_absolute(path.c_str()) ||
        !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
        return false;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        if (error) g_error_free(error);
        return false;
    }
    const bool ok = LaunchUri(uri);
    g_free(uri);
    return ok;
}

}  // namespace platform::gtk
