/*
 * Keeps the windows' rectangles, show states, visibility and stacking, and answers questions about
 * monitors. Requests from the program and reports from the native side meet in ApplyWindowPos,
 * which lets the window's handler edit the change, stores it, passes it to the backend where
 * needed and then announces it. A message sent on the way can run a handler that destroys the
 * window, so records are looked up again by handle after such calls. Dialogs are hidden and shown
 * along with their owner, and loops that go on after sending messages walk a copy of the window
 * list.
 */
#include <algorithm>
#include <climits>

#include "platform/window/window_core.h"

namespace platform {
namespace detail {
namespace {

// Internal: WM_WINDOWPOSCHANGED reports a size change even when the size stayed (maximise and
// restore always give WM_SIZE).
constexpr uint32_t kForceSize = 0x80000000u;

uint32_t SizeKind(const WindowRecord& r) {
    switch (r.show_state) {
        case ShowState::kMaximized: return SIZE_MAXIMIZED;
        case ShowState::kMinimized: return SIZE_MINIMIZED;
        default: return SIZE_RESTORED;
    }
}

// Visibility is tested first because the show state outlives hiding: a window hidden while
// maximised keeps kMaximized in its record and comes back maximised when Show passes this value
// on.
NativeShowState NativeStateOf(const WindowRecord& r) {
    if (!r.visible()) return NativeShowState::kHidden;
    switch (r.show_state) {
        case ShowState::kMaximized: return NativeShowState::kMaximized;
        case ShowState::kMinimized: return NativeShowState::kMinimized;
        default: return NativeShowState::kNormal;
    }
}

// Expects r->rect to hold the new size already. Without a redraw style only the gained strips are
// added: growing from 100x50 to 120x50 damages x from 100 to 120. Either redraw style damages the
// whole client area, whichever dimension changed.
void InvalidateExposed(WindowRecord* r, int32_t old_w, int32_t old_h) {
    const int32_t w = r->rect.width();
    const int32_t h = r->rect.height();
    if (r->window_class && (r->window_class->style & (CS_HREDRAW | CS_VREDRAW))) {
        r->damage = r->client();
    } else {
        if (w > old_w) r->damage = UnionRect(r->damage, Rect{old_w, 0, w, h});
        if (h > old_h) r->damage = UnionRect(r->damage, Rect{0, old_h, w, h});
        // After shrinking, older damage may lie outside the client area, so it is cut to what
        // still exists.
        r->damage = IntersectRect(r->damage, r->client());
    }
    Core& core = Core::Get();
    if (!r->damage.empty() && core.backend) core.backend->RequestPaint(r->handle);
}

// The limits a window gets when its handler changes nothing: maximised to the work area, at least
// 1x1, and at most the virtual screen.
MinMaxInfo DefaultMinMax(WindowHandle h) {
    MinMaxInfo mmi;
    MonitorInfo info;
    if (GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info)) {
        // The maximised position is relative to the monitor, not to the screen. With a monitor at
        // x 1920 and a 40 pixel panel on top, this gives (0, 40), and Maximize adds the monitor's
        // origin back.
        mmi.max_position = Point{info.work.left - info.monitor.left, info.work.top - info.monitor.top};
        mmi.max_size = Point{info.work.width(), info.work.height()};
    }
    mmi.min_track_size = Point{1, 1};
    const Rect vs = VirtualScreenRect();
    // The larger of the two is taken so that the tracking limit cannot fall below the default
    // maximised size.
    mmi.max_track_size = Point{std::max(vs.width(), mmi.max_size.x), std::max(vs.height(), mmi.max_size.y)};
    return mmi;
}

// Asks WM_GETMINMAXINFO; false when the window died meanwhile.
bool QueryMinMax(WindowHandle h, MinMaxInfo* mmi) {
    *mmi = DefaultMinMax(h);
    // The handler edits the structure in place through the pointer, so the defaults must be filled
    // in before the message goes out.
    Core::Get().Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(mmi));
    return Core::Get().Find(h) != nullptr;
}

// The sizes the user may drag a window to: from its minimum tracking size (or its present size,
// when smaller: the program set that) to its maximum one cut to the work area (or its present
// size, when larger).
void DraggableSizes(WindowHandle h, Size* low, Size* high) {
    MinMaxInfo mmi;
    // On this and the next early return the outputs stay untouched, so callers must initialise
    // them.
    if (!QueryMinMax(h, &mmi)) return;
    const WindowRecord* r = Core::Get().Find(h);
    if (!r) return;
    MonitorInfo info;
    const bool work = GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info);
    // A limit of 0 or less counts as no limit, and the present size wins over both. With a track
    // limit of 3000 and a work area of 1900, a window 800 wide may grow to 1900, while one already
    // 2000 wide keeps 2000.
    const auto upper = [](int32_t track, int32_t fit, int32_t now) {
        int32_t most = track > 0 ? track : INT32_MAX;
        if (fit > 0) most = std::min(most, fit);
        return std::max(most, now);
    };
    *low = Size{std::min(mmi.min_track_size.x, r->rect.width()), std::min(mmi.min_track_size.y, r->rect.height())};
    *high = Size{upper(mmi.max_track_size.x, work ? info.work.width() : 0, r->rect.width()),
                 upper(mmi.max_track_size.y, work ? info.work.height() : 0, r->rect.height())};
}

