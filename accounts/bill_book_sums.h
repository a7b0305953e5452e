#pragma once
// The sums of a book's items that are not deleted, kept between reads (internal to accounts/).
//
// The statistics pages need a book's all-time sums and its day totals on every call; reading
// them means a pass over every item of the book. BookSumsCache keeps them per book until the
// file changes in any way (ChangeStamp). Inside an open transaction nothing is kept: the sums
// are read afresh each time.
//
// The caller holds the connection's mutex while it uses the cache and the sums it returns.

#include <cstdint>
#include <map>
#include <string>

#include "accounts/bill_db.h"
#include "storage/change_stamp.h"

namespace kesto::accounts {

struct BookSums {
    AmountSum expend = 0;  // type 0
    AmountSum income = 0;  // type 1
    // By the first ten characters of record_time; items of other types list their day with 0s.
    std::map<std::string, BillDayTotals> days;
};

class BookSumsCache {
public:
    // The sums of `book_id`; valid until the next call or clear(). Throws SQLiteException.
    const BookSums& sums(SQLiteDB& db, const std::string& book_id);
    void clear();

private:
    std::optional<ChangeStamp> stamp_;
    std::map<std::string, BookSums> books_;
    BookSums fresh_;  // the sums read inside a transaction
};

}  // namespace kesto::accounts
