/*
 * Builds the malformed and extreme texts and hands them out as pointers into static storage, so
 * callers copy none of the 16 MiB strings. One fixed list serves every call; a second list is
 * generated for a key when it is first asked for, then cached. ParameterCorpus joins them, the
 * fixed list first, then the keys in the order given.
 */
#include "tests/bridge/corpus.h"

#include <map>
#include <mutex>

namespace bridge_test {

namespace {

constexpr size_t kDeep = 100000;
constexpr size_t kLong = 16u << 20;

const std::vector<CorpusEntry>& shared_entries() {
    static const std::vector<CorpusEntry> entries = {
        {"empty", ""},
        {"not JSON", "x"},
        {"null", "null"},
        {"empty array", "[]"},
        {"number", "5"},
        {"string", "\"s\""},
        {"empty object", "{}"},
        {"deep arrays", std::string(kDeep, '[') + std::string(kDeep, ']')},
        {"deep objects", [] {
             std::string s;
             // Each level costs six bytes, five for the opening {"a": and one for its closing
             // brace, plus one for the innermost 1: 600001 in all.
             s.reserve(kDeep * 6 + 1);
             for (size_t i = 0; i < kDeep; ++i) s += "{\"a\":";
             s += "1";
             s += std::string(kDeep, '}');
             return s;
         }()},
        {"16 MiB string", "\"" + std::string(kLong, 'a') + "\""},
        {"invalid UTF-8", "\"\xff\xfe\xc3(\xed\xa0\x80\""},
        {"invalid UTF-8 text", "{\"\xff\":\"\xc3\"}"},
        {"NUL in string", R"("a\u0000b")"},
        {"1e400", "1e400"},
        {"2^64", "18446744073709551616"},
        {"-0", "-0"},
        {"trailing text", "{} xyz"},
    };
    return entries;
}

// The key is pasted in unescaped, so one holding a quote or backslash would break the surrounding
// JSON.
std::vector<CorpusEntry> key_entries(const std::string& key) {
    const std::string k = "\"" + key + "\"";
    std::vector<CorpusEntry> c = {
        {key + " duplicate", "{" + k + ":1," + k + ":\"two\"}"},
        {key + " NUL", "{" + k + ":\"a\\u0000b\"}"},
        {key + " 16 MiB", "{" + k + ":\"" + std::string(kLong, 'b') + "\"}"},
    };
    // Values are raw JSON text: for key "host", -1 gives the label host=-1 and the text
    // {"host":-1}.
    for (const char* v : {"null", "true", "-1", "1.5", "1e400", "18446744073709551616",
                          "-9223372036854775809", "\"s\"", "\"\"", "[]", "[1,\"a\"]", "{}",
                          "{\"a\":1}", "\"\xff\""})
        c.push_back({key + "=" + v, "{" + k + ":" + v + "}"});
    return c;
}

}  // namespace

std::vector<const CorpusEntry*> ParameterCorpus(const std::vector<std::string>& keys) {
    static std::mutex mu;
    // Inserting into a std::map leaves existing nodes in place, so pointers returned earlier stay
    // valid as keys are added.
    static std::map<std::string, std::vector<CorpusEntry>> by_key;
    std::vector<const CorpusEntry*> c;
    for (const CorpusEntry& e : shared_entries()) c.push_back(&e);
    std::lock_guard<std::mutex> lock(mu);
    for (const std::string& key : keys) {
        auto it = by_key.find(key);
        if (it == by_key.end()) it = by_key.emplace(key, key_entries(key)).first;
        for (const CorpusEntry& e : it->second) c.push_back(&e);
    }
    return c;
}

}  // namespace bridge_test
