/*
 * Keeps the process's window records, classes and z-order, and passes their changes on to the
 * installed NativeBackend. The shared state sits in one Core: records by handle id, and a z-order
 * list that runs from top to bottom with the topmost windows first. CreateWindowEx enters a
 * record, makes the native window and then sends the creation messages; DestroyWindow sends the
 * closing messages before the record goes. A window procedure may destroy windows, so a record
 * pointer must be fetched again with Core::Find after a send. InstallNativeBackend has to run
 * before windows can be created, and its thread becomes the UI thread.
 */
#include "platform/window/window_core.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "platform/trace.h"
#include "platform/window/image_surface.h"

namespace platform {
namespace detail {

Core& Core::Get() {
    static Core* core = new Core();  // lives to the end of the process: other threads may post late
    return *core;
}

bool Core::IsAlive(WindowHandle window) {
    if (!window) return false;
    // The ids of living windows are kept apart from the records, under a lock of their own, so
    // that other threads can ask without touching the UI thread's window map.
    std::lock_guard<std::mutex> lock(alive_lock_);
    return alive_.count(window.id) != 0;
}

void Core::MarkAlive(WindowHandle window, bool alive) {
    std::lock_guard<std::mutex> lock(alive_lock_);
    if (alive)
        alive_.insert(window.id);
    else
        alive_.erase(window.id);
}

WindowRecord* Core::Find(WindowHandle window) {
    if (!window) return nullptr;
    // The last window found is remembered, which spares the map lookup when one window is asked
    // for many times in a row. The pointer stays good while other windows come and go, because the
    // map owns the records through pointers; it ends with Erase.
    if (window.id == found_id) return found;
    auto it = windows.find(window.id);
    if (it == windows.end()) return nullptr;
    found_id = window.id;
    found = it->second.get();
    return found;
}

void Core::Erase(WindowHandle window) {
    // The remembered record is dropped before its memory is freed; otherwise the next Find of this
    // id would return a dangling pointer.
    if (window.id == found_id) {
        found_id = 0;
        found = nullptr;
    }
    windows.erase(window.id);
}

LResult Core::Send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    return SendInput(window, message, wparam, lparam, nullptr);
}

LResult Core::SendInput(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
                        void* native) {
    WindowRecord* record = Find(window);
    if (!record || !record->procedure) return 0;
    // Handlers send messages of their own, so the native event is saved and put back around the
    // call. A nested Send shows its handler a null event, and the outer handler finds its own
    // event again afterwards. The record is not touched after the call, since the handler may have
    // destroyed the window.
    void* saved = current_native;
    current_native = native;
    const LResult result = record->procedure(window, message, wparam, lparam);
    current_native = saved;
    return result;
}

void Core::Reset() {
    // The window map, next_id and creation_counter are left alone here. As ids go on counting, a
    // handle kept from before a reset does not match a window created after it.
    zorder.clear();
    classes.clear();
    focus = capture = pointer_window = press_window = last_click_window = WindowHandle();
    boxes_waiting = 0;
    pointer_screen = Point();
    cursor = IDC_ARROW;
    current_native = nullptr;
    message_time = 0;
    keyboard = KeyboardState();
    press_hit = HTCLIENT;
    buttons_down = 0;
    last_click_button = 0;
    last_click_time = 0;
    last_click_was_double = false;
    ui_timer_callback = nullptr;
    ui_timer_period = 0;
}

std::u16string FoldName(std::u16string_view name) {
    // Changes A to Z and nothing else, so "MyClass" and "MYCLASS" share the key "myclass" while
    // names that differ in the case of an accented letter stay distinct. Class registration and
    // lookup must both go through it.
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return folded;
}

int32_t Clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

Rect ClampRect(const Rect& r) {
    const int32_t left = Clamp16(r.left);
    const int32_t top = Clamp16(r.top);
    // The size is taken from the unclamped edges, in 64 bits because the difference may not fit in
    // 32. A rectangle from 40000 to 40100 thus moves to 32767 and keeps its width of 100, which
    // puts its right edge at 32867, beyond the limit for positions.
    const int64_t width = std::clamp<int64_t>(int64_t{r.right} - r.left, 0, 32767);
    const int64_t height = std::clamp<int64_t>(int64_t{r.bottom} - r.top, 0, 32767);
    return Rect{left, top, static_cast<int32_t>(left + width), static_cast<int32_t>(top + height)};
}

void ResizeBacking(WindowRecord* record) {
    const int32_t w = record->rect.width();
    const int32_t h = record->rect.height();
    // An unchanged size keeps the surface and its pixels, so callers can call this after a plain
    // move as well.
    if (record->backing && cairo_image_surface_get_width(record->backing) == w &&
        cairo_image_surface_get_height(record->backing) == h)
        return;
    cairo_surface_t* surface = CreateArgbSurface(w, h);
    if (record->backing) {
        // Keep what was drawn; the newly exposed parts are damaged by the caller.
        cairo_t* cr = cairo_create(surface);
        // SOURCE copies the old pixels with their alpha instead of blending them, and leaves the
        // area outside the old surface transparent.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, record->backing, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(record->backing);
    }
    record->backing = surface;
}

namespace {

NativeWindowFlags FlagsOf(const WindowRecord& r) {
    NativeWindowFlags f;
    f.tool = (r.ex_style & WS_EX_TOOLWINDOW) != 0;
    f.topmost = (r.ex_style & WS_EX_TOPMOST) != 0;
    // Pop-up and modal are reported just for windows that have an owner. This is why a change of
    // owner must go through UpdateNativeFlags too, even when no style bit changed.
    f.popup = (r.style & WS_POPUP) != 0 && static_cast<bool>(r.owner);
    f.transparent = (r.ex_style & WS_EX_TRANSPARENT) != 0;
    f.layered = (r.ex_style & WS_EX_LAYERED) != 0;
    f.no_activate = (r.ex_style & WS_EX_NOACTIVATE) != 0;
    f.kept_below = r.kept_below;
    f.modal = r.modal && static_cast<bool>(r.owner);
    f.owner = r.owner;
    return f;
}

void UpdateNativeFlags(WindowRecord* r) {
    const NativeWindowFlags f = FlagsOf(*r);
    // Compares with the flags the backend was last given, so setting the same state twice makes no
    // native call. CreateWindowEx fills native_flags with the values it creates the window with,
    // which makes the first comparison valid.
    if (f == r->native_flags) return;
    r->native_flags = f;
    if (Core::Get().backend) Core::Get().backend->SetFlags(r->handle, f);
}

// Destroys a window whose WM_NCCREATE failed: only WM_NCDESTROY is sent.
void Discard(WindowHandle h);

void FinishDestroy(WindowHandle h) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(h);
    if (!r) return;
    // The handle is declared dead first, so other threads see that before the pending sends to it
    // are cancelled. Erase comes last because it frees the record, and the backing surface is
    // still read from it just before.
    core.MarkAlive(h, false);
    core.queue.CancelSendsTo(h);
    StopHoverTimer(h);
    if (core.backend) core.backend->DestroyNativeWindow(h);
    ZOrderRemove(h);
    if (r->backing) cairo_surface_destroy(r->backing);
    core.Erase(h);
}

void Discard(WindowHandle h) {
    Core& core = Core::Get();
    // Marking the record makes a DestroyWindow call from the WM_NCDESTROY handler return false
    // instead of starting a second teardown. If the window is already gone, the send and
    // FinishDestroy do nothing.
    if (WindowRecord* r = core.Find(h)) r->destroying = true;
    core.Send(h, WM_NCDESTROY, 0, 0);
    FinishDestroy(h);
}

}  // namespace

