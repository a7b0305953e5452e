#pragma once
// A box whose content may be larger than itself. It lays its children out in the full size the
// layout asks for, keeps a vertical and a horizontal scroll position (the values of its two
// scroll bars), shows a bar when the content exceeds the view, scrolls by keys, wheel, touch and
// bars, smooths line steps with an animation and reports every change with ScrollChange.
//
// Children never move when the position changes: their rectangles stay in content coordinates,
// and the position is applied when painting (the context's window origin is shifted) and when
// hit testing (the point is shifted). A bar whose range is 0 is inactive: that axis then reports
// position and range 0 and does not scroll.
//
// Images of children far outside the view (more than 730 px) are released while scrolling and
// loaded again when they come near.
//
// Ownership: the box owns its bars (not children of its list) and its children as a box does.
// Thread: the UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/animation.h"
#include "ui/box.h"
#include "ui/scroll_bar.h"

namespace ui {

class ScrollableBox : public Box {
public:
    // How far beyond the view children keep their pictures.
    static constexpr int32_t kImageMargin = 730;
    static constexpr int32_t kRenderOffsetLongestMs = 650;

    explicit ScrollableBox(Layout* layout = new Layout());
    ~ScrollableBox() override;

    using Box::SetWindow;
    void SetWindow(Window* window, PlaceHolder* parent, bool init) override;
    void SetPos(Rect pos) override;
    void SetMouseEnabled(bool enabled) override;
    Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags,
                         Point scroll = {}) override;
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void PaintChildren(IRenderContext* context, const Rect& dirty) override;
    void ClearImageCache() override;
    void HandleEvent(EventArgs* args) override;
    void MouseEnter(EventArgs* args) override;
    void MouseLeave(EventArgs* args) override;

    // What children ask of a scrolling ancestor.
    bool HasVerticalScrollRange() const override;
    bool HasScrollRange() const override;
    // (horizontal, vertical) of the active bars; 0 on an axis without one.
    Point GetScrollPos() const override;
    // Sizes of the ranges: cx horizontal, cy vertical.
    virtual Size GetScrollRange() const;
    // Clamps both into their ranges; ScrollChange when either moved.
    virtual void SetScrollPos(Point pos);
    virtual void SetScrollPosY(int32_t y);
    virtual void SetScrollPosX(int32_t x);
    // `delta` -1: the unit; else at most the unit.
    virtual void LineUp(int32_t delta = -1, bool animate = true);
    virtual void LineDown(int32_t delta = -1, bool animate = true);
    virtual void LineLeft(int32_t delta = -1);
    virtual void LineRight(int32_t delta = -1);
    virtual void PageUp();
    virtual void PageDown();
    virtual void ScrollToTop();
    // The view jumps to the end at once; with `animate` the drawing slides into place.
    virtual void ScrollToBottom(bool arrange = true, bool animate = true);
    virtual void PageLeft();
    virtual void PageRight();
    virtual void ScrollToLeft();
    virtual void ScrollToRight();
    virtual void DragScrollUp(int32_t pixels);
    virtual void DragScrollDown(int32_t pixels);
    // Makes or deletes each bar, then arranges the box.
    virtual void EnableScrollBars(bool vertical, bool horizontal);
    virtual ScrollBar* GetVerticalScrollBar() const { return vertical_bar_.get(); }
    virtual ScrollBar* GetHorizontalScrollBar() const { return horizontal_bar_.get(); }
    virtual void UpdateVerticalBar(const Rect& rect, int32_t content_height);
    virtual void UpdateHorizontalBar(const Rect& rect, int32_t content_width);
    // Lays the children out in the content rectangle; the size they take.
    virtual Size ArrangeContent(Rect content);

    void ArrangeWithBars(const Rect& rect);
    // Loads the pictures of children near the view and releases the others.
    void RefreshChildImages(bool downward);
    int32_t GetVerticalUnit() const { return vertical_unit_; }
    void SetVerticalUnit(int32_t unit);
    int32_t GetHorizontalUnit() const { return horizontal_unit_; }
    void SetHorizontalUnit(int32_t unit);
    void AnimateRenderOffsetY(int32_t start);
    // Stops smooth line scrolling; the next notch starts from the current position.
    void StopScrollAnimation();
    bool IsHoldEnd() const { return hold_end_; }
    void SetHoldEnd(bool hold) { hold_end_ = hold; }
    bool IsScrollBarFloat() const { return bar_float_; }
    void SetScrollBarFloat(bool on) { bar_float_ = on; }
    Rect GetScrollBarPadding() const { return bar_padding_; }
    AnimationPlayer& GetScrollAnimation() { return *scroll_animation_; }
    AnimationPlayer& GetRenderOffsetAnimation() { return *render_offset_animation_; }

    // The process-wide "first paint refreshes the images once" flag, set again for a test.
    static void ResetFirstPaintForTesting();

protected:
    // Children scroll and the bars paint over them.
    bool PaintsChildrenPlainly() const override { return false; }
    bool VerticalActive() const;
    bool HorizontalActive() const;

private:
    // Steps of HandleEvent while the vertical (else the horizontal) bar is active: keys, the
    // wheel and, vertically, touch and pointer drags; false for an event they leave alone.
    bool ScrollVertically(EventArgs* args);
    void DragVertically(EventArgs* args);
    bool ScrollHorizontally(EventArgs* args);
    ScrollBar* MakeBar(bool horizontal);
    // UpdateVerticalBar / UpdateHorizontalBar: the bar's track within `rect` and the view's length.
    void UpdateAxisBar(bool horizontal, const Rect& rect, int32_t content);
    // One axis: `place` is where an active bar goes.
    void UpdateBar(ScrollBar* bar, int64_t view, int32_t content, const Rect& place);
    // The smooth line step from `from` by `step` pixels (negative up).
    void AnimateLine(int32_t from, int64_t step);

    // The bars die after the animation players (members go in reverse order).
    std::unique_ptr<ScrollBar> vertical_bar_;
    std::unique_ptr<ScrollBar> horizontal_bar_;
    int32_t vertical_unit_ = 30;
    int32_t horizontal_unit_ = 30;
    bool arranging_with_bar_ = false;
    bool hold_end_ = false;
    bool bar_float_ = true;
    bool default_display_bar_ = true;
    Rect bar_padding_;
    Point last_touch_point_{-1, -1};
    // What the last image refresh loaded, when the children form a row or a column: the range
    // of the box's ordered children, valid while the layout generation stays the same.
    uint64_t refresh_generation_ = 0;
    size_t refreshed_first_ = 0;
    size_t refreshed_end_ = 0;
    Rect refreshed_view_;
    // The rectangles of the children of that range, in its order: while nothing moved, the
    // children in both ranges need not be read again (after a paint they are far from the cache).
    std::vector<Rect> refreshed_places_;
    std::vector<Rect> places_;
    bool refresh_ranged_ = false;
    std::unique_ptr<AnimationPlayer> scroll_animation_;
    std::unique_ptr<AnimationPlayer> render_offset_animation_;
};

}  // namespace ui
