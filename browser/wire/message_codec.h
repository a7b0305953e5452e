#pragma once
// The page bridge's process messages as GVariant tuples, the form they travel in between the
// application and the web process. Texts travel as byte arrays ("ay"), so zeros and any byte
// cross unchanged. Only the bridge's messages and the layer's ping/pong are known; anything
// else, or a known name with other parameter types, does not decode.

#include <optional>
#include <string>

#include "browser/bridge/engine_seam.h"

typedef struct _GVariant GVariant;

namespace vux_comp {

inline constexpr char kPingMessage[] = "kesto.ping";
inline constexpr char kPongMessage[] = "kesto.pong";
inline constexpr char kConsoleMessage[] = "kesto.console";
inline constexpr char kFrameMessage[] = "kesto.frame";

// A new floating tuple for `message`; none when the name is unknown or the arguments do not
// match its types.
GVariant* EncodeMessage(const ProcessMessage& message);
// The same, taking the message's texts over instead of copying them (large parameters).
GVariant* EncodeMessage(ProcessMessage&& message);

// The message of `name` carried by `parameters`; none for an unknown name or other types.
std::optional<ProcessMessage> DecodeMessage(const std::string& name, GVariant* parameters);

// A byte-array GVariant (floating) holding `bytes`, and the bytes of one.
GVariant* BytesVariant(const std::string& bytes);
std::string VariantBytes(GVariant* value);

}  // namespace vux_comp
