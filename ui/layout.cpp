/*
 * Places a box's children in two passes: an estimate adds up what the children and the padding
 * need, and an arrangement gives each visible child its rectangle through SetPos. Rows and columns
 * share one pair of line functions, which measure before placing so that stretching children can
 * divide what is left; tiles are measured one row at a time. When these arrange, a floating child
 * is placed alone in the whole rectangle and does not move its siblings. A changed setting
 * arranges the owner again at once. Positions are summed in 64 bits and limited to 32 by Sat.
 */
#include "ui/layout.h"

#include <algorithm>

#include "ui/attribute_values.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"

namespace ui {

namespace {

constexpr int32_t kAuto = PlaceHolder::kAuto;
constexpr int32_t kStretch = PlaceHolder::kStretch;

// The maximum is applied last, so it wins over a larger minimum: with minimum 50 and maximum 30, a
// width of 40 ends as 30.
int32_t ClampWidth(const Control* c, int32_t w) {
    w = std::max(w, c->GetMinWidth());
    if (c->GetMaxWidth() >= 0) w = std::min(w, c->GetMaxWidth());
    return w;
}

// The maximum is applied whatever its sign.
int32_t ClampHeight(const Control* c, int32_t h) {
    h = std::max(h, c->GetMinHeight());
    return std::min(h, c->GetMaxHeight());
}

// Sums in 64 bits and saturates, so huge margins and sizes from skins cannot overflow.
int32_t Sat(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Layout ------------------------------------------------------------------------------------------

bool Layout::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"padding") {
        SetPadding(AttributeValue::ToRect(value), true);
        return true;
    }
    if (name == u"childmargin") {
        SetChildMargin(AttributeValue::ToInt(value));
        return true;
    }
    return false;
}

void Layout::SetPadding(Rect padding, bool scale) {
    // Scales the by-value copy, so the caller's rectangle stays as it was. Padding that is already
    // scaled needs `scale` false, or it grows twice.
    if (scale) DpiScale::GetInstance().ScaleRect(padding);
    padding_ = padding;
    ArrangeOwner();
}

void Layout::SetChildMargin(int32_t margin) {
    // Scaling cannot be skipped here as it can for the padding, so a value read with
    // GetChildMargin and set again is scaled a second time.
    DpiScale::GetInstance().ScaleInt(margin);
    child_margin_ = margin;
    ArrangeOwner();
}

void Layout::ArrangeOwner() {
    // Without a box the new setting is only stored, and it counts from the next arrangement on.
    if (owner_) owner_->Arrange();
}

Size Layout::SetFloatPos(Control* control, Rect rect) {
    // A hidden control keeps its old position, and its zero size cannot raise the maximum that
    // ArrangeChild collects.
    if (!control->IsVisible()) return Size{};
    const Rect m = control->GetMargin();
    // The margins come off first, so estimating and aligning both work inside them. Margins larger
    // than the rectangle make the available size negative, which is why the stretch cases below
    // use at least 0.
    const Rect inner(Sat(int64_t{rect.left} + m.left), Sat(int64_t{rect.top} + m.top),
                     Sat(int64_t{rect.right} - m.right), Sat(int64_t{rect.bottom} - m.bottom));
    const int32_t avail_w = Sat(int64_t{inner.right} - inner.left);
    const int32_t avail_h = Sat(int64_t{inner.bottom} - inner.top);
    Size size = control->EstimateSize(Size{avail_w, avail_h});
    // Only a control that is automatic both ways and has no maximum width is narrowed. With 100
    // available and an estimate of 240, it is estimated again at a fixed width of 100, and the new
    // height is the one used.
    if (control->GetFixedWidth() == kAuto && control->GetFixedHeight() == kAuto &&
        control->GetMaxWidth() == kStretch && size.cx > std::max(avail_w, 0)) {
        // Auto text wider than the space: estimate again at the width it gets, so it wraps.
        control->SetFixedWidth(std::max(avail_w, 0), false, true);
        control->SetNeedEstimate(true);
        size = control->EstimateSize(Size{avail_w, avail_h});
        // The fixed width was only lent for the second estimate. Left in place, it would hold the
        // control at this width even when a later rectangle is wider.
        control->SetFixedWidth(kAuto, false);
        control->SetNeedEstimate(true);
    }
    // The stretch marker has to be replaced before clamping; otherwise -1 would be taken for a
    // real width and lifted to the minimum.
    if (size.cx == kStretch) size.cx = std::max(avail_w, 0);
    size.cx = ClampWidth(control, size.cx);
    if (size.cy == kStretch) size.cy = std::max(avail_h, 0);
    size.cy = ClampHeight(control, size.cy);
    int32_t left = inner.left;
    switch (control->GetHorAlignType()) {
    case PlaceHolder::HorAlign::kRight:
        left = Sat(int64_t{inner.right} - size.cx);
        break;
    case PlaceHolder::HorAlign::kCenter:
        // Between 10 and 110, a width of 40 starts at 10 + (110 - 40 - 10) / 2 = 40. A width of
        // 140 starts at -10, so an oversized control sticks out by 20 on both sides.
        left = Sat(int64_t{inner.left} + (int64_t{inner.right} - size.cx - inner.left) / 2);
        break;
    default:
        break;
    }
    int32_t top = inner.top;
    switch (control->GetVerAlignType()) {
    case PlaceHolder::VerAlign::kBottom:
        top = Sat(int64_t{inner.bottom} - size.cy);
        break;
    case PlaceHolder::VerAlign::kCenter:
        top = Sat(int64_t{inner.top} + (int64_t{inner.bottom} - size.cy - inner.top) / 2);
        break;
    default:
        break;
    }
    control->SetPos(Rect(left, top, Sat(int64_t{left} + size.cx), Sat(int64_t{top} + size.cy)));
    return size;
}

// Each child is offered the same rectangle, so the largest width and the largest height may come
// from different children. Padding is not taken off here or in the other arrangements: `rect` is
// used as the area inside it.
Size Layout::ArrangeChild(const std::vector<Control*>& items, Rect rect) {
    Size result;
    for (Control* child : items) {
        if (!child->IsVisible()) continue;
        const Size size = SetFloatPos(child, rect);
        result.cx = std::max(result.cx, size.cx);
        result.cy = std::max(result.cy, size.cy);
    }
    return result;
}

Size Layout::EstimateSizeByChild(const std::vector<Control*>& items, Size available) {
    int64_t w = -9999;
    int64_t h = -9999;
    for (Control* child : items) {
        if (!child->IsVisible()) continue;
        Size size = child->EstimateSize(available);
        // A stretch estimate is not resolved while estimating. The clamp lifts the -1 to a minimum
        // of 0 or more, so a stretching child asks only for its minimum.
        size.cx = ClampWidth(child, size.cx);
        size.cy = ClampHeight(child, size.cy);
        const Rect m = child->GetMargin();
        w = std::max(w, int64_t{size.cx} + m.left + m.right);
        h = std::max(h, int64_t{size.cy} + m.top + m.bottom);
    }
    return Size{Sat(w + padding_.left + padding_.right), Sat(h + padding_.top + padding_.bottom)};
}

// ---- HLayout and VLayout -------------------------------------------------------------------------------

namespace {

// The two axes of a line: `horizontal` false exchanges them.
struct LineAxis {
    bool horizontal;