// Recomputes the limits for user sizing and passes them to the backend. They depend on the present
// size and the work area, so they go stale when either changes.
void UpdateSizeHints(WindowHandle h) {
    Size low{1, 1}, high{0, 0};
    DraggableSizes(h, &low, &high);
    // The window may have died while answering WM_GETMINMAXINFO, and the sizes would then still be
    // the initial ones.
    if (!Core::Get().Find(h)) return;
    Core::Get().backend->SetSizeHints(h, low, high);
}

// A window being hidden or minimised hands on the keyboard by the rule.
void LoseFocusOnHide(WindowHandle h) { PassKeyboardOn(h); }

// Declared ahead because Show and Hide call the dialog helpers below, which call them back for the
// dialogs found. Through that recursion a dialog's own dialogs follow too.
bool Show(WindowHandle h, bool activate);
void Hide(WindowHandle h);

// An owned window that waits with its owner (a dialog, modal or not), unlike one that keeps its own
// place on the screen (a topmost notice, a shadow) or a popup that goes by itself (a menu).
bool WaitsWithOwner(const WindowRecord& r) {
    if (!r.owner || r.destroying || r.kept_below || (r.ex_style & WS_EX_TOPMOST) || (r.style & WS_CHILD)) return false;
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared: a
    // popup menu with just a border does not pass for a dialog.
    return !(r.style & WS_POPUP) || (r.style & WS_CAPTION) == WS_CAPTION;
}

// Lists the dialogs in z-order, topmost first: the visible ones, or with hidden_with_it those that
// were hidden because the owner was. The result is a separate list because callers go on to show
// and hide windows, which may change the z-order.
std::vector<WindowHandle> OwnedDialogs(WindowHandle owner, bool hidden_with_it) {
    Core& core = Core::Get();
    std::vector<WindowHandle> found;
    for (WindowHandle w : core.zorder) {
        const WindowRecord* o = core.Find(w);
        if (!o || o->owner != owner || !WaitsWithOwner(*o)) continue;
        if (hidden_with_it ? o->hidden_with_owner && !o->visible() : o->visible()) found.push_back(w);
    }
    return found;
}

void HideDialogsOf(WindowHandle owner) {
    for (WindowHandle w : OwnedDialogs(owner, false)) {
        Hide(w);
        // Hide clears this mark, so it is set afterwards, and just for a dialog that still exists
        // and really is hidden. The mark tells ShowDialogsOf which dialogs to bring back, as
        // opposed to those the program hid itself.
        if (WindowRecord* o = Core::Get().Find(w); o && !o->visible()) o->hidden_with_owner = true;
    }
}

// Back above the owner shown again; a modal one takes the keyboard when the owner was asked for
// with it, as the owner waits for it.
void ShowDialogsOf(WindowHandle owner, bool activate) {
    Core& core = Core::Get();
    const std::vector<WindowHandle> dialogs = OwnedDialogs(owner, true);
    // Lowest first, so that they keep their order among themselves.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        WindowRecord* o = core.Find(*it);
        if (!o) continue;
        o->hidden_with_owner = false;
        // Shown without activation, since the stacking and the focus are settled below, once the
        // dialog is known to have survived its handlers.
        Show(*it, false);
        if (!(o = core.Find(*it)) || !o->visible()) continue;
        ZOrderPlace(*it, HWND_TOP);
        core.backend->Restack(*it, NativeStackOp::kTop, WindowHandle());
        ReassertAbove(*it);
        // Restacking may end up running handlers, so the record is fetched again before its modal
        // flag is read.
        if (!(o = core.Find(*it))) continue;
        if (o->modal) {
            KeepModalUncovered(*it);
            if (activate && core.Find(*it)) SetFocus(*it);
        }
    }
}

// Makes the window visible in its present show state and, when asked, raises and focuses it.
// Returns false when the window is dead or dies before it reaches the screen. Clearing the
// hidden-with-owner mark makes this an explicit wish that replaces the earlier automatic hiding.
bool Show(WindowHandle h, bool activate) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (!r) return false;
    r->hidden_with_owner = false;
    bool shown = false;
    if (!r->visible()) {
        // Sent before the style changes, so the handler still finds the window hidden.
        core.Send(h, WM_SHOWWINDOW, 1, 0);
        if (!(r = core.Find(h))) return false;
        r->style |= WS_VISIBLE;
        // The size limits reach the backend before the window appears.
        UpdateSizeHints(h);
        if (!(r = core.Find(h))) return false;
        core.backend->SetShowState(h, NativeStateOf(*r), r->rect, activate);
        InvalidateRect(h, nullptr, false);
        shown = true;
    }
    // Applies to a window that was visible already as well, so showing it again raises it. A
    // disabled or no-activate window is shown without being raised or focused here.
    if (activate && r->enabled() && !(r->ex_style & WS_EX_NOACTIVATE)) {
        ZOrderPlace(h, HWND_TOP);
        core.backend->Restack(h, NativeStackOp::kTop, WindowHandle());
        ReassertAbove(h);
        SetFocus(h);
    }
    // Comes after the owner's own raise, otherwise the owner would end up above its dialogs.
    // Skipped when the owner was visible already, as its dialogs were not hidden with it then.
    if (shown && core.Find(h)) ShowDialogsOf(h, activate);
    return true;
}

