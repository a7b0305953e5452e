#pragma once
// The text of the failure being handled, and what cleans up after a failure without a try/catch
// of its own.
//
//   catch (...) { log(handled_text()); }
//
//   OnUnwind undo([&] { cache.erase(key); });   // runs only when a throw leaves the scope
//   fill(cache[key]);
//
// handled_text may be called only while an exception is being handled (inside a catch block or
// a function called from one).

#include <exception>
#include <string>
#include <utility>

// The text of the exception being handled: what() of a standard exception, else "unknown error".
inline std::string handled_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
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
