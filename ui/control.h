#pragma once
// The base of every visible element: plain controls, labels, buttons, containers and the
// application's own controls. It adds to the element base the visual state (normal, hot,
// pushed, disabled), colours, images, border, cursor, tooltip, the enabled, mouse, keyboard
// and focus flags, the event-handler lists and the text attributes through which skins and code
// configure every control.
//
// Events run the handlers attached from code, then those bound in skins, then the default
// handling (`HandleEvent`), which passes what the control does not handle to its parent. A
// handler may delete its control: dispatch then ends without touching it again.
//
// Attribute values (see attribute_values.h): booleans are exactly "true", numbers read like the
// C library's wide integer reader, lists skip exactly one character between numbers, colours are
// names of the skin's colour table. Unknown names and keyword values change nothing.
//
// Ownership: a control belongs to its parent box (or its window, for the root); its user data
// and animator belong to it. Thread: the UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/animation.h"
#include "ui/attribute_table.h"
#include "ui/event_args.h"
#include "ui/image.h"
#include "ui/place_holder.h"

namespace ui {

class Control;

// The search procedure of FindControl: a control to stop the search, null to go on.
using FindControlProc = std::function<Control*(Control*, void*)>;

// Search flags of FindControl.
inline constexpr uint32_t UIFIND_ALL = 0x0;
inline constexpr uint32_t UIFIND_VISIBLE = 0x1;
inline constexpr uint32_t UIFIND_ENABLED = 0x2;
inline constexpr uint32_t UIFIND_HITTEST = 0x4;
inline constexpr uint32_t UIFIND_TOP_FIRST = 0x8;
inline constexpr uint32_t UIFIND_ME_FIRST = 0x80000000;

// Cursor types of the "cursortype" attribute.
enum class CursorType : int32_t { Arrow = 0, Hand = 1, IBeam = 2, Wait = 3 };

// Counts every change of a control's position, visibility or place in a box. Boxes keep
// indexes that are valid only while it stays the same.
uint64_t LayoutGeneration();
void BumpLayoutGeneration();

// Owned data a caller hangs on a control.
class UserDataBase {
public:
    virtual ~UserDataBase() = default;
};

class Control : public PlaceHolder {
public:
    using EventMap = std::map<EventKind, std::vector<EventCallback>>;

    Control();
    ~Control() override;
    Control* AsControl() override { return this; }

    // ---- element base
    Size EstimateSize(Size available) override;
    // The position; with `raw` false and a shadow attached to the window, moved by the insets.
    Rect GetPos(bool raw = true) const override;
    void SetPos(Rect pos) override;

    // The record that decides an auto size: the background image when its file is set, else the
    // first background state image (normal, hot, pushed, disabled) with a file; none otherwise.
    virtual ImageSpec* GetSizingImage();

    // ---- colours, images, border
    std::u16string GetBkColor() const { return bk_color_; }
    void SetBkColor(const std::u16string& color);
    std::u16string GetStateColor(ControlState state) const;
    void SetStateColor(ControlState state, const std::u16string& color);
    std::u16string GetBorderColor() const { return ReadExtras().border_color; }
    void SetBorderColor(const std::u16string& color);
    std::u16string GetBkImage() const { return ReadExtras().bk_image.text; }
    void SetBkImage(const std::u16string& image);
    ImageSpec& GetBkImageSpec() { return EditExtras().bk_image; }
    // Group 0 background state images, 1 foreground state images.
    std::u16string GetStateImage(ControlState state, int group = 0) const;
    ImageSpec* GetStateImageSpec(ControlState state, int group = 0);
    void SetStateImage(ControlState state, const std::u16string& image);
    void SetForeStateImage(ControlState state, const std::u16string& image);
    int32_t GetBorderSize() const { return border_size_; }
    void SetBorderSize(int32_t size);
    Rect GetBorderSizes() const { return ReadExtras().border_sizes; }
    void SetBorderSizes(Rect sizes);
    Size GetBorderRound() const { return ReadExtras().border_round; }
    void SetBorderRound(Size corner, bool scale = true);

    // ---- state
    ControlState GetState() const { return state_; }
    void SetState(ControlState state);
    int32_t GetAlpha() const { return alpha_; }
    void SetAlpha(int32_t alpha);
    int32_t GetHotAlpha() const { return hot_alpha_; }
    void SetHotAlpha(int32_t alpha);
    Point GetRenderOffset() const { return render_offset_; }
    void SetRenderOffset(Point offset);
    void SetRenderOffsetX(int32_t x);
    void SetRenderOffsetY(int32_t y);
    Rect GetMargin() const { return margin_; }
    // Scaled when asked; an unchanged margin does nothing, else the ancestor is arranged.
    void SetMargin(Rect margin, bool scale = true);
    CursorType GetCursorType() const { return cursor_type_; }
    void SetCursorType(CursorType type) { cursor_type_ = type; }

