/*
 * Keeps at most one row of a scrollable list selected, and keeps the selected index and each row's
 * own index in step with the child list as rows come, go and move. Keys, the wheel and the rows
 * themselves all change the selection through SelectItem, which unselects the old row, selects the
 * new one, scrolls it into view and then notifies the window. A row passes its stored index to its
 * owner, so that index has to match its place in the list. Handlers may destroy the list or a row
 * during these calls, hence the weak flags tested after them.
 */
#include "ui/list_box.h"

#include <algorithm>

#include "platform/tick_source.h"
#include "platform/window/keys.h"
#include "platform/window/window.h"
#include "ui/window.h"

namespace ui {

namespace {

// Gives null for a null pointer and for children that are not rows. Such children may sit in the
// list but cannot be selected.
ListContainerElement* AsRow(Control* control) { return dynamic_cast<ListContainerElement*>(control); }

}  // namespace

ListBox::ListBox(Layout* layout) : ScrollableBox(layout) {}

// ---- selection ---------------------------------------------------------------------------------------

bool ListBox::SelectItem(int index, bool take_focus, bool notify) {
    // Taken before any handler can run; once it has expired, no member may be touched.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const int old = cur_sel_;
    if (cur_sel_ >= 0) {
        ListContainerElement* row = AsRow(GetItemAt(static_cast<size_t>(cur_sel_)));
        // Cleared before the row is told, so a handler that asks during the call finds no
        // selection instead of the row being left.
        cur_sel_ = -1;
        if (row) {
            row->SetSelectedDirect(false, notify);
            if (alive.expired()) return false;
        }
    }
    // A negative index clears the selection and still returns false. A missing, hidden or disabled
    // row below does the same, as the old row has already been unselected.
    if (index < 0) return false;
    ListContainerElement* row = AsRow(GetItemAt(static_cast<size_t>(index)));
    if (!row || !row->IsVisible() || !row->IsEnabled()) return false;
    cur_sel_ = index;
    const std::weak_ptr<vbase::WeakFlag> row_alive = row->GetWeakFlag();
    row->SetSelectedDirect(true, notify);
    if (alive.expired()) return false;
    // A handler may have moved the selection on or taken the row away.
    if (row_alive.expired() || cur_sel_ != index || GetItemAt(static_cast<size_t>(index)) != row) return false;
    EnsureVisible(row->GetPos());
    if (alive.expired() || row_alive.expired()) return false;
    if (take_focus) {
        row->SetFocus();
        if (alive.expired()) return false;
    }
    // Sent last, when selection, scrolling and focus are settled. The old index is the one from
    // entry, so it is -1 if nothing was selected and equals `index` when the same row is chosen
    // again.
    if (notify)
        if (Window* window = GetWindow())
            window->NotifyControl(this, EventKind::Select, static_cast<platform::WParam>(index),
                                  static_cast<platform::LParam>(old));
    return true;
}

void ListBox::ForwardEvent(EventArgs* args) { DispatchEvent(args); }

void ListBox::StopScroll() { StopScrollAnimation(); }

void ListBox::EnsureVisible(const Rect& rect) {
    const Point scroll = GetScrollPos();
    // Row positions do not include scrolling, so the offset is subtracted to find where the row
    // appears now.
    const Rect r(rect.left - scroll.x, rect.top - scroll.y, rect.right - scroll.x, rect.bottom - scroll.y);
    const Rect padding = layout_->GetPadding();
    const auto sat = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Rect view(sat(int64_t{pos_.left} + padding.left), sat(int64_t{pos_.top} + padding.top),
              sat(int64_t{pos_.right} - padding.right), sat(int64_t{pos_.bottom} - padding.bottom));
    if (ScrollBar* bar = GetHorizontalScrollBar(); bar && bar->IsVisible()) {
        // The horizontal bar covers the bottom of the view; without this a row behind it would
        // pass as visible.
        view.bottom = sat(int64_t{view.bottom} - bar->GetFixedHeight());
    }
    if (r.left >= view.left && r.top >= view.top && r.right <= view.right && r.bottom <= view.bottom) {
        // Shown here: a list inside a row of another list asks that one too.
        if (ListContainerElement* row = dynamic_cast<ListContainerElement*>(GetParent()))
            if (IListOwner* outer = row->GetOwner()) outer->EnsureVisible(r);
        return;
    }
    // Scrolls no further than needed: with a view from 0 to 100 and a row at 120 to 150, `dy` is
    // 50. For a row larger than the view the later test wins, so its bottom or right edge is the
    // one brought in.
    int64_t dx = 0;
    if (r.left < view.left) dx = int64_t{r.left} - view.left;
    if (r.right > view.right) dx = int64_t{r.right} - view.right;
    int64_t dy = 0;
    if (r.top < view.top) dy = int64_t{r.top} - view.top;
    if (r.bottom > view.bottom) dy = int64_t{r.bottom} - view.bottom;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    SetScrollPos(Point{clamp(scroll.x + dx), clamp(scroll.y + dy)});
}

bool ListBox::ScrollItemToTop(Control* row) {
    if (!row || GetItemIndex(row) < 0 || GetScrollRange().cy == 0) return false;
    // The row's distance from the start of the content is itself the scroll position wanted. With
    // the list at 20, padding 5 and the row at 225, the list scrolls to 200.
    const int64_t d = int64_t{row->GetPos().top} - (int64_t{pos_.top} + layout_->GetPadding().top);
    if (d < 0) return false;
    SetScrollPos(Point{GetScrollPos().x, static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX))});
    return true;
}

