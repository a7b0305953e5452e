// Attachments (finding, saving, creating from files, deleting, classifying), the notes and
// notebooks changed since the last synchronisation, and the local task list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/config/user_info_store.h"
#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/text_conv.h"
#include "bridge/note_records.h"
#include "bridge/notes_handlers.h"
#include "bridge/record_params.h"
#include "model/mexports.h"
#include "platform/trace.h"
#include "storage/model_helpers.h"
#include "storage/repo_resource.h"

namespace bridge::notes {
namespace {

// Tells the page that an unsupported attribute cannot be updated; UpdateResourceMeta answers it
// with the code below when none of its three attributes was sent.
constexpr char kUnsupportedAttribute[] = "无法更新不支持的属性。";
constexpr int32_t kUnsupportedAttributeCode = 1;
constexpr char kNoResourceId[] = "错误的参数，资源对ID为空。";

// The longest file name the thumbnail folder takes from a service address.
constexpr size_t kMaxThumbNameBytes = 255;

// The user record's "access_token" when it is a text.
std::optional<std::string> access_token() {
    // Kept in a local because `token` below refers into it; the text is copied out on return.
    const Json::Value user = UserInfoStore::get();
    // Checked first because jsoncpp's lookup by key is an error on a value such as a text or a
    // list. A missing key yields a null value, which the isString test then turns away.
    if (!user.isObject()) return std::nullopt;
    const Json::Value& token = user["access_token"];
    if (!token.isString()) return std::nullopt;
    return token.asString();
}

// After a save: uploads the stored record's local thumbnail, or fetches its remote one into the
// user's thumbnail folder. The completions run on the browser's UI thread and store the new
// address or path; the page hears nothing of it.
void SyncThumbnail(Transfers& transfers, const std::string& resource_id) {
    // The find's result is not tested: a record left with both thumbnail texts empty reaches the
    // return below and nothing is transferred.
    ModelError error;
    XResource::ResourceObject stored;
    MExports::resource_find_one(resource_id, stored, error);
    // A reference into `stored`, but the completions capture `id` by copy, so they can run after
    // this function has ended.
    const std::string& id = stored.resource_id;
    // A local thumbnail wins over a remote one. A record with a local path whose file is gone
    // falls through to the download, so the picture can be fetched again.
    if (!stored.thumb_local_url.empty() && path_exists(stored.thumb_local_url)) {
        const std::optional<std::string> token = access_token();
        // Without a token the upload is given up, and the remote address is not tried in its
        // place.
        if (!token) return;
        transfers.UploadThumb(stored.thumb_local_url, id, *token,
                              [id](int32_t code, const std::string& remote_url) {
                                  // A failed upload leaves the stored record as it was.
                                  if (code != 0) return;
                                  ModelError e;
                                  MExports::resource_update_col_data(id, "thumb_remote_url",
                                                                     remote_url, e);
                              });
        return;
    }
    if (stored.thumb_remote_url.empty()) return;
    // The name comes from an address in the record, so it is reduced to a plain file name before
    // being joined to the folder. An empty name or folder ends the step, as joining either would
    // not give a file in the thumbnail folder.
    const std::string name = ThumbFileName(stored.thumb_remote_url);
    const std::string folder = MExports::get_app_thumb_dir();
    if (name.empty() || folder.empty()) return;
    const std::string save_path = join_path(folder, name);
    transfers.Download(save_path, stored.thumb_remote_url, "",
                       [id, save_path](int32_t code, const std::string&) {
                           // The path is stored only after a successful download, so the record
                           // does not point at a file that never arrived. It is converted to UTF-8
                           // on the way into the record.
                           if (code != 0) return;
                           ModelError e;
                           MExports::resource_update_col_data(id, "thumb_local_url",
                                                              AnsiToUtf8(save_path), e);
                       });
}

// Reads one "task"; false after answering a refusal.
bool read_task(Call& call, std::string& task) {
    return call.ReadKeys([&](const Params& p) { task = p.text("task"); });
}

// A list of attachment records, status shape.
template <class Find>
void PostResourceList(Call& call, Find find) {
    // `find` takes the list to fill and the error, so both an MExports function and a lambda fit.
    // It is copied into the work. The reply is built while `records` is still alive, which lets
    // the writer hold it by reference.
    call.Post([find] {
        ModelError error;
        std::vector<XResource::ResourceObject> records;
        const bool ok = find(records, error);
        return Answer{ok, StatusReplyWith(ok, error,
                                          [&](StyledText& out) { WriteResources(out, records); })};
    });
}

}  // namespace

std::string ThumbFileName(const std::string& url) {
    // Everything after the last slash is the name: "a/b/pic.jpg" gives "pic.jpg", and "a/b/" gives
    // an empty name, which is turned away below.
    const size_t slash = url.rfind('/');
    if (slash == std::string::npos) return "";
    std::string name = url.substr(slash + 1);
    // "." and ".." name folders, and a backslash separates folders on Windows, so any of them
    // could lead outside the thumbnail folder. The set is built with its length of 2, because a
    // string made from the literal alone would end at the NUL and leave it out.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxThumbNameBytes ||
        name.find_first_of(std::string("\\\0", 2)) != std::string::npos)
        return "";
    return name;
}

