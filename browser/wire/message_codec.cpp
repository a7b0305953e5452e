/*
 * Turns process messages into GVariant tuples and back, driven by one table that gives each known
 * name its argument types. Encoding checks the argument count and types while building one child
 * per argument; decoding checks the whole tuple type first, then reads the children in the same
 * order. A batch pairs each tuple with its name and runs the same single-message code on it.
 */
#include "browser/wire/message_codec.h"

#include <glib.h>

#include <cstring>
#include <vector>

namespace vux_comp {
namespace {

// The GVariant types of each message's arguments: 's' a text (sent as "ay"), 'i', 'b'; and the
// tuple type they make.
struct Shape {
    const char* name;
    // One letter per argument, in order. It must agree with `tuple`, where each 's' becomes "ay":
    // encoding follows this field, decoding checks the other, so "ssis" goes with "(ayayiay)".
    const char* signature;
    const char* tuple;
};

const Shape* ShapeOf(const std::string& name) {
    static const Shape kTable[] = {
        {kCallCppFunction, "ssis", "(ayayiay)"},   // name, parameters, page id, calling document
        {kExecuteJsCallback, "ibs", "(ibay)"},     // page id, success, reply
        {kCallJsFunction, "ssis", "(ayayiay)"},    // name, parameters, native id, frame
        {kExecuteCppCallback, "si", "(ayi)"},      // result, native id
        {kFocusedNodeChanged, "b", "(b)"},
        {kPingMessage, "s", "(ay)"},
        {kPongMessage, "s", "(ay)"},
    };
    for (const auto& e : kTable)
        if (name == e.name) return &e;
    return nullptr;
}

const char* Signature(const std::string& name) {
    const Shape* shape = ShapeOf(name);
    return shape ? shape->signature : nullptr;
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
    // An empty array may come with a null pointer, which std::string must not be given. The length
    // comes from n, so embedded zeros stay.
    return n ? std::string(static_cast<const char*>(data), n) : std::string();
}

namespace {

// A text of the message as "ay": copied from a message that stays, taken over from one that
// is being consumed.
GVariant* TextVariant(const std::string& text) { return BytesVariant(text); }

GVariant* TextVariant(std::string& text) {
    // Moved to the heap because GLib keeps a pointer into the text: a short text sits inside the
    // string object itself, so that object must stay put until the free function deletes it.
    auto* owned = new std::string(std::move(text));
    GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, b, TRUE);
    g_bytes_unref(b);
    return v;
}

template <typename Message>
GVariant* Encode(Message& message) {
    // Whether Message is const picks the TextVariant overload: a const message has its texts
    // copied, a mutable one has them moved out.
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
        // The children are still floating, so each is sunk and released here; on success the tuple
        // takes them over.
        for (GVariant* c : children) g_variant_unref(g_variant_ref_sink(c));
        return nullptr;
    }
    return g_variant_new_tuple(children.data(), children.size());
}

}  // namespace

bool IsEncodable(const ProcessMessage& message) {
    const char* signature = Signature(message.name);
    if (!signature || std::strlen(signature) != message.arguments.size()) return false;
    for (size_t i = 0; signature[i]; ++i) {
        const auto& a = message.arguments[i];
        const bool ok = signature[i] == 's'   ? std::holds_alternative<std::string>(a)
                        : signature[i] == 'i' ? std::holds_alternative<int32_t>(a)
                                              : std::holds_alternative<bool>(a);
        if (!ok) return false;
    }
    return true;
}

GVariant* EncodeMessage(const ProcessMessage& message) { return Encode(message); }

// The named parameter is a mutable lvalue, so Encode takes its texts. When a later argument has
// the wrong type, the earlier texts are already gone as null comes back.
GVariant* EncodeMessage(ProcessMessage&& message) { return Encode(message); }

std::optional<ProcessMessage> DecodeMessage(const std::string& name, GVariant* parameters) {
    const Shape* shape = ShapeOf(name);
    if (!shape || !parameters) return std::nullopt;
    // Makes the reads below valid: child i exists and has the type signature[i] names.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE(shape->tuple))) return std::nullopt;
    const char* signature = shape->signature;
    ProcessMessage message{name, {}};
    message.arguments.reserve(std::strlen(signature));
    for (size_t i = 0; signature[i]; ++i) {
        GVariant* child = g_variant_get_child_value(parameters, i);
        switch (signature[i]) {
        case 's': message.arguments.emplace_back(VariantBytes(child)); break;
        case 'i': message.arguments.emplace_back(static_cast<int32_t>(g_variant_get_int32(child))); break;
        // The comparison yields a real bool; a gboolean is an int and would be stored as int32_t.
        case 'b': message.arguments.emplace_back(g_variant_get_boolean(child) != FALSE); break;
        }
        g_variant_unref(child);
    }
    return message;
}

GVariant* EncodeBatch(std::vector<ProcessMessage>&& messages) {
    std::vector<GVariant*> items;
    items.reserve(messages.size());
    for (ProcessMessage& m : messages) {
        GVariant* tuple = Encode(m);
        if (!tuple) continue;
        GVariant* pair[] = {g_variant_new_string(m.name.c_str()), g_variant_new_variant(tuple)};
        items.push_back(g_variant_new_tuple(pair, 2));
    }
    // The explicit element type lets a batch with no items still give a typed, empty array.
    return g_variant_new_array(G_VARIANT_TYPE("(sv)"), items.data(), items.size());
}

std::optional<std::vector<ProcessMessage>> DecodeBatch(GVariant* parameters, size_t* dropped) {
    // Zeroed before the type check, so a rejected value also leaves a defined count. Three items
    // with one unknown name give two messages and a count of 1.
    if (dropped) *dropped = 0;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("a(sv)"))) return std::nullopt;
    const gsize n = g_variant_n_children(parameters);
    std::vector<ProcessMessage> out;
    out.reserve(n);
    for (gsize i = 0; i < n; ++i) {
        GVariant* item = g_variant_get_child_value(parameters, i);
        GVariant* name = g_variant_get_child_value(item, 0);
        GVariant* boxed = g_variant_get_child_value(item, 1);
        GVariant* tuple = g_variant_get_variant(boxed);
        if (auto m = DecodeMessage(g_variant_get_string(name, nullptr), tuple))
            out.push_back(std::move(*m));
        else if (dropped)
            ++*dropped;
        // Each getter returned its own reference, held until here because DecodeMessage reads
        // characters that belong to `name`.
        for (GVariant* v : {tuple, boxed, name, item}) g_variant_unref(v);
    }
    return out;
}

}  // namespace vux_comp
