#include "bridge/styled_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <json/writer.h>

namespace bridge {
namespace {

constexpr size_t kIndentSize = 3;
// The styled writer's right margin: an array of this many thirds or a line this long breaks.
constexpr size_t kRightMargin = 74;

constexpr char kHex[] = "0123456789abcdef";

// "\\uXXXX" at `at`.
inline void put_hex(char* at, unsigned ch) {
    at[0] = '\\';
    at[1] = 'u';
    at[2] = kHex[(ch >> 12) & 0xF];
    at[3] = kHex[(ch >> 8) & 0xF];
    at[4] = kHex[(ch >> 4) & 0xF];
    at[5] = kHex[ch & 0xF];
}

// One well-formed UTF-8 sequence at `s` (Unicode's table of well-formed byte sequences), with
// `s` left on its last byte. An ill-formed byte reads as U+FFFD on its own and the bytes after it
// are read again as they are: a cut-short or broken sequence never swallows the character that
// follows. Well-formed text reads as the styled writer reads it.
inline unsigned next_code_point(const char*& s, const char* e) {
    constexpr unsigned kReplacement = 0xFFFD;
    const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
    const auto follows = [&](ptrdiff_t i, unsigned lo, unsigned hi) {
        return e - s > i && byte(i) >= lo && byte(i) <= hi;
    };
    const unsigned first = byte(0);
    if (first < 0x80) return first;
    if (first >= 0xC2 && first <= 0xDF) {
        if (!follows(1, 0x80, 0xBF)) return kReplacement;
        s += 1;
        return ((first & 0x1F) << 6) | (byte(0) & 0x3F);
    }
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned lo = first == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const unsigned hi = first == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (!follows(1, lo, hi) || !follows(2, 0x80, 0xBF)) return kReplacement;
        const unsigned cp = ((first & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        s += 2;
        return cp;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned lo = first == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned hi = first == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (!follows(1, lo, hi) || !follows(2, 0x80, 0xBF) || !follows(3, 0x80, 0xBF))
            return kReplacement;
        const unsigned cp = ((first & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                            ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        s += 3;
        return cp;
    }
    return kReplacement;
}

// A byte written as it is inside a quoted text.
inline bool plain_byte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// A high bit in each byte of `w` that is not plain (below 0x20, from 0x80, '"' or '\\'). Bits
// above the lowest may be wrong (borrows), the lowest is exact: it marks the first such byte.
inline uint64_t not_plain_mask(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t below_space = (w - kOnes * 0x20) & ~w;
    const uint64_t x = w ^ (kOnes * '"');
    const uint64_t quote = (x - kOnes) & ~x;
    const uint64_t y = w ^ (kOnes * '\\');
    const uint64_t backslash = (y - kOnes) & ~y;
    return (w | below_space | quote | backslash) & kHigh;
}

// Kept out of line: inlined, the copy of the bounded buffer becomes a "rep movs", whose start-up
// costs more than the whole of a short text.
[[gnu::noipa]] void append_block(std::string& out, const char* data, size_t n) {
    out.append(data, n);
}

}  // namespace

// The text goes through a buffer on the stack, appended to `out` when nearly full: plain runs
// are copied eight bytes at a time, escapes written in place.
void StyledText::AppendQuoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    constexpr size_t kBuffer = 1024;
    // Room kept free: a surrogate pair (12 bytes) or eight plain bytes, and the closing quote.
    constexpr size_t kLimit = kBuffer - 16;
    char buf[kBuffer];
    size_t n = 0;
    buf[n++] = '"';
    const char* c = text.data();
    const char* const end = c + text.size();
    while (c != end) {
        if (n > kLimit) {
            append_block(out, buf, n);
            n = 0;
        }
        if (end - c >= 8) {
            uint64_t w;
            std::memcpy(&w, c, 8);
            std::memcpy(buf + n, c, 8);  // only the plain head counts
            const uint64_t mask = not_plain_mask(w);
            if (mask == 0) {
                n += 8;
                c += 8;
                continue;
            }
            const size_t head = static_cast<size_t>(__builtin_ctzll(mask)) / 8;
            n += head;
            c += head;
        } else if (plain_byte(*c)) {
            buf[n++] = *c++;
            continue;
        }
        char* at = buf + n;
        const auto lead = static_cast<unsigned char>(*c);
        // Most escapes are of three-byte characters (CJK); E0 (overlong) and ED (surrogates)
        // take the general road.
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - c >= 3 &&
            (static_cast<unsigned char>(c[1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(c[2]) & 0xC0) == 0x80) {
            put_hex(at, ((lead & 0x0F) << 12) | ((static_cast<unsigned char>(c[1]) & 0x3F) << 6) |
                            (static_cast<unsigned char>(c[2]) & 0x3F));
            n += 6;
            c += 3;
            continue;
        }
        switch (*c) {
        case '"': at[0] = '\\'; at[1] = '"'; n += 2; break;
        case '\\': at[0] = '\\'; at[1] = '\\'; n += 2; break;
        case '\b': at[0] = '\\'; at[1] = 'b'; n += 2; break;
        case '\f': at[0] = '\\'; at[1] = 'f'; n += 2; break;
        case '\n': at[0] = '\\'; at[1] = 'n'; n += 2; break;
        case '\r': at[0] = '\\'; at[1] = 'r'; n += 2; break;
        case '\t': at[0] = '\\'; at[1] = 't'; n += 2; break;
        default: {
            unsigned cp = next_code_point(c, end);
            if (cp < 0x80 && cp >= 0x20) {
                at[0] = static_cast<char>(cp);
                n += 1;
            } else if (cp < 0x10000) {
                put_hex(at, cp);
                n += 6;
            } else {
                cp -= 0x10000;
                put_hex(at, 0xD800 + ((cp >> 10) & 0x3FF));
                put_hex(at + 6, 0xDC00 + (cp & 0x3FF));
                n += 12;
            }
        } break;
        }
        ++c;
    }
    buf[n++] = '"';
    append_block(out, buf, n);
}

void StyledText::WriteIndent() {
    if (doc_.size() > base_) {
        const char last = doc_.back();
        if (last == ' ') return;  // already indented (after " : " or an element's indent)
        if (last != '\n') doc_ += '\n';
    }
    doc_ += indent_;
}

// Writes the prefix of the value that frame `index` is, in its parent's context.
void StyledText::Place(size_t index) {
    if (index == 0) return;
    Frame& parent = frames_[index - 1];
    if (parent.kind == Kind::kArray) {
        if (parent.count > 0) doc_ += ',';
        WriteIndent();
    }
}

// Frame `index` gets its first content: a non-empty container from now on.
void StyledText::OpenContainer(size_t index) {
    Frame& f = frames_[index];
    if (f.opened) return;
    if (index > 0) {
        Frame& parent = frames_[index - 1];
        // A non-empty container breaks its array over several lines.
        if (parent.kind == Kind::kArray && parent.mode == Mode::kUndecided) {
            OpenContainer(index - 1);
            MakeMultiLine(index - 1);
        }
    }
    Place(index);
    f.opened = true;
    if (f.kind == Kind::kObject) {
        WriteIndent();
        doc_ += '{';
        indent_.append(kIndentSize, ' ');
    }
}

void StyledText::MakeMultiLine(size_t index) {
    Frame& f = frames_[index];
    if (f.mode == Mode::kMultiLine) return;
    WriteIndent();
    doc_ += '[';
    indent_.append(kIndentSize, ' ');
    f.mode = Mode::kMultiLine;
    for (size_t i = 0; i < f.pending.size(); ++i) {
        if (i > 0) doc_ += ',';
        WriteIndent();
        doc_ += f.pending[i];
    }
    f.pending.clear();
    f.pending.shrink_to_fit();
}

void StyledText::Scalar(std::string_view text) {
    if (frames_.empty()) {
        doc_.append(text);
        return;
    }
    const size_t top = frames_.size() - 1;
    Frame& f = frames_[top];
    if (f.kind == Kind::kObject) {
        doc_.append(text);  // after its key
        return;
    }
    if (f.mode == Mode::kUndecided) {
        OpenContainer(top);
        f.pending.emplace_back(text);
        ++f.count;
        f.line_length += text.size();
        if (f.count * 3 >= kRightMargin || 4 + (f.count - 1) * 2 + f.line_length >= kRightMargin)
            MakeMultiLine(top);
        return;
    }
    if (f.count > 0) doc_ += ',';
    WriteIndent();
    doc_.append(text);
    ++f.count;
}

void StyledText::BeginObject() { frames_.emplace_back(Kind::kObject); }

void StyledText::Key(std::string_view key) {
    const size_t top = frames_.size() - 1;
    OpenContainer(top);
    Frame& f = frames_[top];
    if (f.count > 0) doc_ += ',';
    WriteIndent();
    const size_t nul = key.find('\0');
    AppendQuoted(doc_, nul == std::string_view::npos ? key : key.substr(0, nul));
    doc_ += " : ";
    ++f.count;
}

void StyledText::EndObject() {
    const bool opened = frames_.back().opened;
    frames_.pop_back();
    if (!opened) {
        Scalar("{}");
        return;
    }
    indent_.resize(indent_.size() - kIndentSize);
    WriteIndent();
    doc_ += '}';
    if (!frames_.empty() && frames_.back().kind == Kind::kArray) ++frames_.back().count;
}

void StyledText::BeginArray() { frames_.emplace_back(Kind::kArray); }

void StyledText::EndArray() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (!f.opened) {
        Scalar("[]");
        return;
    }
    if (f.mode == Mode::kUndecided) {
        doc_ += "[ ";
        for (size_t i = 0; i < f.pending.size(); ++i) {
            if (i > 0) doc_ += ", ";
            doc_ += f.pending[i];
        }
        doc_ += " ]";
    } else {
        indent_.resize(indent_.size() - kIndentSize);
        WriteIndent();
        doc_ += ']';
    }
    if (!frames_.empty() && frames_.back().kind == Kind::kArray) ++frames_.back().count;
}

void StyledText::String(std::string_view text) {
    if (!frames_.empty() && frames_.back().kind == Kind::kArray &&
        frames_.back().mode == Mode::kUndecided) {
        scratch_.clear();
        AppendQuoted(scratch_, text);
        Scalar(scratch_);
        return;
    }
    // Straight into the document: the prefix first, then the quoted text.
    if (frames_.empty() || frames_.back().kind == Kind::kObject) {
        AppendQuoted(doc_, text);
        return;
    }
    Frame& f = frames_.back();
    if (f.count > 0) doc_ += ',';
    WriteIndent();
    AppendQuoted(doc_, text);
    ++f.count;
}

void StyledText::Int(int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    Scalar(std::string_view(buf, res.ptr - buf));
}

void StyledText::UInt(uint64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    Scalar(std::string_view(buf, res.ptr - buf));
}

void StyledText::Double(double value) { Scalar(Json::valueToString(value)); }
void StyledText::Bool(bool value) { Scalar(value ? "true" : "false"); }
void StyledText::Null() { Scalar("null"); }

void StyledText::Value(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue: Null(); break;
    case Json::intValue: Int(value.asLargestInt()); break;
    case Json::uintValue: UInt(value.asLargestUInt()); break;
    case Json::realValue: Double(value.asDouble()); break;
    case Json::booleanValue: Bool(value.asBool()); break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            String(std::string_view(begin, static_cast<size_t>(end - begin)));
        else
            Scalar("");
        break;
    }
    case Json::arrayValue: {
        BeginArray();
        const Json::ArrayIndex size = value.size();
        for (Json::ArrayIndex i = 0; i < size; ++i) Value(value[i]);
        EndArray();
        break;
    }
    case Json::objectValue: {
        BeginObject();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const char* end = nullptr;
            const char* name = it.memberName(&end);
            Key(std::string_view(name, static_cast<size_t>(end - name)));
            Value(*it);
        }
        EndObject();
        break;
    }
    }
}

std::string StyledText::Text(const Json::Value& value) {
    std::string text;
    StyledText out(text);
    out.Value(value);
    out.Finish();
    return text;
}

}  // namespace bridge
