/*
 * Translates GDK modifier states, cursor ids and border hit codes by plain lookups without any
 * state. Modifier bits without a counterpart are dropped, while the other two lookups fall back to
 * a default.
 */
#include "platform/gtk/gdk_codes.h"

#include "platform/window/native_backend.h"
#include "platform/window/window_defs.h"

namespace platform::gtk {

// Each bit is tested on its own, so Shift with Control and Caps Lock gives all three flags.
uint32_t Modifiers(guint state) {
    uint32_t m = 0;
    if (state & GDK_SHIFT_MASK) m |= kModShift;
    if (state & GDK_CONTROL_MASK) m |= kModControl;
    if (state & GDK_MOD1_MASK) m |= kModAlt;
    // The Super key can show up as GDK's virtual bit, as Mod4 or as both; each case gives the one
    // flag.
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= kModSuper;
    if (state & GDK_LOCK_MASK) m |= kModCapsLock;
    if (state & GDK_MOD2_MASK) m |= kModNumLock;
    if (state & GDK_BUTTON1_MASK) m |= kModButton1;
    if (state & GDK_BUTTON2_MASK) m |= kModButton2;
    if (state & GDK_BUTTON3_MASK) m |= kModButton3;
    return m;
}

const char* CursorName(int32_t id) {
    switch (id) {
        case IDC_HAND: return "pointer";
        case IDC_IBEAM: return "text";
        case IDC_WAIT: return "wait";
        case IDC_CROSS: return "crosshair";
        case IDC_SIZENWSE: return "nwse-resize";
        case IDC_SIZENESW: return "nesw-resize";
        case IDC_SIZEWE: return "ew-resize";
        case IDC_SIZENS: return "ns-resize";
        case IDC_SIZEALL: return "move";
        case IDC_NO: return "not-allowed";
        default: return "default";
    }
}

GdkWindowEdge EdgeOf(int32_t hit) {
    switch (hit) {
        case HTLEFT: return GDK_WINDOW_EDGE_WEST;
        case HTRIGHT: return GDK_WINDOW_EDGE_EAST;
        case HTTOP: return GDK_WINDOW_EDGE_NORTH;
        case HTBOTTOM: return GDK_WINDOW_EDGE_SOUTH;
        case HTTOPLEFT: return GDK_WINDOW_EDGE_NORTH_WEST;
        case HTTOPRIGHT: return GDK_WINDOW_EDGE_NORTH_EAST;
        case HTBOTTOMLEFT: return GDK_WINDOW_EDGE_SOUTH_WEST;
        // The bottom right corner lands here, but so does any code that is no border, so callers
        // should check for a border first.
        default: return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
}

}  // namespace platform::gtk
