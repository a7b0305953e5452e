#pragma once
// What the toolkit's GUI programs share: the GTK backend started once per program on the X
// display, bounded waits on the UI loop, and reading a backing surface.
// Include it from the program's one source file (it registers the environment).

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "platform/gtk/gtk_backend.h"
#include "tests/support/gtk_pump.h"
// Last: the X11 headers define macros (None, Bool) that names elsewhere use.
#include <gdk/gdkx.h>

namespace ui::test {

class GtkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
    }
    void TearDown() override { platform::gtk::Shutdown(); }
};
inline ::testing::Environment* const g_gtk_environment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

inline Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Runs the UI loop until `done` or the time limit; false on the limit.
inline bool RunUntil(const std::function<bool()>& done, int timeout_ms = static_cast<int>(kesto::test::kStateWait.count())) {
    return kesto::test::PumpUntil(done, timeout_ms);
}

// Lets pending events arrive (bounded), for checks that something did not happen.
inline void Settle(int ms = 100) {
    gdk_display_sync(gdk_display_get_default());
    RunUntil([] { return false; }, ms);
}

// One premultiplied ARGB pixel.
inline uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

}  // namespace ui::test
