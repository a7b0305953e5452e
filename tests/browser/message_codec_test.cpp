// The bridge's messages as GVariant tuples.
#include <gtest/gtest.h>
#include <glib.h>

#include <memory>

#include "browser/wire/message_codec.h"

namespace {

using vux_comp::DecodeMessage;
using vux_comp::EncodeMessage;
using vux_comp::ProcessMessage;

// Holds one reference to a GVariant for a scope. Encoders and g_variant_new hand out floating
// references; sinking turns that into a full one, which the destructor drops. Null is kept as
// null, so a failed encode can still be examined.
struct Owned {
    explicit Owned(GVariant* v) : v(v ? g_variant_ref_sink(v) : nullptr) {}
    ~Owned() {
        if (v) g_variant_unref(v);
    }
    GVariant* v;
};

TEST(MessageCodec, EveryMessageRoundTripsWithItsTypes) {
    // The length is given because the second byte is a zero: built from the literal alone, the
    // string would end after "a" instead of holding all 7 bytes.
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
        // Texts travel as "ay", byte arrays, since a GVariant string "s" must be UTF-8 and cannot
        // hold a zero byte. A type change here changes what the other side must accept.
        EXPECT_STREQ(g_variant_get_type_string(v.v), type);
        auto back = DecodeMessage(message.name, v.v);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->arguments, message.arguments);
        // Encoding a message that is given up takes its texts over: the same value, and it
        // outlives the message.
        auto given_up = std::make_unique<ProcessMessage>(message);
        Owned taken(EncodeMessage(std::move(*given_up)));
        // The message is freed before the comparison, so a value still pointing into its memory
        // could not pass unnoticed under a memory checker.
        given_up.reset();
        ASSERT_NE(taken.v, nullptr);
        EXPECT_TRUE(g_variant_equal(taken.v, v.v));
    }
    // 1 MiB is far too long to sit inside the string object itself, unlike some short texts above,
    // so this covers taking over a heap buffer. The temporary message is gone by the time the
    // value is decoded.
    const std::string large(1 << 20, 'x');
    Owned taken(EncodeMessage(ProcessMessage{"kesto.ping", {large}}));
    auto back = DecodeMessage("kesto.ping", taken.v);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->Get<std::string>(0), large);
}

TEST(MessageCodec, UnknownNamesAndOtherShapesDoNotCross) {
    EXPECT_EQ(EncodeMessage({"Whatever", {}}), nullptr);
    // The name is known, but an integer stands where "(b)" needs a boolean; no conversion is made.
    // The next case has one argument where "(ayi)" needs two.
    EXPECT_EQ(EncodeMessage({"FocusedNodeChanged", {1}}), nullptr);
    EXPECT_EQ(EncodeMessage({"ExecuteCppCallback", {std::string("{}")}}), nullptr);
    Owned wrong(g_variant_new("(s)", "x"));
    EXPECT_FALSE(DecodeMessage("ExecuteJsCallback", wrong.v).has_value());
    EXPECT_FALSE(DecodeMessage("Whatever", wrong.v).has_value());
    EXPECT_FALSE(DecodeMessage("FocusedNodeChanged", nullptr).has_value());
    Owned text(g_variant_new("(ssis)", "a", "b", 1, "c"));  // texts as strings, not bytes
    EXPECT_FALSE(DecodeMessage("CallCppFunction", text.v).has_value());
}

TEST(MessageCodec, ABatchCarriesItsMessagesInOrder) {
    const std::string bytes("a\0\xFF", 3);
    std::vector<ProcessMessage> messages = {
        {"ExecuteJsCallback", {1, true, bytes}},
        {"Whatever", {}},  // does not encode: left out
        {"CallJsFunction", {std::string("f"), std::string("{}"), 2, std::string("-1")}},
        {"ExecuteJsCallback", {3, false, std::string()}},
    };
    // Copied before the batch takes the messages, because they are moved from afterwards. Index 1
    // is skipped, as it has no encoding.
    std::vector<ProcessMessage> expected = {messages[0], messages[2], messages[3]};
    Owned batch(vux_comp::EncodeBatch(std::move(messages)));
    ASSERT_NE(batch.v, nullptr);
    EXPECT_STREQ(g_variant_get_type_string(batch.v), "a(sv)");
    // Starts at a value other than 0, so the check below proves that the count is written even
    // when nothing is dropped.
    size_t dropped = 7;
    auto back = vux_comp::DecodeBatch(batch.v, &dropped);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(back->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*back)[i].name, expected[i].name);
        EXPECT_EQ((*back)[i].arguments, expected[i].arguments);
    }

    // Items of unknown names or other types, and batches inside batches, are left out.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(sv)"));
    // The "v" in the format takes over the floating inner value, so the inner values need no
    // Owned.
    g_variant_builder_add(&b, "(sv)", "FocusedNodeChanged", g_variant_new("(b)", TRUE));
    g_variant_builder_add(&b, "(sv)", "Whatever", g_variant_new("(b)", TRUE));
    g_variant_builder_add(&b, "(sv)", "FocusedNodeChanged", g_variant_new("(i)", 1));
    // The inner batch is well formed and holds a valid message, yet counts as a single dropped
    // item.
    g_variant_builder_add(&b, "(sv)", "kesto.batch", vux_comp::EncodeBatch({{"FocusedNodeChanged", {true}}}));
    Owned mixed(g_variant_builder_end(&b));
    back = vux_comp::DecodeBatch(mixed.v, &dropped);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front().arguments, (std::vector<ProcessMessage::Argument>{true}));
    // Four items went in and one came out, so 4 - 1 = 3.
    EXPECT_EQ(dropped, 3u);

    Owned wrong(g_variant_new("(s)", "x"));
    // A container of the wrong type gives no result at all, whereas a bad item inside a proper
    // batch is only counted. The counter argument may be omitted.
    EXPECT_FALSE(vux_comp::DecodeBatch(wrong.v).has_value());
    EXPECT_FALSE(vux_comp::DecodeBatch(nullptr).has_value());
}

}  // namespace
