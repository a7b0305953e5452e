/*
 * Runs the tests between making and removing their private environment, and returns their result.
 * It also hooks BoundAfterAFailure into the waits of wait.h. Until the running test fails, those
 * keep their full limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// Once the running test has failed, the waits still ahead of it share g_waits_after_a_failure.
std::chrono::milliseconds BoundAfterAFailure(std::chrono::milliseconds limit) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test || !::testing::Test::HasFailure()) return limit;
    static std::mutex mutex;
    static const ::testing::TestInfo* failed = nullptr;
    static ::testing::TimeInMillis failed_start = -1;
    static std::chrono::steady_clock::time_point end;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // A repeated run has the same TestInfo, so the start time tells the runs apart and gives each
    // a new span.
    if (test != failed || test->result()->start_timestamp() != failed_start) {
        failed = test;
        failed_start = test->result()->start_timestamp();
        end = now + kesto::test::g_waits_after_a_failure;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    // With 7 s of a 10 s span gone, a 60 s wait gets 3 s; a spent span gives 0.
    return std::clamp(left, std::chrono::milliseconds(0), limit);
}

}  // namespace

int main(int argc, char** argv) {
    kesto::test::setup_environment();
    kesto::test::g_failed_test_bound = &BoundAfterAFailure;
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    kesto::test::teardown_environment();
    return rc;
}
