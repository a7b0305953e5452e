// The reply writer against Json::StyledWriter: fixed edge cases and generated, fuzzed values
// must give byte-identical text.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <json/json.h>

#include "bridge/params.h"
#include "bridge/styled_text.h"

namespace {

// Each byte that does not begin a well-formed UTF-8 sequence (or is cut from one) becomes
// U+FFFD on its own; the next byte starts afresh.
std::string repaired_utf8(const std::string& text) {
    std::string out;
    size_t i = 0;
    // Plain char may be signed, which would make bytes from 0x80 up negative and fail the range
    // tests below.
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // The size test comes first, so a sequence cut off by the end of the text fails here without a
    // read past it.
    const auto in = [&](size_t k, unsigned lo, unsigned hi) { return k < text.size() && at(k) >= lo && at(k) <= hi; };
    while (i < text.size()) {
        const unsigned b = at(i);
        // Zero means that no well-formed sequence starts at i. The narrower second-byte ranges
        // refuse overlong forms (E0 80, F0 80), surrogates (ED A0) and values above U+10FFFF (F4
        // 90); C0 and C1 match no branch.
        size_t len = 0;
        if (b < 0x80) len = 1;
        else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) len = 2;
        else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) len = 3;
        else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) len = 4;
        // Only one byte is passed over, so the ones after it are tried again as lead bytes. E4 B8
        // ( gives two replacements, one for E4 and one for B8, and then the bracket is kept.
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
Json::Value repaired_value(const Json::Value& v) {
    if (v.isString()) {
        const char* b = nullptr;
        const char* e = nullptr;
        // The begin and end pointers carry the length, so a NUL inside a text value survives the
        // repair.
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
            // c_str() ends a key at its first NUL, so "k\0ey" becomes "k", while values keep
            // theirs. Keys that become equal would overwrite each other here, which is why callers
            // with arbitrary keys ask repair_keeps_key_order first.
            out[repaired_utf8(key.c_str())] = repaired_value(*it);
        }
        return out;
    }
    return v;
}

// Whether repairing the keys leaves every object's members in the same order (the writer orders
// them by their bytes as given), so that the reference below applies.
bool repair_keeps_key_order(const Json::Value& v) {
    if (v.isArray()) {
        for (const auto& element : v)
            if (!repair_keeps_key_order(element)) return false;
        return true;
    }
    if (!v.isObject()) return true;
    std::string previous;
    // Without this flag an empty first key would be refused, since it equals the empty starting
    // value of previous.
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string key = repaired_utf8(it.name().c_str());
        // Equal keys fail as well as reversed ones: "\x80" and "\xff" both become a single U+FFFD,
        // and the repaired object would lose a member.
        if (!first && key <= previous) return false;
        previous = key;
        first = false;
        if (!repair_keeps_key_order(*it)) return false;
    }
    return true;
}

// The reference: Json::StyledWriter over the value with its texts repaired. For well-formed
// texts that is the styled writer's own output.
std::string styled(const Json::Value& v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
#pragma GCC diagnostic pop
    return writer.write(repaired_value(v));
}

TEST(StyledTextTest, IllFormedBytesAreEachOneReplacementCharacter) {
    // The expected texts are written out instead of taken from styled(), so a mistake shared by
    // the writer and repaired_utf8 would still show. U+1F600 needs a surrogate pair: 0x1F600 -
    // 0x10000 = 0xF600, giving D800 + 3D and DC00 + 200. One input is split into two literals
    // because a hex escape would otherwise swallow the letters a to f after it.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"t\xC3(", "\"t\\ufffd(\"\n"},
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"\n"},
        {"\xE4\xB8(x", "\"\\ufffd\\ufffd(x\"\n"},
        {"\xE4(\xB8\xAD" "abcdefgh", "\"\\ufffd(\\ufffd\\ufffdabcdefgh\"\n"},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"\n"},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\"\n"},
        {"\xF0\x9F\x98", "\"\\ufffd\\ufffd\\ufffd\"\n"},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\"\n"},
        {"\xE4\xB8\xAD", "\"\\u4e2d\"\n"},
    };
    for (const auto& c : cases) {
        // The expected text is plain ASCII, so it stays readable in a failure message where the
        // input bytes would not.
        SCOPED_TRACE(c.out);
        EXPECT_EQ(bridge::StyledText::Text(Json::Value(c.in)), c.out);
    }
}

Json::Value array_of(int n, const Json::Value& element) {
    // Starting from an explicit array type makes n = 0 an empty array; a default Json::Value would
    // stay null.
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(element);
    return a;
}

