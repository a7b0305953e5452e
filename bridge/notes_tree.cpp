// The note tree: root serial numbers, lookups, lists, and the creating, deleting and updating of
// notes and notebooks.

#include <string>
#include <vector>

#include "bridge/note_records.h"
#include "bridge/notes_handlers.h"
#include "bridge/record_params.h"
#include "model/mexports.h"
#include "storage/repo_note_fs.h"

namespace bridge::notes {
namespace {

constexpr char kUnsupportedType[] = "错误的参数，输入了不支持的版本类型。";

// Accepts 0 to 5 and 7: type 5 passes, while 6, 8 and -1 are refused.
bool supported_serial_type(int32_t type) { return type >= 0 && type <= 7 && type != 6; }

// Reads "usn_type" (and "usn" when `usn` is given); false after answering a refusal.
bool read_serial_type(Call& call, int32_t& type, int32_t* usn) {
    // When ReadKeys fails, the refusal has already been answered, so this returns without a second
    // one. Callers must likewise just return on false.
    if (!call.ReadKeys([&](const Params& p) {
            type = p.i32("usn_type");
            // Read only for the setter. GetRootVersion passes nullptr, so "usn" plays no part in
            // its request.
            if (usn) *usn = p.i32("usn");
        }))
        return false;
    // The range is checked before the caller posts anything, so an unsupported type never reaches
    // MExports through this helper.
    if (!supported_serial_type(type)) {
        call.Refuse(kUnsupportedType);
        return false;
    }
    return true;
}

// The status-always reply of an existence question: the flag is the answer.
template <class Ask>
void PostQuestion(Call& call, Ask ask) {
    // `ask` is moved into the posted closure, so whatever it needs must be captured by value: the
    // handler's local strings do not outlive the handler.
    call.Post([ask = std::move(ask)] {
        ModelError error;
        // Must run before the reply is built, because `ask` fills `error`. A plain "no" and a
        // failed lookup both give a false flag; only the status text made from `error` can tell
        // them apart.
        const bool yes = ask(error);
        return Answer{yes, StatusReply(error)};
    });
}

// "parent_id" and "name", for the by-parent creators.
bool read_parent_and_name(Call& call, std::string& parent_id, std::string& name) {
    return call.ReadKeys([&](const Params& p) {
        parent_id = p.text("parent_id");
        name = p.text("name");
    });
}

// The record functions: read one record, call `op` with it, answer the status.
template <class Record, class Op>
void PostRecordChange(Call& call, bool (*parse)(const std::string&, Record&, std::string&),
                      Op op) {
    // `Record` is deduced from the parser passed in, so the parser chosen by the handler also
    // fixes the type that `op` must accept.
    Record record;
    std::string error;
    // Parsing happens before the post: a malformed record is refused with the parser's own text
    // and `op` is never called.
    if (!parse(call.params(), record, error)) {
        call.Refuse(error);
        return;
    }
    // The record is moved, not copied, into the closure, so `record` must not be used in this
    // function after this point. `op` is held by value, which suits both the plain function
    // pointers and the captureless lambdas given below.
    call.Post([record = std::move(record), op] {
        ModelError status;
        const bool ok = op(record, status);
        return StatusAnswer(ok, status);
    });
}

// Works like PostRecordChange, except that the parser also yields a `soft` flag, which is handed
// on to `op` unchanged.
template <class Record, class Op>
void PostRemove(Call& call,
                bool (*parse)(const std::string&, Record&, bool&, std::string&), Op op) {
    Record record;
    bool soft = false;
    std::string error;
    if (!parse(call.params(), record, soft, error)) {
        call.Refuse(error);
        return;
    }
    // Only the id and the flag travel on; any other field the parser filled in is dropped here.
    call.Post([id = record.id, soft, op] {
        ModelError status;
        const bool ok = op(id, soft, status);
        return StatusAnswer(ok, status);
    });
}

}  // namespace

// ---- queries ------------------------------------------------------------------------------------

void GetRootVersion(Call& call) {
    int32_t type = 0;
    if (!read_serial_type(call, type, nullptr)) return;
    call.Post([type] {
        ModelError error;
        int32_t serial = 0;
        const bool ok = MExports::get_root_version(serial, type, error);
        return Answer{ok, PlainReply(ok, error, Json::Value(serial))};
    });
}

void SetRootVersion(Call& call) {
    int32_t type = 0;
    int32_t serial = 0;
    if (!read_serial_type(call, type, &serial)) return;
    call.Post([type, serial] {
        ModelError error;
        // The serial comes first and the type second. Both are int32_t, so swapping them would
        // still compile and would store the type as the serial.
        const bool ok = MExports::set_root_version(serial, type, error);
        return Answer{ok, PlainReply(ok, error)};
    });
}

void GetRootEntry(Call& call) {
    // The trace function is fetched here and carried by value, so the closure needs no reference
    // to `call`.
    call.Post([trace = call.reply_trace()] {
        ModelError error;
        Kesto::NoteBookObject root;
        const bool ok = MExports::get_root_entry(root, error);
        // The writer lambda refers to `root`, so the model call has to fill it first.
        Answer a{ok, PlainReplyWith(ok, error, [&](StyledText& out) { WriteNotebook(out, root); })};
        trace(a.text);
        return a;
    });
}

void GetAllFileObjects(Call& call) {
    call.Post([trace = call.reply_trace()] {
        ModelError error;
        std::vector<Kesto::FileObject> notes;
        const bool ok = MExports::get_all_file_objects(notes, error);
        Answer a{ok, PlainReplyWith(ok, error, [&](StyledText& out) { WriteNotes(out, notes); })};
        trace(a.text);
        return a;
    });
}

void GetAllDirObjects(Call& call) {
    call.Post([trace = call.reply_trace()] {
        ModelError error;
        std::vector<Kesto::NoteBookObject> books;
        const bool ok = MExports::get_all_dir_objects(books, error);
        Answer a{ok,
                 PlainReplyWith(ok, error, [&](StyledText& out) { WriteNotebooks(out, books); })};
        trace(a.text);
        return a;
    });
}

void ListSubFilesAndDirs(Call& call) {
    std::string parent_id;
    if (!call.ReadText(parent_id)) return;
    call.Post([parent_id, trace = call.reply_trace()] {
        ModelError error;
        std::vector<Kesto::NoteBookObject> books;
        std::vector<Kesto::FileObject> notes;
        // One call fills both lists and one `ok` covers them, so folders and notes succeed or fail
        // together in the reply.
        const bool ok = MExports::list_sub_files_and_dirs(parent_id, books, notes, error);
        Answer a{ok, PlainReplyWith(ok, error, [&](StyledText& out) {
                     // Both lists go into a single object, in the form {"dirs": ..., "files":
                     // ...}. Each Key must be followed directly by its value.
                     out.BeginObject();
                     out.Key("dirs");
                     WriteNotebooks(out, books);
                     out.Key("files");
                     WriteNotes(out, notes);
                     out.EndObject();
                 })};
        trace(a.text);
        return a;
    });
}

void FilePathExistWithId(Call& call) {
    std::string id;
    if (!call.ReadText(id)) return;
    // `id` is copied into the lambda, as PostQuestion requires.
    PostQuestion(call, [id](ModelError& e) { return MExports::file_path_exist_with_id(id, e); });
}

void DidNoteNameExist(Call& call) {
    std::string parent_id;
    std::string name;
    if (!read_parent_and_name(call, parent_id, name)) return;
    PostQuestion(call, [parent_id, name](ModelError& e) {
        return MExports::note_exist_with_name(parent_id, name, e);
    });
}

// Unlike the note question, this one takes no parent: the name alone is passed to the model.
void DidBookNameExist(Call& call) {
    std::string name;
    if (!call.ReadKeys([&](const Params& p) { name = p.text("name"); })) return;
    PostQuestion(call, [name](ModelError& e) { return MExports::book_exist_with_name(name, e); });
}

void GetFileObjectWithId(Call& call) {
    std::string id;
    if (!call.ReadText(id)) return;
    call.Post([id, trace = call.reply_trace()] {
        ModelError error;
        Kesto::FileObject note;
        const bool ok = MExports::get_file_object_with_id(id, note, error);
        // Has to stand between the lookup and the reply, since the reply text is made from
        // `error`. `ok` is const, so the answer's flag remains the lookup's own result.
        AnswerMissAsNotFound(ok, error, ModelError{Kesto::NOTE_RULE_NO_NOTE, Kesto::kNoteNotFoundText});
        Answer a{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteNote(out, note); })};
        trace(a.text);
        return a;
    });
}

