/*
 * Parses a JSON array of flat objects in one pass, without building a tree. read_flat_json_objects
 * runs rapidjson's reader, whose callbacks in FlatObjects append an element to the caller's vector
 * at each object start, hold the key in name_ and pair it with the value that follows. A callback
 * returning false stops the reader, and the partly filled vector is then emptied.
 */
#include "storage/json_flat_objects.h"

#include <cstdint>
#include <cstring>

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

const Json::Value* FlatJsonObject::find(const char* begin, const char* end) const {
    const size_t length = static_cast<size_t>(end - begin);
    // Searching from the back lets the last duplicate win: {"a":1,"a":2} gives 2.
    for (auto member = members_.rbegin(); member != members_.rend(); ++member) {
        if (member->first.size() == length && std::memcmp(member->first.data(), begin, length) == 0)
            return &member->second;
    }
    return nullptr;
}

namespace {

// Depth 1 is the array, depth 2 an element. A callback's false ends the parse.
class FlatObjects : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FlatObjects> {
public:
    explicit FlatObjects(std::vector<FlatJsonObject>& out) : out_(out) {}

    bool Default() { return false; }  // a fraction, an exponent or an integer beyond 64 bits
    bool Null() { return member(Json::Value()); }
    bool Bool(bool value) { return member(Json::Value(value)); }
    bool Int(int value) { return member(Json::Value(Json::LargestInt(value))); }
    bool Int64(int64_t value) { return member(Json::Value(Json::LargestInt(value))); }
    bool Uint(unsigned value) { return non_negative(value); }
    bool Uint64(uint64_t value) { return non_negative(value); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (std::memchr(text, '\0', length)) return false;
        return member(Json::Value(text, text + length));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (std::memchr(text, '\0', length)) return false;
        name_.assign(text, length);
        return true;
    }
    bool StartObject() {
        // A root object makes depth 1 and one nested in an element makes 3; both are refused.
        if (++depth_ != 2) return false;
        out_.emplace_back().reserve(kUsualMembers);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return --depth_, true; }
    bool StartArray() { return ++depth_ == 1; }
    bool EndArray(rapidjson::SizeType) { return --depth_, true; }

private:
    bool member(Json::Value value) {
        if (depth_ != 2) return false;  // a scalar element or root
        // name_ can be moved from because the reader calls Key, which assigns it anew, before the
        // next member's value.
        out_.back().add(std::move(name_), std::move(value));
        return true;
    }
    // jsoncpp keeps a non-negative integer up to the largest int as a signed value, a larger one
    // as an unsigned value.
    bool non_negative(uint64_t value) {
        // So 2147483647 is stored signed and 2147483648 unsigned.
        if (value <= static_cast<uint64_t>(Json::Value::maxInt))
            return member(Json::Value(Json::LargestInt(value)));
        return member(Json::Value(Json::LargestUInt(value)));
    }

    static constexpr size_t kUsualMembers = 16;  // a record's columns, without growing
    std::vector<FlatJsonObject>& out_;
    std::string name_;
    int depth_ = 0;
};

}  // namespace

bool read_flat_json_objects(const std::string& text, std::vector<FlatJsonObject>& out) {
    out.clear();
    // StringStream ends at the first zero byte, so anything after one would go unread and the text
    // could be accepted.
    if (text.find('\0') != std::string::npos) return false;
    FlatObjects handler(out);
    rapidjson::StringStream stream(text.c_str());
    rapidjson::Reader reader;
    if (reader.Parse<rapidjson::kParseNoFlags>(stream, handler).IsError()) {
        out.clear();
        return false;
    }
    return true;
}
