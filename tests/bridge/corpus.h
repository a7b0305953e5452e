#pragma once
// The bad-input corpus every group runs over its rows: texts a page (or anything that reaches the
// bridge) might send in place of a function's parameters.
//
//   for (const CorpusEntry* entry : bridge_test::ParameterCorpus({"host"})) {
//       CallResult r = h.call("set_host", entry->text);
//       EXPECT_EQ(r.reply_count, 1) << entry->label;
//   }

#include <string>
#include <vector>

namespace bridge_test {

struct CorpusEntry {
    std::string label;  // short, for failure messages
    std::string text;
};

// The shared texts (empty, not JSON, scalars, deep nesting, a 16 MiB string, invalid UTF-8,
// NUL inside strings, numbers out of every range, duplicate keys), then for each of `keys` the
// key with a value of every JSON type. The entries are built once per program and kept.
std::vector<const CorpusEntry*> ParameterCorpus(const std::vector<std::string>& keys);

}  // namespace bridge_test
