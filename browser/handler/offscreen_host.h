#pragma once
// The host side of a browser that renders off screen: the input, focus, visibility and size
// operations an off-screen browser control drives, and where such browsers are made. The engine
// layer installs the maker when it starts; tests install fakes.
//
// Thread 0 only.

#include <functional>
#include <memory>

#include "browser/handler/browser_handler.h"
#include "browser/handler/handler_types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vux_comp {

class OffscreenHost {
public:
    virtual ~OffscreenHost() = default;

    // Points are in view pixels; `click_count` 2 is a double click.
    virtual void SendMouseClickEvent(const MouseEvent& event, MouseButtonType button, bool mouse_up,
                                     int click_count) = 0;
    virtual void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) = 0;
    virtual void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) = 0;
    // `native` is the platform's key event behind the message (null when there is none); the
    // host forwards it unchanged so that text input and input methods keep working.
    virtual void SendKeyEvent(const KeyEvent& event, NativeEvent native) = 0;
    virtual void SendFocusEvent(bool focus) = 0;
    virtual void SendCaptureLostEvent() = 0;
    // A hidden view produces no frames.
    virtual void WasHidden(bool hidden) = 0;
    // The view takes the size the handler's view rectangle gives.
    virtual void WasResized() = 0;
    // Asks for a whole new frame of that element.
    virtual void Invalidate(PaintElementType type) = 0;
    // The view's newest pixels where the host keeps them itself (its view frames then come through
    // BrowserHandler::OnHeldFrame, without pixels): a cairo surface of premultiplied ARGB32 whose
    // `*width` x `*height` pixels from the top left are the page. It lives until control returns
    // to the main loop. Null when the host keeps none.
    virtual cairo_surface_t* ViewSurface(int* width, int* height) {
        (void)width, (void)height;
        return nullptr;
    }
    // The developer tools of the page, in a window of their own. False when they cannot open.
    virtual bool ShowDevTools() = 0;
    virtual void CloseDevTools() = 0;
};

// A browser made for an off-screen control, with its host. Empty when none could be made.
struct OffscreenBrowser {
    BrowserRef browser;
    std::shared_ptr<OffscreenHost> host;
};

// Makes the browser and its view; the handler hears of the creation afterwards.
using OffscreenBrowserMaker = std::function<OffscreenBrowser(const std::shared_ptr<BrowserHandler>& handler)>;

// Installs the maker (an empty one removes it).
void SetOffscreenBrowserMaker(OffscreenBrowserMaker maker);
// Nothing while no maker is installed.
OffscreenBrowser MakeOffscreenBrowser(const std::shared_ptr<BrowserHandler>& handler);

}  // namespace vux_comp
