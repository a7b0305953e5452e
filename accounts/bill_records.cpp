#include "accounts/bill_records.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "storage/json_flat_objects.h"

namespace {

std::string now_text() { return DateTime::now().to_string(); }

// Sets `field` from `key` when the object holds it, and says whether it did; `find` raises the
// JSON library's error for a value that is neither an object nor null.
template <class Object, class Convert, class Field>
bool read(const Object& value, const char* key, Field& field, Convert convert) {
    const Json::Value* v = value.find(key, key + std::char_traits<char>::length(key));
    if (v) field = convert(*v);
    return v != nullptr;
}

std::string as_text(const Json::Value& v) { return v.asString(); }
int32_t as_int(const Json::Value& v) { return v.asInt(); }
uint32_t as_uint(const Json::Value& v) { return v.asUInt(); }
int64_t as_int64(const Json::Value& v) { return v.asInt64(); }

Json::Value split_paths(const std::string& joined) {
    Json::Value list(Json::arrayValue);
    for (const std::string& piece : SplitString(joined, ",")) list.append(piece);
    return list;
}

// Makes sure the icon folder exists; a failure shows up later when the picture is written.
void ensure_icon_dir(const std::string& dir) {
    if (!dir.empty()) vbase::CreateDirectoryTree(AnsiToWide(dir));
}

}  // namespace

namespace kesto::accounts {

std::string amount_text(int64_t hundredths) {
    // In integers: through a double the digits beyond 2^53 would be rounded.
    const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths)
                                              : static_cast<uint64_t>(hundredths);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100),
                  static_cast<unsigned long long>(magnitude % 100));
    return buffer;
}

BillAmountOverflow::BillAmountOverflow() : std::runtime_error("金额合计超出范围（64位整数溢出）") {}

int64_t add_amounts(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw BillAmountOverflow();
    return sum;
}

int64_t subtract_amounts(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) throw BillAmountOverflow();
    return difference;
}

std::string full_record_time(const std::string& record_time) {
    int year = 0, month = 0, day = 0, used = 0;
    if (std::sscanf(record_time.c_str(), "%d-%d-%d%n", &year, &month, &day, &used) != 3 ||
        static_cast<size_t>(used) != record_time.size())
        return record_time;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 00:00:00", year, month, day);
    return text;
}

std::string day_title(const std::string& date_time_text) {
    DateTime when = DateTime::now();
    DateTime::parse(date_time_text, when);
    return AnsiToUtf8(vbase::FormatString("%d年%d月%d日", when.year, when.month, when.day));
}

std::string remaining_budget_json(const std::string& text) {
    if (text.empty() || text == "-1" || text.size() < 2) return text;
    std::string body = text.substr(0, text.size() - 1);
    if (body.back() != '0') return text;
    // The leading integer: optional sign, then digits. A text without one stays as it is.
    size_t i = 0;
    if (body[i] == '+' || body[i] == '-') ++i;
    size_t digits = i;
    while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9') ++digits;
    if (digits == i) return text;
    errno = 0;
    long long number = std::strtoll(body.substr(0, digits).c_str(), nullptr, 10);
    if (errno == ERANGE) return text;
    return std::to_string(number) + "%";
}

}  // namespace kesto::accounts

// ---- BillIconObj ------------------------------------------------------------------------------

BillIconObj::BillIconObj(std::string folder)
    : create_time(now_text()), modify_time(create_time), icon_dir(std::move(folder)) {
    ensure_icon_dir(icon_dir);
}

template <class Object>
BillIconObj BillIconObj::from_json(const Object& value, const std::string& icon_dir) {
    BillIconObj r(icon_dir);
    read(value, "id", r.id, as_uint);
    read(value, "path", r.path, as_text);
    read(value, "localPath", r.localPath, as_text);
    read(value, "weight", r.weight, as_uint);
    read(value, "create_time", r.create_time, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "deleted", r.deleted, as_int);
    if (r.localPath.empty()) r.localPath = r.icon_dir + UIntToString(r.id) + ".png";
    return r;
}