    int32_t Main(Size s) const { return horizontal ? s.cx : s.cy; }
    int32_t Cross(Size s) const { return horizontal ? s.cy : s.cx; }
    int32_t MainBefore(const Rect& m) const { return horizontal ? m.left : m.top; }
    int32_t MainAfter(const Rect& m) const { return horizontal ? m.right : m.bottom; }
    int32_t CrossBefore(const Rect& m) const { return horizontal ? m.top : m.left; }
    int32_t CrossAfter(const Rect& m) const { return horizontal ? m.bottom : m.right; }
    // Picks the clamp by the real dimension, not by the axis, because widths and heights treat a
    // negative maximum differently.
    int32_t ClampMain(const Control* c, int32_t v) const {
        return horizontal ? ClampWidth(c, v) : ClampHeight(c, v);
    }
    int32_t ClampCross(const Control* c, int32_t v) const {
        return horizontal ? ClampHeight(c, v) : ClampWidth(c, v);
    }
    bool CrossFar(const Control* c) const {
        return horizontal ? c->GetVerAlignType() == PlaceHolder::VerAlign::kBottom
                          : c->GetHorAlignType() == PlaceHolder::HorAlign::kRight;
    }
    bool CrossCentre(const Control* c) const {
        return horizontal ? c->GetVerAlignType() == PlaceHolder::VerAlign::kCenter
                          : c->GetHorAlignType() == PlaceHolder::HorAlign::kCenter;
    }
};

// Large trees are laid out from memory, not cache: the next children are fetched while one is
// placed.
constexpr size_t kPrefetchAhead = 16;

void PrefetchChild(const std::vector<Control*>& items, size_t i) {
    // With 20 children only the first four calls fetch anything, namely children 16 to 19. The
    // later ones must stop here, as the index would run past the list.
    if (i + kPrefetchAhead >= items.size()) return;
    const char* next = reinterpret_cast<const char*>(items[i + kPrefetchAhead]);
    // A prefetch is a hint that does not fault on a bad address, so it does not matter if the
    // control is smaller than the range touched here.
    __builtin_prefetch(next);
    __builtin_prefetch(next + 64);
    __builtin_prefetch(next + 128);
}

// What the line's children take along the main axis before any stretching.
struct LineNeeds {
    int64_t fixed = 0;  // sizes that are not stretched, every margin and the gaps
    int count = 0;      // visible children in the flow
    int stretch = 0;    // of which stretch
};

LineNeeds MeasureLine(const std::vector<Control*>& items, Size avail, int32_t child_margin, LineAxis axis) {
    LineNeeds needs;
    for (size_t i = 0; i < items.size(); ++i) {
        PrefetchChild(items, i);
        Control* child = items[i];
        if (!child->IsVisible() || child->IsFloat()) continue;
        ++needs.count;
        // Every child is offered the whole area in this pass. ArrangeLine estimates it again with
        // only what the children before it have left.
        const int32_t s = axis.Main(child->EstimateSize(avail));
        const Rect m = child->GetMargin();
        // Margins count for stretching children too, because only their size is still open.
        needs.fixed += int64_t{axis.MainBefore(m)} + axis.MainAfter(m);
        if (s == kStretch) {
            ++needs.stretch;
        } else {
            needs.fixed += axis.ClampMain(child, s);
        }
    }
    // Without the test an empty line would count -1 gaps and end up with a negative need.
    if (needs.count > 0) needs.fixed += int64_t{child_margin} * (needs.count - 1);
    return needs;
}

// The child's start on the cross axis for its size `c` across.
int64_t CrossStart(const Control* child, const Rect& m, int32_t c, Rect rect, LineAxis axis) {
    const int32_t start = axis.horizontal ? rect.top : rect.left;
    const int32_t end = axis.horizontal ? rect.bottom : rect.right;
    const int32_t total = Sat(int64_t{end} - start);
    // Measured back from the far edge, so a child that is too large runs out over the near edge.
    if (axis.CrossFar(child)) return int64_t{end} - axis.CrossAfter(m) - c;
    // The margins shift the centre by half their difference. From 0 to 100, with size 20 and
    // margins 10 before and 0 after, the start is (100 - 20 + 10) / 2 = 45, the middle of the span
    // from 10 to 100.
    if (axis.CrossCentre(child))
        return start + (int64_t{total} - c + axis.CrossBefore(m) - axis.CrossAfter(m)) / 2;
    return int64_t{start} + axis.CrossBefore(m);
}

// One arrangement along an axis: stretch children share what the others leave, the first ones
// one pixel more while a remainder lasts.
Size ArrangeLine(const std::vector<Control*>& items, Rect rect, int32_t child_margin, bool horizontal) {
    const LineAxis axis{horizontal};
    const int32_t W = Sat(int64_t{rect.right} - rect.left);
    const int32_t H = Sat(int64_t{rect.bottom} - rect.top);
    const int32_t main_total = horizontal ? W : H;
    const int32_t cross_total = horizontal ? H : W;

    // Example: a row 301 wide with gap 10 holds a child of 50 and two stretching ones, all without
    // margins. The fixed need is 50 + 20 = 70, the share is 231 / 2 = 115 and the remainder is 1,
    // so the stretching children get 116 and 115.
    const LineNeeds needs = MeasureLine(items, Size{W, H}, child_margin, axis);
    int64_t stretch_size = 0;
    if (needs.stretch > 0)
        stretch_size = std::max<int64_t>(0, (int64_t{main_total} - needs.fixed) / needs.stretch);
    // When the fixed sizes alone overfill the line, the share is 0 and this is negative, so no
    // child receives an extra pixel.
    int64_t remainder = int64_t{main_total} - stretch_size * needs.stretch - needs.fixed;

    int64_t pos = horizontal ? rect.left : rect.top;
    int64_t available = main_total;
    int64_t needed_main = 0;
    int32_t needed_cross = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        PrefetchChild(items, i);
        Control* child = items[i];
        if (!child->IsVisible()) continue;
        // Placed by its own alignment and left out of `pos` and `available`, just as MeasureLine
        // left it out of the needs.
        if (child->IsFloat()) {
            Layout::SetFloatPos(child, rect);
            continue;
        }
        const Rect m = child->GetMargin();
        available -= axis.MainBefore(m);
        const int32_t avail_main = Sat(available);
        const Size size = child->EstimateSize(horizontal ? Size{avail_main, H} : Size{W, avail_main});
        int32_t s = axis.Main(size);
        if (s == kStretch) {
            const bool extra = remainder > 0;
            if (extra) --remainder;
            s = Sat(stretch_size + (extra ? 1 : 0));
        }
        // A limit on a stretching child is applied only now. What it gives up or takes beyond its
        // share is not divided again among the others.
        s = axis.ClampMain(child, s);
        int32_t c = axis.Cross(size);
        if (c == kStretch) c = Sat(int64_t{cross_total} - axis.CrossBefore(m) - axis.CrossAfter(m));
        // Margins wider than the line would leave a negative size across; it is raised to 0 before
        // the child's own limits apply.
        c = axis.ClampCross(child, std::max(c, 0));
        const int64_t cross_pos = CrossStart(child, m, c, rect, axis);
        const int64_t start = pos + axis.MainBefore(m);
        if (horizontal) {
            child->SetPos(Rect(Sat(start), Sat(cross_pos), Sat(start + s), Sat(cross_pos + c)));
        } else {
            child->SetPos(Rect(Sat(cross_pos), Sat(start), Sat(cross_pos + c), Sat(start + s)));
        }
        pos += int64_t{axis.MainBefore(m)} + s + axis.MainAfter(m) + child_margin;
        // The margin before the child was already subtracted ahead of its estimate, so only the
        // rest is taken off here.
        available -= int64_t{s} + axis.MainAfter(m) + child_margin;
        needed_main += int64_t{axis.MainBefore(m)} + s + axis.MainAfter(m);
        needed_cross = std::max(needed_cross, c);
    }
    // The loop leaves the gaps out of the need, because `pos` also steps over one after the last
    // child and that one must not count.
    if (needs.count > 0) needed_main += int64_t{child_margin} * (needs.count - 1);
    return horizontal ? Size{Sat(needed_main), needed_cross} : Size{needed_cross, Sat(needed_main)};
}

// Adds up along the line and takes the maximum across it, margins included. Children 30 and 50
// wide with gap 5 and padding 4 on both sides need 30 + 50 + 5 + 8 = 93. With no child in the flow
// only the padding remains.
Size EstimateLine(const std::vector<Control*>& items, Size available, int32_t child_margin,
                  const Rect& padding, bool horizontal) {
    int64_t main = 0;
    int64_t cross = 0;
    int count = 0;
    for (Control* child : items) {
        if (!child->IsVisible() || child->IsFloat()) continue;
        ++count;
        Size size = child->EstimateSize(available);
        size.cx = ClampWidth(child, size.cx);
        size.cy = ClampHeight(child, size.cy);
        const Rect m = child->GetMargin();
        if (horizontal) {
            main += int64_t{m.left} + size.cx + m.right;
            cross = std::max(cross, int64_t{m.top} + size.cy + m.bottom);
        } else {
            main += int64_t{m.top} + size.cy + m.bottom;
            cross = std::max(cross, int64_t{m.left} + size.cx + m.right);
        }
    }
    if (count >= 2) main += int64_t{child_margin} * (count - 1);
    if (horizontal) {
        return Size{Sat(main + padding.left + padding.right), Sat(cross + padding.top + padding.bottom)};
    }
    return Size{Sat(cross + padding.left + padding.right), Sat(main + padding.top + padding.bottom)};
}

}  // namespace

