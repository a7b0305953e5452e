/*
 * Delivers trace texts to one process-wide sink: an installed hook if there is one, otherwise
 * stderr when the environment asks for it. One mutex covers the hook and its deliveries, so texts
 * do not interleave. The capture class installs a hook that appends to its own heap state and
 * later puts the earlier hook back, so nested captures must end in the reverse order of their
 * start.
 */
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

TraceHook& Hook() {
    static TraceHook hook;
    return hook;
}

// Read at every text, so a test (or a debugger session) can switch it on late.
bool EnvEnabled() {
    const char* value = std::getenv("KESTO_TRACE");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

void Trace(std::string_view text) {
    std::lock_guard<std::mutex> guard(Lock());
    if (Hook()) {
        Hook()(text);
        return;
    }
    if (EnvEnabled()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

bool TraceEnabled() {
    std::lock_guard<std::mutex> guard(Lock());
    return static_cast<bool>(Hook()) || EnvEnabled();
}

TraceHook SetTraceHook(TraceHook hook) {
    std::lock_guard<std::mutex> guard(Lock());
    TraceHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

struct ScopedTraceCapture::State {
    mutable std::mutex lock;
    std::string text;
};

ScopedTraceCapture::ScopedTraceCapture() : state_(new State) {
    State* state = state_;
    previous_ = SetTraceHook([state](std::string_view text) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->text.append(text);
    });
}

ScopedTraceCapture::~ScopedTraceCapture() {
    // The hook goes first: SetTraceHook waits for a delivery in progress, so the state is deleted
    // after the last text has been appended.
    SetTraceHook(std::move(previous_));
    delete state_;
}

std::string ScopedTraceCapture::text() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->text;
}

void ScopedTraceCapture::clear() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->text.clear();
}

}  // namespace platform
