#pragma once
// The toolkit's native window: one window of the window layer holding the root of a control
// tree. It registers its class, creates, shows, closes (with the root's fade), sizes and places
// itself around its shadow, keeps the registries the controls look things up in (names, option
// groups, class attributes, message filters, window-level handlers, delayed deletion), paints the
// tree through its render context (a plain copy, or a layered window with a constant alpha) and
// turns window messages into control events (window_input.cpp).
//
// Thread: the UI thread only.

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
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

// Asked before the window's own handling of every message.
class IUIMessageFilter {
public:
    virtual ~IUIMessageFilter() = default;
    virtual platform::LResult FilterMessage(uint32_t message, platform::WParam wparam,
                                            platform::LParam lparam, bool& handled) = 0;
};

// Sets the window's title to what a title bar or task bar can show of `text` (one line a
// screen wide, after whole clusters).
void SetShownTitle(platform::WindowHandle window, const std::u16string& text);

// The private message on which the window deletes the controls queued by DeleteLater.
inline constexpr uint32_t kMsgDeleteLater = 0x8001;
// The private message on which the window settles the repaints that wait for an event's end
// (Control::SettleRepaints), for handlers that run a nested loop.
inline constexpr uint32_t kMsgSettleRepaints = 0x8002;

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
    // ---- creation and lifetime
    // The class to register; empty here.
    virtual std::u16string WindowClassName() const { return {}; }
    // Empty: register a class of our own; else the name of a registered class to build on.
    virtual std::u16string SuperClassName() const { return {}; }
    virtual uint32_t ClassStyle() const { return 0; }
    // Registers the class, creates the window (this object as creation parameter) and drops
    // WS_CAPTION from its style. None when the class cannot be registered or the window not made.
    virtual platform::WindowHandle Create(platform::WindowHandle owner, const std::u16string& title,
                                          uint32_t style, uint32_t ex_style, bool layered,
                                          const Rect& rect = Rect());
    // Without a root WM_CLOSE is posted at once; with one the root fades out first and WM_CLOSE
    // follows 300 ms later (never once this object died). A modal window gives its owner back
    // input and focus.
    virtual void Close(uint32_t code = platform::IDOK);
    virtual void Show(bool show, bool take_focus);
    // After WM_NCDESTROY.
    virtual void OnFinalMessage(platform::WindowHandle hwnd);
    // Once after the first layout of a new root: the window fades in (alpha 0 to 255).
    virtual void OnFirstLayout();
    void ShowModal(platform::WindowHandle owner);
    bool IsModal() const { return modal_; }
    // The window procedure of our own classes, and the one of superclassed classes.
    static platform::LResult WindowProcedure(platform::WindowHandle hwnd, uint32_t message,
                                             platform::WParam wparam, platform::LParam lparam);
    static platform::LResult ControlProcedure(platform::WindowHandle hwnd, uint32_t message,
                                              platform::WParam wparam, platform::LParam lparam);

    // ---- sizes and placement (physical pixels, including the shadow when attached)
    // Scaled; a non-zero value gains the shadow insets; 0 = no limit.
    void SetMinimumSize(int32_t cx, int32_t cy);
    void SetMaximumSize(int32_t cx, int32_t cy);
    Size GetMinimumSize() const { return min_size_; }
    Size GetMaximumSize() const { return max_size_; }
    // Resizes a window that has no root yet.
    void SetInitialSize(int32_t cx, int32_t cy, bool contains_shadow = false, bool scale = true);
    // The size capped at the size of all screens together.
    static Size FitOnScreen(Size size);
    Size GetInitialSize() const { return initial_size_; }
    // `rect` without the shadow; the window grows by it.
    void SetPos(const Rect& rect, platform::WindowHandle insert_after = platform::HWND_TOP);
    // On the owner, or on the work area of the nearest monitor; kept inside the work area.
    void CenterWindow();
    Rect GetMaximizeInfo() const { return maximize_rect_; }
    Rect GetSizeBox() const { return size_box_; }
    void SetSizeBox(const Rect& rect) { size_box_ = rect; }
    Rect GetCaptionRect() const { return caption_rect_; }
    void SetCaptionRect(const Rect& rect) { caption_rect_ = rect; }
    Rect GetAlphaFixCorner() const { return alpha_fix_corner_; }
    void SetAlphaFixCorner(const Rect& rect) { alpha_fix_corner_ = rect; }
    Size GetRoundCorner() const { return round_corner_; }
    void SetRoundCorner(int32_t cx, int32_t cy) { round_corner_ = Size{cx, cy}; }
    double GetHeightPercent() const { return height_percent_; }
    void SetHeightPercent(double percent) { height_percent_ = percent; }

    // ---- look and messages
    // The program's icon picture at both icon sizes.
    void SetIcon();
    void SetTitleTextId(const std::u16string& id);
    bool PostMessage(uint32_t message, platform::WParam wparam = 0, platform::LParam lparam = 0);
    // The constant alpha of the window (with a root only); a layered window is repainted.
    void SetAlpha(int32_t alpha);
    int32_t GetAlpha() const { return alpha_; }
    Point GetRenderOffset() const { return render_offset_; }
    void SetRenderOffset(Point offset) { render_offset_ = offset; }
    bool IsCaptured() const { return mouse_captured_; }
    // A control that takes the pointer itself (the text engine) records it here.
    void SetCaptured(bool captured) { mouse_captured_ = captured; }

    // ---- filters and window-level handlers
    void AddMessageFilter(IUIMessageFilter* filter);
    bool RemoveMessageFilter(IUIMessageFilter* filter);
    // Stores a handler NotifyWindowClose runs (kinds WindowClose and All).
    void AttachWindowHandler(EventKind kind, EventCallback callback);
    // Runs the WindowClose handlers, then the All ones, each list until one answers false.
    bool NotifyWindowClose();

    // ---- input routing (window_input.cpp)
    // The topmost visible control of this tree under the client point.
    Control* FindControlAt(Point point);
    // MouseLeave to the old hover and MouseEnter to the control under the point; false when that
    // control belongs to another window.
    bool UpdateHover(Point point, platform::WParam wparam, platform::LParam lparam);
    // Tab order over the tree, wrapping both ways. True.
    bool MoveFocusByTab(bool forward = true);
    // WM_PAINT: arranges what needs it and paints the update rectangle.
    void DoPaint();

    // The tree must be laid out before the next paint.
    bool IsArrangeNeeded() const { return layout_pending_; }
    void SetArrange(bool arrange) { layout_pending_ = arrange; }
    bool IsLayeredWindow() const { return layered_; }
    // A layered window is painted by the toolkit on a WM_PAINT of its own: one is posted until
    // it arrives, however many controls ask.
    void PostLayeredPaint();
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
    // Which members of a group are selected, kept by the members as their state changes: a
    // selection deselects only those, however large the group. Marking a control that is not a
    // member does nothing.
    void MarkOptionSelected(const std::u16string& group, Control* control, bool selected);
    // The members marked selected (usually one); none for a group that does not exist.
    const std::vector<Control*>* OptionGroupSelected(const std::u16string& group) const;
    bool IsOptionMarkedSelected(const std::u16string& group, Control* control) const;
    // Counts joins and leaves of any group: a walk over a copy of a group's members knows that
    // each is still a member while this has not changed.
    uint64_t OptionGroupChanges() const { return option_group_changes_; }
    // How often a group's member list was handed out; a selection asks once, and again only
    // after its handlers changed a group.
    uint64_t OptionGroupLookups() const { return option_group_lookups_; }

