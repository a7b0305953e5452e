#pragma once
// Writes JSON text byte-identical to Json::StyledWriter (three-blank indent, keys in ascending
// byte order, "[ a, b ]" for short scalar arrays, \uXXXX for every non-ASCII character),
// straight from the values, without building a Json::Value. Bytes that are not well-formed UTF-8
// are read strictly: each ill-formed byte is written as \ufffd and the bytes after it are read
// again (the styled writer's own decoder swallows bytes after a broken lead byte).
//
// Usage:
//   std::string text;
//   bridge::StyledText out(text);
//   out.BeginObject();
//   out.Key("data"); out.BeginArray();
//   for (const auto& note : notes) write_note(out, note);   // BeginObject ... EndObject
//   out.EndArray();
//   out.Key("ec"); out.Int(0);
//   out.EndObject();
//   out.Finish();                                           // the final "\n"
//
// Keys must be given in ascending byte order (std::string's order); a key is written up to its
// first NUL byte, as the styled writer does. Any Json::Value can be written in place with
// Value(); comments attached to a value are not written (parameters are read without them).
// Text() is byte-identical to Json::StyledWriter().write(value) for well-formed UTF-8 texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace bridge {

class StyledText {
public:
    explicit StyledText(std::string& out) : doc_(out), base_(out.size()) {}
    StyledText(const StyledText&) = delete;
    StyledText& operator=(const StyledText&) = delete;

    void BeginObject();
    void Key(std::string_view key);
    void EndObject();
    void BeginArray();
    void EndArray();

    void String(std::string_view text);
    void Int(int64_t value);
    void UInt(uint64_t value);
    void Double(double value);
    void Bool(bool value);
    void Null();
    void Value(const Json::Value& value);

    // Room for `bytes` more text, so that a long document grows in one step.
    void Reserve(size_t bytes) { doc_.reserve(doc_.size() + bytes); }

    // Ends the document with its newline.
    void Finish() { doc_ += '\n'; }

    // Bytes written so far (the whole target text).
    size_t size() const { return doc_.size(); }

    // The whole styled text of `value`, newline included.
    static std::string Text(const Json::Value& value);

    // Appends `text` as a quoted JSON string, escaped as the styled writer escapes it.
    static void AppendQuoted(std::string& out, std::string_view text);

private:
    enum class Kind : uint8_t { kObject, kArray };
    enum class Mode : uint8_t { kUndecided, kMultiLine };
    struct Frame {
        explicit Frame(Kind k) : kind(k) {}
        Kind kind;
        bool opened = false;  // its opening bracket (or, for arrays, its place) is written
        Mode mode = Mode::kUndecided;
        size_t count = 0;     // elements or members so far
        size_t line_length = 0;
        std::vector<std::string> pending;  // an undecided array's element texts
    };

    void Scalar(std::string_view text);
    void OpenContainer(size_t index);
    void Place(size_t index);
    void MakeMultiLine(size_t index);
    void WriteIndent();
    void WriteValue(const Json::Value& value);

    std::string& doc_;
    size_t base_;  // where this document starts in doc_
    std::string indent_;
    std::vector<Frame> frames_;
    std::string scratch_;
};

}  // namespace bridge
