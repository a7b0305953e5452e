#pragma once
// BillDBException: the accounting book's own failures, one StoreError named by the book's code
// table (kBillCodes) like every store's, told apart by code. Its message is
// "<code name>[<code>]: <text>"; text() is the text alone.
//
//   code                    raised when                                  the page is told
//   kNoConnection   1       the connection stays closed after a reopen   {-1, "ERROR"}
//   kRolledBack     5       a batch failed part-way and was rolled back  {-1, SQLite's text}
//   kInterrupted    9       a page-written query passed its time budget  {9, message}
//   kAmountOverflow 903090  a figure shown does not fit 64 bits          {903090, text}
//   kBadRecordTime  903091  an item's record time is not a time          {903091, text}
//   kReadFailed     903092  a read's statement failed                    {-1, "ERROR"}
//   kBatchFailed    903093  a batch failed outside its rows              {-1, "ERROR"}
//   kNoDayTotals    903094  a statistics page lacks the day totals       {-1, "ERROR"}
//                           it is summed from
//
// The wrapper's SQLiteException stays what it is: the finds and upserts translate it by the
// failure conventions of their operations.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "storage/store_error.h"

namespace kesto::accounts {

extern const StoreCodes kBillCodes;

struct BillCodeConstants {
    static constexpr int kNoConnection = 1;
    static constexpr int kRolledBack = 5;
    static constexpr int kInterrupted = 9;  // named "SQLITE_INTERRUPT", as SQLite names it
    static constexpr int kAmountOverflow = 903090;
    static constexpr int kBadRecordTime = 903091;
    static constexpr int kReadFailed = 903092;
    static constexpr int kBatchFailed = 903093;
    static constexpr int kNoDayTotals = 903094;
};

class BillDBException : public StoreErrorOf<kBillCodes, BillCodeConstants> {
public:
    BillDBException(int code, std::string text);

    const std::string& text() const { return text_; }
    // The {code, message} the repository reports for it (the table above).
    std::pair<int, std::string> page_status() const;

    // "[error]: CBillDB::check_meta_connection error".
    static BillDBException connection_closed();
    // A batch rolled back; `sqlite_text` is the wrapper failure's message.
    static BillDBException rolled_back(std::string sqlite_text);
    static BillDBException interrupted(std::chrono::milliseconds budget);
    static BillDBException amount_overflow();
    static BillDBException bad_record_time(std::string_view given);
    // `failure_text` is the operation's "[error]:<name>error".
    static BillDBException read_failed(std::string failure_text);
    static BillDBException batch_failed(std::string failure_text);
    static BillDBException no_day_totals();

private:
    std::string text_;
};

}  // namespace kesto::accounts