void ZOrderRemove(WindowHandle window) { std::erase(Core::Get().zorder, window); }

// Places the window in the z-order: at the top of its band (HWND_TOP), the bottom (HWND_BOTTOM),
// or just below `insert_after`. Topmost windows stay above the others.
void ZOrderPlace(WindowHandle window, WindowHandle insert_after) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return;
    // The window leaves the list before a position is worked out, so the indices below do not
    // count it.
    ZOrderRemove(window);
    auto& z = core.zorder;
    const bool topmost = (r->ex_style & WS_EX_TOPMOST) != 0;
    // The first index of the non-topmost band.
    auto band_start = [&]() {
        size_t i = 0;
        while (i < z.size()) {
            WindowRecord* o = core.Find(z[i]);
            if (!o || !(o->ex_style & WS_EX_TOPMOST)) break;
            ++i;
        }
        return i;
    };
    // The bottom means the bottom of the window's own band: a topmost window goes after the last
    // topmost one, not to the end of the list.
    if (insert_after == HWND_BOTTOM) {
        if (topmost)
            z.insert(z.begin() + band_start(), window);
        else
            z.push_back(window);
        return;
    }
    if (insert_after && insert_after != HWND_TOP && insert_after != HWND_TOPMOST &&
        insert_after != HWND_NOTOPMOST) {
        auto it = std::find(z.begin(), z.end(), insert_after);
        if (it != z.end()) {
            // One place after insert_after, then limited to the band. In the order T1, T2, A, B,
            // where the T windows are topmost, the other band starts at 2: a topmost window put
            // after B moves from 4 back to 2, and an ordinary one put after T1 moves from 1 up to
            // 2.
            size_t pos = static_cast<size_t>(it - z.begin()) + 1;
            const size_t start = band_start();
            // A window never crosses into the other band.
            if (topmost && pos > start) pos = start;
            if (!topmost && pos < start) pos = start;
            z.insert(z.begin() + pos, window);
            return;
        }
    }
    // Also reached when insert_after is not in the list, or is the window itself, which was taken
    // out above: the window then goes to the top of its band.
    z.insert(z.begin() + (topmost ? 0 : band_start()), window);
}

