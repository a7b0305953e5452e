/*
 * Implements the base control: size estimate, placement, look, visibility, hover and press state,
 * events and picture loading. Rarely used data sits in a lazily made Extras block and handlers in
 * a lazily made Handlers block, so a plain control stays small. An event enters at DispatchEvent,
 * runs the attached lists under a DispatchScope, then reaches HandleEvent, which acts on it or
 * passes it to the parent. Handlers may destroy the control, so code that raises events tests a
 * weak flag or destroyed_mark_ before touching members again. Setters end in a repaint, or in
 * arranging the ancestors when the size may change.
 */
#include "ui/control.h"

#include <algorithm>
#include <vector>

#include "base/logger.h"
#include "platform/tick_source.h"
#include "platform/window/window.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/window.h"

namespace ui {

namespace {

// The order in which GetSizingImage looks for a picture: the first state that names a file sets
// the size.
constexpr ControlState kStateOrder[] = {ControlState::Normal, ControlState::Hot,
                                        ControlState::Pushed, ControlState::Disabled};

Control* ParentControl(PlaceHolder* parent) { return parent ? parent->AsControl() : nullptr; }

// `control` is `ancestor` or lies below it.
bool IsSelfOrAncestor(const PlaceHolder* ancestor, const PlaceHolder* control) {
    for (const PlaceHolder* p = control; p; p = p->GetParent())
        if (p == ancestor) return true;
    return false;
}

// A side of -1 counts as not given, and one such side is enough for the picture's own size to be
// used instead.
bool FullyGiven(const Rect& r) { return r.left != -1 && r.top != -1 && r.right != -1 && r.bottom != -1; }
}  // namespace

namespace {
// Raised by PlaceAt and by visibility changes. Equal readings at two moments mean that neither
// happened in between, so a result derived from the layout can be kept.
uint64_t g_layout_generation = 0;
}  // namespace

uint64_t LayoutGeneration() { return g_layout_generation; }
void BumpLayoutGeneration() { ++g_layout_generation; }

EventKind EventKindFromSkinName(const std::u16string& name) {
    // Built once, on the first call. Names must match exactly, in lower case; an unknown one gives
    // None.
    static const std::map<std::u16string, EventKind> kNames = {
        {u"all", EventKind::All},
        {u"keydown", EventKind::KeyDown},
        {u"keyup", EventKind::KeyUp},
        {u"char", EventKind::Char},
        {u"syskey", EventKind::SysKey},
        {u"mousemove", EventKind::MouseMove},
        {u"mouseenter", EventKind::MouseEnter},
        {u"mouseleave", EventKind::MouseLeave},
        {u"mousehover", EventKind::MouseHover},
        {u"buttondown", EventKind::ButtonDown},
        {u"buttonup", EventKind::ButtonUp},
        {u"rbuttondown", EventKind::RButtonDown},
        {u"doubleclick", EventKind::DoubleClick},
        {u"menu", EventKind::Menu},
        {u"scrollwheel", EventKind::ScrollWheel},
        {u"setfocus", EventKind::SetFocus},
        {u"killfocus", EventKind::KillFocus},
        {u"windowclose", EventKind::WindowClose},
        {u"setcursor", EventKind::SetCursor},
        {u"select", EventKind::Select},
        {u"unselect", EventKind::Unselect},
        {u"return", EventKind::Return},
        {u"tab", EventKind::Tab},
        {u"scrollchange", EventKind::ScrollChange},
        {u"valuechange", EventKind::ValueChange},
    };
    auto it = kNames.find(name);
    return it == kNames.end() ? EventKind::None : it->second;
}

Control::Control() = default;

Control::~Control() {
    // Set only while PlaceAt raises PosChanged. It points at a local variable there and tells that
    // call that its object is gone.
    if (destroyed_mark_) *destroyed_mark_ = true;
    if (Window* window = GetWindow()) window->ForgetControl(this);
    // Frame timers and any pending closure bound to this control die with its flags.
    if (extras_) extras_->gif_timer_flag.Cancel();
}

Control::Extras& Control::EditExtras() {
    // Writers come through here and create the block on first use. Setters compare through
    // ReadExtras first where they can, so setting a default value allocates nothing.
    if (!extras_) extras_ = std::make_unique<Extras>(this);
    return *extras_;
}

const Control::Extras& Control::ReadExtras() const {
    // One shared empty block answers for controls that have none, so readers need no null test. It
    // is const because a write would show up in all of those controls.
    static const Extras kNone(nullptr);
    return extras_ ? *extras_ : kNone;
}

// ---- element base ----------------------------------------------------------------------------------

Size Control::EstimateSize(Size available) {
    // Two fixed sides settle the size without loading a picture or measuring text.
    if (fixed_width_ != kAuto && fixed_height_ != kAuto) return Size{fixed_width_, fixed_height_};
    // The cached size is returned whatever space is offered. A text whose size depends on that
    // space has to keep need_estimate_ set, which EstimateText can do through its reference
    // parameter.
    if (!need_estimate_) return estimated_size_;
    Size size{fixed_width_, fixed_height_};
    if (ImageSpec* image = GetSizingImage()) {
        // A complete source rectangle gives the size without loading the file: 0,0,32,24 asks for
        // 32 by 24. Both sides become fixed, so later calls stop at the first line.
        if (FullyGiven(image->source)) {
            SetFixedWidth(image->source.right - image->source.left);
            SetFixedHeight(image->source.bottom - image->source.top, true);
            return Size{fixed_width_, fixed_height_};
        }
        if (LoadImageSpec(*image)) {
            // The picture decides only the sides left automatic; a fixed side keeps its value.
            if (fixed_width_ == kAuto) size.cx = Scaled(image->picture->width);
            if (fixed_height_ == kAuto) size.cy = Scaled(image->picture->height);
        }
    }
    // Cleared before the text is measured, not after, because the measuring may set it again and
    // that answer must last.
    need_estimate_ = false;
    const Size text = EstimateText(available, need_estimate_);
    // The larger of picture and text wins on each side: a picture of 16 by 16 with text of 40 by
    // 12 gives 40 by 16.
    if (fixed_width_ == kAuto) size.cx = std::max(size.cx, text.cx);
    if (fixed_height_ == kAuto) size.cy = std::max(size.cy, text.cy);
    estimated_size_ = size;
    return size;
}

Rect Control::GetPos(bool raw) const {
    Rect pos = pos_;
    Window* window = GetWindow();
    // Left and top of the shadow are taken from both pairs of edges, so the size is unchanged:
    // 24,14,124,54 with a shadow of 14 becomes 10,0,110,40.
    if (!raw && window && window->IsShadowAttached()) {
        const Rect insets = window->GetShadowCorner();
        pos = Rect(pos.left - insets.left, pos.top - insets.top, pos.right - insets.left,
                   pos.bottom - insets.top);
    }
    return pos;
}

void Control::SetPos(Rect pos) { PlaceAt(pos); }

// Returns false only when a PosChanged handler destroyed the control; the caller must then leave
// the object alone.
bool Control::PlaceAt(Rect pos) {
    // A reversed rectangle collapses to zero size at its left or top edge.
    if (pos.right < pos.left) pos.right = pos.left;
    if (pos.bottom < pos.top) pos.bottom = pos.top;
    // An unchanged place raises no event and repaints nothing, but it still completes a pending
    // arrangement.
    if (pos == pos_) {
        arrange_pending_ = false;
        return true;
    }
    const Rect old = pos_;
    pos_ = pos;
    BumpLayoutGeneration();
    Window* window = GetWindow();
    if (!window) return true;
    // A handler that moves the control again gets its new place stored and repainted but raises no
    // second event; without this guard it could recurse without end.
    if (!in_pos_event_) {
        bool destroyed = false;
        destroyed_mark_ = &destroyed;
        in_pos_event_ = true;
        SendEvent(EventKind::PosChanged, 0, 0, 0, 0.0f, window->GetLastMousePos());
        // The destructor has run, so even resetting destroyed_mark_ would write to freed memory.
        if (destroyed) return false;
        destroyed_mark_ = nullptr;
        in_pos_event_ = false;
    }
    arrange_pending_ = false;
    // One rectangle covers the old and the new place: moving from 0,0,10,10 to 20,0,30,10 repaints
    // 0,0,30,10. On first placement the empty old rectangle is left out, otherwise the area would
    // stretch to its position.
    const Rect& first = old.IsEmpty() ? pos_ : old;
    Rect area(std::min(first.left, pos_.left), std::min(first.top, pos_.top),
              std::max(first.right, pos_.right), std::max(first.bottom, pos_.bottom));
    const Point offset = GetScrollOffset();
    area = Rect(area.left - offset.x, area.top - offset.y, area.right - offset.x, area.bottom - offset.y);
    // Clipped by each ancestor in turn; once nothing is left the control is scrolled or cut out of
    // sight and no repaint is asked for.
    for (PlaceHolder* p = parent_; p; p = p->GetParent()) {
        if (!area.Intersect(p->GetPos(true), &area)) return true;
    }
    const platform::Rect damage{area.left, area.top, area.right, area.bottom};
    platform::InvalidateRect(window->GetHWND(), &damage, false);
    if (window->IsLayeredWindow()) window->PostLayeredPaint();
    return true;
}

ImageSpec* Control::GetSizingImage() {
    if (!extras_) return nullptr;
    if (!extras_->bk_image.file.empty()) return &extras_->bk_image;
    // Only group 0 counts for the size. Foreground pictures are in group 1, which is why
    // SetForeStateImage repaints without arranging.
    auto group = extras_->state_images.find(0);
    if (group == extras_->state_images.end()) return nullptr;
    for (ControlState state : kStateOrder) {
        auto it = group->second.find(state);
        if (it != group->second.end() && !it->second.file.empty()) return &it->second;
    }
    return nullptr;
}

// ---- colours, images, border -------------------------------------------------------------------------

void Control::SetBkColor(const std::u16string& color) {
    if (color == bk_color_) return;
    bk_color_ = color;
    Invalidate();
}

std::u16string Control::GetStateColor(ControlState state) const {
    const auto& colors = ReadExtras().state_colors;
    auto it = colors.find(state);
    return it == colors.end() ? std::u16string() : it->second;
}

void Control::SetStateColor(ControlState state, const std::u16string& color) {
    if (GetStateColor(state) == color) return;
    // Giving a hot colour or hot picture also turns the hover fade on.
    if (state == ControlState::Hot) EnableHotFade();
    EditExtras().state_colors[state] = color;
    Invalidate();
}

void Control::SetBorderColor(const std::u16string& color) {
    if (color == ReadExtras().border_color) return;
    EditExtras().border_color = color;
    Invalidate();
}

void Control::SetBkImage(const std::u16string& image) {
    ImageSpec& bk_image = EditExtras().bk_image;
    // Stopped while the old picture is still there, since StopGif does nothing without its frames.
    // The -1 leaves the current frame as it is.
    if (bk_image.playing) StopGif(-1);
    bk_image.SetImageString(image);
    if (bk_image.playcount != 0) gif_auto_play_ = true;
    ArrangeOrInvalidate();
}

std::u16string Control::GetStateImage(ControlState state, int group) const {
    const auto& images = ReadExtras().state_images;
    auto g = images.find(group);
    if (g == images.end()) return {};
    auto it = g->second.find(state);
    return it == g->second.end() ? std::u16string() : it->second.text;
}

// Null when the group or state has no entry. It looks up with find because indexing the maps would
// create empty entries.
ImageSpec* Control::GetStateImageSpec(ControlState state, int group) {
    if (!extras_) return nullptr;
    auto g = extras_->state_images.find(group);
    if (g == extras_->state_images.end()) return nullptr;
    auto it = g->second.find(state);
    return it == g->second.end() ? nullptr : &it->second;
}

void Control::SetStateImage(ControlState state, const std::u16string& image) {
    if (state == ControlState::Hot) EnableHotFade();
    EditExtras().state_images[0][state].SetImageString(image);
    ArrangeOrInvalidate();
}

void Control::SetForeStateImage(ControlState state, const std::u16string& image) {
    if (state == ControlState::Hot) EnableHotFade();
    EditExtras().state_images[1][state].SetImageString(image);
    Invalidate();
}

void Control::SetBorderSize(int32_t size) {
    size = Scaled(size);
    if (size != border_size_) {
        border_size_ = size;
        Invalidate();
    }
    // A uniform border replaces the sizes given for single sides. Extras are not created merely to
    // clear them.
    if (extras_) extras_->border_sizes = Rect();
}

void Control::SetBorderSizes(Rect sizes) {
    DpiScale::GetInstance().ScaleRect(sizes);
    EditExtras().border_sizes = sizes;
    Invalidate();
}

void Control::SetBorderRound(Size corner, bool scale) {
    EditExtras().border_round = scale ? Size{Scaled(corner.cx), Scaled(corner.cy)} : corner;
    Invalidate();
}

void Control::ArrangeOrInvalidate() {
    // With an automatic side a new picture can change the size, so the ancestors must arrange
    // again; with both sides fixed a repaint is enough.
    if (fixed_width_ == kAuto || fixed_height_ == kAuto) {
        ArrangeAncestor();
    } else {
        Invalidate();
    }
}

void Control::EnableHotFade() { GetAnimator().SetFadeHot(true); }

// ---- state -------------------------------------------------------------------------------------------

void Control::SetState(ControlState state) {
    // Keeps the fade level in step with the state: 0 for Normal, 255 for Hot. Pushed and Disabled
    // leave it where it was.
    if (state == ControlState::Normal) hot_alpha_ = 0;
    if (state == ControlState::Hot) hot_alpha_ = 255;
    state_ = state;
    Invalidate();
}

void Control::SetAlpha(int32_t alpha) {
    alpha_ = alpha;
    Invalidate();
}

void Control::SetHotAlpha(int32_t alpha) {
    hot_alpha_ = alpha;
    Invalidate();
}

void Control::SetRenderOffset(Point offset) {
    render_offset_ = offset;
    Invalidate();
}

void Control::SetRenderOffsetX(int32_t x) {
    render_offset_.x = x;
    Invalidate();
}

void Control::SetRenderOffsetY(int32_t y) {
    render_offset_.y = y;
    Invalidate();
}

void Control::SetMargin(Rect margin, bool scale) {
    if (scale) DpiScale::GetInstance().ScaleRect(margin);
    // Compared after scaling, because margin_ holds the scaled value.
    if (margin == margin_) return;
    margin_ = margin;
    ArrangeAncestor();
}

// ---- tooltip and data ------------------------------------------------------------------------------

std::u16string Control::GetToolTipText() const {
    const Extras& extras = ReadExtras();
    // A text set directly wins over an id. The id is looked up at each call and its text is not
    // stored.
    if (extras.tooltip_text.empty() && !extras.tooltip_text_id.empty())
        return StringTable::GetInstance().GetStringById(extras.tooltip_text_id);
    return extras.tooltip_text;
}

std::string Control::GetUTF8ToolTipText() const {
    std::string out;
    StringHelper::UnicodeToUtf8(GetToolTipText(), out);
    return out;
}

void Control::SetToolTipText(const std::u16string& text) {
    std::u16string copy = text;
    // Skins write a line break as <n>, so "a<n>b" is kept as two lines.
    StringHelper::ReplaceAll(u"<n>", u"\r\n", copy);
    EditExtras().tooltip_text = std::move(copy);
    Invalidate();
}

void Control::SetUTF8ToolTipText(const std::string& text) {
    std::u16string wide;
    StringHelper::Utf8ToUtf16(text.c_str(), wide);
    // An empty text only clears what is there and creates no Extras for it.
    if (wide.empty()) {
        if (extras_) extras_->tooltip_text.clear();
        Invalidate();
    } else if (wide != ReadExtras().tooltip_text) {
        SetToolTipText(wide);
    }
}

void Control::SetToolTipTextId(const std::u16string& id) {
    if (id == ReadExtras().tooltip_text_id) return;
    EditExtras().tooltip_text_id = id;
    Invalidate();
}

void Control::SetUTF8ToolTipTextId(const std::string& id) {
    std::u16string wide;
    StringHelper::Utf8ToUtf16(id.c_str(), wide);
    SetToolTipTextId(wide);
}

void Control::SetToolTipWidth(int32_t width) { EditExtras().tooltip_width = Scaled(width); }

std::string Control::GetUTF8DataID() const {
    std::string out;
    StringHelper::UnicodeToUtf8(ReadExtras().data_id, out);
    return out;
}

void Control::SetUTF8DataID(const std::string& id) {
    StringHelper::Utf8ToUtf16(id.c_str(), EditExtras().data_id);
}

// ---- visibility and flags ----------------------------------------------------------------------------

void Control::SetFadeVisible(bool visible) {
    if (visible) {
        GetAnimator().PlayShowAnimations();
    } else {
        GetAnimator().PlayHideAnimations();
    }
}

void Control::SetVisible(bool visible) {
    if (visible == visible_) return;
    // Whether the control shows depends on more than this flag, so the overall answer is compared
    // before and after, and the ancestors are arranged only if it changed.
    const bool was_visible = IsVisible();
    visible_ = visible;
    BumpLayoutGeneration();
    focused_ = false;
    Window* window = GetWindow();
    // Taking the focus away runs handlers. A false answer means that one of them destroyed this
    // control, so nothing more may be touched.
    if (!visible && window && window->GetFocus() == this && !LoseFocus(window)) return;
    if (IsVisible() != was_visible) ArrangeAncestor();
    if (!IsVisible() && extras_ && extras_->bk_image.playing) StopGif(-1);
}

// Unlike SetVisible this does not ask the ancestors to arrange, and it carries on when the value
// is unchanged.
void Control::SetInternalVisible(bool visible) {
    if (internal_visible_ != visible) BumpLayoutGeneration();
    internal_visible_ = visible;
    Window* window = GetWindow();
    if (!visible && window && window->GetFocus() == this && !LoseFocus(window)) return;
    if (!IsVisible() && extras_ && extras_->bk_image.playing) StopGif(-1);
}

bool Control::LoseFocus(Window* window) {
    // Taken before the focus moves; afterwards it is the only way to learn whether the object
    // still exists.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    window->SetFocusControl(nullptr);
    return !alive.expired();
}

void Control::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) {
        // Starts from Normal even under the mouse. MouseEnter accepts only a Normal control, so
        // leaving Disabled here would keep it from reacting to hover.
        state_ = ControlState::Normal;
        hot_alpha_ = 0;
    } else {
        state_ = ControlState::Disabled;
    }
    Invalidate();
}

