/*
 * Simulates a window system in memory, so that window code can be driven and checked without a
 * desktop. Calls from the program change the FakeWindow records, the stacking list, focus and
 * capture, and many of them also leave a line of text through Record. In the other direction, the
 * input methods build raw events and hand them to NativeEvents, as a real server's event loop
 * would. Time is a counter moved by AdvanceClock and JumpClock, which fire the timers that fall
 * due and then run posted messages and paints until nothing is left to do.
 */
#include "platform/fake/fake_backend.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace platform {
namespace {

std::string Id(WindowHandle h) { return std::to_string(h.id); }

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

const char* StateText(NativeShowState s) {
    switch (s) {
        case NativeShowState::kHidden: return "hidden";
        case NativeShowState::kNormal: return "normal";
        case NativeShowState::kMinimized: return "minimized";
        case NativeShowState::kMaximized: return "maximized";
    }
    return "?";
}

// The character a simple input method commits for a keysym; 0 for none.
uint32_t KeysymChar(uint32_t keysym) {
    // Printable ASCII and Latin-1 keysyms equal their code points; others carry the code point
    // below a 0x01 top byte, so 0x010020AC gives 0x20AC, the euro sign.
    if (keysym >= 0x20 && keysym < 0x7F) return keysym;
    if (keysym >= 0xA0 && keysym <= 0xFF) return keysym;
    if ((keysym & 0xFF000000u) == 0x01000000u) return keysym & 0x00FFFFFFu;
    return 0;
}

}  // namespace

FakeBackend::FakeBackend() {
    MonitorInfo primary;
    primary.monitor = Rect{0, 0, 1920, 1080};
    // The work area ends 40 pixels above the monitor's bottom edge, so code that confuses the two
    // rectangles gives different results.
    primary.work = Rect{0, 0, 1920, 1040};
    primary.flags = MONITORINFOF_PRIMARY;
    monitors_.push_back(primary);
}

FakeBackend::~FakeBackend() = default;

void FakeBackend::SetMonitors(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }

void FakeBackend::SetDoubleClick(uint32_t time_ms, int32_t distance) {
    double_click_time_ = time_ms;
    double_click_distance_ = distance;
}

// Null for a handle that was never created. A destroyed window is still found, since
// DestroyNativeWindow keeps its entry and only marks it.
FakeBackend::FakeWindow* FakeBackend::Get(WindowHandle window) {
    auto it = windows_.find(window.id);
    return it == windows_.end() ? nullptr : &it->second;
}

const FakeBackend::FakeWindow* FakeBackend::window(WindowHandle window) const {
    auto it = windows_.find(window.id);
    return it == windows_.end() ? nullptr : &it->second;
}

// ---- Input ------------------------------------------------------------------------------------------

RawPointerEvent FakeBackend::PointerEvent(WindowHandle window, Point client, uint32_t modifiers) {
    Rect r;
    GetWindowRect(window, &r);
    RawPointerEvent e;
    e.client = client;
    // The client origin is taken to be the window's top left corner: with the window at 100,50 the
    // client point 10,20 becomes 110,70 on the screen.
    e.screen = Point{r.left + client.x, r.top + client.y};
    // Buttons held since earlier presses are added to the caller's modifiers, so a Move between
    // Press and Release looks like a drag.
    e.modifiers = modifiers | buttons_;
    e.time = static_cast<uint32_t>(now_ms_);
    pointer_ = e.screen;
    return e;
}

void FakeBackend::Press(WindowHandle window, Point client, int32_t button, uint32_t modifiers) {
    SendButton(window, client, button, modifiers, true);
}

void FakeBackend::Release(WindowHandle window, Point client, int32_t button, uint32_t modifiers) {
    SendButton(window, client, button, modifiers, false);
}

