#pragma once
// Tables that check themselves. One table per record names each stored column once, in table
// order, with the member it is read into and bound from. From it come the row reader, the values
// a statement binds and the column list of a SELECT. A statement text kept by hand (the stores'
// texts stay byte for byte as earlier versions ran them) is checked against the table when the
// program is compiled: a text that lists the columns in another order, or a reader or binder
// that would, stops the build instead of reading back silently wrong.
//
// Usage:
//   constexpr auto kTagTable = store_table(column("id", &Tag::id, lower_text),
//                                          column("name", &Tag::name), column("usn", &Tag::usn));
//   constexpr char kFindTag[] = "SELECT name, usn FROM tags WHERE id=? LIMIT 1";
//   static_assert(kTagTable.selects(kFindTag, columns_but({0})));
//   read_found_row(db.query(kFindTag, {id}), id, tag, kTagTable);   // the columns kFindTag lists
//   db.execute(kInsertTag, kTagTable.values(tag));                  // in table order
//
// The CREATE TABLE text can be checked too (creates), for stores that read rows with SELECT *.
// Columns left out of a statement are a mask of table indexes (columns_but). The checks compare
// names only: the list between SELECT and FROM, between the first parentheses of an INSERT, and
// the `name=?` items between SET and WHERE (or the end) of an UPDATE, blanks around names
// ignored.
//
// Reading converts as row_columns.h does; binding takes the member as the statement would (a
// SQLiteValue made from it), a list of texts as its JSON array text, or through the column's own
// conversion.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/model_helpers.h"
#include "storage/row_columns.h"
#include "storage/sqlite_db.h"
#include "storage/stored_id.h"

// A set of table indexes (at most 64 columns).
using ColumnMask = uint64_t;
inline constexpr ColumnMask kEveryColumn = 0;

// The mask of the indexes given: the columns a statement leaves out.
constexpr ColumnMask columns_but(std::initializer_list<int> left_out) {
    ColumnMask mask = 0;
    for (int index : left_out) mask |= ColumnMask{1} << index;
    return mask;
}

// The value a member binds as when the column has no conversion of its own.
template <class T>
SQLiteValue bound_value(const T& v) {
    return SQLiteValue(v);
}
inline SQLiteValue bound_value(const std::vector<std::string>& v) { return string_list_to_json_text(v); }

struct NoConversion {};

template <class Record, class Member, class Convert = NoConversion>
struct TableColumn {
    std::string_view name;
    Member Record::*member;
    Convert convert;

    SQLiteValue bind(const Record& r) const {
        if constexpr (std::is_same_v<Convert, NoConversion>) {
            return bound_value(r.*member);
        } else {
            return SQLiteValue(convert(r.*member));
        }
    }
};

template <class Record, class Member>
constexpr TableColumn<Record, Member> column(std::string_view name, Member Record::*member) {
    return {name, member, {}};
}
// `convert(member)` is what the column binds (a time normalised, an id lowered); reading is
// unchanged.
template <class Record, class Member, class Convert>
constexpr TableColumn<Record, Member, Convert> column(std::string_view name, Member Record::*member,
                                                      Convert convert) {
    return {name, member, convert};
}

namespace store_table_detail {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// string_view::find by hand: the library's goes through a pointer test that the sanitizer builds
// do not accept in a constant expression.
constexpr size_t find_char(std::string_view s, char c, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == c) return i;
    return std::string_view::npos;
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The position of the word `word` (any case, blanks on both sides) at or after `from`; npos when
// there is none.
constexpr size_t find_word(std::string_view s, std::string_view word, size_t from = 0) {
    for (size_t i = from; i + word.size() <= s.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = lower(s[i + k]) == lower(word[k]);
        if (!same) continue;
        const bool before = i == 0 || is_blank(s[i - 1]);
        const bool after = i + word.size() == s.size() || is_blank(s[i + word.size()]);
        if (before && after) return i;
    }
    return std::string_view::npos;
}

// The `index`th comma-separated item of `list`, trimmed; with `upto` set, only what comes before
// that character in the item. False past the last item.
constexpr bool item(std::string_view list, size_t index, char upto, std::string_view& out) {
    size_t start = 0;
    for (size_t n = 0; n < index; ++n) {
        const size_t comma = find_char(list, ',', start);
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
    std::string_view it = list.substr(start, find_char(list, ',', start) - start);
    if (upto) it = it.substr(0, find_char(it, upto));
    out = trim(it);
    return true;
}

constexpr size_t item_count(std::string_view list) {
    size_t n = 1;
    for (char c : list) n += c == ',';
    return trim(list).empty() ? 0 : n;
}

}  // namespace store_table_detail

template <class... Columns>
class StoreTable {
public:
    static constexpr size_t kSize = sizeof...(Columns);
    static_assert(kSize <= 64, "a column mask holds 64 columns");