void Control::SetFocus() {
    if (no_focus_) return;
    if (Window* window = GetWindow()) window->SetFocusControl(this);
}

// ---- search ------------------------------------------------------------------------------------------

Control* Control::FindControl(const FindControlProc& proc, void* data, uint32_t flags, Point) {
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    // The data pointer is read as a Point only with the hit test flag, so a caller that sets the
    // flag must pass one.
    if ((flags & UIFIND_HITTEST) &&
        (!mouse_enabled_ || !pos_.Contains(*static_cast<const Point*>(data))))
        return nullptr;
    return proc(this, data);
}

bool Control::IsPointInside(Point point) const {
    // Positions are in unscrolled coordinates, so the offset is added to the point: y 20 in a view
    // scrolled by 100 is tested as 120. PlaceAt goes the other way and subtracts it.
    const Point offset = GetScrollOffset();
    return pos_.Contains(Point{point.x + offset.x, point.y + offset.y});
}

// ---- events ------------------------------------------------------------------------------------------

void Control::AttachEvent(EventKind kind, EventCallback callback) {
    // Made on first use; without it DispatchEvent goes straight to the default handling.
    if (!handlers_) handlers_ = std::make_unique<Handlers>();
    handlers_->events[kind].push_back(std::move(callback));
}

void Control::AttachSkinEvent(EventKind kind, EventCallback callback) {
    if (!handlers_) handlers_ = std::make_unique<Handlers>();
    // Kept apart from handlers attached in code, because DispatchEvent runs these second and only
    // if the first lists let the event through.
    handlers_->skin_events[kind].push_back(std::move(callback));
}

