/*
 * Holds the one process-wide scale and rounds pixel values through it; a rectangle passes its
 * position and size through the integer path.
 */
#include "ui/dpi_scale.h"

#include "platform/mul_div.h"

namespace ui {

DpiScale& DpiScale::GetInstance() {
    static DpiScale scale;
    return scale;
}

int32_t DpiScale::ScaleInt(int32_t& value) const {
    if (Active()) value = platform::MulDiv(value, percent_, 100);
    return value;
}

void DpiScale::ScaleRect(Rect& rect) const {
    if (!Active()) return;
    // Both sizes must be read before left and top are overwritten in place below.
    int32_t width = rect.GetWidth();
    int32_t height = rect.GetHeight();
    ScaleInt(width);
    ScaleInt(height);
    ScaleInt(rect.left);
    ScaleInt(rect.top);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
}

void DpiScale::ResetForTesting() {
    percent_ = 100;
    enabled_ = false;
}

}  // namespace ui