// The event carries the buttons held before this one changes.
void FakeBackend::SendButton(WindowHandle window, Point client, int32_t button, uint32_t modifiers, bool press) {
    RawButtonEvent e;
    // Built before buttons_ changes: a first press of button 1 comes without kModButton1, and its
    // release comes with it.
    static_cast<RawPointerEvent&>(e) = PointerEvent(window, client, modifiers);
    e.button = button;
    e.press = press;
    e.native = &key_token_;
    // Buttons count from 1, so button 3 is kModButton1 shifted left by two; a button of 0 would
    // make the shift negative.
    const uint32_t bit = kModButton1 << (button - 1);
    // Updated before the event goes out, so that input sent from inside a handler already sees the
    // new button state.
    buttons_ = press ? (buttons_ | bit) : (buttons_ & ~bit);
    NativeEvents::Button(window, e);
}

void FakeBackend::Click(WindowHandle window, Point client, int32_t button, uint32_t modifiers) {
    Press(window, client, button, modifiers);
    Release(window, client, button, modifiers);
}

void FakeBackend::Move(WindowHandle window, Point client, uint32_t modifiers) {
    RawPointerEvent e = PointerEvent(window, client, modifiers);
    e.native = &key_token_;
    NativeEvents::Motion(window, e);
}

void FakeBackend::Leave(WindowHandle window, Point screen) {
    RawPointerEvent e;
    e.screen = screen;
    e.time = static_cast<uint32_t>(now_ms_);
    pointer_ = screen;
    NativeEvents::Leave(window, e);
}

void FakeBackend::Wheel(WindowHandle window, Point client, int32_t notches) {
    SmoothWheel(window, client, notches * WHEEL_DELTA);
}

void FakeBackend::SmoothWheel(WindowHandle window, Point client, int32_t delta) {
    RawScrollEvent e;
    static_cast<RawPointerEvent&>(e) = PointerEvent(window, client, 0);
    e.delta_y = delta;
    e.native = &key_token_;
    NativeEvents::Scroll(window, e);
}

void FakeBackend::SendKey(WindowHandle window, uint32_t keysym, uint32_t modifiers, bool press, void* native) {
    // Saved before the event is delivered, because FilterKeyThroughIme ignores the native pointer
    // it is given and works from this token, key_sym_ and key_modifiers_. They describe the last
    // key sent, even when the caller supplied its own native pointer.
    key_token_ = KeyToken{keysym, modifiers, press};
    RawKeyEvent e;
    e.press = press;
    e.keysym = keysym;
    e.keycode = 0;
    e.modifiers = modifiers;
    e.time = static_cast<uint32_t>(now_ms_);
    e.native = native ? native : &key_token_;
    key_sym_ = keysym;
    key_modifiers_ = modifiers;
    NativeEvents::Key(window, e);
}

void FakeBackend::KeyDown(WindowHandle window, uint32_t keysym, uint32_t modifiers, void* native) {
    SendKey(window, keysym, modifiers, true, native);
}

void FakeBackend::KeyUp(WindowHandle window, uint32_t keysym, uint32_t modifiers, void* native) {
    SendKey(window, keysym, modifiers, false, native);
}

void FakeBackend::Key(WindowHandle window, uint32_t keysym, uint32_t modifiers, void* native) {
    KeyDown(window, keysym, modifiers, native);
    KeyUp(window, keysym, modifiers, native);
}

bool FakeBackend::FilterKeyThroughIme(WindowHandle window, void*) {
    // Releases and Ctrl or Alt chords are left to normal key handling; the input method takes only
    // presses that would type something.
    if (!key_token_.press || (key_modifiers_ & (kModControl | kModAlt))) return false;
    const uint32_t ch = KeysymChar(key_sym_);
    if (!ch) return false;
    char utf8[8] = {};
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so the text is passed on with
    // the returned length.
    const int n = g_unichar_to_utf8(ch, utf8);
    NativeEvents::ImeCommit(window, std::string_view(utf8, static_cast<size_t>(n)));
    return true;
}

void FakeBackend::ImeCommit(WindowHandle window, std::string_view utf8) { NativeEvents::ImeCommit(window, utf8); }
void FakeBackend::PreeditStart(WindowHandle window) { NativeEvents::PreeditStart(window); }
void FakeBackend::PreeditEnd(WindowHandle window) { NativeEvents::PreeditEnd(window); }