namespace {
const Control::EventMap& NoEvents() {
    static const Control::EventMap kNone;
    return kNone;
}
}  // namespace

const Control::EventMap& Control::GetEvents() const { return handlers_ ? handlers_->events : NoEvents(); }

const Control::EventMap& Control::GetSkinEvents() const {
    return handlers_ ? handlers_->skin_events : NoEvents();
}

void Control::SendEvent(EventKind kind, platform::WParam wparam, platform::LParam lparam,
                        char16_t key, float pressure, Point point) {
    EventArgs args;
    args.kind = kind;
    args.sender = this;
    args.timestamp = platform::TickCount32();
    args.mouse_point = point;
    // A point of 0,0, when the caller gave none, is replaced by the window's last mouse position.
    if (point == Point{} && GetWindow()) args.mouse_point = GetWindow()->GetLastMousePos();
    args.key = key;
    args.wparam = wparam;
    args.lparam = lparam;
    args.pressure = pressure;
    DispatchEvent(&args);
}

// False means that a handler ended the list or that the owner is gone; the caller tells the two
// apart by the weak flag. A missing list counts as true and leaves ran untouched.
bool Control::RunEventList(EventMap& map, EventKind kind, EventArgs* args,
                           const std::weak_ptr<vbase::WeakFlag>& alive, bool* ran) {
    auto it = map.find(kind);
    if (it == map.end()) return true;
    if (ran) *ran = true;
    // By index and by copy: a handler may attach more handlers or destroy the owner.
    std::vector<EventCallback>& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
        EventCallback callback = list[i];
        const bool go_on = callback(args);
        // Tested before the loop goes on, since the list itself dies with the owner.
        if (alive.expired()) return false;
        if (!go_on) return false;
    }
    return true;
}

