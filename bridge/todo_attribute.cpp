// Several attributes of one to-do in one call: read on the UI thread, applied on "asio" in a fixed
// order through the to-do repository's own setters, stopping at the first refusal (the steps
// before it stay applied).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "bridge/attribute_steps.h"
#include "bridge/todo_handlers.h"
#include "model/mexports.h"
#include "model/model_instance.h"

namespace bridge::todo {
namespace {

constexpr char kNoId[] = "缺失了ID参数。";

// The keys the page sent; `id` is required.
struct Attributes {
    std::optional<std::string> id;
    std::optional<std::string> template_id;
    std::optional<std::vector<std::string>> tags;
    std::optional<int32_t> priority;
    std::optional<int32_t> completion;
    std::optional<int32_t> notice_time;
    std::optional<bool> is_top;
    std::optional<std::vector<std::string>> resource_ids;
    std::optional<std::string> content;
    std::optional<int64_t> size;
    std::optional<int32_t> content_words;
};

// Reads the keys present, in this order. The completion is announced to the main window as soon
// as it is read, before any check: the window acts on what the page sent.
Attributes ReadAttributes(const Params& p, Host& host) {
    Attributes a;
    p.take("id", a.id);
    p.take("template_id", a.template_id);
    p.take("tags", a.tags);
    p.take("priority", a.priority);
    if (p.take("completion", a.completion))
        host.post_message(Target::kMainWindow, UM_TASK_NOTICE_CLEAR,
                          app_messages::NewText(a.id.value_or(std::string())), *a.completion);
    p.take("notice_time", a.notice_time);
    p.take("is_top", a.is_top);
    p.take_resource_ids(a.resource_ids);
    p.take("content", a.content);
    p.take("size", a.size);
    p.take("content_words", a.content_words);
    return a;
}

// The to-do repository's setter `set` as a step.
template <class T>
auto RepoStep(bool (RepoTodoItem::*set)(const std::string&, T)) {
    return [set](const std::string& id, const std::remove_cvref_t<T>& value, ModelError& error) {
        return RepoSet(model_instance()->repo_todo_item(), error,
                       [&](RepoTodoItem& r) { return (r.*set)(id, value); });
    };
}

Answer ApplyAttributes(const Attributes& a) {
    AttributeSteps steps(*a.id, kNoAttributeText);
    steps.Run(a.template_id, "[待办set_template]", RepoStep(&RepoTodoItem::set_template))
        .Run(a.tags, "[待办set_tags]", RepoStep(&RepoTodoItem::set_tags))
        .Run(a.priority, "[待办set_priority]", RepoStep(&RepoTodoItem::set_priority))
        .Run(a.completion, "[待办set_completion]", RepoStep(&RepoTodoItem::set_completion))
        .Run(a.notice_time, "[待办set_noticetime]", RepoStep(&RepoTodoItem::set_notice_time))
        .Run(a.is_top, "[待办set_top]", RepoStep(&RepoTodoItem::set_top))
        .Run(a.resource_ids, "[待办set_resources]", RepoStep(&RepoTodoItem::set_resources_ref))
        .Run(a.content, "[待办set_content]", RepoStep(&RepoTodoItem::set_content))
        .Run(a.size, "[待办set_size]", MExports::todo_item_set_size)
        .Run(a.content_words, "[待办set_content_words]", RepoStep(&RepoTodoItem::set_content_words));
    return steps.answer();
}

}  // namespace

void SetTodoAttribute(Call& call) {
    Attributes a;
    if (!call.ReadKeys([&](const Params& p) { a = ReadAttributes(p, call.host()); })) return;
    if (!a.id) {
        call.Refuse(kNoId);
        return;
    }
    call.Post([a = std::move(a)] { return ApplyAttributes(a); });
}

}  // namespace bridge::todo
