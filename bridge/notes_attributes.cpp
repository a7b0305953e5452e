// Single properties of notes and notebooks: attributes, content, place, name, dustbin state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/notes_handlers.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/store_error.h"

namespace bridge::notes {
namespace {

constexpr char kNoId[] = "缺少对象ID参数。";
constexpr char kNoIsFile[] = "缺少is_file参数。";
constexpr char kNoAttribute[] = "未指定属性。";

enum AttributeKey : uint32_t {
    kId = 0x1,
    kIsFile = 0x2,
    kModified = 0x4,
    kContentChanged = 0x8,
    kOriginalLocation = 0x10,
    kCheckSum = 0x20,
    kTagIdList = 0x40,
    kIsTop = 0x80,
    kResRefList = 0x100,
    kSize = 0x200,
    kContentWords = 0x400,
};

struct Attributes {
    uint32_t mask = 0;
    std::string id;
    bool modified = false;
    bool is_file = false;
    bool content_changed = false;
    std::string original_location;
    std::string check_sum;
    std::vector<std::string> tag_ids;
    bool is_top = false;
    std::vector<std::string> resource_ids;
    int64_t size = 0;
    int32_t content_words = 0;
};

Attributes read_attributes(const Params& p) {
    Attributes a;
    MaskReader m(p, a.mask);
    if (m.take("id", kId)) a.id = p.text("id");
    if (m.take("is_file", kIsFile)) a.is_file = p.flag("is_file");
    if (m.take("modified", kModified)) a.modified = p.flag("modified");
    if (m.take("content_changed", kContentChanged)) a.content_changed = p.flag("content_changed");
    if (m.take("original_location", kOriginalLocation))
        a.original_location = p.text("original_location");
    if (m.take("check_sum", kCheckSum)) a.check_sum = p.text("check_sum");
    if (m.take("tag_id_list", kTagIdList)) a.tag_ids = p.text_list("tag_id_list");
    if (m.take("is_top", kIsTop)) a.is_top = p.flag("is_top");
    m.take_resource_ids(kResRefList, a.resource_ids);
    if (m.take("size", kSize)) a.size = p.i64("size");
    if (m.take("content_words", kContentWords)) a.content_words = p.i32("content_words");
    return a;
}

// The note repository's own setter, on the current snapshot; its status is this thread's.
bool set_content_changed(const std::string& id, bool changed, ModelError& error) {
    const std::shared_ptr<Kesto::RepoNoteFs> repo = model_instance()->repo_note_fs();
    if (!repo) {
        error = model_not_ready();
        return false;
    }
    const bool ok = repo->set_note_content_changed(id, changed);
    error = ModelError(repo->status());
    return ok;
}

Answer apply_attributes(const Attributes& a) {
    ModelError result(1, kNoAttribute);
    bool ok = false;
    struct Step {
        uint32_t bit;
        const char* tag;
    };
    auto run = [&](uint32_t bit, const char* tag, auto&& op) {
        if (!(a.mask & bit)) return true;
        ModelError error;
        ok = op(error);
        if (!ok) error.message = tag + error.message;
        result = std::move(error);
        return ok;
    };
    const std::string& id = a.id;
    (void)(run(kModified, "[笔记set_modified]",
               [&](ModelError& e) { return MExports::set_modified(id, a.modified, a.is_file, e); }) &&
           run(kContentChanged, "[笔记set_content_changed]",
               [&](ModelError& e) { return set_content_changed(id, a.content_changed, e); }) &&
           run(kOriginalLocation, "[笔记set_original_location]",
               [&](ModelError& e) {
                   return MExports::set_note_original_location(id, a.original_location, e);
               }) &&
           run(kCheckSum, "[笔记set_check_sum]",
               [&](ModelError& e) { return MExports::set_note_check_sum(id, a.check_sum, e); }) &&
           run(kTagIdList, "[笔记set_tags]",
               [&](ModelError& e) { return MExports::set_note_tags(id, a.tag_ids, e); }) &&
           run(kIsTop, "[笔记set_top]",
               [&](ModelError& e) { return MExports::set_top(id, a.is_top, a.is_file, e); }) &&
           run(kResRefList, "[笔记set_resources]",
               [&](ModelError& e) { return MExports::set_resources_ref(id, a.resource_ids, e); }) &&
           run(kSize, "[笔记set_size]",
               [&](ModelError& e) { return MExports::set_size(id, a.size, e); }) &&
           run(kContentWords, "[笔记set_content_words]", [&](ModelError& e) {
               return MExports::set_content_words(id, a.content_words, e);
           }));
    return StatusAnswer(ok, result);
}

}  // namespace

void SetAttribute(Call& call) {
    Attributes a;
    if (!call.ReadKeys([&](const Params& p) { a = read_attributes(p); })) return;
    if (!(a.mask & kId)) {
        call.Refuse(kNoId);
        return;
    }
    if ((a.mask & kIsTop) && !(a.mask & kIsFile)) {
        call.Refuse(kNoIsFile);
        return;
    }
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
    PostStatus(call, [id, content = std::move(content)](ModelError& e) {
        return MExports::set_note_content(id, content, e);
    });
}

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
    const auto not_json = [&] {
        if (!handled_as<ParamsNotJson>()) throw;
        ids.clear();
        parent.clear();
    };
    if (!call.Guard([&] {
            guarded_by(not_json, [&] {
                const Params p(call.params());
                if (p.has("id")) ids = StyledText::Text(p.raw("id"));
                parent = p.text("new_parent");
            });
        }))
        return;
    PostStatus(call, [ids = std::move(ids), parent](ModelError& e) {
        return MExports::move_ex(ids, parent, e);
    });
}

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