Json::Value BillIconObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["id"] = Json::UInt(id);
    v["path"] = path;
    v["localPath"] = localPath;
    v["weight"] = Json::UInt(weight);
    v["create_time"] = create_time;
    v["modify_time"] = modify_time;
    v["deleted"] = Json::Int(deleted);
    return v;
}

// ---- BillCommonCategoryObj --------------------------------------------------------------------

template <class Object>
BillCommonCategoryObj BillCommonCategoryObj::from_json(const Object& value) {
    BillCommonCategoryObj r;
    read(value, "id", r.id, as_uint);
    read(value, "name", r.name, as_text);
    read(value, "bill_icon_id", r.bill_icon_id, as_int);
    read(value, "type", r.type, as_int);
    read(value, "create_time", r.create_time, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "deleted", r.deleted, as_int);
    return r;
}

// ---- BillUserCategoryObj ----------------------------------------------------------------------

BillUserCategoryObj::BillUserCategoryObj() : create_time(now_text()), modify_time(create_time) {}

template <class Object>
BillUserCategoryObj BillUserCategoryObj::from_json(const Object& value) {
    BillUserCategoryObj r;
    read(value, "id", r.id, as_text);
    read(value, "usn", r.usn, as_uint);
    read(value, "bill_icon_id", r.bill_icon_id, as_int);
    read(value, "bill_book_id", r.bill_book_id, as_text);
    read(value, "name", r.name, as_text);
    read(value, "type", r.type, as_int);
    read(value, "week_budget", r.week_budget, as_int64);
    read(value, "month_budget", r.month_budget, as_int64);
    read(value, "season_budget", r.season_budget, as_int64);
    read(value, "year_budget", r.year_budget, as_int64);
    read(value, "use_time", r.use_time, as_text);
    read(value, "create_time", r.create_time, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "deleted", r.deleted, as_int);
    read(value, "modified", r.modified, as_int);
    return r;
}

Json::Value BillUserCategoryObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["id"] = id;
    v["usn"] = Json::UInt(usn);
    v["bill_icon_id"] = Json::Int(bill_icon_id);
    v["bill_book_id"] = bill_book_id;
    v["name"] = name;
    v["type"] = Json::Int(type);
    v["week_budget"] = Json::Int64(week_budget);
    v["month_budget"] = Json::Int64(month_budget);
    v["season_budget"] = Json::Int64(season_budget);
    v["year_budget"] = Json::Int64(year_budget);
    v["use_time"] = use_time;
    v["create_time"] = create_time;
    v["modify_time"] = modify_time;
    v["deleted"] = Json::Int(deleted);
    v["modified"] = Json::Int(modified);
    v["bill_category_total"] = bill_category_total;
    v["total"] = total;
    v["result"] = result;
    v["book_name"] = book_name;
    return v;
}

// ---- BillItemObj ------------------------------------------------------------------------------

BillItemObj::BillItemObj()
    : record_time(now_text()), create_time(record_time), modify_time(record_time) {}

// The clock is read only for a time that the element leaves out (a batch names them all).
template <class Object>
BillItemObj BillItemObj::from_json(const Object& value) {
    BillItemObj r{WithoutTimes{}};
    read(value, "id", r.id, as_text);
    read(value, "usn", r.usn, as_uint);
    read(value, "bill_account_id", r.bill_account_id, as_text);
    read(value, "bill_book_id", r.bill_book_id, as_text);
    read(value, "bill_category_id", r.bill_category_id, as_text);
    read(value, "type", r.type, as_int);
    read(value, "money", r.money, as_int64);
    read(value, "remark", r.remark, as_text);
    read(value, "resource_path", r.resource_path, as_text);
    const bool has_record_time = read(value, "record_time", r.record_time, as_text);
    const bool has_create_time = read(value, "create_time", r.create_time, as_text);
    const bool has_modify_time = read(value, "modify_time", r.modify_time, as_text);
    read(value, "deleted", r.deleted, as_int);
    read(value, "modified", r.modified, as_int);
    read(value, "resource_path_local", r.resource_path_local, as_text);
    if (!has_record_time || !has_create_time || !has_modify_time) {
        const BillItemObj defaults;
        if (!has_record_time) r.record_time = defaults.record_time;
        if (!has_create_time) r.create_time = defaults.create_time;
        if (!has_modify_time) r.modify_time = defaults.modify_time;
    }
    return r;
}

