// The to-do group: each row reads its keys (or a whole record) on the UI thread and runs one
// model operation on its loop ("asio" but for two read-only lists). Soft-deleting a category,
// binning or renaming a to-do also tell the main window that a to-do's reminder is void.

#include "bridge/todo_group.h"

#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <json/reader.h>

#include "base/messages/app_message.h"
#include "bridge/record_params.h"
#include "bridge/todo_handlers.h"
#include "bridge/todo_records.h"
#include "model/mexports.h"
#include "storage/record_todo.h"
#include "todo/repo_category.h"
#include "todo/repo_tags.h"
#include "todo/repo_templates.h"
#include "todo/repo_todo_item.h"

namespace bridge {
namespace {

// lParam of UM_TASK_NOTICE_CLEAR: the to-do was renamed, or went to the recycle bin.
constexpr intptr_t kNoticeReasonRenamed = 4;
// Used both for a to-do binned by itself and for those binned along with their category.
constexpr intptr_t kNoticeReasonBinned = 5;
// The pause after each notice, so the window's pop-up keeps up.
constexpr int kNoticePauseMs = 100;

// Answers one record through the Write overload of its type. When ok is false the writer callback
// is not run, so the text holds just "desc" and "ec". The callback runs before StatusReplyWith
// returns, which is why it may capture the record by reference.
template <class Record>
Answer RecordAnswer(bool ok, const ModelError& error, const Record& record) {
    return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { Write(out, record); })};
}

// The list counterpart of RecordAnswer. An empty vector with ok true still goes through WriteList,
// so the "data" key is there for an empty result too.
template <class Record>
Answer ListAnswer(bool ok, const ModelError& error, const std::vector<Record>& records) {
    return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteList(out, records); })};
}

// Work that runs `op(values..., record, error)` and answers the record in the status shape.
template <class Record, class Op>
auto RecordWork(Op op) {
    // The values arrive in the order of the key reader's tuple, so that order has to match the
    // leading parameters of op. The operation is captured by copy because the work runs after the
    // row's function has returned.
    return [op](const auto&... values) {
        Record record;
        ModelError error;
        const bool ok = op(values..., record, error);
        return RecordAnswer(ok, error, record);
    };
}

// The keys the rows read, in the order they read them.
std::tuple<std::string> IdKey(const Params& p) { return {p.text("id")}; }
std::tuple<std::string> NameKey(const Params& p) { return {p.text("name")}; }
std::tuple<bool> ExceptDeletedKey(const Params& p) { return {p.flag("exceptDeleted")}; }
// The pair feeds both FindByName and NameExists, whose operations take the name first and the flag
// second.
std::tuple<std::string, bool> NameExceptDeletedKeys(const Params& p) {
    return {p.text("name"), p.flag("exceptDeleted")};
}
// The sync flag travels to the store as 1 or 0.
int32_t SyncFlag(const Params& p, const char* key) { return p.flag(key) ? 1 : 0; }

// ---- shapes shared by templates, categories and tags --------------------------------------------

// The status a store answers for a record of its own that is not there.
ModelError NotFound(const TodoTemplateObj&) { return {903049, kTemplateNotFound}; }
// The argument is unnamed and serves just to pick the overload by record type. A new record type
// used with FindById needs its own overload here, or the template does not compile.
ModelError NotFound(const TodoFolderObj&) { return {903044, kFolderNotFound}; }
ModelError NotFound(const KestoTagObj&) { return {903048, kTagNotFound}; }
ModelError NotFound(const TodoObj&) { return {kTodoNotFoundCode, kTodoNotFound}; }

// The operation is a template argument, so each instantiation is an ordinary function taking a
// Call&, which a table row can name directly.
template <class Record, bool (*Op)(const std::string&, Record&, ModelError&)>
void FindById(Call& call) {
    call.PostKeys(IdKey, [](const std::string& id) {
        Record record;
        ModelError error;
        const bool ok = Op(id, record, error);
        // A template look-up that returns false with code 0 goes out with ec 903049; one that
        // returns false with, say, code 7 keeps the 7. The flag stays false in both cases, so no
        // "data" is written.
        AnswerMissAsNotFound(ok, error, NotFound(record));
        return RecordAnswer(ok, error, record);
    });
}

template <class Record, bool (*Op)(const std::string&, bool, Record&, ModelError&)>
void FindByName(Call& call) {
    // The status goes out as the operation left it: the replacement of a code 0 miss done in
    // FindById has no part here.
    call.PostKeys(NameExceptDeletedKeys, RecordWork<Record>(Op));
}

