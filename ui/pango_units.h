#pragma once
// Pixels to pango units, saturated: skins may give sizes past the 32-bit range of pango's units
// (1/1024 px, so 2,097,151 px and more), and an unchecked product would overflow.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ui {

// PANGO_SCALE; the text units check it where they include pango.
inline constexpr int64_t kPangoScale = 1024;

inline int PangoUnits(int64_t pixels) {
    constexpr int64_t kMax = std::numeric_limits<int>::max();
    constexpr int64_t kMin = std::numeric_limits<int>::min();
    const int64_t bound = kMax / kPangoScale + 1;
    if (pixels >= bound) return static_cast<int>(kMax);
    if (pixels <= -bound) return static_cast<int>(kMin);
    return static_cast<int>(std::clamp(pixels * kPangoScale, kMin, kMax));
}

// The largest font drawn, in pixels. Past FreeType's sizes a face turns to an error that cairo
// keeps for the whole process (every later text in that face draws nothing), and each glyph of a
// huge size is a mask of its whole size; no skin needs glyphs that large.
inline constexpr int64_t kMaxFontPixels = 2048;

// A font size for pango_font_description_set_absolute_size (pango units, kept there as an int).
inline double PangoFontSize(int64_t pixels) {
    return static_cast<double>(PangoUnits(std::clamp<int64_t>(pixels, 0, kMaxFontPixels)));
}

}  // namespace ui