void GetDirObjectWithId(Call& call) {
    std::string id;
    if (!call.ReadText(id)) return;
    call.Post([id, trace = call.reply_trace()] {
        ModelError error;
        Kesto::NoteBookObject book;
        const bool ok = MExports::get_dir_object_with_id(id, book, error);
        // Same step as for notes, with the notebook's own code and text.
        AnswerMissAsNotFound(ok, error, ModelError{Kesto::NOTE_RULE_NO_BOOK, Kesto::kBookNotFoundText});
        Answer a{ok,
                 StatusReplyWith(ok, error, [&](StyledText& out) { WriteNotebook(out, book); })};
        trace(a.text);
        return a;
    });
}

// ---- changes ------------------------------------------------------------------------------------

void CreateFileWithParentId(Call& call) {
    std::string parent_id;
    std::string name;
    if (!read_parent_and_name(call, parent_id, name)) return;
    // The reply carries the note as the model filled it in, whereas CreateFileWithObj answers with
    // a status only.
    call.Post([parent_id, name, trace = call.reply_trace()] {
        ModelError error;
        Kesto::FileObject note;
        const bool ok = MExports::create_file_with_parent_id(parent_id, name, note, error);
        Answer a{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteNote(out, note); })};
        trace(a.text);
        return a;
    });
}

