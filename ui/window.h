#pragma once
// The toolkit's native window, as far as the element base, the registry, the images and the
// render context read it: its handle, the root of its control tree, the layout-pending flag,
// the layered flag, the shadow insets and the folder of its skin files. The rest of the native
// window (creation, painting, message routing) builds on this class.
//
// Thread: the UI thread only.

#include <memory>
#include <string>

#include "base/weak_callback.h"
#include "platform/window/window_defs.h"
#include "ui/rect.h"

namespace ui {

class PlaceHolder;

class Window : public virtual vbase::SupportWeakCallback {
public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // None for a window without a native window (the registry's temporary one).
    platform::WindowHandle GetHWND() const { return hwnd_; }
    PlaceHolder* GetRoot() const { return root_.get(); }
    // Takes the root of the tree; the window lays it out before its next paint.
    void SetRoot(std::unique_ptr<PlaceHolder> root);
    // The tree must be laid out before the next paint.
    bool IsArrangeNeeded() const { return layout_pending_; }
    void SetArrange(bool arrange) { layout_pending_ = arrange; }
    bool IsLayeredWindow() const { return layered_; }
    Rect GetShadowCorner() const { return shadow_insets_; }
    // The folder of the window's skin files, ending with a separator when not empty.
    std::u16string GetResourcePath() const { return resource_path_; }
    void SetResourcePath(const std::u16string& path);

protected:
    platform::WindowHandle hwnd_;
    std::unique_ptr<PlaceHolder> root_;
    bool layout_pending_ = false;
    bool layered_ = true;
    Rect shadow_insets_{14, 14, 14, 14};
    std::u16string resource_path_;
};

}  // namespace ui