protected:
    platform::WindowHandle hwnd_;
    Box* root_ = nullptr;  // owned
    bool layout_pending_ = false;
    bool first_layout_ = true;
    bool layered_ = true;
    bool layered_paint_posted_ = false;
    std::u16string resource_path_;
    std::unique_ptr<IRenderContext> render_context_;
    Shadow shadow_;

    Control* focus_ = nullptr;
    Control* hover_candidate_ = nullptr;
    Control* hover_ = nullptr;
    Control* pushed_ = nullptr;
    Control* key_target_ = nullptr;
    Point last_mouse_point_{-1, -1};
    std::map<std::u16string, std::u16string> class_attributes_;
    std::map<std::u16string, Control*> names_;
    struct OptionGroup {
        std::vector<Control*> members;  // in the order they joined
        std::unordered_set<Control*> present;
        std::vector<Control*> selected;
    };
    std::map<std::u16string, OptionGroup> option_groups_;
    uint64_t option_group_changes_ = 0;
    mutable uint64_t option_group_lookups_ = 0;
    std::vector<Control*> delayed_deletion_;

    // DefWindowProc, or the procedure of the class this one is built on.
    platform::WindowProc previous_procedure_ = nullptr;
    std::map<EventKind, std::vector<EventCallback>> window_handlers_;
    std::vector<IUIMessageFilter*> filters_;
    Size min_size_;
    Size max_size_;
    Size initial_size_;
    Rect maximize_rect_;
    Rect size_box_;
    Rect alpha_fix_corner_;
    Size round_corner_;
    Rect caption_rect_;
    double height_percent_ = 0;
    int32_t alpha_ = 255;
    Point render_offset_;
    bool mouse_tracking_ = false;
    bool mouse_captured_ = false;
    bool tooltip_made_ = false;
    bool modal_ = false;
    uint32_t message_time_ = 0;
    vbase::WeakCallbackFlag close_flag_;

private:
    bool RegisterOwnClass();
    bool RegisterAsSuperclass();
    // Binds the window object and the handle on WM_NCCREATE, unbinds on WM_NCDESTROY.
    static platform::LResult Dispatch(platform::WindowHandle hwnd, uint32_t message,
                                      platform::WParam wparam, platform::LParam lparam,
                                      bool property);
    // The window's handling of a message by the table of Routes (window_input.cpp).
    struct Routes;
    platform::LResult RouteMessage(uint32_t message, platform::WParam wparam,
                                   platform::LParam lparam, bool& handled);
    // DoPaint's steps: the window takes the size of an automatically sized root; a layered window
    // hanging over the desktop's edge paints up to its own edge; pending layout is done (and the
    // first layout announced); the tree is painted into the render context; a layered window's
    // opaque part gets its alpha back.
    void FitToContent();
    Rect ReachScreenEdges(Rect paint, const Rect& client, const platform::Rect& window_rect) const;
    void ArrangeForPaint(const Rect& client);
    void PaintTree(IRenderContext* context, const Rect& paint);
    void RestoreLayeredAlpha(IRenderContext* context, const Rect& paint);
    void ShowTooltipFor(Control* control);
    // SendEvent on the control, stamped with the time of the message being routed.
    void Raise(Control* control, EventKind kind, platform::WParam wparam = 0,
               platform::LParam lparam = 0, char16_t key = 0, float pressure = 0.0f,
               Point point = {});
    platform::LResult CallPreviousProcedure(platform::WindowHandle hwnd, uint32_t message,
                                            platform::WParam wparam, platform::LParam lparam);
};

}  // namespace ui