template <class Record, bool (*Op)(bool, std::vector<Record>&, ModelError&)>
void FindAll(Call& call) {
    call.PostKeys(ExceptDeletedKey, [](bool except_deleted) {
        std::vector<Record> records;
        ModelError error;
        // The returned bool is dropped and success is read from the error code instead. The flag,
        // the presence of "data" and "ec" therefore agree: code 0 gives the list, another code
        // gives no "data".
        Op(except_deleted, records, error);
        return ListAnswer(error.code == 0, error, records);
    });
}

// The yes or no travels as the flag of the Answer, taken from the operation's return value; the
// text carries just the status.
template <bool (*Op)(const std::string&, bool, ModelError&)>
void NameExists(Call& call) {
    call.PostKeys(NameExceptDeletedKeys, StatusWork(Op));
}

template <class Record, bool (*Op)(const std::string&, Record&, ModelError&)>
void CreateByName(Call& call) {
    // The name is the one input; the record that goes out as "data" is the one the operation
    // filled in.
    call.PostKeys(NameKey, RecordWork<Record>(Op));
}

// A whole record read with `Parse` (refused with its text), handed to `work(record)`.
template <class Record, bool (*Parse)(const std::string&, Record&, std::string&), class Work>
void PostParsed(Call& call, Work work) {
    Record record;
    std::string error_text;
    // Parsing happens before anything is posted, so a record that cannot be read is refused here
    // and the model is never called.
    if (!Parse(call.params(), record, error_text)) return call.Refuse(error_text);
    // Both are captured by copy since the locals are gone once this function returns. Inside the
    // lambda the record is const, which suits operations taking it as const Record&.
    call.Post([record, work] { return work(record); });
}

template <class Record, bool (*Parse)(const std::string&, Record&, std::string&),
          bool (*Op)(const Record&, Record&, ModelError&)>
void CreateByRemote(Call& call) {
    // The parsed record is the operation's input, and RecordWork supplies a second, fresh one for
    // its output. The page thus gets back what the operation wrote there, not an echo of what it
    // sent.
    PostParsed<Record, Parse>(call, RecordWork<Record>(Op));
}

template <class Record, bool (*Parse)(const std::string&, Record&, std::string&),
          bool (*Op)(const Record&, ModelError&)>
void Update(Call& call) {
    // Answers the status alone: these operations take no output record.
    PostParsed<Record, Parse>(call, StatusWork(Op));
}

template <bool (*Op)(const std::string&, ModelError&)>
void ById(Call& call) {
    call.PostKeys(IdKey, StatusWork(Op));
}

template <bool (*Op)(const std::string&, int32_t, ModelError&)>
void SoftDeleteWithSyncFlag(Call& call) {
    // Braced initialisers are evaluated left to right, so the id is read before the flag. SyncFlag
    // turns the bool into the int32_t the operation takes.
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id"), SyncFlag(p, "syncFlag")}; }, StatusWork(Op));
}

// ---- functions of their own ---------------------------------------------------------------------

void TemplateCreateByLocal(Call& call) {
    // The tuple follows the operation's parameters: name, content, tags, then the record and error
    // added by RecordWork.
    call.PostKeys([](const Params& p) { return std::tuple{p.text("name"), p.text("content"), p.text_list("tags")}; },
                  RecordWork<TodoTemplateObj>(MExports::templates_create_by_local));
}

// Deletes a category and then tells the main window about each to-do binned with it. The work
// returns its answer together with a closure that sends the notices, which keeps their pauses out
// of the delete itself.
void CategorySoftDelete(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    Host* host = &call.host();
    // Held weakly, so queued work does not prolong the flag's life and can see from expired() that
    // the window is gone. The raw host pointer gives no such sign, hence the pair is captured
    // together.
    std::weak_ptr<vbase::WeakFlag> window = host->weak_flag();
    call.PostThenTo(call.row().loop, [id, host, window] {
        // Shared because the closure reads the list after this lambda has returned and its locals
        // are gone.
        auto binned = std::make_shared<Json::Value>(Json::arrayValue);
        ModelError error;
        const bool ok = MExports::category_soft_delete(id, error, *binned);
        // Whatever the flag: a delete that failed part-way has binned some to-dos already.
        return FollowedAnswer{StatusAnswer(ok, error), [binned, host, window] {
            // The flag is tested anew on each round because the loop is slow: 30 binned to-dos
            // mean 30 pauses of 100 ms, about three seconds in which the window may close. An
            // empty list sends nothing.
            for (Json::ArrayIndex i = 0; i < binned->size(); ++i) {
                if (window.expired()) return;  // no window left to tell
                host->post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR,
                                   app_messages::NewText((*binned)[i].asString()),
                                   kNoticeReasonBinned);
                host->sleep_for(kNoticePauseMs);
            }
        }};
    });
}

