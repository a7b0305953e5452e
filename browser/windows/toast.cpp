#include "browser/windows/toast.h"

#include <algorithm>

#include "base/thread_registry.h"
#include "platform/window/desktop.h"
#include "platform/window/keys.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/rich_edit.h"

namespace vux_comp {

namespace {

constexpr uint32_t kToastStyle = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME |
                                 platform::WS_MINIMIZEBOX;

}  // namespace

uint32_t Toast::ClassStyle() const { return platform::CS_HREDRAW | platform::CS_VREDRAW | platform::CS_DBLCLKS; }

void Toast::ShowMessage(const std::u16string& text, platform::WindowHandle parent) {
    auto* toast = new Toast;
    // A failed creation has already deleted the object.
    if (!toast->Create(parent, u"", kToastStyle, 0, true, ui::Rect())) return;
    if (ui::RichEdit* content = toast->content_) {
        content->SetText(text);
        const ui::Size natural = content->GetNaturalSize(content->GetFixedWidth());
        content->SetFixedHeight(natural.cy, true);
        // Centred at its final size, so the size is taken now, not at the first paint; a text
        // taller than the work area is cut to it, so the toast stays on the screen.
        ui::Size size = toast->ContentSize();
        const int32_t work_height = toast->WorkArea().height();
        if (work_height > 0 && size.cy > work_height) {
            content->SetFixedHeight(std::max(0, content->GetFixedHeight() - (size.cy - work_height)), false);
            size = toast->ContentSize();
        }
        platform::SetWindowPos(toast->GetHWND(), {}, 0, 0, size.cx, size.cy,
                               platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    }
    vbase::ThreadRegistry::PostDelayedTo(0, toast->ToWeakCallback([toast] { toast->Close(1); }),
                                         vbase::TimeDelta::OfMilliseconds(kCloseAfterMs));
    toast->CenterWindow();
    toast->Show(true, true);
}

ui::Size Toast::ContentSize() {
    ui::Box* root = GetRoot();
    if (!root) return {};
    constexpr int32_t kLimit = 99999;
    ui::Size size = root->EstimateSize(ui::Size{kLimit, kLimit});
    size.cx = std::max(size.cx, root->GetMinWidth());
    if (root->GetMaxWidth() >= 0) size.cx = std::min(size.cx, root->GetMaxWidth());
    size.cy = std::max(size.cy, root->GetMinHeight());
    // As the paint's own sizing does: the height takes a negative maximum as it is.
    size.cy = std::min(size.cy, root->GetMaxHeight());
    return size;
}

platform::Rect Toast::WorkArea() const {
    const platform::WindowHandle owner = platform::GetWindow(GetHWND(), platform::GW_OWNER);
    platform::MonitorInfo monitor;
    if (!platform::GetMonitorInfo(platform::MonitorFromWindow(owner ? owner : GetHWND(), platform::MONITOR_DEFAULTTONEAREST),
                                  &monitor)) {
        return {};
    }
    return monitor.work;
}

void Toast::InitWindow() {
    GetRoot()->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* args) {
        if (args->sender && args->sender->GetName() == u"close_btn") Close(1);
        return true;
    }));
    content_ = dynamic_cast<ui::RichEdit*>(FindControl(u"content"));
    close_button_ = FindControl(u"close_btn");
}

platform::LResult Toast::HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    switch (message) {
        case platform::WM_MOUSEMOVE:
        case platform::WM_NCMOUSEMOVE:
            if (lparam != static_cast<platform::LParam>(-1) && close_button_ && !close_button_->IsVisible())
                close_button_->SetFadeVisible(true);
            break;
        case platform::WM_MOUSELEAVE:
        case platform::WM_NCMOUSELEAVE:
            if (close_button_) {
                platform::Point cursor;
                platform::GetCursorPos(&cursor);
                platform::ScreenToClient(GetHWND(), &cursor);
                platform::Rect client;
                platform::GetClientRect(GetHWND(), &client);
                const platform::Rect inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
                if (!inner.Contains(cursor)) close_button_->SetFadeVisible(false);
            }
            break;
        case platform::WM_KEYDOWN:
            if (wparam == static_cast<platform::WParam>(platform::VK_ESCAPE)) Close(1);
            break;
        case platform::WM_LBUTTONDBLCLK:
        case platform::WM_NCLBUTTONDBLCLK:
            Close(1);
            break;
        default:
            break;
    }
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

}  // namespace vux_comp