bool OwnedBy(Core& core, WindowHandle window, WindowHandle owner) {
    // Bounded: an ownership loop cannot hang the walk.
    for (int depth = 0; depth < 64 && window; ++depth) {
        const WindowRecord* r = core.Find(window);
        if (!r) return false;
        // Ownership counts at a distance: with a menu owned by a dialog that the main window owns,
        // the menu is owned by the main window too.
        if (r->owner == owner) return true;
        window = r->owner;
    }
    return false;
}

namespace {

// Minimised, or gone with a minimised owner as a window manager takes owned windows along; a
// topmost window stays. Raising such a window would ask the manager to bring it back (openbox
// does).
bool OffScreenWithOwner(Core& core, const WindowRecord& r) {
    if (r.show_state == ShowState::kMinimized) return true;
    if (r.ex_style & WS_EX_TOPMOST) return false;
    WindowHandle owner = r.owner;
    for (int depth = 0; depth < 64 && owner; ++depth) {
        const WindowRecord* o = core.Find(owner);
        if (!o) return false;
        if (o->show_state == ShowState::kMinimized) return true;
        owner = o->owner;
    }
    return false;
}

}  // namespace

// Brings back over `window` those windows that belong above it, after a native restack may have
// buried them. It reads the layer's z-order without changing it, so that order must be right
// before the call; the raises go to the backend alone.
void ReassertAbove(WindowHandle window) {
    Core& core = Core::Get();
    const WindowRecord* r = core.Find(window);
    if (!r || !core.backend) return;
    const bool topmost = (r->ex_style & WS_EX_TOPMOST) != 0;
    std::vector<WindowHandle> raise;  // top first
    bool above = true;                // still above `window` in the order
    for (WindowHandle w : core.zorder) {
        if (w == window) {
            above = false;
            continue;
        }
        const WindowRecord* o = core.Find(w);
        if (!o || !o->visible() || o->destroying || OffScreenWithOwner(core, *o)) continue;
        const bool o_topmost = (o->ex_style & WS_EX_TOPMOST) != 0;
        // Beside an ordinary window, the topmost ones shown are raised; beside a topmost window,
        // just those the order has above it. Owned windows are raised wherever they stand. In the
        // topmost order P, W, Q without owners, a call for W raises P and leaves Q.
        if ((o_topmost && (!topmost || above)) || OwnedBy(core, w, window)) raise.push_back(w);
    }
    if (raise.empty()) return;
    // A manager that lifts a window to the top of the topmost band as it takes that state may not
    // count it as raised, and then ignores a raise of the window it raised last (xfwm4: the pop-up
    // would stay under the widget). Raised first, where it already is, it makes the re-raises count.
    if (topmost && r->visible() && !OffScreenWithOwner(core, *r))
        core.backend->Restack(window, NativeStackOp::kTop, WindowHandle());
    // Each raise lands on top of the one before, so the list is walked from its lowest window up
    // and its first entry ends highest.
    for (auto it = raise.rbegin(); it != raise.rend(); ++it) {
        if (core.Find(*it)) core.backend->Restack(*it, NativeStackOp::kTop, WindowHandle());
    }
}

namespace {

// A modal dialog to the top of its band, under the windows that stay above it there.
void RaiseModal(WindowHandle dialog) {
    Core& core = Core::Get();
    // The layer's order is changed before the native one because ReassertAbove reads it to choose
    // what goes back over the dialog. The backend must be set; both callers have checked that.
    ZOrderPlace(dialog, HWND_TOP);
    core.backend->Restack(dialog, NativeStackOp::kTop, WindowHandle());
    ReassertAbove(dialog);
}

// Shown, not on its way out, and not gone with a minimised owner.
bool Showing(Core& core, const WindowRecord& r) {
    return r.visible() && !r.destroying && !OffScreenWithOwner(core, r);
}

}  // namespace

