/*
 * Placement, guide and first-run decisions, worked out from the arguments without touching a
 * window. The one piece of state is the guide's step, an atomic shared by the whole process, so a
 * guide that goes away must reset it or the next one starts part-way.
 */
#include "app/login/login_rules.h"

#include <atomic>

namespace login {
namespace {

std::atomic<int32_t> g_guide_step{0};

constexpr uint32_t kVkTab = 9;
constexpr uint32_t kVkEscape = 27;

}  // namespace

Placement PlaceQQWechatWindow(const WindowRect& over, int32_t width, int32_t height) {
    // Over a rectangle from 0,0 to 1000,800, a 400 by 300 page gives a frame 368 high at x = 500 -
    // 200 = 300, y = 400 - 184 = 216.
    const int64_t frame_height = static_cast<int64_t>(height) + kQQWechatFrameExtra;
    int64_t x = over.left + (static_cast<int64_t>(over.right) - over.left) / 2 - width / 2;
    int64_t y = over.top + (static_cast<int64_t>(over.bottom) - over.top) / 2 - frame_height / 2;
    if (x <= 0) x = 0;
    if (y <= 0) y = 0;
    return Placement{{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {width, static_cast<int32_t>(frame_height)}};
}

int32_t GuideSteps::Current() { return g_guide_step.load(); }

void GuideSteps::Reset() { g_guide_step = 0; }

GuideSteps::Advance GuideSteps::Next() {
    // The seventh call gives step 7, the last page; the eighth gives 8 and closes.
    const int32_t step = ++g_guide_step;
    return Advance{step, step >= kGuidePages};
}

GuideKey GuideKeyAction(uint32_t virtual_key) {
    if (virtual_key == kVkEscape) return GuideKey::kClose;
    if (virtual_key == kVkTab) return GuideKey::kAdvance;
    return GuideKey::kNothing;
}

bool ShouldShowGuide(const std::string& user_id, const Json::Value& user_record, bool folder_existed) {
    if (!user_id.empty()) {
        std::string first_login;
        const Json::Value* member =
            user_record.isObject() ? user_record.find("first_login", "first_login" + 11) : nullptr;
        // A number reads as its text ("0" for 0); an object or an array counts as absent.
        if (member && (member->isString() || member->isNumeric() || member->isBool()))
            first_login = member->asString();
        // An absent member leaves the text empty, which is not "0", so the guide shows.
        if (first_login != "0") return true;
    }
    return user_id == "-100" && !folder_existed;
}

}  // namespace login
