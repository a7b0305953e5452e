// The search group. The searches and the text services run on "asio" behind the to-do work; the
// dialogs, links and folders run on the UI thread through the main window, the dialogs modal
// inside the call. The shortcut list is read on the UI thread and replaced on "asio"; the list's
// own lock keeps the two apart.

#include "bridge/find_group.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "base/config/hot_key_config.h"
#include "bridge/note_records.h"
#include "bridge/todo_records.h"
#include "model/mexports.h"
#include "platform/web_link.h"
#include "storage/model_helpers.h"
#include "storage/record_note.h"
#include "storage/record_todo.h"

namespace bridge {
namespace {

using FileFilter = MainWindowPort::FileFilter;

// Codes 1, 3 and 4 go out with flag false. A shortcut list that could not be saved is also
// answered with 1, so the code alone does not tell it from a cancelled dialog; the text does.
constexpr char kCancelledText[] = "用户取消了操作";
constexpr int kCancelledCode = 1;
constexpr int kPathMissingCode = 3;
constexpr char kNotAFolderText[] = "要求打开的路径不是一个有效的目录。";
constexpr int kNotAFolderCode = 4;
constexpr int kHotKeyFailedCode = 777;
// The one name in the "enable" list that EnableHotKeys itself acts on; the whole list goes to
// HotKeyConfig.
constexpr char kHideShowName[] = "hide_or_show";
// The dialog's name buffer holds 260 UTF-16 units, the terminating zero included.
constexpr size_t kMaxNameUnits = 259;

// Takes the code first and the text second, the reverse of FailReply. The flag is still the
// caller's choice: EnableHotKeys sends this reply with true.
std::string StatusOnly(int code, const std::string& desc) { return FailReply(desc, code); }

// Written straight to the reply, in the format of the records' to_json.
void WriteRecords(StyledText& out, const std::vector<Kesto::FileObject>& notes) { WriteNotes(out, notes); }
// Overload resolution prefers the plain function above for notes, so this template takes the other
// record types. That lets SearchByKeyword and WhoHasTheTag call WriteRecords without knowing which
// writer a record needs.
template <class Record>
void WriteRecords(StyledText& out, const std::vector<Record>& records) {
    WriteList(out, records);
}

// ---- searches ------------------------------------------------------------------------------------

template <class Record, bool (*Op)(const std::string&, std::vector<Record>&, ModelError&)>
void SearchByKeyword(Call& call) {
    // The operation is a template argument, not a captured value, so each instantiation is an
    // ordinary function whose address fits the Handler pointer in kRows.
    std::string keyword;
    if (!call.ReadKeys([&](const Params& p) { keyword = p.text("keyWord"); })) return;
    // The keyword is captured by value because the handler has returned, and its locals are gone,
    // by the time the work runs.
    call.Post([keyword] {
        std::vector<Record> records;
        ModelError error;
        const bool ok = Op(keyword, records, error);
        // The writer borrows the local records by reference, so it must not be kept beyond this
        // statement; the returned Answer owns its finished text.
        return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) {
                          WriteRecords(out, records);
                      })};
    });
}

void WhoHasTheTag(Call& call) {
    std::string tag_id;
    if (!call.ReadKeys([&](const Params& p) { tag_id = p.text("tagId"); })) return;
    call.Post([tag_id] {
        std::vector<TodoObj> todos;
        std::vector<Kesto::FileObject> notes;
        ModelError error;
        // One operation fills both lists and gives one result, so notes and to-dos succeed or fail
        // together.
        const bool ok = MExports::who_has_the_tag(tag_id, todos, notes, error);
        return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) {
                          out.BeginObject();
                          out.Key("notes");
                          WriteRecords(out, notes);
                          out.Key("todos");
                          WriteRecords(out, todos);
                          out.EndObject();
                      })};
    });
}

// ---- text services -------------------------------------------------------------------------------

void CalcTextMd5(Call& call) {
    std::string text;
    if (!call.ReadKeys([&](const Params& p) { text = p.text("text"); })) return;
    // There is no ModelError here: once the parameters are read, the answer is code 0 unless
    // something throws, and the frame's guard answers that.
    call.Post([text] {
        return Answer{true, ReplyBuilder().DataText(MExports::calc_text_md5(text)).Desc("OK").Ec(0).Finish()};
    });
}

