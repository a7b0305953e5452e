#pragma once
// The attribute setters' one rule ("kesto_set_attribute", "kesto_set_todo_attribute"): the
// attributes the page sent are applied to one record in a fixed order on the worker, stopping at
// the first refusal (the steps before it stay applied). The answer is the last step's status, a
// refusal's message behind the step's tag; with no attribute sent, {1, `none`}.
//
//   AttributeSteps steps(id, kNoAttributeText);
//   steps.Run(a.size, "[笔记set_size]", MExports::set_size)
//       .Run(a.content_words, "[笔记set_content_words]", MExports::set_content_words);
//   return steps.answer();

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/reply.h"
#include "model/model_error.h"

namespace bridge {

class AttributeSteps {
public:
    AttributeSteps(const std::string& id, const char* none) : id_(id), result_(1, none) {}

    // `set(id, value, error)` when the page sent `value`; nothing after a refusal.
    template <class T, class Set>
    AttributeSteps& Run(const std::optional<T>& value, const char* tag, Set&& set) {
        if (stopped_ || !value) return *this;
        ModelError error;
        ok_ = set(id_, *value, error);
        if (!ok_) {
            error.message = tag + error.message;
            stopped_ = true;
        }
        result_ = std::move(error);
        return *this;
    }

    Answer answer() const { return StatusAnswer(ok_, result_); }

private:
    const std::string& id_;
    ModelError result_;
    bool ok_ = false;
    bool stopped_ = false;
};

// One setter of a repository of the current snapshot (null: the model is not ready); its status
// is this thread's, read right after the call.
template <class Repo, class Set>
bool RepoSet(const std::shared_ptr<Repo>& repo, ModelError& error, Set&& set) {
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    const bool ok = set(*repo);
    error = ModelError(repo->status());
    return ok;
}

}  // namespace bridge