bool ListBox::ScrollItemToTopByName(const std::u16string& name) {
    for (Control* child : items_) {
        // The first child with the name decides; a later one of the same name is not tried, even
        // if this scroll fails.
        if (child->GetName() == name) return ScrollItemToTop(child);
    }
    return false;
}

Control* ListBox::GetTopItem() {
    // The scroll offset is added here instead of being subtracted from every child. A row that
    // ends exactly on this edge still counts as the top one.
    const int64_t threshold = int64_t{pos_.top} + layout_->GetPadding().top + GetScrollPos().y;
    for (Control* child : items_) {
        if (!child->IsVisible() || child->IsFloat()) continue;
        if (child->GetPos().bottom >= threshold) return child;
    }
    return nullptr;
}

// ---- rows --------------------------------------------------------------------------------------------

void ListBox::Renumber(size_t from, size_t to) {
    // The range excludes `to`, and the end is cut to the list so callers may pass one past it.
    // Children that are not rows still use up a number, because the index is the place in the
    // list.
    to = std::min(to, items_.size());
    for (size_t i = from; i < to; ++i)
        if (ListContainerElement* row = AsRow(items_[i])) row->SetIndex(static_cast<int>(i));
}

bool ListBox::Add(Control* child) {
    if (!child) return false;
    if (ListContainerElement* row = AsRow(child)) {
        // Owner and index are set before the base class adds the child, so the row already knows
        // both if adding it triggers a call. The count before adding is the new row's index.
        row->SetOwner(this);
        row->SetIndex(GetCount());
    }
    return ScrollableBox::Add(child);
}

bool ListBox::AddAt(Control* child, size_t index) {
    if (!ScrollableBox::AddAt(child, index)) return false;
    if (ListContainerElement* row = AsRow(child)) row->SetOwner(this);
    Renumber(index, items_.size());
    // The same row stays selected: with row 3 selected, inserting at 2 or 3 makes it 4, while
    // inserting at 4 changes nothing.
    if (cur_sel_ >= 0 && static_cast<size_t>(cur_sel_) >= index) ++cur_sel_;
    return true;
}

bool ListBox::Remove(Control* child) {
    const int index = GetItemIndex(child);
    return index >= 0 && RemoveItemAt(index);
}

bool ListBox::RemoveAt(size_t index) {
    return index < items_.size() && RemoveItemAt(static_cast<int>(index));
}

bool ListBox::RemoveItemAt(int index) {
    if (index < 0) return false;
    Control* child = GetItemAt(static_cast<size_t>(index));
    // The base version must be named, because this class's Remove leads back to this method.
    if (!child || !ScrollableBox::Remove(child)) return false;
    Renumber(static_cast<size_t>(index), items_.size());
    if (index == cur_sel_) {
        // The row that took its place, else the nearest above, else the first; the row above is
        // told it is unselected first, and the event names it as the old selection.
        cur_sel_ = index - 1;
        // Nothing after this call touches a member, since a handler of the new selection may
        // destroy the list.
        SelectItem(FindSelectable(index, false), false, true);
    } else if (index < cur_sel_) {
        // Only the number changes: with row 5 selected, removing row 2 leaves the same row
        // selected as 4, so no event is sent.
        --cur_sel_;
    }
    return true;
}

bool ListBox::SetItemIndex(Control* child, size_t new_index) {
    const int old = GetItemIndex(child);
    if (old < 0) return false;
    if (static_cast<size_t>(old) == new_index) return true;
    // The selected row is remembered by pointer across the move, and its index is looked up
    // afterwards.
    Control* selected = cur_sel_ >= 0 ? GetItemAt(static_cast<size_t>(cur_sel_)) : nullptr;
    if (!ScrollableBox::SetItemIndex(child, new_index)) return false;
    // Only rows between the two places change number: moving 5 to 2 renumbers 2 to 5.
    Renumber(std::min(static_cast<size_t>(old), new_index), std::max(static_cast<size_t>(old), new_index) + 1);
    if (selected) cur_sel_ = GetItemIndex(selected);
    return true;
}

