// Check-in records: JSON writing, the readers with their own key orders and the validity tests,
// each driven by the record's field table.

#include "storage/record_clock.h"

#include "storage/record_fields.h"

namespace ClockIn {
namespace {

// The check-in readers log the failure's text alone.
constexpr const char* kFailureFormat = "%s";

// The column fields of each record in the order to_json writes them; `checked` marks what
// is_valid requires.
using ItemRec = ClockinObj;
// One table drives writing, reading and validation of an item, so a new column needs an entry here
// and a place in the key list of from_js_bridge. clock_time, has_clock_times and clock_day are
// left out on purpose: to_json adds them by mode, and neither the reader nor is_valid looks at
// them. usn is not checked, so an item without one can still be valid.
constexpr auto kItemFields = std::tuple(
    checked("id", &ItemRec::id), checked("title", &ItemRec::title), field("usn", &ItemRec::usn),
    checked("icon_id", &ItemRec::icon_id), checked("template_id", &ItemRec::template_id),
    checked("cycle_type", &ItemRec::cycle_type), checked("cycle_weeks", &ItemRec::cycle_weeks),
    checked("cycle_month", &ItemRec::cycle_month), checked("is_migration", &ItemRec::is_migration),
    field("clockin_starttime", &ItemRec::clockin_starttime),
    field("clockin_endtime", &ItemRec::clockin_endtime), checked("repeats", &ItemRec::repeats),
    checked("tips_times", &ItemRec::tips_times), field("create_time", &ItemRec::create_time),
    field("modify_time", &ItemRec::modify_time),
    field("last_clockin_time", &ItemRec::last_clockin_time),
    field("continue_clockin_num", &ItemRec::continue_clockin_num),
    field("total_clockin_num", &ItemRec::total_clockin_num),
    field("history_clockin_num", &ItemRec::history_clockin_num),
    field("deleted", &ItemRec::deleted), field("modifyed", &ItemRec::modifyed),
    field("create_platform", &ItemRec::create_platform));

using LogRec = Clockin_Log_Obj;
// clock_title and clock_icon_id are absent because to_json writes them only under a condition.
constexpr auto kLogFields = std::tuple(
    checked("id", &LogRec::id), checked("cid", &LogRec::cid), field("usn", &LogRec::usn),
    field("create_time", &LogRec::create_time), field("modify_time", &LogRec::modify_time),
    checked("status", &LogRec::status), field("modifyed", &LogRec::modifyed));

using TemplateRec = Clockin_Template_Obj;
// Unlike in the item table, usn and deleted are checked here. action_days and weight are not, so a
// template lacking them can still be valid.
constexpr auto kTemplateFields = std::tuple(
    checked("id", &TemplateRec::id), checked("title", &TemplateRec::title),
    checked("usn", &TemplateRec::usn), checked("icon_id", &TemplateRec::icon_id),
    checked("category_id", &TemplateRec::category_id),
    checked("cycle_type", &TemplateRec::cycle_type),
    checked("cycle_weeks", &TemplateRec::cycle_weeks),
    checked("cycle_month", &TemplateRec::cycle_month),
    checked("is_migration", &TemplateRec::is_migration),
    field("clockin_starttime", &TemplateRec::clockin_starttime),
    field("clockin_endtime", &TemplateRec::clockin_endtime),
    checked("repeats", &TemplateRec::repeats), checked("tips_times", &TemplateRec::tips_times),
    field("create_time", &TemplateRec::create_time),
    field("modify_time", &TemplateRec::modify_time), checked("deleted", &TemplateRec::deleted),
    field("action_days", &TemplateRec::action_days), field("weight", &TemplateRec::weight));

using CategoryRec = ClockinCategory;
// The member pointers name the shared base, which lets this one table serve both category types.
// No entry is checked, as categories have no is_valid.
constexpr auto kCategoryFields = std::tuple(
    field("id", &CategoryRec::id), field("deleted", &CategoryRec::deleted),
    field("name", &CategoryRec::name), field("create_time", &CategoryRec::create_time),
    field("modify_time", &CategoryRec::modify_time), field("weight", &CategoryRec::weight));

using IconRec = Clockin_Icon_Obj;
constexpr auto kIconFields = std::tuple(
    field("id", &IconRec::id), field("category_id", &IconRec::category_id),
    field("deleted", &IconRec::deleted), field("path", &IconRec::path),
    field("create_time", &IconRec::create_time), field("modify_time", &IconRec::modify_time),
    field("weight", &IconRec::weight), field("localpath", &IconRec::localpath));

// Returns the caller's own category type and logs under the name given in function. The order
// matters when a value is bad: if create_time cannot be converted, name is already read, while id,
// deleted and weight keep INVALID_INT32.
template <class Category>
Category category_from_json(const Json::Value& value, const char* function) {
    return fields_from_json<Category>(
        value, function, kFailureFormat, kCategoryFields,
        {"name", "create_time", "modify_time", "id", "deleted", "weight"});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ClockinObj

Json::Value ClockinObj::to_json(int mode) const {
    Json::Value v = fields_to_json(*this, kItemFields);
    RecordWriter out(v);
    // The extras are added after the column fields and are output only: an item written in mode 1
    // with clock_time 2 comes back from from_js_bridge with clock_time 0.
    if (mode == 1) {
        out.int32("clock_time", clock_time);
        out.int32("has_clock_times", has_clock_times);
    } else if (mode == 2) {
        out.int32("clock_day", clock_day);
        out.int32("has_clock_times", has_clock_times);
    }
    return v;
}

// If cycle_type cannot be converted, id through template_id are filled and the fields from
// cycle_type on keep their defaults, so is_valid rejects the record.
ClockinObj ClockinObj::from_js_bridge(const Json::Value& value) {
    // tips_times before repeats: a bad repeats leaves tips_times read.
    return fields_from_json<ClockinObj>(
        value, "ClockIn::ClockinObj::from_js_bridge", kFailureFormat, kItemFields,
        {"id", "title", "usn", "icon_id", "template_id", "cycle_type", "cycle_weeks", "cycle_month",
         "is_migration", "clockin_starttime", "clockin_endtime", "tips_times", "repeats",
         "create_time", "modify_time", "last_clockin_time", "continue_clockin_num",
         "total_clockin_num", "history_clockin_num", "deleted", "modifyed", "create_platform"});
}

// Vouches for the checked fields alone. The reader takes all of them before create_time, so a
// record whose reading stopped at create_time or later can still pass.
bool ClockinObj::is_valid() const { return checked_fields_set(*this, kItemFields); }

// ---------------------------------------------------------------------------------------------
// Clockin_Log_Obj

Json::Value Clockin_Log_Obj::to_json() const {
    Json::Value v = fields_to_json(*this, kLogFields);
    RecordWriter out(v);
    // Icon id 0 is a real value and is written; the default -1 leaves the key out. The title is
    // tested separately, so either key can appear without the other.
    if (clock_icon_id >= 0) out.int32("clock_icon_id", clock_icon_id);
    if (!clock_title.empty()) out.text("clock_title", clock_title);
    return v;
}

Clockin_Log_Obj Clockin_Log_Obj::from_js_bridge(const Json::Value& value) {
    // This is the one reader here that passes no key list; kLogFields alone describes what it
    // reads.
    return fields_from_json<Clockin_Log_Obj>(value, "ClockIn::Clockin_Log_Obj::from_js_bridge",
                                             kFailureFormat, kLogFields);
}

// Needs id, cid and status to be set. status may hold a value other than 1, so a valid log is not
// necessarily a counted one.
bool Clockin_Log_Obj::is_valid() const { return checked_fields_set(*this, kLogFields); }

// ---------------------------------------------------------------------------------------------
// Clockin_Template_Obj

Json::Value Clockin_Template_Obj::to_json() const { return fields_to_json(*this, kTemplateFields); }

Clockin_Template_Obj Clockin_Template_Obj::from_js_bridge(const Json::Value& value) {
    // Texts and times come before most of the integers. A bad usn therefore leaves id, title, the
    // cycle texts and all four times read, while icon_id, category_id and the later keys keep
    // their defaults.
    return fields_from_json<Clockin_Template_Obj>(
        value, "ClockIn::Clockin_Template_Obj::from_js_bridge", kFailureFormat, kTemplateFields,
        {"id", "title", "cycle_weeks", "cycle_month", "clockin_starttime", "clockin_endtime",
         "tips_times", "create_time", "modify_time", "usn", "icon_id", "category_id", "cycle_type",
         "is_migration", "repeats", "deleted", "weight", "action_days"});
}

// The unchecked weight and action_days are the last two keys read, so a failure at either does not
// make the template invalid.
bool Clockin_Template_Obj::is_valid() const { return checked_fields_set(*this, kTemplateFields); }

// ---------------------------------------------------------------------------------------------
// The two categories

Json::Value ClockinCategory::to_json() const { return fields_to_json(*this, kCategoryFields); }

Clockin_Template_Category_Obj Clockin_Template_Category_Obj::from_js_bridge(
    const Json::Value& value) {
    // The reader lives in the derived type, not in ClockinCategory, so that the result type and
    // the logged name match the table the row belongs to.
    return category_from_json<Clockin_Template_Category_Obj>(
        value, "ClockIn::Clockin_Template_Category_Obj::from_js_bridge");
}

Clockin_Icon_Category_Obj Clockin_Icon_Category_Obj::from_js_bridge(const Json::Value& value) {
    return category_from_json<Clockin_Icon_Category_Obj>(
        value, "ClockIn::Clockin_Icon_Category_Obj::from_js_bridge");
}

// ---------------------------------------------------------------------------------------------
// Clockin_Icon_Obj

Json::Value Clockin_Icon_Obj::to_json() const { return fields_to_json(*this, kIconFields); }

Clockin_Icon_Obj Clockin_Icon_Obj::from_js_bridge(const Json::Value& value) {
    // path and the two times are read before id. A bad deleted thus leaves path, times and id
    // filled, with category_id and weight at INVALID_INT32 and localpath empty. Icons have no
    // is_valid, so a caller must test the fields it needs itself.
    return fields_from_json<Clockin_Icon_Obj>(value, "ClockIn::Clockin_Icon_Obj::from_js_bridge",
                                              kFailureFormat, kIconFields,
                                              {"path", "create_time", "modify_time", "id",
                                               "deleted", "category_id", "weight", "localpath"});
}

}  // namespace ClockIn
