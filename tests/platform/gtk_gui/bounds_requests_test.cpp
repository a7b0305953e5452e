// The rectangles asked of the server for a window: told from the manager's own changes when they
// are confirmed, and asked again when a manager applied one half-way and said nothing more.

#include "platform/gtk/bounds_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/gtk_pump.h"

namespace {

using platform::Rect;
using platform::gtk::BoundsRequests;

constexpr Rect kStart{45, 0, 1320, 740};
constexpr Rect kNarrow{0, 0, 655, 384};
constexpr Rect kOther{10, 20, 700, 500};

// A window whose server rectangle the test sets, recording what the requests ask of it.
struct Window {
    std::optional<Rect> server = kStart;
    std::vector<Rect> asked_again;
    std::vector<Rect> adopted;
    BoundsRequests requests{[this] { return server; }, [this](const Rect& r) { asked_again.push_back(r); },
                            [this](const Rect& r) { adopted.push_back(r); }};
};

// Runs the main context until the requests have no check pending: nothing more comes of them.
void Settle(Window& w) {
    EXPECT_TRUE(kesto::test::MainContextUntil([&] { return !w.requests.Checking(); }));
}

TEST(BoundsRequests, EchoesAreToldFromNewsAndRequestsLand) {
    {
        SCOPED_TRACE("two requests in a row: the first one's second notice is no news while the second waits");
        Window w;
        w.requests.Asked(kNarrow);
        w.requests.Asked(kStart);
        EXPECT_TRUE(w.requests.IsAnswer(kNarrow));
        EXPECT_TRUE(w.requests.IsAnswer(kNarrow));
        EXPECT_TRUE(w.requests.IsAnswer(kStart));
        Settle(w);
        EXPECT_TRUE(w.asked_again.empty());
        EXPECT_TRUE(w.adopted.empty());
    }
    {
        SCOPED_TRACE("a request applied half-way and never confirmed is asked again until it lands");
        Window w;
        w.server = kNarrow;
        w.requests.Asked(kNarrow);
        EXPECT_TRUE(w.requests.IsAnswer(kNarrow));
        w.requests.Asked(kStart);
        ASSERT_TRUE(kesto::test::MainContextUntil([&] { return !w.asked_again.empty(); }));
        EXPECT_EQ(w.asked_again.back(), kStart);
        w.server = kStart;
        Settle(w);
        EXPECT_EQ(w.asked_again.size(), 1u);
        EXPECT_TRUE(w.adopted.empty());
    }
    {
        SCOPED_TRACE("a manager that keeps a rectangle of its own is followed after a few tries");
        Window w;
        w.server = kOther;
        w.requests.Asked(kStart);
        ASSERT_TRUE(kesto::test::MainContextUntil([&] { return !w.adopted.empty(); }));
        EXPECT_EQ(w.adopted.back(), kOther);
        EXPECT_GE(w.asked_again.size(), 1u);
        const size_t tries = w.asked_again.size();
        Settle(w);
        EXPECT_EQ(w.asked_again.size(), tries);
    }
    {
        SCOPED_TRACE("the manager's own change is news, and nothing is asked again");
        Window w;
        w.server = kOther;
        w.requests.Asked(kStart);
        EXPECT_FALSE(w.requests.IsAnswer(kOther));
        Settle(w);
        EXPECT_TRUE(w.asked_again.empty());
        EXPECT_TRUE(w.adopted.empty());
    }
    {
        SCOPED_TRACE("a window not shown is not judged");
        Window w;
        w.server = std::nullopt;
        w.requests.Asked(kStart);
        Settle(w);
        EXPECT_TRUE(w.asked_again.empty());
        EXPECT_TRUE(w.adopted.empty());
    }
}

}  // namespace
