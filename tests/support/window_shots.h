#pragma once
// Looking at windows from a test: where they are, and their backing surface kept as a PNG.

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "platform/window/paint.h"
#include "platform/window/window.h"

namespace kesto::test {

inline platform::Rect RectOf(platform::WindowHandle h) {
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return r;
}

// Keeps a window's backing surface for a look when KESTO_UI_PNG_DIR names a folder.
inline void SavePng(platform::WindowHandle h, const char* name) {
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
        cairo_surface_write_to_png(platform::GetWindowSurface(h), (std::string(out) + "/" + name).c_str());
}

}  // namespace kesto::test