    // ---- tooltip and data
    // The text, or the language string of the text id when the text is empty.
    std::u16string GetToolTipText() const;
    std::string GetUTF8ToolTipText() const;
    // Every "<n>" becomes CR LF.
    void SetToolTipText(const std::u16string& text);
    void SetUTF8ToolTipText(const std::string& text);
    void SetToolTipTextId(const std::u16string& id);
    void SetUTF8ToolTipTextId(const std::string& id);
    int32_t GetToolTipWidth() const { return ReadExtras().tooltip_width; }
    void SetToolTipWidth(int32_t width);
    bool IsContextMenuUsed() const { return context_menu_used_; }
    void SetContextMenuUsed(bool used) { context_menu_used_ = used; }
    std::u16string GetDataID() const { return ReadExtras().data_id; }
    std::string GetUTF8DataID() const;
    void SetDataID(const std::u16string& id) { EditExtras().data_id = id; }
    void SetUTF8DataID(const std::string& id);
    UserDataBase* GetUserData() const { return extras_ ? extras_->user_data.get() : nullptr; }
    void SetUserData(std::unique_ptr<UserDataBase> data) { EditExtras().user_data = std::move(data); }

    // ---- visibility and flags
    // Plays the show or hide animations.
    virtual void SetFadeVisible(bool visible);
    virtual void SetInternalVisible(bool visible);
    virtual void SetVisible(bool visible);
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled);
    bool IsMouseEnabled() const { return mouse_enabled_; }
    virtual void SetMouseEnabled(bool enabled) { mouse_enabled_ = enabled; }
    bool IsKeyboardEnabled() const { return keyboard_enabled_; }
    void SetKeyboardEnabled(bool enabled) { keyboard_enabled_ = enabled; }
    bool IsFocused() const { return focused_; }
    void SetFocused(bool focused) { focused_ = focused; }
    bool IsNoFocus() const { return no_focus_; }
    void SetNoFocus() { no_focus_ = true; }
    // Asks the window to move the focus here, unless the no-focus flag is set.
    virtual void SetFocus();
    virtual bool IsTabStop() const { return true; }
    // The focused control keeps the Tab key from the window's focus moving (a text entry that
    // takes tabs).
    virtual bool IsWantTab() const { return false; }
    // The type test for a selectable list row (`ListContainerElement` answers true).
    virtual bool IsListContainerElement() const { return false; }
    bool IsMouseDown() const { return mouse_down_; }
    void SetMouseDown(bool down) { mouse_down_ = down; }
    void SetCanActivate(bool can) { can_activate_ = can; }
    // The flag, visible and enabled.
    bool CanActivate() const { return can_activate_ && IsVisible() && IsEnabled(); }
    virtual void Activate() {}
    bool IsReceivePointerMsg() const { return receive_pointer_; }
    void SetReceivePointerMsg(bool receive) { receive_pointer_ = receive; }
    bool IsReleaseOnFocusLoss() const { return release_on_focus_loss_; }
    void SetReleaseOnFocusLoss(bool release) { release_on_focus_loss_ = release; }
    bool IsGifAutoPlay() const { return gif_auto_play_; }

    // ---- search
    // Null when a flag rules the control out (UIFIND_VISIBLE and invisible, UIFIND_ENABLED and
    // disabled, UIFIND_HITTEST and the mouse flag off or the point in `data` outside), else the
    // procedure's answer for this control. Boxes extend it over their children.
    virtual Control* FindControl(const FindControlProc& proc, void* data, uint32_t flags,
                                 Point scroll = {});
    // The point moved by the scroll offset lies in the position.
    virtual bool IsPointInside(Point point) const;

