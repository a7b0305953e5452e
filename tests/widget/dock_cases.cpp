// Cases of widget_test without a window: the docking geometry against a recording host, the
// texts, and the wait that keeps the windows responsive.

#include "widget/dock.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/reader.h>

#include "base/message_pump_glib.h"
#include "widget/pump.h"
#include "widget/widget_texts.h"

namespace desk_widget {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

class FakeHost : public DockHost {
public:
    Rect WindowRect() override { return rect; }
    Size ScreenSize() override { return screen; }
    Rect WorkArea() override { return work; }
    Point CursorPos() override { return cursor; }
    bool WidgetUnderCursor() override { return under_cursor; }
    void MoveTo(int32_t x, int32_t y, bool) override {
        moves.push_back({x, y});
        if (frozen) return;
        rect = Rect{x, y, x + rect.width(), y + rect.height()};
    }
    void Wait(int32_t ms, bool pump) override {
        waits.push_back(pump ? ms : -ms);
        if (on_wait) on_wait();
    }
    bool Locked() override { return locked; }
    bool Topmost() override { return topmost; }
    void SetTopmost(bool on) override {
        topmost = on;
        topmost_log += on ? "T" : "N";
    }
    Rect CaptionRect() override { return caption; }
    void SetCaptionRect(const Rect& r) override { caption = r; }
    int32_t DpiPercent() override { return dpi; }
    void SetHandleVisible(const std::u16string& name, bool visible) override { shown[name] = visible; }

    bool Visible(const std::u16string& name) const {
        auto it = shown.find(name);
        return it != shown.end() && it->second;
    }

