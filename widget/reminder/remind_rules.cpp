/*
 * Works out what the reminder pop-up should do from values the caller has already read off its
 * controls: counts and badge texts go in, and a page, a look, a list of statistics or a position
 * comes out. Nothing here touches a control, so the caller has to apply the results itself. The
 * functions meet only through their values. The minutes from PostponeMinutes are what
 * RowButtonStatistics looks up, and the counts that BadgeFor formats are compared as text with "0"
 * in DecideTab.
 */
#include "widget/reminder/remind_rules.h"

#include <algorithm>
#include <cstdio>

namespace remind {

namespace stat {
const Statistic kShown{"9c481633-76b9-4480-8536-4ebd01772697", "提醒弹窗弹出"};
const Statistic kCloseWithoutAction{"8ab649db-244b-43d9-ac05-6fbb465dbd6f",
                                    "在消息弹窗列表弹出后直接点击“右上角关闭”"};
const Statistic kComplete{"961794fc-8755-4bcc-8a19-152199160ab0", "在消息弹窗列表勾选待办后点击“已完成待办”"};
const Statistic kNoMoreNotice{"f389548b-e9f7-4ffd-be4c-79b228a09d3a", "在消息弹窗列表勾选待办后点击“不再提醒”"};
const Statistic kTicked{"330d49df-deea-46a1-88ea-5538598b8ab1", "在消息弹窗列表勾选待办"};
const Statistic kLater{"bc7a98d0-2972-4b50-a819-6d5d32fa44f6", "在消息弹窗列表勾选待办后点击“稍后提醒”"};
const Statistic kClockinLog{"f017a0f5-0091-4339-8f51-ec171c644814", "在消息弹窗列表点击“打卡日志”"};
const Statistic kClockinDone{"c745659c-50f5-4ea4-8b66-1f7fcc403b32", "在消息弹窗列表点击完成“打卡"};
}  // namespace stat

namespace {

struct LaterStatistic {
    int minutes;
    Statistic statistic;
};
const LaterStatistic kLaterByMinutes[] = {
    {5, {"6fae4dd9-1b03-4f9b-83c2-cb32c1fa5ab3", "在消息弹窗列表勾选待办后点击“5分钟后”"}},
    {15, {"7c41d660-54ed-4135-81e2-e495f1a70dc0", "在消息弹窗列表勾选待办后点击“15分钟后”"}},
    {30, {"b68f60d0-df51-4b9e-84df-554b84a38433", "在消息弹窗列表勾选待办后点击“30分钟后”"}},
    {60, {"d1a6ec7f-c309-4b5e-8726-8029b495cf50", "在消息弹窗列表勾选待办后点击“1小时后”"}},
    {120, {"e0c47f1e-64b0-4233-9f6c-5dcd962a4bc4", "在消息弹窗列表勾选待办后点击“2小时后”"}},
};

// The C library's wide integer reading: blanks, a sign, digits; 0 without digits.
int ReadDecimal(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Clamped inside the loop, so a long digit string cannot overflow: "99999999999" gives
        // 2147483647, and with a minus sign -2147483648.
        if (value > 0x7FFFFFFFLL) return negative ? -0x7FFFFFFF - 1 : 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

TabDecision DecideTab(const TabInputs& in) {
    const bool no_rows = in.rows == 0;
    const bool todo_zero = in.todo_badge == u"0";
    const bool cards_zero = in.card_badge == u"0";
    TabDecision out;
    // Looks at the number of cards, not their badge: finished cards can leave the badge at "0"
    // while they are still listed.
    if (no_rows && todo_zero && in.cards == 0) {
        out.page = kPageEmpty;
        out.visibility = Visibility::kHide;
        return out;
    }
    bool todo_selected = in.todo_selected;
    if (no_rows && todo_zero && !cards_zero) {
        out.page = kPageCards;
        out.select = TabOption::kCards;
        todo_selected = false;
    } else if (!no_rows && cards_zero) {
        out.page = kPageTodo;
        out.select = TabOption::kTodo;
        todo_selected = true;
    } else if (!no_rows && !cards_zero) {
        out.page = in.todo_selected ? kPageTodo : kPageCards;
        out.redraw = true;
    } else {
        // Left over: no rows, with either a to-do badge other than "0" or cards whose badge is
        // "0".
        out.page = kPageTodo;
        out.select = TabOption::kTodo;
        todo_selected = true;
    }
    const bool hide = no_rows && cards_zero && (!in.visible || todo_selected);
    out.visibility = hide ? Visibility::kHide : Visibility::kShow;
    return out;
}

BadgeLook BadgeFor(const std::u16string& count) {
    BadgeLook look;
    look.visible = count != u"0";
    // Counts characters, not the value: "99" is shown as it is, "100" becomes "99+" with "100" as
    // its tooltip.
    if (count.size() >= 3) {
        look.text = u"99+";
        look.tooltip = count;
        look.mouse = true;
    } else {
        look.text = count;
    }
    return look;
}

int PostponeMinutes(const std::vector<LaterOption>& options) {
    for (const LaterOption& option : options) {
        // A selected option whose data id has no digits gives 0, not the fallback 5.
        if (option.selected) return ReadDecimal(option.data_id);
    }
    return 5;
}

std::vector<Statistic> RowButtonStatistics(const std::u16string& button, int minutes) {
    std::vector<Statistic> out;
    if (button == kButtonComplete) {
        out = {stat::kComplete, stat::kTicked};
    } else if (button == kButtonNoMore) {
        out = {stat::kNoMoreNotice, stat::kTicked};
    } else if (button == kButtonLater) {
        for (const LaterStatistic& later : kLaterByMinutes) {
            if (later.minutes == minutes) out.push_back(later.statistic);
        }
        out.push_back(stat::kTicked);
        out.push_back(stat::kLater);
    }
    return out;
}

bool CountsAsAction(const std::string& stat_id) {
    return stat_id != stat::kCloseWithoutAction.id && stat_id != stat::kShown.id;
}

// Compares text, so times need one fixed width: "9:00" sorts ahead of "10:00". It is strict, as
// the sorted search in PlaceRow requires.
bool notice_row_before(const std::u16string& a_time, const std::u16string& b_time) { return a_time > b_time; }

platform::Point CornerPlace(const platform::Rect& window, const platform::Rect& work_area) {
    // In a work area of 1920 by 1040 a 400 by 300 window goes to (1520, 740). One wider or taller
    // than the area keeps its left or top edge inside and runs over the opposite side.
    return platform::Point{std::max(work_area.left, work_area.right - window.width()),
                           std::max(work_area.top, work_area.bottom - window.height())};
}

bool CornerOnScreen(const platform::Rect& window, const platform::Rect& work_area) {
    // A window that fits and was just put in place by CornerPlace has its bottom on the excluded
    // edge, so this is false for it and the caller places it again at the same spot.
    return work_area.Contains(platform::Point{window.left, window.bottom});
}

std::u16string SelectAllText(int ticked, int rows) {
    std::u16string out = u"全选(";
    for (char c : std::to_string(ticked)) out.push_back(static_cast<char16_t>(c));
    out.push_back(u'/');
    for (char c : std::to_string(rows)) out.push_back(static_cast<char16_t>(c));
    out.push_back(u')');
    return out;
}

std::u16string DateText(int year, int month, int day) {
    // Three ints of at most 11 characters, two slashes and the end mark need 36, so no value is
    // cut off.
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

}  // namespace remind
