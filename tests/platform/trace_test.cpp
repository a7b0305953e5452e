/*
 * Checks where trace text goes: nowhere by default, to a hook or a scoped capture while one is
 * installed, and to stderr while KESTO_TRACE is set, but not to stdout. The hook and the
 * environment belong to the whole process, so each test puts back what it changes.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

TEST(Trace, OffByDefaultAndNeverOnStdout) {
    // The test environment does not set KESTO_TRACE.
    ASSERT_EQ(std::getenv("KESTO_TRACE"), nullptr);
    EXPECT_FALSE(platform::TraceEnabled());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    platform::Trace("nobody hears this\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Trace, CaptureCollectsAndRestoresThePreviousHook) {
    std::string outer_text;
    platform::SetTraceHook([&](std::string_view t) { outer_text.append(t); });
    {
        platform::ScopedTraceCapture capture;
        EXPECT_TRUE(platform::TraceEnabled());
        platform::Trace("one ");
        platform::Trace("二");
        EXPECT_EQ(capture.text(), "one 二");
        capture.clear();
        EXPECT_EQ(capture.text(), "");
    }
    // The capture is out of scope here, so the hook it displaced must be back; the texts sent
    // inside must not have reached that hook.
    platform::Trace("outer");
    EXPECT_EQ(outer_text, "outer");
    platform::SetTraceHook(nullptr);
    EXPECT_FALSE(platform::TraceEnabled());
}

TEST(Trace, TextsFromManyThreadsArriveWhole) {
    platform::ScopedTraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string text(100, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) platform::Trace(text);
        });
    }
    // All writers must be done before the text is read.
    for (auto& thread : threads) thread.join();
    const std::string all = capture.text();
    ASSERT_EQ(all.size(), 4u * 200u * 100u);
    for (size_t i = 0; i < all.size(); i += 100) {
        // Each block of 100 must repeat its own first letter; a text cut by another thread would
        // mix letters.
        EXPECT_EQ(all.substr(i, 100), std::string(100, all[i])) << i;
    }
}

TEST(Trace, KestoTraceSendsTextsToStderr) {
    ::setenv("KESTO_TRACE", "1", 1);
    EXPECT_TRUE(platform::TraceEnabled());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    platform::Trace("日志文件名:x\n");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("KESTO_TRACE");
    EXPECT_EQ(err, "日志文件名:x\n");
    EXPECT_EQ(out, "");
    // The variable is looked up again after the change, not remembered from an earlier call.
    EXPECT_FALSE(platform::TraceEnabled());
}