    constexpr explicit StoreTable(Columns... columns) : columns_(columns...) {}

    constexpr std::string_view name(size_t index) const {
        std::string_view found;
        size_t i = 0;
        std::apply([&](const auto&... c) { ((found = i++ == index ? c.name : found), ...); }, columns_);
        return found;
    }

    // Whether `list` (comma-separated, `upto` ending each item's name) names exactly the table's
    // columns outside `left_out`, in table order.
    constexpr bool names(std::string_view list, ColumnMask left_out = kEveryColumn, char upto = 0) const {
        size_t at = 0;
        for (size_t index = 0; index < kSize; ++index) {
            if (left_out & (ColumnMask{1} << index)) continue;
            std::string_view it;
            if (!store_table_detail::item(list, at++, upto, it) || it != name(index)) return false;
        }
        return at == store_table_detail::item_count(list);
    }
    // The statement kinds, as the usage at the top describes.
    constexpr bool selects(std::string_view sql, ColumnMask left_out = kEveryColumn) const {
        using namespace store_table_detail;
        const size_t select = find_word(sql, "SELECT");
        if (select == std::string_view::npos) return false;
        const size_t from = find_word(sql, "FROM", select);
        if (from == std::string_view::npos) return false;
        return names(sql.substr(select + 6, from - select - 6), left_out);
    }
    constexpr bool inserts(std::string_view sql, ColumnMask left_out = kEveryColumn) const {
        const size_t open = store_table_detail::find_char(sql, '(');
        const size_t close = store_table_detail::find_char(sql, ')', open);
        if (open == std::string_view::npos || close == std::string_view::npos) return false;
        return names(sql.substr(open + 1, close - open - 1), left_out);
    }
    constexpr bool updates(std::string_view sql, ColumnMask left_out = kEveryColumn) const {
        using namespace store_table_detail;
        const size_t set = find_word(sql, "SET");
        if (set == std::string_view::npos) return false;
        const size_t where = find_word(sql, "WHERE", set);  // none: the list runs to the end
        return names(sql.substr(set + 3, where == std::string_view::npos ? where : where - set - 3), left_out, '=');
    }

    // Whether a CREATE TABLE text defines exactly the table's columns, in table order (the first
    // word of each definition; a type's own parentheses are skipped): a row read with SELECT *
    // comes in this order.
    constexpr bool creates(std::string_view sql) const {
        const size_t open = store_table_detail::find_char(sql, '(');
        if (open == std::string_view::npos) return false;
        size_t index = 0;
        size_t start = open + 1;
        int depth = 0;
        for (size_t i = open + 1; i < sql.size(); ++i) {
            const char c = sql[i];
            if (c == '(') {
                ++depth;
            } else if (c == ')' && depth > 0) {
                --depth;
            } else if (depth == 0 && (c == ',' || c == ')')) {
                const std::string_view definition = store_table_detail::trim(sql.substr(start, i - start));
                size_t end = 0;
                while (end < definition.size() && !store_table_detail::is_blank(definition[end])) ++end;
                if (index >= kSize || definition.substr(0, end) != name(index)) return false;
                ++index;
                start = i + 1;
                if (c == ')') return index == kSize;
            }
        }
        return false;
    }

    // "a,b,c": the names outside `left_out` in table order, joined by `separator`.
    std::string column_list(ColumnMask left_out = kEveryColumn, std::string_view separator = ",") const {
        std::string out;
        auto add = [&](std::string_view name) {
            if (!out.empty()) out.append(separator);
            out.append(name);
        };
        size_t index = 0;
        std::apply([&](const auto&... c) { ((left_out & (ColumnMask{1} << index++) ? void() : add(c.name)), ...); },
                   columns_);
        return out;
    }