void CategoryRename(Call& call) {
    // The flag's key is "setSyncFlag" here, while the soft deletes and the to-do rename read
    // "syncFlag".
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id"), p.text("newName"), SyncFlag(p, "setSyncFlag")}; },
                  RecordWork<TodoFolderObj>(MExports::category_rename));
}

void CategorySetTop(Call& call) {
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id"), p.flag("is_top")}; },
                  StatusWork(MExports::category_set_top));
}

// Acts on a note rather than a to-do, with the tag ids read as a list.
void NoteSetTags(Call& call) {
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id"), p.text_list("tagIdList")}; },
                  StatusWork(MExports::set_note_tags));
}

// ---- to-do items --------------------------------------------------------------------------------

// The list queries name themselves in "caller" on every reply of their worker.
constexpr char kCallerAll[] = "xtodo_find_all_todo_item";
constexpr char kCallerTime[] = "find_all_todo_item_from_time";

// Success is judged by the error code, as in FindAll, so the flag and "ec" cannot disagree.
Answer TodoListAnswer(const char* caller, const ModelError& error,
                      const std::vector<TodoObj>& todos) {
    const bool ok = error.code == 0;
    ReplyBuilder b;
    // Goes first because keys must ascend: "caller" sorts before "data", "desc" and "ec". It is
    // written on failure too, so the page can tell which query failed.
    b.Key("caller").String(caller);
    if (ok) {
        b.DataWith([&](StyledText& out) { WriteList(out, todos); });
    }
    return Answer{ok, b.Desc(error.message).Ec(error.code).Finish()};
}

// "xtodo_find_all_todo_item", and its copy on the reminder thread.
void TodoFindAll(Call& call) {
    // Two rows share this function on different loops; the list and the error are local to each
    // run, so the runs share no state here. Both name themselves kCallerAll, so the reply of
    // "xtodo_find_all_todo_itemx" carries the name without the x.
    call.PostKeys(ExceptDeletedKey, [](bool except_deleted) {
        std::vector<TodoObj> todos;
        ModelError error;
        MExports::todo_item_find_all(except_deleted, todos, error);
        return TodoListAnswer(kCallerAll, error, todos);
    });
}

void TodoFindFromTime(Call& call) {
    const auto keys = [](const Params& p) { return std::tuple{p.text("btime"), p.text("etime")}; };
    // The operation takes its list first and its error last, an order RecordWork and StatusWork
    // cannot supply.
    call.PostKeys(keys, [](const std::string& begin, const std::string& end) {
        std::vector<TodoObj> todos;
        ModelError error;
        // The bounds are bound values: whatever text they hold, no SQL is made of them.
        MExports::todo_item_find_all_from_time_range(todos, begin, end, error);
        return TodoListAnswer(kCallerTime, error, todos);
    });
}

void TodoNameExists(Call& call) {
    // Names are checked with a category id as well, which is one key more than the shared
    // NameExists reads.
    call.PostKeys([](const Params& p) { return std::tuple{p.text("categoryId"), p.text("name"), p.flag("exceptDeleted")}; },
                  StatusWork(MExports::todo_item_did_name_exist));
}

void TodoCreateByLocal(Call& call) {
    call.PostKeys(
        [](const Params& p) {
            // The first four values are all strings, so swapping two of them, here or in the
            // lambda's parameters, would still compile and would store them in the wrong fields.
            return std::tuple{p.text("name"), p.text("categoryId"), p.text("templateId"), p.text("content"),
                              p.text_list("tags")};
        },
        [](const std::string& name, const std::string& folder, const std::string& template_id,
           const std::string& content, const std::vector<std::string>& tags) {
            // RecordWork is built and called on the spot with no values, so it passes just its
            // record and error. Since it finishes before this lambda returns, capturing the
            // parameters by reference is enough.
            return RecordWork<TodoObj>([&](TodoObj& todo, ModelError& error) {
                // The operation wants the tags before the content, the reverse of the order in
                // which the keys are read.
                return MExports::todo_item_create_by_local(name, folder, template_id, tags, content, todo, error);
            })();
        });
}

