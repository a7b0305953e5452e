/*
 * Turns a broken-down time and a JSON user record into the strings and flags the widget displays,
 * without touching a window.
 */
#include "widget/widget_texts.h"

#include <cstdio>

namespace desk_widget {

ClockTexts FormatClock(const std::tm& local) {
    static constexpr const char* kWeekdays[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    // An out-of-range weekday falls back to index 0, which keeps the lookup inside the table.
    const int weekday = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    char date[64];
    char time[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 03.
    std::snprintf(date, sizeof date, "%4d年%02d月%02d日 %s", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  kWeekdays[weekday]);
    std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
    return {date, time};
}

Badge BadgeFor(const Json::Value& record) {
    Badge badge;
    if (!record.isObject() || !record.isMember("id")) {
        badge.name = kLoginText;
        badge.type_text = "";
        badge.avatar = kAvatarNotLogin;
        return badge;
    }
    std::string name;
    const Json::Value& nickname = record["nickname"];
    if (nickname.isString()) name = nickname.asString();
    if (name.empty()) {
        const Json::Value& mobile = record["mobile"];
        if (mobile.isString()) name = mobile.asString();
    }
    // A record with an id but no nickname or mobile leaves type_text and avatar unset, so the
    // current ones stay.
    if (name.empty()) {
        badge.name = kLoginText;
        return badge;
    }
    badge.signed_in = true;
    badge.name = name;
    badge.type_text = kUserTypeText;
    badge.type_visible = true;
    badge.avatar = kAvatarLogined;
    return badge;
}

}  // namespace desk_widget
