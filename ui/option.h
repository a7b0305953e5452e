#pragma once
// A check box in a named group of its window: selecting one deselects the others. Every
// activation raises Click and Select, also on a selected option (the user asked for it); setting
// the state an option already has raises nothing, so skin events that select each other's options
// settle instead of feeding one another. `Option` over the plain control, `OptionBox` over the box
// (the base of list rows).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ui/check_box.h"

namespace ui {

// What a group member is asked when another member is selected.
class OptionGroupMember {
public:
    virtual ~OptionGroupMember() = default;
    virtual void DeselectAsGroupMember(bool notify) = 0;
};

template <typename T>
class OptionTemplate : public CheckBoxTemplate<T>, public OptionGroupMember {
public:
    ~OptionTemplate() override {
        if (!group_.empty())
            if (Window* window = this->GetWindow()) window->LeaveOptionGroup(group_, this);
    }

    using T::SetWindow;
    void SetWindow(Window* window, PlaceHolder* parent, bool init) override {
        T::SetWindow(window, parent, init);
        if (init && !group_.empty() && window && window->JoinOptionGroup(group_, this))
            window->MarkOptionSelected(group_, this, this->selected_);
    }

    void Activate() override {
        const std::weak_ptr<vbase::WeakFlag> alive = this->GetWeakFlag();
        ButtonTemplate<T>::Activate();
        if (alive.expired()) return;
        if (!this->CanActivate()) return;
        // Through the virtual Selected: a list row selects through its list.
        activating_ = true;
        Selected(true, true);
        if (!alive.expired()) activating_ = false;
    }

    void Selected(bool select, bool notify = true) override { SetSelection(select, notify); }

    void DeselectAsGroupMember(bool notify) override { Selected(false, notify); }

    std::u16string GetGroup() const { return group_; }
    virtual void SetGroup(const std::u16string& name) {
        Window* window = this->GetWindow();
        if (name.empty()) {
            if (group_.empty()) return;
            if (window) window->LeaveOptionGroup(group_, this);
            group_.clear();
        } else {
            if (name == group_) return;
            if (!group_.empty() && window) window->LeaveOptionGroup(group_, this);
            group_ = name;
            if (window) window->JoinOptionGroup(group_, this);
        }
        Selected(this->selected_, true);
    }

    void SetAttribute(const std::u16string& name, const std::u16string& value) override {
        if (name == u"group") {
            SetGroup(value);
        } else {
            CheckBoxTemplate<T>::SetAttribute(name, value);
        }
    }

private:
    void SetSelection(bool select, bool notify) {
        // Only the selection the activation asked for, not those its handlers make.
        const bool activated = std::exchange(activating_, false);
        const bool changed = this->selected_ != select;
        this->selected_ = select;
        // A member whose state stays is not repainted: a selection in a large group repaints two,
        // also when the event's handlers select and deselect many members on the way. Asked
        // before the handlers run, so that a nested loop of theirs shows the new state.
        if (changed) this->RepaintAfterEvent();
        if (Window* window = this->GetWindow()) {
            if (!group_.empty()) window->MarkOptionSelected(group_, this, select);
            const std::weak_ptr<vbase::WeakFlag> alive = this->GetWeakFlag();
            if (!select) {
                if (changed) window->NotifyControl(this, EventKind::Unselect);
            } else {
                // Also when unchanged: a new group may hold another selected member.
                DeselectOthers(window, notify);
                if (alive.expired()) return;
                if (notify && (changed || activated)) window->NotifyControl(this, EventKind::Select);
            }
        }
    }

    void SettleRepaint() override {
        if (painted_selected_ == this->selected_) return;
        painted_selected_ = this->selected_;
        this->Invalidate();
    }

    void DeselectOthers(Window* window, bool notify) {
        if (group_.empty()) return;
        const std::vector<Control*>* selected = window->OptionGroupSelected(group_);
        if (!selected) return;
        // Only the members marked selected are asked, usually one: a selection costs the same
        // in a group of any size. A handler may deselect, remove or delete any of them (or
        // change the group): walk a copy, asking only those still marked.
        const std::u16string group = group_;
        const std::vector<Control*> snapshot = *selected;
        const std::weak_ptr<vbase::WeakFlag> alive = this->GetWeakFlag();
        for (Control* member : snapshot) {
            if (member == this || !window->IsOptionMarkedSelected(group, member)) continue;
            if (auto* option = dynamic_cast<OptionGroupMember*>(member)) option->DeselectAsGroupMember(notify);
            if (alive.expired()) return;
        }
    }

    std::u16string group_;
    bool activating_ = false;
    bool painted_selected_ = false;  // the selection last asked to be painted
};

using Option = OptionTemplate<Control>;
using OptionBox = OptionTemplate<Box>;

extern template class OptionTemplate<Control>;
extern template class OptionTemplate<Box>;

}  // namespace ui