    // ---- events
    void AttachEvent(EventKind kind, EventCallback callback);
    void AttachSkinEvent(EventKind kind, EventCallback callback);
    void AttachAllEvents(EventCallback callback) { AttachEvent(EventKind::All, std::move(callback)); }
    void AddClickHandler(EventCallback callback) { AttachEvent(EventKind::Click, std::move(callback)); }
    void AddSelectHandler(EventCallback callback) { AttachEvent(EventKind::Select, std::move(callback)); }
    void AddUnselectHandler(EventCallback callback) { AttachEvent(EventKind::Unselect, std::move(callback)); }
    void AddMouseEnterHandler(EventCallback callback) { AttachEvent(EventKind::MouseEnter, std::move(callback)); }
    // Raises an event on this control; a point of (0, 0) means the window's last mouse point.
    void SendEvent(EventKind kind, platform::WParam wparam = 0, platform::LParam lparam = 0,
                   char16_t key = 0, float pressure = 0.0f, Point point = {});
    virtual void DispatchEvent(EventArgs* args);
    virtual void HandleEvent(EventArgs* args);
    virtual void MouseEnter(EventArgs* args);
    virtual void MouseLeave(EventArgs* args);
    virtual void ButtonDown(EventArgs* args);
    // True exactly when the control was pressed and the release lies inside it.
    virtual bool ButtonUp(EventArgs* args);
    // A hot colour or a hot image (of either group) is set.
    virtual bool HasHotLook();

    // ---- attributes
    virtual void SetAttribute(const std::u16string& name, const std::u16string& value);
    // Applies the attribute list of each class named (blank-separated): the global class, or
    // when the name is not there, the window's.
    void ApplyClass(const std::u16string& classes);
    // Pairs name="value" separated by one blank; stops quietly at the first malformed pair.
    void ApplyAttributeList(const std::u16string& list);
    // The handler skin event elements bind: applies `list` to the control named `receiver`
    // (".\\x" or "./x": x below this control; else the window's name table). Always true.
    bool ApplyAttributeListTo(const std::u16string& receiver, const std::u16string& list);
    // ApplyAttributeListTo bound weakly to this control, as skin event elements bind it.
    EventCallback BindApplyAttributeListTo(const std::u16string& receiver,
                                           const std::u16string& list);

    // The content size of text; (0, 0) here (labels measure). `need_estimate` may be set again
    // when the estimate hangs on the available width.
    virtual Size EstimateText(Size available, bool& need_estimate);

    // ---- images
    virtual void LoadImages();
    virtual void UnloadBkImage();
    virtual void ClearImageCache();
    // Makes sure the record holds its picture; false when it cannot be loaded.
    bool LoadImageSpec(ImageSpec& spec);
    // Animated background: stop at a frame (-1 the current one, 0xFFFF the last).
    void StopGif(int32_t frame = -1);
    void StopGifAtEnd();

    // ---- painting
    // The paint entry: opacity, cache, clip, rounded corners and render offset, then Paint and
    // PaintChildren. `dirty` is in window coordinates.
    virtual void PaintWithAlpha(IRenderContext* context, const Rect& dirty);
    // The six steps, within the dirty part of the position.
    virtual void Paint(IRenderContext* context, const Rect& dirty);
    virtual void PaintChildren(IRenderContext*, const Rect&) {}
    // Whether this control's paint (with its children's) replaces every pixel of `rect` (window
    // coordinates, within the position), whatever lay there before. A window may then leave out
    // what it would paint under it.
    virtual bool ReplacesPixels(const Rect& rect) const {
        (void)rect;
        return false;
    }
    virtual void PaintBkColor(IRenderContext* context);
    virtual void PaintBkImage(IRenderContext* context);
    virtual void PaintStateColor(IRenderContext* context);
    virtual void PaintStateImage(IRenderContext* context);
    virtual void PaintText(IRenderContext*) {}
    virtual void PaintBorder(IRenderContext* context);
    // Draws one record into the paint rectangle; `modify` is parsed over a copy first; a fade of
    // -1 is the record's own. False when nothing could be drawn (a picture that cannot be loaded
    // also empties the record, so later paints skip it).
    bool DrawImage(IRenderContext* context, ImageSpec& image, const std::u16string& modify = u"",
                   int32_t fade = -1);
    // The control's own off-screen context, made on first use.
    IRenderContext* GetCacheContext();
    Rect GetPaintRect() const { return paint_rect_; }
    // One step of the animated background (also the frame timer's callback).
    void PlayGif();

    ControlAnimator& GetAnimator() { return EditExtras().animator; }
    // A hot fade is on (without making the animator).
    bool IsFadeHot() const { return extras_ && extras_->animator.IsFadeHot(); }
    const EventMap& GetEvents() const;
    const EventMap& GetSkinEvents() const;

protected:
    void PaintStateImages(IRenderContext* context, int group);
    // Runs one handler list; false when a handler returned false. `alive` turns expired when a
    // handler destroyed this control; the list then stops at once.
    static bool RunEventList(EventMap& map, EventKind kind, EventArgs* args,
                             const std::weak_ptr<vbase::WeakFlag>& alive, bool* ran = nullptr);
    // Marks an event as being dispatched to a control while its lists run. The same event (kind
    // and sender) raised on the same control again inside that dispatch is refused, as is a chain
    // of dispatches nested past kMaxNestedDispatches: skin events that set each other's controls
    // would otherwise recurse until the stack ends. One log record per outermost dispatch. Past
    // kMaxChainDispatches dispatches under one outermost dispatch, the rest of that chain is
    // refused too, with one record of its own: events that fan out to each other (each naming
    // several others) stay shallow but multiply without end.
    class DispatchScope {
    public:
        DispatchScope(const Control* control, const EventArgs* args);
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;
        bool refused() const { return !entered_; }

