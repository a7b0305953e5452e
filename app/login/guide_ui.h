#pragma once
// The first-run guide: a window drawn from its skin only, eight pages in the tab box "guid-tab"
// with "next" and "skip". "next" or Tab shows the following page, the eighth advance closes the
// guide, "skip" or Esc closes it at once. The step is process-wide and starts again at the first
// page when a guide object goes away.
//
//   auto* guide = new GuidUI();
//   guide->Create(main_hwnd, u"GuidUI", platform::WS_CHILD, 0, false);
//   guide->Show(true, true);
//
// UI thread only.

#include <string>

#include "app/shell/skinned_shadow_window.h"
#include "ui/control_ref.h"
#include "ui/tab_box.h"

namespace ui {
class TabBox;
}

class GuidUI : public shell::SkinnedShadowWindow {
public:
    static constexpr const char16_t* kClassName = u"GuidUI";

    GuidUI() : SkinnedShadowWindow(kClassName, u"guideui", u"guide.xml") {}
    ~GuidUI() override;

    void InitWindow() override;
    LResult OnKeyDown(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;
    LResult OnMouseMove(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;

    ui::TabBox* tab_box() const { return tab_.get(); }

private:
    bool OnClicked(ui::EventArgs* args);
    void Advance();

    ui::ControlRef<ui::TabBox> tab_;
};
