// Posting and sending across threads (also run under ThreadSanitizer).

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

using Posting = WindowTest;

// A bare counting procedure: the stress test must not log 100,000 messages.
struct Counter {
    // 8 * 12500 gives the 100,000 messages of the stress test. kThreads also sizes next and is the
    // first wParam that no longer counts as a poster's index, so all three follow this one
    // constant.
    static constexpr int kThreads = 8;
    static constexpr int kPerThread = 12500;
    std::atomic<int> received{0};
    // next[t] is the sequence number expected from poster t. It and the two error counts are plain
    // ints: Proc changes them while the test thread iterates the context, and that same thread
    // reads them afterwards. Only received is atomic.
    int next[kThreads] = {};
    int out_of_order = 0;
    int foreign = 0;
    // The procedure is a bare function pointer without a user-data argument, so it finds its
    // counter here. It must be set before the first WM_USER is delivered.
    static Counter* current;

    static LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) {
        if (m == WM_USER) {
            Counter& c = *current;
            if (w >= kThreads) {
                ++c.foreign;
            } else {
                // wParam carries the poster and lParam its running number. Expecting the number
                // after the one just seen makes a gap count once: with next at 5, the arrival of 7
                // adds one error and sets next to 8, so 8 is then in order.
                if (static_cast<int>(l) != c.next[w]) ++c.out_of_order;
                c.next[w] = static_cast<int>(l) + 1;
            }
            c.received.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }
};
Counter* Counter::current = nullptr;

TEST_F(Posting, HundredThousandMessagesFromEightThreadsArriveOnceInEachPostersOrder) {
    Counter counter;
    Counter::current = &counter;
    WindowClass c;
    c.name = u"Counter";
    c.procedure = &Counter::Proc;
    RegisterClass(c);
    const WindowHandle h = CreateWindowEx(0, u"Counter", u"", WS_POPUP, 0, 0, 10, 10, {}, nullptr);
    ASSERT_TRUE(h);

    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Counter::kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Counter::kPerThread; ++i)
                if (!PostMessage(h, WM_USER, static_cast<WParam>(t), i)) refused.fetch_add(1);
        });
    const int total = Counter::kThreads * Counter::kPerThread;
    while (counter.received.load() < total) g_main_context_iteration(nullptr, TRUE);
    // Joining only after the loop lets delivery run while the eight threads are still posting,
    // which is the contention this test is about.
    for (auto& t : threads) t.join();
    // The loop stops as soon as the total is reached. A message queued twice could still be
    // waiting then, so the queue is drained before the counts are compared.
    fake.RunUntilIdle();

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(counter.received.load(), total);  // none lost, none doubled
    EXPECT_EQ(counter.out_of_order, 0);
    EXPECT_EQ(counter.foreign, 0);
    for (int t = 0; t < Counter::kThreads; ++t) EXPECT_EQ(counter.next[t], Counter::kPerThread);
    // The counter is a local of this test, so the static pointer must not outlive it.
    Counter::current = nullptr;
}

TEST_F(Posting, APostedMessageIsDeliveredInsideAModalLoopRunFromAHandler) {
    const WindowHandle h = Make();
    // Both flags are captured by reference. Recorder::Proc runs a copy of the handler, and the
    // nested delivery runs another, yet both copies set and read these same variables.
    bool inner = false;
    bool inner_seen_inside = false;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_USER) {
            PostMessage(m.window, WM_USER + 1, 0, 0);
            // A modal loop: iterates the UI context until the message it waits for came.
            for (int i = 0; i < 1000 && !inner; ++i) g_main_context_iteration(nullptr, TRUE);
            // Taken before the handler returns. RunUntilIdle would deliver the second message
            // later anyway, so inner alone could not tell a delivery inside the loop from one
            // after it.
            inner_seen_inside = inner;
            return 0;
        }
        if (m.message == WM_USER + 1) inner = true;
        return std::nullopt;
    };
    PostMessage(h, WM_USER, 0, 0);
    fake.RunUntilIdle();
    EXPECT_TRUE(inner_seen_inside);
}