void Hide(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (r) r->hidden_with_owner = false;  // the program's own wish: it stays hidden
    if (!r || !r->visible()) return;
    // The handler runs while the window still counts as visible; the style bit is cleared once it
    // returns.
    core.Send(h, WM_SHOWWINDOW, 0, 0);
    if (!(r = core.Find(h))) return;
    r->style &= ~WS_VISIBLE;
    core.backend->SetShowState(h, NativeShowState::kHidden, r->rect, false);
    // Input and focus are given up after the window is marked hidden, so that the search for
    // another window to take the keyboard sees its new state.
    ReleaseInputFor(h);
    LoseFocusOnHide(h);
    if (core.Find(h)) HideDialogsOf(h);
}

// Fills the area the window asks for through WM_GETMINMAXINFO, on the monitor it mostly lies on.
// The former rectangle is kept for Restore.
void Maximize(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (r) r->edge_drag = false;
    if (!r || r->show_state == ShowState::kMaximized) return;
    // Saved from the normal state alone: a minimised window already has its normal rectangle
    // stored, and saving again could replace it with a maximised one.
    if (r->show_state == ShowState::kNormal) r->restore_rect = r->rect;
    MinMaxInfo mmi;
    if (!QueryMinMax(h, &mmi)) return;
    MonitorInfo info;
    GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info);
    int32_t cx = mmi.max_size.x, cy = mmi.max_size.y;
    if (mmi.max_track_size.x > 0) cx = std::min(cx, mmi.max_track_size.x);
    if (mmi.max_track_size.y > 0) cy = std::min(cy, mmi.max_track_size.y);
    // The minimum is applied last, so it wins over a smaller maximum: a maximised size of 800 with
    // a minimum of 1000 gives 1000.
    cx = std::max(cx, mmi.min_track_size.x);
    cy = std::max(cy, mmi.min_track_size.y);
    const int32_t x = info.monitor.left + mmi.max_position.x;
    const int32_t y = info.monitor.top + mmi.max_position.y;
    if (!(r = core.Find(h))) return;
    // Must be set before ApplyWindowPos, which stores the new rectangle as the restore rectangle
    // while the state is normal and reports the state in WM_SIZE.
    r->show_state = ShowState::kMaximized;
    r->style = (r->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    const Rect target = ClampRect(Rect{x, y, x + cx, y + cy});
    // For a hidden window the state is just recorded; Show hands it to the backend later.
    if (r->visible()) core.backend->SetShowState(h, NativeShowState::kMaximized, target, false);
    // Passed as a native change because a visible window's target has already gone to the backend,
    // so it is sent again just when a handler edits it. The forced size gives WM_SIZE even if the
    // window already had these dimensions.
    ApplyWindowPos(h, WindowHandle(), target, SWP_NOZORDER | SWP_NOACTIVATE | kForceSize, true);
}

// The rectangle stays as it was; only the state, the style bits and the input change.
void Minimize(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (r) r->edge_drag = false;
    if (!r || r->show_state == ShowState::kMinimized) return;
    if (r->show_state == ShowState::kNormal) r->restore_rect = r->rect;
    r->show_state = ShowState::kMinimized;
    r->style = (r->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    if (r->visible()) core.backend->SetShowState(h, NativeShowState::kMinimized, r->rect, false);
    ReleaseInputFor(h);
    LoseFocusOnHide(h);
    // Sent directly because no rectangle changes and ApplyWindowPos is not involved. Minimising
    // reports a size of 0 by 0.
    core.Send(h, WM_SIZE, SIZE_MINIMIZED, 0);
}

void Restore(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (r) r->edge_drag = false;
    if (!r || r->show_state == ShowState::kNormal) return;
    r->show_state = ShowState::kNormal;
    r->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    const bool was_minimised = r->show_state == ShowState::kMinimized;
    const Rect target = r->restore_rect;
    if (r->visible()) core.backend->SetShowState(h, NativeShowState::kNormal, target, false);
    // With the state back to normal, ApplyWindowPos also stores the rectangle as the restore
    // rectangle. The forced size gives WM_SIZE even when the dimensions are unchanged.
    ApplyWindowPos(h, WindowHandle(), target, SWP_NOZORDER | SWP_NOACTIVATE | kForceSize, true);
    if (was_minimised) BringBackMinimisedDialogsOf(h);
}

// Zero inside the rectangle. Right and bottom are exclusive, hence the added 1: for a rectangle
// from 0 to 100, x 99 gives 0 and x 100 gives 1. The squares need 64 bits, since 50000 squared
// already exceeds the 32-bit range.
int64_t DistanceSquared(const Rect& r, Point p) {
    const int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// The strict comparison keeps the earlier monitor on a tie. Handles are the index plus 1, so an
// empty list gives the null handle.
MonitorHandle Nearest(const std::vector<MonitorInfo>& monitors, Point p) {
    int64_t best = INT64_MAX;
    MonitorHandle found;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const int64_t d = DistanceSquared(monitors[i].monitor, p);
        if (d < best) {
            best = d;
            found = MonitorHandle{static_cast<uint32_t>(i + 1)};
        }
    }
    return found;
}

// The fallback when no monitor holds the point or overlaps the window. Any flag value other than
// nearest or primary gives no monitor.
MonitorHandle ByFlags(const std::vector<MonitorInfo>& monitors, Point p, uint32_t flags) {
    if (flags == MONITOR_DEFAULTTONEAREST) return Nearest(monitors, p);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return PrimaryMonitor();
    return MonitorHandle();
}

// The z-order step of ApplyWindowPos. Null when a handler destroyed the window on the way.
WindowRecord* PlaceInZOrder(WindowHandle h, WindowHandle after, bool from_native) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    // These two values change the topmost style as well as the order. The style goes through
    // SetWindowLongPtr, which may run handlers, and after that the window is placed like one going
    // to the top.
    if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        const uint32_t ex = after == HWND_TOPMOST ? (r->ex_style | WS_EX_TOPMOST)
                                                  : (r->ex_style & ~WS_EX_TOPMOST);
        SetWindowLongPtr(h, GWL_EXSTYLE, static_cast<intptr_t>(ex));
        if (!(r = core.Find(h))) return nullptr;
        after = HWND_TOP;
    }
    // A window cannot be placed below itself, so that request is treated as going to the top.
    if (after == h) after = HWND_TOP;
    ZOrderPlace(h, after);
    // When the change came from the native side, only the layer's own list is updated and the
    // backend is not asked to restack.
    if (!from_native) {
        // A window to go below that no longer exists also counts as going to the top.
        const bool to_top = after == HWND_TOP || !core.Find(after);
        if (after == HWND_BOTTOM)
            core.backend->Restack(h, NativeStackOp::kBottom, WindowHandle());
        else if (to_top)
            core.backend->Restack(h, NativeStackOp::kTop, WindowHandle());
        else
            core.backend->Restack(h, NativeStackOp::kBelow, after);
        // A manager may have put the window at the top of its band (openbox does when a window
        // takes the topmost state), and a raise lifts it over every window: those that stay above
        // it come back over it.
        if (to_top || (r->ex_style & WS_EX_TOPMOST)) ReassertAbove(h);
        if (!(r = core.Find(h))) return nullptr;
    }
    return r;
}

}  // namespace

