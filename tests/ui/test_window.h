#pragma once
// A toolkit window for tests, on whichever window backend is installed.

#include <string>
#include <vector>

#include "platform/window/window.h"
#include "ui/window.h"

namespace ui::test {

using platform::WindowHandle;

// A window of the toolkit made through Create: binds itself on WM_CREATE as the skinned base
// does, records the messages it sees, and lets a test answer WM_NCHITTEST with the caption.
class TestWindow : public Window {
public:
    explicit TestWindow(std::u16string class_name = u"KestoWindowTest", uint32_t style = 0)
        : class_name_(std::move(class_name)), style_(style) {
        shadow_.SetShadowAttached(false);
    }
    ~TestWindow() override {
        if (platform::IsWindow(hwnd_)) {
            platform::SetWindowLongPtr(hwnd_, platform::GWL_USERDATA, 0);
            if (!keep_native) platform::DestroyWindow(hwnd_);
        }
    }
    std::u16string WindowClassName() const override { return class_name_; }
    std::u16string SuperClassName() const override { return super_name; }
    uint32_t ClassStyle() const override { return style_; }
    platform::LResult HandleMessage(uint32_t m, platform::WParam w, platform::LParam l) override {
        messages.push_back(m);
        if (m == platform::WM_CREATE) Init(hwnd_);
        if (m == platform::WM_NCHITTEST && hit_caption) return platform::HTCAPTION;
        return Window::HandleMessage(m, w, l);
    }
    void OnFinalMessage(WindowHandle hwnd) override {
        final_message = true;
        Window::OnFinalMessage(hwnd);
    }
    WindowHandle Make(bool layered = false, Rect rect = Rect(0, 0, 400, 300), WindowHandle owner = {}) {
        return Create(owner, u"test", platform::WS_POPUP | platform::WS_VISIBLE | platform::WS_CAPTION, 0,
                      layered, rect);
    }
    int Count(uint32_t message) const {
        int n = 0;
        for (uint32_t m : messages) n += m == message;
        return n;
    }
    bool IsLayoutPending() const { return layout_pending_; }

    std::u16string super_name;
    std::vector<uint32_t> messages;
    bool keep_native = false;
    bool hit_caption = false;
    bool final_message = false;

private:
    std::u16string class_name_;
    uint32_t style_;
};

}  // namespace ui::test
