#pragma once
// The notes group: the main window's functions for the toast, the data folder, the current user,
// the web host, the window's lines, the note tree, attachments and the local task list.

#include <span>

#include "bridge/frame.h"
#include "bridge/host.h"

namespace bridge {

// Registers the group's rows in table order on `registrar`, bound to `host`'s window.
void RegisterKestoFunctions(Registrar& registrar, Host& host);

// The group's table, in registration order.
std::span<const Row> KestoFunctionRows();

}  // namespace bridge