void KeepModalAbove(WindowHandle window) {
    Core& core = Core::Get();
    const WindowRecord* r = core.Find(window);
    // A topmost window clicked (a reminder pop-up) may have had the manager restack the program's
    // other windows too.
    if (!r || !core.backend) return;
    // The dialogs are collected first and raised afterwards, since RaiseModal edits the z-order
    // list that this loop walks.
    std::vector<WindowHandle> modal;  // top first
    for (WindowHandle w : core.zorder) {
        const WindowRecord* o = core.Find(w);
        if (!o || !o->modal || w == window || !Showing(core, *o)) continue;
        if (o->ex_style & WS_EX_TOPMOST) continue;
        // A window the dialog owns (its menu) stays above it.
        if (OwnedBy(core, window, w)) continue;
        modal.push_back(w);
    }
    // A window that does not wait for the dialog and takes the keyboard (the widget) needs no raise
    // of the dialog where it does not cover it: a raise hands the keyboard on under some managers
    // (xfwm4).
    const bool keeps_keys = r->enabled() && !(r->ex_style & WS_EX_NOACTIVATE);
    // Lowest first, so that several open dialogs keep their order among themselves. Both records
    // are fetched again on each round because the raise before may have changed them.
    for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
        const WindowRecord* o = core.Find(*it);
        const WindowRecord* c = core.Find(window);
        if (!o || !c) continue;
        // A dialog owned by `window` is raised even where the two do not overlap. With an
        // unrelated window that takes the keyboard, say at x 0 to 100, a dialog at x 200 to 300 is
        // left where it is.
        if (keeps_keys && !OwnedBy(core, *it, window) && IntersectRect(c->rect, o->rect).empty()) continue;
        RaiseModal(*it);
    }
}

// Brings a shown, non-topmost modal dialog back into view when other windows cover it. One pass
// over the z-order sorts the windows that overlap it; the changes follow after the pass, because
// they alter the list being walked.
void KeepModalUncovered(WindowHandle dialog, bool drag_ended) {
    Core& core = Core::Get();
    const WindowRecord* d = core.Find(dialog);
    if (!d || !d->modal || !core.backend || (d->ex_style & WS_EX_TOPMOST) || !Showing(core, *d)) return;
    const Rect at = d->rect;
    std::vector<WindowHandle> leaving;
    std::vector<WindowHandle> overlapped;  // of its band, top first
    bool covered = false;
    bool below_dialog = false;
    for (WindowHandle w : core.zorder) {
        if (w == dialog) {
            below_dialog = true;
            continue;
        }
        const WindowRecord* o = core.Find(w);
        if (!o || !Showing(core, *o) || IntersectRect(o->rect, at).empty() || OwnedBy(core, w, dialog)) continue;
        // Gathered from both sides of the dialog, hence before the below_dialog test: after a drag
        // the screen may show a window over it that the layer's order has beneath. Windows that
        // own the dialog are left out.
        if (!(o->ex_style & WS_EX_TOPMOST) && !OwnedBy(core, dialog, w)) overlapped.push_back(w);
        if (below_dialog) continue;
        // An owned window of the topmost band (a reminder pop-up, a menu) is brief and stays above;
        // one that keeps the band on its own (the desktop widget) gives way while it would cover
        // the dialog, and takes the band again itself.
        if (!(o->ex_style & WS_EX_TOPMOST))
            covered = true;
        else if (!o->owner)
            leaving.push_back(w);
    }
    // Dropping the bit through SetWindowLongPtr also moves the window to the ordinary band in the
    // layer's order and tells the backend.
    for (WindowHandle w : leaving) {
        if (const WindowRecord* o = core.Find(w))
            SetWindowLongPtr(w, GWL_EXSTYLE, static_cast<intptr_t>(o->ex_style & ~WS_EX_TOPMOST));
    }
    if (drag_ended) {
        // A manager may restack nothing while it holds a drag and keep an order of its own that
        // the screen no longer shows (xfwm4, which then takes a raise of the dialog for done):
        // the windows it overlaps are raised first, lowest first, and it comes over them.
        for (auto it = overlapped.rbegin(); it != overlapped.rend(); ++it) {
            if (!core.Find(*it)) continue;
            ZOrderPlace(*it, HWND_TOP);
            core.backend->Restack(*it, NativeStackOp::kTop, WindowHandle());
        }
        covered = !overlapped.empty();
    }
    // A window that has just left the topmost band was placed at the top of the ordinary one, over
    // the dialog. The dialog therefore needs its raise even when `covered` is false.
    if ((covered || !leaving.empty()) && core.Find(dialog)) RaiseModal(dialog);
}

}  // namespace detail

using detail::Core;
using detail::WindowRecord;

