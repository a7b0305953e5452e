#include "app/shell/main_form_rules.h"

#include <algorithm>
#include <exception>

#include "platform/mul_div.h"

namespace shell {

bool SignInUsable(const Json::Value& record) {
    try {
        if (record.isMember("access_token") && record.isMember("expiretime")) {
            (void)record["access_token"].asString();
            (void)record["expiretime"].asInt64();
            (void)record["id"].asInt();
        }
        return true;
    } catch (const std::exception&) {
        // isMember on a value that is not an object throws as well.
        return false;
    }
}

StartDecision DecideStart(bool sign_in_usable, bool started_with_windows, const std::string& autorun_tray) {
    StartDecision d;
    if (sign_in_usable) {
        d.post_switch_to_main = true;
        const bool to_tray = started_with_windows && !autorun_tray.empty() && autorun_tray != "0";
        d.show_main = !to_tray;
    } else {
        d.show_main = true;
        d.show_login = true;
        d.clear_started_with_windows = true;
    }
    return d;
}

WindowSize InitialSize(WindowSize work, bool dpi_scaling, int32_t dpi_percent) {
    if (work.cx >= kMainFormMinWidth && work.cy >= kMainFormMinHeight) return {};
    WindowSize s;
    s.cy = work.cy > kMainFormMinHeight ? kMainFormMinHeight : work.cy - 28;
    s.cx = work.cx > kMainFormMinWidth ? kMainFormMinWidth : work.cx - 28;
    if (dpi_scaling && dpi_percent != 100) {
        s.cx = platform::MulDiv(s.cx, dpi_percent, 100);
        s.cy = platform::MulDiv(s.cy, dpi_percent, 100);
    }
    return s;
}

WindowSize MinTrackSize(WindowSize work, WindowSize skin_min) {
    if (skin_min.cx > 28 && work.cx > kMainFormMinWidth && work.cy > kMainFormMinHeight)
        return {kMainFormMinWidth, kMainFormMinHeight};
    if (work.cx < kMainFormMinWidth || work.cy < kMainFormMinHeight)
        return {std::min(work.cx, kMainFormMinWidth), std::min(work.cy, kMainFormMinHeight)};
    return skin_min;
}

ScreenRect QrPopupArea(const ScreenRect& window, const ScreenRect& button) {
    ScreenRect a;
    a.left = window.right - 353;
    a.top = window.top + button.bottom;
    a.right = window.right - 18;
    a.bottom = a.top + 280;
    return a;
}

bool QrPopupCounter::Enter() {
    if (open()) return false;
    ++count_;
    return true;
}

bool QrPopupCounter::Leave(const ScreenRect& area, int32_t x, int32_t y) {
    if (!open() || area.Contains(x, y)) return false;
    ++count_;
    return true;
}

bool QrPopupCounter::Close() {
    if (!open()) return false;
    ++count_;
    return true;
}

}  // namespace shell
