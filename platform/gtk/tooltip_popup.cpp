#include "platform/gtk/tooltip_popup.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "platform/window/services.h"

namespace platform::gtk {

TooltipPopup::~TooltipPopup() {
    if (window_) gtk_widget_destroy(window_);
}

void TooltipPopup::Show(GtkWidget* owner, const std::string& utf8, const Rect& tool, Point cursor, const Rect& work,
                        int32_t max_width) {
    if (!window_) {
        window_ = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_TOOLTIP);
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(owner));
        label_ = gtk_label_new("");
        gtk_widget_set_margin_start(label_, 4);
        gtk_widget_set_margin_end(label_, 4);
        gtk_widget_set_margin_top(label_, 2);
        gtk_widget_set_margin_bottom(label_, 2);
        gtk_container_add(GTK_CONTAINER(window_), label_);
        g_signal_connect(window_, "size-allocate", G_CALLBACK(OnAllocate), this);
    }
    // Wrap at the tool's width, or a fixed one, when the text is wider; never wider than the
    // work area. The lines are broken here and the label never wraps itself: a wrapping label
    // gives the window its height at the label's narrowest, a character a line, whatever width it
    // then gets.
    int32_t wrap = max_width > 0 ? max_width : kDefaultTooltipWidth;
    if (!work.empty()) wrap = std::min(wrap, std::max(1, work.width() - 16));
    PangoLayout* layout = gtk_widget_create_pango_layout(label_, utf8.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    std::string lines = utf8;
    if (width > wrap) {
        pango_layout_set_width(layout, wrap * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        lines.clear();
        const char* text = pango_layout_get_text(layout);
        GSList* first = pango_layout_get_lines_readonly(layout);
        for (GSList* l = first; l; l = l->next) {
            const auto* line = static_cast<const PangoLayoutLine*>(l->data);
            std::string_view part(text + line->start_index, static_cast<size_t>(line->length));
            while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
            if (l != first) lines += '\n';
            lines.append(part);
        }
        pango_layout_set_width(layout, -1);
        pango_layout_set_text(layout, lines.c_str(), static_cast<int>(lines.size()));
    }
    pango_layout_get_pixel_size(layout, &width, &height);
    // Never taller than the work area: the lines that fit, the last of them ending in "…".
    const int32_t tallest = work.empty() ? 0 : std::max(1, work.height() - 4);
    if (tallest > 0 && height > tallest) {
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        int cut = -1;
        do {
            int top = 0, bottom = 0;
            pango_layout_iter_get_line_yrange(iter, &top, &bottom);
            // One line fewer than fit: the "…" may widen the last one kept, never heighten it.
            if (PANGO_PIXELS_CEIL(bottom) > tallest) {
                cut = pango_layout_iter_get_index(iter);
                break;
            }
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        if (cut > 0) {
            lines.resize(static_cast<size_t>(cut));
            while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
            lines += "\u2026";
            pango_layout_set_text(layout, lines.c_str(), static_cast<int>(lines.size()));
            pango_layout_get_pixel_size(layout, &width, &height);
        }
    }
    g_object_unref(layout);
    gtk_label_set_text(GTK_LABEL(label_), lines.c_str());
    const Size size{width + 8, height + 4};
    // With the label's margins; the window's real size, once allocated, places it again.
    gtk_window_resize(GTK_WINDOW(window_), size.cx, size.cy);
    tool_ = tool;
    cursor_ = cursor;
    work_ = work;
    const Point p = PlaceTooltip(size, tool, cursor, work);
    gtk_window_move(GTK_WINDOW(window_), p.x, p.y);
    gtk_widget_show_all(window_);
}

void TooltipPopup::Hide() {
    if (window_) gtk_widget_hide(window_);
}

void TooltipPopup::OnAllocate(GtkWidget* window, void* allocation, TooltipPopup* self) {
    const auto* a = static_cast<const GdkRectangle*>(allocation);
    const Point p = PlaceTooltip(Size{a->width, a->height}, self->tool_, self->cursor_, self->work_);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    if (x != p.x || y != p.y) gtk_window_move(GTK_WINDOW(window), p.x, p.y);
}

}  // namespace platform::gtk
