#pragma once
// The reply objects of the page functions, written straight to styled text (keys ascending:
// "data", "desc", "ec"). One builder per shape; each function's row names the shape it uses.
//
//   plain          ok: {"data", "ec": 0}            fail: {"desc", "ec"}
//   status         always {"desc", "ec"}, plus "data" when ok ("desc" "OK" on success)
//   answer-in-flag {"desc", "ec"}; the flag is the answer
//   constant data  ok: {"data": "", "ec": 0}        fail: {"data": "", "desc", "ec"}
//   refusal        {"desc": error, "ec": 87}
//
// "desc" is the status message converted with AnsiToUtf8. The `data` of a builder is either a
// Json::Value or a callable `void(StyledText&)` that writes the value (lists of records).
// Other shapes (extra keys) are written with ReplyBuilder directly.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <json/value.h>

#include "bridge/styled_text.h"
#include "model/model_error.h"

namespace bridge {

// What a function's work hands back: the success flag and the reply text.
struct Answer {
    bool flag = false;
    std::string text;
};

// Builds one reply object; keys must come in ascending order.
class ReplyBuilder {
public:
    ReplyBuilder() : out_(text_) { out_.BeginObject(); }

    // Writes the key; the caller writes its value on the returned writer.
    StyledText& Key(std::string_view key) {
        out_.Key(key);
        return out_;
    }
    ReplyBuilder& Data(const Json::Value& data) {
        Key("data").Value(data);
        return *this;
    }
    template <class WriteData>
    ReplyBuilder& DataWith(WriteData&& write_data) {
        write_data(Key("data"));
        return *this;
    }
    ReplyBuilder& DataText(std::string_view data) {
        Key("data").String(data);
        return *this;
    }
    // `message` in the ANSI code page.
    ReplyBuilder& Desc(const std::string& message);
    ReplyBuilder& Ec(int64_t code) {
        Key("ec").Int(code);
        return *this;
    }
    std::string Finish() {
        out_.EndObject();
        out_.Finish();
        return std::move(text_);
    }

private:
    std::string text_;
    StyledText out_;
};

// {"desc": error, "ec": 87}
std::string RefusalReply(const std::string& error);
// {"desc": "OK", "ec": 0}
std::string OkStatusReply();
// {"data": data, "desc": "OK", "ec": 0}
std::string OkDataReply(const std::string& data);
// {"desc": desc, "ec": code}
std::string FailReply(const std::string& desc, int64_t code);

// Plain shape without data on success: ok {"ec": 0}, fail {"desc", "ec"}.
std::string PlainReply(bool ok, const ModelError& error);
std::string PlainReply(bool ok, const ModelError& error, const Json::Value& data);
template <class WriteData>
std::string PlainReplyWith(bool ok, const ModelError& error, WriteData&& write_data) {
    ReplyBuilder b;
    if (ok) return b.DataWith(std::forward<WriteData>(write_data)).Ec(0).Finish();
    return b.Desc(error.message).Ec(error.code).Finish();
}

// Status shape: {"desc", "ec"} from the status, "data" added when `ok`.
std::string StatusReply(const ModelError& error);
std::string StatusReply(bool ok, const ModelError& error, const Json::Value& data);
template <class WriteData>
std::string StatusReplyWith(bool ok, const ModelError& error, WriteData&& write_data) {
    ReplyBuilder b;
    if (ok) b.DataWith(std::forward<WriteData>(write_data));
    return b.Desc(error.message).Ec(error.code).Finish();
}

// Refusal texts several groups give.
inline constexpr char kWrongArgumentText[] = "错误的参数";
inline constexpr char kSaveFailedText[] = "在写入配置文件时发生了某些错误。";
inline constexpr char kCannotUseFolderText[] = "新保存路径无法创建或无法写入";
inline constexpr char kNoAttributeText[] = "未指定属性。";
inline constexpr char kPathMissingText[] = "系统找不到指定的路径。";

// A look-up by id that found nothing: the store answers it without an error, which the page must
// not read as a record found ({0, "OK"}). `not_found` is the store's own status for a missing
// record; a look-up that failed in the store keeps its failure.
inline void AnswerMissAsNotFound(bool found, ModelError& error, const ModelError& not_found) {
    if (!found && error.code == 0) error = not_found;
}

// The status shape answered with the operation's own flag.
inline Answer StatusAnswer(bool ok, const ModelError& error) { return Answer{ok, StatusReply(error)}; }
inline Answer StatusAnswer(bool ok, const ModelError& error, const Json::Value& data) {
    return Answer{ok, StatusReply(ok, error, data)};
}

// Work that runs `op(values..., error)` and answers its flag in the status shape.
template <class Op>
auto StatusWork(Op op) {
    return [op](const auto&... values) {
        ModelError error;
        const bool ok = op(values..., error);
        return StatusAnswer(ok, error);
    };
}

// Constant data "": ok {"data": "", "ec": 0}, fail {"data": "", "desc", "ec"}.
std::string ConstantDataReply(bool ok, const ModelError& error);

}  // namespace bridge