Rect UnionRect(const Rect& a, const Rect& b) {
    // An empty rectangle adds nothing, whatever its position: an empty one at 0,0 joined with
    // 50,50 to 60,60 gives the second rectangle, not one stretched to the origin.
    if (a.empty()) return b.empty() ? Rect() : b;
    if (b.empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Rect IntersectRect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that lie apart give crossed edges, such as left 20 and right 10, so the result is
    // replaced by a plain Rect() that callers can measure without negative sizes.
    return r.empty() ? Rect() : r;
}

Rect OffsetRect(const Rect& r, int32_t dx, int32_t dy) {
    return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

Rect PlaceClearOf(const Rect& r, const Rect& obstacle, const Rect& work) {
    // A rectangle that is already clear is returned as it is, even if it lies outside the work
    // area.
    if (IntersectRect(r, obstacle).empty()) return r;
    const int64_t w = r.width(), h = r.height();
    // Kept inside the work area, its top left corner first where it is larger.
    auto inside = [&](int64_t v, int64_t low, int64_t high, int64_t size) {
        if (work.empty()) return v;
        return std::max(low, std::min(v, high - size));
    };
    // Across or along the obstacle's sides, and into the work area's corners where no side has
    // room: every place that can be clearest lies on one of these lines.
    const int64_t xs[] = {r.left, int64_t{obstacle.left} - w, obstacle.right, work.left, int64_t{work.right} - w};
    const int64_t ys[] = {r.top, int64_t{obstacle.top} - h, obstacle.bottom, work.top, int64_t{work.bottom} - h};
    Rect best = r;
    int64_t best_covered = -1, best_distance = 0;
    for (const int64_t x0 : xs) {
        for (const int64_t y0 : ys) {
            const int64_t x = inside(x0, work.left, work.right, w), y = inside(y0, work.top, work.bottom, h);
            const Rect m{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                         static_cast<int32_t>(y + h)};
            const Rect c = IntersectRect(m, obstacle);
            const int64_t covered = int64_t{c.width()} * c.height();
            const int64_t distance = std::abs(x - r.left) + std::abs(y - r.top);
            // The least covered area decides, then the shortest move, counted as horizontal plus
            // vertical distance; on a full tie the earlier candidate stays. A best_covered of -1
            // means nothing has been chosen yet.
            if (best_covered < 0 || covered < best_covered || (covered == best_covered && distance < best_distance)) {
                best = m;
                best_covered = covered;
                best_distance = distance;
            }
        }
    }
    return best;
}

// ---- Backend installation ------------------------------------------------------------------------

void InstallNativeBackend(NativeBackend* backend) {
    Core& core = Core::Get();
    // The old backend is taken down first, so its windows are destroyed through the backend that
    // created them.
    if (core.backend) UninstallNativeBackend();
    core.Reset();
    core.backend = backend;
    core.ui_thread_.store(std::this_thread::get_id());
    // The call returns a reference that belongs to this function, so it is given back once the
    // queue is attached.
    GMainContext* context = g_main_context_ref_thread_default();
    core.queue.Attach(context);
    g_main_context_unref(context);
}

void UninstallNativeBackend() {
    Core& core = Core::Get();
    if (!core.backend) return;
    // Has to happen while the backend is still set, or the native timer would not be stopped.
    KillUITimer();
    // Owners first destroy what they own; what is left goes in creation order.
    for (;;) {
        WindowHandle next;
        uint64_t order = UINT64_MAX;
        // The search starts over after each destruction, because destroying a window also removes
        // those it owns and its handlers may create or destroy others. Skipping windows already
        // being destroyed keeps the loop from picking the same one again.
        for (auto& [id, r] : core.windows)
            if (!r->destroying && r->creation_order < order) {
                order = r->creation_order;
                next = r->handle;
            }
        if (!next) break;
        DestroyWindow(next);
    }
    core.queue.Detach();
    core.windows.clear();
    // The map was cleared without going through Erase, so the remembered record has to be
    // forgotten here.
    core.found_id = 0;
    core.found = nullptr;
    core.Reset();
    core.backend = nullptr;
    core.ui_thread_.store(std::thread::id());
}

NativeBackend* CurrentNativeBackend() { return Core::Get().backend; }

// ---- Classes ---------------------------------------------------------------------------------------

bool RegisterClass(const WindowClass& window_class) {
    if (window_class.name.empty() || !window_class.procedure) return false;
    Core& core = Core::Get();
    const std::u16string key = detail::FoldName(window_class.name);
    if (core.classes.count(key)) return true;
    // Shared ownership lets a window hold on to its class: after UnregisterClass, existing windows
    // still have their class name, and just the creation of new ones fails.
    core.classes[key] = std::make_shared<const WindowClass>(window_class);
    return true;
}

bool GetClassInfo(std::u16string_view name, WindowClass* window_class) {
    Core& core = Core::Get();
    auto it = core.classes.find(detail::FoldName(name));
    if (it == core.classes.end()) return false;
    // A null pointer is allowed and turns the call into a plain test for the class.
    if (window_class) *window_class = *it->second;
    return true;
}

bool UnregisterClass(std::u16string_view name) {
    return Core::Get().classes.erase(detail::FoldName(name)) != 0;
}

// ---- Windows ------------------------------------------------------------------------------------------

// The messages a new window gets, in order, then its first show. Any handler may destroy it on
// the way: a null handle then.
static WindowHandle SendCreationMessages(WindowHandle h, CreateStruct& cs, uint32_t style) {
    Core& core = Core::Get();
    if (core.Send(h, WM_NCCREATE, 0, reinterpret_cast<LParam>(&cs)) == 0) {
        detail::Discard(h);
        return WindowHandle();
    }
    if (!core.Find(h)) return WindowHandle();
    if (core.Send(h, WM_CREATE, 0, reinterpret_cast<LParam>(&cs)) == -1) {
        DestroyWindow(h);
        return WindowHandle();
    }
    WindowRecord* r = core.Find(h);
    if (!r || r->destroying) return WindowHandle();
    core.Send(h, WM_SIZE, SIZE_RESTORED, MakeLParam(r->rect.width(), r->rect.height()));
    // Fetched again because the WM_SIZE handler may have destroyed the window. The new look also
    // makes WM_MOVE carry the position as that handler left it.
    if (!(r = core.Find(h))) return WindowHandle();
    core.Send(h, WM_MOVE, 0, MakeLParam(r->rect.left, r->rect.top));
    if (!core.Find(h)) return WindowHandle();
    // WS_MAXIMIZE is tested first, so a window created with it is shown maximised even without
    // WS_VISIBLE.
    if (style & WS_MAXIMIZE)
        ShowWindow(h, SW_SHOWMAXIMIZED);
    else if (style & WS_VISIBLE)
        ShowWindow(h, SW_SHOW);
    return core.Find(h) ? h : WindowHandle();
}

WindowHandle CreateWindowEx(uint32_t ex_style, std::u16string_view class_name,
                            std::u16string_view title, uint32_t style, int32_t x, int32_t y,
                            int32_t width, int32_t height, WindowHandle owner,
                            void* create_param) {
    Core& core = Core::Get();
    if (!core.backend) return WindowHandle();
    auto cls = core.classes.find(detail::FoldName(class_name));
    if (cls == core.classes.end()) {
        Trace("window: CreateWindowEx of an unregistered class\n");
        return WindowHandle();
    }
    if (owner && !core.Find(owner)) return WindowHandle();
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT) width = 0;
    if (height == CW_USEDEFAULT) height = 0;

    auto record = std::make_unique<WindowRecord>();
    const WindowHandle h(core.next_id.fetch_add(1));
    record->handle = h;
    record->window_class = cls->second;
    record->procedure = cls->second->procedure;
    // The window starts hidden and in the normal state. SendCreationMessages gets the caller's
    // full style and sets these states through ShowWindow, so that the usual messages and native
    // calls take place.
    record->style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
    record->ex_style = ex_style;
    record->owner = owner;
    record->title = std::u16string(title);
    // The far edges are added in 64 bits and held to the 32-bit range before ClampRect sees them.
    // With x and width both 2000000000 the sum of 4000000000 becomes 2147483647 instead of
    // overflowing; ClampRect then gives left 32767 and width 32767.
    record->rect = detail::ClampRect(
        Rect{x, y, static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + width, INT32_MIN, INT32_MAX)),
             static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + height, INT32_MIN, INT32_MAX))});
    record->restore_rect = record->rect;
    record->creation_order = ++core.creation_counter;
    record->native_flags = detail::FlagsOf(*record);
    detail::ResizeBacking(record.get());
    // Copied now because the record is moved into the map below and `record` is null from then on.
    const Rect bounds = record->rect;
    const NativeWindowFlags flags = record->native_flags;
    // The record is entered before the native window exists, so that a call back from the backend
    // can find it. ZOrderPlace needs it there too, since it looks the handle up.
    core.windows.emplace(h.id, std::move(record));
    core.MarkAlive(h, true);
    detail::ZOrderPlace(h, HWND_TOP);

    NativeWindowParams params;
    params.bounds = bounds;
    params.flags = flags;
    params.title = std::u16string(title);
    params.class_style = cls->second->style;
    core.backend->CreateNativeWindow(h, params);

    // A string view need not end in a zero, but CreateStruct carries plain pointers. The copies
    // last until the creation messages have been sent, so a handler that wants the names later
    // must copy them.
    const std::u16string class_copy(class_name);
    const std::u16string title_copy(title);
    CreateStruct cs;
    cs.create_params = create_param;
    cs.owner = owner;
    cs.x = bounds.left;
    cs.y = bounds.top;
    cs.cx = bounds.width();
    cs.cy = bounds.height();
    cs.style = style;
    cs.ex_style = ex_style;
    cs.name = title_copy.c_str();
    cs.class_name = class_copy.c_str();

    return SendCreationMessages(h, cs, style);
}

