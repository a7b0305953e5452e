#pragma once
// ARGB32 image surfaces for window pictures and backings.

#include <cairo.h>

#include <cstdint>

namespace platform {

// An ARGB32 image surface (stride width × 4, cleared). A large one (a window's picture) has
// its pixels in a mapping of its own that asks for huge pages: its first paint then faults a
// few times instead of once per 4 KiB page, which on a busy or virtual machine is a good part of
// a window's first frame. Released with cairo_surface_destroy as any surface.
cairo_surface_t* CreateArgbSurface(int32_t width, int32_t height);

}  // namespace platform
