#pragma once
// The trace sink: where debugger output (OutputDebugString on Windows) goes.
//
// Off by default; with KESTO_TRACE=1 in the environment every text goes to stderr as it is.
// Tests install a hook to capture the texts; while a hook is installed it receives every text
// (whatever KESTO_TRACE says) and nothing goes to stderr. Nothing here ever writes to stdout.
// Thread-safe: texts from several threads are delivered whole, one at a time.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

using TraceHook = std::function<void(std::string_view text)>;

// Sends one UTF-8 text to the sink.
void Trace(std::string_view text);

// True when a text sent now would go somewhere (a hook, or KESTO_TRACE=1).
bool TraceEnabled();

// Installs `hook` (an empty function removes it); returns the previous one.
TraceHook SetTraceHook(TraceHook hook);

// Collects every traced text while it lives (restores the previous hook when it dies).
class ScopedTraceCapture {
public:
    ScopedTraceCapture();
    ~ScopedTraceCapture();
    ScopedTraceCapture(const ScopedTraceCapture&) = delete;
    ScopedTraceCapture& operator=(const ScopedTraceCapture&) = delete;

    // All texts so far, concatenated.
    std::string text() const;
    void clear();

private:
    struct State;
    State* state_;
    TraceHook previous_;
};

}  // namespace platform
