#pragma once
// A short message over a window that goes away by itself after three seconds; the user may close
// it earlier with its close button, Escape or a double click. The close button shows only while
// the pointer is over the toast. Its skin "toast/toast.xml" holds the text box "content" (a rich
// edit, which the window grows or shrinks to fit) and may hold "close_btn".
//
//   vux_comp::Toast::ShowMessage(u"Saved", main_window_handle);
//
// Thread: the UI thread (thread 0), whose loop runs the close timer.

#include <string>

#include "ui/window_impl_base.h"

namespace ui {
class RichEdit;
}

namespace vux_comp {

class Toast : public ui::WindowImplBase {
public:
    static constexpr int64_t kCloseAfterMs = 3000;

    // Creates and shows one toast centred over `parent` (or the work area without one), moved
    // clear of `keep_clear_of` (screen coordinates; empty: nothing) where the work area has room.
    // Nothing happens when the skin does not load. Of a message taller than the work area, the
    // text box holds the beginning that shows, and shows it from its top.
    static void ShowMessage(const std::u16string& text, platform::WindowHandle parent,
                            const platform::Rect& keep_clear_of = {});

    std::u16string WindowClassName() const override { return u"Toast"; }
    uint32_t ClassStyle() const override;
    std::u16string GetSkinFolder() override { return u"toast"; }
    std::u16string GetSkinFile() override { return u"toast.xml"; }
    void InitWindow() override;
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override;

    ui::RichEdit* GetContent() const { return content_; }
    ui::Control* GetCloseButton() const { return close_button_; }

private:
    Toast() = default;
    // The size the window takes for its content (its root is sized by its content).
    ui::Size ContentSize();
    // The work area of the monitor the toast is centred on.
    platform::Rect WorkArea() const;

    ui::RichEdit* content_ = nullptr;
    ui::Control* close_button_ = nullptr;
};

}  // namespace vux_comp