TEST(StyledTextTest, EdgeCasesMatchTheStyledWriter) {
    std::vector<Json::Value> values;
    values.emplace_back();
    values.emplace_back(Json::objectValue);
    values.emplace_back(Json::arrayValue);
    values.emplace_back("plain");
    // The length 10 counts the NUL; without it the string would end after "nul".
    values.emplace_back(std::string("nul\0inside", 10));
    values.emplace_back("\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \x7f\x01\b\f\n\r\t\"\\/");
    // Each sequence stands between x and y, so a cut one runs into a letter that must come out
    // unchanged.
    for (const char* bad : {"\xff", "\xc3", "\xc3(", "\x80\x80", "\xe4\xb8", "\xed\xa0\x80",
                            "\xc0\xaf", "\xf4\x90\x80\x80", "\xf7\xbf\xbf\xbf", "\xf8\x88\x80\x80\x80",
                            "a\xe4", "\xf0\x9f\x98"})
        values.emplace_back(std::string("x") + bad + "y");
    values.emplace_back(std::numeric_limits<Json::Int64>::min());
    values.emplace_back(std::numeric_limits<Json::UInt64>::max());
    // Infinity and NaN have no JSON number form, so whatever StyledWriter puts for them is what is
    // expected.
    for (double d : {0.0, -0.0, 1.5, 1e300, 1e-300, 0.1, 123456789012345678.0,
                     std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        values.emplace_back(d);
    values.emplace_back(true);
    // Array breaking: 24 and 25 elements, line length just under and at the margin.
    values.push_back(array_of(24, 1));
    // StyledWriter breaks an array once three columns per element reach its margin of 74: 24 * 3 =
    // 72 stays below, 25 * 3 = 75 does not.
    values.push_back(array_of(25, 1));
    values.push_back(array_of(2, std::string(31, 'a')));  // 4 + 2 + 2 * 33 = 72
    // 32 letters and two quotes make 34, so 4 + 2 + 2 * 34 = 74; reaching the margin is enough to
    // break the line.
    values.push_back(array_of(2, std::string(32, 'a')));  // 74
    values.push_back(array_of(3, Json::Value(Json::objectValue)));
    values.push_back(array_of(3, Json::Value(Json::arrayValue)));
    // A non-empty inner array or object forces a break at any length, while the empty ones above
    // do not.
    values.push_back(array_of(2, array_of(2, 1)));
    // Breaks by count alone, 30 * 3 = 90, although its elements are empty.
    values.push_back(array_of(30, array_of(0, 1)));
    Json::Value obj;
    obj["b"] = array_of(3, "x");
    obj["a"]["nested"] = array_of(2, Json::Value(Json::objectValue));
    // The length 4 keeps the NUL and the letters after it in the key. Repaired, this object's keys
    // still sort the same way, so the reference applies without repair_keeps_key_order.
    obj[std::string("k\0ey", 4)] = 1;
    obj["\xe9"] = "key not UTF-8";
    obj[""] = Json::Value(Json::objectValue);
    obj["list"] = array_of(2, obj["a"]);
    values.push_back(obj);
    values.push_back(array_of(2, obj));
    for (const Json::Value& v : values) {
        SCOPED_TRACE(styled(v));
        EXPECT_EQ(bridge::StyledText::Text(v), styled(v));
    }
}

// Random trees: every value kind, short and long arrays, strings of random bytes.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Json::Value value(int depth) {
        // Cases 6 and 7 are the containers. Past depth 3 only the six scalar kinds can be drawn,
        // which ends the recursion at depth 4.
        switch (pick(depth > 3 ? 6 : 8)) {
        case 0: return Json::Value();
        case 1: return Json::Value(static_cast<Json::Int64>(static_cast<Json::Int64>(rng_()) - (Json::Int64{1} << 31)));
        case 2: return Json::Value(static_cast<Json::UInt64>(rng_()) << 32 | rng_());
        // The + 1 keeps the divisor between 1 and 1000, never zero.
        case 3: return Json::Value(static_cast<double>(rng_()) / (pick(1000) + 1));
        case 4: return Json::Value(pick(2) == 1);
        case 5: return Json::Value(text());
        case 6: {
            Json::Value a(Json::arrayValue);
            // One array in four may have up to 39 elements, enough to cross the break at 25; the
            // others have at most 4.
            const int n = pick(4) == 0 ? pick(40) : pick(5);
            for (int i = 0; i < n; ++i) a.append(value(depth + 1));
            return a;
        }
        default: {
            Json::Value o(Json::objectValue);
            const int n = pick(6);
            // A repeated key overwrites the earlier member, so n is an upper bound.
            for (int i = 0; i < n; ++i) o[text()] = value(depth + 1);
            return o;
        }
        }
    }

private:
    // Gives 0 to n - 1; n must be above zero because it is the divisor.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    std::string text() {
        std::string s;
        const int n = pick(5) == 0 ? pick(60) : pick(8);
        for (int i = 0; i < n; ++i) {
            switch (pick(4)) {
            case 0: s += static_cast<char>(rng_() & 0xFF); break;  // any byte
            case 1: s += "\xe4\xb8\xad"; break;
            default: s += static_cast<char>('a' + pick(26)); break;
            }
        }
        return s;
    }
    std::mt19937 rng_;
};

TEST(StyledTextTest, GeneratedValuesMatchTheStyledWriter) {
    // The fixed seed repeats the same values on each run of a build, so the index in a failure
    // message finds the value again.
    Generator gen(20261212);
    for (int i = 0; i < 3000; ++i) {
        Json::Value v = gen.value(0);
        if (!repair_keeps_key_order(v)) continue;
        const std::string expected = styled(v);
        const std::string actual = bridge::StyledText::Text(v);
        ASSERT_EQ(actual, expected) << "value " << i;
    }
}

