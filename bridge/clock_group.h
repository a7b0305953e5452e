#pragma once
// The check-in group of page functions (items, logs, statistics, the icon and template
// catalogue, and the window, base-data, path, notice and usage-point services it also carries),
// registered fifth by the main window.

#include <span>

#include "bridge/frame.h"

namespace bridge {

void RegisterXClockFunctions(Registrar& registrar, Host& host);
std::span<const Row> XClockFunctionRows();

}  // namespace bridge