bool DestroyWindow(WindowHandle window) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r || r->destroying) return false;
    // Set before anything is sent, so a handler that calls DestroyWindow on the same window gets
    // false and the teardown runs once.
    r->destroying = true;

    // Owned windows go first, in creation order.
    std::vector<std::pair<uint64_t, WindowHandle>> owned;
    // Collected before the first one is destroyed, because each destruction removes entries from
    // the map. One that a handler destroys in the meantime is refused by the nested call.
    for (auto& [id, o] : core.windows)
        if (o->owner == window && !o->destroying) owned.emplace_back(o->creation_order, o->handle);
    std::sort(owned.begin(), owned.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [order, o] : owned) DestroyWindow(o);

    r = core.Find(window);
    if (r->visible()) {
        r->style &= ~WS_VISIBLE;
        if (core.backend) core.backend->SetShowState(window, NativeShowState::kHidden, r->rect, false);
    }
    detail::ReleaseInputFor(window);
    if (core.focus == window) {
        // Cleared before the message, so the handler does not find the dying window still recorded
        // as the focus.
        core.focus = WindowHandle();
        core.Send(window, WM_KILLFOCUS, 0, 0);
    }
    core.Send(window, WM_DESTROY, 0, 0);
    core.Send(window, WM_NCDESTROY, 0, 0);
    detail::FinishDestroy(window);
    return true;
}

