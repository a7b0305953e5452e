// The check-in group's functions that run wholly on the UI thread: the login window, the switch
// to the main view and dragging the main window; the base-data checksum and clearing; the icon
// folder and avatar paths; the check-in reminder card and the usage-point settings.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/messages/app_message.h"
#include "base/file.h"
#include "base/file_util.h"
#include "base/string_util.h"
#include "bridge/clock_handlers.h"
#include "model/mexports.h"

namespace bridge::xclock {
namespace {

constexpr char kWindowDone[] = "refresh suss";

std::string WindowDoneReply() { return ReplyBuilder().Desc(kWindowDone).Ec(1).Finish(); }

// {"data": path, "ec": 0}: the path functions' reply.
std::string PathReply(const std::string& path) {
    return ReplyBuilder().DataText(path).Ec(0).Finish();
}

// {"desc": "OK", "ec": <written by `ec`>}: the usage-point replies.
template <class WriteEc>
std::string OkWith(WriteEc&& ec) {
    ReplyBuilder b;
    b.Desc("OK");
    ec(b.Key("ec"));
    return b.Finish();
}

// `v` within the int range, less `room` at the top.
int Clamped(int64_t v, int room = 0) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, int64_t{INT_MAX} - room));
}

}  // namespace

std::string IconFolder() { return AppConfig::instance().get_app_data_dir() + "/imgs/clockicon"; }

// ---- window functions -------------------------------------------------------------------------

void OpenLoginWindow(Call& call) {
    WindowPoster post(call.host());
    call.PostTo(Loop::kUI, [post] {
        post(UM_SET_MASK, 1, 1);
        // A login window that does not exist refuses the post; the page is answered all the same.
        post.To(Target::kLoginWindow, UM_SHOW_LOGIN, 0, 0);
        return Answer{true, WindowDoneReply()};
    });
}

void RefreshApp(Call& call) {
    WindowPoster post(call.host());
    call.PostTo(Loop::kUI, [post] {
        if (post.alive()) post.host().main_window().PostSwitchToMain();
        return Answer{true, WindowDoneReply()};
    });
}

void MoveMainWindow(Call& call) {
    int x = 0, y = 0;
    if (!call.ReadKeys([&](const Params& p) {
            x = p.i32("x");
            y = p.i32("y");
        }))
        return;
    MainWindowPort& window = call.host().main_window();
    const MainWindowPort::Rect r = window.GetWindowRect();
    const int width = Clamped(int64_t{r.right} - r.left);
    const int height = Clamped(int64_t{r.bottom} - r.top);
    // A far move stops where the window's far edge still has a coordinate. A moved window
    // answers nothing.
    window.MoveWindow(Clamped(int64_t{r.left} + x, std::max(width, 0)),
                      Clamped(int64_t{r.top} + y, std::max(height, 0)), width, height,
                      /*repaint=*/false);
}

// ---- base data --------------------------------------------------------------------------------

// The base data live in the stores: their work runs on the row's worker, so that a store
// locked by another process or busy with a long read never holds the UI thread.

void GetBaseMd5(Call& call) {
    call.Post([] {
        std::string md5;
        ModelError error;
        const bool ok = MExports::get_root_base_md5(md5, error);
        return DataAlwaysAnswer(ok, error, Json::Value(md5));
    });
}

void SetBaseMd5(Call& call) {
    std::string md5;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("md5")) md5 = p.text("md5");
        }))
        return;
    call.Post([md5] {
        ModelError error;
        const bool ok = MExports::set_root_base_md5(md5, error);
        return DataAlwaysAnswer(ok, error, Json::Value(md5));
    });
}

void ClearBaseData(Call& call) {
    call.Post([folder = IconFolder()] {
        // The folder is shared by every user and emptied even without one; its failures are not
        // reported and do not stop the catalogue's clearing.
        File(folder).remove();
        if (!path_exists(folder)) create_path(folder, true);
        ModelError error;
        const bool ok = MExports::clock_clear_base_data(error);
        return StatusAnswer(ok, error);
    });
}

// ---- paths ------------------------------------------------------------------------------------

void GetIconPath(Call& call) {
    const std::string folder = IconFolder();
    if (!path_exists(folder)) create_path(folder, true);
    call.Reply(true, PathReply(folder));
}

void GetAvatarPath(Call& call) {
    const std::string path = AppConfig::instance().get_avatar_path();
    if (!path_exists(path)) create_path(path, false);
    call.Reply(true, PathReply(path));
}

// ---- notices and usage points -----------------------------------------------------------------

void SendLogNotice(Call& call) {
    NoticeRequest notice;
    if (!call.ReadKeys([&](const Params& p) {
            // Texts the strict converter refuses (not UTF-8) arrive empty.
            notice.id = vbase::Utf8ToUtf16(p.text("id"));
            notice.title = vbase::Utf8ToUtf16(p.text("title"));
            notice.icon_id = vbase::Utf8ToUtf16(p.text("icon_id"));
            notice.time = vbase::Utf8ToUtf16(p.text("time"));
            if (p.has("shownoticewidow")) notice.show = p.flag("shownoticewidow") ? 1 : 0;
        }))
        return;
    call.host().post_message(Target::kMainWindow, UM_ADD_NOTICE,
                             app_messages::NewNotice(std::move(notice)), 1);
    call.Reply(true, OkWith([](StyledText& out) { out.Int(0); }));
}

void SaveBuryingPoint(Call& call) {
    bool links = false;
    if (!call.ReadKeys([&](const Params& p) { links = p.has("androidLink"); })) return;
    // The stores parse the text again themselves.
    const bool saved = links ? QrCodeConfig::save(call.params()) : BuryingPointConfig::save(call.params());
    call.Reply(true, OkWith([saved](StyledText& out) { out.Bool(!saved); }));
}

void GetBuryingPoint(Call& call) {
    int type = 0;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("type")) type = p.i32("type");
        }))
        return;
    const Json::Value values = type != 0 ? QrCodeConfig::get() : BuryingPointConfig::get();
    call.Reply(true, OkWith([&values](StyledText& out) { out.Value(values); }));
}

}  // namespace bridge::xclock
