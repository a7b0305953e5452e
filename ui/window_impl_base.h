#pragma once
// The base of every skinned window: a captionless window whose control tree comes from its skin
// file on WM_CREATE. It wires the caption buttons ("closebtn", "minbtn", "maxbtn",
// "restorebtn"), answers hit tests for the caption band and the resize borders, maximises into
// the work area and rounds its corners. Each message it handles goes to one overridable
// operation, which clears `handled` when it leaves the message to the window's own handling.
//
// A derived window names its class and its skin, may make controls of its own element names
// (CreateControl) and sets itself up in InitWindow. Use:
//
//   class MyWindow : public ui::WindowImplBase {
//       std::u16string WindowClassName() const override { return u"MyWindow"; }
//       std::u16string GetSkinFolder() override { return u"my"; }
//       std::u16string GetSkinFile() override { return u"my.xml"; }
//   };
//   auto* w = new MyWindow;                  // deletes itself after its native window is gone
//   if (!w->Create(owner, u"title", style, 0, true)) { /* already deleted */ }
//
// When the skin does not load, a message box says so, creation fails and the object is deleted
// (the window layer still delivers WM_NCDESTROY, whose OnFinalMessage deletes it).
//
// Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/window.h"

namespace ui {

class Control;

class WindowImplBase : public Window, public IUIMessageFilter {
public:
    // Element names whose controls the caption and the window use.
    static constexpr const char16_t* kCloseButton = u"closebtn";
    static constexpr const char16_t* kMinButton = u"minbtn";
    static constexpr const char16_t* kMaxButton = u"maxbtn";
    static constexpr const char16_t* kRestoreButton = u"restorebtn";

    WindowImplBase() = default;

    std::u16string WindowClassName() const override = 0;
    uint32_t ClassStyle() const override;
    // Unregisters touch input, runs the window-close handlers, forgets the root, then deletes
    // this object.
    void OnFinalMessage(platform::WindowHandle hwnd) override;
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam,
                                    platform::LParam lparam) override;
    // Handles nothing.
    platform::LResult FilterMessage(uint32_t message, platform::WParam wparam,
                                    platform::LParam lparam, bool& handled) override;

    // Called once the skin's tree is the root, before the auto-size move and the caption hooks.
    virtual void InitWindow() {}
    // The current style without the caption bits.
    virtual uint32_t GetStyle();
    // Asked for every element name of the skin the builder does not know; null here.
    virtual Control* CreateControl(const std::u16string& class_name);

    // ---- per-message operations: `handled` is true on entry; clear it to leave the message
    // to the window's own handling (then the previous window procedure).
    using LResult = platform::LResult;
    using WParam = platform::WParam;
    using LParam = platform::LParam;
    virtual LResult OnClose(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnDestroy(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnNcActivate(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnNcCalcSize(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnWindowPosChanging(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnNcPaint(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnNcLButtonDblClk(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnNcHitTest(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnGetMinMaxInfo(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnMouseWheel(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnMouseHover(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnDpiChanged(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnSize(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnChar(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnSysCommand(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnKeyDown(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnKillFocus(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnSetFocus(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnLButtonDown(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnLButtonUp(uint32_t message, WParam wparam, LParam lparam, bool& handled);
    virtual LResult OnMouseMove(uint32_t message, WParam wparam, LParam lparam, bool& handled);

    // Restores a minimised window or shows a hidden one, then brings it to the front.
    virtual void ActivateWindow();
    virtual void SetWindowTitle(const std::u16string& text);
    // The skin's folder under the registry's resource root, and the file in it.
    virtual std::u16string GetSkinFolder() = 0;
    virtual std::u16string GetSkinFile() = 0;

    // Controls that take their own clicks in the caption band (buttons over the control or the
    // box, rich edits); every other control there drags the window.
    static bool IsCaptionClientControl(Control* control);
    // Buttons over the control or the box (the caption buttons must be one).
    static bool IsButton(Control* control);

protected:
    // The window's hit-test rectangle: the client area less the shadow band.
    Rect GetHitTestRect() const;

private:
    LResult OnCreate();
    bool OnCaptionButtonClick(EventArgs* args);
    // Shows "maxbtn" and hides "restorebtn" (or the reverse) when the window has both.
    void ShowMaxButton(bool show_max);
};

}  // namespace ui
