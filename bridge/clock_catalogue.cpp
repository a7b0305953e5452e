// The check-in group's icon and template catalogue: four upserts of one record each, the four
// lists, and one template by its id, each one model operation on "clockasio".

#include <string>
#include <vector>

#include "bridge/clock_handlers.h"
#include "model/mexports.h"
#include "storage/record_clock.h"

namespace bridge::xclock {
namespace {

using ClockIn::Clockin_Icon_Category_Obj;
using ClockIn::Clockin_Icon_Obj;
using ClockIn::Clockin_Template_Category_Obj;
using ClockIn::Clockin_Template_Obj;

// Reads the whole parameter object as one record and stores it with `upsert`; a record the
// store cannot take ("Invalid param") is its answer, never 87.
template <class Record>
void PostUpsert(Call& call, bool (*upsert)(const Record&, ModelError&)) {
    Record record = ReadRecord<Record>(call.params());
    call.Post([record = std::move(record), upsert] {
        ModelError error;
        const bool ok = upsert(record, error);
        return StatusAnswer(ok, error);
    });
}

// Lists read no parameters: the text is never parsed.
template <class Record>
void PostList(Call& call, bool (*list)(std::vector<Record>&, ModelError&)) {
    call.Post([list] {
        std::vector<Record> records;
        ModelError error;
        const bool ok = list(records, error);
        return StatusAnswer(ok, error, ListJson(records));
    });
}

}  // namespace

void UpsertIcon(Call& call) {
    call.TraceAs("kesto_insertorupdata_clockIcon");
    PostUpsert<Clockin_Icon_Obj>(call, MExports::up_insert_clock_icon);
}

void UpsertIconCategory(Call& call) {
    PostUpsert<Clockin_Icon_Category_Obj>(call, MExports::up_insert_clock_icon_category);
}

void UpsertTemplate(Call& call) {
    PostUpsert<Clockin_Template_Obj>(call, MExports::up_insert_clock_template);
}

void UpsertTemplateCategory(Call& call) {
    PostUpsert<Clockin_Template_Category_Obj>(call, MExports::up_insert_clock_template_category);
}

void GetTemplateById(Call& call) {
    // Without "id" the lookup is made for 0.
    int id = 0;
    if (!call.ReadKeys([&](const Params& p) {
            if (p.has("id")) id = p.i32("id");
        }))
        return;
    call.Post([id] {
        Clockin_Template_Obj tmpl;
        ModelError error;
        const bool ok = MExports::clock_find_one_template_obj_by_id(id, tmpl, error);
        return DataAlwaysAnswer(ok, error, tmpl.to_json());
    });
}

void GetAllIcons(Call& call) { PostList<Clockin_Icon_Obj>(call, MExports::get_all_clock_icon_obj); }

void GetAllIconCategories(Call& call) {
    PostList<Clockin_Icon_Category_Obj>(call, MExports::get_all_clock_icon_category_obj);
}

void GetAllTemplates(Call& call) {
    PostList<Clockin_Template_Obj>(call, MExports::clock_get_all_template_obj);
}

void GetAllTemplateCategories(Call& call) {
    PostList<Clockin_Template_Category_Obj>(call, MExports::clock_get_all_template_category_obj);
}

}  // namespace bridge::xclock
