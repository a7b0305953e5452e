/*
 * Checks the signed form body of the update query, the random echostr and the request timestamp,
 * all without a server. The echostr depends on a seed tick, which the tests replace with a
 * function of their own to make it predictable. That function is shared by the whole process, so a
 * test that sets it has to reset it with nullptr before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "browser/common/request_sign.h"
#include "browser/common/thread_random.h"
#include "browser/transfer/update_tasks.h"
#include "browser/transfer/upload_tasks.h"

namespace {

// Pins the whole body for fixed input, so a change in field order, in a constant field or in the
// signing shows up as a different text.
TEST(RequestSign, UpdateQueryBodyOfKnownValues) {
    EXPECT_EQ(MakeUpdateQueryBody("1.0.0.1", "qorl.note.win", "default", "0123456789abcdef0123456789abcdef",
                                  "00112233445566778899aabbccddeeff", 1700000000000),
              "app_version=1.0.0.1&appid=qorl.note.win&bits=32&channel=default&driver_code="
              "0123456789abcdef0123456789abcdef&echostr=00112233445566778899aabbccddeeff&platform=win&timestamp="
              "1700000000000&sign=A1AF0CB50577CAB0DCC10E0A3924ED01140E4AA2");
}

// The channel a&b=c goes into the text as it is, without percent escapes, and the signature is
// taken over that same text. The sign is 40 upper-case hex digits, which is 20 bytes.
TEST(RequestSign, TextsAreHashedAndSentUnescaped) {
    const std::string body = MakeUpdateQueryBody("1.0", "qorl.note.win", "a&b=c", "d", "e", 1000);
    const std::string text = "app_version=1.0&appid=qorl.note.win&bits=32&channel=a&b=c&driver_code=d&echostr=e"
                             "&platform=win&timestamp=1000";
    EXPECT_EQ(body, text + "&sign=" + MakeRequestSign(text));
    EXPECT_EQ(MakeRequestSign(text).size(), 40u);
    EXPECT_EQ(MakeRequestSign(text).find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// Every round gets its own seed: with the real clock all rounds may fall in one millisecond and
// give one echostr, which says nothing about the generator.
TEST(RequestSign, EchostrsAreLowerHexWithoutFf) {
    // Static, so the lambda can use it without a capture.
    static std::atomic<uint32_t> next_tick{1};
    next_tick = 1;
    SetSeedTickFunctionForTesting([] { return next_tick++; });
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        ThreadSrand(SeedTickCount());
        const std::string e = RandomHex32();
        ASSERT_EQ(e.size(), 32u);
        EXPECT_EQ(e.find_first_not_of("0123456789abcdef"), std::string::npos) << e;
        // Steps by two to look at whole bytes. An ff across two bytes, as in 1f f2, is allowed.
        for (size_t g = 0; g < 32; g += 2) EXPECT_NE(e.substr(g, 2), "ff") << e;
        seen.insert(e);
    }
    SetSeedTickFunctionForTesting(nullptr);
    EXPECT_EQ(seen.size(), 1000u);
    // The real clock seeds too, with the same shape.
    ThreadSrand(SeedTickCount());
    const std::string e = RandomHex32();
    EXPECT_EQ(e.size(), 32u);
    EXPECT_EQ(e.find_first_not_of("0123456789abcdef"), std::string::npos) << e;
}

// Owners made in one tick share their echostr, also on two threads (a generator per thread).
TEST(RequestSign, OwnersOfOneTickHaveOneEchostr) {
    SetSeedTickFunctionForTesting([] { return 4242u; });
    const std::string a = CefQueryUpdateTask("", nullptr).echostr();
    const std::string b = CefQueryUpdateTask("t", nullptr).echostr();
    std::string c, d;
    std::thread other([&] {
        c = CefQueryUpdateTask("", nullptr).echostr();
        // The uploader is never started, so it does not matter that the file does not exist.
        d = std::make_shared<BlockSplitUploader>("/no/such/file", 1, "", nullptr)->echostr();
    });
    // The other thread writes c and d; reading them without a lock is fine after the join.
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);
    SetSeedTickFunctionForTesting([] { return 4243u; });
    EXPECT_NE(CefQueryUpdateTask("", nullptr).echostr(), a);
    SetSeedTickFunctionForTesting(nullptr);
}

TEST(RequestSign, TimestampIsWholeSecondsTimesThousand) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t t = RequestTimestamp();
    EXPECT_EQ(t % 1000, 0);
    // One second of tolerance, because the clock may move on to the next second between the two
    // readings.
    EXPECT_LE(std::llabs(t / 1000 - now), 1);
}

}  // namespace