    Rect rect{100, 100, 520, 700};
    Size screen{1920, 1080};
    Rect work{0, 0, 1920, 1040};
    Point cursor{-500, -500};
    bool under_cursor = false;
    bool locked = false;
    bool topmost = false;
    bool frozen = false;
    Rect caption{0, 0, 0, 100};
    int32_t dpi = 100;
    std::map<std::u16string, bool> shown;
    std::vector<Point> moves;
    std::vector<int32_t> waits;  // negative: a blocking sleep
    std::string topmost_log;
    std::function<void()> on_wait;
};

Rect At(int32_t left, int32_t top, int32_t width = 420, int32_t height = 600) {
    return Rect{left, top, left + width, top + height};
}

TEST(WidgetTexts, ClockTable) {
    const struct {
        int year, mon, mday, wday, hour, min;
        const char* date;
        const char* time;
    } rows[] = {
        {2024, 3, 5, 2, 9, 7, "2024年03月05日 周二", "09:07"},
        {2024, 3, 10, 0, 23, 59, "2024年03月10日 周日", "23:59"},
        {2024, 3, 16, 6, 0, 0, "2024年03月16日 周六", "00:00"},
        {987, 12, 31, 1, 12, 5, " 987年12月31日 周一", "12:05"},
    };
    for (const auto& r : rows) {
        std::tm tm{};
        tm.tm_year = r.year - 1900;
        tm.tm_mon = r.mon - 1;
        tm.tm_mday = r.mday;
        tm.tm_wday = r.wday;
        tm.tm_hour = r.hour;
        tm.tm_min = r.min;
        const ClockTexts texts = FormatClock(tm);
        EXPECT_EQ(texts.date, r.date);
        EXPECT_EQ(texts.time, r.time);
    }
}

TEST(WidgetTexts, BadgeTable) {
    auto parse = [](const char* text) {
        Json::Value v;
        Json::Reader().parse(text, v);
        return v;
    };
    struct Row {
        const char* record;
        bool signed_in;
        const char* name;
        std::optional<std::string> type_text;
        bool type_visible;
        std::optional<std::string> avatar;
    };
    const Row rows[] = {
        {R"({"user_id":-100})", false, "登录/注册", "", false, "ex/avatar_not_login.png"},
        {R"({"id":7,"nickname":"小明"})", true, "小明", "普通用户", true, "ex/avatar_logined.png"},
        {R"({"id":7,"mobile":"13800000000"})", true, "13800000000", "普通用户", true, "ex/avatar_logined.png"},
        {R"({"id":7,"nickname":"","mobile":"139"})", true, "139", "普通用户", true, "ex/avatar_logined.png"},
        {R"({"id":7})", false, "登录/注册", std::nullopt, false, std::nullopt},
        {R"({"id":7,"nickname":5,"mobile":["x"]})", false, "登录/注册", std::nullopt, false, std::nullopt},
        {R"({"id":7,"nickname":{"a":1},"mobile":"150"})", true, "150", "普通用户", true, "ex/avatar_logined.png"},
        {R"([1,2])", false, "登录/注册", "", false, "ex/avatar_not_login.png"},
    };
    for (const Row& r : rows) {
        const Badge b = BadgeFor(parse(r.record));
        EXPECT_EQ(b.signed_in, r.signed_in) << r.record;
        EXPECT_EQ(b.name, r.name) << r.record;
        EXPECT_EQ(b.type_text, r.type_text) << r.record;
        EXPECT_EQ(b.type_visible, r.type_visible) << r.record;
        EXPECT_EQ(b.avatar, r.avatar) << r.record;
    }
}

TEST(WidgetTexts, OnlyOneCountsAsLocked) {
    EXPECT_TRUE(IsLockedValue("1"));
    for (const std::string& v : std::vector<std::string>{"", "2", "0", " 1", "1 ", std::string(1 << 20, '1')}) EXPECT_FALSE(IsLockedValue(v));
}

TEST(Dock, EdgeTable) {
    const struct {
        Rect rect;
        int32_t edge;
    } rows[] = {
        {At(5, 300), kEdgeLeft},   {At(6, 300), kEdgeNone},      {At(-200, 300), kEdgeLeft},
        {At(3, 5), kEdgeTop},      {At(600, 0), kEdgeTop},       {At(1500, -40), kEdgeTop},
        {At(1495, 300), kEdgeRight}, {At(1494, 300), kEdgeNone}, {At(1800, 300), kEdgeRight},
        {At(600, 6), kEdgeNone},
    };
    for (const auto& r : rows) EXPECT_EQ(GetDockEdge(r.rect, 1920), r.edge) << r.rect.left << "," << r.rect.top;
}

TEST(Dock, SlideOutLeftStepsAndClamps) {
    FakeHost host;
    host.rect = At(-380, 300);  // right = 40
    Dock dock(host);
    dock.SlideOut(kEdgeLeft);
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(host.moves[0], (Point{-387, 300}));
    EXPECT_EQ(host.rect.right, 33);
    EXPECT_TRUE(host.Visible(u"h_right"));
    EXPECT_TRUE(host.Visible(u"bnt_right"));
    EXPECT_EQ(host.waits, (std::vector<int32_t>{-10}));  // a blocking 10 ms pause per step
    EXPECT_EQ(dock.dock_edge(), kEdgeLeft);
    EXPECT_TRUE(host.topmost);
    EXPECT_FALSE(dock.sliding());
    EXPECT_EQ(host.caption, (Rect{0, 0, 0, 100}));

    // From further in: steps of 30 until right reaches 33; below the screen it comes up to H - 41.
    FakeHost low;
    low.rect = At(2, 700);  // bottom 1300 > 1080
    low.dpi = 150;
    Dock dock2(low);
    dock2.SlideOut(kEdgeLeft);
    EXPECT_EQ(low.rect.right, 33);
    EXPECT_EQ(low.rect.bottom, 1080 - 41);
    for (size_t i = 0; i + 2 < low.moves.size(); ++i) EXPECT_EQ(low.moves[i].x - (i ? low.moves[i - 1].x : 2), -30);
    EXPECT_EQ(low.caption, (Rect{0, 0, 0, 150}));
}

TEST(Dock, SlideOutRightAndTop) {
    FakeHost right;
    right.rect = At(1500, 300);
    Dock dock(right);
    dock.SlideOut(kEdgeRight);
    EXPECT_EQ(right.rect.left, 1920 - 33);
    EXPECT_TRUE(right.Visible(u"h_left"));
    EXPECT_TRUE(right.Visible(u"bnt_left"));

    const struct {
        int32_t left;
        int32_t want_left;
    } tops[] = {
        {1920 - 420 + 141, 1500},  // 141 beyond the right edge: more than a third of 420
        {1920 - 420 + 140, 1640},  // exactly a third: stays
        {-141, 0},                 // more than a third beyond the left edge
        {-140, -140},
    };
    for (const auto& t : tops) {
        FakeHost host;
        host.rect = At(t.left, 2);
        Dock d(host);
        d.SlideOut(kEdgeTop);
        EXPECT_EQ(host.rect.left, t.want_left) << t.left;
        EXPECT_EQ(host.rect.bottom, 33) << t.left;
        EXPECT_TRUE(host.Visible(u"h_top"));
        EXPECT_TRUE(host.Visible(u"bnt_top"));
        // The top slide keeps the windows responsive between its steps.
        ASSERT_FALSE(host.waits.empty());
        EXPECT_EQ(host.waits.front(), 10);
    }
}

TEST(Dock, LockedOrSlidingDoesNothing) {
    FakeHost host;
    host.rect = At(0, 300);
    host.locked = true;
    Dock dock(host);
    dock.SlideOut(kEdgeLeft);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(dock.dock_edge(), kEdgeNone);

    // A slide requested from inside a running one (a nested wait) is ignored.
    FakeHost busy;
    busy.rect = At(0, 300);
    Dock dock2(busy);
    int nested_moves = -1;
    busy.on_wait = [&] {
        if (nested_moves >= 0) return;
        const size_t before = busy.moves.size();
        dock2.SlideOut(kEdgeTop);
        dock2.SlideBack(kEdgeLeft);
        nested_moves = static_cast<int>(busy.moves.size() - before);
    };
    dock2.SlideOut(kEdgeLeft);
    EXPECT_EQ(nested_moves, 0);
    EXPECT_EQ(busy.rect.right, 33);
}

TEST(Dock, SlideBackThreeEdges) {
    FakeHost left;
    left.rect = At(-387, 300);
    left.shown = {{u"h_right", true}, {u"bnt_right", true}};
    Dock dock(left);
    dock.SlideBack(kEdgeLeft);
    EXPECT_EQ(left.rect.left, 0);
    EXPECT_EQ(left.moves.front(), (Point{-357, 300}));
    EXPECT_FALSE(left.Visible(u"h_right"));
    EXPECT_EQ(left.topmost_log, "TN");
    for (int32_t w : left.waits) EXPECT_EQ(w, 2);

    FakeHost right;
    right.rect = At(1887, 300);
    Dock dock2(right);
    dock2.SlideBack(kEdgeRight);
    EXPECT_EQ(right.rect.right, 1920);
    EXPECT_EQ(right.moves.front(), (Point{1857, 300}));

    FakeHost top;
    top.rect = At(500, -567);
    Dock dock3(top);
    dock3.SlideBack(kEdgeTop);
    EXPECT_EQ(top.rect.top, 0);
    EXPECT_EQ(top.moves.size(), 19u);  // 18 steps of 30, then the last 27

    FakeHost locked;
    locked.rect = At(-387, 300);
    locked.locked = true;
    Dock dock4(locked);
    dock4.SlideBack(kEdgeLeft);
    EXPECT_EQ(locked.rect.left, 0);
    EXPECT_EQ(locked.topmost_log, "");
}

TEST(Dock, WatchEdge) {
    FakeHost host;
    host.rect = At(3, 300);
    Dock dock(host);
    dock.WatchEdge();  // pointer elsewhere: out to the left
    EXPECT_EQ(host.rect.right, 33);
    EXPECT_TRUE(host.Visible(u"h_right"));

    // Pointer over the docked strip: raised, not moved.
    host.moves.clear();
    host.topmost = false;
    host.cursor = {10, 400};
    host.under_cursor = true;
    dock.WatchEdge();
    EXPECT_TRUE(host.moves.empty());
    EXPECT_TRUE(host.topmost);

    // Away from every edge while topmost: handles hidden and the topmost state dropped.
    FakeHost free;
    free.rect = At(600, 300);
    free.topmost = true;
    free.cursor = {700, 400};
    free.shown[u"h_top"] = true;
    Dock dock2(free);
    dock2.WatchEdge();
    EXPECT_EQ(free.topmost_log, "TN");
    EXPECT_FALSE(free.Visible(u"h_top"));

    // The pointer resting on an undocked widget: made topmost once, then left alone tick after
    // tick (each change of the state raises the window over the reminder pop-up).
    free.topmost_log.clear();
    free.under_cursor = true;
    for (int tick = 0; tick < 5; ++tick) dock2.WatchEdge();
    EXPECT_EQ(free.topmost_log, "T");
    EXPECT_TRUE(free.topmost);
    // The pointer gone: the state is dropped once.
    free.cursor = {2000, 2000};
    free.under_cursor = false;
    free.topmost_log.clear();
    dock2.WatchEdge();
    dock2.WatchEdge();
    EXPECT_EQ(free.topmost_log, "TN");
}

// The first position: inside the work area, clear of the reminder pop-up's corner (the
// pop-up's own place is the work area's bottom right corner), on every screen from 1024x768 up,
// with and without a taskbar.
TEST(Dock, FirstPositionStaysInsideTheWorkAreaAndClearOfTheReminder) {
    struct Screen {
        Size size;
        Rect work;
    };
    for (const Screen& sc : std::vector<Screen>{{{1024, 768}, {0, 0, 1024, 768}},
                                                {{1024, 768}, {0, 0, 1024, 728}},
                                                {{1280, 1024}, {0, 0, 1280, 1024}},
                                                {{1366, 768}, {0, 0, 1366, 768}},
                                                {{1366, 768}, {0, 0, 1366, 728}},
                                                {{1366, 768}, {0, 27, 1366, 768}},
                                                {{1920, 1080}, {0, 0, 1920, 1080}},
                                                {{1920, 1080}, {0, 0, 1920, 1040}},
                                                {{2560, 1440}, {0, 0, 2560, 1400}},
                                                {{1280, 1024}, {0, 0, 1280, 768}},
                                                {{1280, 1024}, {0, 256, 1280, 1024}}}) {
        const Point at = InitialPosition(At(0, 0), sc.size, sc.work);
        const Rect widget = At(at.x, at.y);
        const Rect corner{sc.work.right - kReminderCorner.cx, sc.work.bottom - kReminderCorner.cy, sc.work.right,
                          sc.work.bottom};
        SCOPED_TRACE(std::to_string(sc.size.cx) + "x" + std::to_string(sc.size.cy) + " work bottom " +
                     std::to_string(sc.work.bottom));
        EXPECT_GE(widget.left, sc.work.left);
        EXPECT_GE(widget.top, sc.work.top);
        EXPECT_LE(widget.right, sc.work.right);
        EXPECT_LE(widget.bottom, sc.work.bottom);
        EXPECT_EQ(GetDockEdge(widget, sc.size.cx), kEdgeNone);  // not slid away at the first edge watch
        const bool apart = widget.right + kCornerGap <= corner.left || widget.bottom + kCornerGap <= corner.top;
        EXPECT_TRUE(apart) << widget.left << "," << widget.top;
    }
    // Where nothing is in the way the place is 100 px from the right edge and 200 from the top.
    EXPECT_EQ(InitialPosition(At(0, 0, 420, 200), {1920, 1080}, {0, 0, 1920, 1080}), (Point{1400, 200}));
    // The bottom bar of a 600 px widget on a 768 px screen: 200 would put it 32 px below.
    EXPECT_EQ(InitialPosition(At(0, 0), {1024, 768}, {0, 0, 1024, 768}).y, 168);
    // A work area whose bottom is above the usual place: inside it, yet not docked at the top.
    EXPECT_EQ(InitialPosition(At(0, 0), {1280, 1024}, {0, 0, 1280, 768}).y, kEdgeTolerance + 1);
    // A window larger than the work area keeps its top left corner inside.
    EXPECT_EQ(InitialPosition(At(0, 0, 2000, 1200), {1024, 768}, {0, 0, 1024, 768}), (Point{0, 0}));
}

TEST(Dock, KeepOnScreenPlaceAndScreenChanges) {
    FakeHost host;
    host.rect = At(500, 1040 - 60);
    Dock dock(host);
    dock.KeepOnScreen(false);
    EXPECT_EQ(host.rect.top, 1040 - 108);
    host.rect = At(500, 1040 - 61);
    host.moves.clear();
    dock.KeepOnScreen(false);
    EXPECT_TRUE(host.moves.empty());  // nothing to change: no move
    host.rect = At(2500, 300);
    host.shown[u"h_left"] = true;
    dock.KeepOnScreen(true);
    EXPECT_EQ(host.rect.left, 1920);
    EXPECT_FALSE(host.Visible(u"h_left"));

    FakeHost place;
    Dock dock2(place);
    dock2.PlaceInitially();
    // 100 px from the right and 160 from the top would cover the reminder's corner: to its left.
    EXPECT_EQ(place.rect.left, 1920 - 340 - kCornerGap - 420);
    EXPECT_EQ(place.rect.top, 1040 - 1080 + 200);
    EXPECT_EQ(dock2.stored_screen(), (Size{1920, 1080}));

    EXPECT_FALSE(dock2.ScreenSizeChanged());
    place.screen = {0, 0};
    EXPECT_FALSE(dock2.ScreenSizeChanged());
    place.screen = {1280, 1024};
    EXPECT_TRUE(dock2.ScreenSizeChanged());
    EXPECT_FALSE(dock2.ScreenSizeChanged());
    Dock fresh(place);  // nothing stored yet
    EXPECT_FALSE(fresh.ScreenSizeChanged());
}

TEST(Dock, DegenerateScreensAndClampingManagersEnd) {
    for (const Size screen : {Size{0, 0}, Size{1, 1}}) {
        for (int32_t edge : {kEdgeLeft, kEdgeRight, kEdgeTop}) {
            FakeHost host;
            host.screen = screen;
            host.work = Rect{0, 0, 5000, 5000};  // beyond the screen
            host.rect = At(-30000, -30000);
            Dock dock(host);
            dock.SlideOut(edge);
            dock.SlideBack(edge);
            dock.KeepOnScreen(true);
            dock.WatchEdge();
            EXPECT_FALSE(dock.sliding());
        }
    }
    // A window manager that refuses every move: each loop stops after its first step.
    for (int32_t edge : {kEdgeLeft, kEdgeRight, kEdgeTop}) {
        FakeHost host;
        host.frozen = true;
        host.rect = At(edge == kEdgeRight ? 1600 : 0, edge == kEdgeTop ? 0 : 300);
        Dock dock(host);
        dock.SlideOut(edge);
        EXPECT_LE(host.moves.size(), 4u) << edge;
        host.rect = At(-300, -300);
        host.moves.clear();
        dock.SlideBack(edge == kEdgeRight ? kEdgeLeft : edge);
        EXPECT_LE(host.moves.size(), 2u) << edge;
    }
}

}  // namespace
}  // namespace desk_widget

namespace desk_widget {
namespace {

TEST(PumpMessagesFor, DispatchesTheContextAndEndsOnAQuitMessage) {
    bool ran = false;
    g_idle_add(
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ran);
    PumpMessagesFor(20);
    EXPECT_TRUE(ran);
    // A pending quit ends even a long wait at once (it would otherwise outlast the test's limit).
    vbase::WinUIMessagePump::PostQuitMessage(0);
    PumpMessagesFor(10u * 60 * 1000);
    vbase::WinUIMessagePump::ClearQuitMessage();
}

}  // namespace
}  // namespace desk_widget
