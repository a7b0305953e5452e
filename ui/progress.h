#pragma once
// A value between a minimum and a maximum drawn as the filled part of the control, in a colour
// and/or as a fore picture (stretched or cut). Painting repairs the range: max becomes min + 1
// when min is not below it, and the value is clamped into it (and stored so).
//
// Ownership and thread: as a control.

#include <cstdint>
#include <string>

#include "ui/label.h"

namespace ui {

// A whole number of an attribute value; false (and `out` untouched) when there is none.
bool ReadAttributeNumber(const std::u16string& value, int32_t& out);

class Progress : public LabelTemplate<Control> {
public:
    Progress();

    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void ClearImageCache() override;
    void PaintStateImage(IRenderContext* context) override;
    // The filled part, relative to the control's top-left.
    virtual Rect GetProgressRect();

    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal);
    int32_t GetMinValue() const { return min_; }
    void SetMinValue(int32_t min);
    int32_t GetMaxValue() const { return max_; }
    void SetMaxValue(int32_t max);
    double GetValue() const { return value_; }
    void SetValue(double value);
    bool IsStretchForeImage() const { return stretch_fore_; }
    void SetStretchForeImage(bool stretch);
    std::u16string GetProgressImage() const { return fore_image_.text; }
    void SetProgressImage(const std::u16string& image);
    std::u16string GetProgressColor() const { return progress_color_; }
    void SetProgressColor(const std::u16string& color);

protected:
    // max = min + 1 when min >= max; the value into [min, max].
    void RepairRange();

    bool horizontal_ = true;
    bool stretch_fore_ = true;
    int32_t max_ = 100;
    int32_t min_ = 0;
    double value_ = 0;
    ImageSpec fore_image_;
    std::u16string progress_color_;
    std::u16string fore_modify_;
};

}  // namespace ui