    // The values of the columns outside `left_out`, in table order; `more` are bound after them
    // (the WHERE parameters).
    template <class Record>
    SQLiteValues values(const Record& r, ColumnMask left_out = kEveryColumn,
                        std::initializer_list<SQLiteValue> more = {}) const {
        SQLiteValues out;
        out.reserve(kSize + more.size());
        size_t index = 0;
        std::apply(
            [&](const auto&... c) { ((left_out & (ColumnMask{1} << index++) ? void() : out.push_back(c.bind(r))), ...); },
            columns_);
        out.insert(out.end(), more);
        return out;
    }

    // Fills `r` from columns first, first + 1, ... with the members outside `left_out`, in table
    // order; the others keep their values. A row other than SQLiteQuery brings its own
    // read_column overloads, found by argument-dependent lookup.
    template <class Row, class Record>
    void read(const Row& q, Record& r, ColumnMask left_out = kEveryColumn, int first = 0) const {
        size_t index = 0;
        int at = first;
        std::apply(
            [&](const auto&... c) {
                ((left_out & (ColumnMask{1} << index++) ? void() : read_column(q, at++, r.*(c.member))), ...);
            },
            columns_);
    }

private:
    std::tuple<Columns...> columns_;
};

template <class... Columns>
constexpr StoreTable<Columns...> store_table(Columns... columns) {
    return StoreTable<Columns...>(columns...);
}

// Every row of the query read as StoreTable::read does, in the query's order.
template <class Record, class... Columns>
std::vector<Record> read_rows(SQLiteQuery q, const StoreTable<Columns...>& table, ColumnMask left_out = kEveryColumn) {
    std::vector<Record> list;
    for (; !q.at_end(); q.advance()) {
        Record r;
        table.read(q, r, left_out);
        list.push_back(std::move(r));
    }
    return list;
}

// The query's first row over a copy of `out` whose id is `id`, the query listing every column but
// the id (index 0): true and `out` replaced when there is a row; false and `out` untouched when
// not. `id` is the spelling the query matched (stored_id), so that the record answers under its
// stored id.
template <class Record, class... Columns>
bool read_found_row(SQLiteQuery q, const std::string& id, Record& out, const StoreTable<Columns...>& table) {
    if (q.at_end()) return false;
    Record r = out;
    r.id = id;
    table.read(q, r, columns_but({0}));
    out = std::move(r);
    return true;
}

namespace store_table_detail {
// Not constexpr on purpose: reaching it while a StoreWrites is built stops the build.
inline void statement_disagrees_with_table() {}
}  // namespace store_table_detail

// A table's INSERT and UPDATE texts, checked against it when the program is compiled (a text that
// lists other columns, or the same in another order, does not build), and the binding of a record
// to each: the columns outside the statement's mask in table order, then the values given (an
// INSERT's trailing ones, the UPDATE's WHERE parameters).
//
//   constexpr StoreWrites kTagWrites(kTagTable, kInsertTag, kEveryColumn, kUpdateTag, columns_but({0}));
//   kTagWrites.insert(db, tag);
//   kTagWrites.update(db, tag, {tag.id});
//   if (!kTagWrites.update_by_id(db, tag, kTagKey, tag.id)) ...   // no row has the id
template <class Table>
class StoreWrites {
public:
    consteval StoreWrites(const Table& table, const char* insert, ColumnMask insert_left_out, const char* update,
                          ColumnMask update_left_out)
        : table_(&table),
          insert_(insert),
          update_(update),
          insert_left_out_(insert_left_out),
          update_left_out_(update_left_out) {
        if (!table.inserts(insert, insert_left_out) || !table.updates(update, update_left_out))
            store_table_detail::statement_disagrees_with_table();
    }

    template <class Record>
    void insert(SQLiteDB& db, const Record& r, std::initializer_list<SQLiteValue> more = {}) const {
        db.execute(insert_, table_->values(r, insert_left_out_, more));
    }
    template <class Record>
    void update(SQLiteDB& db, const Record& r, std::initializer_list<SQLiteValue> more) const {
        db.execute(update_, table_->values(r, update_left_out_, more));
    }
    // The UPDATE whose WHERE is `<key> = ?`, of the row `id` names (storage/stored_id.h); whether
    // there was one.
    template <class Record>
    bool update_by_id(SQLiteDB& db, const Record& r, const IdKey& key, const std::string& id) const {
        return db.execute(update_, table_->values(r, update_left_out_, {stored_id(db, key, id)})) > 0;
    }

private:
    const Table* table_;
    const char* insert_;
    const char* update_;
    ColumnMask insert_left_out_;
    ColumnMask update_left_out_;
};
