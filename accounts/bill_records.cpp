/*
 * Moves accounting records between JSON and C++ structs and formats the amounts, times and budget
 * texts they show. Tables of JsonMember entries drive both directions: from_json starts from a
 * constructed record and read_members overwrites the fields whose keys are present, while to_json
 * lets written_members build the object and then adds values that need computing. A conversion
 * that fails throws out of from_json, so no half-read record is returned. Weekly records pass
 * their time through canonical_record_time before showing it. Constructing a BillIconObj also
 * touches the disk, because it creates the icon folder.
 */
#include "accounts/bill_records.h"

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "accounts/bill_error.h"
#include "base/date_time.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "storage/json_flat_objects.h"

namespace {

std::string now_text() { return DateTime::now().to_string(); }

// Which way a record member travels: read by from_json, written by to_json, or both.
enum MemberWay : unsigned { kIn = 1, kOut = 2, kBoth = kIn | kOut };

// An int member that the page sends unsigned: read with the unsigned conversion.
template <class Record>
struct SentUnsigned {
    // Wrapped in its own type so that std::visit can tell it from a plain int32_t member pointer
    // and pick the other conversion.
    int32_t Record::*member;
};

// One JSON member of a record; its JSON type follows the field's type.
template <class Record>
struct JsonMember {
    const char* key;
    // The alternative held selects the conversion on reading and the JSON type on writing, so a
    // field of a new C++ type needs an alternative here plus a convert and a json_of overload.
    std::variant<std::string Record::*, int32_t Record::*, uint32_t Record::*, int64_t Record::*,
                 SentUnsigned<Record>>
        field;
    // Entries that name no direction are both read and written; kOut marks results that from_json
    // does not take from the element.
    MemberWay way = kBoth;
};

// Joins several lambdas into one object for std::visit. Where the SentUnsigned lambda and the
// generic one both match, overload resolution prefers the non-template one, so the special case
// wins.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Lets the template arguments be deduced from the braces; C++17 does not deduce them for an
// aggregate by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// JsonCpp converts null to an empty text or zero in these calls, so a key that is present with
// null overwrites the field's default, unlike a key that is absent.
void convert(const Json::Value& v, std::string& field) { field = v.asString(); }
void convert(const Json::Value& v, int32_t& field) { field = v.asInt(); }
void convert(const Json::Value& v, uint32_t& field) { field = v.asUInt(); }
void convert(const Json::Value& v, int64_t& field) {
    // An integer text below the 64-bit minimum reaches here as a real that rounds to the minimum
    // itself, which asInt64 would take; a real at either end is refused as the positive overflow is.
    if (v.type() == Json::realValue) {
        // 2 to the power 63 is exact as a double, while the largest int64_t is not, so the bounds
        // are compared against the power itself.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        const double d = v.asDouble();
        // The range is tested in negated form so that NaN, which fails both comparisons, is
        // refused too. -9223372036854775809 arrives as exactly -2^63 and throws, while a minimum
        // held as an integer skips this branch and is kept.
        if (!(d > -kTwoTo63 && d < kTwoTo63)) throw Json::LogicError("double out of Int64 range");
    }
    field = v.asInt64();
}

Json::Value json_of(const std::string& field) { return Json::Value(field); }
// The casts name one Json::Value constructor, so the width and sign of the field decide the stored
// type.
Json::Value json_of(int32_t field) { return Json::Value(Json::Int(field)); }
Json::Value json_of(uint32_t field) { return Json::Value(Json::UInt(field)); }
Json::Value json_of(int64_t field) { return Json::Value(Json::Int64(field)); }

// find takes the key as begin and end pointers, so no std::string is built. The result is null for
// an absent key; the pair of overloads lets the templates below serve both kinds of object.
const Json::Value* member_of(const Json::Value& value, const char* key) {
    return value.find(key, key + std::char_traits<char>::length(key));
}
const Json::Value* member_of(const FlatJsonObject& value, const char* key) {
    return value.find(key, key + std::char_traits<char>::length(key));
}

// Whether the object holds `key`; `find` raises the JSON library's error for a value that is
// neither an object nor null.
template <class Object>
bool holds(const Object& value, const char* key) {
    return member_of(value, key) != nullptr;
}

// Sets each member the object holds, in the table's order; a value that does not convert raises
// the JSON library's error.
template <class Object, class Record, size_t N>
void read_members(const Object& value, Record& r, const JsonMember<Record> (&members)[N]) {
    for (const JsonMember<Record>& m : members) {
        // A key marked kOut is ignored even when the element holds it, so total, for example,
        // cannot be set from JSON.
        if (!(m.way & kIn)) continue;
        const Json::Value* v = member_of(value, m.key);
        // An absent key leaves the field as the constructor set it, which is how defaults survive.
        if (!v) continue;
        // Values above the int32_t range are accepted and wrap: 4294967295 is stored as -1. A
        // negative number is refused by asUInt.
        std::visit(Overloaded{[&](SentUnsigned<Record> s) { r.*s.member = int32_t(v->asUInt()); },
                              [&](auto field) { convert(*v, r.*field); }},
                   m.field);
    }
}

template <class Record, size_t N>
Json::Value written_members(const Record& r, const JsonMember<Record> (&members)[N]) {
    Json::Value v(Json::objectValue);
    for (const JsonMember<Record>& m : members) {
        if (!(m.way & kOut)) continue;
        // A SentUnsigned field goes out signed, so what was stored as -1 is written as -1 and not
        // as 4294967295.
        v[m.key] = std::visit(Overloaded{[&](SentUnsigned<Record> s) { return json_of(r.*s.member); },
                                         [&](auto field) { return json_of(r.*field); }},
                              m.field);
    }
    return v;
}

Json::Value split_paths(const std::string& joined) {
    // The explicit array type yields an empty list, not null, when there are no pieces;
    // "a.png,b.png" gives a list of two.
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

// The unsigned subtraction gives the magnitude even for the int64_t minimum, whose negation would
// overflow. The sign is printed apart because the whole part may be 0: -5 has magnitude 5, which
// splits into 0 and 05 and gives "-0.05". 12345 gives "123.45".
std::string amount_text(int64_t hundredths) {
    // In integers: through a double the digits beyond 2^53 would be rounded.
    const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths)
                                              : static_cast<uint64_t>(hundredths);
    // The longest result, "-92233720368547758.08", has 21 characters and fits.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100),
                  static_cast<unsigned long long>(magnitude % 100));
    return buffer;
}