bool IsWindow(WindowHandle window) { return Core::Get().IsAlive(window); }

LResult CallWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, WParam wparam,
                       LParam lparam) {
    if (!procedure) return 0;
    return procedure(window, message, wparam, lparam);
}

// ---- Longs and properties ---------------------------------------------------------------------------

intptr_t GetWindowLongPtr(WindowHandle window, int32_t index) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return 0;
    switch (index) {
        // Goes through a signed 32-bit value as the Win32 call does: a style with its top bit set,
        // 0x80000000, comes back as -2147483648. SetWindowLongPtr cuts the value to 32 bits again,
        // so it can be passed back unchanged.
        case GWL_STYLE: return static_cast<int32_t>(r->style);
        case GWL_EXSTYLE: return static_cast<int32_t>(r->ex_style);
        case GWL_ID: return r->id;
        case GWL_USERDATA: return r->user_data;
        case GWL_WNDPROC: return reinterpret_cast<intptr_t>(r->procedure);
        case GWL_HWNDPARENT: return static_cast<intptr_t>(r->owner.id);
        default: return 0;
    }
}

bool SetWindowModal(WindowHandle window, bool modal) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    // This records the mark and tells the backend; it raises nothing. The stacking follows later
    // from KeepModalAbove and KeepModalUncovered, which read it.
    r->modal = modal;
    detail::UpdateNativeFlags(r);
    return true;
}

bool IsWindowModal(WindowHandle window) {
    const WindowRecord* r = Core::Get().Find(window);
    return r && r->modal;
}

bool SetWindowKeptBelow(WindowHandle window, bool below) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    r->kept_below = below;
    detail::UpdateNativeFlags(r);
    return true;
}

intptr_t SetWindowLongPtr(WindowHandle window, int32_t index, intptr_t value) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return 0;
    const intptr_t old = GetWindowLongPtr(window, index);
    switch (index) {
        case GWL_STYLE: {
            // Visibility and the show state stay the layer's: ShowWindow changes them.
            const uint32_t kept = WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE;
            // The three state bits come from the record and the rest from the caller, so passing
            // WS_VISIBLE here does not show a hidden window, and leaving it out does not hide a
            // shown one.
            r->style = (static_cast<uint32_t>(value) & ~kept) | (r->style & kept);
            detail::UpdateNativeFlags(r);
            break;
        }
        case GWL_EXSTYLE: {
            const bool was_topmost = (r->ex_style & WS_EX_TOPMOST) != 0;
            // Stored before ZOrderPlace runs, because that function reads the topmost bit from the
            // record to choose the band. A window that drops the bit lands at the top of the
            // ordinary windows.
            r->ex_style = static_cast<uint32_t>(value);
            const bool band_changed = was_topmost != ((r->ex_style & WS_EX_TOPMOST) != 0);
            if (band_changed) detail::ZOrderPlace(window, HWND_TOP);
            detail::UpdateNativeFlags(r);
            // A manager restacks a window that takes or drops the topmost state (openbox puts it
            // at the top of its new layer): the windows that stay above it come back over it.
            if (band_changed && r->visible()) detail::ReassertAbove(window);
            break;
        }
        case GWL_ID: r->id = value; break;
        case GWL_USERDATA: r->user_data = value; break;
        case GWL_WNDPROC: r->procedure = reinterpret_cast<WindowProc>(value); break;
        case GWL_HWNDPARENT: {
            const WindowHandle owner(static_cast<uint64_t>(value));
            // A dead handle or the window itself counts as no owner. Longer loops, such as two
            // windows that own each other, are not refused here, which is why the walks along
            // owners stop after 64 steps.
            r->owner = (owner && core.Find(owner) && owner != window) ? owner : WindowHandle();
            detail::UpdateNativeFlags(r);
            break;
        }
        default: return 0;
    }
    return old;
}

