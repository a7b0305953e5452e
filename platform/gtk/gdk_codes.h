#pragma once
// GDK's names for the window layer's codes.

#include <gdk/gdk.h>

#include <cstdint>

namespace platform::gtk {

// The raw events' modifier bits (kMod*) of a GDK event's state.
uint32_t Modifiers(guint state);
// The cursor theme's name of a cursor id (IDC_*); the arrow's for any other.
const char* CursorName(int32_t id);
// The edge a resize drag holds, from a border's hit-test code (HT*).
GdkWindowEdge EdgeOf(int32_t hit);

}  // namespace platform::gtk
