#pragma once
// The page bridge's process messages as GVariant tuples, the form they travel in between the
// application and the web process. Texts travel as byte arrays ("ay"), so zeros and any byte
// cross unchanged. Only the bridge's messages and the layer's ping/pong are known; anything
// else, or a known name with other parameter types, does not decode.

#include <optional>
#include <string>
#include <vector>

#include "browser/bridge/engine_seam.h"
#include "browser/bridge/message_names.h"

typedef struct _GVariant GVariant;

namespace vux_comp {

// A new floating tuple for `message`; none when the name is unknown or the arguments do not
// match its types.
GVariant* EncodeMessage(const ProcessMessage& message);
// Whether EncodeMessage would give a value.
bool IsEncodable(const ProcessMessage& message);
// The same, taking the message's texts over instead of copying them (large parameters).
GVariant* EncodeMessage(ProcessMessage&& message);

// The message of `name` carried by `parameters`; none for an unknown name or other types.
std::optional<ProcessMessage> DecodeMessage(const std::string& name, GVariant* parameters);

// A new floating "kesto.batch" value for `messages` (their texts taken over); messages that do
// not encode are left out.
GVariant* EncodeBatch(std::vector<ProcessMessage>&& messages);
// The messages of a "kesto.batch" value, in order; none when it has another type. Items that do
// not decode (unknown names, other types, nested batches) are left out and counted in `dropped`.
std::optional<std::vector<ProcessMessage>> DecodeBatch(GVariant* parameters, size_t* dropped = nullptr);

// A byte-array GVariant (floating) holding `bytes`, and the bytes of one.
GVariant* BytesVariant(const std::string& bytes);
std::string VariantBytes(GVariant* value);

}  // namespace vux_comp
