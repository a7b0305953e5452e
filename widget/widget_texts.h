#pragma once
// The desktop widget's texts that need no window: the clock and the user badge.

#include <ctime>
#include <optional>
#include <string>

#include <json/value.h>

namespace desk_widget {

struct ClockTexts {
    std::string date;  // "2024年03月05日 周二"
    std::string time;  // "09:07"
};
// From a local broken-down time.
ClockTexts FormatClock(const std::tm& local);

// What the badge shows for a user record.
struct Badge {
    bool signed_in = false;   // a name is shown instead of the login button
    std::string name;         // the nickname label's text
    std::optional<std::string> type_text;  // a new user-type text; none keeps the current one
    bool type_visible = false;
    std::optional<std::string> avatar;  // a new avatar picture; none keeps the current one
};
inline constexpr const char* kLoginText = "登录/注册";
inline constexpr const char* kUserTypeText = "普通用户";
inline constexpr const char* kAvatarNotLogin = "ex/avatar_not_login.png";
inline constexpr const char* kAvatarLogined = "ex/avatar_logined.png";

Badge BadgeFor(const Json::Value& record);

// The setting "locked" holds exactly "1" for a locked widget.
inline bool IsLockedValue(const std::string& value) { return value == "1"; }

}  // namespace desk_widget
