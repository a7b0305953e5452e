#pragma once
// The main window's decisions that need no window: whether the stored sign-in is usable, what the
// UI thread does with the windows at start, the window's sizes on a given work area, and the
// state of the page's application pop-up. Pure; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace shell {

// The stored user record's sign-in can be used: its "access_token" reads as text, "expiretime"
// as a 64-bit integer and "id" as a 32-bit integer. A record without "access_token" or without
// "expiretime" counts as usable; a record that is not an object does not.
bool SignInUsable(const Json::Value& record);

// What the UI thread does at start.
struct StartDecision {
    bool post_switch_to_main = false;     // the main window gets a copy of the user record
    bool show_main = false;               // otherwise the main window stays hidden
    bool show_login = false;              // the login window is shown with focus
    bool clear_started_with_windows = false;
    bool operator==(const StartDecision&) const = default;
};
StartDecision DecideStart(bool sign_in_usable, bool started_with_windows, const std::string& autorun_tray);

struct WindowSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const WindowSize&) const = default;
};
inline constexpr int32_t kMainFormMinWidth = 1275;
inline constexpr int32_t kMainFormMinHeight = 813;

// The initial size on a work area of `work` (relative to its monitor): {0, 0} when the skin's size
// stays. `dpi_percent` scales the result unless it is 100 or `dpi_scaling` is off.
WindowSize InitialSize(WindowSize work, bool dpi_scaling, int32_t dpi_percent);
// The minimum tracking size on the work area, from the one the skin left (`skin_min`).
WindowSize MinTrackSize(WindowSize work, WindowSize skin_min);

struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ScreenRect&) const = default;
};
// The area of the application pop-up on screen, from the window's rectangle and the button's
// (window coordinates): the cursor inside it keeps the pop-up open.
ScreenRect QrPopupArea(const ScreenRect& window, const ScreenRect& button);

// Where the main window starts: its size `size` grown to the minimum tracking size it will be
// held to anyway, no larger than the work area, centred in the work area `work`.
ScreenRect PlaceInWorkArea(WindowSize size, WindowSize min_track, const ScreenRect& work);

// Every open or close of the page's application pop-up counts one; odd means open. The caller
// holds the pop-up lock around each use.
class QrPopupCounter {
public:
    bool open() const { return (count_ & 1) != 0; }
    int32_t count() const { return count_; }
    // The pointer reached the button: true when the pop-up was closed and is now opened.
    bool Enter();
    // A click on the button: the same rule as Enter.
    bool Click() { return Enter(); }
    // The pointer left the button, now at (x, y) on screen: true when the pop-up was open and
    // the pointer is outside `area`, and so it is now closed.
    bool Leave(const ScreenRect& area, int32_t x, int32_t y);
    // True when the pop-up was open and is now closed.
    bool Close();

private:
    int32_t count_ = 0;
};

// ---- the hub's and the page helpers' decisions

// The x positions of the divider lines in a window `width` wide, from the layout the page gave
// ("xutils_showline"): {"left": x} counts x, {"right": r} counts width - r - 1, other elements
// are skipped. A layout that is not an array, or one that cannot be read (an element that is not
// an object, a position that is not a number), gives none.
std::vector<int32_t> LinePositions(const Json::Value& lines, int32_t width);

// What the skin's three placeholders and three lines become for `xs`.
struct LineLayout {
    std::array<int32_t, 3> width{};          // -1: the width is left as it is
    std::array<bool, 3> placeholder_shown{};
    std::array<bool, 3> line_shown{};
    bool operator==(const LineLayout&) const = default;
};
LineLayout LayoutLines(const std::vector<int32_t>& xs, int32_t width);

// The view a command line asks for: "note" when it holds "-note", else "todo" for "-todo", else "".
std::string RedirectView(const std::string& command_line);

// A clipping from the browser extension (UTF-8 JSON).
struct ExtensionNote {
    bool parsed = false;       // false: empty, not JSON, or nested deeper than the reader allows
    bool has_message = false;  // an object with a "message" that reads as text
    std::string message;
};
ExtensionNote ParseExtensionPayload(const std::string& payload);

// The text of a WM_COPYDATA record: its bytes up to the first zero.
std::string CopyDataText(const std::string& bytes);

// Whether a user record from the page marks the user as signed in: an object whose "user_id" is
// an integer other than -100. Any other record leaves the flag as it is.
bool SignsIn(const Json::Value& user_record);

// UM_TASK_NOTICE_CLEAR: what happens for `reason` with or without the reminder pop-up.
struct NoticeClear {
    bool remove_from_popup = false;
    bool call_page = false;
    bool operator==(const NoticeClear&) const = default;
};
NoticeClear DecideNoticeClear(int64_t reason, bool popup_exists);

// The header's buttons between its first button and the window's own buttons, left to right,
// that show in `room` pixels: each takes its width and `gap`. When they do not all fit, the
// ones nearest the middle give way first, so that both ends of the header stay.
std::vector<bool> HeaderMiddleShown(int32_t room, const std::vector<int32_t>& widths, int32_t gap);

// The desktop widget after a switch to the main view, by the setting `show_deskwidget`.
inline bool DeskWidgetShownAfterSwitch(const std::string& show_deskwidget) {
    return !show_deskwidget.empty() && show_deskwidget != "0";
}

}  // namespace shell
