/*
 * Builds the accounting book's exceptions and turns a caught one into the code and message
 * reported to the page. The static factories pair a code with its text, the constructor hands both
 * to the base class and keeps the bare text, and page_status later picks by code what goes out.
 * The name tables feed kBillCodes, which the base takes as its template argument.
 */
#include "accounts/bill_error.h"

namespace kesto::accounts {
namespace {

constexpr const char* kBillNames[] = {"BILL_DB_ERR_OK", "BILL_DB_ERROR_FAILED_TO_OPEN_DB"};
constexpr NamedCode kBillMore[] = {
    {BillCodeConstants::kRolledBack, "BILL_DB_ERR_ROLLED_BACK"},
    {BillCodeConstants::kInterrupted, "SQLITE_INTERRUPT"},
    {BillCodeConstants::kAmountOverflow, "BILL_DB_ERR_AMOUNT_OVERFLOW"},
    {BillCodeConstants::kBadRecordTime, "BILL_DB_ERR_BAD_RECORD_TIME"},
    {BillCodeConstants::kReadFailed, "BILL_DB_ERR_READ_FAILED"},
    {BillCodeConstants::kBatchFailed, "BILL_DB_ERR_BATCH_FAILED"},
    {BillCodeConstants::kNoDayTotals, "BILL_DB_ERR_NO_DAY_TOTALS"},
};

}  // namespace

const StoreCodes kBillCodes{kBillNames, kBillMore};

// Bases are initialised before members, so the base reads text through the view while it is
// intact; only then is it moved into text_.
BillDBException::BillDBException(int code, std::string text)
    : StoreErrorOf(code, std::string_view(text)), text_(std::move(text)) {}

// Failures answered with "ERROR" keep their detail out of the page; it stays in text() and
// message().
std::pair<int, std::string> BillDBException::page_status() const {
    switch (code()) {
    case kNoConnection:
    case kReadFailed:
    case kBatchFailed:
    case kNoDayTotals: return {-1, "ERROR"};
    case kRolledBack: return {-1, text_};
    // Unlike the other cases this sends message(), so the page also sees the name and number in
    // front of the text.
    case kInterrupted: return {kInterrupted, message()};
    default: return {code(), text_};
    }
}

BillDBException BillDBException::connection_closed() {
    return BillDBException(kNoConnection, "[error]: CBillDB::check_meta_connection error");
}

BillDBException BillDBException::rolled_back(std::string sqlite_text) {
    return BillDBException(kRolledBack, std::move(sqlite_text));
}

BillDBException BillDBException::interrupted(std::chrono::milliseconds budget) {
    return BillDBException(kInterrupted, "the query ran longer than " + std::to_string(budget.count()) +
                                             " ms and was stopped");
}

BillDBException BillDBException::amount_overflow() {
    return BillDBException(kAmountOverflow, "金额合计超出范围（64位整数溢出）");
}

BillDBException BillDBException::bad_record_time(std::string_view given) {
    return BillDBException(kBadRecordTime, "记账时间无法识别：" + std::string(given));
}

BillDBException BillDBException::read_failed(std::string failure_text) {
    return BillDBException(kReadFailed, std::move(failure_text));
}

BillDBException BillDBException::batch_failed(std::string failure_text) {
    return BillDBException(kBatchFailed, std::move(failure_text));
}

BillDBException BillDBException::no_day_totals() {
    return BillDBException(kNoDayTotals, "账本的按日合计无法读取");
}

}  // namespace kesto::accounts
