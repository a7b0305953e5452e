#pragma once
// Helpers shared by the CBillDB source files (internal to accounts/).

#include <string>
#include <utility>

#include "accounts/bill_error.h"
#include "accounts/bill_records.h"
#include "accounts/bill_sql.h"
#include "base/logger.h"
#include "storage/store_error.h"

struct WeeklyAccountingObj;

namespace kesto::accounts {

class BillReader;

// Columns 0 to 14 of an item row joined with its category (period lists and searches).
void read_weekly_row(const BillReader& row, WeeklyAccountingObj& w);

// "[error]:" + name + "error", the failure text of an operation.
inline std::string failure_text(const std::string& name) { return "[error]:" + name + "error"; }

// One error record under "Common" with the operation's qualified name as the function.
inline void log_error(const std::string& function, const std::string& message) {
    LogSite("Common", LOG_LEVEL_ERROR, function).write(message);
}

// Whether SQLite refused a sum() beyond 64 bits.
inline bool is_sum_overflow(const SQLiteException& e) {
    return e.message().find("integer overflow") != std::string::npos;
}

// Runs a read by the finds' failure convention: a wrapper failure is logged as the operation's
// failure text and raised as the book's kReadFailed with that text; a sum SQLite refuses beyond
// 64 bits, and a page's query stopped at its time budget, are logged with their own texts and
// raised as the book's failures.
// Anything else (the connection check's own failure included) passes through. One translation
// for the fifteen reads of the Part's convention, written once here.
template <class Fn>
auto guarded_read(const std::string& name, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const BillDBException& e) {
        // The repository reports it as it is.
        if (e.code() == BillDBException::kInterrupted) log_error(name, e.what());
        throw;
    } catch (const SQLiteException& e) {
        if (is_sum_overflow(e)) {
            log_error(name, e.message());
            throw BillDBException::amount_overflow();
        }
        std::string text = failure_text(name);
        log_error(name, text);
        throw BillDBException::read_failed(std::move(text));
    }
}

}  // namespace kesto::accounts