// ---- attachments --------------------------------------------------------------------------------

void FindByResourceId(Call& call) {
    std::string id;
    if (!call.ReadText(id)) return;
    call.Post([id] {
        ModelError error;
        XResource::ResourceObject record;
        const bool ok = MExports::resource_find_one(id, record, error);
        // Must come before the reply is built, since the reply carries the error as it stands
        // after this step. `ok` is const, so the flag itself cannot change here.
        AnswerMissAsNotFound(ok, error, ModelError{XResource::RESOURCE_RULE_NO_ROW, XResource::kResourceNoRowText});
        return Answer{ok, StatusReplyWith(ok, error,
                                          [&](StyledText& out) { WriteResource(out, record); })};
    });
}

// The model function already has the shape PostResourceList expects, so it is passed as it is.
void FindAllResources(Call& call) { PostResourceList(call, MExports::resource_find_all); }

void FindAllModifiedResources(Call& call) {
    PostResourceList(call, MExports::resource_find_all_modified);
}

void SaveResource(Call& call) {
    XResource::ResourceObject record;
    std::string error;
    // The record is parsed before the post, so a bad one is refused with the parser's own text and
    // nothing is saved.
    if (!parse_resource_param(call.params(), record, error)) {
        call.Refuse(error);
        return;
    }
    // The thumbnail step follows the save on the same loop, so it reads the record as saved; the
    // page's one answer is the save's. The transfers outlive the window's calls (any thread).
    Transfers* transfers = &call.host().transfers();
    // The work holds a pointer to the transfers and its own record, and nothing of `call`, which
    // may be gone by then.
    call.PostThenTo(call.row().loop, [record = std::move(record), transfers] {
        ModelError status;
        const bool ok = MExports::resource_save(record, status);
        // The follow-up takes just the id, because SyncThumbnail reads the record back from the
        // store.
        return FollowedAnswer{Answer{ok, StatusReply(status)},
                              [transfers, id = record.resource_id] { SyncThumbnail(*transfers, id); }};
    });
}

// This reply consists of "data" alone, with no "desc" or "ec"; the flag is what tells success from
// failure. Size starts at 0 and type empty, so the object has both keys in either case.
void GetUpdateResourceMeta(Call& call) {
    std::string path;
    if (!call.ReadKeys([&](const Params& p) { path = p.text("path"); })) return;
    call.Post([path] {
        ModelError error;
        std::string type;
        int64_t size = 0;
        const bool ok = MExports::resource_detect_mime_type_and_size(path, type, size, error);
        ReplyBuilder b;
        StyledText& out = b.Key("data");
        out.BeginObject();
        out.Key("size");
        out.Int(size);
        out.Key("type");
        out.String(type);
        out.EndObject();
        return Answer{ok, b.Finish()};
    });
}

// Updates one attribute per call. The has_ flags record that a key was sent, so a value of false
// or 0 is applied and not mistaken for a missing one.
void UpdateResourceMeta(Call& call) {
    struct Meta {
        bool has_pulling = false;
        std::string id;
        bool pulling = false;
        bool has_pushing = false;
        bool pushing = false;
        bool has_duration = false;
        int32_t duration = 0;
    } m;
    if (!call.ReadKeys([&](const Params& p) {
            m.id = p.text("resource_id");
            // The single "=" is meant: it stores whether the key is there and tests that in one
            // step, so the value is read only if present.
            if ((m.has_pulling = p.has("content_pulling"))) m.pulling = p.flag("content_pulling");
            if ((m.has_pushing = p.has("content_pushing"))) m.pushing = p.flag("content_pushing");
            if ((m.has_duration = p.has("duration"))) m.duration = p.i32("duration");
        }))
        return;
    PostStatus(call, [m](ModelError& e) {
        // The first attribute present wins, in the order pulling, pushing, duration. With
        // "content_pulling" false and "duration" 5, pulling is set to false and the duration is
        // left alone.
        if (m.has_pulling) return MExports::resource_update_content_pulling(m.id, m.pulling, e);
        if (m.has_pushing) return MExports::resource_update_content_pushing(m.id, m.pushing, e);
        if (m.has_duration) return MExports::resource_update_duration(m.id, m.duration, e);
        // Answered from the work in the status shape, like a failure of the model, and not as a
        // refusal.
        e = ModelError{kUnsupportedAttributeCode, kUnsupportedAttribute};
        return false;
    });
}

