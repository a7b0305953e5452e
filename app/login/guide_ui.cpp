/*
 * Takes clicks bubbled up to the root and key presses, and turns both into Advance or Close.
 * login::GuideSteps holds the step outside the window object, which is why the destructor resets
 * it.
 */
#include "app/login/guide_ui.h"

#include "app/login/login_rules.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/tab_box.h"

GuidUI::~GuidUI() { login::GuideSteps::Reset(); }

void GuidUI::InitWindow() {
    // A skin without the tab box leaves the guide without pages; nothing missing is used.
    tab_ = dynamic_cast<ui::TabBox*>(FindControl(u"guid-tab"));
    if (ui::Box* root = GetRoot())
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClicked(a); }));
    ActivateWindow();
}

bool GuidUI::OnClicked(ui::EventArgs* args) {
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    if (name == u"next")
        Advance();
    else if (name == u"skip")
        Close(1);
    return true;
}

void GuidUI::Advance() {
    const login::GuideSteps::Advance step = login::GuideSteps::Next();
    // Next() has already run, so without a tab box the step still moves on and can still close the
    // window.
    if (ui::TabBox* tab = tab_.get()) {
        // The page changes at once, without the slide.
        tab->SetFadeSwitch(false);
        tab->SelectItem(step.select);
    }
    if (step.close) Close(1);
}

platform::LResult GuidUI::OnKeyDown(uint32_t, WParam wparam, LParam, bool& handled) {
    handled = true;
    switch (login::GuideKeyAction(static_cast<uint32_t>(wparam))) {
    case login::GuideKey::kClose: Close(1); return 1;
    case login::GuideKey::kAdvance: Advance(); return 1;
    case login::GuideKey::kNothing: break;
    }
    // Keys without a guide action stay marked handled and are not passed to the base from here.
    return static_cast<LResult>(wparam);
}

platform::LResult GuidUI::OnMouseMove(uint32_t message, WParam wparam, LParam lparam, bool& handled) {
    // Only a move that finds another window in front goes on to the base; the rest end here.
    if (platform::GetForegroundWindow() != hwnd_) {
        platform::SetFocus(hwnd_);
        ActivateWindow();
        return WindowImplBase::OnMouseMove(message, wparam, lparam, handled);
    }
    handled = true;
    return 1;
}