void ListBox::RemoveAll() {
    // Reset before the rows go, so no index of a removed row is left behind. No Select event is
    // sent.
    cur_sel_ = -1;
    ScrollableBox::RemoveAll();
}

// ---- events and attributes ---------------------------------------------------------------------------

void ListBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"scrollselect") {
        scroll_select_ = value == u"true";
        return;
    }
    ScrollableBox::SetAttribute(name, value);
}

void ListBox::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    if (IsMouseEvent(kind) && !IsMouseEnabled()) {
        if (PlaceHolder* parent = GetParent(); parent && parent->AsControl()) {
            parent->AsControl()->DispatchEvent(args);
        } else {
            ScrollableBox::HandleEvent(args);
        }
        return;
    }
    // These lambdas may end in the list being destroyed, so each case returns straight after them.
    const auto up = [this] { SelectItem(FindSelectable(cur_sel_ - 1, false), true, true); };
    const auto down = [this] { SelectItem(FindSelectable(cur_sel_ + 1, true), true, true); };
    switch (kind) {
    case EventKind::KeyDown:
        switch (args->key) {
        case platform::VK_END:
            // The last selectable row, as Home reaches the first.
            SelectItem(FindSelectable(GetCount() - 1, false), true, true);
            return;
        case platform::VK_HOME:
            SelectItem(FindSelectable(0, false), true, true);
            return;
        case platform::VK_UP:
            up();
            return;
        case platform::VK_DOWN:
            down();
            return;
        default:
            break;
        }
        break;
    case EventKind::ButtonDown:
    case EventKind::ButtonUp:
        return;
    case EventKind::ScrollWheel:
        if (scroll_select_) {
            // The cast makes a backward turn negative; read as unsigned it would look like a large
            // forward one.
            static_cast<intptr_t>(args->wparam) > 0 ? up() : down();
            return;
        }
        break;
    default:
        break;
    }
    ScrollableBox::HandleEvent(args);
}

void ListBox::ButtonDown(EventArgs*) {
    if (IsEnabled()) {
        state_ = ControlState::Pushed;
        SetMouseDown(true);
        Invalidate();
    }
    // Runs for a disabled list too, so a press stops a moving list in either state.
    StopScroll();
}

// ---- the row -----------------------------------------------------------------------------------------

ListContainerElement::ListContainerElement() {
    text_style_ = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS;
    receive_pointer_ = false;
}

void ListContainerElement::Selected(bool select, bool notify) {
    if (!owner_) {
        OptionTemplate<Box>::Selected(select, notify);
        return;
    }
    // The row does not mark itself: the owner first unselects the old row and then calls back with
    // SetSelectedDirect. In a list, a request to unselect is ignored, as is one on a disabled row.
    if (IsEnabled() && select) owner_->SelectItem(index_, false, notify);
}

void ListContainerElement::SetFadeVisible(bool visible) {
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    OptionTemplate<Box>::SetFadeVisible(visible);
    if (alive.expired()) return;
    if (!IsVisible() && selected_) {
        // Handlers hear that the hidden row is no longer selected.
        SetSelectedDirect(false, true);
        if (alive.expired()) return;
        // Clears the owner's index as well, which would otherwise still point at the hidden row.
        if (owner_) owner_->SelectItem(-1, false, true);
    }
}

void ListContainerElement::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    if (IsMouseEvent(kind) && !IsMouseEnabled()) {
        if (owner_) {
            owner_->ForwardEvent(args);
        } else {
            Control::HandleEvent(args);
        }
        return;
    }
    Window* window = GetWindow();
    // Turns the raw double click into a DoubleClick sent to the row itself. The new kind does not
    // match this test, so it is not converted again.
    if (kind == EventKind::RawDoubleClick && CanActivate()) {
        EventArgs event;
        event.kind = EventKind::DoubleClick;
        event.sender = this;
        event.timestamp = platform::TickCount32();
        if (window) event.mouse_point = window->GetLastMousePos();
        DispatchEvent(&event);
        return;
    }
    if (kind == EventKind::KeyDown && args->key == platform::VK_RETURN && IsEnabled() && CanActivate()) {
        if (window) window->NotifyControl(this, EventKind::Return);
        return;
    }
    if (kind == EventKind::ContextMenuRequest && IsEnabled()) {
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        // The row is selected before the menu event goes out, so a menu handler can act on the
        // selection. Either step may destroy the row, so its flag is tested after both.
        Selected(true, true);
        if (alive.expired()) return;
        if (window) window->NotifyControl(this, EventKind::Menu);
        if (alive.expired()) return;
        Invalidate();
        return;
    }
    OptionTemplate<Box>::HandleEvent(args);
}

}  // namespace ui
