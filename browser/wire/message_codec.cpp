#include "browser/wire/message_codec.h"

#include <glib.h>

#include <cstring>
#include <vector>

namespace vux_comp {
namespace {

// The GVariant types of each message's arguments: 's' a text (sent as "ay"), 'i', 'b'.
const char* Signature(const std::string& name) {
    static const struct {
        const char* name;
        const char* signature;
    } kTable[] = {
        {"CallCppFunction", "ssis"},   // name, parameters, page id, calling document
        {"ExecuteJsCallback", "ibs"},  // page id, success, reply
        {"CallJsFunction", "ssis"},    // name, parameters, native id, frame
        {"ExecuteCppCallback", "si"},  // result, native id
        {"FocusedNodeChanged", "b"},
        {"kesto.ping", "s"},
        {"kesto.pong", "s"},
    };
    for (const auto& e : kTable)
        if (name == e.name) return e.signature;
    return nullptr;
}

std::string TupleType(const char* signature) {
    std::string t = "(";
    for (const char* p = signature; *p; ++p) t += *p == 's' ? "ay" : std::string(1, *p);
    return t + ")";
}

}  // namespace

GVariant* BytesVariant(const std::string& bytes) {
    GBytes* b = g_bytes_new(bytes.data(), bytes.size());
    GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, b, TRUE);
    g_bytes_unref(b);
    return v;
}

std::string VariantBytes(GVariant* value) {
    gsize n = 0;
    const void* data = g_variant_get_fixed_array(value, &n, 1);
    return n ? std::string(static_cast<const char*>(data), n) : std::string();
}

namespace {

// A text of the message as "ay": copied from a message that stays, taken over from one that
// is being consumed.
GVariant* TextVariant(const std::string& text) { return BytesVariant(text); }

GVariant* TextVariant(std::string& text) {
    auto* owned = new std::string(std::move(text));
    GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, b, TRUE);
    g_bytes_unref(b);
    return v;
}

template <typename Message>
GVariant* Encode(Message& message) {
    const char* signature = Signature(message.name);
    if (!signature || std::strlen(signature) != message.arguments.size()) return nullptr;
    std::vector<GVariant*> children;
    bool ok = true;
    for (size_t i = 0; ok && signature[i]; ++i) {
        auto& a = message.arguments[i];
        switch (signature[i]) {
        case 's':
            if (auto* s = std::get_if<std::string>(&a)) children.push_back(TextVariant(*s)); else ok = false;
            break;
        case 'i':
            if (auto* n = std::get_if<int32_t>(&a)) children.push_back(g_variant_new_int32(*n)); else ok = false;
            break;
        case 'b':
            if (auto* b = std::get_if<bool>(&a)) children.push_back(g_variant_new_boolean(*b)); else ok = false;
            break;
        }
    }
    if (!ok) {
        for (GVariant* c : children) g_variant_unref(g_variant_ref_sink(c));
        return nullptr;
    }
    return g_variant_new_tuple(children.data(), children.size());
}

}  // namespace

GVariant* EncodeMessage(const ProcessMessage& message) { return Encode(message); }

GVariant* EncodeMessage(ProcessMessage&& message) { return Encode(message); }

std::optional<ProcessMessage> DecodeMessage(const std::string& name, GVariant* parameters) {
    const char* signature = Signature(name);
    if (!signature || !parameters) return std::nullopt;
    const std::string type = TupleType(signature);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE(type.c_str()))) return std::nullopt;
    ProcessMessage message{name, {}};
    for (size_t i = 0; signature[i]; ++i) {
        GVariant* child = g_variant_get_child_value(parameters, i);
        switch (signature[i]) {
        case 's': message.arguments.emplace_back(VariantBytes(child)); break;
        case 'i': message.arguments.emplace_back(static_cast<int32_t>(g_variant_get_int32(child))); break;
        case 'b': message.arguments.emplace_back(g_variant_get_boolean(child) != FALSE); break;
        }
        g_variant_unref(child);
    }
    return message;
}

}  // namespace vux_comp
