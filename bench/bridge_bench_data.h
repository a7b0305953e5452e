#pragma once
// What bridge_bench.cpp's benchmarks work on: a user of its own per group and size, seeded once,
// and the texts and files they send. Only that file includes this: its names are file-local.

#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "bench/bill_book.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/note_db.h"
#include "storage/record_clock.h"
#include "storage/record_note.h"
#include "storage/record_todo.h"
#include "storage/resource_db.h"
#include "storage/sqlite_db.h"
#include "tests/support/daily_checkin.h"

namespace {

// A user of its own per size, holding `count` templates, categories, tags and to-dos (written
// once, in one transaction); the notes benchmarks' user comes back at the end of the scope.
class TodoUser {
public:
    explicit TodoUser(int count) {
        MExports::set_user_id("bench-todo-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<TodoDB> db = model_instance()->stores()->todo_db;
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            TodoTemplateObj tmpl;
            tmpl.id = "bench-t-" + n;
            tmpl.name = "模板 template " + n;
            tmpl.content = "内容 content of the template " + n;
            tmpl.usn = i;
            tmpl.tags = {"bench-g-1", "bench-g-2"};
            db->insert_template(tmpl);
            TodoFolderObj folder;
            folder.id = "bench-f-" + n;
            folder.name = "分类 category " + n;
            folder.usn = i;
            folder.create_time = folder.modify_time = 1700000000 + i;
            db->insert_folder(folder);
            KestoTagObj tag;
            tag.id = "bench-g-" + n;
            tag.name = "标签 tag " + n;
            tag.usn = i;
            tag.create_time = tag.modify_time = tag.last_use_time = 1700000000 + i;
            db->insert_tag(tag);
            TodoObj todo;
            todo.id = "bench-d-" + n;
            todo.name = "待办 to-do " + n;
            todo.parent_id = "0000000000000000";
            todo.template_ = "";
            todo.tags = {"bench-g-1"};
            todo.content = "内容 content of the to-do " + n;
            todo.resources = R"([{"resource_id":"bench-r-)" + n + R"("}])";
            todo.del_parent_id = "";
            todo.priority = i % 4;
            todo.end_time = 1700000000 + i;
            todo.notice_interval = 0;
            todo.usn = i;
            todo.create_time = todo.modify_time = 1700000000 + i;
            db->insert_todo(todo);
        }
        batch.commit();
    }
    ~TodoUser() { MExports::set_user_id("bench"); }
};

// 1,000 notes of ~1 KB (titles and content with Chinese text, so most bytes are escaped).
const Json::Value& notes_value() {
    static const Json::Value value = [] {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < 1000; ++i) {
            Kesto::FileObject note;
            note.id = "note" + std::to_string(i);
            note.title = "标题 title " + std::to_string(i);
            note.parent_id = "0000000000000000";
            note.del_parent_id = "";
            note.check_sum = "0123456789abcdef0123456789abcdef";
            note.resources = "[]";
            note.tags = {"a", "b"};
            note.usn = i;
            note.create_time = 1700000000000LL + i;
            note.modify_time = 1700000000000LL + i;
            note.content.clear();
            for (int k = 0; k < 20; ++k) note.content += "内容 text ";
            list.append(note.to_json());
        }
        Json::Value reply;
        reply["data"] = list;
        reply["ec"] = 0;
        return reply;
    }();
    return value;
}

// A user of its own per size, holding `count` items "bench-i-<n>" and one log each (written
// once): each size lists exactly its own records. The notes benchmarks' user comes back at the
// end of the scope.
class ClockUser {
public:
    explicit ClockUser(int count) {
        MExports::set_user_id("bench-clockin-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<ClockInDB> db = model_instance()->stores()->clockin_db;
        db->open_data_base();
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            const ClockIn::ClockinObj item =
                kesto::test::DailyCheckin("bench-i-" + std::to_string(i), "habit " + std::to_string(i), 1, "");
            db->up_insert_clock(item);
            ClockIn::Clockin_Log_Obj log;
            log.id = "bench-l-" + std::to_string(i);
            log.cid = item.id;
            log.usn = 1;
            log.create_time = log.modify_time = 1700000000 + i;
            log.status = 1;
            db->up_insert_clock_log(log);
        }
        batch.commit();
    }
    ~ClockUser() { MExports::set_user_id("bench"); }
};

// 1,000 logs of one batch, rewritten each round (the updates pass).
std::string batch_text() {
    Json::Value batch(Json::arrayValue);
    for (int i = 0; i < 1000; ++i) {
        Json::Value e;
        e["id"] = "bench-b-" + std::to_string(i);
        e["cid"] = "bench-i-0";
        e["usn"] = i;
        e["status"] = 1;
        e["create_time"] = "2024-03-07 09:05:00";
        e["modify_time"] = "2024-03-07 09:05:00";
        batch.append(e);
    }
    return bridge::StyledText::Text(batch);
}

