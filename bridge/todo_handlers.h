#pragma once
// The to-do group's handlers that live outside the group's table file.

#include "bridge/frame.h"

namespace bridge::todo {

// "kesto_set_todo_attribute": several attributes of one to-do in one call.
void SetTodoAttribute(Call& call);

}  // namespace bridge::todo
