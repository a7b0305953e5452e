#pragma once
// The unit of work handed between threads: a callable without arguments or result.

#include <functional>

namespace vbase {

using Closure = std::function<void()>;

}  // namespace vbase