// Renames a to-do, reads it back for the reply and tells the main window. ReadKeys is used instead
// of PostKeys because the work must also capture the host and the window's flag.
void TodoRename(Call& call) {
    std::string id, new_name;
    bool sync_flag = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            new_name = p.text("newName");
            sync_flag = p.flag("syncFlag");
        }))
        return;
    Host* host = &call.host();
    std::weak_ptr<vbase::WeakFlag> window = host->weak_flag();
    call.Post([id, new_name, sync_flag, host, window] {
        ModelError error;
        const bool ok = MExports::todo_item_rename(id, new_name, sync_flag ? 1 : 0, error);
        // A refused rename stops here: nothing is read back and no notice is sent, so the reminder
        // stands.
        if (!ok) return StatusAnswer(false, error);
        // The operation hands back no record: the renamed to-do is read as stored, and named by
        // its stored id.
        TodoObj todo;
        // Kept apart from the rename's error, so that a failed read does not turn a rename that
        // was carried out into a failure for the page.
        ModelError read_error;
        const bool read = MExports::todo_item_find_one(id, todo, read_error);
        // Flag and status are the rename's own; the read supplies the "data" part alone.
        Answer answer = RecordAnswer(true, error, todo);
        if (!window.expired()) {
            // Falls back to the id the page sent when the read found nothing, so the notice still
            // names a to-do.
            host->post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR,
                               app_messages::NewText(read ? todo.id : id), kNoticeReasonRenamed);
        }
        return answer;
    });
}

void TodoMoveTo(Call& call) {
    call.PostKeys([](const Params& p) { return std::tuple{p.text("id"), p.text("categoryId")}; },
                  StatusWork(MExports::todo_item_move_to));
}

void TodoTrash(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    Host* host = &call.host();
    std::weak_ptr<vbase::WeakFlag> window = host->weak_flag();
    call.Post([id, host, window] {
        // Runs the status work at once instead of posting it, so the answer can be held while the
        // look-up and the notice follow. Nothing after this line changes the answer.
        Answer answer = StatusWork(MExports::todo_item_trash)(id);
        // Whatever the trash's outcome: the reminder of a to-do the page bins is void. The
        // reminders know a to-do by its stored id; one the store does not have keeps the page's.
        TodoObj todo;
        ModelError read_error;
        // An empty id skips the look-up through the short circuit, and the notice then carries the
        // empty id. The look-up has its own error, which is not reported.
        const bool read = !id.empty() && MExports::todo_item_find_one(id, todo, read_error);
        if (!window.expired()) {
            host->post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR, app_messages::NewText(read ? todo.id : id),
                               kNoticeReasonBinned);
        }
        return answer;
    });
}

using namespace MExports;