void FakeBackend::FocusIn(WindowHandle window, bool raised) {
    // Set before the event, so a handler that asks for the native focus already gets this window.
    native_focus_ = window;
    NativeEvents::Focus(window, true, raised);
}

void FakeBackend::FocusOut(WindowHandle window) {
    // A focus loss told to some other window leaves the current holder in place.
    if (native_focus_ == window) native_focus_ = WindowHandle();
    NativeEvents::Focus(window, false);
}

void FakeBackend::Configure(WindowHandle window, const Rect& bounds) {
    // The record changes first, so code that reads the bounds while handling the event finds the
    // new ones.
    if (FakeWindow* w = Get(window)) w->bounds = bounds;
    NativeEvents::Configure(window, bounds);
}

void FakeBackend::SetWindowStateFromDesktop(WindowHandle window, RawWindowState state) {
    NativeEvents::WindowState(window, state);
}

void FakeBackend::CloseButton(WindowHandle window) { NativeEvents::CloseRequest(window); }

void FakeBackend::EndDrag() {
    if (!current_drag_) return;
    // The handle is copied out and the drag cleared before DragEnd, so a handler may begin another
    // drag without it being wiped here. The buttons are cleared as well, since no Release follows
    // a drag that the desktop took over.
    const WindowHandle window = current_drag_->window;
    current_drag_.reset();
    buttons_ = 0;
    NativeEvents::DragEnd(window);
}

// ---- Clock and running ------------------------------------------------------------------------------

bool FakeBackend::FireNextTimer(int64_t limit) {
    // Finds the earliest timer due by the limit; of two due at the same moment, the one started
    // first wins by its order number.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > limit) continue;
        if (next == timers_.end() || it->second.due < next->second.due ||
            (it->second.due == next->second.due && it->second.order < next->second.order))
            next = it;
    }
    if (next == timers_.end()) return false;
    // Copied because the handler may stop this timer, which would leave the iterator dangling.
    const uint64_t id = next->first;
    // An overdue timer must not turn the clock back, so the later of the two times is kept.
    now_ms_ = std::max(now_ms_, next->second.due);
    // Counts from the due time rather than from now, so periods do not drift, and is done before
    // the handler runs so that a stop or restart made there stands.
    next->second.due += next->second.period;
    NativeEvents::Timer(id);
    return true;
}

void FakeBackend::AdvanceClock(int64_t ms) {
    // A negative step counts as zero. With a 100 ms timer started at 0, a step of 250 fires it at
    // 100 and 200, then leaves the clock at 250 and the timer due at 300.
    const int64_t target = now_ms_ + std::max<int64_t>(ms, 0);
    while (FireNextTimer(target)) RunUntilIdle();
    now_ms_ = target;
}

// Models a program that was held up: the clock moves first, and each timer that fell due fires
// once however many periods it missed. A 100 ms timer started at 0 fires once after a jump of 250,
// at 250, and is next due at 350.
void FakeBackend::JumpClock(int64_t ms) {
    now_ms_ += std::max<int64_t>(ms, 0);
    // Collected up front because handlers may start and stop timers, which changes the map while
    // it would be walked.
    std::vector<std::pair<int64_t, uint64_t>> due;
    for (auto& [id, t] : timers_)
        if (t.due <= now_ms_) due.emplace_back(t.due, id);
    std::sort(due.begin(), due.end());
    for (auto& [when, id] : due) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.due > now_ms_) continue;  // stopped or restarted meanwhile
        it->second.due = now_ms_ + it->second.period;
        NativeEvents::Timer(id);
        RunUntilIdle();
    }
}

int FakeBackend::RunPostedMessages() {
    // The cap ends the loop when a handler keeps posting a new message for each one it handles.
    int n = 0;
    while (n < 1000000 && NativeEvents::DispatchPostedMessage()) ++n;
    return n;
}

int FakeBackend::RunPaints() {
    int n = 0;
    for (WindowHandle h : NativeEvents::WindowsNeedingPaint())
        if (NativeEvents::Paint(h)) ++n;
    return n;
}