void CalcTextWords(Call& call) {
    std::string text;
    if (!call.ReadKeys([&](const Params& p) { text = p.text("text"); })) return;
    call.Post([text] {
        // The count is written as a number under "data", while the checksum and the identifier go
        // out as text.
        ReplyBuilder b;
        b.Key("data").Int(utf8_char_count(text));
        return Answer{true, b.Desc("OK").Ec(0).Finish()};
    });
}

void MakeUuid(Call& call) {
    // The parameters are not read, so malformed ones cannot cause a refusal here.
    call.Post([] {
        return Answer{true, ReplyBuilder().DataText(MExports::make_uuid()).Desc("OK").Ec(0).Finish()};
    });
}

// ---- links, dialogs and folders ------------------------------------------------------------------

void OpenWebLink(Call& call) {
    std::string url;
    if (!call.ReadKeys([&](const Params& p) { url = p.text("url"); })) return;
    // Only plain web and mail links reach the desktop; anything else is answered alike.
    if (platform::IsOpenableWebLink(url)) call.host().main_window().OpenWebLink(url);
    call.Reply(true, OkStatusReply());
}

// The list is built on the first call and lives until the program ends, which is why callers may
// hold the returned reference. Each entry pairs the label shown with its patterns, separated by
// semicolons.
const std::vector<FileFilter>& PictureFilters() {
    static const std::vector<FileFilter> filters = {
        {"图片文件(.png, .jpg, .bmp)", "*.png;*.jpg;*.bmp"}, {"所有文件(*.*)", "*.*"}};
    return filters;
}
const std::vector<FileFilter>& VideoFilters() {
    static const std::vector<FileFilter> filters = {
        {"视频文件(.ASF, .AVI, .MPG, .MPEG,  .VOB, .QT, .WMV)",
         "*.ASF;*.AVI;*.MPG;*.MPEG;*.VOB;*.QT;*.WMV"},
        {"所有文件(*.*)", "*.*"}};
    return filters;
}
const std::vector<FileFilter>& SoundFilters() {
    static const std::vector<FileFilter> filters = {
        {"视频文件(.MP3, .WMA, .WAV, .APE, .FLAC, .OGG, .AAC)",
         "*.MP3;*.WMA;*.WAV;*.APE;*.FLAC;*.OGG;*.AAC"},
        {"所有文件(*.*)", "*.*"}};
    return filters;
}
// The fallback for any kind or MIME type the two file dialogs do not recognise.
const std::vector<FileFilter>& AllFilesFilters() {
    static const std::vector<FileFilter> filters = {{"所有文件(*.*)", "*.*"}};
    return filters;
}

// The dialog's answer: a path that holds a zero byte would reach the page cut short, so it
// counts as no choice.
void ReplyWithPath(Call& call, const std::optional<std::string>& path) {
    // The three dialog handlers end here. No value, an empty path and a path with a zero byte all
    // give the same answer: flag false, code 1.
    if (!path || path->empty() || path->find('\0') != std::string::npos) {
        call.Reply(false, StatusOnly(kCancelledCode, kCancelledText));
        return;
    }
    call.Reply(true, ReplyBuilder().DataText(*path).Desc("OK").Ec(0).Finish());
}

void OpenFileDialog(Call& call) {
    std::string filter;
    if (!call.ReadKeys([&](const Params& p) { filter = p.text("filter"); })) return;
    // The match is exact and case-sensitive: "image" gives the picture list, while "Image" or
    // "image/png" falls through to all files. SaveFileDialog matches MIME prefixes instead.
    const std::vector<FileFilter>& filters = filter == "image"   ? PictureFilters()
                                             : filter == "video" ? VideoFilters()
                                             : filter == "audio" ? SoundFilters()
                                                                 : AllFilesFilters();
    ReplyWithPath(call, call.host().main_window().OpenFileDialog("选择文件", filters));
}

