/*
 * Builds the page's reply objects as JSON text by chaining calls on a ReplyBuilder that writes
 * into its own string. Members go in as data, desc, ec, and Finish closes the object and moves the
 * text out, so one builder serves one reply.
 */
#include "bridge/reply.h"

#include "base/text_conv.h"
#include "bridge/params.h"

namespace bridge {

ReplyBuilder& ReplyBuilder::Desc(const std::string& message) {
    Key("desc").String(AnsiToUtf8(message));
    return *this;
}

std::string RefusalReply(const std::string& error) {
    return ReplyBuilder().Desc(error).Ec(kBadParamsCode).Finish();
}

std::string PlainReply(bool ok, const ModelError& error) {
    if (ok) return ReplyBuilder().Ec(0).Finish();
    return ReplyBuilder().Desc(error.message).Ec(error.code).Finish();
}

std::string PlainReply(bool ok, const ModelError& error, const Json::Value& data) {
    if (ok) return ReplyBuilder().Data(data).Ec(0).Finish();
    return ReplyBuilder().Desc(error.message).Ec(error.code).Finish();
}

std::string StatusReply(const ModelError& error) {
    return ReplyBuilder().Desc(error.message).Ec(error.code).Finish();
}

std::string StatusReply(bool ok, const ModelError& error, const Json::Value& data) {
    ReplyBuilder b;
    // Has to come before Desc and Ec: keys are written in call order, not sorted.
    if (ok) b.Data(data);
    return b.Desc(error.message).Ec(error.code).Finish();
}

std::string ConstantDataReply(bool ok, const ModelError& error) {
    ReplyBuilder b;
    b.DataText("");
    if (ok) return b.Ec(0).Finish();
    return b.Desc(error.message).Ec(error.code).Finish();
}

std::string OkStatusReply() { return ReplyBuilder().Desc("OK").Ec(0).Finish(); }

std::string OkDataReply(const std::string& data) { return ReplyBuilder().DataText(data).Desc("OK").Ec(0).Finish(); }

std::string FailReply(const std::string& desc, int64_t code) { return ReplyBuilder().Desc(desc).Ec(code).Finish(); }

}  // namespace bridge