Json::Value BillItemObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["id"] = id;
    v["usn"] = Json::UInt(usn);
    v["bill_account_id"] = bill_account_id;
    v["bill_book_id"] = bill_book_id;
    v["bill_category_id"] = bill_category_id;
    v["type"] = Json::Int(type);
    v["money"] = Json::Int64(money);
    v["remark"] = remark;
    v["resource_path"] = resource_path;
    v["record_time"] = record_time;
    v["create_time"] = create_time;
    v["modify_time"] = modify_time;
    v["deleted"] = Json::Int(deleted);
    v["modified"] = Json::Int(modified);
    v["resource_path_local"] = resource_path_local;
    v["resource"] = split_paths(resource_path_local);
    v["book_name"] = book_name;
    v["billusercategory_name"] = billusercategory_name;
    v["resource_path_remote"] = resource_path_remote;
    v["resource_remote"] = split_paths(resource_path_remote);
    if (!str_money.empty()) v["str_money"] = str_money;
    return v;
}

// ---- BillBookObj ------------------------------------------------------------------------------

BillBookObj::BillBookObj() : create_time(now_text()), modify_time(create_time) {}

BillBookObj& BillBookObj::operator=(const BillBookObj& other) {
    if (this == &other) return *this;
    id = other.id;
    name = other.name;
    background_pattern = other.background_pattern;
    background_pattern_local = other.background_pattern_local;
    create_time = other.create_time;
    modify_time = other.modify_time;
    remark = other.remark;
    initial_date = other.initial_date;
    usn = other.usn;
    modified = other.modified;
    is_default = other.is_default;
    deleted = other.deleted;
    return *this;
}

template <class Object>
BillBookObj BillBookObj::from_json(const Object& value) {
    BillBookObj r;
    read(value, "id", r.id, as_text);
    read(value, "name", r.name, as_text);
    read(value, "background_pattern", r.background_pattern, as_text);
    read(value, "background_pattern_local", r.background_pattern_local, as_text);
    read(value, "create_time", r.create_time, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "remark", r.remark, as_text);
    read(value, "initial_date", r.initial_date, as_uint);
    read(value, "usn", r.usn, as_uint);
    read(value, "modified", r.modified, [](const Json::Value& v) { return int32_t(v.asUInt()); });
    read(value, "is_default", r.is_default, as_int);
    read(value, "deleted", r.deleted, as_int);
    return r;
}

Json::Value BillBookObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["id"] = id;
    v["name"] = name;
    v["background_pattern"] = background_pattern;
    v["background_pattern_local"] = background_pattern_local;
    v["create_time"] = create_time;
    v["modify_time"] = modify_time;
    v["remark"] = remark;
    v["initial_date"] = Json::UInt(initial_date);
    v["usn"] = Json::UInt(usn);
    v["modified"] = Json::Int(modified);
    v["is_default"] = Json::Int(is_default);
    v["deleted"] = Json::Int(deleted);
    return v;
}

// ---- BillBudgetObj ----------------------------------------------------------------------------

BillBudgetObj::BillBudgetObj() : create_time(now_text()), modify_time(create_time) {}

template <class Object>
BillBudgetObj BillBudgetObj::from_json(const Object& value) {
    BillBudgetObj r;
    read(value, "id", r.id, as_text);
    read(value, "bill_book_id", r.bill_book_id, as_text);
    read(value, "create_time", r.create_time, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "usn", r.usn, as_uint);
    read(value, "budget_total", r.budget_total, as_int64);
    read(value, "type", r.type, as_int);
    read(value, "deleted", r.deleted, as_int);
    read(value, "modified", r.modified, as_int);
    return r;
}

// ---- AccountingVoucherObj ---------------------------------------------------------------------

AccountingVoucherObj::AccountingVoucherObj() : create_time(now_text()), modify_time(create_time) {}