// The range test comes first because the cast to int64_t reports nothing when the sum does not
// fit. The exception's code and text both reach the page through page_status.
int64_t checked_amount(AmountSum sum) {
    if (!fits_amount(sum)) throw BillDBException::amount_overflow();
    return static_cast<int64_t>(sum);
}

namespace {

// One to `max` decimal digits at `at`, read into `value`; false when there are none.
bool digits(std::string_view text, size_t& at, size_t max, int& value) {
    size_t n = 0;
    // Reset even when no digit follows. The callers' limits of 2, 4 and 9 digits keep the value
    // within int, since 999999999 is below 2147483647.
    value = 0;
    while (at < text.size() && n < max && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++n;
    }
    return n > 0;
}

// The position moves only on a match; the end of the text counts as a mismatch, so nothing is read
// past it.
bool expect(std::string_view text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

// Accepts a date with a one- or two-digit month and day, optionally followed by a time whose
// seconds and fraction may be missing, and fills absent parts with zero. "2024-3-5T7:05" becomes
// "2024-03-05 07:05:00" and "2024-03-05" becomes its midnight. The whole text must be used up, so
// a trailing Z or blank is refused.
std::optional<std::string> canonical_record_time(std::string_view text) {
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const size_t year_start = at;
    // digits is content with fewer than four, so the length is checked apart: "24-03-05" is
    // refused. A fifth digit fails at the dash expected next.
    if (!digits(text, at, 4, year) || at - year_start != 4) return std::nullopt;
    if (!expect(text, at, '-') || !digits(text, at, 2, month)) return std::nullopt;
    if (!expect(text, at, '-') || !digits(text, at, 2, day)) return std::nullopt;
    // Once anything follows the date, both hour and minute are required.
    if (at < text.size()) {
        if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
        ++at;
        if (!digits(text, at, 2, hour) || !expect(text, at, ':') || !digits(text, at, 2, minute))
            return std::nullopt;
        if (at < text.size()) {
            if (!expect(text, at, ':') || !digits(text, at, 2, second)) return std::nullopt;
            if (at < text.size()) {
                // The fraction is read only to check its form and is then dropped without
                // rounding; a tenth digit leaves text over, which refuses the whole.
                int fraction = 0;
                if (!expect(text, at, '.') || !digits(text, at, 9, fraction) || at != text.size())
                    return std::nullopt;
            }
        }
    }
    // The order matters: days_in_month is asked only after the month is known to be 1 to 12.
    // 2023-02-29, an hour of 24 and a second of 60 are refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > DateTime::days_in_month(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    char canonical[64];
    // Fixed widths with zero padding make these texts sort in time order and put the hour at
    // position 11, where WeeklyAccountingObj::to_json picks it up.
    std::snprintf(canonical, sizeof canonical, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                  hour, minute, second);
    return std::string(canonical);
}

// A text in no accepted form passes through unchanged, so callers cannot count on the canonical
// length.
std::string shown_record_time(const std::string& record_time) {
    return canonical_record_time(record_time).value_or(record_time);
}

std::string day_title(const std::string& date_time_text) {
    // The clock stands in for a text that does not parse, which then gets today's title. Month and
    // day are not padded: 2024-03-05 is shown as 2024年3月5日.
    DateTime when = DateTime::now();
    DateTime::parse(date_time_text, when);
    return AnsiToUtf8(vbase::FormatString("%d年%d月%d日", when.year, when.month, when.day));
}

// Cuts a percentage whose figure ends in 0 to its integer part: "50.00%" has the body "50.00", the
// leading integer 50 and the result "50%", while "12.35%" ends in 5 and is returned as given.
std::string remaining_budget_json(const std::string& text) {
    // The length test also guarantees that body holds at least one character, which back() and
    // body[i] need.
    if (text.empty() || text == "-1" || text.size() < 2) return text;
    std::string body = text.substr(0, text.size() - 1);
    if (body.back() != '0') return text;
    // The leading integer: optional sign, then digits. A text without one stays as it is.
    size_t i = 0;
    if (body[i] == '+' || body[i] == '-') ++i;
    // This index hides the digits function above for the rest of the block.
    size_t digits = i;
    while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9') ++digits;
    if (digits == i) return text;
    // strtoll leaves errno alone on success, so a value from an earlier call has to be cleared
    // first. An integer beyond 64 bits then returns the text unchanged.
    errno = 0;
    long long number = std::strtoll(body.substr(0, digits).c_str(), nullptr, 10);
    if (errno == ERANGE) return text;
    // Going through a number normalises the text: "+5.00%" becomes "5%".
    return std::to_string(number) + "%";
}

}  // namespace kesto::accounts

// ---- BillIconObj ------------------------------------------------------------------------------

const JsonMember<BillIconObj> kIconMembers[] = {
    {"id", &BillIconObj::id},
    {"path", &BillIconObj::path},
    {"localPath", &BillIconObj::localPath},
    {"weight", &BillIconObj::weight},
    {"create_time", &BillIconObj::create_time},
    {"modify_time", &BillIconObj::modify_time},
    {"deleted", &BillIconObj::deleted},
};

// Members are initialised in the order the class declares them, so create_time has to be declared
// before modify_time, which copies it. The single clock reading makes the two equal.
BillIconObj::BillIconObj(std::string folder)
    : create_time(now_text()), modify_time(create_time), icon_dir(std::move(folder)) {
    // Uses the member, since folder has been moved from by now.
    ensure_icon_dir(icon_dir);
}

template <class Object>
BillIconObj BillIconObj::from_json(const Object& value, const std::string& icon_dir) {
    // The folder comes from the caller, not from the JSON, and is created before the element is
    // read, even if reading then throws.
    BillIconObj r(icon_dir);
    read_members(value, r, kIconMembers);
    // Runs after read_members because the file name needs the id. No separator is added, so
    // icon_dir has to end in one: "icons/" and 12 give "icons/12.png". A localPath sent empty is
    // filled in as well.
    if (r.localPath.empty()) r.localPath = r.icon_dir + UIntToString(r.id) + ".png";
    return r;
}

Json::Value BillIconObj::to_json() const { return written_members(*this, kIconMembers); }

// ---- BillCommonCategoryObj --------------------------------------------------------------------

const JsonMember<BillCommonCategoryObj> kCommonCategoryMembers[] = {
    {"id", &BillCommonCategoryObj::id},
    {"name", &BillCommonCategoryObj::name},
    {"bill_icon_id", &BillCommonCategoryObj::bill_icon_id},
    {"type", &BillCommonCategoryObj::type},
    {"create_time", &BillCommonCategoryObj::create_time},
    {"modify_time", &BillCommonCategoryObj::modify_time},
    {"deleted", &BillCommonCategoryObj::deleted},
};

// Members that the element leaves out keep the values of a default-constructed record.
template <class Object>
BillCommonCategoryObj BillCommonCategoryObj::from_json(const Object& value) {
    BillCommonCategoryObj r;
    read_members(value, r, kCommonCategoryMembers);
    return r;
}

// ---- BillUserCategoryObj ----------------------------------------------------------------------

const JsonMember<BillUserCategoryObj> kUserCategoryMembers[] = {
    {"id", &BillUserCategoryObj::id},
    {"usn", &BillUserCategoryObj::usn},
    {"bill_icon_id", &BillUserCategoryObj::bill_icon_id},
    {"bill_book_id", &BillUserCategoryObj::bill_book_id},
    {"name", &BillUserCategoryObj::name},
    {"type", &BillUserCategoryObj::type},
    {"week_budget", &BillUserCategoryObj::week_budget},
    {"month_budget", &BillUserCategoryObj::month_budget},
    {"season_budget", &BillUserCategoryObj::season_budget},
    {"year_budget", &BillUserCategoryObj::year_budget},
    {"use_time", &BillUserCategoryObj::use_time},
    {"create_time", &BillUserCategoryObj::create_time},
    {"modify_time", &BillUserCategoryObj::modify_time},
    {"deleted", &BillUserCategoryObj::deleted},
    {"modified", &BillUserCategoryObj::modified},
    {"bill_category_total", &BillUserCategoryObj::bill_category_total, kOut},
    {"total", &BillUserCategoryObj::total, kOut},
    {"result", &BillUserCategoryObj::result, kOut},
    {"book_name", &BillUserCategoryObj::book_name, kOut},
};

// One clock reading serves both times; from_json keeps it for whichever time the element does not
// name.
BillUserCategoryObj::BillUserCategoryObj() : create_time(now_text()), modify_time(create_time) {}

// bill_category_total, total, result and book_name are written by to_json but skipped here, so a
// record that is written out and read back does not carry them over.
template <class Object>
BillUserCategoryObj BillUserCategoryObj::from_json(const Object& value) {
    BillUserCategoryObj r;
    read_members(value, r, kUserCategoryMembers);
    return r;
}

Json::Value BillUserCategoryObj::to_json() const { return written_members(*this, kUserCategoryMembers); }

// ---- BillItemObj ------------------------------------------------------------------------------

const JsonMember<BillItemObj> kItemMembers[] = {
    {"id", &BillItemObj::id},
    {"usn", &BillItemObj::usn},
    {"bill_account_id", &BillItemObj::bill_account_id},
    {"bill_book_id", &BillItemObj::bill_book_id},
    {"bill_category_id", &BillItemObj::bill_category_id},
    {"type", &BillItemObj::type},
    {"money", &BillItemObj::money},
    {"remark", &BillItemObj::remark},
    {"resource_path", &BillItemObj::resource_path},
    {"record_time", &BillItemObj::record_time},
    {"create_time", &BillItemObj::create_time},
    {"modify_time", &BillItemObj::modify_time},
    {"deleted", &BillItemObj::deleted},
    {"modified", &BillItemObj::modified},
    {"resource_path_local", &BillItemObj::resource_path_local},
    {"book_name", &BillItemObj::book_name, kOut},
    {"billusercategory_name", &BillItemObj::billusercategory_name, kOut},
    {"resource_path_remote", &BillItemObj::resource_path_remote, kOut},
};

// The three times share one reading, so a new item has equal times; the class has to declare
// record_time before the two that copy it.
BillItemObj::BillItemObj()
    : record_time(now_text()), create_time(record_time), modify_time(record_time) {}

// The clock is read only for a time that the element leaves out (a batch names them all).
template <class Object>
BillItemObj BillItemObj::from_json(const Object& value) {
    BillItemObj r{WithoutTimes{}};
    read_members(value, r, kItemMembers);
    // The presence of the key is tested, not emptiness: an element that sends an empty text keeps
    // it and gets no default.
    const bool has_record_time = holds(value, "record_time");
    const bool has_create_time = holds(value, "create_time");
    const bool has_modify_time = holds(value, "modify_time");
    if (!has_record_time || !has_create_time || !has_modify_time) {
        // One defaults object fills the gaps, so times left out together get the same moment.
        const BillItemObj defaults;
        if (!has_record_time) r.record_time = defaults.record_time;
        if (!has_create_time) r.create_time = defaults.create_time;
        if (!has_modify_time) r.modify_time = defaults.modify_time;
    }
    return r;
}

Json::Value BillItemObj::to_json() const {
    Json::Value v = written_members(*this, kItemMembers);
    // The lists are added next to the joined texts the table already wrote; resource comes from
    // the local paths, not from resource_path.
    v["resource"] = split_paths(resource_path_local);
    v["resource_remote"] = split_paths(resource_path_remote);
    // The key is left out, not written empty, when no amount text was set.
    if (!str_money.empty()) v["str_money"] = str_money;
    return v;
}

// ---- BillBookObj ------------------------------------------------------------------------------

const JsonMember<BillBookObj> kBookMembers[] = {
    {"id", &BillBookObj::id},
    {"name", &BillBookObj::name},
    {"background_pattern", &BillBookObj::background_pattern},
    {"background_pattern_local", &BillBookObj::background_pattern_local},
    {"create_time", &BillBookObj::create_time},
    {"modify_time", &BillBookObj::modify_time},
    {"remark", &BillBookObj::remark},
    {"initial_date", &BillBookObj::initial_date},
    {"usn", &BillBookObj::usn},
    {"modified", SentUnsigned<BillBookObj>{&BillBookObj::modified}},
    {"is_default", &BillBookObj::is_default},
    {"deleted", &BillBookObj::deleted},
};

BillBookObj::BillBookObj() : create_time(now_text()), modify_time(create_time) {}

// Unlike BillItemObj, this reads the clock on each call, even when the element names both times,
// because the default constructor runs first.
template <class Object>
BillBookObj BillBookObj::from_json(const Object& value) {
    BillBookObj r;
    read_members(value, r, kBookMembers);
    return r;
}

Json::Value BillBookObj::to_json() const { return written_members(*this, kBookMembers); }

// ---- BillBudgetObj ----------------------------------------------------------------------------

const JsonMember<BillBudgetObj> kBudgetMembers[] = {
    {"id", &BillBudgetObj::id},
    {"bill_book_id", &BillBudgetObj::bill_book_id},
    {"create_time", &BillBudgetObj::create_time},
    {"modify_time", &BillBudgetObj::modify_time},
    {"usn", &BillBudgetObj::usn},
    {"budget_total", &BillBudgetObj::budget_total},
    {"type", &BillBudgetObj::type},
    {"deleted", &BillBudgetObj::deleted},
    {"modified", &BillBudgetObj::modified},
};

BillBudgetObj::BillBudgetObj() : create_time(now_text()), modify_time(create_time) {}

// Keys that kBudgetMembers does not list are ignored without an error, since the loop walks the
// table and not the element.
template <class Object>
BillBudgetObj BillBudgetObj::from_json(const Object& value) {
    BillBudgetObj r;
    read_members(value, r, kBudgetMembers);
    return r;
}

// ---- AccountingVoucherObj ---------------------------------------------------------------------

const JsonMember<AccountingVoucherObj> kVoucherMembers[] = {
    {"bill_item_id", &AccountingVoucherObj::bill_item_id},
    {"create_time", &AccountingVoucherObj::create_time},
    {"id", &AccountingVoucherObj::id},
    {"md5_checksum", &AccountingVoucherObj::md5_checksum},
    {"media_type", &AccountingVoucherObj::media_type},
    {"modify_time", &AccountingVoucherObj::modify_time},
    {"path", &AccountingVoucherObj::path},
    {"local_path", &AccountingVoucherObj::local_path},
    {"refer_name", &AccountingVoucherObj::refer_name},
    {"deleted", &AccountingVoucherObj::deleted},
    {"size", &AccountingVoucherObj::size},
    {"usn", &AccountingVoucherObj::usn},
};

AccountingVoucherObj::AccountingVoucherObj() : create_time(now_text()), modify_time(create_time) {}

// The checksum and size are taken from the element as given; nothing here computes them from a
// file.
template <class Object>
AccountingVoucherObj AccountingVoucherObj::from_json(const Object& value) {
    AccountingVoucherObj r;
    read_members(value, r, kVoucherMembers);
    return r;
}

// ---- result-only records ----------------------------------------------------------------------

const JsonMember<BillBookViewObj> kBookViewMembers[] = {
    {"book_id", &BillBookViewObj::book_id},
    {"total_timeof_expend", &BillBookViewObj::total_timeof_expend},
    {"total_timeof_income", &BillBookViewObj::total_timeof_income},
    {"book_name", &BillBookViewObj::book_name},
    {"is_default", &BillBookViewObj::is_default},
    {"income", &BillBookViewObj::income},
    {"expend", &BillBookViewObj::expend},
    {"week_budet", &BillBookViewObj::week_budet},
    {"mouth_budget", &BillBookViewObj::mouth_budget},
    {"season_budet", &BillBookViewObj::season_budet},
    {"year_budet", &BillBookViewObj::year_budet},
    {"book_remark", &BillBookViewObj::book_remark},
    {"average_daily", &BillBookViewObj::average_daily},
    {"cash_surplus", &BillBookViewObj::cash_surplus},
};

// remaining_budget is kept out of the table because its text is shortened first: a stored "50.00%"
// goes out as "50%".
Json::Value BillBookViewObj::to_json() const {
    Json::Value v = written_members(*this, kBookViewMembers);
    v["remaining_budget"] = kesto::accounts::remaining_budget_json(remaining_budget);
    return v;
}

// record_time, book_name and title are not listed, since to_json computes them or adds them on a
// condition.
const JsonMember<WeeklyAccountingObj> kWeeklyMembers[] = {
    {"billitem_id", &WeeklyAccountingObj::billitem_id},
    {"bill_book_id", &WeeklyAccountingObj::bill_book_id},
    {"bill_category_id", &WeeklyAccountingObj::bill_category_id},
    {"type", &WeeklyAccountingObj::type},
    {"money", &WeeklyAccountingObj::money},
    {"remark", &WeeklyAccountingObj::remark},
    {"record_date", &WeeklyAccountingObj::record_date},
    {"usercategory_id", &WeeklyAccountingObj::usercategory_id},
    {"bill_icon", &WeeklyAccountingObj::bill_icon},
    {"name", &WeeklyAccountingObj::name},
    {"week_budget", &WeeklyAccountingObj::week_budget},
    {"month_budget", &WeeklyAccountingObj::month_budget},
    {"season_budget", &WeeklyAccountingObj::season_budget},
    {"year_budget", &WeeklyAccountingObj::year_budget},
};

Json::Value WeeklyAccountingObj::to_json() const {
    Json::Value v = written_members(*this, kWeeklyMembers);
    // Hour and minute of a full date-time text; a date alone is that day's midnight; another
    // shorter text gives what there is.
    const std::string when = kesto::accounts::shown_record_time(record_time);
    // Position 11 is the hour in "YYYY-MM-DD HH:MM:SS" and five characters take hour and minute,
    // so "2024-03-05 07:05:00" gives "07:05". The length test keeps substr from throwing on a
    // short text that was passed through unrecognised.
    v["record_time"] = when.size() > 11 ? when.substr(11, 5) : std::string();
    // The key is present only for a record that carries a book name.
    if (!book_name.empty()) v["book_name"] = book_name;
    // Built from the same normalised text as record_time, so the title and the time shown agree.
    v["title"] = kesto::accounts::day_title(when);
    return v;
}

const JsonMember<DailyIncomeAndExpenditureObj> kDailyMembers[] = {
    {"book_id", &DailyIncomeAndExpenditureObj::book_id},
    {"expend", &DailyIncomeAndExpenditureObj::expend},
    {"income", &DailyIncomeAndExpenditureObj::income},
    {"record_date", &DailyIncomeAndExpenditureObj::record_date},
    {"expend_record_date", &DailyIncomeAndExpenditureObj::expend_record_date},
    {"income_record_date", &DailyIncomeAndExpenditureObj::income_record_date},
};

Json::Value DailyIncomeAndExpenditureObj::to_json() const {
    Json::Value v = written_members(*this, kDailyMembers);
    // Cutting to ten characters lets record_date hold either a date or a full date-time; midnight
    // is added to give day_title a complete text. A date that does not parse gets today's title.
    v["title"] = kesto::accounts::day_title(record_date.substr(0, 10) + " 00:00:00");
    return v;
}

// The two kinds of element the batch upserts read.
template BillIconObj BillIconObj::from_json(const Json::Value&, const std::string&);
// The template bodies live in this source file, so other source files can link only against the
// versions instantiated here. A new record type needs a line for each kind of element, and a new
// kind of element needs one for each record plus a member_of overload.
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
