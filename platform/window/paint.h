#pragma once
// Damage and paint.
//
// Every window has one backing surface: a CAIRO_FORMAT_ARGB32 image surface of its client size
// (premultiplied BGRA, top-down). Invalidation adds damage (never erases); the layer sends
// WM_PAINT when the backend asks for a paint (the GTK draw handler, the fake's RunUntilIdle) and
// the window is visible and damaged, never through the message queue. BeginPaint hands out the
// backing surface and the damaged rectangle; what is drawn there is presented at EndPaint.
//
// A layered window that has called UpdateLayeredWindow gets no WM_PAINT from the layer any more
// (it still collects damage): its owner posts WM_PAINT itself, which is an ordinary message.
// UI thread only.

#include <cstdint>

#include "platform/window/window_defs.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

struct PaintStruct {
    cairo_surface_t* surface = nullptr;  // the backing surface
    bool erase = false;                  // always false: nothing is erased
    Rect paint;                          // client coordinates; empty when nothing was damaged
};

// Adds `rect` (client coordinates; null = the whole client area) to the damage, clipped to the
// client area. `erase` is ignored. False for a dead window.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
// Removes `rect` (null = all) from the damage. The damage is kept as one rectangle, the bounding
// box of what is left.
bool ValidateRect(WindowHandle window, const Rect* rect);
// The bounding box of the damage in *rect (when not null); true when there is damage.
bool GetUpdateRect(WindowHandle window, Rect* rect, bool erase);

// Sends WM_PAINT at once when the window is visible and damaged (and paintable by the layer).
bool UpdateWindow(WindowHandle window);

// Starts painting: fills *ps with the backing surface and the damage, and validates the window.
// Returns the backing surface (null for a dead window).
cairo_surface_t* BeginPaint(WindowHandle window, PaintStruct* ps);
// Ends painting: presents ps->paint (nothing when it is empty, or for a window in the
// UpdateLayeredWindow mode, which presents through that call).
bool EndPaint(WindowHandle window, const PaintStruct* ps);

// The window's backing surface, owned by the layer. It is replaced when the client size changes:
// take it afresh for each paint. Null for a dead window.
cairo_surface_t* GetWindowSurface(WindowHandle window);

// Replaces a layered window's backing with the `size` pixels of `source` at `source_point`
// (copied, not blended), stores the constant `alpha` and presents the whole window; moves the
// window to `position` and resizes it to `size` when given. The window then gets no WM_PAINT
// from the layer. False for a dead window, a window without WS_EX_LAYERED or a null source.
// `dirty` (client coordinates), when given, is all of `source` that changed since the last call:
// only that part is copied and presented, unless this is the first call or the size, the backing
// or the alpha changed.
bool UpdateLayeredWindow(WindowHandle window, const Point* position, const Size* size,
                         cairo_surface_t* source, Point source_point, uint8_t alpha,
                         const Rect* dirty = nullptr);

// The constant alpha UpdateLayeredWindow stored (255 before the first call).
uint8_t GetLayeredWindowAlpha(WindowHandle window);

}  // namespace platform