template <class Object>
AccountingVoucherObj AccountingVoucherObj::from_json(const Object& value) {
    AccountingVoucherObj r;
    read(value, "bill_item_id", r.bill_item_id, as_text);
    read(value, "create_time", r.create_time, as_text);
    read(value, "id", r.id, as_text);
    read(value, "md5_checksum", r.md5_checksum, as_text);
    read(value, "media_type", r.media_type, as_text);
    read(value, "modify_time", r.modify_time, as_text);
    read(value, "path", r.path, as_text);
    read(value, "local_path", r.local_path, as_text);
    read(value, "refer_name", r.refer_name, as_text);
    read(value, "deleted", r.deleted, as_int);
    read(value, "size", r.size, as_int64);
    read(value, "usn", r.usn, as_int64);
    return r;
}

// ---- result-only records ----------------------------------------------------------------------

Json::Value BillBookViewObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["book_id"] = book_id;
    v["total_timeof_expend"] = total_timeof_expend;
    v["total_timeof_income"] = total_timeof_income;
    v["book_name"] = book_name;
    v["is_default"] = Json::Int(is_default);
    v["income"] = income;
    v["expend"] = expend;
    v["week_budet"] = week_budet;
    v["mouth_budget"] = mouth_budget;
    v["season_budet"] = season_budet;
    v["year_budet"] = year_budet;
    v["book_remark"] = book_remark;
    v["remaining_budget"] = kesto::accounts::remaining_budget_json(remaining_budget);
    v["average_daily"] = average_daily;
    v["cash_surplus"] = cash_surplus;
    return v;
}

Json::Value WeeklyAccountingObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["billitem_id"] = billitem_id;
    v["bill_book_id"] = bill_book_id;
    v["bill_category_id"] = bill_category_id;
    v["type"] = Json::Int(type);
    v["money"] = money;
    v["remark"] = remark;
    // Hour and minute of a full date-time text; a date alone is that day's midnight; another
    // shorter text gives what there is.
    const std::string when = kesto::accounts::full_record_time(record_time);
    v["record_time"] = when.size() > 11 ? when.substr(11, 5) : std::string();
    v["record_date"] = record_date;
    v["usercategory_id"] = usercategory_id;
    v["bill_icon"] = Json::Int(bill_icon);
    v["name"] = name;
    if (!book_name.empty()) v["book_name"] = book_name;
    v["week_budget"] = Json::Int64(week_budget);
    v["month_budget"] = Json::Int64(month_budget);
    v["season_budget"] = Json::Int64(season_budget);
    v["year_budget"] = Json::Int64(year_budget);
    v["title"] = kesto::accounts::day_title(when);
    return v;
}

Json::Value DailyIncomeAndExpenditureObj::to_json() const {
    Json::Value v(Json::objectValue);
    v["book_id"] = book_id;
    v["expend"] = expend;
    v["income"] = income;
    v["record_date"] = record_date;
    v["expend_record_date"] = expend_record_date;
    v["income_record_date"] = income_record_date;
    v["title"] = kesto::accounts::day_title(record_date.substr(0, 10) + " 00:00:00");
    return v;
}

// The two kinds of element the batch upserts read.
template BillIconObj BillIconObj::from_json(const Json::Value&, const std::string&);
template BillIconObj BillIconObj::from_json(const FlatJsonObject&, const std::string&);
template BillCommonCategoryObj BillCommonCategoryObj::from_json(const Json::Value&);
template BillCommonCategoryObj BillCommonCategoryObj::from_json(const FlatJsonObject&);
template BillUserCategoryObj BillUserCategoryObj::from_json(const Json::Value&);
template BillUserCategoryObj BillUserCategoryObj::from_json(const FlatJsonObject&);
template BillItemObj BillItemObj::from_json(const Json::Value&);
template BillItemObj BillItemObj::from_json(const FlatJsonObject&);
template BillBookObj BillBookObj::from_json(const Json::Value&);
template BillBookObj BillBookObj::from_json(const FlatJsonObject&);
template BillBudgetObj BillBudgetObj::from_json(const Json::Value&);
template BillBudgetObj BillBudgetObj::from_json(const FlatJsonObject&);
template AccountingVoucherObj AccountingVoucherObj::from_json(const Json::Value&);
template AccountingVoucherObj AccountingVoucherObj::from_json(const FlatJsonObject&);
