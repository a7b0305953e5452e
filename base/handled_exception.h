#pragma once
// What a failure handler looks at and what cleans up after one, without a try/catch of its own.
//
//   catch (...) {
//       if (const StoreError* e = handled_as<StoreError>()) keep(e->code(), e->message());
//       else throw;
//   }
//
//   OnUnwind undo([&] { cache.erase(key); });   // runs only when a throw leaves the scope
//   fill(cache[key]);
//
// handled_as may be called only while an exception is being handled (inside a catch block or a
// function called from one). The pointer it gives stays valid until that handling ends.

#include <exception>
#include <string>
#include <utility>

// The exception being handled as an `E`; null when it is not one.
template <class E>
const E* handled_as() {
    try {
        throw;
    } catch (const E& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// The text of the exception being handled: what() of a standard exception, else "unknown error".
inline std::string handled_text() {
    const std::exception* e = handled_as<std::exception>();
    return e ? e->what() : "unknown error";
}

// Runs `undo` when the scope is left by a throw, not when it ends normally. `undo` must not throw.
template <class Undo>
class OnUnwind {
public:
    explicit OnUnwind(Undo undo) : undo_(std::move(undo)), uncaught_(std::uncaught_exceptions()) {}
    ~OnUnwind() {
        if (std::uncaught_exceptions() > uncaught_) undo_();
    }
    OnUnwind(const OnUnwind&) = delete;
    OnUnwind& operator=(const OnUnwind&) = delete;

private:
    Undo undo_;
    int uncaught_;
};
