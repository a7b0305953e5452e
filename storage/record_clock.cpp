// Check-in records: defaults, JSON writing and the readers with their own key orders.

#include "storage/record_clock.h"

#include "storage/record_common.h"

namespace ClockIn {
namespace {

// The check-in readers log the failure's text alone.
constexpr const char* kFailureFormat = "%s";

// A byte flag is read with the 32-bit conversion; only its low 8 bits are kept.
void read_byte_flag(const RecordReader& in, const char* key, uint8_t& field) {
    int32_t value = field;
    if (in.find(key) == nullptr) return;
    in.int32(key, value);
    field = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

template <class Category>
Json::Value category_to_json(const Category& c) {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    out.int32("id", c.id);
    out.int32("deleted", c.deleted);
    out.text("name", c.name);
    out.int64("create_time", c.create_time);
    out.int64("modify_time", c.modify_time);
    out.int32("weight", c.weight);
    return v;
}

template <class Category>
Category category_from_json(const Json::Value& value, const char* function) {
    Category r;
    read_record(value, function, kFailureFormat, [&](const RecordReader& in) {
        in.text("name", r.name);
        in.int64("create_time", r.create_time);
        in.int64("modify_time", r.modify_time);
        in.int32("id", r.id);
        in.int32("deleted", r.deleted);
        in.int32("weight", r.weight);
    });
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ClockinObj

ClockinObj::ClockinObj()
    : id(INVALID_STRING),
      title(INVALID_STRING),
      usn(INVALID_INT32),
      icon_id(INVALID_INT32),
      template_id(INVALID_STRING),
      cycle_type(INVALID_INT32),
      cycle_weeks(INVALID_STRING),
      cycle_month(INVALID_STRING),
      is_migration(INVALID_INT32),
      repeats(INVALID_INT32),
      tips_times(INVALID_STRING) {}

Json::Value ClockinObj::to_json(int mode) const {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    out.text("id", id);
    out.text("title", title);
    out.int32("usn", usn);
    out.int32("icon_id", icon_id);
    out.text("template_id", template_id);
    out.int32("cycle_type", cycle_type);
    out.text("cycle_weeks", cycle_weeks);
    out.text("cycle_month", cycle_month);
    out.int32("is_migration", is_migration);
    out.int64("clockin_starttime", clockin_starttime);
    out.int64("clockin_endtime", clockin_endtime);
    out.int32("repeats", repeats);
    out.text("tips_times", tips_times);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.int64("last_clockin_time", last_clockin_time);
    out.int32("continue_clockin_num", continue_clockin_num);
    out.int32("total_clockin_num", total_clockin_num);
    out.int32("history_clockin_num", history_clockin_num);
    out.int32("deleted", deleted);
    out.flag("modifyed", modifyed != 0);
    out.text("create_platform", create_platform);
    if (mode == 1) {
        out.int32("clock_time", clock_time);
        out.int32("has_clock_times", has_clock_times);
    } else if (mode == 2) {
        out.int32("clock_day", clock_day);
        out.int32("has_clock_times", has_clock_times);
    }
    return v;
}

ClockinObj ClockinObj::from_js_bridge(const Json::Value& value) {
    ClockinObj r;
    read_record(value, "ClockIn::ClockinObj::from_js_bridge", kFailureFormat,
                [&](const RecordReader& in) {
                    in.text("id", r.id);
                    in.text("title", r.title);
                    in.int32("usn", r.usn);
                    in.int32("icon_id", r.icon_id);
                    in.text("template_id", r.template_id);
                    in.int32("cycle_type", r.cycle_type);
                    in.text("cycle_weeks", r.cycle_weeks);
                    in.text("cycle_month", r.cycle_month);
                    in.int32("is_migration", r.is_migration);
                    in.int64("clockin_starttime", r.clockin_starttime);
                    in.int64("clockin_endtime", r.clockin_endtime);
                    in.text("tips_times", r.tips_times);
                    in.int32("repeats", r.repeats);
                    in.int64("create_time", r.create_time);
                    in.int64("modify_time", r.modify_time);
                    in.int64("last_clockin_time", r.last_clockin_time);
                    in.int32("continue_clockin_num", r.continue_clockin_num);
                    in.int32("total_clockin_num", r.total_clockin_num);
                    in.int32("history_clockin_num", r.history_clockin_num);
                    in.int32("deleted", r.deleted);
                    read_byte_flag(in, "modifyed", r.modifyed);
                    in.text("create_platform", r.create_platform);
                });
    return r;
}

bool ClockinObj::is_valid() const {
    return id != INVALID_STRING && title != INVALID_STRING && template_id != INVALID_STRING &&
           cycle_weeks != INVALID_STRING && cycle_month != INVALID_STRING &&
           tips_times != INVALID_STRING && icon_id != INVALID_INT32 &&
           cycle_type != INVALID_INT32 && is_migration != INVALID_INT32 &&
           repeats != INVALID_INT32;
}

// ---------------------------------------------------------------------------------------------
// Clockin_Log_Obj

Clockin_Log_Obj::Clockin_Log_Obj()
    : id(INVALID_STRING), cid(INVALID_STRING), usn(INVALID_INT32), status(INVALID_INT32) {}

Json::Value Clockin_Log_Obj::to_json() const {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    out.text("id", id);
    out.text("cid", cid);
    out.int32("usn", usn);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.int32("status", status);
    out.flag("modifyed", modifyed != 0);
    if (clock_icon_id >= 0) out.int32("clock_icon_id", clock_icon_id);
    if (!clock_title.empty()) out.text("clock_title", clock_title);
    return v;
}

Clockin_Log_Obj Clockin_Log_Obj::from_js_bridge(const Json::Value& value) {
    Clockin_Log_Obj r;
    read_record(value, "ClockIn::Clockin_Log_Obj::from_js_bridge", kFailureFormat,
                [&](const RecordReader& in) {
                    in.text("id", r.id);
                    in.text("cid", r.cid);
                    in.int32("usn", r.usn);
                    in.int64("create_time", r.create_time);
                    in.int64("modify_time", r.modify_time);
                    in.int32("status", r.status);
                    read_byte_flag(in, "modifyed", r.modifyed);
                });
    return r;
}

bool Clockin_Log_Obj::is_valid() const {
    return id != INVALID_STRING && cid != INVALID_STRING && status != INVALID_INT32;
}

// ---------------------------------------------------------------------------------------------
// Clockin_Template_Obj

Clockin_Template_Obj::Clockin_Template_Obj()
    : id(INVALID_INT32),
      title(INVALID_STRING),
      icon_id(INVALID_INT32),
      category_id(INVALID_INT32),
      cycle_type(INVALID_INT32),
      cycle_weeks(INVALID_STRING),
      cycle_month(INVALID_STRING),
      is_migration(INVALID_INT32),
      repeats(INVALID_INT32),
      tips_times(INVALID_STRING),
      action_days(INVALID_INT32),
      weight(INVALID_INT32) {}

Json::Value Clockin_Template_Obj::to_json() const {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    out.int32("id", id);
    out.text("title", title);
    out.int32("usn", usn);
    out.int32("icon_id", icon_id);
    out.int32("category_id", category_id);
    out.int32("cycle_type", cycle_type);
    out.text("cycle_weeks", cycle_weeks);
    out.text("cycle_month", cycle_month);
    out.int32("is_migration", is_migration);
    out.int64("clockin_starttime", clockin_starttime);
    out.int64("clockin_endtime", clockin_endtime);
    out.int32("repeats", repeats);
    out.text("tips_times", tips_times);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.int32("deleted", deleted);
    out.int32("action_days", action_days);
    out.int32("weight", weight);
    return v;
}

Clockin_Template_Obj Clockin_Template_Obj::from_js_bridge(const Json::Value& value) {
    Clockin_Template_Obj r;
    read_record(value, "ClockIn::Clockin_Template_Obj::from_js_bridge", kFailureFormat,
                [&](const RecordReader& in) {
                    in.int32("id", r.id);
                    in.text("title", r.title);
                    in.text("cycle_weeks", r.cycle_weeks);
                    in.text("cycle_month", r.cycle_month);
                    in.int64("clockin_starttime", r.clockin_starttime);
                    in.int64("clockin_endtime", r.clockin_endtime);
                    in.text("tips_times", r.tips_times);
                    in.int64("create_time", r.create_time);
                    in.int64("modify_time", r.modify_time);
                    in.int32("usn", r.usn);
                    in.int32("icon_id", r.icon_id);
                    in.int32("category_id", r.category_id);
                    in.int32("cycle_type", r.cycle_type);
                    in.int32("is_migration", r.is_migration);
                    in.int32("repeats", r.repeats);
                    in.int32("deleted", r.deleted);
                    in.int32("weight", r.weight);
                    in.int32("action_days", r.action_days);
                });
    return r;
}

bool Clockin_Template_Obj::is_valid() const {
    return id != INVALID_INT32 && usn != INVALID_INT32 && icon_id != INVALID_INT32 &&
           category_id != INVALID_INT32 && cycle_type != INVALID_INT32 &&
           is_migration != INVALID_INT32 && repeats != INVALID_INT32 &&
           deleted != INVALID_INT32 && title != INVALID_STRING &&
           cycle_weeks != INVALID_STRING && cycle_month != INVALID_STRING &&
           tips_times != INVALID_STRING;
}

// ---------------------------------------------------------------------------------------------
// The two categories

Clockin_Template_Category_Obj::Clockin_Template_Category_Obj()
    : id(INVALID_INT32), deleted(INVALID_INT32), name(INVALID_STRING), weight(INVALID_INT32) {}

Json::Value Clockin_Template_Category_Obj::to_json() const { return category_to_json(*this); }

Clockin_Template_Category_Obj Clockin_Template_Category_Obj::from_js_bridge(
    const Json::Value& value) {
    return category_from_json<Clockin_Template_Category_Obj>(
        value, "ClockIn::Clockin_Template_Category_Obj::from_js_bridge");
}

Clockin_Icon_Category_Obj::Clockin_Icon_Category_Obj()
    : id(INVALID_INT32), deleted(INVALID_INT32), name(INVALID_STRING), weight(INVALID_INT32) {}

Json::Value Clockin_Icon_Category_Obj::to_json() const { return category_to_json(*this); }

Clockin_Icon_Category_Obj Clockin_Icon_Category_Obj::from_js_bridge(const Json::Value& value) {
    return category_from_json<Clockin_Icon_Category_Obj>(
        value, "ClockIn::Clockin_Icon_Category_Obj::from_js_bridge");
}

// ---------------------------------------------------------------------------------------------
// Clockin_Icon_Obj

Clockin_Icon_Obj::Clockin_Icon_Obj()
    : id(INVALID_INT32),
      category_id(INVALID_INT32),
      deleted(INVALID_INT32),
      path(INVALID_STRING),
      weight(INVALID_INT32) {}

Json::Value Clockin_Icon_Obj::to_json() const {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    out.int32("id", id);
    out.int32("category_id", category_id);
    out.int32("deleted", deleted);
    out.text("path", path);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.int32("weight", weight);
    out.text("localpath", localpath);
    return v;
}

Clockin_Icon_Obj Clockin_Icon_Obj::from_js_bridge(const Json::Value& value) {
    Clockin_Icon_Obj r;
    read_record(value, "ClockIn::Clockin_Icon_Obj::from_js_bridge", kFailureFormat,
                [&](const RecordReader& in) {
                    in.text("path", r.path);
                    in.int64("create_time", r.create_time);
                    in.int64("modify_time", r.modify_time);
                    in.int32("id", r.id);
                    in.int32("deleted", r.deleted);
                    in.int32("category_id", r.category_id);
                    in.int32("weight", r.weight);
                    in.text("localpath", r.localpath);
                });
    return r;
}

}  // namespace ClockIn