// Restores the minimised modal dialogs of an owner that is itself visible and not minimised, and
// tells whether at least one came back. WindowState uses the answer to decide whether the keyboard
// should move to a dialog.
bool BringBackMinimisedDialogsOf(WindowHandle owner) {
    Core& core = Core::Get();
    const WindowRecord* o = core.Find(owner);
    if (!o || !o->visible() || o->show_state == ShowState::kMinimized) return false;
    bool back = false;
    // A copy, because restoring and raising dialogs reorders the live list. It is walked from the
    // bottom up, so raising one after another keeps their relative order.
    const std::vector<WindowHandle> windows = core.zorder;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        WindowRecord* r = core.Find(*it);
        if (!r || r->owner != owner || !r->modal || !r->visible() || r->show_state != ShowState::kMinimized) continue;
        Restore(*it);
        if (!core.Find(*it)) continue;
        ZOrderPlace(*it, HWND_TOP);
        core.backend->Restack(*it, NativeStackOp::kTop, WindowHandle());
        ReassertAbove(*it);
        if (core.Find(*it)) KeepModalUncovered(*it);
        back = true;
    }
    return back;
}

// Reduces a grabbed edge or corner to the part that can move. If the width may vary but the height
// is fixed, HTTOPLEFT gives side -1 and end 0, which selects HTLEFT. With neither free, or when
// the window died during the query, the result is HTNOWHERE.
int32_t SizableHit(WindowHandle h, int32_t hit) {
    Size low{1, 1}, high{0, 0};
    DraggableSizes(h, &low, &high);
    // A window whose minimum and maximum are equal along an axis cannot be dragged along it.
    const bool across = high.cx > low.cx;
    const bool down = high.cy > low.cy;
    const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
    const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
    const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
    const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
    const int32_t side = !across ? 0 : left ? -1 : right ? 1 : 0;
    const int32_t end = !down ? 0 : top ? -1 : bottom ? 1 : 0;
    static constexpr int32_t kHits[3][3] = {{HTTOPLEFT, HTTOP, HTTOPRIGHT},
                                            {HTLEFT, HTNOWHERE, HTRIGHT},
                                            {HTBOTTOMLEFT, HTBOTTOM, HTBOTTOMRIGHT}};
    return kHits[end + 1][side + 1];
}

// Shrinks first and shifts afterwards. In a work area from 0 to 1920, a window at 1800 with width
// 400 moves to 1520. Shrinking first also keeps the upper bound of the clamp from falling below
// the lower one.
Rect FitInWorkArea(const Rect& r, const Rect& work) {
    if (work.empty()) return r;
    const int32_t w = std::min(r.width(), work.width());
    const int32_t h = std::min(r.height(), work.height());
    const int32_t x = std::clamp(r.left, work.left, work.right - w);
    const int32_t y = std::clamp(r.top, work.top, work.bottom - h);
    return Rect{x, y, x + w, y + h};
}

// Takes the reported size along the dragged axes and anchors it to the opposite side of the
// starting rectangle. Dragging the left edge of a window from 100 to 500 with a reported width of
// 300 gives 200 to 500, wherever the report put it. An undragged axis keeps its starting position
// and extent.
Rect KeepUndraggedSides(const Rect& from, int32_t hit, const Rect& bounds) {
    const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
    const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
    const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
    const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
    const int32_t w = left || right ? bounds.width() : from.width();
    const int32_t h = top || bottom ? bounds.height() : from.height();
    const int32_t x = left ? from.right - w : from.left;
    const int32_t y = top ? from.bottom - h : from.top;
    return Rect{x, y, x + w, y + h};
}

