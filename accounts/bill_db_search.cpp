// The two searches of the accounting book, across all books: by a piece of a category's name or
// of a remark, and by up to five SQL conditions that the page writes. Search texts are LIKE
// patterns between "%" signs ("%" and "_" stay wildcards), bound as values.

#include <string>

#include <json/value.h>

#include "accounts/bill_db.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql.h"
#include "accounts/bill_sql_text.h"
#include "base/debug_output.h"

namespace {

using kesto::accounts::BillReader;
using kesto::accounts::guarded_read;
namespace sql = kesto::accounts::sql;

constexpr const char kPattern[] = ":kesto_pattern";

// Appends every row of a search as WeeklyAccountingObj JSON.
void run_search(BillReader& row, Json::Value& out) {
    while (row.next()) {
        WeeklyAccountingObj w;
        kesto::accounts::read_weekly_row(row, w);
        w.book_name = row.text(15);
        out.append(w.to_json());
    }
}

}  // namespace

bool CBillDB::search_bill(const std::string& name, const std::string& remark, Json::Value& out) {
    return guarded_read("CBillDB::search_bill", [&] {
        check_meta_connection();
        const bool by_name = !name.empty();
        const std::string condition = std::string(by_name ? "name" : "remark") + " like " + kPattern;
        BillReader row(db_, kesto::accounts::with_condition(sql::kSearchWhere, condition));
        row.bind(kPattern, "%" + (by_name ? name : remark) + "%");
        run_search(row, out);
        return true;
    });
}

bool CBillDB::advanced_search_bills(const std::string& money, const std::string& record_date,
                                    const std::string& book_id, const std::string& type,
                                    const std::string& name, const Json::Value& params,
                                    Json::Value& out) {
    return guarded_read("CBillDB::advanced_search_bills", [&] {
        check_meta_connection();
        // The five conditions are SQL the page writes; BillReader accepts the result only as
        // one read-only statement.
        std::string conditions;
        for (const std::string* condition : {&money, &record_date, &book_id, &type, &name}) {
            conditions += condition->empty() ? std::string(" 1=1 ") : *condition;
            conditions += " and ";
        }
        const bool has_remark = params.isObject() && params.isMember("remark");
        conditions += has_remark ? std::string("remark like ") + kPattern : std::string(" 1=1 ");
        const std::string statement = kesto::accounts::with_condition(sql::kSearchWhere, conditions);
        OutputDebugStringA(statement + "\r\n");
        BillReader row(db_, statement, BillReader::Source::kPage);
        if (has_remark) row.bind(kPattern, "%" + params["remark"].asString() + "%");
        run_search(row, out);
        return true;
    });
}
