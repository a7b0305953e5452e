#pragma once
// A progress bar with a thumb: dragging, a click on the track (taken on release) and the wheel
// change the value; releases and wheel notches report ValueChange. The range is repaired before
// any hit test or value computation, and a track no wider than the thumb leaves the value as it
// was.
//
// Ownership and thread: as a control.

#include <map>

#include "ui/progress.h"

namespace ui {

class Slider : public Progress {
public:
    Slider();

    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void ClearImageCache() override;
    void HandleEvent(EventArgs* args) override;
    void PaintStateImage(IRenderContext* context) override;
    Rect GetProgressRect() override;
    // In window coordinates.
    Rect GetThumbRect();

    int32_t GetChangeStep() const { return step_; }
    void SetChangeStep(int32_t step) { step_ = step; }
    Size GetThumbSize() const { return thumb_size_; }
    void SetThumbSize(Size size);
    Rect GetProgressBarPadding() const { return bar_padding_; }
    void SetProgressBarPadding(Rect padding);
    std::u16string GetThumbStateImage(ControlState state) const;
    void SetThumbStateImage(ControlState state, const std::u16string& image);

private:
    // The value at a point while dragging or on release; false when the track leaves no room.
    bool ValueAt(Point point, double& value) const;

    int32_t step_ = 1;
    Size thumb_size_{10, 10};
    std::map<ControlState, ImageSpec> thumb_images_;
    Rect bar_padding_;
    std::u16string thumb_modify_;
};

}  // namespace ui