Size HLayout::ArrangeChild(const std::vector<Control*>& items, Rect rect) {
    return ArrangeLine(items, rect, child_margin_, true);
}

Size HLayout::EstimateSizeByChild(const std::vector<Control*>& items, Size available) {
    return EstimateLine(items, available, child_margin_, padding_, true);
}

Size VLayout::ArrangeChild(const std::vector<Control*>& items, Rect rect) {
    return ArrangeLine(items, rect, child_margin_, false);
}

Size VLayout::EstimateSizeByChild(const std::vector<Control*>& items, Size available) {
    return EstimateLine(items, available, child_margin_, padding_, false);
}

// ---- TileLayout ----------------------------------------------------------------------------------------

bool TileLayout::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"itemsize") {
        SetItemSize(AttributeValue::ToSize(value));
        return true;
    }
    if (name == u"columns") {
        SetColumns(AttributeValue::ToInt(value));
        return true;
    }
    return Layout::SetAttribute(name, value);
}

void TileLayout::SetColumns(int32_t columns) {
    // Keeps the column count at 1 or more, which the divisions in the arrangement and the estimate
    // rely on.
    if (columns <= 0) return;
    columns_ = columns;
    ArrangeOwner();
}

void TileLayout::SetItemSize(Size size) {
    // Scaling comes before the comparison because the stored size is already scaled; an unchanged
    // size then causes no new arrangement.
    DpiScale::GetInstance().ScaleInt(size.cx);
    DpiScale::GetInstance().ScaleInt(size.cy);
    if (size == item_size_) return;
    item_size_ = size;
    ArrangeOwner();
}