namespace {

// Control, kind and sender together identify a dispatch; the same kind from another sender is a
// different event.
struct InFlightEvent {
    const Control* control;
    EventKind kind;
    const Control* sender;
};

// One stack per thread for the events now being dispatched. The counter and the two log marks last
// until the outermost dispatch ends, so a runaway chain logs each warning once.
struct DispatchState {
    std::vector<InFlightEvent> in_flight;
    bool logged = false;
    size_t dispatched = 0;  // under the outermost dispatch
    bool cut = false;
    // The controls whose repaint waits for the outermost dispatch to end.
    std::vector<std::pair<std::weak_ptr<vbase::WeakFlag>, Control*>> repaints;
};

DispatchState& Dispatches() {
    static thread_local DispatchState state;
    return state;
}

}  // namespace

Control::DispatchScope::DispatchScope(const Control* control, const EventArgs* args) {
    DispatchState& state = Dispatches();
    // A handler that raises the event it is handling would come back here for ever; finding the
    // same triple on the stack stops it at the first repeat.
    const bool again = std::any_of(state.in_flight.begin(), state.in_flight.end(), [&](const InFlightEvent& e) {
        return e.control == control && e.kind == args->kind && e.sender == args->sender;
    });
    if (again || state.in_flight.size() >= kMaxNestedDispatches) {
        if (!state.logged) {
            state.logged = true;
            LogSite("UI", LOG_LEVEL_WARN, "Control::DispatchEvent")
                .write(again ? "event raised again on a control while being dispatched to it; not dispatched"
                             : "events nested too deeply; the innermost is not dispatched");
        }
        // entered_ stays false, which makes refused() report it and keeps the destructor from
        // popping an entry that was not pushed.
        return;
    }
    // The depth limit cannot catch handlers that raise many events one after another, so the total
    // under one outermost event is limited too.
    if (state.dispatched >= kMaxChainDispatches) {
        if (!state.cut) {
            state.cut = true;
            LogSite("UI", LOG_LEVEL_WARN, "Control::DispatchEvent")
                .write("too many events raised by one event; the rest of its chain is not dispatched");
        }
        return;
    }
    ++state.dispatched;
    state.in_flight.push_back({control, args->kind, args->sender});
    entered_ = true;
}

