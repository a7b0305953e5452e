// Exported operations over the check-in store.

#include "model/mexports.h"
#include "model/mexports_internal.h"

using namespace model_internal;

namespace {
// Runs the check-in operations on the repository found through clock_repo. Most go through call_r,
// whose lambdas return the repository's answer, so that answer takes part in the result. Two
// lookups use call_c with lambdas that return nothing, and the day check, which has no error
// parameter, fetches the repository itself and turns every failure into false. Strings taken by
// value are mostly moved into the repository from inside the lambda, so such a lambda may run only
// once: a second run would see a moved-from string.
constexpr auto kClock = &UserStores::clock_repo;
using namespace ClockIn;
}  // namespace

namespace MExports {

bool up_insert_clock_icon(const Clockin_Icon_Obj& icon, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.up_insert_clock_icon(icon); });
}

bool up_insert_clock_icon_category(const Clockin_Icon_Category_Obj& category, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.up_insert_clock_icon_category(category); });
}

bool up_insert_clock_template(const Clockin_Template_Obj& tmpl, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.up_insert_clock_template(tmpl); });
}

bool up_insert_clock_template_category(const Clockin_Template_Category_Obj& category,
                                       ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.up_insert_clock_template_category(category);
    });
}

// item is a non-const reference, unlike in up_insert_clock, so the repository may change it.
// Callers should go on with the object as it stands after the call.
bool edit_local_clock_in(ClockinObj& item, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.edit_local_clock_in(item); });
}

bool up_insert_clock(const ClockinObj& item, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.up_insert_clock(item); });
}

bool up_insert_clock_log(const Clockin_Log_Obj& log, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.up_insert_clock_log(log); });
}

// logs is the caller's copy and is moved onward, which spares a second copy of a possibly long
// text. ids is a non-const map that the repository can write to; it is not emptied first.
bool up_insert_clock_log_arr(std::string logs, std::map<std::string, std::string>& ids,
                             ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.up_insert_clock_log_arr(std::move(logs), ids);
    });
}

bool find_clock_in_by_id(const std::string& id, ClockinObj& item, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.find_clock_in_by_id(id, item); });
}

bool get_all_clock_icon_obj(std::vector<Clockin_Icon_Obj>& icons, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.get_all_clock_icon_obj(icons); });
}

bool get_all_clock_icon_category_obj(std::vector<Clockin_Icon_Category_Obj>& categories,
                                     ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clock_icon_category_obj(categories);
    });
}

// The exported name has a clock_ prefix that the repository method lacks, as do the other template
// readers here, so search for both names when changing one.
bool clock_get_all_template_obj(std::vector<Clockin_Template_Obj>& templates, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.get_all_template_obj(templates); });
}

// Templates are looked up by an int id, whereas check-in items and logs use string ids.
bool clock_find_one_template_obj_by_id(int id, Clockin_Template_Obj& tmpl, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.find_one_template_obj_by_id(id, tmpl); });
}

bool clock_get_all_template_category_obj(std::vector<Clockin_Template_Category_Obj>& categories,
                                         ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_template_category_obj(categories);
    });
}

// The output comes first here, before the range. Only type is moved; the two bounds are passed by
// const reference.
bool get_all_clock_obj_by_time(std::vector<ClockinObj>& items, const std::string& btime,
                               const std::string& etime, std::string type, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clock_obj_by_time(items, btime, etime, std::move(type));
    });
}

// onlymodify is an int handed on as given, and its meaning is settled in the repository.
// get_all_clock_log_obj takes the same switch.
bool get_all_clock_obj(std::vector<ClockinObj>& items, int onlymodify, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.get_all_clock_obj(items, onlymodify); });
}

bool get_all_clock_obj_and_clock_day(std::vector<ClockinObj>& items, int status,
                                     ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clock_obj_and_clock_day(items, status);
    });
}

bool get_all_clock_log_obj(std::vector<Clockin_Log_Obj>& logs, int onlymodify, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.get_all_clock_log_obj(logs, onlymodify); });
}

// cid is const and there is no output parameter, so the caller learns nothing about the new log
// beyond the bool and error.
bool create_local_clock_log(const std::string& cid, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.create_local_clock_log(cid); });
}

// The item can be altered by the repository, so read it again after the call instead of relying on
// the values passed in.
bool create_local_clock_item(ClockinObj& item, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.create_local_clock_item(item); });
}

// cid is a writable reference between two inputs. It needs a named string variable, and its value
// may differ afterwards.
bool cancel_clock_log(const std::string& log_id, std::string& cid, int status, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.cancel_clock_log(log_id, cid, status); });
}

bool delete_clock(const std::string& id, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.delete_clock(id); });
}