// The registration table, in the main window's order.
const Row kRows[] = {
    {"xtodo_find_one_template_by_id", Loop::kAsio, TraceAt::kFirst,
     FindById<TodoTemplateObj, templates_find_one>},
    {"xtodo_find_one_template_by_name", Loop::kAsio, TraceAt::kFirst,
     FindByName<TodoTemplateObj, templates_find_one_with_name>},
    {"xtodo_find_all_template", Loop::kAsio, TraceAt::kFirst,
     FindAll<TodoTemplateObj, templates_find_all>},
    {"xtodo_template_did_name_exist", Loop::kAsio, TraceAt::kFirst,
     NameExists<templates_did_name_exist>},
    {"xtodo_template_create_by_local", Loop::kAsio, TraceAt::kFirst, TemplateCreateByLocal},
    {"xtodo_template_create_by_remote", Loop::kAsio, TraceAt::kFirst,
     CreateByRemote<TodoTemplateObj, ParseTodoTemplateParam, templates_create_by_remote>},
    {"xtodo_template_soft_delete", Loop::kAsio, TraceAt::kFirst,
     SoftDeleteWithSyncFlag<templates_soft_delete>},
    {"xtodo_template_hard_delete", Loop::kAsio, TraceAt::kFirst, ById<templates_hard_delete>},
    {"xtodo_template_update", Loop::kAsio, TraceAt::kFirst,
     Update<TodoTemplateObj, ParseTodoTemplateParam, templates_update>},

    {"xtodo_find_one_category_by_id", Loop::kAsio, TraceAt::kFirst,
     FindById<TodoFolderObj, category_find_one>},
    {"xtodo_find_all_category", Loop::kAsio, TraceAt::kFirst,
     FindAll<TodoFolderObj, category_find_all>},
    {"xtodo_category_did_name_exist", Loop::kAsio, TraceAt::kFirst,
     NameExists<category_did_name_exist>},
    {"xtodo_category_create_by_local", Loop::kAsio, TraceAt::kFirst,
     CreateByName<TodoFolderObj, category_create_by_local>},
    {"xtodo_category_create_by_remote", Loop::kAsio, TraceAt::kFirst,
     CreateByRemote<TodoFolderObj, ParseTodoFolderParam, category_create_by_remote>},
    {"xtodo_category_soft_delete", Loop::kAsio, TraceAt::kFirst, CategorySoftDelete},
    {"xtodo_category_hard_delete", Loop::kAsio, TraceAt::kFirst, ById<category_hard_delete>},
    {"xtodo_category_update", Loop::kAsio, TraceAt::kFirst,
     Update<TodoFolderObj, ParseTodoFolderParam, category_update>},
    {"xtodo_category_rename", Loop::kAsio, TraceAt::kFirst, CategoryRename},
    {"xtodo_category_set_top", Loop::kAsio, TraceAt::kFirst, CategorySetTop},

    {"xtodo_find_one_tag_by_id", Loop::kAsio, TraceAt::kFirst,
     FindById<KestoTagObj, tags_find_one>},
    {"xtodo_find_one_tag_by_name", Loop::kAsio, TraceAt::kFirst,
     FindByName<KestoTagObj, tags_find_one_with_name>},
    {"xtodo_find_all_tags", Loop::kAsio, TraceAt::kFirst, FindAll<KestoTagObj, tags_find_all>},
    {"xtodo_tags_did_name_exist", Loop::kAsio, TraceAt::kFirst, NameExists<tags_did_name_exist>},
    {"xtodo_tag_create_by_local", Loop::kAsio, TraceAt::kFirst,
     CreateByName<KestoTagObj, tags_create_by_local>},
    {"xtodo_tags_create_by_remote", Loop::kAsio, TraceAt::kFirst,
     CreateByRemote<KestoTagObj, ParseTagParam, tags_create_by_remote>},
    {"xtodo_tags_soft_delete", Loop::kAsio, TraceAt::kFirst,
     SoftDeleteWithSyncFlag<tags_soft_delete>},
    {"xtodo_tags_hard_delete", Loop::kAsio, TraceAt::kFirst, ById<tags_hard_delete>},
    {"xtodo_tags_update", Loop::kAsio, TraceAt::kFirst,
     Update<KestoTagObj, ParseTagParam, tags_update>},
    {"kesto_note_item_set_tags", Loop::kAsio, TraceAt::kFirst, NoteSetTags},

    {"xtodo_find_one_todo_item_by_id", Loop::kAsio, TraceAt::kFirst,
     FindById<TodoObj, todo_item_find_one>},
    {"xtodo_find_all_todo_item", Loop::kAsio, TraceAt::kFirst, TodoFindAll},
    {"xtodo_find_all_todo_itemx", Loop::kNoticeTaskThread, TraceAt::kNone, TodoFindAll},
    {"find_all_todo_item_from_time", Loop::kClockAsio, TraceAt::kNone, TodoFindFromTime},
    {"xtodo_todo_item_did_name_exist", Loop::kAsio, TraceAt::kFirst, TodoNameExists},
    {"xtodo_todo_item_create_by_local", Loop::kAsio, TraceAt::kFirst, TodoCreateByLocal},
    {"xtodo_todo_item_create_by_remote", Loop::kAsio, TraceAt::kFirst,
     CreateByRemote<TodoObj, ParseTodoItemParam, todo_item_create_by_remote>},
    {"xtodo_todo_item_soft_delete", Loop::kAsio, TraceAt::kFirst,
     SoftDeleteWithSyncFlag<todo_item_soft_delete>},
    {"xtodo_todo_item_hard_delete", Loop::kAsio, TraceAt::kFirst, ById<todo_item_hard_delete>},
    {"xtodo_todo_item_update", Loop::kAsio, TraceAt::kFirst,
     Update<TodoObj, ParseTodoItemParam, todo_item_update>},
    {"xtodo_todo_item_rename", Loop::kAsio, TraceAt::kFirst, TodoRename},
    {"xtodo_todo_item_move_to", Loop::kAsio, TraceAt::kFirst, TodoMoveTo},
    {"xtodo_todo_item_trash", Loop::kAsio, TraceAt::kFirst, TodoTrash},
    {"xtodo_todo_item_recovery_from_trash_box", Loop::kAsio, TraceAt::kFirst,
     ById<todo_item_recycle_from_trash_box>},
    {"xtodo_todo_item_save", Loop::kAsio, TraceAt::kFirst,
     Update<TodoObj, ParseTodoItemParam, todo_item_save>},
    {"kesto_set_todo_attribute", Loop::kAsio, TraceAt::kFirst, todo::SetTodoAttribute},
};

}  // namespace

// Hands the whole table to the registrar; a new function of this group needs just a row in kRows.
void RegisterXTodoFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterXTodoFunctions", kRows);
}

// The span views the static table itself: nothing is copied, and it stays valid until the program
// ends.
std::span<const Row> XTodoFunctionRows() { return kRows; }

}  // namespace bridge
