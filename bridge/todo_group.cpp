// The to-do group: each row reads its keys (or a whole record) on the UI thread and runs one
// model operation on its loop ("asio" but for two read-only lists). Soft-deleting a category,
// binning or renaming a to-do also tell the main window that a to-do's reminder is void.

#include "bridge/todo_group.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "base/messages/app_message.h"
#include "bridge/record_params.h"
#include "bridge/todo_handlers.h"
#include "bridge/todo_records.h"
#include "model/mexports.h"
#include "storage/record_todo.h"

namespace bridge {
namespace {

// lParam of UM_TASK_NOTICE_CLEAR: the to-do was renamed, or went to the recycle bin.
constexpr intptr_t kNoticeReasonRenamed = 4;
constexpr intptr_t kNoticeReasonBinned = 5;
// The pause after each notice, so the window's pop-up keeps up.
constexpr int kNoticePauseMs = 100;

template <class Record>
Answer RecordAnswer(bool ok, const ModelError& error, const Record& record) {
    return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { Write(out, record); })};
}

template <class Record>
Answer ListAnswer(bool ok, const ModelError& error, const std::vector<Record>& records) {
    return Answer{ok, StatusReplyWith(ok, error, [&](StyledText& out) { WriteList(out, records); })};
}

// ---- shapes shared by templates, categories and tags --------------------------------------------

template <class Record, bool (*Op)(const std::string&, Record&, ModelError&)>
void FindById(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    call.Post([id] {
        Record record;
        ModelError error;
        const bool ok = Op(id, record, error);
        return RecordAnswer(ok, error, record);
    });
}

template <class Record, bool (*Op)(const std::string&, bool, Record&, ModelError&)>
void FindByName(Call& call) {
    std::string name;
    bool except_deleted = false;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("name");
            except_deleted = p.flag("exceptDeleted");
        }))
        return;
    call.Post([name, except_deleted] {
        Record record;
        ModelError error;
        const bool ok = Op(name, except_deleted, record, error);
        return RecordAnswer(ok, error, record);
    });
}

template <class Record, bool (*Op)(bool, std::vector<Record>&, ModelError&)>
void FindAll(Call& call) {
    bool except_deleted = false;
    if (!call.ReadKeys([&](const Params& p) { except_deleted = p.flag("exceptDeleted"); })) return;
    call.Post([except_deleted] {
        std::vector<Record> records;
        ModelError error;
        Op(except_deleted, records, error);
        return ListAnswer(error.code == 0, error, records);
    });
}

template <bool (*Op)(const std::string&, bool, ModelError&)>
void NameExists(Call& call) {
    std::string name;
    bool except_deleted = false;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("name");
            except_deleted = p.flag("exceptDeleted");
        }))
        return;
    call.Post([name, except_deleted] {
        ModelError error;
        const bool ok = Op(name, except_deleted, error);
        return StatusAnswer(ok, error);
    });
}

template <class Record, bool (*Op)(const std::string&, Record&, ModelError&)>
void CreateByName(Call& call) {
    std::string name;
    if (!call.ReadKeys([&](const Params& p) { name = p.text("name"); })) return;
    call.Post([name] {
        Record record;
        ModelError error;
        const bool ok = Op(name, record, error);
        return RecordAnswer(ok, error, record);
    });
}

template <class Record, bool (*Parse)(const std::string&, Record&, std::string&),
          bool (*Op)(const Record&, Record&, ModelError&)>
void CreateByRemote(Call& call) {
    Record remote;
    std::string error_text;
    if (!Parse(call.params(), remote, error_text)) {
        call.Refuse(error_text);
        return;
    }
    call.Post([remote] {
        Record stored;
        ModelError error;
        const bool ok = Op(remote, stored, error);
        return RecordAnswer(ok, error, stored);
    });
}

template <class Record, bool (*Parse)(const std::string&, Record&, std::string&),
          bool (*Op)(const Record&, ModelError&)>
void Update(Call& call) {
    Record record;
    std::string error_text;
    if (!Parse(call.params(), record, error_text)) {
        call.Refuse(error_text);
        return;
    }
    call.Post([record] {
        ModelError error;
        const bool ok = Op(record, error);
        return StatusAnswer(ok, error);
    });
}

template <bool (*Op)(const std::string&, ModelError&)>
void ById(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    call.Post([id] {
        ModelError error;
        const bool ok = Op(id, error);
        return StatusAnswer(ok, error);
    });
}

template <bool (*Op)(const std::string&, int32_t, ModelError&)>
void SoftDeleteWithSyncFlag(Call& call) {
    std::string id;
    bool sync_flag = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            sync_flag = p.flag("syncFlag");
        }))
        return;
    call.Post([id, sync_flag] {
        ModelError error;
        const bool ok = Op(id, sync_flag ? 1 : 0, error);
        return StatusAnswer(ok, error);
    });
}

// ---- functions of their own ---------------------------------------------------------------------

void TemplateCreateByLocal(Call& call) {
    std::string name, content;
    std::vector<std::string> tags;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("name");
            content = p.text("content");
            tags = p.text_list("tags");
        }))
        return;
    call.Post([name, content, tags] {
        TodoTemplateObj tmpl;
        ModelError error;
        const bool ok = MExports::templates_create_by_local(name, content, tags, tmpl, error);
        return RecordAnswer(ok, error, tmpl);
    });
}

