#pragma once
// To-do records written into a reply, in the styled writer's format of their to_json() (keys
// ascending): long lists never build a Json::Value.
//
//   StatusReplyWith(ok, error, [&](StyledText& out) { WriteList(out, todos); });

#include <vector>

#include "bridge/styled_text.h"
#include "storage/record_todo.h"

namespace bridge {

void Write(StyledText& out, const TodoTemplateObj& t);
void Write(StyledText& out, const TodoFolderObj& f);
void Write(StyledText& out, const KestoTagObj& g);
void Write(StyledText& out, const TodoObj& t);

// A list of records. The room for the rest is taken once, sized after the first record: long
// lists make replies of megabytes, and growing one step by step copies and faults in every step.
template <class Record>
void WriteList(StyledText& out, const std::vector<Record>& records) {
    out.BeginArray();
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t before = out.size();
        Write(out, records[i]);
        if (i == 0 && records.size() > 1)
            out.Reserve((out.size() - before) * (records.size() - 1) / 8 * 9);
    }
    out.EndArray();
}

}  // namespace bridge