// With position 0, rfind can only match at the very start, so it does not scan the text:
// "image/png" starts with "image/", "x-image/png" does not.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The proposed name as the dialog can hold it: the part after the last "/" (a name, never a
// path), at most 259 UTF-16 units, cut between characters; a name with a zero byte proposes
// nothing rather than a cut one.
std::string ProposedName(const std::string& name_default) {
    // Without a "/", rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
    // "a/b.txt" becomes "b.txt", and "a/" becomes the empty name.
    std::string name = name_default.substr(name_default.rfind('/') + 1);
    if (name.find('\0') != std::string::npos) return "";
    // Two counters run side by side: `units` measures UTF-16 units against the dialog's limit, `i`
    // is the byte offset in the UTF-8 text. A three-byte Chinese character adds 1 to the first and
    // 3 to the second.
    size_t units = 0;
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        size_t length = 1;
        size_t needed = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            needed = 2;  // a surrogate pair
        } else if (lead >= 0xE0) {
            // Bytes above 0xF4 start no UTF-8 character but also land in this branch; they are
            // stepped over as one byte and one unit.
            length = lead <= 0xEF ? 3 : 1;
        } else if (lead >= 0xC2) {
            // Lead bytes below 0xC2 keep the defaults of one byte and one unit. That covers ASCII
            // and also stray continuation bytes, so malformed text still moves the loop forward.
            length = 2;
        }
        // A character cut off at the end of the name is taken byte by byte. Otherwise `i` could
        // pass the size, and the resize below would lengthen the name with zero bytes.
        if (i + length > name.size()) length = 1;
        // Checked before the character is counted, so a surrogate pair is never split. After 258
        // ASCII letters an emoji would need 258 + 2 = 260 units, so the name ends at 258 bytes.
        if (units + needed > kMaxNameUnits) break;
        units += needed;
        i += length;
    }
    name.resize(i);
    return name;
}

void SaveFileDialog(Call& call) {
    std::string mime;
    std::string name_default;
    if (!call.ReadKeys([&](const Params& p) {
            mime = p.text("mime");
            name_default = p.text("name_default");
        }))
        return;
    // The slash is part of each prefix, so a bare "image" gets the all-files list here although
    // OpenFileDialog accepts it.
    const std::vector<FileFilter>& filters = StartsWith(mime, "image/")   ? PictureFilters()
                                             : StartsWith(mime, "video/") ? VideoFilters()
                                             : StartsWith(mime, "audio/") ? SoundFilters()
                                                                          : AllFilesFilters();
    ReplyWithPath(call, call.host().main_window().SaveFileDialog("保存文件", filters,
                                                                 ProposedName(name_default)));
}

void BrowseForFolder(Call& call) {
    ReplyWithPath(call, call.host().main_window().BrowseForFolder("请选择目录"));
}

void ShellOpenFolder(Call& call) {
    std::string folder;
    if (!call.ReadKeys([&](const Params& p) { folder = p.text("folder"); })) return;
    // stat follows symbolic links, so a link to a folder counts as a folder. Whatever makes stat
    // fail, a missing path or a parent that may not be searched, is answered with code 3.
    struct stat info {};
    // A zero byte would make the system look at a shorter path than the page named.
    if (folder.empty() || folder.find('\0') != std::string::npos ||
        ::stat(folder.c_str(), &info) != 0) {
        call.Reply(false, StatusOnly(kPathMissingCode, kPathMissingText));
        return;
    }
    // The path exists but is something else, such as a regular file, so it gets code 4 and not 3.
    if (!S_ISDIR(info.st_mode)) {
        call.Reply(false, StatusOnly(kNotAFolderCode, kNotAFolderText));
        return;
    }
    call.host().main_window().OpenFolder(folder);
    call.Reply(true, OkStatusReply());
}

// ---- keyboard shortcuts --------------------------------------------------------------------------

void GetHotKeys(Call& call) {
    // Typed as an array from the start, so an empty shortcut list goes out as [] and not as null.
    Json::Value list(Json::arrayValue);
    for (const HotKeyEntry& e : HotKeyConfig::get_list()) {
        // Four fields are copied; `enabled` is not among them, so this reply does not show which
        // shortcuts are in force.
        Json::Value entry;
        entry["alt"] = e.alt;
        entry["ctrl"] = e.ctrl;
        entry["desc"] = e.desc;
        entry["key_code"] = e.key_code;
        list.append(std::move(entry));
    }
    call.Reply(true, ReplyBuilder().Data(list).Desc("OK").Ec(0).Finish());
}

