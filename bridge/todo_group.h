#pragma once
// The to-do group of page functions (templates, categories, tags, the tags of a note), registered
// third by the main window. Every reply carries "desc" and "ec"; "data" only on success.

#include <span>

#include "bridge/frame.h"

namespace bridge {

void RegisterXTodoFunctions(Registrar& registrar, Host& host);
std::span<const Row> XTodoFunctionRows();

}  // namespace bridge
