#pragma once
// The callables that cross the page bridge. Engine-free, so the function groups and the browser
// control share one definition.
#include <functional>
#include <string>

namespace vux_comp {

// Sends the answer to the page: (success, UTF-8 JSON text of the reply object). Callable on any
// thread; the bridge delivers it on thread 0.
using NativeReply = std::function<void(bool success, const std::string& json_utf8)>;

// A page-callable native function: (parameter text as UTF-8, reply).
using NativeFunction = std::function<void(const std::string& params_utf8, NativeReply reply)>;

// Receives the JSON text of the value a page function returned.
using PageResultCallback = std::function<void(const std::string& json_utf8)>;

}  // namespace vux_comp
