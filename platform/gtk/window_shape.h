#pragma once
// A top-level window's shape: the round-rect region of a window as an X shape. UI thread only.

#include "platform/window/window.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// Shapes the realized `window` to `region` (null: the full window); nothing before it is realized.
void ApplyWindowShape(GtkWidget* window, const RoundRectRegion* region);

}  // namespace platform::gtk
