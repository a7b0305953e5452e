// Several attributes of one to-do in one call: read on the UI thread, applied on "asio" in a fixed
// order through the to-do repository's own setters, stopping at the first refusal (the steps
// before it stay applied).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "bridge/todo_handlers.h"
#include "model/mexports.h"
#include "model/model_instance.h"

namespace bridge::todo {
namespace {

constexpr char kNoId[] = "缺失了ID参数。";
constexpr char kNoAttribute[] = "未指定属性。";

enum AttributeKey : uint32_t {
    kId = 0x1,
    kTemplateId = 0x2,
    kTags = 0x4,
    kPriority = 0x8,
    kCompletion = 0x10,
    kIsTop = 0x20,
    kResRefList = 0x40,
    kContent = 0x80,
    kSize = 0x100,
    kContentWords = 0x200,
    kNoticeTime = 0x400,
};

struct Attributes {
    uint32_t mask = 0;
    std::string id;
    std::string template_id;
    std::vector<std::string> tags;
    int32_t priority = 0;
    int32_t completion = 0;
    int32_t notice_time = 0;
    bool is_top = false;
    std::vector<std::string> resource_ids;
    std::string content;
    int64_t size = 0;
    int32_t content_words = 0;
};

// Reads the keys present, in this order. The completion is announced to the main window as soon
// as it is read, before any check: the window acts on what the page sent.
Attributes ReadAttributes(const Params& p, Host& host) {
    Attributes a;
    MaskReader m(p, a.mask);
    if (m.take("id", kId)) a.id = p.text("id");
    if (m.take("template_id", kTemplateId)) a.template_id = p.text("template_id");
    if (m.take("tags", kTags)) a.tags = p.text_list("tags");
    if (m.take("priority", kPriority)) a.priority = p.i32("priority");
    if (m.take("completion", kCompletion)) {
        a.completion = p.i32("completion");
        host.post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR, app_messages::NewText(a.id),
                          a.completion);
    }
    if (m.take("notice_time", kNoticeTime)) a.notice_time = p.i32("notice_time");
    if (m.take("is_top", kIsTop)) a.is_top = p.flag("is_top");
    m.take_resource_ids(kResRefList, a.resource_ids);
    if (m.take("content", kContent)) a.content = p.text("content");
    if (m.take("size", kSize)) a.size = p.i64("size");
    if (m.take("content_words", kContentWords)) a.content_words = p.i32("content_words");
    return a;
}

// One repository setter; its status is this thread's, read right after the call.
template <class Set>
bool RepoSet(ModelError& error, Set&& set) {
    const std::shared_ptr<RepoTodoItem> repo = model_instance()->repo_todo_item();
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    const bool ok = set(*repo);
    error = ModelError(repo->status());
    return ok;
}

Answer ApplyAttributes(const Attributes& a) {
    ModelError result(1, kNoAttribute);
    bool ok = false;
    auto run = [&](uint32_t bit, const char* tag, auto&& op) {
        if (!(a.mask & bit)) return true;
        ModelError error;
        ok = op(error);
        if (!ok) error.message = tag + error.message;
        result = std::move(error);
        return ok;
    };
    // The repository's setter `set` with `value`, as a step.
    auto repo = [&](auto set, const auto& value) {
        return [&a, set, &value](ModelError& e) {
            return RepoSet(e, [&](RepoTodoItem& r) { return (r.*set)(a.id, value); });
        };
    };
    (void)(run(kTemplateId, "[待办set_template]", repo(&RepoTodoItem::set_template, a.template_id)) &&
           run(kTags, "[待办set_tags]", repo(&RepoTodoItem::set_tags, a.tags)) &&
           run(kPriority, "[待办set_priority]", repo(&RepoTodoItem::set_priority, a.priority)) &&
           run(kCompletion, "[待办set_completion]",
               repo(&RepoTodoItem::set_completion, a.completion)) &&
           run(kNoticeTime, "[待办set_noticetime]",
               repo(&RepoTodoItem::set_notice_time, a.notice_time)) &&
           run(kIsTop, "[待办set_top]", repo(&RepoTodoItem::set_top, a.is_top)) &&
           run(kResRefList, "[待办set_resources]",
               repo(&RepoTodoItem::set_resources_ref, a.resource_ids)) &&
           run(kContent, "[待办set_content]", repo(&RepoTodoItem::set_content, a.content)) &&
           run(kSize, "[待办set_size]",
               [&](ModelError& e) { return MExports::todo_item_set_size(a.id, a.size, e); }) &&
           run(kContentWords, "[待办set_content_words]",
               repo(&RepoTodoItem::set_content_words, a.content_words)));
    return StatusAnswer(ok, result);
}

}  // namespace

void SetTodoAttribute(Call& call) {
    Attributes a;
    if (!call.ReadKeys([&](const Params& p) { a = ReadAttributes(p, call.host()); })) return;
    if (!(a.mask & kId)) {
        call.Refuse(kNoId);
        return;
    }
    call.Post([a = std::move(a)] { return ApplyAttributes(a); });
}

}  // namespace bridge::todo