// The whole parameter text is one note record here, not a parent and a name.
void CreateFileWithObj(Call& call) {
    PostRecordChange(call, parse_file_param, MExports::create_file_with_obj);
}

void CreateDirectoryWithParentId(Call& call) {
    std::string parent_id;
    std::string name;
    if (!read_parent_and_name(call, parent_id, name)) return;
    // Unlike the note creator, this one takes no reply trace.
    call.Post([parent_id, name] {
        ModelError error;
        Kesto::NoteBookObject book;
        const bool ok = MExports::create_directory_with_parent_id(parent_id, name, book, error);
        return Answer{
            ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteNotebook(out, book); })};
    });
}

void CreateDirectoryWithObj(Call& call) {
    PostRecordChange(call, parse_notebook_param, MExports::create_directory_with_obj);
}

// Shares its parser with DeleteDirectory; the two differ only in the model function called.
void DeleteBookRecursively(Call& call) {
    PostRemove(call, parse_notebook_remove_param, MExports::delete_book_recursively);
}

void DeleteFile(Call& call) { PostRemove(call, parse_file_remove_param, MExports::delete_file); }

void DeleteDirectory(Call& call) {
    PostRemove(call, parse_notebook_remove_param, MExports::delete_direcory);
}

void UpdateFile(Call& call) { PostRecordChange(call, parse_file_param, MExports::update_file); }

void UpdateDirectory(Call& call) {
    PostRecordChange(call, parse_notebook_param, MExports::update_directory);
}

// The lambda is needed because upsert_file takes an extra argument between the note and the error,
// which PostRecordChange does not supply. The 1 is the only difference from UpsertFile, which
// passes 0; both are posted in the same way.
void UpsertFileSynchronous(Call& call) {
    PostRecordChange(call, parse_file_param, [](const Kesto::FileObject& note, ModelError& e) {
        return MExports::upsert_file(note, 1, e);
    });
}

void UpsertFile(Call& call) {
    PostRecordChange(call, parse_file_param, [](const Kesto::FileObject& note, ModelError& e) {
        return MExports::upsert_file(note, 0, e);
    });
}

// upsert_directory takes no such extra argument, so it is passed directly.
void UpsertDirectory(Call& call) {
    PostRecordChange(call, parse_notebook_param, MExports::upsert_directory);
}

}  // namespace bridge::notes
