#include "browser/windows/toast.h"

#include "base/thread_registry.h"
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
    }
    vbase::ThreadRegistry::PostDelayedTo(0, toast->ToWeakCallback([toast] { toast->Close(1); }),
                                         vbase::TimeDelta::OfMilliseconds(kCloseAfterMs));
    toast->CenterWindow();
    toast->Show(true, true);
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
