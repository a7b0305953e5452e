/*
 * Tracks one damage rectangle per window and gets the backing surface's pixels to the backend.
 * InvalidateRect grows the damage and calls RequestPaint; the backend answers through
 * NativeEvents::Paint, which sends WM_PAINT. The handler's BeginPaint takes the damage and clears
 * it, and EndPaint presents that rectangle. UpdateLayeredWindow goes round this path: it copies
 * and presents pixels itself, and from then on NeedsPaint is false for the window.
 */
#include <cairo.h>

#include <algorithm>

#include "platform/window/window_core.h"

namespace platform {

using detail::Core;
using detail::WindowRecord;

namespace {

// The bounding box of `from` less `cut`.
Rect Subtract(const Rect& from, const Rect& cut) {
    const Rect overlap = IntersectRect(from, cut);
    if (overlap.empty()) return from;
    // Joins the strips left around the overlap. Cutting (0,0,100,40) from (0,0,100,100) leaves
    // (0,40,100,100), but cutting the corner (0,0,50,50) leaves strips whose box is all of `from`:
    // a cut must span the full width or height to shrink it.
    Rect rest;
    if (overlap.top > from.top) rest = UnionRect(rest, Rect{from.left, from.top, from.right, overlap.top});
    if (overlap.bottom < from.bottom)
        rest = UnionRect(rest, Rect{from.left, overlap.bottom, from.right, from.bottom});
    if (overlap.left > from.left)
        rest = UnionRect(rest, Rect{from.left, overlap.top, overlap.left, overlap.bottom});
    if (overlap.right < from.right)
        rest = UnionRect(rest, Rect{overlap.right, overlap.top, from.right, overlap.bottom});
    return rest;
}

bool NeedsPaint(const WindowRecord& r) {
    return r.visible() && !r.damage.empty() && !r.layered_update && !r.destroying;
}

}  // namespace

bool InvalidateRect(WindowHandle window, const Rect* rect, bool) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    const Rect added = IntersectRect(rect ? *rect : r->client(), r->client());
    if (added.empty()) return true;
    const Rect before = r->damage;
    r->damage = UnionRect(r->damage, added);
    // Damage inside what the backend was already asked to paint needs no new request: a click
    // that invalidates thousands of small rectangles costs one native call per growth.
    if (NeedsPaint(*r) && core.backend && (r->damage != before || !r->paint_requested)) {
        r->paint_requested = true;
        core.backend->RequestPaint(window);
    }
    return true;
}

bool ValidateRect(WindowHandle window, const Rect* rect) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return false;
    r->damage = rect ? Subtract(r->damage, *rect) : Rect();
    return true;
}

bool GetUpdateRect(WindowHandle window, Rect* rect, bool) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) {
        if (rect) *rect = Rect();
        return false;
    }
    if (rect) *rect = r->damage;
    return !r->damage.empty();
}

cairo_surface_t* BeginPaint(WindowHandle window, PaintStruct* ps) {
    WindowRecord* r = Core::Get().Find(window);
    if (!r) return nullptr;
    if (ps) {
        ps->surface = r->backing;
        ps->erase = false;
        ps->paint = r->damage;
    }
    // Cleared here rather than in EndPaint, so an InvalidateRect made while painting starts new
    // damage and a new request instead of being wiped at the end.
    r->damage = Rect();
    r->paint_requested = false;
    return r->backing;
}

bool EndPaint(WindowHandle window, const PaintStruct* ps) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    if (!ps || ps->paint.empty() || r->layered_update) return true;
    cairo_surface_flush(r->backing);
    core.backend->Present(window, ps->paint, r->backing, (r->ex_style & WS_EX_LAYERED) != 0, r->alpha);
    return true;
}

cairo_surface_t* GetWindowSurface(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r ? r->backing : nullptr;
}

bool UpdateLayeredWindow(WindowHandle window, const Point* position, const Size* size,
                         cairo_surface_t* source, Point source_point, uint8_t alpha, const Rect* dirty) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r || !(r->ex_style & WS_EX_LAYERED) || !source) return false;
    // Kept to notice a resize by SetWindowPos. The sizes are compared as well, because a new
    // surface could be allocated at the old address.
    const cairo_surface_t* old_backing = r->backing;
    const int32_t old_width = r->rect.width(), old_height = r->rect.height();
    if (position || size) {
        uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!position) flags |= SWP_NOMOVE;
        if (!size) flags |= SWP_NOSIZE;
        const Point p = position ? *position : Point{r->rect.left, r->rect.top};
        const Size s = size ? *size : Size{r->rect.width(), r->rect.height()};
        SetWindowPos(window, WindowHandle(), p.x, p.y, s.cx, s.cy, flags);
        // Looked up again because the window may have been destroyed during the move or resize,
        // leaving `r` dangling.
        if (!(r = core.Find(window))) return false;
    }
    Rect area = r->client();
    // Tested before the mode and alpha are stored below, so a first call or a changed alpha still
    // takes the whole client area.
    if (dirty && r->layered_update && r->alpha == alpha && r->backing == old_backing &&
        r->rect.width() == old_width && r->rect.height() == old_height)
        area = IntersectRect(*dirty, area);
    r->layered_update = true;
    r->alpha = alpha;
    if (area.empty()) return true;
    cairo_t* cr = cairo_create(r->backing);
    // SOURCE overwrites the old pixels, alpha included; the default operator would blend over
    // them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Shifts the source so that `source_point` lands on the client origin: with (10,20), client
    // pixel (5,5) is read from source pixel (15,25).
    cairo_set_source_surface(cr, source, -source_point.x, -source_point.y);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(r->backing);
    core.backend->Present(window, area, r->backing, true, alpha);
    return true;
}

uint8_t GetLayeredWindowAlpha(WindowHandle window) {
    WindowRecord* r = Core::Get().Find(window);
    return r ? r->alpha : 255;
}

bool UpdateWindow(WindowHandle window) {
    if (!Core::Get().Find(window)) return false;
    NativeEvents::Paint(window);
    return true;
}

bool NativeEvents::Paint(WindowHandle window) {
    Core& core = Core::Get();
    WindowRecord* r = core.Find(window);
    if (!r) return false;
    // The backend draws now: what it was asked for is honoured or dropped.
    r->paint_requested = false;
    if (!NeedsPaint(*r)) return false;
    // The handler may destroy the window, so `r` must not be used after this call.
    core.Send(window, WM_PAINT, 0, 0);
    return true;
}

std::vector<WindowHandle> NativeEvents::WindowsNeedingPaint() {
    std::vector<std::pair<uint64_t, WindowHandle>> found;
    for (auto& [id, r] : Core::Get().windows)
        if (NeedsPaint(*r)) found.emplace_back(r->creation_order, r->handle);
    // Sorts on the creation number alone, oldest window first, whatever order the `windows`
    // container iterates in.
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<WindowHandle> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

}  // namespace platform
