#pragma once
// The login windows' rules that need no window: where a QQ/WeChat window goes, the first-run
// guide's steps and keys, and whether a user's first run shows the guide.

#include <cstdint>
#include <string>

#include <json/value.h>

#include "platform/window/window_defs.h"

namespace login {

// A window rectangle in screen coordinates.
using WindowRect = platform::Rect;

// Where a window goes: its top-left corner and its size.
struct Placement {
    platform::Point origin;
    platform::Size size;
    bool operator==(const Placement&) const = default;
};

// The QQ/WeChat window's frame stands this much taller than its page.
inline constexpr int32_t kQQWechatFrameExtra = 68;

// A window `width` wide whose page is `height` high, centred over `over`; a position of 0 or less
// becomes 0, so that the window never starts off the screen's top-left edge.
Placement PlaceQQWechatWindow(const WindowRect& over, int32_t width, int32_t height);

// The first-run guide's pages are indices 0 to 7 of its tab box; the step is process-wide.
inline constexpr int32_t kGuidePages = 8;

class GuideSteps {
public:
    // The index last selected by an advance (0 before the first).
    static int32_t Current();
    // A guide window went away: the next guide starts at the first page.
    static void Reset();

    struct Advance {
        int32_t select = 0;  // the page to select (past the last one: nothing changes)
        bool close = false;  // the guide closes
    };
    static Advance Next();
};

enum class GuideKey { kClose, kAdvance, kNothing };
// Esc closes, Tab advances, every other key does nothing.
GuideKey GuideKeyAction(uint32_t virtual_key);

// Whether signing in as `user_id` shows the guide: a named user whose record's "first_login"
// (read as text; a member of another type counts as absent) is not "0", or the signed-out user
// "-100" whose folder did not exist before.
bool ShouldShowGuide(const std::string& user_id, const Json::Value& user_record, bool folder_existed);

}  // namespace login
