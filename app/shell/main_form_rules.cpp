/*
 * Turns plain values such as JSON records, sizes, pixel positions and command lines into small
 * results that the caller then acts on. At start the UI thread passes the answer of SignInUsable
 * to DecideStart and shows windows by the flags it gets back. The functions share no state; only
 * QrPopupCounter keeps any, and its three changing methods rely on each other's count. Malformed
 * JSON ends in a plain negative or empty result instead of an exception.
 */
#include "app/shell/main_form_rules.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <json/reader.h>

#include "platform/mul_div.h"

namespace shell {

bool SignInUsable(const Json::Value& record) {
    try {
        // The values are read only to see whether the conversions throw. A missing "id" reads as
        // null, which converts to 0 and passes.
        if (record.isMember("access_token") && record.isMember("expiretime")) {
            (void)record["access_token"].asString();
            (void)record["expiretime"].asInt64();
            (void)record["id"].asInt();
        }
        return true;
    } catch (const std::exception&) {
        // isMember on a value that is not an object throws as well.
        return false;
    }
}

StartDecision DecideStart(bool sign_in_usable, bool started_with_windows, const std::string& autorun_tray) {
    StartDecision d;
    if (sign_in_usable) {
        d.post_switch_to_main = true;
        // The tray start needs both the system start and a setting that is neither empty nor "0".
        const bool to_tray = started_with_windows && !autorun_tray.empty() && autorun_tray != "0";
        d.show_main = !to_tray;
    } else {
        d.show_main = true;
        d.show_login = true;
        d.clear_started_with_windows = true;
    }
    return d;
}

WindowSize InitialSize(WindowSize work, bool dpi_scaling, int32_t dpi_percent) {
    if (work.cx >= kMainFormMinWidth && work.cy >= kMainFormMinHeight) return {};
    WindowSize s;
    // A side that does not exceed its minimum gives up 28 pixels. Scaling follows the fit: 1920 x
    // 788 gives 1275 x 760, and at 120 percent 1530 x 912, larger than the work area again.
    s.cy = work.cy > kMainFormMinHeight ? kMainFormMinHeight : work.cy - 28;
    s.cx = work.cx > kMainFormMinWidth ? kMainFormMinWidth : work.cx - 28;
    if (dpi_scaling && dpi_percent != 100) {
        s.cx = platform::MulDiv(s.cx, dpi_percent, 100);
        s.cy = platform::MulDiv(s.cy, dpi_percent, 100);
    }
    return s;
}

WindowSize MinTrackSize(WindowSize work, WindowSize skin_min) {
    if (skin_min.cx > 28 && work.cx > kMainFormMinWidth && work.cy > kMainFormMinHeight)
        return {kMainFormMinWidth, kMainFormMinHeight};
    // Only the short side shrinks: 1200 x 900 gives 1200 x 813.
    if (work.cx < kMainFormMinWidth || work.cy < kMainFormMinHeight)
        return {std::min(work.cx, kMainFormMinWidth), std::min(work.cy, kMainFormMinHeight)};
    return skin_min;
}

std::vector<bool> HeaderMiddleShown(int32_t room, const std::vector<int32_t>& widths, int32_t gap) {
    const int n = static_cast<int>(widths.size());
    std::vector<bool> shown(widths.size(), true);
    int64_t need = 0;
    // Summed in 64 bits so that large widths cannot overflow. Six widths of 100 with a gap of 10
    // need 660; in a room of 450 the third and fourth go, leaving 440.
    for (int32_t w : widths) need += int64_t{w} + gap;
    // Outward from the middle: for six, the third, fourth, second, fifth, first, sixth.
    int left = (n - 1) / 2, right = left + 1;
    while (need > room && (left >= 0 || right < n)) {
        for (int index : {left--, right++}) {
            // Checked for each side, so one button of a pair can go while the other stays. The
            // range test also covers an empty list, where left starts at 0.
            if (index < 0 || index >= n || need <= room) continue;
            shown[static_cast<size_t>(index)] = false;
            need -= int64_t{widths[static_cast<size_t>(index)]} + gap;
        }
    }
    return shown;
}

ScreenRect PlaceInWorkArea(WindowSize size, WindowSize min_track, const ScreenRect& work) {
    const int32_t work_cx = work.right - work.left, work_cy = work.bottom - work.top;
    // The work area is applied last, so it wins over a larger minimum size.
    const int32_t cx = std::min(std::max(size.cx, min_track.cx), work_cx);
    const int32_t cy = std::min(std::max(size.cy, min_track.cy), work_cy);
    ScreenRect r;
    r.left = work.left + (work_cx - cx) / 2;
    r.top = work.top + (work_cy - cy) / 2;
    r.right = r.left + cx;
    r.bottom = r.top + cy;
    return r;
}

ScreenRect QrPopupArea(const ScreenRect& window, const ScreenRect& button) {
    ScreenRect a;
    a.left = window.right - 353;
    // The button's bottom is relative to the window, so the window's top makes it a screen
    // position.
    a.top = window.top + button.bottom;
    a.right = window.right - 18;
    a.bottom = a.top + 280;
    return a;
}

bool QrPopupCounter::Enter() {
    // Refusing when already open keeps the parity right: a second count would mark the pop-up
    // closed.
    if (open()) return false;
    ++count_;
    return true;
}

bool QrPopupCounter::Leave(const ScreenRect& area, int32_t x, int32_t y) {
    if (!open() || area.Contains(x, y)) return false;
    ++count_;
    return true;
}

bool QrPopupCounter::Close() {
    if (!open()) return false;
    ++count_;
    return true;
}

std::vector<int32_t> LinePositions(const Json::Value& lines, int32_t width) {
    std::vector<int32_t> xs;
    if (!lines.isArray()) return xs;
    try {
        for (const Json::Value& element : lines) {
            // "left" wins when an element has both. A "right" of 0 in a width of 1000 gives 999,
            // the last pixel column.
            if (element.isMember("left"))
                xs.push_back(element["left"].asInt());
            else if (element.isMember("right"))
                xs.push_back(width - element["right"].asInt() - 1);
        }
    } catch (const std::exception&) {
        // Drops the positions read before the failure, so a layout is never half applied.
        xs.clear();
    }
    return xs;
}

LineLayout LayoutLines(const std::vector<int32_t>& xs, int32_t width) {
    LineLayout l;
    l.width = {-1, -1, -1};
    const bool out_of_range =
        std::any_of(xs.begin(), xs.end(), [&](int32_t x) { return x < 0 || x > width - 340; });
    // One bad position rejects the whole list, even one past the third that would not be placed.
    if (xs.empty() || out_of_range) {
        l.placeholder_shown = {true, false, false};
        return l;
    }
    const size_t n = std::min<size_t>(xs.size(), 3);
    for (size_t i = 0; i < n; ++i) {
        // Each later width is the space between two lines, less one pixel for the line before it:
        // 200 and 500 give 200 and 299.
        l.width[i] = i == 0 ? xs[0] : xs[i] - xs[i - 1] - 1;
        l.placeholder_shown[i] = true;
        l.line_shown[i] = true;
    }
    return l;
}

std::string RedirectView(const std::string& command_line) {
    if (command_line.find("-note") != std::string::npos) return "note";
    if (command_line.find("-todo") != std::string::npos) return "todo";
    return "";
}

ExtensionNote ParseExtensionPayload(const std::string& payload) {
    ExtensionNote note;
    if (payload.empty()) return note;
    Json::Value value;
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(payload.data(), payload.data() + payload.size(), &value, &errors)) return note;
    } catch (const std::exception&) {
        return note;  // nested deeper than the reader's limit
    }
    note.parsed = true;
    if (value.isObject() && value.isMember("message")) {
        const Json::Value& m = value["message"];
        // Null counts as convertible to text, so it is excluded separately; numbers and booleans
        // are accepted as their text.
        if (m.isConvertibleTo(Json::stringValue) && !m.isNull()) {
            note.has_message = true;
            note.message = m.asString();
        }
    }
    return note;
}

// Without a zero byte, find returns npos and the whole string is kept.
std::string CopyDataText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

bool SignsIn(const Json::Value& user_record) {
    if (!user_record.isObject() || !user_record.isMember("user_id")) return false;
    const Json::Value& id = user_record["user_id"];
    if (!id.isIntegral()) return false;
    // The range is tested first because asInt64 throws on a value above it.
    if (id.isInt64()) return id.asInt64() != -100;
    return true;  // an unsigned value above the signed range
}

NoticeClear DecideNoticeClear(int64_t reason, bool popup_exists) {
    NoticeClear c;
    // Reasons 1 to 5 do nothing without the pop-up; with it, 3 to 5 also call the page. Any other
    // reason calls the page either way.
    if (reason >= 1 && reason <= 5) {
        c.remove_from_popup = popup_exists;
        c.call_page = popup_exists && reason >= 3;
    } else {
        c.call_page = true;
    }
    return c;
}

}  // namespace shell
