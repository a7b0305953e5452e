#pragma once
// Layouts decide where the children of a box go and how large the box must be to hold them:
// `Layout` stacks them over each other (each aligned by its own alignment), `HLayout` makes a
// row, `VLayout` a column, `TileLayout` a grid of equal cells. A layout also owns the box's
// padding and the gap between children (both scaled when set).
//
// Stretch children (estimated -1) share what the fixed ones leave, the first ones in list order
// taking the leftover pixels. Width clamp: min width, then max width only when that is not
// negative; height clamp: min height, then max height whatever its sign. All divisions truncate.
//
// Ownership: a layout belongs to its box. Thread: the UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/rect.h"

namespace ui {

class Box;
class Control;

class Layout {
public:
    Layout() = default;
    virtual ~Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    void SetOwner(Box* owner) { owner_ = owner; }
    Box* GetOwner() const { return owner_; }

    // "padding" and "childmargin"; false for names the layout does not take.
    virtual bool SetAttribute(const std::u16string& name, const std::u16string& value);
    // Places the children in `rect`; returns the size they need.
    virtual Size ArrangeChild(const std::vector<Control*>& items, Rect rect);
    // The size the box needs for its children, padding included.
    virtual Size EstimateSizeByChild(const std::vector<Control*>& items, Size available);
    Rect GetPadding() const { return padding_; }
    virtual void SetPadding(Rect padding, bool scale = true);
    int32_t GetChildMargin() const { return child_margin_; }
    virtual void SetChildMargin(int32_t margin);

    // Places one control alone in `rect` by its own alignment; its size ((0, 0) when invisible).
    static Size SetFloatPos(Control* control, Rect rect);

protected:
    void ArrangeOwner();

    Rect padding_;
    int32_t child_margin_ = 0;
    Box* owner_ = nullptr;
};

class HLayout : public Layout {
public:
    Size ArrangeChild(const std::vector<Control*>& items, Rect rect) override;
    Size EstimateSizeByChild(const std::vector<Control*>& items, Size available) override;
};

class VLayout : public Layout {
public:
    Size ArrangeChild(const std::vector<Control*>& items, Rect rect) override;
    Size EstimateSizeByChild(const std::vector<Control*>& items, Size available) override;
};

class TileLayout : public Layout {
public:
    bool SetAttribute(const std::u16string& name, const std::u16string& value) override;
    Size ArrangeChild(const std::vector<Control*>& items, Rect rect) override;
    Size EstimateSizeByChild(const std::vector<Control*>& items, Size available) override;
    int32_t GetColumns() const { return columns_; }
    void SetColumns(int32_t columns);
    Size GetItemSize() const { return item_size_; }
    void SetItemSize(Size size);

private:
    int32_t columns_ = 1;
    Size item_size_;
};

}  // namespace ui