// A user of its own per size, holding `count` icons and as many templates (written once, in one
// transaction); the notes benchmarks' user comes back at the end of the scope.
class ClockCatalogueUser {
public:
    explicit ClockCatalogueUser(int count) {
        MExports::set_user_id("bench-clock-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<ClockInDB> db = model_instance()->stores()->clockin_db;
        db->open_data_base();
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < count; ++i) {
            ClockIn::Clockin_Icon_Obj icon;
            icon.id = i;
            icon.category_id = i % 12;
            icon.deleted = 0;
            icon.path = "/clock/icon/" + std::to_string(i) + ".png";
            icon.localpath = "/home/user/.local/share/kesto/imgs/clockicon/" + std::to_string(i) + ".png";
            icon.weight = i;
            icon.create_time = icon.modify_time = 1700000000 + i;
            db->insert_clock_icon(icon);
            ClockIn::Clockin_Template_Obj t;
            t.id = i;
            t.title = "早起 template " + std::to_string(i);
            t.icon_id = i;
            t.category_id = i % 5;
            t.cycle_type = 1;
            t.cycle_weeks = "1,2,3,4,5";
            t.cycle_month = "";
            t.is_migration = 0;
            t.repeats = 1;
            t.tips_times = "07:00";
            t.action_days = 21;
            t.weight = i;
            t.deleted = 0;
            db->insert_clock_template(t);
        }
        batch.commit();
        ModelError error;
        MExports::set_root_base_md5("0123456789abcdef0123456789abcdef", error);
    }
    ~ClockCatalogueUser() { MExports::set_user_id("bench"); }
};

// A user of its own per size: `count` notes of a few hundred bytes (ASCII and Chinese) in one
// notebook, all changed since the last synchronisation, `count` / 10 notebooks and `count`
// attachment records (written once, in one transaction per store); the benchmarks' own user
// comes back at the end of the scope.
const char kBenchBook[] = "bench-book-0";

class NotesUser {
public:
    explicit NotesUser(int count) {
        MExports::set_user_id("bench-notes-" + std::to_string(count));
        static std::set<int> seeded;
        if (!seeded.insert(count).second) return;
        std::shared_ptr<const UserStores> stores = model_instance()->stores();
        {
            std::shared_ptr<Kesto::DataBase> db = stores->note_db;
            SQLiteTransaction batch(db->connection());
            for (int b = 0; b < count / 10; ++b) {
                Kesto::NoteBookObject book;
                book.id = "bench-book-" + std::to_string(b);
                book.name = "笔记本 notebook " + std::to_string(b);
                book.parent_id = Kesto::LOGIC_ROOT_ID;
                book.create_time = book.modify_time = 1700000000 + b;
                book.modified = true;
                db->insert_book(book);
            }
            for (int i = 0; i < count; ++i) {
                Kesto::FileObject note;
                note.id = "bench-note-" + std::to_string(i);
                note.title = "会议记录 meeting notes " + std::to_string(i);
                note.parent_id = kBenchBook;
                note.del_parent_id = "";
                note.check_sum = "0123456789abcdef0123456789abcdef";
                note.resources = "[]";
                note.tags = {"bench-g-1"};
                note.usn = i;
                for (int k = 0; k < 12; ++k) note.content += "今天的内容 some text ";
                note.create_time = note.modify_time = 1700000000 + i;
                note.modified = true;
                db->insert_note(note);
            }
            batch.commit();
        }
        std::shared_ptr<XResource::ResourceDB> rdb = stores->resource_db;
        SQLiteTransaction batch(rdb->connection());
        for (int i = 0; i < count; ++i) {
            XResource::ResourceObject r;
            r.resource_id = "bench-r-" + std::to_string(i);
            r.create_time = r.modify_time = 1700000000 + i;
            r.type_src = 1;
            r.media_type = "image/png";
            r.size = 1000 + i;
            r.md5_checksum = "0123456789abcdef0123456789abcdef";
            r.refer_name = "图片 picture " + std::to_string(i) + ".png";
            r.thumb_local_url = "/home/someone/thumb/" + std::to_string(i) + ".png";
            rdb->insert(r);
        }
        batch.commit();
        // The first listings store the notes' checksums; the measured ones find them stored.
        ModelError error;
        std::vector<Kesto::FileObject> notes;
        std::vector<Kesto::NoteBookObject> books;
        MExports::get_all_file_objects(notes, error);
        MExports::list_sub_files_and_dirs(kBenchBook, books, notes, error);
    }
    ~NotesUser() { MExports::set_user_id("bench"); }
};

