#pragma once
// Reading a page call's parameter text (UTF-8 JSON from the page; never trusted).
//
// Usage, inside the frame's guard (Call::ReadKeys):
//   call.ReadKeys([&](const bridge::Params& p) { host = p.text("host"); top = p.flag("is_top"); });
//
// One reader for the whole bridge: jsoncpp's Json::Reader (comments are not kept). It throws
// itself on nesting deeper than 1000; text that does not parse throws ParamsNotJson, which the
// frame answers with "错误的输入参数"; every other exception's own text becomes the refusal.
//
// Keys: an absent key or a null reads as "", 0, false; a number or a boolean read as text gives
// its text form ("42", "true"); every other conversion is the library's own, and one it refuses
// throws (a text where an integer is wanted, a number out of range, an object as a text). A root
// that is neither an object nor null throws at its first key. Lists: absent, null, a scalar or {}
// read as an empty list; an object with members throws.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

namespace bridge {

// The frame's refusal text for parameters that do not parse, and its code.
inline constexpr const char* kBadParamsText = "错误的输入参数";
inline constexpr int32_t kBadParamsCode = 87;
// The one-text style's refusals: the text is not JSON, or JSON of another kind; the functions that
// read an object answer these too.
inline constexpr char kNotJsonText[] = "输入参数格式有误";
inline constexpr char kWrongKindText[] = "输入参数格式有误1";

// The parameter text is not JSON.
class ParamsNotJson : public std::exception {
public:
    const char* what() const noexcept override { return kBadParamsText; }
};

// Parses `text` with the bridge's reader. False when it does not parse; throws on nesting deeper
// than the reader allows.
bool ParseJson(const std::string& text, Json::Value& root);
// As ParseJson, but a throw is a failed parse too; its text goes to `thrown` (left as it is when
// the text merely does not parse).
bool TryParseJson(const std::string& text, Json::Value& root, std::string& thrown);
bool TryParseJson(const std::string& text, Json::Value& root);

// The one-text style: `text` must be a JSON string, whose UTF-8 content goes to `out`. False
// with `error` = "输入参数格式有误" when the text is not JSON, "输入参数格式有误1" when it is JSON of
// another kind, or the text of an exception thrown while reading. Never throws.
bool parse_string_param(const std::string& text, std::string& out, std::string& error);

class Params {
public:
    // Throws ParamsNotJson, or the reader's own exception.
    explicit Params(const std::string& text);

    bool has(const char* key) const;  // present, a null included
    // The key's value; null when absent.
    const Json::Value& raw(const char* key) const;
    std::string text(const char* key) const;
    int32_t i32(const char* key) const;
    int64_t i64(const char* key) const;
    bool flag(const char* key) const;
    std::vector<std::string> text_list(const char* key) const;

    // The attribute setters' keys: a key that is present (a null included) gives its value and
    // true; an absent one leaves `out` empty.
    //   if (p.take("completion", a.completion)) announce(*a.completion);
    template <class T>
    bool take(const char* key, std::optional<T>& out) const {
        if (!has(key)) return false;
        if constexpr (std::is_same_v<T, bool>) out = flag(key);
        else if constexpr (std::is_same_v<T, int32_t>) out = i32(key);
        else if constexpr (std::is_same_v<T, int64_t>) out = i64(key);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) out = text_list(key);
        else out = text(key);
        return true;
    }
    // "res_ref_list": only an array counts; an element without "resource_id" gives "".
    void take_resource_ids(std::optional<std::vector<std::string>>& out) const;

    const Json::Value& root() const { return root_; }

private:
    const Json::Value* find(const char* key) const;
    Json::Value root_;
};

// The keys of the functions that open a page in a window of its own: {"html", "cx", "cy"}.
struct PageWindowKeys {
    std::string html;
    int32_t cx = 0;
    int32_t cy = 0;

    static PageWindowKeys Read(const Params& p) { return {p.text("html"), p.i32("cx"), p.i32("cy")}; }
    bool sized() const { return cx != 0 && cy != 0; }
};

}  // namespace bridge
