#include "bridge/todo_records.h"

#include <exception>
#include <memory>
#include <string>

#include <json/reader.h>

#include "storage/store_error.h"

namespace bridge {
namespace {

// The stored attachment list as to_json gives it (json_array_from_text: the parsed array, else
// []), read by one reader per thread: making a reader costs more than reading a short list.
void WriteResources(StyledText& out, const std::string& text) {
    if (text == "[]") {
        out.Value(Json::Value(Json::arrayValue));
        return;
    }
    thread_local const std::unique_ptr<Json::CharReader> reader(
        Json::CharReaderBuilder().newCharReader());
    Json::Value parsed;
    const bool ok = guarded_by(ignore_std_failure, [&] {
        return reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr);
    });
    out.Value(ok && parsed.isArray() ? parsed : Json::Value(Json::arrayValue));
}

}  // namespace

void Write(StyledText& out, const TodoTemplateObj& t) {
    out.BeginObject();
    out.Key("content"), out.String(t.content);
    out.Key("deleted"), out.Bool(t.deleted);
    out.Key("id"), out.String(t.id);
    out.Key("name"), out.String(t.name);
    out.Key("synced"), out.Bool(t.synced);
    out.Key("tags"), out.BeginArray();
    for (const std::string& tag : t.tags) out.String(tag);
    out.EndArray();
    out.Key("usn"), out.Int(t.usn);
    out.EndObject();
}
void Write(StyledText& out, const TodoFolderObj& f) {
    out.BeginObject();
    out.Key("create_time"), out.Int(f.create_time);
    out.Key("deleted"), out.Bool(f.deleted);
    out.Key("id"), out.String(f.id);
    out.Key("is_top"), out.Bool(f.is_top);
    out.Key("modified"), out.Bool(f.modified);
    out.Key("modify_time"), out.Int(f.modify_time);
    out.Key("name"), out.String(f.name);
    out.Key("order_by"), out.Int(f.order_by);
    out.Key("top_time"), out.Int(f.top_time);
    out.Key("usn"), out.Int(f.usn);
    out.EndObject();
}
void Write(StyledText& out, const KestoTagObj& g) {
    out.BeginObject();
    out.Key("create_time"), out.Int(g.create_time);
    out.Key("deleted"), out.Bool(g.deleted);
    out.Key("id"), out.String(g.id);
    out.Key("last_use_time"), out.Int(g.last_use_time);
    out.Key("modified"), out.Bool(g.modified);
    out.Key("modify_time"), out.Int(g.modify_time);
    out.Key("name"), out.String(g.name);
    out.Key("usn"), out.Int(g.usn);
    out.EndObject();
}

void Write(StyledText& out, const TodoObj& t) {
    out.BeginObject();
    out.Key("completion"), out.Int(t.completion);
    out.Key("content"), out.String(t.content);
    out.Key("content_words"), out.Int(t.content_words);
    out.Key("create_time"), out.Int(t.create_time);
    out.Key("del_parent_id"), out.String(t.del_parent_id);
    out.Key("deleted"), out.Bool(t.deleted);
    out.Key("end_time"), out.Int(t.end_time);
    out.Key("end_time_range_end"), out.Int(t.end_time_range_end);
    out.Key("end_time_range_start"), out.Int(t.end_time_range_start);
    out.Key("finish_time"), out.String(t.finish_time);
    out.Key("id"), out.String(t.id);
    out.Key("is_top"), out.Bool(t.is_top);
    out.Key("modified"), out.Bool(t.modified);
    out.Key("modify_time"), out.Int(t.modify_time);
    out.Key("name"), out.String(t.name);
    out.Key("notice_interval"), out.Int(t.notice_interval);
    out.Key("notice_time"), out.Int(t.notice_time);
    out.Key("parent_id"), out.String(t.parent_id);
    out.Key("priority"), out.Int(t.priority);
    out.Key("resources"), WriteResources(out, t.resources);
    out.Key("size"), out.Int(t.size);
    out.Key("tags"), out.BeginArray();
    for (const std::string& tag : t.tags) out.String(tag);
    out.EndArray();
    out.Key("template"), out.String(t.template_);
    out.Key("top_time"), out.Int(t.top_time);
    out.Key("usn"), out.Int(t.usn);
    out.EndObject();
}

}  // namespace bridge
