// The page's state hand-overs to the main window, the files dropped on the page or copied to the
// clipboard, and the recommended software. The lists and the recommendation service belong to
// the main window; the workers reach them through its port while the window lives.

#include <memory>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "base/message_loop.h"
#include "bridge/os_handlers.h"
#include "bridge/os_window.h"

namespace bridge::os {
namespace {

// The paths as a bare JSON array, then `tail` when given. The room is taken once: twice each
// path (a CJK character of three bytes is written as six) and its line.
std::string PathArray(const std::vector<std::string>& paths, const int64_t* tail = nullptr) {
    std::string text;
    size_t room = 32;
    for (const std::string& path : paths) room += 2 * path.size() + 8;
    text.reserve(room);
    StyledText out(text);
    out.BeginArray();
    for (const std::string& path : paths) out.String(path);
    if (tail) out.Int(*tail);
    out.EndArray();
    out.Finish();
    return text;
}

}  // namespace

WindowRef::WindowRef(Call& call) : host_(&call.host()), flag_(call.host().weak_flag()) {}

MainWindowPort* WindowRef::window() const {
    return flag_.expired() ? nullptr : &host_->main_window();
}

bool WindowRef::post(Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) const {
    if (flag_.expired()) {
        app_messages::FreePayloads(msg, wparam, lparam);
        return false;
    }
    return host_->post_message(target, msg, wparam, lparam);
}

void DeskWidgetSet(Call& call) {
    bool show = false;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("show")) show = p.flag("show");
        }))
        return;
    MainWindowPort& window = call.host().main_window();
    window.SetWidgetSwitch(show);
    window.ShowDeskWidget(show);
}

void DroppedFiles(Call& call) {
    const WindowRef ref(call);
    // The taken list is freed after the answer has left: its strings take about as long to free
    // as to write.
    call.PostThenTo(call.row().loop, [ref] {
        std::vector<std::string> paths;
        if (MainWindowPort* window = ref.window()) paths = window->TakeDroppedFiles();
        Answer answer{true, PathArray(paths)};
        return FollowedAnswer{std::move(answer), [paths = std::move(paths)] {}};
    });
}

void ReadClipboard(Call& call) {
    const WindowRef ref(call);
    call.Post([ref] {
        MainWindowPort* window = ref.window();
        if (!window) return Answer{true, PathArray({})};
        bool taken = false;
        if (window->ClipboardListEmpty()) taken = window->ReadClipboardFiles();
        int64_t change_time = 0;
        const std::vector<std::string> paths = window->ClipboardPaths(change_time);
        if (paths.empty() && !taken) return Answer{true, PathArray({})};
        return Answer{true, PathArray(paths, &change_time)};
    });
}

void SoftRecommendInfo(Call& call) {
    const WindowRef ref(call);
    call.Post([ref] {
        Json::Value list(Json::arrayValue);
        if (MainWindowPort* window = ref.window()) window->GetSoftList(list);
        return Answer{true, StyledText::Text(list)};
    });
}

void SoftRecommendRun(Call& call) {
    int64_t id = 0;
    if (!call.ReadKeys([&](const Params& p) { id = p.i64("id"); })) return;
    const WindowRef ref(call);
    call.Post([ref, id] {
        if (MainWindowPort* window = ref.window()) window->RunSoft(id);
        return Answer{true, OkStatusReply()};
    });
}

void LoadFinished(Call& call) {
    MainWindowPort& window = call.host().main_window();
    window.SetPageLoaded();
    // After the current task, as the page's own load handling goes on first.
    const WindowRef ref(call);
    call.PostUnanswered(Loop::kUI, [ref] {
        if (MainWindowPort* w = ref.window()) w->RedirectStartPage();
    });
}

void RegisterMask(Call& call) {
    bool mask = false;
    if (!call.ReadKeys([&](const Params& p) { mask = p.flag("mask"); })) return;
    call.host().main_window().ShowMask(mask);
    call.Reply(true, ReplyBuilder().Desc("OKkkkkkkkkk").Ec(0).Finish());
}

void RegisterReady(Call& call) {
    MainWindowPort& window = call.host().main_window();
    window.SetPageReady();
    window.UpdateWindow();
    call.Reply(true, OkStatusReply());
}

}  // namespace bridge::os
