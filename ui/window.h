#pragma once
// The toolkit's native window, as far as the controls read and use it: its handle, the root of
// its control tree, the layout-pending and layered flags, the shadow insets, the folder of its
// skin files, the controls that hold the focus, the hover and the mouse, the last mouse point,
// the names of the tree's controls and the skin's class attribute lists. Creation, painting and
// message routing build on this class.
//
// Thread: the UI thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "platform/window/window_defs.h"
#include "ui/child_box.h"
#include "ui/event_args.h"
#include "ui/rect.h"
#include "ui/render_context.h"

namespace ui {

class Box;
class Control;

// The private message on which the window deletes the controls queued by DeleteLater.
inline constexpr uint32_t kMsgDeleteLater = 0x8001;

class Window : public virtual vbase::SupportWeakCallback {
public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // None for a window without a native window (the registry's temporary one).
    platform::WindowHandle GetHWND() const { return hwnd_; }
    Box* GetRoot() const { return root_; }
    // Takes the root of the tree (the old root is deleted on the next kMsgDeleteLater), binds it
    // and enters the names of its controls; the window lays it out before its next paint. False
    // for a null root.
    bool SetRoot(Box* root);
    // Binds a control added after the root (to `parent`, or its own parent when null) and
    // enters its subtree's names. False for a null control.
    bool AttachSubtree(Control* control, Box* parent);
    // Detaches the control and deletes it on the next kMsgDeleteLater (posted now).
    void DeleteLater(Control* control);

    // Stores the handle and makes the render context.
    void Init(platform::WindowHandle hwnd);
    IRenderContext* GetRenderContext() const { return render_context_.get(); }
    // The window's own handling of a message: true in `handled` when it took it. Handles
    // kMsgDeleteLater (delete every queued control).
    virtual platform::LResult DoHandleMessage(uint32_t message, platform::WParam wparam,
                                              platform::LParam lparam, bool& handled);
    // DoHandleMessage, else the default procedure.
    virtual platform::LResult HandleMessage(uint32_t message, platform::WParam wparam,
                                            platform::LParam lparam);
    // The tree must be laid out before the next paint.
    bool IsArrangeNeeded() const { return layout_pending_; }
    void SetArrange(bool arrange) { layout_pending_ = arrange; }
    bool IsLayeredWindow() const { return layered_; }
    Rect GetShadowCorner() const { return shadow_.GetShadowCorner(); }
    bool IsShadowAttached() const { return shadow_.IsShadowAttached(); }
    Shadow& GetShadow() { return shadow_; }
    // The folder of the window's skin files, ending with a separator when not empty.
    std::u16string GetResourcePath() const { return resource_path_; }
    void SetResourcePath(const std::u16string& path);

    // ---- controls the window tracks
    Control* GetFocus() const { return focus_; }
    Control* GetHoverControl() const { return hover_; }
    Control* GetPushedControl() const { return pushed_; }
    // Client coordinates; (-1, -1) before the mouse was seen.
    Point GetLastMousePos() const { return last_mouse_point_; }
    void SetLastMousePos(Point point) { last_mouse_point_ = point; }
    // Moves the focus: FocusLost and KillFocus to the old focus, FocusGained and SetFocus to the
    // new one when it belongs here, is visible and enabled. Null takes the focus from every
    // control.
    void SetFocusControl(Control* control);
    // Dispatches {kind, the control, now, the last mouse point, wParam, lParam}. True.
    bool NotifyControl(Control* control, EventKind kind, platform::WParam wparam = 0,
                       platform::LParam lparam = 0);
    // A dying control calls it: every tracking pointer that is the control is cleared, and the
    // name entry of its name is removed whichever control it maps to.
    void ForgetControl(Control* control);

    // ---- names and classes
    // Exact lookup in the name table.
    Control* FindControl(const std::u16string& name) const;
    // The first control below `parent` (the root when null), in search order, whose name equals
    // `name` ignoring case.
    Control* FindSubControl(Control* parent, const std::u16string& name);
    // Enters every named control of the subtree (a later one replaces an earlier one).
    void InitControlNames(Control* subtree);
    // "" for a class never defined.
    std::u16string GetClassAttributeList(const std::u16string& name) const;
    void AddClass(const std::u16string& name, const std::u16string& attributes);

    // ---- option groups
    // False when the control is already in the group.
    bool JoinOptionGroup(const std::u16string& group, Control* control);
    // None for a group that does not exist.
    const std::vector<Control*>* OptionGroupMembers(const std::u16string& group) const;
    // A group left empty goes.
    void LeaveOptionGroup(const std::u16string& group, Control* control);

protected:
    platform::WindowHandle hwnd_;
    Box* root_ = nullptr;  // owned
    bool layout_pending_ = false;
    bool first_layout_ = true;
    bool layered_ = true;
    std::u16string resource_path_;
    std::unique_ptr<IRenderContext> render_context_;
    Shadow shadow_;

    Control* focus_ = nullptr;
    Control* hover_candidate_ = nullptr;
    Control* hover_ = nullptr;
    Control* pushed_ = nullptr;
    Control* key_target_ = nullptr;
    Control* touch_target_ = nullptr;
    Control* pointer_target_ = nullptr;
    Point last_mouse_point_{-1, -1};
    std::map<std::u16string, std::u16string> class_attributes_;
    std::map<std::u16string, Control*> names_;
    std::map<std::u16string, std::vector<Control*>> option_groups_;
    std::vector<Control*> delayed_deletion_;
};

}  // namespace ui
