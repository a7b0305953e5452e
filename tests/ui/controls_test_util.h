/*
 * Turns drawing and control events into data a test can compare. The context appends each text to
 * a list and then passes the call on to its base class. The log hooks itself to controls and
 * collects short strings, which a test takes out, and so clears, between steps.
 */
#pragma once
// A render context that remembers the texts drawn on it and counts measurements, and an event
// log for the control tests.

#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/render_context_gdiplus.h"

namespace ui::test {

struct DrawnText {
    Rect rect;
    std::u16string text;
    uint32_t argb;
    uint32_t style;
    uint8_t alpha;
    bool line_limit;
    bool clear_type;
};

class RecordingContext : public RenderContext_GdiPlus {
public:
    void DrawText(const Rect& rect, const std::u16string& text, uint32_t argb, const std::u16string& font_id,
                  uint32_t style, uint8_t alpha, bool line_limit, bool clear_type) override {
        // The braces fill DrawnText by position, so this order must match its fields; font_id is
        // not kept.
        texts.push_back({rect, text, argb, style, alpha, line_limit, clear_type});
        RenderContext_GdiPlus::DrawText(rect, text, argb, font_id, style, alpha, line_limit, clear_type);
    }
    std::vector<DrawnText> texts;
};

// "name:Kind" entries of the non-mouse events a control's handlers saw.
class EventLog {
public:
    void Watch(Control* control, const std::string& name) {
        // The handler holds its own copy of the name but only a pointer to this log, so the log
        // must outlive the handler's use.
        control->AttachAllEvents([this, name](EventArgs* args) {
            const char* kind = nullptr;
            switch (args->kind) {
            case EventKind::Click: kind = "Click"; break;
            case EventKind::Select: kind = "Select"; break;
            case EventKind::Unselect: kind = "Unselect"; break;
            case EventKind::Menu: kind = "Menu"; break;
            case EventKind::ValueChange: kind = "ValueChange"; break;
            default: break;
            }
            if (kind) entries.push_back(name + ":" + kind);
            return true;
        });
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(entries);
        return out;
    }
    std::vector<std::string> entries;
};

// Narrowing x to 16 bits keeps a negative x out of y's half: x = -1, y = 2 gives 0x0002FFFF.
inline platform::LParam PointParam(int x, int y) {
    return static_cast<platform::LParam>((static_cast<uint32_t>(y) << 16) | static_cast<uint16_t>(x));
}

}  // namespace ui::test