int FakeBackend::RunUntilIdle(int max_rounds) {
    int total = 0;
    // Messages can ask for paints and paints can post messages, so both are repeated until a round
    // does neither; max_rounds bounds a pair that keeps feeding itself.
    for (int round = 0; round < max_rounds; ++round) {
        const int done = RunPostedMessages() + RunPaints();
        if (done == 0) break;
        total += done;
    }
    return total;
}

std::map<uint64_t, uint32_t> FakeBackend::timers() const {
    std::map<uint64_t, uint32_t> out;
    for (auto& [id, t] : timers_) out[id] = t.period;
    return out;
}

// ---- NativeBackend ----------------------------------------------------------------------------------

void FakeBackend::CreateNativeWindow(WindowHandle window, const NativeWindowParams& params) {
    FakeWindow w;
    w.bounds = params.bounds;
    w.flags = params.flags;
    w.title = params.title;
    // The entry must exist before Restack, which returns without placing or recording anything for
    // an unknown window; the pop_back below would then remove some other call's line.
    windows_[window.id] = w;
    Restack(window, NativeStackOp::kTop, WindowHandle());
    calls_.pop_back();  // the creation's own placement is part of "create"
    Record("create " + Id(window) + " " + RectText(params.bounds));
}

void FakeBackend::DestroyNativeWindow(WindowHandle window) {
    // The entry stays, marked as destroyed, so its last state can still be examined; the lines
    // below remove the handle from the stacking order, capture, focus and the running drag.
    if (FakeWindow* w = Get(window)) w->destroyed = true;
    std::erase(stacking_, window);
    if (capture_ == window) capture_ = WindowHandle();
    if (native_focus_ == window) native_focus_ = WindowHandle();
    if (current_drag_ && current_drag_->window == window) current_drag_.reset();
    Record("destroy " + Id(window));
}

void FakeBackend::SetShowState(WindowHandle window, NativeShowState state, const Rect& bounds, bool activate) {
    if (FakeWindow* w = Get(window)) {
        w->state = state;
        w->bounds = bounds;
        w->activated = activate;
    }
    Record("show " + Id(window) + " " + StateText(state) + (activate ? " activate" : ""));
}

// The call is recorded even when the handle has no entry, as in most setters here; Restack and
// SetFlags return before recording.
void FakeBackend::SetBounds(WindowHandle window, const Rect& bounds) {
    if (FakeWindow* w = Get(window)) w->bounds = bounds;
    Record("bounds " + Id(window) + " " + RectText(bounds));
}

// Keeps stacking_ in front-to-back order with the topmost windows as one band at the front. For A
// topmost and B, C ordinary, an ordinary D sent to the top lands at index 1, right behind A; a
// topmost D sent to the bottom also lands at 1, as the last of its band.
void FakeBackend::Restack(WindowHandle window, NativeStackOp op, WindowHandle sibling) {
    FakeWindow* w = Get(window);
    if (!w) return;
    // Taken out first, so the band size and the sibling's index are counted without the window
    // itself.
    std::erase(stacking_, window);
    auto topmost = [&](WindowHandle h) {
        const FakeWindow* o = this->window(h);
        return o && o->flags.topmost;
    };
    size_t band = 0;
    while (band < stacking_.size() && topmost(stacking_[band])) ++band;
    const bool mine = w->flags.topmost;
    size_t pos = mine ? 0 : band;
    if (op == NativeStackOp::kBottom) pos = mine ? band : stacking_.size();
    if (op == NativeStackOp::kBelow) {
        auto it = std::find(stacking_.begin(), stacking_.end(), sibling);
        // A sibling that is not in the list leaves the position at the top of the window's own
        // band.
        if (it != stacking_.end()) pos = static_cast<size_t>(it - stacking_.begin()) + 1;
        // Clamping keeps the bands apart: a topmost window placed below an ordinary one stops at
        // the end of the topmost band, and an ordinary one placed below a topmost window stops
        // just behind that band.
        if (mine) pos = std::min(pos, band);
        if (!mine) pos = std::max(pos, band);
    }
    stacking_.insert(stacking_.begin() + static_cast<long>(pos), window);
    const char* text = op == NativeStackOp::kTop ? "top" : op == NativeStackOp::kBottom ? "bottom" : "below ";
    Record("restack " + Id(window) + " " + text + (op == NativeStackOp::kBelow ? Id(sibling) : ""));
}