// Long texts are copied in blocks of eight bytes: a byte of each kind at every place around a
// block's edges, in runs of plain text of every length up to three blocks.
TEST(StyledTextTest, EveryByteKindAtEveryPlaceOfALongText) {
    // Several kinds sit on either side of a rule: \x1f and the space, or \xe0\xa0\x80 and its
    // overlong neighbour \xe0\x80\x80. The NUL is built by count because the literal "\0" would
    // convert to an empty string.
    const std::string kinds[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\x7f", " ", "~",
                                 "\xe4\xb8\xad", "\xe0\xa0\x80", "\xe0\x80\x80", "\xed\xa0\x80",
                                 "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\xc3\xa9", "\xc0\xaf", "\xff", "\x80",
                                 "\xe4\xb8", "\xf0\x9f"};
    for (const std::string& kind : kinds) {
        // With 7 letters before it, a three-byte character takes places 7, 8 and 9 and so
        // straddles the first block edge.
        for (size_t before = 0; before <= 24; ++before) {
            for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
                const Json::Value v(std::string(before, 'a') + kind + std::string(after, 'b'));
                ASSERT_EQ(bridge::StyledText::Text(v), styled(v)) << before << " " << after;
            }
        }
    }
    // Past the writer's own buffer: long plain, long escaped and mixed texts.
    std::string mixed;
    for (int i = 0; i < 3000; ++i) mixed += (i % 3 == 0) ? "\xe4\xb8\xad" : (i % 7 == 0 ? "\"" : "abcdefghij");
    // Each newline is written as a two-character escape, so 3000 of them become 6000 characters of
    // output.
    for (const std::string& text : {std::string(5000, 'x'), std::string(3000, '\n'), mixed}) {
        const Json::Value v(text);
        ASSERT_EQ(bridge::StyledText::Text(v), styled(v));
    }
}

// Page-like texts mutated byte by byte, parsed, then written both ways.
TEST(StyledTextTest, FuzzedParsedValuesMatchTheStyledWriter) {
    const std::string seeds[] = {
        R"({"id":"abc","list":[1,2,3],"obj":{"x":null,"y":[{},[]]},"s":"\u00e9\ud83d\ude00"})",
        R"([1.5e10,-0,true,false,null,"x",{"a":[[1],[2,[3]]]}])",
        R"({"notes":[{"id":"1","title":"t","tags":["a","b"]},{"id":"2"}],"ec":0})",
    };
    std::mt19937 rng(7);
    int compared = 0;
    for (int i = 0; i < 8000; ++i) {
        std::string text = seeds[i % 3];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // At most four edits are made and each erases at most one byte, so the text never
            // becomes empty and the modulus is never zero.
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = static_cast<char>(rng() & 0xFF); break;
            case 1: text.insert(at, 1, static_cast<char>(rng() & 0xFF)); break;
            default: text.erase(at, 1); break;
            }
        }
        Json::Value v;
        try {
            // A refused text and a thrown exception are treated alike: there is no value to write,
            // so the round is skipped.
            if (!bridge::ParseJson(text, v)) continue;
        } catch (const std::exception&) {
            continue;
        }
        if (!repair_keeps_key_order(v)) continue;
        ++compared;
        ASSERT_EQ(bridge::StyledText::Text(v), styled(v)) << text;
    }
    // Rounds that do not parse are skipped silently; without this floor the test would pass even
    // if nothing had been compared.
    EXPECT_GT(compared, 500);
}

TEST(StyledTextTest, StreamedObjectsAndArraysMatchTheValueWritten) {
    Json::Value expected;
    expected["data"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) {
        Json::Value rec;
        rec["id"] = std::to_string(i);
        rec["n"] = i;
        // The counts 0, 1 and 2 cover an empty, a single and a separated list inside the records.
        rec["tags"] = array_of(i, "t");
        expected["data"].append(rec);
    }
    expected["empty"] = Json::Value(Json::arrayValue);
    expected["ec"] = 0;

    std::string text;
    bridge::StyledText out(text);
    out.BeginObject();
    out.Key("data");
    out.BeginArray();
    for (int i = 0; i < 3; ++i) {
        out.BeginObject();
        out.Key("id");
        out.String(std::to_string(i));
        out.Key("n");
        out.Int(i);
        out.Key("tags");
        out.BeginArray();
        for (int t = 0; t < i; ++t) out.String("t");
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    // Json::Value keeps its members in byte order, so "ec" comes before "empty" although expected
    // was filled the other way round. The streamed keys must be given in that order to match.
    out.Key("ec");
    out.Int(0);
    out.Key("empty");
    out.BeginArray();
    out.EndArray();
    out.EndObject();
    // Called once the outermost object is closed; text is compared only after it.
    out.Finish();
    EXPECT_EQ(text, styled(expected));
}

}  // namespace
