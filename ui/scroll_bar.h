#pragma once
// The skinned scroll bar: a background, two arrow buttons, a thumb and a grip ("rail") centred
// on the thumb, each drawn from a normal, hot, pushed and disabled picture. A scrollable box
// makes one per axis and owns it; the bar then turns its buttons, rail and thumb into the box's
// scrolling operations. A bar without an owner (a plain "ScrollBar" element) moves its own value
// by its line size and its length.
//
// Holding a button or the rail repeats after 300 ms; dragging the thumb changes the value on the
// next 50 ms tick, never on the mouse move itself. Values are clamped to 0 ... range, never
// refused.
//
// Ownership: the owning box deletes its bars. Thread: the UI thread only; the repeat timer runs
// there and dies with the bar.

#include <cstdint>
#include <string>

#include "base/weak_callback.h"
#include "ui/control.h"

namespace ui {

class ScrollableBox;

class ScrollBar : public Control {
public:
    // Part states, as the control states number them.
    static constexpr int kNormal = 0;
    static constexpr int kHot = 1;
    static constexpr int kPushed = 2;
    static constexpr int kDisabled = 3;
    static constexpr int kDefaultThickness = 16;
    static constexpr int kRepeatMs = 50;
    // Ticks a held button or rail waits before it repeats.
    static constexpr int kRepeatDelayTicks = 5;

    ScrollBar();
    ~ScrollBar() override;

    void SetPos(Rect pos) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    void SetFocus() override;
    bool HasHotLook() override { return true; }
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void Paint(IRenderContext* context, const Rect& dirty) override;
    void ClearImageCache() override;
    void HandleEvent(EventArgs* args) override;
    void MouseEnter(EventArgs* args) override;
    void MouseLeave(EventArgs* args) override;
    bool ButtonUp(EventArgs* args) override;

    ScrollableBox* GetOwner() const { return owner_; }
    void SetOwner(ScrollableBox* owner) { owner_ = owner; }
    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal);
    int64_t GetScrollRange() const { return range_; }
    void SetScrollRange(int64_t range);
    // The value (the element base names GetScrollPos for a scrolling container's position).
    int64_t GetScrollValue() const { return value_; }
    void SetScrollPos(int64_t value);
    int32_t GetLineSize() const { return line_size_; }
    void SetLineSize(int32_t size);
    int32_t GetThumbMinLength() const { return thumb_min_length_; }
    void SetThumbMinLength(int32_t length);
    bool IsShowButton1() const { return show_button1_; }
    bool IsShowButton2() const { return show_button2_; }
    bool IsAutoHideScroll() const { return auto_hide_; }
    void SetAutoHideScroll(bool hide) { auto_hide_ = hide; }

    // The pictures of one part in one state (an image attribute string).
    void SetBkStateImage(ControlState state, const std::u16string& image);
    void SetButton1StateImage(ControlState state, const std::u16string& image);
    void SetButton2StateImage(ControlState state, const std::u16string& image);
    void SetThumbStateImage(ControlState state, const std::u16string& image);
    void SetRailStateImage(ControlState state, const std::u16string& image);

    // Part rectangles in window coordinates, as the last SetPos or value change left them.
    Rect GetButton1Rect() const { return button1_rect_; }
    Rect GetButton2Rect() const { return button2_rect_; }
    Rect GetThumbRect() const { return thumb_rect_; }
    int GetButton1State() const { return button1_state_; }
    int GetButton2State() const { return button2_state_; }
    int GetThumbState() const { return thumb_state_; }
    int GetRepeatTicks() const { return repeat_ticks_; }

    void PaintBk(IRenderContext* context);
    void PaintButton1(IRenderContext* context);
    void PaintButton2(IRenderContext* context);
    void PaintThumb(IRenderContext* context);
    void PaintRail(IRenderContext* context);
    // One tick of a held button, rail or thumb.
    void OnRepeatTimer();

private:
    enum Part { kBk = 0, kButton1, kButton2, kThumb, kRail, kPartCount };

    // Places the buttons and the thumb in the current position.
    void LayoutParts();
    int32_t Thickness() const;
    int32_t Length() const;
    bool ThumbHeld() const { return IsMouseDown() && thumb_state_ == kPushed; }
    // One line or one page back or forward, through the owner when there is one.
    void StepLine(bool forward);
    void StepPage(bool forward);
    // A page back when the point lies before the thumb, forward when after it, else nothing.
    void PageTowards(Point point);
    // The value on this axis, through the owner when there is one.
    void MoveTo(int64_t value);
    void SetPartImage(Part part, ControlState state, const std::u16string& image);
    // Draws a part picture over `part` (relative to the bar); `fallback` walks pushed → hot →
    // normal, hot → normal and disabled → normal when a picture is missing.
    void PaintPart(IRenderContext* context, Part part, int state, const Rect& part_rect, bool fallback);
    void PassToOwner(EventArgs* args);
    // Steps of HandleEvent: a press starts the repeat timer and acts on the part under the
    // point; a move drags a held thumb; a release ends both.
    void Press(EventArgs* args);
    void DragThumb(Point point);
    void Release(EventArgs* args);

    bool horizontal_ = false;
    bool show_button1_ = true;
    bool show_button2_ = true;
    bool auto_hide_ = true;
    int64_t range_ = 100;
    int64_t value_ = 0;
    int32_t line_size_ = 8;
    int32_t thumb_min_length_ = 30;
    int64_t drag_start_value_ = 0;
    int64_t drag_offset_ = 0;
    int repeat_ticks_ = 0;
    ScrollableBox* owner_ = nullptr;
    Point drag_start_point_;
    Rect button1_rect_;
    Rect button2_rect_;
    Rect thumb_rect_;
    int button1_state_ = kNormal;
    int button2_state_ = kNormal;
    int thumb_state_ = kNormal;
    std::u16string modify_text_;
    ImageSpec images_[kPartCount][4];
    vbase::WeakCallbackFlag repeat_flag_;
};

}  // namespace ui
