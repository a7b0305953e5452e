/*
 * Binds a control tree to a window and keeps the tables its controls look things up in. A new root
 * or subtree is first bound through SetWindow and then has its names entered, while removed
 * controls are unbound at once but only queued for deletion, with a posted message to trigger it.
 * Focus changes go out as events whose handlers may delete controls or move the focus again, so
 * the state is checked again between them. Option groups track their members and the selected
 * ones, with counters that let callers notice changes.
 */
#include "ui/window.h"

#include <algorithm>

#include "platform/tick_source.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/markup_builder.h"
#include "ui/skin_registry.h"
#include "ui/touch_api.h"

namespace ui {

namespace {

// Only A to Z are folded; any other letter, such as one with an accent, must match exactly.
char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

}  // namespace

Window::Window() = default;

Window::~Window() {
    // The tree's controls still tell the window they die; the tables are alive until the end.
    std::vector<Control*> queued;
    // The list is emptied before the deletes, so a destructor that queues a control cannot disturb
    // the vector being walked.
    queued.swap(delayed_deletion_);
    for (Control* control : queued) delete control;
    delete root_;
    root_ = nullptr;
    class_attributes_.clear();
    option_groups_.clear();
    if (tooltip_made_ && platform::IsWindow(hwnd_)) platform::HideTooltip(hwnd_);
    close_flag_.Cancel();
    names_.clear();
    filters_.clear();
    window_handlers_.clear();
    render_context_.reset();
}

void Window::Init(platform::WindowHandle hwnd) {
    hwnd_ = hwnd;
    layered_paint_posted_ = false;
    render_context_ = SkinRegistry::CreateRenderContext();
    TouchApi::RegisterTouchWindow(hwnd);
}

bool Window::SetRoot(Box* root) {
    // Focus goes first, while the old root is still bound, so the focused control gets its
    // FocusLost in a tree that is still whole.
    SetFocusControl(nullptr);
    key_target_ = hover_candidate_ = hover_ = pushed_ = nullptr;
    if (root_) {
        root_->SetWindow(this, nullptr, false);
        // Deletion is put off because the call may come from a handler of a control in the old
        // tree. Without a native window nothing is posted, and the queue waits for the destructor.
        delayed_deletion_.push_back(root_);
        if (hwnd_) platform::PostMessage(hwnd_, kMsgDeleteLater, 0, 0);
    }
    root_ = root;
    layout_pending_ = true;
    first_layout_ = true;
    if (!root) return false;
    MarkupBuilder::BuildSession session;
    root->SetWindow(this, root->GetParent(), true);
    InitControlNames(root);
    return true;
}

bool Window::AttachSubtree(Control* control, Box* parent) {
    if (!control) return false;
    PlaceHolder* owner = parent ? parent : control->GetParent();
    MarkupBuilder::BuildSession session;
    control->SetWindow(this, owner, true);
    InitControlNames(control);
    return true;
}

void Window::DeleteLater(Control* control) {
    if (!control) return;
    control->SetWindow(this, nullptr, false);
    delayed_deletion_.push_back(control);
    if (hwnd_) platform::PostMessage(hwnd_, kMsgDeleteLater, 0, 0);
}

void Window::SetResourcePath(const std::u16string& path) {
    resource_path_ = path;
    // A path of "skin" becomes "skin/", while one that already ends in either separator and an
    // empty one stay as they are.
    if (!resource_path_.empty() && resource_path_.back() != u'\\' && resource_path_.back() != u'/') {
        resource_path_.push_back(u'/');
    }
}

void Window::SetFocusControl(Control* control) {
    // The native window takes the keyboard focus first, even when the control turns out to be
    // hidden or disabled and is refused below.
    if (control && control != focus_ && hwnd_ && platform::GetFocus() != hwnd_) {
        platform::SetFocus(hwnd_);
    }
    if (control == focus_) return;
    if (Control* old = focus_) {
        EventArgs lost;
        lost.kind = EventKind::FocusLost;
        lost.sender = old;
        lost.timestamp = platform::TickCount32();
        // The FocusLost handler may delete the old control, so KillFocus is sent only if it
        // survived. focus_ is cleared only after that handler returns.
        std::weak_ptr<vbase::WeakFlag> alive = old->GetWeakFlag();
        old->DispatchEvent(&lost);
        focus_ = nullptr;
        if (!alive.expired()) NotifyControl(old, EventKind::KillFocus);
    }
    if (control && control->GetWindow() == this && control->IsVisible() && control->IsEnabled()) {
        focus_ = control;
        EventArgs gained;
        gained.kind = EventKind::FocusGained;
        gained.sender = control;
        gained.timestamp = platform::TickCount32();
        control->DispatchEvent(&gained);
        // A FocusGained handler may have moved the focus on, and then SetFocus would reach a
        // control that no longer has it.
        if (focus_ == control) NotifyControl(control, EventKind::SetFocus);
    }
}

bool Window::NotifyControl(Control* control, EventKind kind, platform::WParam wparam,
                           platform::LParam lparam) {
    EventArgs args;
    args.kind = kind;
    args.sender = control;
    args.timestamp = platform::TickCount32();
    args.mouse_point = last_mouse_point_;
    args.wparam = wparam;
    args.lparam = lparam;
    control->DispatchEvent(&args);
    return true;
}

void Window::ForgetControl(Control* control) {
    // The pointers are cleared without any event, since the control may already be in its
    // destructor.
    for (Control** p : {&key_target_, &hover_, &hover_candidate_, &pushed_, &focus_}) {
        if (*p == control) *p = nullptr;
    }
    const std::u16string name = control->GetName();
    if (!name.empty()) names_.erase(name);
}

Control* Window::FindControl(const std::u16string& name) const {
    auto it = names_.find(name);
    return it == names_.end() ? nullptr : it->second;
}

Control* Window::FindSubControl(Control* parent, const std::u16string& name) {
    if (!parent) parent = root_;
    if (!parent) return nullptr;
    return parent->FindControl(
        [&name](Control* c, void*) -> Control* {
            const std::u16string own = c->GetName();
            return !own.empty() && EqualsIgnoringCase(own, name) ? c : nullptr;
        },
        nullptr, UIFIND_ALL);
}

void Window::InitControlNames(Control* subtree) {
    if (!subtree) return;
    // The callback answers null for each control, so no match ends the search early and the whole
    // subtree is visited.
    subtree->FindControl(
        [this](Control* c, void*) -> Control* {
            const std::u16string name = c->GetName();
            if (!name.empty()) names_[name] = c;
            return nullptr;
        },
        nullptr, UIFIND_ALL);
}

std::u16string Window::GetClassAttributeList(const std::u16string& name) const {
    auto it = class_attributes_.find(name);
    return it == class_attributes_.end() ? std::u16string() : it->second;
}

void Window::AddClass(const std::u16string& name, const std::u16string& attributes) {
    class_attributes_[name] = attributes;
}

}  // namespace ui

