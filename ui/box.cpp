/*
 * Carries sizing, visibility, painting, searches and events between the box and its children. A
 * size request goes through the layout and is remembered; a new position lets the layout place the
 * children inside the padding. Edits of the list bump the layout generation, and two indexes built
 * on demand, one for painting and one for hit tests, are refilled when the generation they
 * recorded no longer matches. Callbacks may change the list or destroy the box, so the walks that
 * show, paint or dispatch check a weak flag before they touch members again.
 */
#include "ui/box.h"

#include <algorithm>
#include <cstdint>

#include "ui/markup_builder.h"
#include "ui/window.h"

namespace ui {

namespace {

// Skins may give paddings and sizes near the 32-bit limits: sums saturate.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The layout is dereferenced at once, so it must not be null; the box owns it from here on.
Box::Box(Layout* layout) : layout_(layout) { layout_->SetOwner(this); }

Box::~Box() {
    // Children die with the box, never through the window's list.
    delayed_destroy_ = false;
    // In a destructor this call resolves to Box's own version, since the derived parts are already
    // gone. With auto_destroy_ off the children are only dropped from the list, not deleted.
    RemoveAll();
}

// The children are bound first, with this box as their parent, and the box itself last.
void Box::SetWindow(Window* window, PlaceHolder* parent, bool init) {
    for (Control* child : items_) child->SetWindow(window, this, init);
    Control::SetWindow(window, parent, init);
}

// Two fixed sides answer without the layout. Otherwise the last result is returned until
// need_estimate_ is set again, even if `available` differs from the last call.
Size Box::EstimateSize(Size available) {
    if (fixed_width_ != kAuto && fixed_height_ != kAuto) return Size{fixed_width_, fixed_height_};
    if (!need_estimate_) return estimated_size_;
    const Rect padding = layout_->GetPadding();
    // The layout measures within what the padding leaves: 200 available with 10 on the left and 10
    // on the right gives 180.
    available.cx = Sat(int64_t{available.cx} - padding.left - padding.right);
    available.cy = Sat(int64_t{available.cy} - padding.top - padding.bottom);
    const Size needed = layout_->EstimateSizeByChild(items_, available);
    Size size{fixed_width_ == kAuto ? needed.cx : fixed_width_,
              fixed_height_ == kAuto ? needed.cy : fixed_height_};
    // The result counts as final only if no visible child with an automatic side still needs
    // measuring. One such child keeps the flag set, so the next call measures again instead of
    // using the stored size.
    need_estimate_ = false;
    for (Control* child : items_) {
        if (!child->IsVisible()) continue;
        if ((child->GetFixedWidth() == kAuto || child->GetFixedHeight() == kAuto) &&
            child->IsNeedEstimate()) {
            need_estimate_ = true;
            break;
        }
    }
    estimated_size_ = size;
    return size;
}

// An empty box has nothing to arrange and takes the plain control's path. Otherwise the layout
// runs only when PlaceAt returns true, and it gets the content rectangle, not `pos`.
void Box::SetPos(Rect pos) {
    if (items_.empty()) {
        Control::SetPos(pos);
        return;
    }
    if (PlaceAt(pos)) layout_->ArrangeChild(items_, GetContentRect());
}

// A box at (0, 0, 100, 50) with a padding of 10 on each side gives (10, 10, 90, 40). The sums are
// made in 64 bits and then clamped, so extreme paddings cannot wrap around.
Rect Box::GetContentRect() const {
    const Rect padding = layout_->GetPadding();
    return Rect(Sat(int64_t{pos_.left} + padding.left), Sat(int64_t{pos_.top} + padding.top),
                Sat(int64_t{pos_.right} - padding.right), Sat(int64_t{pos_.bottom} - padding.bottom));
}

void Box::SetInternalVisible(bool visible) {
    // The flag is taken before the base call because that call may end in the box's destruction,
    // after which GetWeakFlag() could not be called.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Control::SetInternalVisible(visible);
    ShowChildren(alive);
}

void Box::SetVisible(bool visible) {
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Control::SetVisible(visible);
    ShowChildren(alive);
}

// Children receive the box's resulting IsVisible(), read anew on each turn, rather than the
// argument of the caller. The flag is tested first in the condition, so items_ is not read once
// the box is gone.
void Box::ShowChildren(const std::weak_ptr<vbase::WeakFlag>& alive) {
    // By index: a focus-loss handler may change the children or destroy the box.
    for (size_t i = 0; !alive.expired() && i < items_.size(); ++i) items_[i]->SetInternalVisible(IsVisible());
}

void Box::SetEnabled(bool enabled) {
    // An unchanged value stops here and leaves the children's own states alone. A real change
    // overwrites them: enabling the box also enables a child that had been disabled by itself.
    if (enabled == enabled_) return;
    Control::SetEnabled(enabled);
    for (Control* child : items_) child->SetEnabled(enabled);
    Invalidate();
}

// ---- children ----------------------------------------------------------------------------------------

Control* Box::GetItemAt(size_t index) const { return index < items_.size() ? items_[index] : nullptr; }

// A linear search; -1 means that the control is not a direct child.
int Box::GetItemIndex(Control* child) const {
    auto it = std::find(items_.begin(), items_.end(), child);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// `new_index` is the position after the move. With A, B, C, moving A to 2 first leaves B, C and
// then inserts at 2, giving B, C, A. An index equal to the count is refused, unlike in AddAt.
bool Box::SetItemIndex(Control* child, size_t new_index) {
    if (new_index >= items_.size()) return false;
    auto it = std::find(items_.begin(), items_.end(), child);
    if (it == items_.end()) return false;
    Arrange();
    items_.erase(it);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(new_index), child);
    BumpLayoutGeneration();
    return true;
}

// The child is bound to the window before it enters the list. A box without a window skips that
// step; SetWindow binds its children later.
bool Box::Add(Control* child) {
    if (!child) return false;
    if (Window* window = GetWindow()) {
        // Child boxes in the subtree fill themselves here, under one build's caps.
        MarkupBuilder::BuildSession session;
        child->SetWindow(window, this, true);
        window->InitControlNames(child);
    }
    if (IsVisible()) {
        Arrange();
    } else {
        // A child joining a hidden box is hidden with it, and no arrangement is requested.
        child->SetInternalVisible(false);
    }
    items_.push_back(child);
    BumpLayoutGeneration();
    return true;
}

// An index equal to the count appends: with three children 3 is accepted and 4 is refused.
// Refusals come before the child is touched, so it stays with the caller.
bool Box::AddAt(Control* child, size_t index) {
    if (!child || index > items_.size()) return false;
    if (Window* window = GetWindow()) window->AttachSubtree(child, this);
    if (IsVisible()) {
        Arrange();
    } else {
        child->SetInternalVisible(false);
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), child);
    BumpLayoutGeneration();
    return true;
}

bool Box::Remove(Control* child) {
    if (!child) return false;
    auto it = std::find(items_.begin(), items_.end(), child);
    if (it == items_.end()) return false;
    Arrange();
    items_.erase(std::find(items_.begin(), items_.end(), child));
    // The bump comes before the deletion, so no index that still holds the child's pointer passes
    // as current.
    BumpLayoutGeneration();
    // With a window and delayed_destroy_ on, the child is handed to DeleteLater; otherwise it is
    // deleted before this method returns, and the caller's pointer is dead. With auto_destroy_ off
    // the child passes to the caller.
    if (auto_destroy_) {
        Window* window = GetWindow();
        if (delayed_destroy_ && window) {
            window->DeleteLater(child);
        } else {
            delete child;
        }
    }
    return true;
}

bool Box::RemoveAt(size_t index) {
    Control* child = GetItemAt(index);
    return child ? Remove(child) : false;
}

void Box::RemoveAll() {
    std::vector<Control*> items;
    // The list is emptied before any child is deleted, so code that runs during a deletion finds a
    // box without children rather than one with dead pointers.
    items.swap(items_);
    BumpLayoutGeneration();
    if (auto_destroy_) {
        Window* window = GetWindow();
        for (Control* child : items) {
            if (delayed_destroy_ && window) {
                window->DeleteLater(child);
            } else {
                delete child;
            }
        }
    }
    Arrange();
}

int Box::FindSelectable(int index, bool forward) const {
    const int count = GetCount();
    if (count == 0) return -1;
    // An index out of range is pulled to the nearest end: with five rows, 9 starts at 4 and -1
    // starts at 0.
    index = std::clamp(index, 0, count - 1);
    auto selectable = [this](int i) {
        const Control* c = items_[static_cast<size_t>(i)];
        return c->IsListContainerElement() && c->IsVisible() && c->IsEnabled();
    };
    if (forward) {
        for (int i = index; i < count; ++i)
            if (selectable(i)) return i;
        return -1;
    }
    for (int i = index; i >= 0; --i)
        if (selectable(i)) return i;
    // If only row 3 is selectable, going backward from 2 tries 2, 1 and 0, and then this forward
    // pass finds 3. The forward branch does not call back, so the recursion is one level deep.
    return FindSelectable(0, true);
}

void Box::SetLayout(Layout* layout) {
    // The former layout is deleted here. The new one must not be null, since it is used at once
    // and the other methods call it without a check.
    layout_.reset(layout);
    layout_->SetOwner(this);
}

// ---- search, events, attributes, painting -------------------------------------------------------------

Control* Box::FindControl(const FindControlProc& proc, void* data, uint32_t flags, Point scroll) {
    // The box's own state can end the search for its whole subtree. After that the box is asked
    // before its children with UIFIND_ME_FIRST, and after them without it. For a hit test `data`
    // must point to a Point.
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    const bool hit_test = (flags & UIFIND_HITTEST) != 0;
    if (hit_test) {
        if (!pos_.Contains(*static_cast<const Point*>(data))) return nullptr;
        // With mouse_child_enabled_ off the box answers hit tests alone, and the children are not
        // asked.
        if (!mouse_child_enabled_) return Control::FindControl(proc, data, flags);
    }
    if (flags & UIFIND_ME_FIRST) {
        if (Control* self = Control::FindControl(proc, data, flags)) return self;
    }
    // Children are tested at the point plus the scroll offset, the content rectangle at the point
    // itself. With a vertical scroll of 100, a point at y 20 looks for children at y 120 but must
    // lie inside the padding at y 20.
    const Point point = hit_test ? *static_cast<const Point*>(data) : Point{};
    auto visit = [&](Control* child) -> Control* {
        Control* found;
        if (hit_test) {
            Point shifted{point.x + scroll.x, point.y + scroll.y};
            // Every control's hit test fails outside its rectangle: no call for most children.
            if (!child->GetPlacedRect().Contains(shifted)) return nullptr;
            found = child->FindControl(proc, &shifted, flags);
        } else {
            found = child->FindControl(proc, data, flags);
        }
        if (!found) return nullptr;
        // Content scrolled under the padding does not catch the mouse.
        if (!hit_test || found->IsFloat() || GetContentRect().Contains(point)) return found;
        return nullptr;
    };
    // A hit test among many children in a row or a column looks only at those the point's line
    // crosses (a copy of them: a search procedure may change the list).
    const std::vector<Control*>* ordered = nullptr;
    size_t first = 0;
    size_t end = 0;
    // The index holds visible children only, so it can serve only searches that ask for those. The
    // area is one unit wide because ranges are half-open: y 20 becomes 20 to 21, which a row from
    // 0 to 20 does not meet.
    if (hit_test && (flags & UIFIND_VISIBLE) &&
        OrderedChildren(Rect(point.x + scroll.x, point.y + scroll.y, point.x + scroll.x + 1, point.y + scroll.y + 1),
                        &ordered, &first, &end)) {
        const std::vector<Control*> crossed(ordered->begin() + static_cast<std::ptrdiff_t>(first),
                                            ordered->begin() + static_cast<std::ptrdiff_t>(end));
        for (size_t n = 0; n < crossed.size(); ++n) {
            Control* child = crossed[(flags & UIFIND_TOP_FIRST) ? crossed.size() - 1 - n : n];
            if (Control* found = visit(child)) return found;
        }
        // With UIFIND_ME_FIRST the box was already asked above and did not match.
        if (flags & UIFIND_ME_FIRST) return nullptr;
        return Control::FindControl(proc, data, flags);
    }
    // By index: a search procedure may change the list. A hit test passes over the children the
    // point misses in one array of their rectangles, valid while nothing moved.
    Indexes* indexes = hit_test ? &GetIndexes() : nullptr;
    // The size is compared too, so that each index into items_ has its rectangle.
    if (indexes && (indexes->hit_generation != LayoutGeneration() || indexes->hit_rects.size() != items_.size())) {
        indexes->hit_rects.resize(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) indexes->hit_rects[i] = items_[i]->GetPlacedRect();
        indexes->hit_generation = LayoutGeneration();
    }
    const Point shifted{point.x + scroll.x, point.y + scroll.y};
    bool rects_valid = hit_test;
    const auto missed = [&](size_t i) { return rects_valid && !indexes->hit_rects[i].Contains(shifted); };
    const auto visited = [&](size_t i) {
        Control* found = visit(items_[i]);
        // Once a visit changes the generation, the stored rectangles are not used for the rest of
        // this search; visit() then tests each child's current rectangle itself.
        rects_valid = rects_valid && indexes->hit_generation == LayoutGeneration();
        return found;
    };
    if (flags & UIFIND_TOP_FIRST) {
        for (size_t i = items_.size(); i-- > 0;) {
            // The list may have shrunk during a visit. If a visit at 4 leaves two children, 3 and
            // 2 are passed over and the walk goes on at 1.
            if (i >= items_.size() || missed(i)) continue;
            if (Control* found = visited(i)) return found;
        }
    } else {
        for (size_t i = 0; i < items_.size(); ++i) {
            if (missed(i)) continue;
            if (Control* found = visited(i)) return found;
        }
    }
    if (flags & UIFIND_ME_FIRST) return nullptr;
    return Control::FindControl(proc, data, flags);
}

// The box's own handlers run only for events it sent or that have no sender; events from a
// descendant start at the bubbled lists. HandleEvent comes last, and only if the last list that
// ran returned true.
void Box::DispatchEvent(EventArgs* args) {
    if (IsInternalEvent(args->kind)) {
        HandleEvent(args);
        return;
    }
    // Without any handlers the default handling is all that remains, so the scope, the flag and
    // the map lookups are skipped.
    if (!handlers_ && !has_bubbled_) {
        HandleEvent(args);
        return;
    }
    const DispatchScope scope(this, args);
    if (scope.refused()) return;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    bool ok = true;
    // Returns false only when the box died. A list that ran nothing leaves `ok` as it was; when
    // both the specific kind and All ran something, the outcome of All counts.
    auto run = [&](EventMap& map) {
        for (EventKind kind : {args->kind, EventKind::All}) {
            bool ran = false;
            const bool outcome = RunEventList(map, kind, args, alive, &ran);
            if (alive.expired()) return false;
            if (ran) ok = outcome;
        }
        return true;
    };
    // Each list is looked up when its turn comes: a handler may attach the first of another.
    EventMap none;
    if (args->sender == this || !args->sender) {
        if (!run(handlers_ ? handlers_->events : none)) return;
        if (ok && !run(handlers_ ? handlers_->skin_events : none)) return;
    }
    // This runs even when the box's own handlers returned false, and its outcome then replaces
    // theirs.
    if (!run(bubbled_events_)) return;
    if (ok && !run(xml_bubbled_events_)) return;
    if (ok) HandleEvent(args);
}

void Box::AttachBubbledEvent(EventKind kind, EventCallback callback) {
    // Without this flag DispatchEvent could take its short path and pass over the new callback.
    has_bubbled_ = true;
    bubbled_events_[kind].push_back(std::move(callback));
}

void Box::AttachXmlBubbledEvent(EventKind kind, EventCallback callback) {
    has_bubbled_ = true;
    xml_bubbled_events_[kind].push_back(std::move(callback));
}

void Box::SetAttribute(const std::u16string& name, const std::u16string& value) {
    // The layout has the first say: a name it accepts reaches neither the box nor the control.
    if (layout_->SetAttribute(name, value)) return;
    if (name == u"mousechild") {
        mouse_child_enabled_ = value == u"true";
        return;
    }
    Control::SetAttribute(name, value);
}

namespace {

// Below this many children a plain walk is as quick as the index.
constexpr size_t kIndexedPainting = 64;

}  // namespace

Box::Indexes& Box::GetIndexes() {
    if (!indexes_) indexes_ = std::make_unique<Indexes>();
    return *indexes_;
}

// Both edges must never go back, as the binary searches test one edge at each end of the area.
// Rows at 0 to 20 and 10 to 40 qualify although they overlap; 0 to 50 followed by 10 to 40 does
// not, because the bottom goes back.
void Box::IndexForPainting() {
    Indexes& indexes = GetIndexes();
    indexes.paint_generation = LayoutGeneration();
    indexes.paint_index.clear();
    bool vertical = true;
    bool horizontal = true;
    const Control* previous = nullptr;
    for (Control* child : items_) {
        if (!child->IsVisible()) continue;
        // One visible floating child rules out the index for the whole box.
        if (child->IsFloat()) {
            vertical = horizontal = false;
            break;
        }
        if (previous) {
            const Rect a = previous->GetPos();
            const Rect b = child->GetPos();
            vertical = vertical && b.top >= a.top && b.bottom >= a.bottom;
            horizontal = horizontal && b.left >= a.left && b.right >= a.right;
        }
        indexes.paint_index.push_back(child);
        previous = child;
    }
    // When both directions hold, as for a single child, vertical is taken.
    indexes.paint_order = vertical ? Order::kVertical : horizontal ? Order::kHorizontal : Order::kNone;
    if (indexes.paint_order == Order::kNone) indexes.paint_index.clear();
}

void Box::PaintChildren(IRenderContext* context, const Rect& dirty) {
    if (!dirty.Intersect(pos_)) return;
    PaintChildrenIn(dirty, [context, &dirty](Control* child) { child->PaintWithAlpha(context, dirty); });
}

// Goes down one level per turn, to the topmost child over `rect`, until a control replaces all the
// pixels or a condition fails.
Control* Box::FindCover(const Rect& rect) {
    auto holds = [&rect](const Rect& r) {
        return rect.left >= r.left && rect.top >= r.top && rect.right <= r.right && rect.bottom <= r.bottom;
    };
    if (rect.IsEmpty()) return nullptr;
    Box* box = this;
    for (;;) {
        if (!box->PaintsChildrenPlainly() || !holds(box->pos_)) return nullptr;
        // The last child painted over any of `rect` is the only one that can cover it.
        Control* top = nullptr;
        // The search runs from the end because later children paint over earlier ones. If the
        // child found covers only part of `rect`, the answer is null; a child below it is not
        // tried.
        for (auto it = box->items_.rbegin(); it != box->items_.rend() && !top; ++it)
            if ((*it)->IsVisible() && (*it)->GetPos().Intersect(rect)) top = *it;
        if (!top || top->GetAlpha() != 255 || top->IsCachedPainting() || top->GetBorderRound().cx > 0 ||
            top->GetBorderRound().cy > 0 || top->GetRenderOffset() != Point{} || !holds(top->GetPos()))
            return nullptr;
        if (top->ReplacesPixels(rect)) return top;
        box = dynamic_cast<Box*>(top);
        if (!box) return nullptr;
    }
}

void Box::PaintChildrenIn(const Rect& area, const std::function<void(Control*)>& paint) {
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    if (items_.size() >= kIndexedPainting) {
        Indexes& indexes = GetIndexes();
        if (indexes.paint_order == Order::kUnknown || indexes.paint_generation != LayoutGeneration())
            IndexForPainting();
        if (indexes.paint_order != Order::kNone) {
            // Children before `first` end before the area; the walk stops at the first that
            // starts after it.
            const bool vertical = indexes.paint_order == Order::kVertical;
            const int32_t from = vertical ? area.top : area.left;
            const int32_t to = vertical ? area.bottom : area.right;
            const std::vector<Control*>& index = indexes.paint_index;
            // With rows 20 high and an area from 50 to 90, the search lands on row 2 (40 to 60),
            // and the walk ends at row 5, whose top is 100. Rows 2, 3 and 4 are painted.
            auto first = std::partition_point(index.begin(), index.end(), [&](Control* c) {
                const Rect r = c->GetPos();
                return (vertical ? r.bottom : r.right) <= from;
            });
            const size_t start = static_cast<size_t>(first - index.begin());
            // Copied, because a nested call during painting may refill the index and change the
            // stored generation.
            const uint64_t generation = indexes.paint_generation;
            for (size_t i = start; i < index.size(); ++i) {
                Control* child = index[i];
                const Rect r = child->GetPos();
                if ((vertical ? r.top : r.left) >= to) return;
                if (child->IsVisible()) paint(child);
                // This test comes first: after the box's death neither the index nor the list may
                // be read.
                if (alive.expired()) return;
                if (LayoutGeneration() != generation) {
                    // Painting moved or removed something: the index no longer holds; the
                    // children after this one are walked one by one.
                    const int index = GetItemIndex(child);
                    if (index < 0) return;
                    PaintChildrenFrom(paint, static_cast<size_t>(index) + 1);
                    return;
                }
            }
            return;
        }
    }
    // Small or unordered lists come here, and each visible child is painted without a look at
    // `area`.
    PaintChildrenFrom(paint, 0);
}

// On success `*children` points into the box's own index, not to a copy. On false the outputs are
// left unset.
bool Box::OrderedChildren(const Rect& area, const std::vector<Control*>** children, size_t* first, size_t* end) {
    if (items_.size() < kIndexedPainting) return false;
    Indexes& indexes = GetIndexes();
    if (indexes.paint_order == Order::kUnknown || indexes.paint_generation != LayoutGeneration())
        IndexForPainting();
    if (indexes.paint_order == Order::kNone) return false;
    const bool vertical = indexes.paint_order == Order::kVertical;
    const int32_t from = vertical ? area.top : area.left;
    const int32_t to = vertical ? area.bottom : area.right;
    const std::vector<Control*>& index = indexes.paint_index;
    auto a = std::partition_point(index.begin(), index.end(), [&](Control* c) {
        const Rect r = c->GetPos();
        return (vertical ? r.bottom : r.right) <= from;
    });
    // The second search can start at `a` because the leading edges never go back either. `b` is
    // the first child starting at or after the area's end, so it stays outside the range.
    auto b = std::partition_point(a, index.end(), [&](Control* c) {
        const Rect r = c->GetPos();
        return (vertical ? r.top : r.left) < to;
    });
    *children = &index;
    *first = static_cast<size_t>(a - index.begin());
    *end = static_cast<size_t>(b - index.begin());
    return true;
}

// The size is read anew on each turn, since painting may change the list, and the flag is tested
// before the next read.
void Box::PaintChildrenFrom(const std::function<void(Control*)>& paint, size_t first) {
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    for (size_t i = first; i < items_.size(); ++i) {
        Control* child = items_[i];
        if (child->IsVisible()) paint(child);
        if (alive.expired()) return;
    }
}

// The box's own images are handled first, then the children's; nested boxes repeat this for their
// subtrees.
void Box::LoadImages() {
    Control::LoadImages();
    for (Control* child : items_) child->LoadImages();
}

void Box::UnloadBkImage() {
    Control::UnloadBkImage();
    for (Control* child : items_) child->UnloadBkImage();
}

void Box::ClearImageCache() {
    Control::ClearImageCache();
    for (Control* child : items_) child->ClearImageCache();
}

}  // namespace ui
