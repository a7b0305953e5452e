#pragma once
// The browser control that shows its page without a view of its own: the engine renders the
// page off screen, and whenever the toolkit paints the control its newest frame is copied into
// the window's picture, straight from the engine's surface (or from the buffer that keeps a frame
// handed over as pixels). The window's mouse and key messages become the page's input. The page
// thus blends into a layered, skinned window.
//
// Thread 0 only.

#include <memory>

#include "browser/control/cef_control_base.h"
#include "browser/control/paint_buffer.h"
#include "browser/control/window_host.h"
#include "browser/handler/offscreen_host.h"
#include "ui/window.h"

namespace vux_comp {

class CefControl : public CefControlBase, public ui::IUIMessageFilter {
public:
    CefControl();
    ~CefControl() override;

    // ---- ui::Control
    using CefControlBase::SetWindow;
    void SetWindow(ui::Window* window, ui::PlaceHolder* parent, bool init) override;
    void Init() override;
    void SetPos(ui::Rect rect) override;
    void SetFadeVisible(bool visible) override;
    void SetInternalVisible(bool visible) override;
    void Paint(ui::IRenderContext* context, const ui::Rect& dirty) override;
    // True where the newest view frame covers all of `rect`.
    bool ReplacesPixels(const ui::Rect& rect) const override;
    void HandleEvent(ui::EventArgs* args) override;

    // ---- CefControlBase
    // The tools of this control's page.
    bool OpenDevTools() override { return OpenDevTools(this); }
    // Only for another off-screen control `view` while the tools are closed; they open in a window
    // of their own once both browsers exist (until then the call is retried after `view`'s
    // browser is made). True.
    bool OpenDevTools(CefControlBase* view);
    void CreateBrowser() override;

    // ---- HandlerDelegate
    void OnPaint(BrowserRef browser, PaintElementType type, const std::vector<ViewRect>& dirty_rects,
                 const void* buffer, int width, int height) override;
    // The view buffer, made or remade at the frame's size, for view frames.
    uint8_t* FrameTarget(PaintElementType type, int width, int height, int* stride) override;
    // Taken once the browser's host exists; painted from the host's surface from then on, until a
    // view frame with pixels comes.
    bool OnHeldFrame(BrowserRef browser, const std::vector<ViewRect>& dirty_rects, int width, int height) override;
    void OnPopupShow(BrowserRef browser, bool show) override;
    void OnPopupSize(BrowserRef browser, const ViewRect& rect) override;

    // ---- ui::IUIMessageFilter
    platform::LResult FilterMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                                    bool& handled) override;

    const PaintBuffer& view_buffer() const { return view_buffer_; }
    // The size of the newest view frame, held by the host or in the view buffer (0 x 0 before
    // the first).
    ViewRect view_frame_size() const;
    const PaintBuffer& popup_buffer() const { return popup_buffer_; }
    const ViewRect& popup_rect() const { return popup_rect_; }
    // The cursor the page asked for over the control (an IDC_* id).
    int32_t page_cursor() const { return page_cursor_; }

protected:
    void CloseBrowserDevTools() override;

private:
    // The window as the handler sees it; view points are the control's own, and the page's
    // cursor is the control's.
    class ViewHost : public WindowHost {
    public:
        explicit ViewHost(CefControl* control) : control_(control) {}
        bool ClientToScreen(int32_t* x, int32_t* y) const override;
        void SetCursor(CursorHandle cursor) override;

    private:
        CefControl* control_;
    };

    // The host of the browser, once the handler has the browser.
    OffscreenHost* Host() const;
    ui::DrawTarget* ReferenceDC() const;
    // The part of the control the newest view frame covers (empty when there is none) and the
    // picture it comes from, its top left at the control's.
    ui::Rect ViewFrame(cairo_surface_t** picture) const;
    void SetPageCursor(int32_t cursor);
    // Whether the pointer is over the control now.
    bool PointerInside() const;
    platform::LResult FilterInput(OffscreenHost* host, uint32_t message, platform::WParam wparam,
                                  platform::LParam lparam, bool& handled);

    PaintBuffer view_buffer_;
    PaintBuffer popup_buffer_;
    ViewRect popup_rect_;
    // The newest view frame stays with the host, at this size.
    bool view_held_ = false;
    int held_width_ = 0;
    int held_height_ = 0;
    ViewHost window_host_{this};
    OffscreenBrowser offscreen_;
    int32_t page_cursor_;
};

}  // namespace vux_comp