// The common path for moves, sizes, restacks and visibility changes. from_native marks changes the
// backend already knows about: they are not echoed back unless a handler edits them, and they do
// not take the focus here. Returns false when the window is dead, or dies in WM_WINDOWPOSCHANGING
// or the z-order step; dying later still gives true, as the change was made by then.
bool ApplyWindowPos(WindowHandle h, WindowHandle insert_after, Rect bounds, uint32_t flags,
                    bool from_native) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (!r) return false;
    const bool force_size = (flags & kForceSize) != 0;
    // The forcing bit is internal, so it is removed before the handlers see the flags.
    flags &= ~kForceSize;
    // The program places the window: an edge drag's sides are its to move now.
    if (!from_native) r->edge_drag = false;
    WindowPos wp{h, insert_after, bounds.left, bounds.top, bounds.width(), bounds.height(), flags};
    if (!(flags & SWP_NOSENDCHANGING)) {
        // The handler may rewrite the position, size, order and flags, so from here on the edited
        // structure counts and not the arguments.
        core.Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&wp));
        if (!(r = core.Find(h))) return false;
    }
    const Rect old = r->rect;
    Rect next = old;
    // Moving shifts the old rectangle whole, so a move without a resize keeps the size. The size
    // is then applied from the new corner.
    if (!(wp.flags & SWP_NOMOVE)) next = OffsetRect(next, wp.x - old.left, wp.y - old.top);
    if (!(wp.flags & SWP_NOSIZE)) {
        // The sum is formed in 64 bits and clamped, because a far corner plus a large size would
        // overflow a 32-bit coordinate.
        next.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{next.left} + wp.cx, INT32_MIN, INT32_MAX));
        next.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{next.top} + wp.cy, INT32_MIN, INT32_MAX));
    }
    next = ClampRect(next);
    // A handler may have changed the geometry asked of it: the backend must follow then.
    const bool edited = next != bounds && !(wp.flags & (SWP_NOMOVE | SWP_NOSIZE));
    const bool moved = next.left != old.left || next.top != old.top;
    const bool sized = next.width() != old.width() || next.height() != old.height();
    // Stored before the later messages go out, so handlers asking for the rectangle see the new
    // one.
    r->rect = next;
    // In the maximised and minimised states the restore rectangle must keep the last normal one.
    if (r->show_state == ShowState::kNormal) r->restore_rect = next;
    if (sized) {
        // The backing is resized before a repaint of the exposed parts is requested.
        ResizeBacking(r);
        InvalidateExposed(r, old.width(), old.height());
    }
    // A native change is already on the screen, so sending it back would be redundant. One a
    // handler edited must go back, or the screen and the record would disagree.
    if ((moved || sized) && (!from_native || edited)) core.backend->SetBounds(h, next);

    bool restacked = false;
    if (!(wp.flags & SWP_NOZORDER)) {
        if (!(r = PlaceInZOrder(h, wp.insert_after, from_native))) return false;
        restacked = true;
    }
    bool shown = false;
    // An explicit hide cancels the automatic return with the owner, even when the window is hidden
    // already.
    if (wp.flags & SWP_HIDEWINDOW) r->hidden_with_owner = false;
    // Unlike Show and Hide, this path sends no WM_SHOWWINDOW; the change is reported through
    // WM_WINDOWPOSCHANGED below.
    if ((wp.flags & SWP_SHOWWINDOW) && !r->visible()) {
        r->hidden_with_owner = false;
        r->style |= WS_VISIBLE;
        core.backend->SetShowState(h, NativeStateOf(*r), r->rect, !(wp.flags & SWP_NOACTIVATE));
        InvalidateRect(h, nullptr, false);
        ShowDialogsOf(h, !(wp.flags & SWP_NOACTIVATE));
        if (!(r = core.Find(h))) return true;
        shown = true;
    } else if ((wp.flags & SWP_HIDEWINDOW) && r->visible()) {
        r->style &= ~WS_VISIBLE;
        core.backend->SetShowState(h, NativeShowState::kHidden, r->rect, false);
        ReleaseInputFor(h);
        LoseFocusOnHide(h);
        if (core.Find(h)) HideDialogsOf(h);
        if (!(r = core.Find(h))) return true;
        shown = true;
    }
    // Unless SWP_NOACTIVATE is given, even a plain move by the program focuses a visible, enabled
    // window.
    if (!(wp.flags & SWP_NOACTIVATE) && r->visible() && r->enabled() &&
        !(r->ex_style & WS_EX_NOACTIVATE) && core.focus != h && !from_native) {
        SetFocus(h);
        if (!(r = core.Find(h))) return true;
    }
    // Nothing is announced when nothing changed. Restacking or showing alone still counts as a
    // change.
    if (moved || sized || force_size || restacked || shown) {
        WindowPos done{h, wp.insert_after, r->rect.left, r->rect.top, r->rect.width(), r->rect.height(),
                       wp.flags & ~(SWP_NOMOVE | SWP_NOSIZE)};
        // The flags are rebuilt from what really happened. A call that asks for the place and size
        // the window already has but restacks it carries both flags, so the default processing
        // sends neither WM_MOVE nor WM_SIZE.
        if (!moved) done.flags |= SWP_NOMOVE;
        if (!sized && !force_size) done.flags |= SWP_NOSIZE;
        core.Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&done));
        // Wherever the user or the program moves an open modal dialog, it shows whole.
        if ((moved || sized || shown) && (r = core.Find(h)) && r->modal) KeepModalUncovered(h);
    }
    return true;
}