// A file of `bytes` bytes in the benchmark's home, written once.
std::string bench_file(const char* name, size_t bytes) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + name;
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes) return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    for (size_t done = 0; done < bytes; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    return path;
}

// A user of its own per size holding the accounting benchmark's book (bench/bill_book.h), filled
// once through the model; the benchmarks' own user comes back at the end of the scope.
class BillUser {
public:
    explicit BillUser(int64_t items) {
        MExports::set_user_id("bench-bill-" + std::to_string(items));
        static std::set<int64_t> seeded;
        if (!seeded.insert(items).second) return;
        kesto::bench::fill_bill_book(items, [](kesto::bench::BillPiece piece, const std::string& text) {
            ModelError error;
            switch (piece) {
            case kesto::bench::BillPiece::kBooks: MExports::insert_update_bill_book_by_arr(text, error); break;
            case kesto::bench::BillPiece::kBudgets: MExports::insert_update_bill_budget_by_arr(text, error); break;
            case kesto::bench::BillPiece::kCategories:
                model_instance()->bill_repo()->insert_update_bill_user_category_by_arr(text);
                break;
            case kesto::bench::BillPiece::kItems: MExports::insert_update_bill_item_by_arr(text, error); break;
            }
        });
    }
    ~BillUser() { MExports::set_user_id("bench"); }
};

// 1,000 items as the page sends them (styled), upserted again and again into a user of their own.
const std::string& upsert_text() {
    static const std::string text = [] {
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < 1000; ++i) {
            Json::Value item;
            item["id"] = "up" + std::to_string(i);
            item["bill_book_id"] = "b1";
            item["bill_category_id"] = "c" + std::to_string(i % 10);
            item["type"] = 0;
            item["money"] = 1000 + i;
            item["remark"] = "午饭 lunch " + std::to_string(i);
            item["record_time"] = "2024-07-01 12:00:00";
            item["create_time"] = "2024-07-01 12:00:00";
            items.append(item);
        }
        return Json::StyledWriter().write(items);
    }();
    return text;
}

// Every note and to-do title holds "bench", every tenth also "tenth" (1,000 of each). The tag
// "bench-few" is on 500 notes and 500 to-dos (1,000 records), "bench-many" on 5,000 of each.
class SearchUser {
public:
    static constexpr int kCount = 10000;
    SearchUser() {
        MExports::set_user_id("bench-find");
        static bool seeded = false;
        if (seeded) return;
        seeded = true;
        std::shared_ptr<const UserStores> stores = model_instance()->stores();
        auto tags_of = [](int i) {
            std::vector<std::string> tags;
            if (i % 20 == 0) tags.push_back("bench-few");
            if (i % 2 == 0) tags.push_back("bench-many");
            return tags;
        };
        auto title_of = [](const char* kind, int i) {
            return std::string(kind) + " bench " + (i % 10 == 0 ? "tenth " : "") + std::to_string(i);
        };
        {
            std::shared_ptr<Kesto::DataBase> db = stores->note_db;
            SQLiteTransaction batch(db->connection());
            for (int i = 0; i < kCount; ++i) {
                Kesto::FileObject note;
                note.id = "bench-fn-" + std::to_string(i);
                note.title = title_of("笔记 note", i);
                note.parent_id = kBenchBook;
                note.del_parent_id = "";
                note.check_sum = "0123456789abcdef0123456789abcdef";
                note.resources = "[]";
                note.tags = tags_of(i);
                note.usn = i;
                note.content = "今天的内容 some text";
                note.create_time = note.modify_time = 1700000000 + i;
                note.modified = true;
                db->insert_note(note);
            }
            batch.commit();
        }
        std::shared_ptr<TodoDB> db = stores->todo_db;
        SQLiteTransaction batch(db->connection());
        for (int i = 0; i < kCount; ++i) {
            TodoObj todo;
            todo.id = "bench-fd-" + std::to_string(i);
            todo.name = title_of("待办 to-do", i);
            todo.parent_id = "0000000000000000";
            todo.template_ = "";
            todo.tags = tags_of(i);
            todo.content = "内容 content";
            todo.resources = "[]";
            todo.del_parent_id = "";
            todo.priority = 0;
            todo.end_time = 1700000000 + i;
            todo.notice_interval = 0;
            todo.usn = i;
            todo.create_time = todo.modify_time = 1700000000 + i;
            db->insert_todo(todo);
        }
        batch.commit();
    }
    ~SearchUser() { MExports::set_user_id("bench"); }
};

}  // namespace