// Reduces the repository's return value to a yes or no: 0 becomes false and any other value true.
bool get_history_clockin_num(const std::string& id, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        // The repository call needs two ints to write to. They are local to the lambda, so neither
        // value reaches the caller.
        int current = 0;
        int target = 0;
        return r.get_history_clockin_num(id, current, target) != 0;
    });
}

// life and day are adjacent int outputs, so swapping them compiles and silently exchanges the two
// counts. Set them beforehand if they will be read after a failure, since nothing here gives them
// a value.
bool get_clockin_clocked_count_and_count_of_day(const std::string& id, int64_t time, int& life,
                                                int& day, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_clockin_clocked_count_and_count_of_day(id, time, life, day);
    });
}

bool get_clock_log_times_by_time(const std::string& cid, int64_t time, int& count,
                                 ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_clock_log_times_by_time(cid, time, count);
    });
}

// Only id is moved into the repository; btime and etime are passed as ordinary variables and stay
// owned by this function.
bool get_all_notice_clock_obj_by_time(std::vector<ClockinObj>& items, std::string btime,
                                      std::string etime, bool isTg, std::string id,
                                      ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_notice_clock_obj_by_time(items, btime, etime, isTg, std::move(id));
    });
}

// The bounds are int64_t here, while several other range queries take strings, so the two kinds
// cannot be exchanged without conversion.
bool get_all_clock_log_obj_by_time_of_id(std::vector<Clockin_Log_Obj>& logs, const std::string& id,
                                         int64_t begin, int64_t end, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clock_log_obj_by_time_of_id(logs, id, begin, end);
    });
}

bool get_clock_in_task(int64_t begin, int64_t end, Json::Value& task, ModelError& error) {
    return call_r(kClock, error,
                  [&](ClockOtherRepo& r) { return r.get_clock_in_task(begin, end, task); });
}

bool get_all_clockin_detail_by_time(const std::string& begin, const std::string& end,
                                    Json::Value& detail, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clockin_detail_by_time(begin, end, detail);
    });
}

// The output detail stands before clockid, so the filter is the last argument ahead of error. The
// yearly query below keeps the same order.
bool get_all_clockin_detail_by_time_mouth(std::string begin, std::string end, Json::Value& detail,
                                          std::string clockid, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clockin_detail_by_time_mouth(begin, end, detail, std::move(clockid));
    });
}

bool get_all_clockin_detail_by_time_year(std::string year, Json::Value& detail,
                                         std::string clockid, ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) {
        return r.get_all_clockin_detail_by_time_year(year, detail, std::move(clockid));
    });
}

// Easily confused with get_all_clockin_detail_by_time, whose name lacks one underscore. That one
// takes string bounds first and the output last; this one takes the output first and integer
// bounds.
bool get_all_clock_in_detail_by_time(Json::Value& detail, int64_t begin, int64_t end,
                                     ModelError& error) {
    // A store that cannot be read is a failure, not an empty answer.
    return call_c(kClock, error, [&](ClockOtherRepo& r) {
        r.get_all_clock_in_detail_by_time(detail, begin, end);
    });
}

// The lambda yields no answer of its own, so finding no matching title cannot be signalled through
// it; look at items as well as the bool.
bool get_all_clock_obj_by_title(std::vector<ClockinObj>& items, std::string title,
                                ModelError& error) {
    return call_c(kClock, error, [&](ClockOtherRepo& r) {
        r.get_all_clock_obj_by_title(items, std::move(title));
    });
}

// Takes no id or range, so what is cleared is decided by the repository alone.
bool clock_clear_base_data(ModelError& error) {
    return call_r(kClock, error, [&](ClockOtherRepo& r) { return r.clear_base_data(); });
}

// A false answer can mean no repository, a failed check or a day that is not valid, and callers
// cannot tell these apart. The local shared_ptr keeps the repository alive until the check is
// done, even if its owner lets go of it meanwhile.
bool is_valid_clock_log_day_check(const int64_t& time, const std::string& id) {
    // The reminder pop-up asks only while check-in cards are shown; without a user no day is a
    // check-in day.
    std::shared_ptr<ClockOtherRepo> repo = current(kClock);
    if (!repo) return false;
    // Starts as false because a failure inside the lambda skips the assignment, leaving this value
    // as the answer.
    bool valid = false;
    ModelError ignored;  // no error result: a failure is logged and answers false
    // The repository gets its own temporary copy of id, so the caller's string cannot be changed
    // by the check.
    no_escape(ignored, [&] { valid = repo->is_valid_clock_log_day_check(time, std::string(id)); });
    return valid;
}

}  // namespace MExports