void SetHotKeys(Call& call) {
    std::vector<HotKeyEntry> list;
    if (!call.ReadKeys([&](const Params& p) {
            const Json::Value& keys = p.raw("hot_keys");
            // This return leaves only the lambda, and ReadKeys still succeeds. A number or a text
            // under "hot_keys" therefore acts like an empty list: it is posted and replaces the
            // current one.
            if (!keys.isArray() && !keys.isObject()) return;
            // size() is 0 for {}; indexing an object with members throws.
            const Json::ArrayIndex n = keys.size();
            list.reserve(n);
            for (Json::ArrayIndex i = 0; i < n; ++i) {
                const Json::Value& element = keys[i];
                HotKeyEntry entry;
                // In jsoncpp a key missing from an object reads as null, which converts to 0,
                // false or "". A value that cannot convert, such as a text for key_code, throws;
                // ReadKeys then refuses the call and no part of the list is used.
                entry.key_code = element["key_code"].asInt();
                entry.ctrl = element["ctrl"].asBool();
                entry.alt = element["alt"].asBool();
                entry.desc = element["desc"].asString();
                entry.enabled = false;  // in force only once the page enables it
                list.push_back(std::move(entry));
            }
        }))
        return;
    // The lambda is mutable so that the list can be moved out of it; in a const closure std::move
    // would quietly copy.
    call.Post([list = std::move(list)]() mutable {
        // An empty list writes nothing and keeps the file; a list the disk refused is no success.
        const bool empty = list.empty();
        HotKeyConfig::set_list(std::move(list));
        // save() runs for an empty list too, but a false result then counts as success. With one
        // or more entries false means failure, though set_list has already replaced the list in
        // memory.
        if (!HotKeyConfig::save() && !empty) return Answer{false, FailReply(kSaveFailedText, 1)};
        return Answer{true, OkStatusReply()};
    });
}

void EnableHotKeys(Call& call) {
    std::vector<std::string> names;
    if (!call.ReadKeys([&](const Params& p) { names = p.text_list("enable"); })) return;
    // Runs before the registration below, so the enabled set has changed even when the window then
    // fails to register the key.
    HotKeyConfig::enable_only(names);
    bool on = false;
    // One match anywhere in the list is enough. With no match, an empty list included, `on` stays
    // false and the window is still called, with false.
    for (const std::string& name : names) on |= name == kHideShowName;
    std::string error_text;
    if (!call.host().main_window().RegisterHideShowHotKey(on, error_text)) {
        // The flag is true although registering failed: the page has to read code 777 and the text
        // to notice.
        call.Reply(true, StatusOnly(kHotKeyFailedCode, error_text));
        return;
    }
    call.Reply(true, OkStatusReply());
}

// The table needs static storage because RegisterRows keeps the address of each row. The loop
// column steers Call::Post, so the kUI handlers answer through Reply before they return. With
// kFirst, refused calls are traced too.
const Row kRows[] = {
    {"xfind_key_word_in_tags", Loop::kAsio, TraceAt::kFirst,
     SearchByKeyword<KestoTagObj, MExports::tags_find_key_word_in_title>},
    {"xfind_who_has_the_tag", Loop::kAsio, TraceAt::kFirst, WhoHasTheTag},
    {"xfind_note_key_word_in_title", Loop::kAsio, TraceAt::kFirst,
     SearchByKeyword<Kesto::FileObject, MExports::find_all_notes_title_like>},
    {"xfind_todo_key_word_in_title", Loop::kAsio, TraceAt::kFirst,
     SearchByKeyword<TodoObj, MExports::find_all_todos_title_like>},
    {"xutils_calc_text_md5", Loop::kAsio, TraceAt::kFirst, CalcTextMd5},
    {"xutils_calc_text_words", Loop::kAsio, TraceAt::kFirst, CalcTextWords},
    {"xutils_make_uuid", Loop::kAsio, TraceAt::kFirst, MakeUuid},
    {"xutils_open_web_link", Loop::kUI, TraceAt::kFirst, OpenWebLink},
    {"xutils_open_file_dialog", Loop::kUI, TraceAt::kFirst, OpenFileDialog},
    {"xutils_save_file_dialog", Loop::kUI, TraceAt::kFirst, SaveFileDialog},
    {"xutils_browser_for_folder", Loop::kUI, TraceAt::kFirst, BrowseForFolder},
    {"xutils_shell_open_folder", Loop::kUI, TraceAt::kFirst, ShellOpenFolder},
    {"xutils_get_hotkeys", Loop::kUI, TraceAt::kFirst, GetHotKeys},
    {"xutils_set_hotkeys", Loop::kAsio, TraceAt::kFirst, SetHotKeys},
    {"xutils_enable_hotkeys", Loop::kUI, TraceAt::kFirst, EnableHotKeys},
};

}  // namespace

// The site text becomes the first part of the trace and log names. Calls keep the bare pointer,
// even in posted work, so it has to be a literal or live as long.
void RegisterXFindFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterXFindFunctions", kRows);
}

std::span<const Row> XFindFunctionRows() { return kRows; }

}  // namespace bridge
