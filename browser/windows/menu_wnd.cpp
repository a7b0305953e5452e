/*
 * Shows a skinned popup menu and reports the chosen row to the window above it. ShowAt creates the
 * window, and CreateControl supplies the skin's menu rows. A completed click reaches a row's
 * ButtonUp, which posts the name through PostMenuClick and then closes the menu; losing the focus
 * or pressing Escape closes it with nothing posted.
 */
#include "browser/windows/menu_wnd.h"

#include <memory>

#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"

namespace vux_comp {

// The unique_ptr keeps the copy until the post succeeds, because the queued message carries only a
// bare address and the caller's string may be gone when it is read.
bool PostMenuClick(platform::WindowHandle to, const std::u16string& name) {
    auto text = std::make_unique<std::u16string>(name);
    if (!platform::PostMessage(to, UM_MENU_CLICK, reinterpret_cast<platform::WParam>(text.get()), 0))
        return false;
    text.release();  // the receiver's now
    return true;
}

CMenuElementUI::CMenuElementUI() { SetMouseChildEnabled(false); }

bool CMenuElementUI::ButtonUp(ui::EventArgs* args) {
    const bool chosen = ui::ListContainerElement::ButtonUp(args);
    ui::Window* window = GetWindow();
    if (!chosen || !window || !platform::IsWindow(window->GetHWND())) return chosen;
    // Posted before Close, while the row's name can still be read; a menu without a parent just
    // closes.
    if (const platform::WindowHandle owner = platform::GetParent(window->GetHWND()))
        PostMenuClick(owner, args && args->sender ? args->sender->GetName() : GetName());
    window->Close(1);
    return chosen;
}

CMenuWnd::CMenuWnd(platform::WindowHandle owner) : owner_(owner) {}

ui::Control* CMenuWnd::CreateControl(const std::u16string& class_name) {
    if (class_name == u"MenuElement") return new CMenuElementUI;
    return nullptr;
}

platform::LResult CMenuWnd::HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    if (message == platform::WM_KILLFOCUS) {
        Close(1);
        return 0;
    }
    if (message == platform::WM_KEYDOWN && wparam == static_cast<platform::WParam>(platform::VK_ESCAPE)) Close(1);
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

void CMenuWnd::ShowAt(const std::u16string& skin_file, int32_t, int32_t x, int32_t y, int32_t, int32_t) {
    x_ = x;
    y_ = y;
    // Set before Create, which loads the skin that GetSkinFile names.
    skin_file_ = skin_file;
    const platform::WindowHandle hwnd = Create(owner_, u"VUX_UI_MENU_WINDOW", platform::WS_POPUP,
                                               platform::WS_EX_TOOLWINDOW | platform::WS_EX_TOPMOST, true, ui::Rect());
    // A failed creation has already deleted this object.
    if (!hwnd) return;
    // Climbs to the outermost parent; without one, the menu itself gets the message.
    platform::WindowHandle top = hwnd;
    while (const platform::WindowHandle parent = platform::GetParent(top)) top = parent;
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    platform::SetWindowPos(hwnd, platform::HWND_TOP, x_, y_, 0, 0, platform::SWP_NOSIZE);
    platform::SendMessage(top, platform::WM_NCACTIVATE, 1, 0);
}

}  // namespace vux_comp
