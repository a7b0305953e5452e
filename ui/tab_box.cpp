/*
 * Shows one child page at a time and adjusts selected_index_ as pages are added, removed and
 * chosen. Pages that lose out stay children, with no mouse input and alpha 0. Without fade_switch_
 * they are also made invisible through SetFadeVisible; with it that step is left out, and
 * SelectItem slides the old page out and the new one in. OnSlideOutDone then shuts off the page
 * that left.
 */
#include "ui/tab_box.h"

#include "ui/animation.h"
#include "ui/attribute_values.h"
#include "ui/window.h"

namespace ui {

namespace {

constexpr double kSlideSpeedUpFactor = 0.015;

}  // namespace

void TabBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"selectedid") {
        // Only stores the index and switches no page; Add compares each new page with it, so it
        // has to be set before the pages are added.
        selected_index_ = AttributeValue::ToInt(value);
    } else if (name == u"fadeswitch") {
        fade_switch_ = value == u"true";
    } else {
        Box::SetAttribute(name, value);
    }
}

void TabBox::MakeUnusable(Control* page) {
    page->SetMouseEnabled(false);
    if (Box* box = dynamic_cast<Box*>(page)) box->SetMouseChildEnabled(false);
    page->SetAlpha(0);
    page->Invalidate();
}

void TabBox::HidePage(Control* page) {
    if (!fade_switch_) page->SetFadeVisible(false);
    MakeUnusable(page);
}

void TabBox::ShowPage(Control* page) {
    page->SetMouseEnabled(true);
    if (Box* box = dynamic_cast<Box*>(page)) box->SetMouseChildEnabled(true);
    page->SetAlpha(255);
    page->Invalidate();
}

bool TabBox::Add(Control* child) {
    if (!Box::Add(child)) return false;
    const int index = GetItemIndex(child);
    if (selected_index_ == -1 && child->IsVisible()) selected_index_ = index;
    // With selectedid 1, pages 0 and 2 are hidden as they come and page 1, if visible, is left as
    // it is.
    if (index == selected_index_ && child->IsVisible()) return true;
    HidePage(child);
    return true;
}

bool TabBox::AddAt(Control* child, size_t index) {
    if (!Box::AddAt(child, index)) return false;
    const int at = GetItemIndex(child);
    if (selected_index_ == -1 && child->IsVisible()) {
        selected_index_ = at;
        return true;
    }
    HidePage(child);
    // An insertion at or before the selection moves it: with page 2 selected, a page put at 1
    // makes it 3.
    if (at <= selected_index_) ++selected_index_;
    return true;
}

bool TabBox::Remove(Control* child) {
    const int index = GetItemIndex(child);
    if (!Box::Remove(child)) return false;
    if (index == selected_index_) {
        if (GetCount() == 0) {
            selected_index_ = -1;
        } else {
            // The first page takes over, and no Select event is sent from here.
            selected_index_ = 0;
            Control* first = GetItemAt(0);
            if (!fade_switch_) first->SetFadeVisible(true);
            ShowPage(first);
        }
        ArrangeAncestor();
    } else if (index < selected_index_) {
        --selected_index_;
    }
    return true;
}

bool TabBox::RemoveAt(size_t index) {
    Control* child = GetItemAt(index);
    return child ? Remove(child) : false;
}

void TabBox::RemoveAll() {
    selected_index_ = -1;
    Box::RemoveAll();
    ArrangeAncestor();
}

void TabBox::Slide(Control* page, int32_t start, int32_t end, bool leaving, int index) {
    AnimationPlayer* player = page->GetAnimator().SetFadeInOutX(true, true);
    if (!player) return;
    player->SetStartValue(start);
    player->SetEndValue(end);
    player->SetSpeedUpFactor(kSlideSpeedUpFactor);
    // The leaving page must stay opaque while it slides, so MakeUnusable, which sets alpha 0,
    // waits for the end.
    if (leaving) player->SetCompleteCallback(ToWeakCallback([this, index] { OnSlideOutDone(index); }));
    player->Start();
}

void TabBox::OnSlideOutDone(int index) {
    // The page left may since have become the selection again.
    if (index == selected_index_) return;
    if (Control* page = GetItemAt(static_cast<size_t>(index))) MakeUnusable(page);
}

bool TabBox::SelectItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    if (index == selected_index_) return true;
    const int old = selected_index_;
    // Set before the loop, so that a handler or slide callback running during it sees the new
    // selection.
    selected_index_ = index;
    const int32_t width = GetPos().GetWidth();
    // Hiding a page takes the focus from it: a focus-loss handler may destroy the tab box.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    for (int i = 0; !alive.expired() && i < GetCount(); ++i) {
        Control* page = GetItemAt(static_cast<size_t>(i));
        if (i == index) {
            ShowPage(page);
            // When sliding from page 0 to 2 at width 300, the new page runs from -300 to 0 and the
            // old one from 0 to 300; going back, the signs turn.
            if (!fade_switch_) page->SetFadeVisible(true);
            else Slide(page, index < old ? width : -width, 0, false, i);
        } else if (i == old) {
            if (!fade_switch_) {
                MakeUnusable(page);
                page->SetFadeVisible(false);
            } else {
                Slide(page, 0, index < old ? -width : width, true, i);
            }
        } else {
            MakeUnusable(page);
            if (!fade_switch_) page->SetFadeVisible(false);
        }
    }
    // Still true, as the selection was changed, but no member may be read any more.
    if (alive.expired()) return true;
    if (Window* window = GetWindow()) {
        window->MoveFocusByTab(true);
        if (alive.expired()) return true;
        SendEvent(EventKind::Select, static_cast<platform::WParam>(index), static_cast<platform::LParam>(old));
    }
    return true;
}

}  // namespace ui