Control::DispatchScope::~DispatchScope() {
    if (!entered_) return;
    DispatchState& state = Dispatches();
    // Scopes are local objects and end in reverse order, so the last entry belongs to this one.
    state.in_flight.pop_back();
    if (state.in_flight.empty()) {
        state.logged = false;
        state.dispatched = 0;
        state.cut = false;
        // Runs after the stack is empty, so a repaint asked for meanwhile is done directly and not
        // queued again.
        if (!state.repaints.empty()) SettleRepaints();
    }
}

void Control::RepaintAfterEvent() {
    DispatchState& state = Dispatches();
    if (state.in_flight.empty()) {
        SettleRepaint();
        return;
    }
    // Queued at most once per control, however many handlers ask during the event.
    if (repaint_after_event_) return;
    repaint_after_event_ = true;
    // The weak flag travels with the pointer, as the control may be destroyed before the queue is
    // worked off.
    state.repaints.emplace_back(GetWeakFlag(), this);
    // Once per event: a handler's nested loop still gets the window's messages.
    if (state.repaints.size() == 1)
        if (Window* window = GetWindow(); window && window->GetHWND())
            platform::PostMessage(window->GetHWND(), kMsgSettleRepaints, 0, 0);
}

void Control::SettleRepaints() {
    std::vector<std::pair<std::weak_ptr<vbase::WeakFlag>, Control*>> waiting;
    // Swapped out first: a repaint may queue new entries, which would disturb a loop over the
    // shared vector.
    waiting.swap(Dispatches().repaints);
    for (auto& [alive, control] : waiting) {
        if (alive.expired()) continue;
        // Cleared before settling, so a request made during it is accepted instead of being taken
        // for a duplicate.
        control->repaint_after_event_ = false;
        control->SettleRepaint();
    }
}

