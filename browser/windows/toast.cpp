#include "browser/windows/toast.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/thread_registry.h"
#include "platform/window/desktop.h"
#include "platform/window/keys.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/rich_edit.h"
#include "ui/string_helper.h"

namespace vux_comp {

namespace {

constexpr uint32_t kToastStyle = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME |
                                 platform::WS_MINIMIZEBOX;

// Puts into `content` the beginning of `text` that fills `height` pixels with two lines to spare,
// or all of it when it is shorter. Pango's work grows faster than the text (a run without break
// chances is shaped again for each line it wraps into), so a long message is never laid out
// whole: the toast cannot show more than a work area of it anyway. The lines that show are those
// of the whole text, as the two spare lines hold any wrap the cut changes.
void SetVisibleText(ui::RichEdit* content, std::u16string_view text, int32_t height) {
    const int32_t width = content->GetFixedWidth();
    // One line of the Latin and the CJK face, the tallest a line usually is.
    content->SetText(u"Ag\u4E2D");
    const int32_t line = std::max(1, content->GetNaturalSize(width).cy);
    const int32_t needed = height + 2 * line;
    const size_t lines = static_cast<size_t>(needed / line) + 1;
    // Glyphs narrower than a third of a line are rare, so the first try mostly suffices.
    size_t units = lines * static_cast<size_t>(std::max(1, width / std::max(1, line / 3)));
    // Lines of one face are often a little lower than the probe's.
    size_t breaks = lines + lines / 4;
    // Lines bound what is laid out only where clusters are short: a cluster longer than
    // ui::kLongestShownCluster ends the text, which then grows no more.
    size_t last = SIZE_MAX;
    for (;;) {
        const size_t end = ui::ShownTextEnd(text, units, breaks);
        if (end == last) return;
        last = end;
        content->SetText(std::u16string(text.substr(0, end)));
        const int32_t got = content->GetNaturalSize(width).cy;
        // Done when it fills the height, is all of the text, or the edit's limit cut it.
        if (got >= needed || end == text.size() || end >= content->GetLimit()) return;
        // Grow by what the height still lacks, by half at least.
        const double grow = std::max(1.5, 1.25 * needed / std::max(1, got));
        units = static_cast<size_t>(static_cast<double>(units) * grow);
        breaks = static_cast<size_t>(static_cast<double>(breaks) * grow);
    }
}

}  // namespace

uint32_t Toast::ClassStyle() const { return platform::CS_HREDRAW | platform::CS_VREDRAW | platform::CS_DBLCLKS; }

void Toast::ShowMessage(const std::u16string& text, platform::WindowHandle parent, const platform::Rect& keep_clear_of) {
    auto* toast = new Toast;
    // A failed creation has already deleted the object.
    if (!toast->Create(parent, u"", kToastStyle, 0, true, ui::Rect())) return;
    if (ui::RichEdit* content = toast->content_) {
        const int32_t work_height = toast->WorkArea().height();
        if (work_height > 0)
            SetVisibleText(content, text, work_height);
        else
            content->SetText(text);
        const ui::Size natural = content->GetNaturalSize(content->GetFixedWidth());
        content->SetFixedHeight(natural.cy, true);
        // Centred at its final size, so the size is taken now, not at the first paint; a text
        // taller than the work area is cut to it, so the toast stays on the screen.
        ui::Size size = toast->ContentSize();
        if (work_height > 0 && size.cy > work_height) {
            content->SetFixedHeight(std::max(0, content->GetFixedHeight() - (size.cy - work_height)), false);
            // Its beginning shows: setting the text left the caret, which the edit scrolls to, at
            // its end, and a centred text taller than its box shows its middle, or nothing.
            ui::CHARRANGE start{0, 0};
            content->TxSendMessage(ui::EM_EXSETSEL, 0, reinterpret_cast<platform::LParam>(&start));
            content->SetAttribute(u"align", u"top");
            size = toast->ContentSize();
        }
        platform::SetWindowPos(toast->GetHWND(), {}, 0, 0, size.cx, size.cy,
                               platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
    }
    vbase::ThreadRegistry::PostDelayedTo(0, toast->ToWeakCallback([toast] { toast->Close(1); }),
                                         vbase::TimeDelta::OfMilliseconds(kCloseAfterMs));
    toast->CenterWindow();
    platform::MoveWindowClearOf(toast->GetHWND(), keep_clear_of, toast->WorkArea());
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
