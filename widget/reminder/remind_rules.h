#pragma once
// The reminder pop-up's decisions as plain functions of its state: which page and tab to show
// and whether to show or hide, how a count badge looks, the minutes of "remind later", the
// statistics a row button records, the order of the notice rows and where the window goes.
//
// Thread: any (no state).

#include <string>
#include <vector>

#include "platform/window/window_defs.h"

namespace remind {

// Pages of "tab_show".
inline constexpr int kPageTodo = 0;
inline constexpr int kPageCards = 1;
inline constexpr int kPageEmpty = 2;

// The state ShowTab(-1) decides from.
struct TabInputs {
    int rows = 0;                  // T: to-do rows
    std::u16string todo_badge;     // D
    int cards = 0;                 // C
    std::u16string card_badge;     // K
    bool visible = false;          // the window
    bool todo_selected = false;    // "pt_todo"
};

enum class TabOption { kNone, kTodo, kCards };
enum class Visibility { kShow, kHide };

struct TabDecision {
    int page = -1;                       // the page to select; -1 keeps the current one
    TabOption select = TabOption::kNone; // the option selected without events
    bool redraw = false;                 // the tab box is redrawn
    Visibility visibility = Visibility::kShow;
    bool operator==(const TabDecision&) const = default;
};

TabDecision DecideTab(const TabInputs& in);

// A count badge: hidden at "0"; three or more characters show "99+" with the full text as
// tooltip and take the mouse so the tooltip can appear.
struct BadgeLook {
    bool visible = false;
    std::u16string text;
    std::u16string tooltip;
    bool mouse = false;
    bool operator==(const BadgeLook&) const = default;
};
BadgeLook BadgeFor(const std::u16string& count);

// One remind-later option as the window sees it.
struct LaterOption {
    bool selected = false;
    std::u16string data_id;
};
// The data id of the first selected option read as a decimal integer; 5 when none is selected.
int PostponeMinutes(const std::vector<LaterOption>& options);

struct Statistic {
    const char* id;
    const char* memo;
};

namespace stat {
extern const Statistic kShown;
extern const Statistic kCloseWithoutAction;
extern const Statistic kComplete;
extern const Statistic kNoMoreNotice;
extern const Statistic kTicked;
extern const Statistic kLater;
extern const Statistic kClockinLog;
extern const Statistic kClockinDone;
}  // namespace stat

// The row buttons by their element names.
inline constexpr char16_t kButtonComplete[] = u"btn_complete";
inline constexpr char16_t kButtonLater[] = u"btn_set_later";
inline constexpr char16_t kButtonNoMore[] = u"btn_no_more_notice";

// What a row button records with ticked rows, in order: its own statistic (for "remind later"
// the one of its minutes, only for 5, 15, 30, 60 and 120), then the ticked one, then for
// "remind later" the general later one. Empty for any other name.
std::vector<Statistic> RowButtonStatistics(const std::u16string& button, int minutes);

// Every statistic but the close without action and the pop-up being shown counts as an action.
bool CountsAsAction(const std::string& stat_id);

// Rows with the greater time text (code units) come first.
bool notice_row_before(const std::u16string& a_time, const std::u16string& b_time);

// The window's place at the corner: the bottom right corner of the work area, the whole window
// inside it (the window has no shadow margin that could hang beyond the edges).
platform::Point CornerPlace(const platform::Rect& window, const platform::Rect& work_area);
// Whether the window's bottom-left corner lies in the work area, whose right and bottom edges
// count as outside.
bool CornerOnScreen(const platform::Rect& window, const platform::Rect& work_area);

// "全选(ticked/rows)".
std::u16string SelectAllText(int ticked, int rows);
// Four-digit year, month and day joined by "/".
std::u16string DateText(int year, int month, int day);

}  // namespace remind
