// The start benchmark's baseline: the least a program showing a page can do, a bare GTK window
// holding a WebKit view (the main window's size) that loads the page given as its argument.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "start baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 1275, 813);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 1) {
        gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
        if (uri) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
        g_free(uri);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
