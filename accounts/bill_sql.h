#pragma once
// Read statements of the accounting book (internal to accounts/).
//
// BillReader compiles its text exactly once and refuses anything but one read-only statement:
// the statistics and searches splice in SQL fragments that pages write, and a fragment must not
// be able to add a second statement or turn the read into a write. Values are bound by
// position ("?N") or by name (":name"). Failures are thrown as SQLiteException.
//
// A statement that holds a fragment a page wrote also runs under a time budget (about 2 s,
// counted from its preparation): a query that never ends (a recursive one, say) would otherwise
// keep the book's connection, and every other accounting call, waiting forever. Past the budget
// SQLite interrupts it and next() throws BillDBException (kInterrupted); the connection is free
// again at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/bill_error.h"
#include "storage/sqlite_db.h"

namespace kesto::accounts {

class BillReader {
public:
    // Whether the statement holds SQL that a page wrote (and so runs under the time budget).
    enum class Source { kOwn, kPage };

    // Prepares `sql` on the open connection and holds the connection's mutex until destroyed.
    // Throws SQLiteException when it does not compile, when more than blanks follow the first
    // statement, or when the statement could write.
    BillReader(SQLiteDB& db, const std::string& sql, Source source = Source::kOwn);
    ~BillReader();
    BillReader(const BillReader&) = delete;
    BillReader& operator=(const BillReader&) = delete;

    void bind(int index, const SQLiteValue& value);
    // Binds a ":name" parameter; a name the statement does not use is ignored.
    void bind(const std::string& name, const SQLiteValue& value);

    // One step: true when a row is current.
    bool next();

    bool is_null(int column) const;
    std::string text(int column) const;
    int32_t int32(int column) const;
    int64_t int64(int column) const;

    // The budget of page-written statements (2 s; tests shorten it). Any thread.
    static std::chrono::milliseconds page_time_budget();
    static void set_page_time_budget(std::chrono::milliseconds budget);

private:
    void check_column(int column) const;
    static int on_progress(void* reader);

    SQLiteDB& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    ::sqlite3_stmt* statement_ = nullptr;
    int columns_ = 0;
    bool budgeted_ = false;
    bool timed_out_ = false;
    std::chrono::milliseconds budget_{0};
    std::chrono::steady_clock::time_point deadline_;
};

// One column of the current row into a record member, by the member's type: the conversions
// StoreTable::read (storage/store_table.h) uses for the book's rows.
inline void read_column(const BillReader& row, int column, std::string& field) { field = row.text(column); }
inline void read_column(const BillReader& row, int column, int32_t& field) { field = row.int32(column); }
// Unsigned members are stored as signed 32-bit integers.
inline void read_column(const BillReader& row, int column, uint32_t& field) {
    field = static_cast<uint32_t>(row.int32(column));
}
inline void read_column(const BillReader& row, int column, int64_t& field) { field = row.int64(column); }

// Fills the members from columns first, first + 1, ... in the order given (the columns of a
// joined row that belong to no table).
template <class Record, class... Members>
void read_columns_from(const BillReader& row, int first, Record& record, Members Record::*... members) {
    int column = first;
    (read_column(row, column++, record.*members), ...);
}

// The day list "d1','d2','d3" split at "','" (an empty text is one empty day).
std::vector<std::string> split_days(const std::string& days);

// A JSON array of the texts, which a statement reads with json_each (a list of any length
// bound as one value).
std::string json_text_array(const std::vector<std::string>& texts);

// The statement with the page's SQL in its "{condition}" slot.
std::string with_condition(std::string_view statement, std::string_view condition);

}  // namespace kesto::accounts