    private:
        bool entered_ = false;
    };
    static constexpr size_t kMaxNestedDispatches = 256;
    static constexpr size_t kMaxChainDispatches = 1000;

public:
    // Calls SettleRepaint() of every control that asked for it through RepaintAfterEvent().
    // The outermost dispatch does it as it ends; the window on kMsgSettleRepaints.
    static void SettleRepaints();

protected:
    // Asks for SettleRepaint() once the outermost event being dispatched on this thread is over,
    // with all it raised (at once outside any dispatch), however often asked meanwhile: a state
    // that one event flips back and forth is painted once, as it ends up. A handler that runs a
    // nested loop does not hold it back: the window's next message turn settles it too.
    void RepaintAfterEvent();
    // Invalidates; an override skips it when what it paints did not change.
    virtual void SettleRepaint() { Invalidate(); }
    // A hot colour or image was set: switch the hot fade on.
    void EnableHotFade();
    // Takes the window's focus from this control; false when a handler destroyed the control.
    bool LoseFocus(Window* window);
    void ArrangeOrInvalidate();

    // Sets the position and sends PosChanged; false when a handler destroyed the control.
    bool PlaceAt(Rect pos);

    // Rarely set state, made on the first write, so that a control that never gets any (most of
    // a large tree) stays small and its hot fields share few cache lines.
    struct Extras {
        explicit Extras(Control* control) : animator(control) {}
        std::u16string tooltip_text;
        std::u16string tooltip_text_id;
        std::u16string data_id;
        std::u16string border_color;
        std::map<ControlState, std::u16string> state_colors;
        ImageSpec bk_image;
        std::map<int, std::map<ControlState, ImageSpec>> state_images;
        std::unique_ptr<UserDataBase> user_data;
        vbase::WeakCallbackFlag gif_timer_flag;
        Size border_round;
        Rect border_sizes;
        int32_t tooltip_width = 300;
        ControlAnimator animator;
    };
    Extras& EditExtras();
    // The defaults while nothing was set; never keep the reference across a write.
    const Extras& ReadExtras() const;
    bool HasBkImageFile() const { return extras_ && !extras_->bk_image.file.empty(); }

    // What every arrangement reads or writes, next to the placeholder's fields, so laying out a
    // large tree touches few cache lines per control.
    // While PosChanged runs: the destructor marks it, which tells PlaceAt without a weak flag (an
    // allocation per control on the first arrangement) that a handler destroyed the control.
    bool* destroyed_mark_ = nullptr;
    Size estimated_size_;
    Rect margin_;
    // The handler lists, made on the first attach (most controls never get one).
    struct Handlers {
        EventMap skin_events;
        EventMap events;
    };
    std::unique_ptr<Handlers> handlers_;
    bool in_pos_event_ = false;
    bool context_menu_used_ = false;
    bool enabled_ = true;
    bool mouse_enabled_ = true;
    bool keyboard_enabled_ = true;
    bool focused_ = false;
    bool mouse_down_ = false;
    bool can_activate_ = true;
    bool no_focus_ = false;
    bool gif_auto_play_ = true;
    bool receive_pointer_ = true;
    bool release_on_focus_loss_ = false;
    bool repaint_after_event_ = false;  // listed for SettleRepaints
    CursorType cursor_type_ = CursorType::Arrow;
    ControlState state_ = ControlState::Normal;
    int32_t border_size_ = 0;
    int32_t alpha_ = 255;
    int32_t hot_alpha_ = 0;
    Point render_offset_;
    Rect paint_rect_;
    std::u16string bk_color_;
    std::unique_ptr<Extras> extras_;

private:
    static const AttributeRow<Control> kAttributes[];

    // Steps of HandleEvent. The cursor and the context menu answer false when the event is not
    // theirs (it goes on to the parent); FollowHover answers true when the state machine took a
    // MouseEnter or MouseLeave, which then goes on to the parent as well.
    bool ShowCursorOfType();
    void ShowFocus(bool focused);
    bool RaiseContextMenu(EventArgs* args);
    bool FollowHover(EventArgs* args);
};

}  // namespace ui