void CreateResourceFromFile(Call& call) {
    std::string path;
    int32_t type_src = 0;
    std::string thumb_data;
    if (!call.ReadKeys([&](const Params& p) {
            path = p.text("file_path");
            type_src = p.i32("type_src");
            // "data" is optional and looked up only when present; without it an empty text goes to
            // the model.
            if (p.has("data")) thumb_data = p.text("data");
        }))
        return;
    call.Post([path, type_src, thumb_data] {
        ModelError error;
        XResource::ResourceObject record;
        bool did_exist = false;
        const bool ok = MExports::resource_create_from_file(Utf8ToWide(path), type_src, record,
                                                            did_exist, error, thumb_data);
        // Keys are written in the order data, desc, did_exist, ec, which is alphabetical as in the
        // record tables. That is why success is tested twice; joining the two branches would
        // change the key order. A failure carries "desc" and "ec" alone.
        ReplyBuilder b;
        if (ok) WriteResource(b.Key("data"), record);
        b.Desc(error.message);
        if (ok) b.Key("did_exist").Bool(did_exist);
        return Answer{ok, b.Ec(error.code).Finish()};
    });
}

// The flag goes to the model unchanged; what a hard removal covers is decided there.
void DeleteResource(Call& call) {
    std::string id;
    bool hard = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("resource_id");
            hard = p.flag("is_hard_delete");
        }))
        return;
    PostStatus(call, [id, hard](ModelError& e) { return MExports::resource_remove(id, hard, e); });
}

void DetectMimeTypeAndSave(Call& call) {
    std::string id;
    std::string refer_name;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            refer_name = p.text("refer_name");
            p.flag("save");  // read for its refusal only: the type is never written back
        }))
        return;
    // An empty id is refused before posting, while an empty "refer_name" goes on to the model.
    if (id.empty()) {
        call.Refuse(kNoResourceId);
        return;
    }
    call.Post([id, refer_name] {
        ModelError error;
        std::string type;
        const bool ok = MExports::resource_detect_mime_type_and_save(id, refer_name, type, error);
        ReplyBuilder b;
        // The type is added on success only, so a failed detection has no "data" key.
        if (ok) b.DataText(type);
        return Answer{ok, b.Desc(error.message).Ec(error.code).Finish()};
    });
}

void GetLocalModifiedMeta(Call& call) {
    call.Post([] {
        ModelError error;
        std::vector<Kesto::FileObject> notes;
        std::vector<Kesto::NoteBookObject> books;
        const bool ok = MExports::get_local_modified_meta(notes, books, error);
        ReplyBuilder b;
        // Notebooks come before the status and notes after it to keep the keys alphabetical:
        // books, desc, ec, notes. On failure both lists are left out, not sent empty.
        if (ok) WriteNotebooks(b.Key("books"), books);
        b.Desc(error.message).Ec(error.code);
        if (ok) WriteNotes(b.Key("notes"), notes);
        Answer a{ok, b.Finish()};
        // The text is passed as an argument to "%s" because notes may contain percent signs, which
        // would be taken as directives in a format string. Tracing is tested first, so the whole
        // reply is not printed when it is off.
        if (platform::TraceEnabled()) OutputDebugPrintf("%s", a.text.c_str());
        return a;
    });
}

void ResetAllResourcesStatus(Call& call) {
    PostStatus(call, [](ModelError& e) { return MExports::reset_all_resources_status(e); });
}

void FindAllWithMd5AndSize(Call& call) {
    std::string md5;
    int64_t size = 0;
    if (!call.ReadKeys([&](const Params& p) {
            md5 = p.text("md5");
            size = p.i64("size");
        }))
        return;
    // The lambda adapts the argument order: the model takes the list between checksum and size,
    // while PostResourceList passes the list and the error.
    PostResourceList(call, [md5, size](std::vector<XResource::ResourceObject>& records,
                                       ModelError& e) {
        return MExports::resource_find_all_with_md5_and_size(md5, records, size, e);
    });
}

// ---- local task list ----------------------------------------------------------------------------

void LocalTaskListInsert(Call& call) {
    std::string task;
    if (!read_task(call, task)) return;
    // `task` is copied into the work and handed on as the page's text, without being parsed here.
    PostStatus(call, [task](ModelError& e) { return MExports::local_task_list_insert(task, e); });
}

// Identifies the entry by the same "task" text that insert takes.
void LocalTaskListRemove(Call& call) {
    std::string task;
    if (!read_task(call, task)) return;
    PostStatus(call, [task](ModelError& e) { return MExports::local_task_list_remove(task, e); });
}

void LocalTaskListRead(Call& call) {
    call.Post([] {
        ModelError error;
        std::vector<std::string> tasks;
        const bool ok = MExports::local_task_list_read(tasks, error);
        // Each entry goes out as a JSON string, so a task that is itself JSON text arrives quoted
        // and the page has to parse it. An empty list gives an empty array.
        return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) {
                          out.BeginArray();
                          for (const std::string& task : tasks) out.String(task);
                          out.EndArray();
                      })};
    });
}

}  // namespace bridge::notes