int32_t GetWindowLong(WindowHandle window, int32_t index) {
    return static_cast<int32_t>(GetWindowLongPtr(window, index));
}

int32_t SetWindowLong(WindowHandle window, int32_t index, int32_t value) {
    // Style bits are widened without a sign, so -1 becomes 0xFFFFFFFF; the other values keep their
    // sign, so an id of -1 stays -1.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        return static_cast<int32_t>(SetWindowLongPtr(window, index, static_cast<intptr_t>(static_cast<uint32_t>(value))));
    return static_cast<int32_t>(SetWindowLongPtr(window, index, value));
}

bool SetProp(WindowHandle window, std::u16string_view name, void* value) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    // A second call with the same name replaces the pointer. The layer just stores it: neither
    // replacing it nor destroying the window frees what it points to.
    r->props[std::u16string(name)] = value;
    return true;
}

void* GetProp(WindowHandle window, std::u16string_view name) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return nullptr;
    auto it = r->props.find(name);
    return it == r->props.end() ? nullptr : it->second;
}

void* RemoveProp(WindowHandle window, std::u16string_view name) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return nullptr;
    auto it = r->props.find(name);
    if (it == r->props.end()) return nullptr;
    void* value = it->second;
    r->props.erase(it);
    return value;
}

std::u16string GetClassName(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r ? r->window_class->name : std::u16string();
}

WindowHandle FindWindow(std::u16string_view class_name, const std::u16string* title) {
    Core& core = Core::Get();
    const std::u16string key = detail::FoldName(class_name);
    // Runs from the top of the z-order, so of several matches the topmost is returned. Without a
    // title the class alone decides; an empty title that is given matches just windows whose title
    // is empty.
    for (WindowHandle h : core.zorder) {
        WindowRecord* r = core.Find(h);
        if (!r || r->destroying) continue;
        if (detail::FoldName(r->window_class->name) != key) continue;
        if (title && r->title != *title) continue;
        return h;
    }
    return WindowHandle();
}

WindowHandle GetOwner(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r ? r->owner : WindowHandle();
}

WindowHandle GetParent(WindowHandle window) { return GetOwner(window); }

WindowHandle GetTopWindow() {
    auto& z = Core::Get().zorder;
    return z.empty() ? WindowHandle() : z.front();
}

WindowHandle GetWindow(WindowHandle window, uint32_t command) {
    Core& core = Core::Get();
    if (!core.Find(window)) return WindowHandle();
    auto& z = core.zorder;
    switch (command) {
        case GW_OWNER: return GetOwner(window);
        case GW_HWNDFIRST: return z.empty() ? WindowHandle() : z.front();
        case GW_HWNDLAST: return z.empty() ? WindowHandle() : z.back();
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
            auto it = std::find(z.begin(), z.end(), window);
            if (it == z.end()) return WindowHandle();
            // The list runs from top to bottom, so next is the window beneath and previous the one
            // above; both ends give a null handle.
            if (command == GW_HWNDNEXT) return (it + 1 == z.end()) ? WindowHandle() : *(it + 1);
            return it == z.begin() ? WindowHandle() : *(it - 1);
        }
        default: return WindowHandle();
    }
}

bool SetWindowText(WindowHandle window, std::u16string_view text) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    // The record holds its own copy, and GetWindowText answers from that without asking the
    // backend.
    r->title = std::u16string(text);
    core.backend->SetTitle(window, text);
    return true;
}

std::u16string GetWindowText(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r ? r->title : std::u16string();
}

bool SetWindowIcon(WindowHandle window, const std::string& png_path) {
    Core& core = Core::Get();
    if (!core.Find(window)) return false;
    core.backend->SetIcon(window, png_path);
    return true;
}

bool SetWindowRgn(WindowHandle window, const RoundRectRegion* region, bool redraw) {
    Core& core = Core::Get();
    if (!core.Find(window)) return false;
    // The shape goes straight to the backend and is not kept in the record.
    core.backend->SetRegion(window, region);
    if (redraw) InvalidateRect(window, nullptr, false);
    return true;
}

}  // namespace platform
