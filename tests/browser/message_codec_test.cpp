// The bridge's messages as GVariant tuples.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>

#include "browser/wire/message_codec.h"

namespace {

using vux_comp::DecodeMessage;
using vux_comp::EncodeMessage;
using vux_comp::ProcessMessage;

struct Owned {
    explicit Owned(GVariant* v) : v(v ? g_variant_ref_sink(v) : nullptr) {}
    ~Owned() {
        if (v) g_variant_unref(v);
    }
    GVariant* v;
};

TEST(MessageCodec, EveryMessageRoundTripsWithItsTypes) {
    const std::string bytes("a\0\xFF\xED\xA0\x80z", 7);  // a zero and bytes that are no UTF-8
    const std::vector<std::pair<ProcessMessage, const char*>> cases = {
        {{"CallCppFunction", {bytes, std::string("{}"), 7, std::string("file:///x")}}, "(ayayiay)"},
        {{"ExecuteJsCallback", {-3, true, bytes}}, "(ibay)"},
        {{"CallJsFunction", {std::string("f"), bytes, 0, std::string("-1")}}, "(ayayiay)"},
        {{"ExecuteCppCallback", {bytes, 2147483647}}, "(ayi)"},
        {{"FocusedNodeChanged", {false}}, "(b)"},
        {{"kesto.ping", {bytes}}, "(ay)"},
        {{"kesto.pong", {std::string()}}, "(ay)"},
    };
    for (const auto& [message, type] : cases) {
        SCOPED_TRACE(message.name);
        Owned v(EncodeMessage(message));
        ASSERT_NE(v.v, nullptr);
        EXPECT_STREQ(g_variant_get_type_string(v.v), type);
        auto back = DecodeMessage(message.name, v.v);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->arguments, message.arguments);
        // Encoding a message that is given up takes its texts over: the same value, and it
        // outlives the message.
        auto given_up = std::make_unique<ProcessMessage>(message);
        Owned taken(EncodeMessage(std::move(*given_up)));
        given_up.reset();
        ASSERT_NE(taken.v, nullptr);
        EXPECT_TRUE(g_variant_equal(taken.v, v.v));
    }
    const std::string large(1 << 20, 'x');
    Owned taken(EncodeMessage(ProcessMessage{"kesto.ping", {large}}));
    auto back = DecodeMessage("kesto.ping", taken.v);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->Get<std::string>(0), large);
}

TEST(MessageCodec, UnknownNamesAndOtherShapesDoNotCross) {
    EXPECT_EQ(EncodeMessage({"Whatever", {}}), nullptr);
    EXPECT_EQ(EncodeMessage({"FocusedNodeChanged", {1}}), nullptr);
    EXPECT_EQ(EncodeMessage({"ExecuteCppCallback", {std::string("{}")}}), nullptr);
    Owned wrong(g_variant_new("(s)", "x"));
    EXPECT_FALSE(DecodeMessage("ExecuteJsCallback", wrong.v).has_value());
    EXPECT_FALSE(DecodeMessage("Whatever", wrong.v).has_value());
    EXPECT_FALSE(DecodeMessage("FocusedNodeChanged", nullptr).has_value());
    Owned text(g_variant_new("(ssis)", "a", "b", 1, "c"));  // texts as strings, not bytes
    EXPECT_FALSE(DecodeMessage("CallCppFunction", text.v).has_value());
}

}  // namespace
