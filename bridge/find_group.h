#pragma once
// The search group of page functions, registered fourth by the main window: keyword searches over
// notes, to-dos and to-do tags, who carries a tag, small text services (checksum, character
// count, new identifiers), links, file and folder dialogs, and the keyboard shortcuts.

#include <span>

#include "bridge/frame.h"

namespace bridge {

void RegisterXFindFunctions(Registrar& registrar, Host& host);
std::span<const Row> XFindFunctionRows();

}  // namespace bridge
