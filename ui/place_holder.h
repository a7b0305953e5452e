#pragma once
// The base of every node of a window's control tree: name, owner window, parent, sizes (-1
// stretch, -2 auto, 0 or more pixels), position, alignment, state flags, and the three layout
// requests: arrange this node, arrange the nearest ancestor whose size does not hang on its
// children, repaint the node's area.
//
// Ownership: a node belongs to its parent box (or its window, for the root); the parent pointer
// does not own. Thread: the UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "base/weak_callback.h"
#include "ui/rect.h"

namespace ui {

class Control;
class IRenderContext;
class Window;

class PlaceHolder : public virtual vbase::SupportWeakCallback {
public:
    static constexpr int32_t kStretch = -1;
    static constexpr int32_t kAuto = -2;
    static constexpr int32_t kNoMaximum = 9999999;

    enum class HorAlign { kLeft = 0, kCenter = 1, kRight = 2 };
    enum class VerAlign { kTop = 0, kCenter = 1, kBottom = 2 };

    PlaceHolder();
    ~PlaceHolder() override;
    PlaceHolder(const PlaceHolder&) = delete;
    PlaceHolder& operator=(const PlaceHolder&) = delete;

    // The control this node is, or null; cheaper than a cast across the virtual base on the
    // paths every mouse move takes.
    virtual Control* AsControl() { return nullptr; }
    virtual Window* GetWindow() const { return window_; }
    virtual void SetWindow(Window* window) { window_ = window; }
    // Sets window and parent; with `init` and a parent, runs Init.
    virtual void SetWindow(Window* window, PlaceHolder* parent, bool init);
    virtual void Init() { DoInit(); }
    virtual void DoInit() {}
    // Visible and internally visible.
    virtual bool IsVisible() const { return visible_ && internal_visible_; }
    // The base answers (fixed width, fixed height).
    virtual Size EstimateSize(Size available);
    virtual Rect GetPos(bool raw = true) const { return pos_; }
    // The placed rectangle, read without a virtual call.
    const Rect& GetPlacedRect() const { return pos_; }
    virtual void SetPos(Rect pos) { pos_ = pos; }
    // ArrangeAncestor for an auto-sized node, ArrangeSelf otherwise.
    virtual void Arrange();
    virtual void ArrangeAncestor();
    virtual void Invalidate();
    virtual void ArrangeSelf();

    std::u16string GetName() const { return name_; }
    void SetName(const std::u16string& name) { name_ = name; }
    PlaceHolder* GetParent() const { return parent_; }

    int32_t GetFixedWidth() const { return fixed_width_; }
    int32_t GetFixedHeight() const { return fixed_height_; }
    // 0 or more, -1 and -2 are taken (-1 and -2 unscaled), other negatives ignored.
    void SetFixedWidth(int32_t width, bool arrange = true, bool scale = true);
    void SetFixedHeight(int32_t height, bool scale = true);
    int32_t GetMinWidth() const { return min_width_; }
    int32_t GetMinHeight() const { return min_height_; }
    int32_t GetMaxWidth() const { return max_width_; }
    int32_t GetMaxHeight() const { return max_height_; }
    // Scaled first; an unchanged or negative result is ignored.
    void SetMinWidth(int32_t width);
    void SetMinHeight(int32_t height);
    // Scaled first; negative values are stored too.
    void SetMaxWidth(int32_t width);
    void SetMaxHeight(int32_t height);

    HorAlign GetHorAlignType() const { return hor_align_; }
    void SetHorAlignType(HorAlign align) { hor_align_ = align; }
    VerAlign GetVerAlignType() const { return ver_align_; }
    void SetVerAlignType(VerAlign align) { ver_align_ = align; }
    bool IsFloat() const { return float_; }
    void SetFloat(bool is_float) { float_ = is_float; }
    bool IsNeedEstimate() const { return need_estimate_; }
    void SetNeedEstimate(bool need) { need_estimate_ = need; }
    bool IsArrangePending() const { return arrange_pending_; }
    void SetArrangePending(bool pending) { arrange_pending_ = pending; }
    bool IsCacheStale() const { return cache_stale_; }
    void SetCacheStale(bool stale) { cache_stale_ = stale; }
    bool IsCachedPainting() const { return cached_painting_; }
    void SetCachedPainting(bool cached) { cached_painting_ = cached; }
    IRenderContext* GetCacheRenderContext() const { return cache_context_.get(); }
    void SetCacheRenderContext(std::unique_ptr<IRenderContext> context);

    // The scroll position to subtract from the position to get window coordinates.
    Point GetScrollOffset() const;

    // What a scrolling container tells its children (the scrollable box answers; every other
    // node has no scroll range).
    virtual bool HasVerticalScrollRange() const { return false; }
    virtual bool HasScrollRange() const { return false; }
    virtual Point GetScrollPos() const { return {}; }

protected:
    std::u16string name_;
    Window* window_ = nullptr;
    PlaceHolder* parent_ = nullptr;
    int32_t fixed_width_ = kStretch;
    int32_t fixed_height_ = kStretch;
    int32_t min_width_ = -1;
    int32_t min_height_ = -1;
    int32_t max_width_ = kNoMaximum;
    int32_t max_height_ = kNoMaximum;
    Rect pos_;
    HorAlign hor_align_ = HorAlign::kLeft;
    VerAlign ver_align_ = VerAlign::kTop;
    bool float_ = false;
    bool need_estimate_ = true;
    bool visible_ = true;
    bool internal_visible_ = true;
    bool arrange_pending_ = true;
    bool cached_painting_ = false;
    bool cache_stale_ = false;
    std::unique_ptr<IRenderContext> cache_context_;
};

}  // namespace ui
