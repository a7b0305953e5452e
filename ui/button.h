#pragma once
// A label that clicks: `Click` on activation (mouse release inside, or Space/Enter while
// focused and keyboard-enabled), and a `Menu` event for context-menu requests when it uses one.
// `Button` over the plain control, `ButtonBox` over the box.

#include "ui/label.h"

namespace ui {

template <typename T>
class ButtonTemplate : public LabelTemplate<T> {
public:
    static constexpr uint32_t kButtonStyle = LabelTemplate<T>::kDefaultStyle | DT_CENTER | DT_VCENTER;

    ButtonTemplate() { this->text_style_ = kButtonStyle; }

    bool IsTabStop() const override { return this->IsKeyboardEnabled() && this->IsEnabled(); }

    void Activate() override {
        if (!this->CanActivate()) return;
        Window* window = this->GetWindow();
        if (!window) return;
        this->SendEvent(EventKind::Click, 0, 0, 0, 0.0f, window->GetLastMousePos());
    }

    void HandleEvent(EventArgs* args) override {
        if (IsMouseEvent(args->kind) && !this->IsMouseEnabled()) {
            if (PlaceHolder* parent = this->GetParent(); parent && parent->AsControl())
                parent->AsControl()->DispatchEvent(args);
            return;
        }
        if (args->kind == EventKind::KeyDown && this->IsKeyboardEnabled() &&
            (args->key == u' ' || args->key == u'\r')) {
            this->Activate();
            return;
        }
        if (args->kind == EventKind::ContextMenuRequest) {
            // Swallowed either way: a button's right click never reaches its parent.
            if (this->IsContextMenuUsed()) this->SendEvent(EventKind::Menu, args->wparam, args->lparam);
            return;
        }
        T::HandleEvent(args);
    }
};

using Button = ButtonTemplate<Control>;
using ButtonBox = ButtonTemplate<Box>;

extern template class ButtonTemplate<Control>;
extern template class ButtonTemplate<Box>;

}  // namespace ui