void CategorySoftDelete(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    Host* host = &call.host();
    std::weak_ptr<vbase::WeakFlag> window = host->weak_flag();
    call.PostThenTo(call.row().loop, [id, host, window] {
        auto binned = std::make_shared<Json::Value>(Json::arrayValue);
        ModelError error;
        const bool ok = MExports::category_soft_delete(id, error, *binned);
        // Whatever the flag: a delete that failed part-way has binned some to-dos already.
        return FollowedAnswer{StatusAnswer(ok, error), [binned, host, window] {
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
    std::string id, new_name;
    bool sync_flag = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            new_name = p.text("newName");
            sync_flag = p.flag("setSyncFlag");
        }))
        return;
    call.Post([id, new_name, sync_flag] {
        TodoFolderObj folder;
        ModelError error;
        const bool ok = MExports::category_rename(id, new_name, sync_flag ? 1 : 0, folder, error);
        return RecordAnswer(ok, error, folder);
    });
}

void CategorySetTop(Call& call) {
    std::string id;
    bool is_top = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            is_top = p.flag("is_top");
        }))
        return;
    call.Post([id, is_top] {
        ModelError error;
        const bool ok = MExports::category_set_top(id, is_top, error);
        return StatusAnswer(ok, error);
    });
}

void NoteSetTags(Call& call) {
    std::string id;
    std::vector<std::string> tag_ids;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            tag_ids = p.text_list("tagIdList");
        }))
        return;
    call.Post([id, tag_ids] {
        ModelError error;
        const bool ok = MExports::set_note_tags(id, tag_ids, error);
        return StatusAnswer(ok, error);
    });
}

// ---- to-do items --------------------------------------------------------------------------------

// The list queries name themselves in "caller" on every reply of their worker.
constexpr char kCallerAll[] = "xtodo_find_all_todo_item";
constexpr char kCallerTime[] = "find_all_todo_item_from_time";

Answer TodoListAnswer(const char* caller, const ModelError& error,
                      const std::vector<TodoObj>& todos) {
    const bool ok = error.code == 0;
    ReplyBuilder b;
    b.Key("caller").String(caller);
    if (ok) {
        b.DataWith([&](StyledText& out) { WriteList(out, todos); });
    }
    return Answer{ok, b.Desc(error.message).Ec(error.code).Finish()};
}

// "xtodo_find_all_todo_item", and its copy on the reminder thread.
void TodoFindAll(Call& call) {
    bool except_deleted = false;
    if (!call.ReadKeys([&](const Params& p) { except_deleted = p.flag("exceptDeleted"); })) return;
    call.Post([except_deleted] {
        std::vector<TodoObj> todos;
        ModelError error;
        MExports::todo_item_find_all(except_deleted, todos, error);
        return TodoListAnswer(kCallerAll, error, todos);
    });
}

void TodoFindFromTime(Call& call) {
    std::string begin, end;
    if (!call.ReadKeys([&](const Params& p) {
            begin = p.text("btime");
            end = p.text("etime");
        }))
        return;
    call.Post([begin, end] {
        std::vector<TodoObj> todos;
        ModelError error;
        // The bounds are bound values: whatever text they hold, no SQL is made of them.
        MExports::todo_item_find_all_from_time_range(todos, begin, end, error);
        return TodoListAnswer(kCallerTime, error, todos);
    });
}

void TodoNameExists(Call& call) {
    std::string folder, name;
    bool except_deleted = false;
    if (!call.ReadKeys([&](const Params& p) {
            folder = p.text("categoryId");
            name = p.text("name");
            except_deleted = p.flag("exceptDeleted");
        }))
        return;
    call.Post([folder, name, except_deleted] {
        ModelError error;
        const bool ok = MExports::todo_item_did_name_exist(folder, name, except_deleted, error);
        return StatusAnswer(ok, error);
    });
}

void TodoCreateByLocal(Call& call) {
    std::string name, folder, template_id, content;
    std::vector<std::string> tags;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("name");
            folder = p.text("categoryId");
            template_id = p.text("templateId");
            content = p.text("content");
            tags = p.text_list("tags");
        }))
        return;
    call.Post([name, folder, template_id, content, tags] {
        TodoObj todo;
        ModelError error;
        const bool ok = MExports::todo_item_create_by_local(name, folder, template_id, tags,
                                                            content, todo, error);
        return RecordAnswer(ok, error, todo);
    });
}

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
        if (!ok) return StatusAnswer(false, error);
        // The operation hands back no record: the renamed to-do is read as stored.
        TodoObj todo;
        ModelError read_error;
        MExports::todo_item_find_one(id, todo, read_error);
        Answer answer = RecordAnswer(true, error, todo);
        if (!window.expired()) {
            host->post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR,
                               app_messages::NewText(id), kNoticeReasonRenamed);
        }
        return answer;
    });
}

void TodoMoveTo(Call& call) {
    std::string id, folder;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            folder = p.text("categoryId");
        }))
        return;
    call.Post([id, folder] {
        ModelError error;
        const bool ok = MExports::todo_item_move_to(id, folder, error);
        return StatusAnswer(ok, error);
    });
}

void TodoTrash(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    call.Post([id] {
        ModelError error;
        const bool ok = MExports::todo_item_trash(id, error);
        return StatusAnswer(ok, error);
    });
    // Whatever the trash's outcome: the reminder of a to-do the page bins is void.
    call.host().post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR, app_messages::NewText(id),
                             kNoticeReasonBinned);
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

void RegisterXTodoFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterXTodoFunctions", kRows);
}

std::span<const Row> XTodoFunctionRows() { return kRows; }

}  // namespace bridge