Size TileLayout::ArrangeChild(const std::vector<Control*>& items, Rect rect) {
    const int32_t W = Sat(int64_t{rect.right} - rect.left);
    // An item width overrides the column count that was set, and the result is stored in
    // `columns_`. At least one column is kept even when the items are wider than the area.
    if (item_size_.cx > 0) {
        columns_ = W / item_size_.cx;
        if (columns_ <= 0) columns_ = 1;
    }
    // Example: a width of 320 with items of 100 gives 3 columns of 106 and 2 pixels over, so the
    // cells of each row are 107, 107 and 106 wide.
    const int32_t cell_width = W / columns_;
    const int32_t extra = W - cell_width * columns_;
    const int32_t half = child_margin_ / 2;

    // The visible, non-floating children: the tiles.
    std::vector<Control*> tiles;
    for (Control* child : items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            SetFloatPos(child, rect);
            continue;
        }
        tiles.push_back(child);
    }
    int64_t x = rect.left;
    int64_t y = rect.top;
    int32_t row_height = 0;
    int32_t extra_left = extra;
    int64_t needed = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        Control* child = tiles[i];
        int64_t cell_right = x + cell_width;
        if (extra_left > 0) {
            ++cell_right;
            --extra_left;
        }
        if (i % static_cast<size_t>(columns_) == 0) {
            // The row's height: the tallest tile of the row, each estimated at its cell's width.
            row_height = 0;
            // Looks ahead over the row before its first tile is placed, since every cell needs the
            // common height. It walks with its own `cx` and `row_extra`, handing out the spare
            // pixels as the placement does.
            int64_t cx = x;
            int32_t row_extra = extra;
            const size_t end = std::min(tiles.size(), i + static_cast<size_t>(columns_));
            for (size_t j = i; j < end; ++j) {
                Control* tile = tiles[j];
                int64_t right = cx + cell_width;
                if (row_extra > 0) {
                    ++right;
                    --row_extra;
                }
                const bool edge = j == i || j + 1 == i + static_cast<size_t>(columns_) || j + 1 == tiles.size();
                const int32_t g = edge ? half : child_margin_;
                const Rect m = tile->GetMargin();
                const int32_t width = ClampWidth(tile, Sat(right - cx - m.left - m.right - g));
                // A tile that stretches in height does not make the row taller than its minimum
                // needs; it takes the cell's height when it is placed.
                const int32_t h = ClampHeight(tile, tile->EstimateSize(Size{width, 9999}).cy);
                row_height = std::max(row_height, Sat(int64_t{h} + m.top + m.bottom));
                cx = right;
            }
        }
        const Rect m = child->GetMargin();
        const Rect cell(Sat(x + m.left + half), Sat(y + m.top), Sat(cell_right - half - m.right),
                        Sat(y + row_height));
        Size size = child->EstimateSize(Size{cell.GetWidth(), cell.GetHeight()});
        if (size.cx == kStretch) size.cx = cell.GetWidth();
        if (size.cy == kStretch) size.cy = cell.GetHeight();
        size.cx = ClampWidth(child, size.cx);
        size.cy = ClampHeight(child, size.cy);
        // Centres the tile in its cell whatever its alignment: in a cell from 10 to 110, a width
        // of 40 starts at (10 + 110 - 40) / 2 = 40.
        const int32_t left = Sat((int64_t{cell.left} + cell.right - size.cx) / 2);
        const int32_t top = Sat((int64_t{cell.top} + cell.bottom - size.cy) / 2);
        child->SetPos(Rect(left, top, Sat(int64_t{left} + size.cx), Sat(int64_t{top} + size.cy)));
        // Overwritten by each tile, so the last row decides and no gap is counted below it.
        // Without tiles the needed height stays 0.
        needed = int64_t{cell.bottom} - rect.top;
        if ((i + 1) % static_cast<size_t>(columns_) == 0) {
            x = rect.left;
            // The spare pixels are handed out afresh in each row, which keeps the columns aligned
            // from row to row.
            extra_left = extra;
            y += int64_t{row_height} + child_margin_;
            row_height = 0;
        } else {
            x = cell_right;
        }
    }
    return Size{W, Sat(needed)};
}

Size TileLayout::EstimateSizeByChild(const std::vector<Control*>& items, Size available) {
    // The qualified call runs Control's own estimate and bypasses any override in the box.
    const int32_t width = owner_ ? owner_->Control::EstimateSize(available).cx : 0;
    if (item_size_.cx > 0 && owner_) {
        columns_ = owner_->GetFixedWidth() / item_size_.cx;
        // A fixed width of -1 or one smaller than an item divides to 0, and the count falls back
        // to one column.
        if (columns_ <= 0) columns_ = 1;
    }
    int64_t n = 0;
    for (Control* child : items)
        if (child->IsVisible()) ++n;
    if (n == 0) return Size{width, 0};
    // Rounds up so that a part-filled row counts: 7 children in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int64_t rows = (n + columns_ - 1) / columns_;
    // One height stands for all rows, so no child is estimated here. The list cannot be empty at
    // this point, since a visible child was counted.
    const int32_t first = items.front()->GetFixedHeight();
    return Size{width, Sat(rows * first + (rows - 1) * child_margin_ + padding_.top + padding_.bottom)};
}

}  // namespace ui
