#pragma once
// Weakly bound callbacks.
//
// An object that hands out callbacks derives from SupportWeakCallback (or keeps a
// WeakCallbackFlag member). It owns one shared WeakFlag, made on the first request; a
// WeakCallback keeps only a weak reference to that flag next to its callable. Once the owner is
// destroyed (or the WeakCallbackFlag cancelled) the flag dies, and every WeakCallback bound to
// it does nothing when called: a callable returning a value then returns a value-initialised
// result (false for bool).
//
// Threads: GetWeakFlag and Cancel run on the owner's thread. Testing a WeakCallback is safe from
// any thread, but the callable itself must run on the thread where the owner dies, or the owner
// may go away while it runs.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/closure.h"

namespace vbase {

// The object whose life a weak callback observes. It carries nothing.
class WeakFlag {};

template <typename F>
class WeakCallback;

class SupportWeakCallback {
public:
    SupportWeakCallback() = default;
    // A copy is a new owner: it gets its own flag, never the original's.
    SupportWeakCallback(const SupportWeakCallback&) {}
    SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
    virtual ~SupportWeakCallback() = default;

    // A weak reference to this object's flag, made when there is none yet.
    std::weak_ptr<WeakFlag> GetWeakFlag() {
        if (!weak_flag_) weak_flag_ = std::make_shared<WeakFlag>();
        return weak_flag_;
    }

    // Wraps `f` in a WeakCallback bound to this object.
    template <typename F>
    WeakCallback<std::decay_t<F>> ToWeakCallback(F&& f) {
        return WeakCallback<std::decay_t<F>>(GetWeakFlag(), std::forward<F>(f));
    }

protected:
    std::shared_ptr<WeakFlag> weak_flag_;
};

// A flag object of its own: Cancel releases the flag, so every callback bound to it so far does
// nothing from then on; the next GetWeakFlag makes a fresh flag that can be bound again.
class WeakCallbackFlag final : public SupportWeakCallback {
public:
    void Cancel() { weak_flag_.reset(); }
    // True while a flag exists (some callback may be bound to it).
    bool HasUsed() const { return weak_flag_ != nullptr; }
};

template <typename F>
class WeakCallback {
public:
    WeakCallback() = default;
    WeakCallback(std::weak_ptr<WeakFlag> flag, F f) : flag_(std::move(flag)), f_(std::move(f)) {}

    // Converts from a callback over another callable type (a lambda into a Closure, say).
    template <typename G, typename = std::enable_if_t<!std::is_same_v<G, F> &&
                                                      std::is_constructible_v<F, const G&>>>
    WeakCallback(const WeakCallback<G>& other) : flag_(other.flag()), f_(other.callable()) {}

    // Runs the callable with the arguments while the flag lives; otherwise does nothing.
    template <typename... Args>
    std::invoke_result_t<F&, Args&&...> operator()(Args&&... args) {
        return Call<F&>(f_, std::forward<Args>(args)...);
    }
    template <typename... Args>
    std::invoke_result_t<const F&, Args&&...> operator()(Args&&... args) const {
        return Call<const F&>(f_, std::forward<Args>(args)...);
    }

    // True once the owner is gone (or the callback was never bound).
    bool Expired() const { return flag_.expired(); }
    const std::weak_ptr<WeakFlag>& flag() const { return flag_; }
    const F& callable() const { return f_; }

private:
    template <typename Fn, typename... Args>
    std::invoke_result_t<Fn, Args&&...> Call(Fn f, Args&&... args) const {
        using R = std::invoke_result_t<Fn, Args&&...>;
        if (flag_.expired()) {
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return R();
            }
        }
        return std::invoke(f, std::forward<Args>(args)...);
    }

    std::weak_ptr<WeakFlag> flag_;
    F f_;
};

using WeakClosure = WeakCallback<Closure>;

// Binds `f` to `flag` (taken from SupportWeakCallback::GetWeakFlag).
template <typename F>
WeakCallback<std::decay_t<F>> MakeWeakCallback(std::weak_ptr<WeakFlag> flag, F&& f) {
    return WeakCallback<std::decay_t<F>>(std::move(flag), std::forward<F>(f));
}

}  // namespace vbase