void FakeBackend::SetFlags(WindowHandle window, const NativeWindowFlags& flags) {
    FakeWindow* w = Get(window);
    if (!w) return;
    // Compared before the flags are overwritten; Restack reads the new flags to pick the band.
    const bool band_changed = w->flags.topmost != flags.topmost;
    w->flags = flags;
    std::string line = "flags " + Id(window);
    if (flags.tool) line += " tool";
    if (flags.topmost) line += " topmost";
    if (flags.popup) line += " popup";
    if (flags.transparent) line += " transparent";
    if (flags.layered) line += " layered";
    if (flags.kept_below) line += " below";
    if (flags.modal) line += " modal";
    Record(line);
    // Changing band puts the window at the top of its new one. The line Restack recorded is
    // dropped, so the log shows just the flags call.
    if (band_changed) {
        Restack(window, NativeStackOp::kTop, WindowHandle());
        calls_.pop_back();
    }
}

void FakeBackend::SetTitle(WindowHandle window, std::u16string_view title) {
    if (FakeWindow* w = Get(window)) w->title = std::u16string(title);
    Record("title " + Id(window));
}

void FakeBackend::SetIcon(WindowHandle window, const std::string& png_path) {
    if (FakeWindow* w = Get(window)) w->icon = png_path;
    Record("icon " + Id(window) + " " + png_path);
}

// A null region removes the shape and is logged as "none".
void FakeBackend::SetRegion(WindowHandle window, const RoundRectRegion* region) {
    if (FakeWindow* w = Get(window)) {
        if (region)
            w->region = *region;
        else
            w->region.reset();
    }
    std::string line = "region " + Id(window) + " ";
    line += region ? RectText(region->rect) : std::string("none");
    Record(line);
}

void FakeBackend::SetSizeHints(WindowHandle window, Size min_size, Size max_size) {
    if (FakeWindow* w = Get(window)) {
        w->min_size = min_size;
        w->max_size = max_size;
    }
    Record("hints " + Id(window));
}

void FakeBackend::Present(WindowHandle window, const Rect& rect, cairo_surface_t*, bool layered, uint8_t alpha) {
    if (FakeWindow* w = Get(window)) {
        w->presents.push_back(rect);
        // Alpha means something only for a layered window, so an ordinary present leaves the last
        // recorded value alone.
        if (layered) w->present_alpha = alpha;
        w->paint_requested = false;
    }
    Record("present " + Id(window) + " " + RectText(rect));
}

void FakeBackend::RequestPaint(WindowHandle window) {
    if (FakeWindow* w = Get(window)) w->paint_requested = true;
}

// Changes or queues the focus without sending an event. With focus_late_ set, the request waits in
// focus_asked_ for AnswerFocusRequests, and a newer request replaces an older one.
void FakeBackend::Focus(WindowHandle window) {
    // A window that takes no keyboard never gets it from the server.
    const FakeWindow* w = Get(window);
    if (!w || !w->flags.no_activate) {
        if (focus_late_)
            focus_asked_ = window;
        else
            native_focus_ = window;
    }
    Record("focus " + Id(window));
}

WindowHandle FakeBackend::native_focus() const {
    // The server's keyboard leaves a window that is unmapped or iconified for none of ours; the
    // window hears so only later.
    const auto it = windows_.find(native_focus_.id);
    // A handle with no entry, such as the empty one, is returned as it stands.
    if (it == windows_.end()) return native_focus_;
    const NativeShowState state = it->second.state;
    return state == NativeShowState::kHidden || state == NativeShowState::kMinimized ? WindowHandle() : native_focus_;
}

