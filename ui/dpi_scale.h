#pragma once
// The process-wide DPI scale: pixel values from skins and code become device pixels. Scaling
// is off at start (the system never switches it on), so every operation is the identity until
// a test or a DPI change enables it.
//
// Thread: the UI thread only.

#include <cstdint>

#include "ui/rect.h"

namespace ui {

class DpiScale {
public:
    static DpiScale& GetInstance();

    int32_t GetScale() const { return percent_; }
    void SetScale(int32_t percent) { percent_ = percent; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // value = MulDiv(value, percent, 100) when scaling is on and the percent is not 100;
    // returns the new value.
    int32_t ScaleInt(int32_t& value) const;
    // Scales left and top, and width and height from the unscaled rectangle, so a rectangle
    // keeps its rounded size: (1, 1, 4, 4) at 150 % becomes (2, 2, 7, 7).
    void ScaleRect(Rect& rect) const;

    // Back to 100 % and off.
    void ResetForTesting();

private:
    DpiScale() = default;
    bool Active() const { return enabled_ && percent_ != 100; }

    int32_t percent_ = 100;
    bool enabled_ = false;
};

// `value` through the process-wide scale.
inline int32_t Scaled(int32_t value) { return DpiScale::GetInstance().ScaleInt(value); }

}  // namespace ui
