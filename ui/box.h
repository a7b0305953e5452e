#pragma once
// The container of the toolkit: an ordered list of children placed by an owned layout. It passes
// window binding, visibility, enablement, painting, hit testing and image-cache work down to its
// children, and gives events bubbling up from a descendant its own bubbled-event callbacks before
// its default handling.
//
// Ownership: with autoDestroy on (the default) the box owns its children and deletes removed
// ones, through the window's delayed-deletion list when delayedDestroy is on and there is a
// window (so a child may remove itself inside its own handler); with autoDestroy off a removed
// child belongs to the caller. The layout is always owned. Thread: the UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/control.h"
#include "ui/layout.h"

namespace ui {

class Box : public Control {
public:
    explicit Box(Layout* layout = new Layout());
    ~Box() override;

    void SetWindow(Window* window) override { PlaceHolder::SetWindow(window); }
    void SetWindow(Window* window, PlaceHolder* parent, bool init) override;
    Size EstimateSize(Size available) override;
    void SetPos(Rect pos) override;
    void SetInternalVisible(bool visible) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    bool IsTabStop() const override { return false; }
    Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags,
                         Point scroll = {}) override;
    void DispatchEvent(EventArgs* args) override;
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void PaintChildren(IRenderContext* context, const Rect& dirty) override;
    // The descendant that this box's painting of its children paints last over `rect` (window
    // coordinates) and whose paint replaces all of it, so that nothing painted there before it
    // shows: reached through plain boxes, each control on the way opaque, unclipped by rounded
    // corners, without a render offset and holding all of `rect`. Null when there is none or it
    // cannot be told.
    Control* FindCover(const Rect& rect);
    void LoadImages() override;
    void UnloadBkImage() override;
    void ClearImageCache() override;

    // The first selectable row (a visible, enabled list row) from `index` on; going backward and
    // finding none, the first from 0 forward. -1 without one.
    virtual int FindSelectable(int index, bool forward) const;
    virtual Control* GetItemAt(size_t index) const;
    virtual int GetItemIndex(Control* child) const;
    virtual bool SetItemIndex(Control* child, size_t new_index);
    virtual int GetCount() const { return static_cast<int>(items_.size()); }
    virtual bool Add(Control* child);
    virtual bool AddAt(Control* child, size_t index);
    virtual bool Remove(Control* child);
    virtual bool RemoveAt(size_t index);
    virtual void RemoveAll();
    bool IsAutoDestroy() const { return auto_destroy_; }
    void SetAutoDestroy(bool on) { auto_destroy_ = on; }
    bool IsDelayedDestroy() const { return delayed_destroy_; }
    void SetDelayedDestroy(bool on) { delayed_destroy_ = on; }
    bool IsMouseChildEnabled() const { return mouse_child_enabled_; }
    void SetMouseChildEnabled(bool on) { mouse_child_enabled_ = on; }
    Layout* GetLayout() const { return layout_.get(); }
    void SetLayout(Layout* layout);
    // The position less the layout's padding.
    Rect GetContentRect() const;

    void AttachBubbledEvent(EventKind kind, EventCallback callback);
    void AttachXmlBubbledEvent(EventKind kind, EventCallback callback);

protected:
    // Whether PaintChildren paints the visible children in list order and nothing else, each
    // through PaintWithAlpha with the dirty rectangle unchanged.
    virtual bool PaintsChildrenPlainly() const { return true; }

    // Read by every arrangement, so right after the control's fields.
    std::unique_ptr<Layout> layout_;
    std::vector<Control*> items_;
    bool auto_destroy_ = true;
    bool delayed_destroy_ = true;
    bool mouse_child_enabled_ = true;
    // Either bubbled list holds a handler: an event passing up through a box without any reads
    // no map.
    bool has_bubbled_ = false;
    EventMap xml_bubbled_events_;
    EventMap bubbled_events_;

    // Calls `paint` for each visible child in list order that may reach `area` (children
    // coordinates), stopping when this box dies. Many children in a row or a column are found
    // through an index, so a paint visits only those `area` reaches.
    void PaintChildrenIn(const Rect& area, const std::function<void(Control*)>& paint);
    // The visible children in list order when many of them form a row or a column (no floating
    // child), and the range [first, end) of those whose extent along it meets `area`; false
    // otherwise. Valid while LayoutGeneration() stays the same.
    bool OrderedChildren(const Rect& area, const std::vector<Control*>** children, size_t* first, size_t* end);

private:
    void ShowChildren(const std::weak_ptr<vbase::WeakFlag>& alive);
    // Painting many children: while no position, visibility or list changed, the visible
    // children in list order, when their extents never go back along one axis (as a row or a
    // column places them).
    enum class Order { kUnknown, kNone, kVertical, kHorizontal };
    void IndexForPainting();
    void PaintChildrenFrom(const std::function<void(Control*)>& paint, size_t first);
    // Made on first use: most boxes are never hit tested nor painted with many children.
    struct Indexes {
        std::vector<Control*> paint_index;
        Order paint_order = Order::kUnknown;
        uint64_t paint_generation = 0;
        // The children's rectangles in list order for hit tests, taken at hit_generation.
        std::vector<Rect> hit_rects;
        uint64_t hit_generation = 0;
    };
    Indexes& GetIndexes();
    std::unique_ptr<Indexes> indexes_;
};

class HBox : public Box {
public:
    HBox() : Box(new HLayout()) {}
};

class VBox : public Box {
public:
    VBox() : Box(new VLayout()) {}
};

class TileBox : public Box {
public:
    TileBox() : Box(new TileLayout()) {}
};

}  // namespace ui
