#pragma once
// The value as a ring: a background circle, the arc from the top by 360 degrees times the
// fraction (clockwise or not), plain or as a vertical gradient, and an indicator picture that
// rides the ring's top and turns with the value.
//
// Ownership: the control owns its indicator picture. Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/progress.h"
#include "ui/render_objects.h"

namespace ui {

class CircleProgress : public Progress {
public:
    CircleProgress() = default;
    ~CircleProgress() override;
    CircleProgress(const CircleProgress&) = delete;
    CircleProgress& operator=(const CircleProgress&) = delete;

    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void ClearImageCache() override;
    void PaintStateImage(IRenderContext* context) override;

    bool IsCircular() const { return circular_; }
    void SetCircular(bool circular);
    bool IsClockwise() const { return clockwise_; }
    // A loaded indicator turns half a round with the direction.
    void SetClockwise(bool clockwise);
    int32_t GetCircleWidth() const { return circle_width_; }
    void SetCircleWidth(int32_t width);
    void SetBackgroundColor(uint32_t argb) { bg_color_ = argb; Invalidate(); }
    void SetForegroundColor(uint32_t argb) { fg_color_ = argb; Invalidate(); }
    void SetGradientColor(uint32_t argb) { gradient_color_ = argb; Invalidate(); }
    // An unchanged path does nothing; a path without a file is taken below the resource root and
    // the window's resource folder. A picture that cannot be read leaves no indicator.
    void SetIndicator(const std::u16string& path);
    bool HasIndicatorImage() const { return indicator_ != nullptr; }

private:
    void DropIndicator();

    bool circular_ = true;
    bool clockwise_ = true;
    int32_t circle_width_ = 1;
    uint32_t bg_color_ = 0;
    uint32_t fg_color_ = 0;
    uint32_t gradient_color_ = 0;
    BitmapHandle indicator_ = nullptr;
    std::u16string indicator_path_;
};

}  // namespace ui