void Control::DispatchEvent(EventArgs* args) {
    // Attached handlers see only events raised on this control. An event passed up by a child
    // keeps its own sender and goes straight to the default handling, as do internal kinds.
    if (IsInternalEvent(args->kind) || (args->sender && args->sender != this)) {
        HandleEvent(args);
        return;
    }
    // No list for the kind: straight to the default handling (no weak flag is taken).
    const auto listed = [kind = args->kind](const EventMap& map) {
        return !map.empty() && (map.count(kind) > 0 || map.count(EventKind::All) > 0);
    };
    if (!handlers_ || (!listed(handlers_->events) && !listed(handlers_->skin_events))) {
        HandleEvent(args);
        return;
    }
    const DispatchScope scope(this, args);
    // A refused event is dropped whole, including its default handling.
    if (scope.refused()) return;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    bool result = true;
    // The outcome of the last list that ran decides: a later "all" list may turn a false back.
    for (EventMap* map : {&handlers_->events, &handlers_->skin_events}) {
        for (EventKind kind : {args->kind, EventKind::All}) {
            bool ran = false;
            const bool outcome = RunEventList(*map, kind, args, alive, &ran);
            // The maps belong to the control, so this must come before the next list is looked up.
            if (alive.expired()) return;
            if (ran) result = outcome;
        }
        // A false from the handlers attached in code stops the skin's handlers and the default
        // handling alike.
        if (!result) return;
    }
    HandleEvent(args);
}

