// The tests' shared waits: once a test has failed, the waits still ahead of it share one short
// span, so that a failed step ends its test within its own wait and that span, never at ctest's
// limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/wait.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TestWaitsTest, AWaitKeepsItsWholeLimitWhileTheTestHasNotFailed) {
    EXPECT_EQ(kesto::test::WithinTheTestsBudget(seconds(60)), milliseconds(60000));
    EXPECT_TRUE(kesto::test::WaitUntil([] { return true; }, seconds(60)));
}

// Five waits of 3 s for a state that never comes, after a failed step: in a child process (the
// failure stays there), they end within the one second they share, not after 15 s. The child's
// answer is its exit code.
TEST(TestWaitsTest, TheWaitsAfterAFailedStepShareOneShortSpan) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kesto::test::g_waits_after_a_failure = seconds(1);
            ADD_FAILURE() << "a failed step";
            const bool shortened = kesto::test::WithinTheTestsBudget(seconds(60)) <= seconds(1);
            const auto start = std::chrono::steady_clock::now();
            int looks = 0;
            for (int i = 0; i < 5; ++i) {
                kesto::test::WaitUntil(
                    [&] {
                        ++looks;
                        return false;
                    },
                    seconds(3));
            }
            // A bound only the old, unshared waits (15 s) reach.
            const bool bounded = std::chrono::steady_clock::now() - start < seconds(10);
            std::_Exit(shortened && bounded && looks >= 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
