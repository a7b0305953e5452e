#pragma once
// A streaming read of the batch texts that the page sends: a JSON array of flat objects.
//
// Building jsoncpp's tree (a map per object) costs more than the writes of a large batch; the
// records only look their members up by name, so a flat list of members serves them alike.

#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// The members of one JSON object whose values are all scalars, in text order, each value as
// jsoncpp's reader makes it.
class FlatJsonObject {
public:
    using Member = std::pair<std::string, Json::Value>;

    // The value of the member named [begin, end), or null; of a repeated name the last one, which
    // is the one jsoncpp keeps.
    const Json::Value* find(const char* begin, const char* end) const;

    void reserve(size_t count) { members_.reserve(count); }
    void add(std::string name, Json::Value value) { members_.emplace_back(std::move(name), std::move(value)); }
    const std::vector<Member>& members() const { return members_; }

private:
    std::vector<Member> members_;
};

// Reads a strict JSON array of objects whose members are texts, integers, true, false or null.
// Returns false for any other text (a nested value, a fraction or exponent, a zero byte, comments,
// a trailing text, an element that is not an object ...), which jsoncpp must then read: every
// text accepted here gives the same names and values as jsoncpp's `Json::Reader`.
bool read_flat_json_objects(const std::string& text, std::vector<FlatJsonObject>& out);
