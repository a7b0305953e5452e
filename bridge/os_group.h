#pragma once
// The system group: the main window's functions for local files, checksums, signing and text
// encryption, the installation's identity and usage statistics. Registered first of the groups.

#include <span>

#include "bridge/frame.h"
#include "bridge/host.h"

namespace bridge {

// Registers the group's rows in table order on `registrar`, bound to `host`'s window.
void RegisterOsFunctions(Registrar& registrar, Host& host);

// The group's table, in registration order.
std::span<const Row> OsFunctionRows();

}  // namespace bridge
