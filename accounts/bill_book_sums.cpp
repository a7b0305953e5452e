/*
 * Adds up a book's items in one pass, into all-time and per-day sums. Results are kept per book
 * under one change stamp shared by all books. When the stamp differs, every kept book is dropped
 * and read again on demand.
 */
#include "accounts/bill_book_sums.h"

#include "accounts/bill_records.h"
#include "accounts/bill_sql.h"

namespace kesto::accounts {
namespace {

constexpr const char kBookItems[] =
    "SELECT substr(record_time, 1, 10), type, money FROM billitem"
    " WHERE bill_book_id = ?1 AND deleted = 0";

void read_sums(SQLiteDB& db, const std::string& book_id, BookSums& out) {
    out = BookSums();
    BillReader row(db, kBookItems);
    row.bind(1, book_id);
    while (row.next()) {
        const int32_t type = row.int32(1);
        const int64_t money = row.int64(2);
        if (type == 0) out.expend += money;
        if (type == 1) out.income += money;
        // An item with a NULL record_time counts in the all-time sums but in no day.
        if (row.is_null(0)) continue;
        std::string day = row.text(0);
        BillDayTotals& totals = out.days[day];
        if (totals.date.empty()) totals.date = std::move(day);
        if (type == 0) totals.expend += money;
        if (type == 1) totals.income += money;
    }
}

}  // namespace

const BookSums& BookSumsCache::sums(SQLiteDB& db, const std::string& book_id) {
    // Taken before the read, so a later change to the file shows as a different stamp at the next
    // call.
    const std::optional<ChangeStamp> now = ChangeStamp::of(db);
    if (!now) {
        read_sums(db, book_id, fresh_);
        return fresh_;
    }
    if (now != stamp_) {
        books_.clear();
        stamp_ = now;
    }
    auto found = books_.find(book_id);
    if (found != books_.end()) return found->second;
    BookSums& sums = books_[book_id];
    OnUnwind forget([&] { books_.erase(book_id); });  // a failed read leaves no half entry
    read_sums(db, book_id, sums);
    return sums;
}

void BookSumsCache::clear() {
    books_.clear();
    // An empty stamp equals no real one.
    stamp_.reset();
}

}  // namespace kesto::accounts
