#pragma once
// Small helpers shared by the toolkit's tests.

#include <string>

#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"

namespace ui::test {

// The toolkit's process-wide state as a fresh process has it.
inline void ResetToolkit() {
    DpiScale::GetInstance().ResetForTesting();
    SkinRegistry::ResetForTesting();
    StringTable::GetInstance().ResetForTesting();
    TimerQueue::GetInstance().ResetForTesting();
}

// UTF-8 (paths, literals) to the toolkit's UTF-16.
inline std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    StringHelper::Utf8ToUtf16(utf8.c_str(), out);
    return out;
}

}  // namespace ui::test

#include <cairo.h>

#include <cstdint>

namespace ui::test {

// Writes a w x h PNG filled with one ARGB colour.
inline bool WritePng(const std::string& path, int width, int height, uint32_t argb) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace ui::test

#include "platform/window/window.h"
#include "ui/window.h"

namespace ui::test {

// A toolkit window over a window of the installed (fake) backend: every message reaches
// HandleMessage, so posted kMsgDeleteLater messages run under RunUntilIdle.
class HostWindow : public Window {
public:
    explicit HostWindow(int width = 800, int height = 600, bool layered = false) {
        platform::WindowClass wc;
        wc.name = u"KestoTestHostWindow";
        wc.procedure = &Procedure;
        platform::RegisterClass(wc);
        layered_ = layered;
        shadow_.SetShadowAttached(false);
        const platform::WindowHandle h = platform::CreateWindowEx(
            0, wc.name, u"", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, width, height, {}, this);
        Init(h);
    }
    ~HostWindow() override {
        if (platform::IsWindow(hwnd_)) {
            platform::SetWindowLongPtr(hwnd_, platform::GWL_USERDATA, 0);
            platform::DestroyWindow(hwnd_);
        }
    }

private:
    static platform::LResult Procedure(platform::WindowHandle h, uint32_t m, platform::WParam w,
                                       platform::LParam l) {
        HostWindow* window = nullptr;
        if (m == platform::WM_NCCREATE) {
            window = static_cast<HostWindow*>(reinterpret_cast<platform::CreateStruct*>(l)->create_params);
            window->hwnd_ = h;
            platform::SetWindowLongPtr(h, platform::GWL_USERDATA, reinterpret_cast<intptr_t>(window));
        } else {
            window = reinterpret_cast<HostWindow*>(platform::GetWindowLongPtr(h, platform::GWL_USERDATA));
        }
        return window ? window->HandleMessage(m, w, l) : platform::DefWindowProc(h, m, w, l);
    }
};

}  // namespace ui::test
