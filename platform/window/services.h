#pragma once
// Desktop services the toolkit reaches through the window layer: clipboard text (clipboard.h), the input
// method's composition point, one tooltip per window, and the message box. Implemented by the
// installed backend (the fake records them). UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/window/window_defs.h"

namespace platform {

// Where the input method places its candidate window: the caret rectangle in client coordinates.
bool SetImeCompositionRect(WindowHandle window, const Rect& caret);

// The window's one tooltip.
struct TooltipInfo {
    std::u16string text;
    Rect tool;               // the tool's rectangle, client coordinates
    int32_t max_width = -1;  // wrapping width in pixels; -1 = no limit
};
// Shows (or updates) the window's tooltip near its tool rectangle; an empty text shows nothing.
bool ShowTooltip(WindowHandle window, const TooltipInfo& info);
bool HideTooltip(WindowHandle window);
// The width a tooltip wraps at when its tool sets none.
inline constexpr int32_t kDefaultTooltipWidth = 400;
// Where a tooltip of `size` goes (its top-left corner) for a tool at `tool` with the pointer at
// `cursor`, all in screen coordinates: just below the tool, at the pointer's x while the pointer
// is over the tool; above the tool where the work area ends below it; always inside `work` as far
// as the tooltip fits.
Point PlaceTooltip(Size size, const Rect& tool, Point cursor, const Rect& work);
// The delay before a tooltip appears after the pointer rests (TTDT_INITIAL): 500 ms.
uint32_t GetTooltipInitialDelay();

// A modal message box (MB_* type); returns the button pressed (IDOK...). While a hook is set it
// answers instead and nothing is shown.
using MessageBoxHook = std::function<int32_t(WindowHandle owner, std::u16string_view text,
                                             std::u16string_view caption, uint32_t type)>;
int32_t MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t type);
// Installs `hook` (empty: none); returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// Closes the message boxes that are up (IDCANCEL, IDNO for MB_YESNO): a quit must not wait for a
// user who is gone.
void EndMessageBoxes();

}  // namespace platform
