/*
 * Shows a long list through a few reused rows: scrolling or resizing leads to ReArrangeChild,
 * which moves the rows to the items in view and has the provider fill them. The rows in items_ are
 * given rising items in order, so the first and last row bound what is covered, and NeedReArrange
 * relies on that. Calls out of the list can change or destroy it, so weak flags are checked on the
 * scrolling and placing paths. InitElement sets the pool size that Refresh later fills up to.
 */
#include "ui/virtual_list_box.h"

#include <algorithm>
#include <string>

#include "platform/trace.h"
#include "platform/window/keys.h"

namespace ui {

VirtualListBox::VirtualListBox(Layout* layout) : ListBox(layout ? layout : new VirtualLayout()) {}

int VirtualListBox::ItemCount() const {
    if (!provider_) return 0;
    return std::max(provider_->GetElementCount(), 0);
}

void VirtualListBox::Fill(Control* row, int index) {
    if (provider_ && row) provider_->FillElement(row, index);
}

void VirtualListBox::InitElement(int max_count) {
    max_element_count_ = std::max(max_count, 0);
    if (!provider_) return;
    const int count = std::min(max_element_count_, ItemCount());
    for (int i = 0; i < count && provider_; ++i) {
        Control* row = provider_->CreateElement();
        if (!row || !Add(row)) continue;
        Fill(row, i);
    }
}

void VirtualListBox::Refresh() {
    const int n = GetCount();
    const int total = ItemCount();
    // With 20 rows and 15 items left, five rows go from the front; which ones does not matter,
    // since the remaining rows are filled again.
    for (int i = total; i < n; ++i) RemoveItemAt(0);
    const int wanted = std::min(total, max_element_count_);
    while (provider_ && GetCount() < wanted) {
        Control* row = provider_->CreateElement();
        // A row that cannot be made or added ends the loop, as the count might otherwise never
        // reach the wanted one.
        if (!row || !Add(row)) break;
    }
    if (total > 0 && ArrangesVirtually()) {
        ReArrangeChild(true);
        Arrange();
        return;
    }
    if (n == max_element_count_) layout_->ArrangeChild(items_, GetContentRect());
    // The count may have moved under the provider's calls: never fill beyond it.
    const int limit = std::min(GetCount(), ItemCount());
    for (int i = 0; i < limit; ++i) Fill(GetItemAt(static_cast<size_t>(i)), i);
}

std::pair<bool, int> VirtualListBox::NeedReArrange() {
    if (!arranged_once_) {
        arranged_once_ = true;
        return {true, -1};
    }
    if (items_.empty() || !IsVirtual() || pos_.GetHeight() <= 0) return {false, -1};
    const int64_t y = GetScrollPos().y;
    if (y >= last_scroll_y_) {
        // Rows keep unscrolled positions. With a last row ending at 400, a view bottom of 300 and
        // y at 120, the result is -20: the view has passed the last row.
        if (int64_t{items_.back()->GetPos().bottom} - pos_.bottom - y < 0) return {true, 1};
    } else if (y < int64_t{items_.front()->GetPos().top} - pos_.top) {
        return {true, -1};
    }
    return {false, -1};
}

void VirtualListBox::ReArrangeChild(bool force) {
    int direction = -1;
    if (!force) {
        const auto [needed, way] = NeedReArrange();
        if (!needed) return;
        direction = way;
    }
    // No height, no slots: the rows stay where the column layout put them.
    if (element_height_ <= 0 || items_.empty()) return;
    const int count = ItemCount();
    const int64_t height = element_height_;
    const int64_t top_index = GetScrollPos().y / height;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const auto place = [&](Control* row, int64_t item) {
        const int64_t top = int64_t{pos_.top} + item * height;
        row->SetPos(Rect(pos_.left, Clamp32(top), pos_.right, Clamp32(top + height)));
        if (alive.expired()) return false;
        // Slots outside the data are still placed but not filled, because the provider is only
        // asked for indexes from 0 to count - 1.
        if (item >= 0 && item < count) Fill(row, static_cast<int>(item));
        return !alive.expired();
    };
    // A copy: a provider may change the rows while they are filled.
    const std::vector<Control*> rows = items_;
    const int64_t n = static_cast<int64_t>(rows.size());
    if (direction == 1) {
        for (int64_t i = 0; i < n; ++i)
            if (!place(rows[static_cast<size_t>(i)], top_index + i)) return;
        return;
    }
    const int64_t visible = pos_.GetHeight() / height;
    // With 20 rows, a view 300 high and rows of 30, 10 fit and k is 9. At top item 50 the pool
    // covers items 41 to 60, so a short scroll up finds its rows already in place.
    int64_t k = n - visible - 1;
    if (k < 0) {
        if (!small_pool_logged_) {
            small_pool_logged_ = true;
            platform::Trace("virtual list: a pool of " + std::to_string(n) + " rows is not larger than the " +
                            std::to_string(visible) + " rows in view\n");
        }
        k = 0;
    }
    for (int64_t i = 0; i < n; ++i)
        if (!place(rows[static_cast<size_t>(i)], top_index - k + i)) return;
}

void VirtualListBox::SetScrollPos(Point pos) {
    // The old offset is stored before the base call moves the view; NeedReArrange compares the two
    // to tell down from up.
    last_scroll_y_ = GetVerticalScrollBar() ? GetScrollPos().y : 0;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    ListBox::SetScrollPos(pos);
    if (alive.expired()) return;
    if (ArrangesVirtually()) ReArrangeChild(false);
}

void VirtualListBox::SetPos(Rect pos) {
    const Rect old = pos_;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    ListBox::SetPos(pos);
    if (alive.expired()) return;
    if (pos_ != old && ArrangesVirtually()) ReArrangeChild(true);
}

void VirtualListBox::RemoveAll() {
    ListBox::RemoveAll();
    if (ScrollBar* bar = GetVerticalScrollBar(); bar && bar->GetScrollValue() != 0) {
        bar->SetScrollPos(0);
        bar->Arrange();
    }
    last_scroll_y_ = 0;
    // NeedReArrange will then answer yes once more, whatever the scroll offset is.
    arranged_once_ = false;
}

void VirtualListBox::HandleEvent(EventArgs* args) {
    if (!IsMouseEvent(args->kind) || IsMouseEnabled()) {
        if (args->kind == EventKind::KeyDown) {
            switch (args->key) {
            case platform::VK_END:
                if (GetVerticalScrollBar()) SetScrollPos(Point{GetScrollPos().x, GetScrollRange().cy});
                return;
            case platform::VK_HOME:
                SetScrollPos(Point{GetScrollPos().x, 0});
                return;
            case platform::VK_UP:
            case platform::VK_DOWN:
                OnKeyDown(args->key);
                return;
            default:
                break;
            }
        } else if (args->kind == EventKind::KeyUp &&
                   (args->key == platform::VK_UP || args->key == platform::VK_DOWN)) {
            OnKeyUp(args->key);
            return;
        }
    }
    ListBox::HandleEvent(args);
}

Size VirtualLayout::ArrangeChild(const std::vector<Control*>& items, Rect rect) {
    auto* list = dynamic_cast<VirtualListBox*>(owner_);
    if (!list || !list->ArrangesVirtually()) return VLayout::ArrangeChild(items, rect);
    // The product is taken in 64 bits: 100 million items of 30 pixels make 3,000,000,000, more
    // than an int32_t holds, and Clamp32 brings it into range.
    const int64_t height = int64_t{list->ItemCount()} * list->GetElementHeight();
    list->ReArrangeChild(false);
    return Size{rect.GetWidth(), Clamp32(height)};
}

}  // namespace ui
