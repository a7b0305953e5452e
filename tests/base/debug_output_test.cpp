/*
 * Sends narrow and wide debug text through the four output functions and compares what reaches the
 * trace sink as UTF-8, including long texts and the absence of anything on stdout.
 */
#include "base/debug_output.h"

#include <gtest/gtest.h>

#include "platform/trace.h"

TEST(DebugOutput, TextsGoToTheTraceSink) {
    platform::ScopedTraceCapture trace;
    OutputDebugStringA("a\n");
    OutputDebugStringW(u"宽\n");
    OutputDebugPrintf("%s=%d\n", "count", 3);
    // In a wide format %s takes UTF-16 text, while %hs takes a narrow UTF-8 string.
    OutputDebugPrintfW(u"%s:%hs:%d\n", u"复制失败", "路径", -1);
    EXPECT_EQ(trace.text(), "a\n宽\ncount=3\n复制失败:路径:-1\n");
}

TEST(DebugOutput, LongTextsAreSentWhole) {
    platform::ScopedTraceCapture trace;
    const std::string long_text(100000, 'x');
    OutputDebugPrintf("%s", long_text.c_str());
    EXPECT_EQ(trace.text(), long_text);
    trace.clear();
    const std::u16string long_wide(5000, u'文');
    OutputDebugPrintfW(u"%s", long_wide.c_str());
    // Each character takes three bytes in UTF-8, so 5000 wide units become 15000 bytes.
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "文";
    EXPECT_EQ(trace.text(), expected);
}

TEST(DebugOutput, NothingGoesToStdout) {
    platform::ScopedTraceCapture trace;
    testing::internal::CaptureStdout();
    OutputDebugPrintf("to the sink %d\n", 1);
    OutputDebugPrintfW(u"to the sink %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(trace.text(), "to the sink 1\nto the sink 2\n");
}
