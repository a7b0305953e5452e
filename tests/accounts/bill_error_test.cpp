// The book's own failures: one StoreError type, and the status each gives the pages (kept as the
// pages have always been told).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "accounts/bill_error.h"

namespace {

using kesto::accounts::BillDBException;

// Each row holds an error made by one BillDBException factory, the full message expected of it and
// the status pair given to the pages. The two texts can differ: amount_overflow has the prefix
// "BILL_DB_ERR_AMOUNT_OVERFLOW[903090]: " in its message but gives the page code 903090 and the
// bare text, while connection_closed gives the page just {-1, "ERROR"}.
TEST(BillError, EachFailureIsAStoreErrorAndTellsThePageWhatItAlwaysDid) {
    const struct {
        BillDBException error;
        const char* message;
        std::pair<int, std::string> page;
    } cases[] = {
        {BillDBException::connection_closed(),
         "BILL_DB_ERROR_FAILED_TO_OPEN_DB[1]: [error]: CBillDB::check_meta_connection error", {-1, "ERROR"}},
        {BillDBException::rolled_back("SQLITE_FULL[13]: database or disk is full"),
         "BILL_DB_ERR_ROLLED_BACK[5]: SQLITE_FULL[13]: database or disk is full",
         {-1, "SQLITE_FULL[13]: database or disk is full"}},
        {BillDBException::interrupted(std::chrono::milliseconds(2000)),
         "SQLITE_INTERRUPT[9]: the query ran longer than 2000 ms and was stopped",
         {9, "SQLITE_INTERRUPT[9]: the query ran longer than 2000 ms and was stopped"}},
        {BillDBException::amount_overflow(), "BILL_DB_ERR_AMOUNT_OVERFLOW[903090]: 金额合计超出范围（64位整数溢出）",
         {903090, "金额合计超出范围（64位整数溢出）"}},
        {BillDBException::bad_record_time("soon"), "BILL_DB_ERR_BAD_RECORD_TIME[903091]: 记账时间无法识别：soon",
         {903091, "记账时间无法识别：soon"}},
        {BillDBException::read_failed("[error]:CBillDB::billbook_find_allerror"),
         "BILL_DB_ERR_READ_FAILED[903092]: [error]:CBillDB::billbook_find_allerror", {-1, "ERROR"}},
        {BillDBException::batch_failed("[error]:CBillDB::insert_update_bill_item_by_arrerror"),
         "BILL_DB_ERR_BATCH_FAILED[903093]: [error]:CBillDB::insert_update_bill_item_by_arrerror", {-1, "ERROR"}},
        {BillDBException::no_day_totals(), "BILL_DB_ERR_NO_DAY_TOTALS[903094]: 账本的按日合计无法读取",
         {-1, "ERROR"}},
    };
    for (const auto& c : cases) {
        // The checks below are shared by every row, so the trace names the row that failed.
        SCOPED_TRACE(c.message);
        // Read through the base type, so code that catches only StoreError gets the same text.
        const StoreError& as_store_error = c.error;
        EXPECT_EQ(c.message, as_store_error.message());
        // what() yields a C string, so its characters are compared; EXPECT_EQ on two pointers
        // would compare addresses.
        EXPECT_STREQ(c.message, as_store_error.what());
        EXPECT_EQ(c.page, c.error.page_status());
    }
}

}  // namespace
