// The toast, the data folder, the current user, the web host and the window's lines.

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "base/messages/app_message.h"
#include "base/file.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "bridge/data_folder.h"
#include "bridge/notes_handlers.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "model/user_turns.h"

namespace bridge::notes {
namespace {

namespace fs = std::filesystem;

constexpr char kInsideOldFolder[] = "新保存路径不能创建到旧保存路径内部";
constexpr char kSwitchFailed[] = "切换用户失败";
constexpr char kSignedOutUser[] = "-100";

// The folder as an absolute path with symbolic links of its existing part resolved; empty when
// the file system cannot say.
fs::path resolved(const std::string& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(folder), ec);
    return ec ? fs::path() : p.lexically_normal();
}

// Whether `folder` lies strictly inside `outer`, component by component.
bool is_inside(const std::string& folder, const std::string& outer) {
    const fs::path inner_path = resolved(folder);
    const fs::path outer_path = resolved(outer);
    if (inner_path.empty() || outer_path.empty()) return false;
    auto i = inner_path.begin();
    for (auto o = outer_path.begin(); o != outer_path.end(); ++o, ++i) {
        if (o->empty()) continue;  // the empty last part of "/a/"
        if (i == inner_path.end() || *i != *o) return false;
    }
    for (; i != inner_path.end(); ++i)
        if (!i->empty()) return true;
    return false;
}

bool same_folder(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const fs::path pa = resolved(a);
    return !pa.empty() && pa == resolved(b);
}


// "/a//b/../c/" → "/a/c".
std::string normalised(const std::string& folder) {
    std::string text = fs::path(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The folder a link chosen as the data folder names (a data disk kept behind a link), or `folder`
// itself when it is no link to a folder. Only the chosen folder's own link is followed: the copy
// still refuses links inside it.
std::string through_own_link(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(folder, ec))) return folder;
    const fs::path named = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(named, ec)) return folder;
    return named.string();
}

// The program's folder itself or anything below it.
bool inside_program_folder(const std::string& folder) {
    const std::string module_dir = vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory());
    if (module_dir.empty()) return false;
    const std::string program = normalised(module_dir);
    return same_folder(folder, program) || is_inside(folder, program);
}

// Whether a move asked for before, waiting or copying, goes to `folder`.
bool booked_target(const std::vector<std::string>& booked, const std::string& folder) {
    for (const std::string& target : booked)
        if (same_folder(target, folder)) return true;
    return false;
}

// Whether a copy that did not end (a kill, a take-back that could not remove everything) went to
// `folder`.
bool unfinished_copy_target(const std::string& folder) {
    for (const DataMoveRecord::Entry& entry : DataMoveRecord::Read())
        if (same_folder(entry.to, folder)) return true;
    return false;
}

// A move whose message is dropped never runs: the switches booked behind it go on.
void DropUntakenMove(uintptr_t new_dir, intptr_t) {
    if (new_dir != 0) MExports::drop_data_move(app_messages::Decode(app_messages::Payload::kText, new_dir).text);
}

std::string data_code_reply(const std::string& data_ansi, int code) {
    return ReplyBuilder().DataText(AnsiToUtf8(data_ansi)).Ec(code).Finish();
}

}  // namespace

void ShowMessageBox(Call& call) {
    call.host().main_window().ShowToast(vbase::Utf8ToUtf16(call.params()));
    call.Reply(true, R"({ "message": "Success." })");
}

