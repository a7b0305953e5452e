#pragma once
// To-do records written into a reply, in the styled writer's format of their to_json() (keys
// ascending): long lists never build a Json::Value.
//
//   StatusReplyWith(ok, error, [&](StyledText& out) { WriteList(out, todos); });

#include <vector>

#include "bridge/record_fields.h"
#include "bridge/styled_text.h"
#include "storage/record_todo.h"

namespace bridge {

void Write(StyledText& out, const TodoTemplateObj& t);
void Write(StyledText& out, const TodoFolderObj& f);
void Write(StyledText& out, const KestoTagObj& g);
void Write(StyledText& out, const TodoObj& t);

}  // namespace bridge