// WM_WINDOWPOSCHANGED's default processing.
void SendMoveAndSize(WindowHandle h, const WindowPos& wp) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (!r) return;
    if (!(wp.flags & SWP_NOMOVE)) {
        // The coordinates come from the record rather than from wp, so a further change made by a
        // handler in the meantime is reported with its current values.
        core.Send(h, WM_MOVE, 0, MakeLParam(r->rect.left, r->rect.top));
        if (!(r = core.Find(h))) return;
    }
    if (!(wp.flags & SWP_NOSIZE))
        core.Send(h, WM_SIZE, SizeKind(*r), MakeLParam(r->rect.width(), r->rect.height()));
}

}  // namespace detail

using detail::Core;
using detail::ShowState;
using detail::WindowRecord;

// Returns whether the window was visible before the call, not whether the command succeeded.
// Unknown commands change nothing.
bool ShowWindow(WindowHandle window, int32_t command) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    const bool was_visible = r->visible();
    switch (command) {
        case SW_HIDE:
            detail::Hide(window);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            // The state is changed before showing, so a hidden window appears directly in its
            // normal rectangle instead of flashing up maximised or minimised first.
            detail::Restore(window);
            detail::Show(window, true);
            break;
        case SW_SHOWNOACTIVATE:
            detail::Restore(window);
            detail::Show(window, false);
            break;
        case SW_SHOW:
            // Leaves the show state alone, so a window hidden while maximised returns maximised.
            detail::Show(window, true);
            break;
        case SW_SHOWNA:
            detail::Show(window, false);
            break;
        case SW_SHOWMAXIMIZED:
            detail::Maximize(window);
            detail::Show(window, true);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            detail::Minimize(window);
            detail::Show(window, false);
            break;
        case SW_SHOWMINIMIZED:
            detail::Minimize(window);
            detail::Show(window, false);
            break;
        default:
            return was_visible;
    }
    return was_visible;
}

bool IsWindowVisible(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r && r->visible();
}

bool IsIconic(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r && r->show_state == ShowState::kMinimized;
}

bool IsZoomed(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r && r->show_state == ShowState::kMaximized;
}

bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t flags) {
    // The far corner is computed in 64 bits and clamped, so extreme arguments cannot overflow.
    const Rect bounds{x, y, static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + width, INT32_MIN, INT32_MAX)),
                      static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + height, INT32_MIN, INT32_MAX))};
    // The forcing bit is stripped because it shares the flag word with the public SWP values and
    // must not come in from a caller.
    return detail::ApplyWindowPos(window, insert_after, bounds, flags & ~detail::kForceSize, false);
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                bool repaint) {
    // Keeps the stacking and the focus as they are, unlike a bare SetWindowPos.
    const bool ok = SetWindowPos(window, WindowHandle(), x, y, width, height,
                                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && repaint) InvalidateRect(window, nullptr, false);
    return ok;
}

bool BringWindowToTop(WindowHandle window) {
    // Without SWP_NOACTIVATE this also gives the focus to a window that is visible, enabled and
    // allowed to activate.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void MoveWindowClearOf(WindowHandle window, const Rect& obstacle, const Rect& work) {
    Rect at;
    if (obstacle.empty() || !GetWindowRect(window, &at)) return;
    const Rect clear = PlaceClearOf(at, obstacle, work);
    // The size arguments are zero because SWP_NOSIZE makes them irrelevant. Nothing is sent when
    // the window is already clear.
    if (!(clear == at))
        SetWindowPos(window, {}, clear.left, clear.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A null rect is allowed, which turns the call into a test of whether the window exists.
bool GetWindowRect(WindowHandle window, Rect* rect) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    if (rect) *rect = r->rect;
    return true;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    if (rect) *rect = r->client();
    return true;
}

bool ClientToScreen(WindowHandle window, Point* point) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r || !point) return false;
    // Client coordinates start at the window's own top left corner, so the rectangle's origin is
    // the whole offset.
    point->x += r->rect.left;
    point->y += r->rect.top;
    return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r || !point) return false;
    point->x -= r->rect.left;
    point->y -= r->rect.top;
    return true;
}

// A null handle stands for the screen. From a window at (100, 50) to one at (30, 20) the offset is
// (70, 30), so (5, 5) becomes (75, 35). If either window is dead the points stay unchanged,
// because both are checked before the loop.
bool MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, size_t count) {
    Point offset;
    if (from) {
        WindowRecord* r = Core::Get().Find(from);
        if (!r) return false;
        offset.x += r->rect.left;
        offset.y += r->rect.top;
    }
    if (to) {
        WindowRecord* r = Core::Get().Find(to);
        if (!r) return false;
        offset.x -= r->rect.left;
        offset.y -= r->rect.top;
    }
    for (size_t i = 0; points && i < count; ++i) {
        points[i].x += offset.x;
        points[i].y += offset.y;
    }
    return true;
}

// Returns whether the window was disabled before, not whether the call worked. WM_ENABLE goes out
// just on a real change, after the style bit is updated.
bool EnableWindow(WindowHandle window, bool enable) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    const bool was_disabled = !r->enabled();
    if (was_disabled == !enable) return was_disabled;
    if (enable)
        r->style &= ~WS_DISABLED;
    else
        r->style |= WS_DISABLED;
    if (!enable) {
        // A disabled window must not hold on to input it had taken.
        detail::ReleaseInputFor(window);
    }
    core.Send(window, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

bool IsWindowEnabled(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r && r->enabled();
}

// ---- Monitors and the desktop ------------------------------------------------------------------------

MonitorHandle MonitorFromPoint(Point p, uint32_t flags) {
    NativeBackend* backend = Core::Get().backend;
    if (!backend) return MonitorHandle();
    const auto monitors = backend->Monitors();
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].monitor.Contains(p)) return MonitorHandle{static_cast<uint32_t>(i + 1)};
    return detail::ByFlags(monitors, p, flags);
}

MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags) {
    Core& core = Core::Get();
    if (!core.backend) return MonitorHandle();
    const auto monitors = core.backend->Monitors();
    WindowRecord* r = core.Find(window);
    // A dead window has no rectangle to measure, so the fallback works from a default point.
    if (!r) return detail::ByFlags(monitors, Point{}, flags);
    int64_t best = 0;
    MonitorHandle found;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Rect overlap = IntersectRect(monitors[i].monitor, r->rect);
        // Formed in 64 bits because the product of two extents can exceed 32 bits. Since best
        // starts at 0, a monitor that merely touches the window does not count.
        const int64_t area = int64_t{overlap.width()} * overlap.height();
        if (area > best) {
            best = area;
            found = MonitorHandle{static_cast<uint32_t>(i + 1)};
        }
    }
    if (found) return found;
    const Point centre{r->rect.left + r->rect.width() / 2, r->rect.top + r->rect.height() / 2};
    return detail::ByFlags(monitors, centre, flags);
}

bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info) {
    NativeBackend* backend = Core::Get().backend;
    if (!backend || !monitor) return false;
    const auto monitors = backend->Monitors();
    // Handles are list positions, so one kept from before a monitor was unplugged may now be out
    // of range.
    if (monitor.id > monitors.size()) return false;
    if (info) *info = monitors[monitor.id - 1];
    return true;
}

MonitorHandle PrimaryMonitor() {
    NativeBackend* backend = Core::Get().backend;
    if (!backend) return MonitorHandle();
    const auto monitors = backend->Monitors();
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].flags & MONITORINFOF_PRIMARY) return MonitorHandle{static_cast<uint32_t>(i + 1)};
    // When no monitor is marked primary, the first in the list stands in for it.
    return monitors.empty() ? MonitorHandle() : MonitorHandle{1};
}

bool IsCompositingActive() {
    NativeBackend* backend = Core::Get().backend;
    return backend && backend->Compositing();
}

int32_t MonitorCount() {
    NativeBackend* backend = Core::Get().backend;
    return backend ? static_cast<int32_t>(backend->Monitors().size()) : 0;
}

Rect GetPrimaryWorkArea() {
    MonitorInfo info;
    return GetMonitorInfo(PrimaryMonitor(), &info) ? info.work : Rect();
}

Rect VirtualScreenRect() {
    NativeBackend* backend = Core::Get().backend;
    if (!backend) return Rect();
    Rect all;
    // Monitors may lie at negative coordinates: one from -1280 to 0 beside one from 0 to 1920
    // gives a left of -1280 and a width of 3200.
    for (const Rect& m : backend->MonitorRects()) all = UnionRect(all, m);
    return all;
}

int32_t GetSystemMetrics(int32_t index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            MonitorInfo info;
            if (!GetMonitorInfo(PrimaryMonitor(), &info)) return 0;
            return index == SM_CXSCREEN ? info.monitor.width() : info.monitor.height();
        }
        case SM_XVIRTUALSCREEN: return VirtualScreenRect().left;
        case SM_YVIRTUALSCREEN: return VirtualScreenRect().top;
        case SM_CXVIRTUALSCREEN: return VirtualScreenRect().width();
        case SM_CYVIRTUALSCREEN: return VirtualScreenRect().height();
        case SM_CXDOUBLECLK:
        // The distance applies to either side of the first click, so the rectangle is twice as
        // wide: a distance of 2 gives 4.
        case SM_CYDOUBLECLK: return GetDoubleClickDistance() * 2;
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CXDRAG:
        case SM_CYDRAG: return 4;
        case SM_CMONITORS: return MonitorCount();
        default: return 0;
    }
}

WindowHandle WindowFromPoint(Point screen_point) {
    Core& core = Core::Get();
    if (!core.backend) return WindowHandle();
    const WindowHandle h = core.backend->WindowFromPoint(screen_point);
    // The backend's answer is passed on only if the layer still has a record for that window.
    return core.Find(h) ? h : WindowHandle();
}

int32_t GetSystemDpi() { return 96; }

uint32_t GetDoubleClickTime() {
    NativeBackend* backend = Core::Get().backend;
    return backend ? backend->DoubleClickTime() : 500;
}

int32_t GetDoubleClickDistance() {
    NativeBackend* backend = Core::Get().backend;
    return backend ? backend->DoubleClickDistance() : 2;
}

bool IsSystemVersionAtLeast(int32_t major, int32_t minor) {
    // Answers as version 6.1: a test for 6.0 or 6.1 holds, while 6.2 and 10.0 do not.
    return major < 6 || (major == 6 && minor <= 1);
}

void NativeEvents::RefreshSizeHints(WindowHandle window) {
    if (Core::Get().Find(window)) detail::UpdateSizeHints(window);
}

