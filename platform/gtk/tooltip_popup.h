#pragma once
// A window's tooltip on GTK: a popup with a wrapped label, placed below its tool (above it at the
// work area's foot) and kept inside the work area, again once its real size is known.
// UI thread only.

#include <string>

#include "platform/window/window_defs.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

class TooltipPopup {
public:
    TooltipPopup() = default;
    ~TooltipPopup();
    TooltipPopup(const TooltipPopup&) = delete;
    TooltipPopup& operator=(const TooltipPopup&) = delete;

    // `owner` is the tool's top-level GTK window; `tool`, `cursor` and `work` are in screen
    // coordinates; `max_width` <= 0 wraps at the fixed width.
    void Show(GtkWidget* owner, const std::string& utf8, const Rect& tool, Point cursor, const Rect& work,
              int32_t max_width);
    void Hide();

private:
    static void OnAllocate(GtkWidget* window, void* allocation, TooltipPopup* self);

    GtkWidget* window_ = nullptr;
    GtkWidget* label_ = nullptr;
    Rect tool_;
    Point cursor_;
    Rect work_;
};

}  // namespace platform::gtk
