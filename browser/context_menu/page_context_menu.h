#pragma once
// The before-context-menu handler the main window, the login windows and the desktop widget
// share: the engine's own menu of a page or a frame is emptied, so a right click shows none.
// Runs on the engine's UI thread (thread 0).

#include "browser/handler/handler_types.h"

// Empties `model` when the click was on a page or a frame (type flags 1 or 2) and it has items.
void ClearPageContextMenu(const vux_comp::ContextMenuParams& params, vux_comp::ContextMenuModel& model);