void NativeEvents::WorkAreaChanged() {
    Core& core = Core::Get();
    if (!core.backend) return;
    // A copy, because the handlers run in the loop may create, destroy or reorder windows.
    const std::vector<WindowHandle> windows = core.zorder;
    for (WindowHandle h : windows) {
        WindowRecord* r = core.Find(h);
        if (!r || !r->visible() || (r->style & WS_CHILD)) continue;
        // A window the user sizes (the main window) fits the work area it is on, its header inside.
        if ((r->style & WS_THICKFRAME) && r->show_state == ShowState::kNormal) {
            MonitorInfo info;
            if (GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info)) {
                const Rect fit = detail::FitInWorkArea(r->rect, info.work);
                if (fit != r->rect)
                    detail::ApplyWindowPos(h, WindowHandle(), fit, SWP_NOZORDER | SWP_NOACTIVATE, false);
            }
        }
        // The draggable maximum is cut to the work area, so the hints are renewed even for windows
        // that did not have to move.
        if (core.Find(h)) detail::UpdateSizeHints(h);
    }
}

// Takes the position and size the native side reports. Changes the program made itself come back
// here too and stop at the comparison with the stored rectangle.
void NativeEvents::Configure(WindowHandle window, const Rect& bounds) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return;
    // A manager that cannot size the window as dragged (held to its minimum) may move it in its
    // place, and a resize with no manager moves the dragged side's origin: the sides away from the
    // drag stay.
    if (r->edge_drag && r->show_state == ShowState::kNormal &&
        (r->drag || core.backend->NowNs() < r->drag_held_until)) {
        // Measured from the rectangle at the start of the drag, not the present one, so
        // corrections do not add up over many reports.
        const Rect kept = detail::KeepUndraggedSides(r->drag_from, r->drag_hit, bounds);
        if (kept != bounds) {
            r->drag_corrected = true;
            detail::ApplyWindowPos(window, WindowHandle(), kept, SWP_NOZORDER | SWP_NOACTIVATE, true);
            // ApplyWindowPos does not echo native changes, so the corrected rectangle has to be
            // sent to the backend here.
            if (core.Find(window)) core.backend->SetBounds(window, kept);
            return;
        }
    }
    if (r->rect == bounds) return;
    detail::ApplyWindowPos(window, WindowHandle(), bounds, SWP_NOZORDER | SWP_NOACTIVATE, true);
}

// Adopts a show state reported by the native side. When the program caused the change, the record
// already matches and just the stacking is checked again at the end.
void NativeEvents::WindowState(WindowHandle window, RawWindowState state) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return;
    const ShowState next = state == RawWindowState::kMaximized   ? ShowState::kMaximized
                           : state == RawWindowState::kMinimized ? ShowState::kMinimized
                                                                 : ShowState::kNormal;
    if (next != r->show_state) {
        const bool was_minimised = r->show_state == ShowState::kMinimized;
        r->edge_drag = false;
        if (r->show_state == ShowState::kNormal) r->restore_rect = r->rect;
        r->show_state = next;
        r->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        if (next == ShowState::kMaximized) r->style |= WS_MAXIMIZE;
        if (next == ShowState::kMinimized) r->style |= WS_MINIMIZE;
        if (next == ShowState::kMinimized) {
            // Minimised by the manager (a click on a button of ours may have asked it): no leave
            // comes either.
            detail::ReleaseInputFor(window);
            core.Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
        } else {
            core.Send(window, WM_SIZE, detail::SizeKind(*r), MakeLParam(r->rect.width(), r->rect.height()));
        }
        if (!(r = core.Find(window))) return;
        if (next == ShowState::kMinimized && r->modal) {
            // A dialog minimised alone takes its owner along, which would otherwise stay shown and
            // waiting with its dialog out of reach; both come back together.
            WindowRecord* o = core.Find(r->owner);
            // Minimised without activation. The test keeps an owner that is hidden or already
            // minimised from being touched.
            if (o && o->visible() && o->show_state != ShowState::kMinimized) ShowWindow(r->owner, SW_SHOWMINNOACTIVE);
            if (!(r = core.Find(window))) return;
        } else if (was_minimised && detail::BringBackMinimisedDialogsOf(window)) {
            // The owner the user brought back waits for its dialog, which takes the keyboard.
            if (!(r = core.Find(window))) return;
            for (WindowHandle w : core.zorder) {
                const WindowRecord* d = core.Find(w);
                if (d && d->owner == window && d->modal && d->visible() && d->show_state == ShowState::kNormal) {
                    // The keyboard goes to the topmost such dialog, and only if the owner is
                    // disabled and holds the focus itself or nobody does, so focus held by another
                    // window is not taken away. The loop ends right after, since SetFocus may
                    // disturb the list being walked.
                    if (!r->enabled() && (core.focus == window || !core.focus)) SetFocus(w);
                    break;
                }
            }
            if (!(r = core.Find(window))) return;
        }
    }
    // The manager restacked on its own (a restore raises the window with those tied to it, over
    // the windows that must stay above), whether the change was its idea or the program's.
    if (r->visible()) detail::ReassertAbove(window);
}

void NativeEvents::Map(WindowHandle window, bool mapped) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    // Unmapping comes with minimising too, so only a map that the layer did not ask for counts.
    if (!r || !mapped || r->visible()) return;
    // As in Show, the handler is told before the visible bit is set. The backend is not called,
    // because the window is already mapped.
    core.Send(window, WM_SHOWWINDOW, 1, 0);
    if (!(r = core.Find(window))) return;
    r->style |= WS_VISIBLE;
    InvalidateRect(window, nullptr, false);
}

}  // namespace platform
