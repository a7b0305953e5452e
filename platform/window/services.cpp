/*
 * Passes the toolkit's clipboard, input method, tooltip, message box and UI timer requests on to
 * the NativeBackend held in the shared Core. The caret and tooltip calls first look their window
 * up and return false for a dead one. Clipboard, message box and clock calls fall back to empty
 * text, false, IDCANCEL or 0 when no backend is installed. The timer's period and callback live in
 * Core, where a period of 0 means stopped.
 */
#include "platform/window/services.h"

#include <algorithm>

#include "platform/trace.h"
#include "platform/window/ui_timer.h"
#include "platform/window/window_core.h"

namespace platform {

using detail::Core;

namespace {

std::u16string CutAtZero(std::u16string_view text) {
    const size_t zero = text.find(char16_t(0));
    return std::u16string(zero == std::u16string_view::npos ? text : text.substr(0, zero));
}

MessageBoxHook& BoxHook() {
    static MessageBoxHook* hook = new MessageBoxHook();
    return *hook;
}

}  // namespace

std::u16string GetClipboardText() {
    NativeBackend* backend = Core::Get().backend;
    return backend ? CutAtZero(backend->ClipboardText()) : std::u16string();
}

bool SetClipboardText(std::u16string_view text) {
    NativeBackend* backend = Core::Get().backend;
    return backend && backend->SetClipboardText(CutAtZero(text));
}

bool SetImeCompositionRect(WindowHandle window, const Rect& caret) {
    Core& core = Core::Get();
    // Finding the record also stands in for a backend test: CreateWindowEx makes no window without
    // a backend, and uninstalling clears the records before it drops the pointer.
    if (!core.Find(window)) return false;
    core.backend->SetImeCompositionRect(window, caret);
    return true;
}

Point PlaceTooltip(Size size, const Rect& tool, Point cursor, const Rect& work) {
    constexpr int32_t kGap = 2;
    Point p{tool.left, tool.bottom + kGap};
    if (cursor.x >= tool.left && cursor.x < tool.right) p.x = cursor.x;
    if (work.empty()) return p;
    // With a tool from y 80 to 100, a tooltip 20 high and a work area ending at 110, 102 + 20
    // passes the end, so y becomes 80 - 2 - 20 = 58.
    if (p.y + size.cy > work.bottom) p.y = tool.top - kGap - size.cy;
    // Inside the work area; a tooltip larger than it keeps its top-left corner there.
    p.x = std::max(work.left, std::min(p.x, work.right - size.cx));
    p.y = std::max(work.top, std::min(p.y, work.bottom - size.cy));
    return p;
}

bool ShowTooltip(WindowHandle window, const TooltipInfo& info) {
    Core& core = Core::Get();
    if (!core.Find(window)) return false;
    core.backend->ShowTooltip(window, info);
    return true;
}

bool HideTooltip(WindowHandle window) {
    Core& core = Core::Get();
    if (!core.Find(window)) return false;
    core.backend->HideTooltip(window);
    return true;
}

uint32_t GetTooltipInitialDelay() { return 500; }

int32_t MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t type) {
    if (BoxHook()) {
        // A copy is called, so a hook that replaces itself through SetMessageBoxHook does not
        // destroy the function it is running in.
        MessageBoxHook hook = BoxHook();
        return hook(owner, text, caption, type);
    }
    NativeBackend* backend = Core::Get().backend;
    if (!backend) return IDCANCEL;
    // While it waits for the user, the box has the keyboard: none of our windows takes it.
    Core& core = Core::Get();
    // A count rather than a flag: when a box opened during another one closes, the number stays
    // above zero.
    ++core.boxes_waiting;
    const int32_t answer = backend->MessageBox(core.Find(owner) ? owner : WindowHandle(), text, caption, type);
    --core.boxes_waiting;
    return answer;
}

void EndMessageBoxes() {
    if (NativeBackend* backend = Core::Get().backend) backend->EndMessageBoxes();
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook previous = std::move(BoxHook());
    BoxHook() = std::move(hook);
    return previous;
}

// ---- UI timer -------------------------------------------------------------------------------------

void SetUITimer(uint32_t period_ms, std::function<void()> callback) {
    Core& core = Core::Get();
    if (!core.backend) return;
    // A stored period of 0 marks the timer as stopped, so a running one needs at least 1.
    if (period_ms == 0) period_ms = 1;
    core.ui_timer_callback = std::move(callback);
    // With an unchanged period the timer is not started again; just the callback is swapped.
    if (core.ui_timer_period != period_ms) {
        core.ui_timer_period = period_ms;
        core.backend->StartTimer(detail::kUiTimerId, period_ms);
    }
}

void KillUITimer() {
    Core& core = Core::Get();
    if (!core.ui_timer_period) return;
    core.ui_timer_period = 0;
    core.ui_timer_callback = nullptr;
    if (core.backend) core.backend->StopTimer(detail::kUiTimerId);
}

bool IsUITimerRunning() { return Core::Get().ui_timer_period != 0; }

uint32_t UITimerPeriod() { return Core::Get().ui_timer_period; }

int64_t UITimerNowNs() {
    NativeBackend* backend = Core::Get().backend;
    return backend ? backend->NowNs() : 0;
}

}  // namespace platform