void Control::HandleEvent(EventArgs* args) {
    // Read before anything runs, and used by each branch that passes the event up. The event keeps
    // its sender, so the parent handles it without running its own lists.
    Control* parent = ParentControl(parent_);
    auto pass_up = [parent, args] {
        if (parent) parent->DispatchEvent(args);
    };
    const EventKind kind = args->kind;
    // A control closed to the mouse is transparent for mouse events: its parent gets them.
    if (IsMouseEvent(kind) && !mouse_enabled_) {
        pass_up();
        return;
    }
    switch (kind) {
    case EventKind::SetCursor:
        if (!ShowCursorOfType()) pass_up();
        return;
    case EventKind::FocusGained:
    case EventKind::FocusLost:
        ShowFocus(kind == EventKind::FocusGained);
        return;
    case EventKind::ContextMenuRequest:
        if (!RaiseContextMenu(args)) pass_up();
        return;
    case EventKind::MouseEnter:
    case EventKind::MouseLeave:
        // True means the hover counted here, so the parent is asked as well. The first ancestor it
        // does not concern ends the climb.
        if (FollowHover(args)) pass_up();
        return;
    case EventKind::ButtonDown:
    // The second press of a double click is a normal press, otherwise every other fast click would
    // be lost.
    case EventKind::RawDoubleClick:
        ButtonDown(args);
        return;
    case EventKind::ButtonUp:
        ButtonUp(args);
        return;
    case EventKind::PointerDown:
    case EventKind::PointerUp:
        if (!receive_pointer_) {
            pass_up();
        } else if (kind == EventKind::PointerDown) {
            ButtonDown(args);
        } else {
            ButtonUp(args);
        }
        return;
    default:
        pass_up();
        return;
    }
}

bool Control::ShowCursorOfType() {
    switch (cursor_type_) {
    case CursorType::Hand:
        platform::SetCursor(IsEnabled() ? platform::IDC_HAND : platform::IDC_ARROW);
        return true;
    case CursorType::Arrow:
        platform::SetCursor(platform::IDC_ARROW);
        return true;
    case CursorType::IBeam:
        platform::SetCursor(platform::IDC_IBEAM);
        return true;
    case CursorType::Wait:
        platform::SetCursor(platform::IDC_WAIT);
        return true;
    }
    // A type without a case leaves the choice to the parent.
    return false;
}

void Control::ShowFocus(bool focused) {
    // The focused control borrows the hot look; losing the focus returns it to Normal even if the
    // mouse is over it.
    hot_alpha_ = focused ? 255 : 0;
    state_ = focused ? ControlState::Hot : ControlState::Normal;
    focused_ = focused;
    Invalidate();
}

bool Control::RaiseContextMenu(EventArgs* args) {
    // False sends the request up, so the menu opens on the nearest ancestor that is enabled and
    // uses one.
    if (!IsEnabled() || !context_menu_used_) return false;
    if (Window* window = GetWindow()) {
        window->NotifyControl(this, EventKind::Menu, args->wparam, args->lparam);
    } else {
        SendEvent(EventKind::Menu, args->wparam, args->lparam);
    }
    return true;
}

// An event raised by a descendant counts here only while the mouse is (enter) or is no longer
// (leave) over this control or below it.
bool Control::FollowHover(EventArgs* args) {
    Window* window = GetWindow();
    if (args->kind == EventKind::MouseEnter) {
        if (args->sender == this || !window || IsSelfOrAncestor(this, window->GetHoverControl())) {
            MouseEnter(args);
            return true;
        }
        return false;
    }
    // Moving between two children of one box sends the first child's leave up here, but the hover
    // control is still below the box, so the box stays hot and the event stops.
    if (args->sender == this || !window || !window->GetHoverControl() ||
        !IsSelfOrAncestor(this, window->GetHoverControl())) {
        MouseLeave(args);
        return true;
    }
    return false;
}

void Control::MouseEnter(EventArgs*) {
    // Only a Normal control turns hot, so entering again with the button held does not undo
    // Pushed. MouseLeave mirrors this and leaves Pushed alone.
    if (!IsEnabled() || state_ != ControlState::Normal) return;
    state_ = ControlState::Hot;
    // The state changes in any case; the fade and repaint are spared when hot looks like normal.
    if (HasHotLook()) {
        GetAnimator().PlayHotIn();
        Invalidate();
    }
}

void Control::MouseLeave(EventArgs*) {
    if (!IsEnabled() || state_ != ControlState::Hot) return;
    state_ = ControlState::Normal;
    if (HasHotLook()) {
        GetAnimator().PlayHotOut();
        Invalidate();
    }
}