void SetAppDataDir(Call& call) {
    std::string folder;
    if (!call.ReadText(folder)) return;
    // The moves asked for before this call run first: the folder in effect once they have all run
    // is the one this request moves from. The list is read before the setting: a move leaves it
    // only once the setting names the folder it leaves in effect.
    const std::vector<std::string> booked = MExports::booked_data_moves();
    const std::string old_dir = booked.empty() ? AppConfig::instance().get_user_data_dir() : booked.back();
    // A NUL would cut the path short below the file-system calls; a relative folder would move
    // with the current directory.
    if (folder.find('\0') != std::string::npos || !fs::path(folder).is_absolute()) {
        call.Reply(true, data_code_reply(kCannotUseFolderText, 1));
        return;
    }
    std::string new_dir = through_own_link(normalised(Utf8ToAnsi(folder)));
    // Every file under the program's folder may be taken for one of its pages: the user's data
    // (the token in user.json among it) never goes there.
    if (inside_program_folder(new_dir)) {
        call.Reply(true, data_code_reply(kCannotUseFolderText, 1));
        return;
    }
    // Asked again while its move waits or copies (a double click, a retry): that move.
    if (booked_target(booked, new_dir)) {
        call.Reply(true, ReplyBuilder().DataText("").Ec(0).Finish());
        return;
    }
    if (is_inside(new_dir, old_dir)) {
        call.Reply(true, data_code_reply(kInsideOldFolder, 1));
        return;
    }
    // What a copy cut short left in the folder is no data of the user's: the move takes it back
    // and copies into the folder itself.
    if (!unfinished_copy_target(new_dir) && File(new_dir).has_files()) {
        new_dir += "/kesto";
        if (booked_target(booked, new_dir)) {
            call.Reply(true, ReplyBuilder().DataText("").Ec(0).Finish());
            return;
        }
        // The current folder chosen again: its own "kesto" would be a move into itself.
        if (is_inside(new_dir, old_dir)) {
            call.Reply(true, data_code_reply(kInsideOldFolder, 1));
            return;
        }
    }
    // Asked again of the folder the data will use: the program may live in a "kesto" folder.
    if (inside_program_folder(new_dir)) {
        call.Reply(true, data_code_reply(kCannotUseFolderText, 1));
        return;
    }
    // A refused folder is taken back: it exists only when the move goes ahead.
    std::string made;
    if (!CreateWritableFolder(new_dir, &made)) {
        TakeBackFolder(new_dir, made);
        call.Reply(true, data_code_reply(kCannotUseFolderText, 1));
        return;
    }
    // The same folder spelt anew takes effect at once. A new folder takes effect when the move
    // has copied the data into it and stored it: a settings file that refuses a save now would
    // refuse that one after the whole copy, and the next start would not read the folder.
    const bool move = !same_folder(new_dir, old_dir);
    if (move ? !AppConfig::instance().save() : !MExports::set_app_data_dir(new_dir)) {
        TakeBackFolder(new_dir, made);
        call.Reply(true, data_code_reply(kSaveFailedText, 1));
        return;
    }
    // Booked before the answer: it waits for the calls the page sent before this one, and every
    // call, switch or sign-out the page sends from now on waits for it.
    if (move) {
        static std::once_flag hook_set;
        std::call_once(hook_set, [] { app_messages::SetUntakenHook(UM_MOVE_DATA_BEGIN, DropUntakenMove); });
        MExports::book_data_move(new_dir);
    }
    call.Reply(true, ReplyBuilder().DataText("").Ec(0).Finish());
    if (move) {
        call.host().post_message(Target::kMainWindow, UM_MOVE_DATA_BEGIN,
                                 app_messages::NewText(new_dir), app_messages::NewText(old_dir));
    }
}

void GetAppResourceDir(Call& call) {
    call.Reply(true, data_code_reply(MExports::get_app_resource_dir(), 0));
}

void SetUserId(Call& call) {
    Host& host = call.host();
    host.post_message(Target::kMainWindow, UM_SET_MASK, 0, 1);
    call.Trace();
    std::string id;
    if (!call.ReadText(id)) return;
    // The id names the user's folder inside the data folder.
    if (!SingleEntryName(id)) {
        call.Refuse(kBadParamsText);
        return;
    }
    const bool signed_out = id.empty() || id == kSignedOutUser;
    if (!signed_out && AppConfig::instance().get("show_deskwidget") == "1") {
        Json::Value param;
        param["value"] = "1";
        host.call_page_function("jsf_show_deskwidget_event", StyledText::Text(param));
    }
    if (signed_out) host.main_window().ShowWithoutFocusOrHide();
    host.main_window().ShowGuideIfFirstRun(id);
    // Its place among the page's switches, sign-outs and data moves is taken here, where the call
    // arrives.
    call.PostInTurn(call.row().loop, [id, turn = take_user_turn()] {
        if (MExports::set_user_id(id, turn)) return Answer{true, ConstantDataReply(true, ModelError())};
        return Answer{false, ConstantDataReply(false, ModelError(1, kSwitchFailed))};
    });
}

void SetHost(Call& call) {
    std::string host;
    if (!call.ReadKeys([&](const Params& p) { host = p.text("host"); })) return;
    call.Post([host] {
        ModelError error;
        const bool ok = MExports::set_host(host, error);
        return Answer{ok, ConstantDataReply(ok, error)};
    });
}

void ShowLine(Call& call) {
    Json::Value lines;
    if (!call.ReadKeys([&](const Params& p) { lines = p.raw("lines"); })) return;
    if (!call.Guard([&] { call.host().main_window().ApplyLineLayout(lines); })) return;
    call.Reply(true, StatusReply(true, ModelError(), Json::Value("")));
}

}  // namespace bridge::notes