namespace ui {

bool Window::JoinOptionGroup(const std::u16string& group, Control* control) {
    OptionGroup& entry = option_groups_[group];
    // The set answers the duplicate check without a walk and the vector keeps the join order; both
    // must change together.
    if (!entry.present.insert(control).second) return false;
    entry.members.push_back(control);
    ++option_group_changes_;
    return true;
}

const std::vector<Control*>* Window::OptionGroupMembers(const std::u16string& group) const {
    ++option_group_lookups_;
    auto it = option_groups_.find(group);
    // The pointer leads into the group itself: a join or leave can shift its entries, and the last
    // leave destroys the vector.
    return it == option_groups_.end() ? nullptr : &it->second.members;
}

void Window::LeaveOptionGroup(const std::u16string& group, Control* control) {
    auto it = option_groups_.find(group);
    if (it == option_groups_.end()) return;
    if (it->second.present.erase(control) == 0) return;
    std::erase(it->second.members, control);
    // The selected controls must stay a subset of the members, so a leaving control goes from both
    // lists.
    std::erase(it->second.selected, control);
    ++option_group_changes_;
    if (it->second.members.empty()) option_groups_.erase(it);
}

void Window::MarkOptionSelected(const std::u16string& group, Control* control, bool selected) {
    auto it = option_groups_.find(group);
    if (it == option_groups_.end() || !it->second.present.contains(control)) return;
    std::vector<Control*>& marked = it->second.selected;
    const auto at = std::find(marked.begin(), marked.end(), control);
    if (selected && at == marked.end()) marked.push_back(control);
    if (!selected && at != marked.end()) marked.erase(at);
}

const std::vector<Control*>* Window::OptionGroupSelected(const std::u16string& group) const {
    ++option_group_lookups_;
    auto it = option_groups_.find(group);
    return it == option_groups_.end() ? nullptr : &it->second.selected;
}

bool Window::IsOptionMarkedSelected(const std::u16string& group, Control* control) const {
    auto it = option_groups_.find(group);
    if (it == option_groups_.end()) return false;
    const std::vector<Control*>& marked = it->second.selected;
    return std::find(marked.begin(), marked.end(), control) != marked.end();
}

}  // namespace ui