void Control::ButtonDown(EventArgs*) {
    if (!IsEnabled()) return;
    state_ = ControlState::Pushed;
    // Remembers that the press began here, which ButtonUp requires before it activates.
    mouse_down_ = true;
    Invalidate();
}

bool Control::ButtonUp(EventArgs* args) {
    // A release whose press began elsewhere is ignored.
    if (!mouse_down_) return false;
    mouse_down_ = false;
    AnimationPlayer* hot = extras_ ? extras_->animator.GetPlayer(AnimationType::Hot) : nullptr;
    // The fade is stopped before the final levels are set below, so that it does not go on from an
    // old value.
    if (hot) hot->Stop();
    Invalidate();
    if (IsPointInside(args->mouse_point)) {
        // A lifted finger leaves nothing hovering, so touch ends in Normal; after a mouse click
        // the pointer is still over the control, which stays Hot.
        if (args->kind == EventKind::PointerUp) {
            state_ = ControlState::Normal;
            hot_alpha_ = 0;
        } else {
            state_ = ControlState::Hot;
            hot_alpha_ = 255;
        }
        // Comes last because activation may destroy the control; no member is read after it.
        Activate();
        return true;
    }
    state_ = ControlState::Normal;
    hot_alpha_ = 0;
    return false;
}

bool Control::HasHotLook() {
    if (!extras_) return false;
    const auto& colors = extras_->state_colors;
    if (auto it = colors.find(ControlState::Hot); it != colors.end() && !it->second.empty()) return true;
    // Asked on every hover change of the control and its ancestors: most have no pictures.
    if (extras_->state_images.empty()) return false;
    for (int group : {0, 1}) {
        if (ImageSpec* image = GetStateImageSpec(ControlState::Hot, group); image && !image->file.empty())
            return true;
    }
    return false;
}

// The base has no text. An override sets the flag when its result depends on the space offered,
// and EstimateSize then measures again next time.
Size Control::EstimateText(Size, bool&) { return Size{}; }

// ---- images ------------------------------------------------------------------------------------------

void Control::LoadImages() {
    if (HasBkImageFile()) LoadImageSpec(extras_->bk_image);
}

void Control::UnloadBkImage() {
    // Drops only the reference to the picture. The file name stays, so LoadImageSpec can fetch it
    // again.
    if (extras_) extras_->bk_image.picture.reset();
}

void Control::ClearImageCache() {
    if (!extras_) return;
    for (auto& [group, images] : extras_->state_images)
        for (auto& [state, image] : images) image.ClearCache();
    // The frame timer goes first, as the frames it steps through are about to be dropped.
    extras_->gif_timer_flag.Cancel();
    extras_->bk_image.ClearCache();
}

bool Control::LoadImageSpec(ImageSpec& spec) {
    if (spec.file.empty()) return false;
    std::u16string path = spec.file;
    // A leading slash or backslash marks a full path. Anything else is put below the resource path
    // followed by the window's own folder.
    const bool relative = !(path.size() >= 1 && (path[0] == u'/' || path[0] == u'\\'));
    if (relative) {
        std::u16string folder = SkinRegistry::GetResourcePath();
        if (Window* window = GetWindow()) folder += window->GetResourcePath();
        path = folder + path;
    }
    path = StringHelper::NormalizeSlashes(path);
    // Compared by the resolved path, so the same file name is loaded again when the window's
    // folder or the resource path has changed.
    if (spec.picture && spec.picture->path == path) return true;
    spec.picture = SkinRegistry::GetImage(path);
    return spec.picture != nullptr;
}

void Control::StopGif(int32_t frame) {
    if (!extras_) return;
    ImageSpec& bk_image = extras_->bk_image;
    const ImageInfo* picture = bk_image.picture.get();
    // A picture with fewer than two frames does not play, so there is nothing to stop or repaint.
    if (!picture || picture->frames.size() < 2) return;
    bk_image.playing = false;
    extras_->gif_timer_flag.Cancel();
    const auto count = static_cast<int32_t>(picture->frames.size());
    // With 10 frames, 0xFFFF shows frame 9 and 3 shows frame 3; any other value out of range, such
    // as -1, keeps the current one.
    if (frame == 0xFFFF) {
        bk_image.current_frame = count - 1;
    } else if (frame >= 0 && frame < count) {
        bk_image.current_frame = frame;
    }
    Invalidate();
}

void Control::StopGifAtEnd() {
    // Also withdraws the wish to play by itself, which a plain StopGif leaves in place.
    gif_auto_play_ = false;
    StopGif(0xFFFF);
}

}  // namespace ui