TEST_F(Posting, SendFromAWorkerRunsOnTheUiThreadAndReturnsItsResult) {
    const WindowHandle h = Make();
    const std::thread::id ui = std::this_thread::get_id();
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        // 21 comes back as 42 only when the handler runs on the thread that created the window; on
        // another thread the answer is -1.
        if (m.message == WM_USER) return std::this_thread::get_id() == ui ? static_cast<LResult>(m.wparam) * 2 : -1;
        return std::nullopt;
    };
    std::atomic<bool> done{false};
    LResult result = 0;
    std::thread worker([&] {
        result = SendMessage(h, WM_USER, 21, 0);
        done = true;
        // The test thread may have read done as false and gone into a blocking iteration. Without
        // this wakeup nothing need end that wait once the answer has been returned.
        g_main_context_wakeup(nullptr);
    });
    while (!done.load()) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    EXPECT_EQ(result, 42);
}

TEST_F(Posting, SendOnTheUiThreadIsADirectReentrantCall) {
    const WindowHandle h = Make();
    int depth = 0;
    int max_depth = 0;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message != WM_USER) return std::nullopt;
        ++depth;
        max_depth = std::max(max_depth, depth);
        LResult r = 1;
        // Each level adds 1 to the answer of the level below: wParam 3 returns 1, 2 returns 2, 1
        // returns 3 and 0 returns 4, with four handlers on the stack at the deepest point.
        if (m.wparam < 3) r += SendMessage(m.window, WM_USER, m.wparam + 1, 0);
        --depth;
        return r;
    };
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 4);
    EXPECT_EQ(max_depth, 4);
    EXPECT_EQ(CurrentNativeEvent(), nullptr);
}

TEST_F(Posting, SendToAWindowDestroyedBeforeItRunsReturnsZero) {
    const WindowHandle h = Make();
    // The handler would answer 5 and result starts at -1, so a final 0 can come from neither a
    // handler that ran nor a send that never finished.
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_USER) return 5;
        return std::nullopt;
    };
    std::atomic<bool> done{false};
    LResult result = -1;
    std::thread worker([&] {
        result = SendMessage(h, WM_USER, 0, 0);
        done = true;
    });
    // Wait until the send is queued (the queue's source turns ready), then destroy the window
    // without running the queue.
    while (!g_main_context_pending(nullptr)) std::this_thread::yield();
    DestroyWindow(h);
    // The context is not iterated after the window is destroyed, so this join returns only if the
    // waiting send finishes without its message being run.
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(rec().Find(h, WM_USER).empty());
}

TEST_F(Posting, DeadHandlesAreRefusedFromAnyThread) {
    const WindowHandle h = Make();
    DestroyWindow(h);
    std::atomic<int> accepted{0};
    LResult sent = -1;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) accepted += PostMessage(h, WM_USER, 0, 0) ? 1 : 0;
        accepted += PostMessage(WindowHandle(), WM_USER, 0, 0) ? 1 : 0;
        sent = SendMessage(h, WM_USER, 0, 0);
    });
    worker.join();
    EXPECT_EQ(accepted.load(), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Posting, PostedMessagesKeepTheirOrderAndCarryNoNativeEvent) {
    const WindowHandle a = Make();
    const WindowHandle b = Make();
    // Even numbers go to b and odd ones to a, so the expected 0 to 4 shows one order across both
    // windows, not just within each.
    for (uint32_t i = 0; i < 5; ++i) PostMessage(i % 2 ? a : b, WM_USER + i, 0, 0);
    // Drops what creating the windows logged. The posts are still queued here; had they been
    // delivered at once, they would be cleared too and order would end up empty.
    Clear();
    fake.RunUntilIdle();
    std::vector<uint32_t> order;
    for (const Msg& m : rec().log)
        if (m.message >= WM_USER && m.message < WM_USER + 5) {
            order.push_back(m.message - WM_USER);
            EXPECT_EQ(m.native, nullptr);
        }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace kesto::test