void FakeBackend::AnswerFocusRequests() {
    // The request is cleared before any event goes out, so a handler that asks for focus again
    // leaves a new request instead of losing it.
    const WindowHandle to = std::exchange(focus_asked_, WindowHandle());
    // The server gives no keyboard to a window that is not on the screen.
    const FakeWindow* w = Get(to);
    if (!w || w->state == NativeShowState::kHidden || w->state == NativeShowState::kMinimized || to == native_focus_)
        return;
    // Reads the stored field, not native_focus(), so a window hidden or minimized since it got the
    // keyboard still hears that it lost it. The loss is told before the gain.
    if (const WindowHandle old = native_focus_) FocusOut(old);
    FocusIn(to);
}

void FakeBackend::FocusToOtherProgram() {
    // Drops a waiting request, so a later AnswerFocusRequests does not take the keyboard back from
    // the other program.
    focus_asked_ = WindowHandle();
    if (const WindowHandle old = native_focus_) FocusOut(old);
}

void FakeBackend::BeginMoveDrag(WindowHandle window, int32_t, Point screen_point, uint32_t) {
    // current_drag_ is the one running, until EndDrag or the window's destruction; drags_ keeps
    // each drag begun. A move carries edge 0.
    current_drag_ = Drag{window, true, 0, screen_point};
    drags_.push_back(*current_drag_);
    Record("move-drag " + Id(window));
}

void FakeBackend::BeginResizeDrag(WindowHandle window, int32_t edge, int32_t, Point screen_point, uint32_t) {
    current_drag_ = Drag{window, false, edge, screen_point};
    drags_.push_back(*current_drag_);
    Record("resize-drag " + Id(window) + " " + std::to_string(edge));
}

void FakeBackend::SetCapture(WindowHandle window) {
    capture_ = window;
    Record("capture " + Id(window));
}

void FakeBackend::ReleaseCapture() {
    capture_ = WindowHandle();
    Record("release-capture");
}

void FakeBackend::SetCursor(WindowHandle window, int32_t cursor_id) {
    if (FakeWindow* w = Get(window)) w->cursor = cursor_id;
}

// Walks from front to back and returns the first visible window that contains the point.
// Transparent windows are passed over, so the one behind them is found; the empty handle means
// that none was hit.
WindowHandle FakeBackend::WindowFromPoint(Point screen_point) {
    for (WindowHandle h : stacking_) {
        const FakeWindow* w = window(h);
        if (!w || w->destroyed || w->flags.transparent) continue;
        if (w->state == NativeShowState::kHidden || w->state == NativeShowState::kMinimized) continue;
        if (w->bounds.Contains(screen_point)) return h;
    }
    return WindowHandle();
}

bool FakeBackend::SetClipboardText(std::u16string_view text) {
    clipboard_ = std::u16string(text);
    return true;
}

void FakeBackend::SetImeCompositionRect(WindowHandle window, const Rect& caret) {
    if (FakeWindow* w = Get(window)) w->ime_rect = caret;
}

void FakeBackend::ShowTooltip(WindowHandle window, const TooltipInfo& info) {
    if (FakeWindow* w = Get(window)) w->tooltip = info;
    Record("tooltip " + Id(window));
}

void FakeBackend::HideTooltip(WindowHandle window) {
    if (FakeWindow* w = Get(window)) w->tooltip.reset();
    Record("tooltip-hide " + Id(window));
}

int32_t FakeBackend::MessageBox(WindowHandle, std::u16string_view text, std::u16string_view caption, uint32_t) {
    message_boxes_.push_back(std::u16string(caption) + u"|" + std::u16string(text));
    if (while_box_up) {
        // Runs a copy, so the callback may replace or clear while_box_up while it is itself
        // running. It stands for what happens while the box is open, before the answer is
        // returned.
        std::function<void()> input = while_box_up;
        input();
    }
    return IDOK;
}

void FakeBackend::StartTimer(uint64_t id, uint32_t period_ms) {
    // Starting an id that is already running replaces it: the period counts again from now, and
    // the new order number puts it behind timers due at the same time.
    timers_[id] = Timer{period_ms, now_ms_ + period_ms, ++timer_order_};
}

void FakeBackend::StopTimer(uint64_t id) { timers_.erase(id); }

}  // namespace platform
