#pragma once
// A control held by a window that did not make it (one found by name in its skin): the pointer
// together with the control's weak flag, so that a control a list deleted (a skin may place it
// inside a list the program empties) reads as null instead of dangling.
//
//   ui::ControlRef<ui::Option> expand(dynamic_cast<ui::Option*>(window->FindControl(u"opt_expand")));
//   if (ui::Option* option = expand.get()) option->IsSelected();
//
// Thread: the UI thread (the control's own).

#include <memory>

#include "base/weak_callback.h"

namespace ui {

template <typename T>
class ControlRef {
public:
    ControlRef() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): taking a found control is the common case.
    ControlRef(T* control) : control_(control) {
        if (control) alive_ = control->GetWeakFlag();
    }

    // The control, or null when there was none or it has been deleted since.
    T* get() const { return alive_.expired() ? nullptr : control_; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    void reset() { *this = ControlRef(); }

private:
    T* control_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> alive_;
};

}  // namespace ui
