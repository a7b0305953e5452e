/*
 * Exercises callbacks that run only while the object they were bound to lives. The link is a flag:
 * the owner holds the one shared reference, callbacks go dead when it is released, and a dead call
 * returns a default result instead of running. The cases follow that flag through copies of the
 * callback, conversion to a plain closure, copying and assigning the owner, and a standalone flag
 * that can be cancelled and used again.
 */
#include "base/weak_callback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vbase {
namespace {

struct Owner : SupportWeakCallback {
    int calls = 0;
};

TEST(WeakCallbackTest, RunsOnlyWhileTheOwnerLives) {
    auto owner = std::make_unique<Owner>();
    int calls = 0;
    auto cb = owner->ToWeakCallback([&calls] { ++calls; });
    // Copies and moves keep the binding, so one reset of the owner silences both remaining
    // callbacks.
    auto copy = cb;
    auto moved = std::move(copy);
    cb();
    moved();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(cb.Expired());
    owner.reset();
    EXPECT_TRUE(cb.Expired());
    EXPECT_TRUE(moved.Expired());
    cb();
    moved();
    EXPECT_EQ(calls, 2);
}

TEST(WeakCallbackTest, ForwardsArgumentsAndResults) {
    Owner owner;
    auto concat = owner.ToWeakCallback([](const std::string& a, int b) { return a + std::to_string(b); });
    EXPECT_EQ(concat(std::string("x"), 7), "x7");
    auto check = owner.ToWeakCallback([](int v) { return v > 0; });
    EXPECT_TRUE(check(1));

    std::unique_ptr<int> moved;
    auto take = owner.ToWeakCallback([&moved](std::unique_ptr<int> p) { moved = std::move(p); });
    take(std::make_unique<int>(5));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 5);

    int counter = 0;
    // The callable's own state lives in the callback between calls: n goes from 0 to 1 to 2.
    auto mut = owner.ToWeakCallback([n = 0, &counter]() mutable { counter = ++n; });
    mut();
    mut();
    EXPECT_EQ(counter, 2);
}

TEST(WeakCallbackTest, ExpiredCallbackReturnsAValueInitialisedResult) {
    auto owner = std::make_unique<Owner>();
    auto yes = owner->ToWeakCallback([] { return true; });
    auto text = owner->ToWeakCallback([] { return std::string("alive"); });
    auto number = owner->ToWeakCallback([](int v) { return v * 2; });
    EXPECT_TRUE(yes());
    owner.reset();
    // The callable is skipped, so the result is the return type's zero value: false here, then an
    // empty string, then 0 where a live call would give 42.
    EXPECT_FALSE(yes());
    EXPECT_EQ(text(), "");
    EXPECT_EQ(number(21), 0);

    WeakCallback<Closure> unbound;
    EXPECT_TRUE(unbound.Expired());
    unbound();  // does nothing, even with an empty callable
}

TEST(WeakCallbackTest, ConvertsToAClosureKeepingItsBinding) {
    auto owner = std::make_unique<Owner>();
    int calls = 0;
    WeakClosure as_closure = owner->ToWeakCallback([&calls] { ++calls; });
    // The plain closure must carry the owner check along, as its type no longer shows that it can
    // expire.
    Closure plain = as_closure;
    plain();
    EXPECT_EQ(calls, 1);
    owner.reset();
    plain();
    as_closure();
    EXPECT_EQ(calls, 1);
}

TEST(WeakCallbackTest, FlagIsMadeOnceAndDiesWithTheOwner) {
    auto owner = std::make_unique<Owner>();
    std::weak_ptr<WeakFlag> a = owner->GetWeakFlag();
    std::weak_ptr<WeakFlag> b = owner->GetWeakFlag();
    EXPECT_EQ(a.lock(), b.lock());
    // The references taken by the two lock() calls above were temporaries and are already gone, so
    // the count is back to 1.
    EXPECT_EQ(a.use_count(), 1);  // the owner holds the only shared reference
    owner.reset();
    EXPECT_TRUE(a.expired());
}

TEST(WeakCallbackTest, ACopiedOwnerHasItsOwnFlag) {
    auto original = std::make_unique<Owner>();
    int calls = 0;
    auto cb = original->ToWeakCallback([&calls] { ++calls; });
    // The copy must not share the original's flag, or cb would stay alive after the original is
    // destroyed.
    auto copy = std::make_unique<Owner>(*original);
    original.reset();
    cb();
    EXPECT_EQ(calls, 0);
    auto cb2 = copy->ToWeakCallback([&calls] { ++calls; });
    Owner assigned;
    *copy = assigned;  // assignment keeps the target's own flag
    cb2();
    EXPECT_EQ(calls, 1);
}

TEST(WeakCallbackFlagTest, CancelDropsBoundCallbacksAndRebindsAfresh) {
    WeakCallbackFlag flag;
    EXPECT_FALSE(flag.HasUsed());
    int first = 0, second = 0;
    auto a = flag.ToWeakCallback([&first] { ++first; });
    EXPECT_TRUE(flag.HasUsed());
    a();
    // Cancel kills existing bindings but leaves the flag object usable: HasUsed is false again
    // until the next binding asks for a flag.
    flag.Cancel();
    EXPECT_FALSE(flag.HasUsed());
    a();
    EXPECT_EQ(first, 1);

    auto b = MakeWeakCallback(flag.GetWeakFlag(), [&second] { ++second; });
    b();
    a();  // the old binding stays dead
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    flag.Cancel();
    b();
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace vbase
