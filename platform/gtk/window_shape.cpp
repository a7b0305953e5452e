/*
 * Turns a round-rect region into an X shape: the region is filled into a one-bit cairo mask, the
 * covered pixels are read back as a cairo region, and GDK combines that with the window. The
 * mask's origin is the window's origin, so the region's coordinates serve unchanged and the shape
 * goes on at offset 0, 0.
 */
#include "platform/gtk/window_shape.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::gtk {

void ApplyWindowShape(GtkWidget* window, const RoundRectRegion* region) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return;
    if (!region) {
        gdk_window_shape_combine_region(gw, nullptr, 0, 0);
        return;
    }
    // The region's pixels: a rounded rectangle drawn into a mask, as GDI's round-rect region.
    const Rect& r = region->rect;
    // The mask reaches from 0 to the region's far edges: left 10, right 110, bottom 60 need 110 by
    // 60 pixels.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, std::max(1, r.right), std::max(1, r.bottom));
    cairo_t* cr = cairo_create(mask);
    const double rx = region->ellipse_width / 2.0, ry = region->ellipse_height / 2.0;
    const double x = r.left, y = r.top, wd = r.width(), ht = r.height();
    if (rx > 0 && ry > 0) {
        // Four quarter arcs, clockwise from the top right; cairo joins each to the next with a
        // straight line, which draws the sides.
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, x + wd - rx, y + ry);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, -G_PI / 2, 0);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_translate(cr, x + wd - rx, y + ht - ry);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, G_PI / 2);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_translate(cr, x + rx, y + ht - ry);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, G_PI / 2, G_PI);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_translate(cr, x + rx, y + ry);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, G_PI, 3 * G_PI / 2);
        cairo_restore(cr);
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, x, y, wd, ht);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(mask);
    gdk_window_shape_combine_region(gw, shape, 0, 0);
    cairo_region_destroy(shape);
    cairo_surface_destroy(mask);
}

}  // namespace platform::gtk
