#pragma once
// A reference for the reply writer's reading of bytes that are not UTF-8: each byte that does not
// begin a well-formed sequence (or is cut from one) is U+FFFD on its own, and the next byte
// starts afresh. Json::StyledWriter over a value repaired so writes what the reply writer writes
// for the value as it is.

#include <string>

#include <json/json.h>

namespace bridge_test {

// Each byte that does not begin a well-formed UTF-8 sequence (or is cut from one) becomes
// U+FFFD on its own; the next byte starts afresh.
inline std::string repaired_utf8(const std::string& text) {
    std::string out;
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto in = [&](size_t k, unsigned lo, unsigned hi) { return k < text.size() && at(k) >= lo && at(k) <= hi; };
    while (i < text.size()) {
        const unsigned b = at(i);
        size_t len = 0;
        if (b < 0x80) len = 1;
        else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) len = 2;
        else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

// The value with every text (keys included) made well-formed UTF-8.
inline Json::Value repaired_value(const Json::Value& v) {
    if (v.isString()) {
        const char* b = nullptr;
        const char* e = nullptr;
        v.getString(&b, &e);
        return Json::Value(repaired_utf8(std::string(b, e)));
    }
    if (v.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& element : v) out.append(repaired_value(element));
        return out;
    }
    if (v.isObject()) {
        Json::Value out(Json::objectValue);
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string key = it.name();
            out[repaired_utf8(key.c_str())] = repaired_value(*it);
        }
        return out;
    }
    return v;
}

// Whether repairing the keys leaves every object's members in the same order (the writer orders
// them by their bytes as given), so that the reference below applies.
inline bool repair_keeps_key_order(const Json::Value& v) {
    if (v.isArray()) {
        for (const auto& element : v)
            if (!repair_keeps_key_order(element)) return false;
        return true;
    }
    if (!v.isObject()) return true;
    std::string previous;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string key = repaired_utf8(it.name().c_str());
        if (!first && key <= previous) return false;
        previous = key;
        first = false;
        if (!repair_keeps_key_order(*it)) return false;
    }
    return true;
}

}  // namespace bridge_test
