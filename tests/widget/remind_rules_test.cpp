// The reminder pop-up's decisions as tables: the tab and visibility of ShowTab(-1), the badges,
// the remind-later minutes, the row buttons' statistics, the row order and the placement.

#include "widget/reminder/remind_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace remind {
namespace {

using V = Visibility;
using O = TabOption;

TEST(RemindRules, ShowTabDecidesOneRowPerBranch) {
    struct Case {
        const char* branch;
        TabInputs in;
        TabDecision out;
    };
    const Case cases[] = {
        // 1: nothing at all: the empty page, hidden.
        {"empty", {0, u"0", 0, u"0", true, true}, {kPageEmpty, O::kNone, false, V::kHide}},
        // 2: no to-dos, check-ins left: the check-in tab, shown.
        {"cards only", {0, u"0", 2, u"3", false, true}, {kPageCards, O::kCards, false, V::kShow}},
        // 3: to-dos, no check-ins left: the to-do tab, shown.
        {"todos only", {2, u"2", 1, u"0", false, false}, {kPageTodo, O::kTodo, false, V::kShow}},
        // 4: both: the page of the selected option, redrawn, shown.
        {"both, todo tab", {2, u"2", 1, u"1", true, true}, {kPageTodo, O::kNone, true, V::kShow}},
        {"both, card tab", {2, u"2", 1, u"1", true, false}, {kPageCards, O::kNone, true, V::kShow}},
        // 5: no rows but a stale to-do badge: the to-do tab; hidden with no check-ins left...
        {"stale badge, hidden", {0, u"1", 0, u"0", false, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        {"stale badge, visible", {0, u"1", 0, u"0", true, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        // ...cards whose check-ins are all done...
        {"cards all done", {0, u"0", 3, u"0", true, false}, {kPageTodo, O::kTodo, false, V::kHide}},
        // ...and shown while check-ins are left.
        {"stale badge, cards left", {0, u"1", 1, u"2", false, false}, {kPageTodo, O::kTodo, false, V::kShow}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideTab(c.in), c.out) << c.branch;
    }
}

TEST(RemindRules, BadgesHideAtZeroAndCutLongCounts) {
    EXPECT_EQ(BadgeFor(u"0"), (BadgeLook{false, u"0", u"", false}));
    EXPECT_EQ(BadgeFor(u"7"), (BadgeLook{true, u"7", u"", false}));
    EXPECT_EQ(BadgeFor(u"99"), (BadgeLook{true, u"99", u"", false}));
    EXPECT_EQ(BadgeFor(u"100"), (BadgeLook{true, u"99+", u"100", true}));
}

TEST(RemindRules, LaterMinutesComeFromTheFirstSelectedOption) {
    auto options = [](int selected, std::vector<std::u16string> ids = {u"5", u"15", u"30", u"60", u"120"}) {
        std::vector<LaterOption> out;
        for (size_t i = 0; i < ids.size(); ++i) out.push_back({static_cast<int>(i) == selected, ids[i]});
        return out;
    };
    EXPECT_EQ(PostponeMinutes(options(-1)), 5);
    EXPECT_EQ(PostponeMinutes(options(0)), 5);
    EXPECT_EQ(PostponeMinutes(options(2)), 30);
    EXPECT_EQ(PostponeMinutes(options(4)), 120);
    EXPECT_EQ(PostponeMinutes(options(1, {u"5", u"45", u"30", u"60", u"120"})), 45);
    EXPECT_EQ(PostponeMinutes(options(1, {u"5", u"x", u"30", u"60", u"120"})), 0);
    // Two selected (a skin without a group): the first in the order 0 to 4.
    std::vector<LaterOption> two = options(3);
    two[1].selected = true;
    EXPECT_EQ(PostponeMinutes(two), 15);
}

std::vector<std::string> Ids(const std::vector<Statistic>& stats) {
    std::vector<std::string> out;
    for (const Statistic& s : stats) out.push_back(s.id);
    return out;
}

TEST(RemindRules, RowButtonsRecordTheirOwnStatisticThenTheGeneralOnes) {
    const std::string ticked = "330d49df-deea-46a1-88ea-5538598b8ab1";
    const std::string later = "bc7a98d0-2972-4b50-a819-6d5d32fa44f6";
    struct Case {
        std::u16string button;
        int minutes;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {kButtonComplete, 0, {"961794fc-8755-4bcc-8a19-152199160ab0", ticked}},
        {kButtonNoMore, 0, {"f389548b-e9f7-4ffd-be4c-79b228a09d3a", ticked}},
        {kButtonLater, 5, {"6fae4dd9-1b03-4f9b-83c2-cb32c1fa5ab3", ticked, later}},
        {kButtonLater, 15, {"7c41d660-54ed-4135-81e2-e495f1a70dc0", ticked, later}},
        {kButtonLater, 30, {"b68f60d0-df51-4b9e-84df-554b84a38433", ticked, later}},
        {kButtonLater, 60, {"d1a6ec7f-c309-4b5e-8726-8029b495cf50", ticked, later}},
        {kButtonLater, 120, {"e0c47f1e-64b0-4233-9f6c-5dcd962a4bc4", ticked, later}},
        {kButtonLater, 45, {ticked, later}},
        {u"btn_close", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(RowButtonStatistics(c.button, c.minutes)), c.ids) << c.minutes;
        for (const Statistic& s : RowButtonStatistics(c.button, c.minutes)) {
            EXPECT_TRUE(CountsAsAction(s.id)) << s.id;
        }
    }
    EXPECT_FALSE(CountsAsAction(stat::kCloseWithoutAction.id));
    EXPECT_FALSE(CountsAsAction(stat::kShown.id));
    EXPECT_STREQ(stat::kCloseWithoutAction.id, "8ab649db-244b-43d9-ac05-6fbb465dbd6f");
    EXPECT_TRUE(CountsAsAction(stat::kClockinDone.id));
    EXPECT_TRUE(CountsAsAction(stat::kClockinLog.id));
}

TEST(RemindRules, LaterTimesComeFirst) {
    std::vector<std::u16string> times{u"08:00", u"10:00", u"09:00"};
    std::sort(times.begin(), times.end(), notice_row_before);
    EXPECT_EQ(times, (std::vector<std::u16string>{u"10:00", u"09:00", u"08:00"}));
    EXPECT_FALSE(notice_row_before(u"09:00", u"09:00"));
    EXPECT_TRUE(notice_row_before(u"2023-05-01 10:00", u"2023-05-01 09:00"));
}

TEST(RemindRules, TheCornerPlaceAndTheBottomLeftCornerRule) {
    const platform::Rect work{0, 0, 1920, 1040};
    const platform::Rect window{100, 100, 440, 540};  // 340 x 440
    EXPECT_EQ(CornerPlace(window, 1920, work), (platform::Point{1920 - 340 + 12, 1040 - 440 + 12}));
    struct Case {
        platform::Rect window;
        bool inside;
    };
    const Case cases[] = {
        {{1592, 612, 1932, 1052}, false},  // at the corner: the bottom lies below the work area
        {{100, 100, 440, 540}, true},
        {{0, 600, 340, 1039}, true},       // the last row and column inside
        {{0, 600, 340, 1040}, false},      // the bottom edge counts as outside
        {{1920, 100, 2260, 540}, false},   // the right edge counts as outside
        {{1919, 100, 2259, 540}, true},
        {{-1, 100, 339, 540}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CornerOnScreen(c.window, work), c.inside) << c.window.left << "," << c.window.bottom;
    }
}

TEST(RemindRules, Texts) {
    EXPECT_EQ(SelectAllText(2, 3), u"全选(2/3)");
    EXPECT_EQ(SelectAllText(0, 0), u"全选(0/0)");
    EXPECT_EQ(DateText(2026, 1, 5), u"2026/01/05");
}

}  // namespace
}  // namespace remind
