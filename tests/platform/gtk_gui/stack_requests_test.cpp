// The order of the program's windows asked of the server: raised again where two that overlap are
// stacked otherwise, lowest first, until the order lands or the manager keeps its own.

#include "platform/gtk/stack_requests.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace platform {
void PrintTo(const WindowHandle& h, std::ostream* os) { *os << "window " << h.id; }
}  // namespace platform

#include "tests/support/gtk_pump.h"

namespace {

using platform::Rect;
using platform::WindowHandle;
using platform::gtk::RaisedAgain;
using platform::gtk::StackedWindow;
using platform::gtk::StackRequests;

constexpr WindowHandle kDialog{1}, kWidget{2}, kMain{3}, kPopup{4}, kAside{5};
constexpr Rect kDialogAt{598, 274, 1018, 662}, kWidgetAt{598, 168, 1018, 768}, kMainAt{40, 26, 1320, 740},
    kPopupAt{900, 600, 1200, 700}, kAsideAt{0, 0, 30, 20};

StackedWindow At(WindowHandle h, int server) {
    const Rect r = h == kDialog ? kDialogAt : h == kWidget ? kWidgetAt : h == kMain ? kMainAt : h == kPopup ? kPopupAt : kAsideAt;
    return {h, r, server};
}

TEST(StackRequests, TheWindowsThatOverlapOutOfOrderAreRaisedAgainLowestFirst) {
    struct Case {
        const char* what;
        std::vector<StackedWindow> wanted;  // the layer's order, top first; server: higher is above
        std::vector<WindowHandle> raised;
    };
    const Case cases[] = {
        {"the order landed", {At(kDialog, 3), At(kWidget, 2), At(kMain, 1)}, {}},
        {"the dialog's raise dropped: the widget covers it", {At(kDialog, 2), At(kWidget, 3), At(kMain, 1)}, {kDialog}},
        {"two the other way round that do not overlap are left", {At(kAside, 1), At(kDialog, 2)}, {}},
        {"one above the raised window and over it comes over it again",
         {At(kPopup, 4), At(kDialog, 2), At(kWidget, 3), At(kMain, 1)}, {kDialog, kPopup}},
        {"one above the raised window and clear of it is left",
         {At(kAside, 4), At(kDialog, 2), At(kWidget, 3), At(kMain, 1)}, {kDialog}},
        {"the owner raised over both: each comes over it again, lowest first",
         {At(kDialog, 1), At(kWidget, 2), At(kMain, 3)}, {kWidget, kDialog}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedAgain(c.wanted), c.raised);
    }
}

// A server whose stacking the test sets; a raise of the dialog lands when `lands` says so, and
// comes through the backend's restack, which tells the requests again.
struct Server {
    bool lands = true;
    int dialog = 2;
    std::vector<WindowHandle> raised;
    StackRequests requests{[this] { return std::vector<StackedWindow>{At(kDialog, dialog), At(kWidget, 3), At(kMain, 1)}; },
                           [this](WindowHandle h) {
                               raised.push_back(h);
                               if (lands && h == kDialog) dialog = 4;
                               requests.Asked();
                           }};
};

TEST(StackRequests, ADroppedRaiseIsAskedAgainUntilItLandsAndAManagersOwnOrderIsLeftBe) {
    {
        SCOPED_TRACE("an order that landed asks nothing more");
        Server s;
        s.dialog = 4;
        s.requests.Asked();
        EXPECT_TRUE(kesto::test::MainContextUntil([&] { return !s.requests.Checking(); }));
        EXPECT_TRUE(s.raised.empty());
    }
    {
        SCOPED_TRACE("a dropped raise is asked again, once it lands nothing more");
        Server s;
        s.requests.Asked();
        EXPECT_TRUE(kesto::test::MainContextUntil([&] { return !s.requests.Checking(); }));
        EXPECT_EQ(s.raised, std::vector<WindowHandle>{kDialog});
    }
    {
        SCOPED_TRACE("a manager that keeps its own order is asked a few times, then left be");
        Server s;
        s.lands = false;
        s.requests.Asked();
        EXPECT_TRUE(kesto::test::MainContextUntil([&] { return !s.requests.Checking(); }));
        EXPECT_FALSE(s.raised.empty());
    }
}

}  // namespace
