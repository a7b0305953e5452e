#pragma once
// A popup menu built from a skin, which tells the window that opened it which item was chosen
// with one posted UM_MENU_CLICK. It closes itself when it loses the focus, on Escape and after
// an item was chosen, and then frees itself.
//
//   auto* menu = new vux_comp::CMenuWnd(owner);          // never deleted by the caller
//   menu->ShowAt(u"tray_menu.xml", 0, x, y);              // skin "menu/tray_menu.xml"
//   ... owner's procedure:
//   case vux_comp::UM_MENU_CLICK: {
//       std::unique_ptr<std::u16string> name(reinterpret_cast<std::u16string*>(wparam));
//       ...
//   }
//
// On X11 the menu is a tool window kept above, transient for its owner, and the window layer
// gives it the keyboard focus and a pointer grab when shown, so a click elsewhere ends as
// WM_KILLFOCUS. WM_NCACTIVATE to the top owner has no X11 meaning; it is still sent so the
// owner's own handling of it (a skinned window keeps its caption look) runs as elsewhere.
//
// Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/list_box.h"
#include "ui/window_impl_base.h"

namespace vux_comp {

// wParam: a heap std::u16string with the item's name, owned by the receiver; lParam: 0.
inline constexpr uint32_t UM_MENU_CLICK = 0x0408;

// A menu item: a list row whose labels and icons never take the pointer themselves.
class CMenuElementUI : public ui::ListContainerElement {
public:
    CMenuElementUI();
    // True when the item was pressed and released inside it; then the owner is told and the
    // menu closes.
    bool ButtonUp(ui::EventArgs* args) override;
};

class CMenuWnd : public ui::WindowImplBase {
public:
    explicit CMenuWnd(platform::WindowHandle owner);

    std::u16string WindowClassName() const override { return u"MenuWnd"; }
    std::u16string GetSkinFolder() override { return u"menu"; }
    std::u16string GetSkinFile() override { return skin_file_; }
    // "MenuElement" makes a CMenuElementUI; every other name is the toolkit's.
    ui::Control* CreateControl(const std::u16string& class_name) override;
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override;

    // Creates the menu from "menu/<skin_file>" and shows it with its top-left corner exactly at
    // the screen point. When the skin does not load the object is already gone and nothing more
    // happens. `skin_type` and the last two arguments are not used.
    void ShowAt(const std::u16string& skin_file, int32_t skin_type, int32_t x, int32_t y, int32_t = 0,
                int32_t = 0);

private:
    platform::WindowHandle owner_;
    int32_t x_ = 0;
    int32_t y_ = 0;
    std::u16string skin_file_;
};

// Posts UM_MENU_CLICK with a heap copy of `name` to `to`; the copy is freed at once when the post
// fails (the receiver is gone). False then.
bool PostMenuClick(platform::WindowHandle to, const std::u16string& name);

}  // namespace vux_comp
