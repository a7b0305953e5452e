#pragma once
// The browser handler's questions about the control's window, answered by the window layer for
// whichever toolkit window holds the control now.

#include "browser/handler/browser_handler.h"

namespace ui {
class Window;
}

namespace vux_comp {

class WindowHost : public HostWindow {
public:
    // `window` may be null or change later; every answer is about the window held then.
    explicit WindowHost(const ui::Window* window = nullptr) : window_(window) {}
    void SetWindow(const ui::Window* window) { window_ = window; }
    const ui::Window* window() const { return window_; }

    bool GetClientRect(Rect* rect) const override;
    bool GetRootWindowRect(Rect* rect) const override;
    bool ClientToScreen(int32_t* x, int32_t* y) const override;
    // The cursor is an IDC_* id of the window layer.
    void SetCursor(CursorHandle cursor) override;

private:
    const ui::Window* window_;
};

}  // namespace vux_comp
