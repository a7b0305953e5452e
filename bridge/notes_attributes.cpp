// Single properties of notes and notebooks: attributes, content, place, name, dustbin state.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/attribute_steps.h"
#include "bridge/notes_handlers.h"
#include "model/mexports.h"
#include "model/model_instance.h"

namespace bridge::notes {
namespace {

// Refusal texts for a missing object id and a missing "is_file"; SetAttribute sends them before
// any work is posted.
constexpr char kNoId[] = "缺少对象ID参数。";
constexpr char kNoIsFile[] = "缺少is_file参数。";

// The keys the page sent; `id` is required, and `is_file` with `is_top`.
struct Attributes {
    // Optionals keep a key that was not sent apart from one sent as false, 0 or an empty text.
    std::optional<std::string> id;
    // Not an attribute to store: it tells set_modified and set_top which kind of object the id
    // names.
    std::optional<bool> is_file;
    std::optional<bool> modified;
    std::optional<bool> content_changed;
    std::optional<std::string> original_location;
    std::optional<std::string> check_sum;
    std::optional<std::vector<std::string>> tag_ids;
    std::optional<bool> is_top;
    std::optional<std::vector<std::string>> resource_ids;
    std::optional<int64_t> size;
    std::optional<int32_t> content_words;
};

// Reads without judging: which keys must be present is decided in SetAttribute. Two fields differ
// from their keys or readers: "tag_id_list" fills tag_ids, and resource ids have a reader of their
// own.
Attributes read_attributes(const Params& p) {
    Attributes a;
    p.take("id", a.id);
    p.take("is_file", a.is_file);
    p.take("modified", a.modified);
    p.take("content_changed", a.content_changed);
    p.take("original_location", a.original_location);
    p.take("check_sum", a.check_sum);
    p.take("tag_id_list", a.tag_ids);
    p.take("is_top", a.is_top);
    p.take_resource_ids(a.resource_ids);
    p.take("size", a.size);
    p.take("content_words", a.content_words);
    return a;
}

// The note repository's own setter, on the current snapshot.
bool set_content_changed(const std::string& id, bool changed, ModelError& error) {
    // The one attribute here set through the repository instead of MExports; RepoSet is given the
    // repository the model holds at the time of the call.
    return RepoSet(model_instance()->repo_note_fs(), error,
                   [&](Kesto::RepoNoteFs& repo) { return repo.set_note_content_changed(id, changed); });
}

// Needs a.id to hold a value, since it is dereferenced unchecked; SetAttribute makes sure of that.
// The steps run in the order written here, whatever the order of the keys in the page's text.
Answer apply_attributes(const Attributes& a) {
    // The default of false can reach set_modified only, because SetAttribute refuses "is_top"
    // without "is_file". For example, an id with "modified" true and no "is_file" calls
    // set_modified(id, true, false, e).
    const bool is_file = a.is_file.value_or(false);
    AttributeSteps steps(*a.id, kNoAttributeText);
    steps.Run(a.modified, "[笔记set_modified]",
              [&](const std::string& id, bool modified, ModelError& e) {
                  return MExports::set_modified(id, modified, is_file, e);
              })
        .Run(a.content_changed, "[笔记set_content_changed]", set_content_changed)
        .Run(a.original_location, "[笔记set_original_location]", MExports::set_note_original_location)
        .Run(a.check_sum, "[笔记set_check_sum]", MExports::set_note_check_sum)
        .Run(a.tag_ids, "[笔记set_tags]", MExports::set_note_tags)
        .Run(a.is_top, "[笔记set_top]",
             [&](const std::string& id, bool top, ModelError& e) {
                 return MExports::set_top(id, top, is_file, e);
             })
        .Run(a.resource_ids, "[笔记set_resources]", MExports::set_resources_ref)
        .Run(a.size, "[笔记set_size]", MExports::set_size)
        .Run(a.content_words, "[笔记set_content_words]", MExports::set_content_words);
    return steps.answer();
}

}  // namespace

// Both refusals happen before the post, so a request that lacks a needed key changes nothing.
void SetAttribute(Call& call) {
    Attributes a;
    if (!call.ReadKeys([&](const Params& p) { a = read_attributes(p); })) return;
    if (!a.id) {
        call.Refuse(kNoId);
        return;
    }
    // "is_top" true with an id alone is refused; adding "is_file" false lets it through, because
    // presence is tested and not the value.
    if (a.is_top.has_value() && !a.is_file.has_value()) {
        call.Refuse(kNoIsFile);
        return;
    }
    // The keys move into the work, which owns them while apply_attributes reads them by reference.
    call.Post([a = std::move(a)] { return apply_attributes(a); });
}

void SetContent(Call& call) {
    std::string id;
    std::string content;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            content = p.text("content");
        }))
        return;
    // Content can be long, so it is moved into the work; the shorter id is copied.
    PostStatus(call, [id, content = std::move(content)](ModelError& e) {
        return MExports::set_note_content(id, content, e);
    });
}

// Takes one object's id as a text; MoveEx is the form that accepts an "id" of another JSON type.
void Move(Call& call) {
    std::string id;
    std::string parent;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            parent = p.text("new_parent");
        }))
        return;
    PostStatus(call, [id, parent](ModelError& e) { return MExports::move(id, parent, e); });
}

void MoveEx(Call& call) {
    std::string ids;
    std::string parent;
    // Text that does not parse goes on with both empty, for the model to refuse; a root that is
    // not an object, or a "new_parent" that is not a text, is refused here.
    if (!call.Guard([&] {
            try {
                const Params p(call.params());
                // "id" is rendered back to JSON text whatever its type, so a list of ids reaches
                // move_ex as one string. A missing "id" leaves the string empty.
                if (p.has("id")) ids = StyledText::Text(p.raw("id"));
                parent = p.text("new_parent");
            } catch (const ParamsNotJson&) {
                // Both are emptied so that the model sees no half-read pair.
                ids.clear();
                parent.clear();
            }
        }))
        return;
    // Reached also after a failed parse, so the page then gets the model's own status instead of a
    // refusal.
    PostStatus(call, [ids = std::move(ids), parent](ModelError& e) {
        return MExports::move_ex(ids, parent, e);
    });
}

// The model needs "is_file" along with the id to know whether a note or a notebook is being
// renamed.
void Rename(Call& call) {
    std::string id;
    std::string name;
    bool is_file = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            name = p.text("new_name");
            is_file = p.flag("is_file");
        }))
        return;
    PostStatus(call, [id, name, is_file](ModelError& e) {
        return MExports::rename(id, name, is_file, e);
    });
}

// As in Rename, the flag goes with the id to the model; the way back, Restore, takes the id alone.
void Trash(Call& call) {
    std::string id;
    bool is_file = false;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            is_file = p.flag("is_file");
        }))
        return;
    PostStatus(call, [id, is_file](ModelError& e) { return MExports::trash(id, is_file, e); });
}

void Restore(Call& call) {
    std::string id;
    if (!call.ReadKeys([&](const Params& p) { id = p.text("id"); })) return;
    PostStatus(call, [id](ModelError& e) { return MExports::restore(id, e); });
}

// Unlike Restore, the page names the notebook the note goes to.
void RestoreTo(Call& call) {
    std::string note;
    std::string book;
    if (!call.ReadKeys([&](const Params& p) {
            note = p.text("note");
            book = p.text("book");
        }))
        return;
    PostStatus(call, [note, book](ModelError& e) { return MExports::restore_to(note, book, e); });
}

}  // namespace bridge::notes
