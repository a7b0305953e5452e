/*
 * Creates, writes and reads a SQLite store of books, items, categories, icons, budgets and
 * vouchers. A write chooses between two texts per table: the query for a stored id decides whether
 * the insert or the update runs, and the two number their placeholders differently. Deletion is a
 * flag in the row, which reads of live rows test themselves or leave to a view. The tables declare
 * no foreign keys, so the joined reads use left joins and still return a row whose partner is
 * absent. The tables and both views must exist before the reads that name them are prepared.
 */
#pragma once
// Fixed SQL texts of the accounting book, as the stored files and peers expect them.
// Values are never spliced into these texts: the code binds them.

namespace kesto::accounts::sql {

// Placeholders follow the column list, so id is parameter 1 and deleted is parameter 7. The id
// column is an INTEGER PRIMARY KEY: an id already stored makes the insert fail, whether or not
// that row is flagged deleted. Only localPath may be NULL.
inline constexpr const char kIconInsert[] =
    "INSERT INTO billicon(id,path,localPath,weight,create_time,modify_time,deleted) VALUES(?,?,?,?,?,?,?)";
// Leaves localPath out, so the value already stored survives an update with new data. Because of
// that gap and the id at the end, the insert's binding order does not fit: path is parameter 1
// here, weight 2 and id 6. An id that is not stored changes no rows and raises no error.
inline constexpr const char kIconUpdate[] =
    "update billicon set path=?,weight=?,create_time=?,modify_time=?,deleted=? where id=? ";
// bill_icon_id holds a billicon id, but nothing in the schema enforces the link. No column except
// the key may be left out or bound to NULL, since each is declared NOT NULL.
inline constexpr const char kCommonCategoryInsert[] =
    "INSERT INTO billcommoncategory(id,name,bill_icon_id,type,create_time,modify_time,deleted) VALUES(?,?,?,?,?,?,?)";
// Replaces every column but the key, so the caller must bind a complete row and not just the
// changed fields. The id moves from parameter 1 in the insert to parameter 7.
inline constexpr const char kCommonCategoryUpdate[] =
    "update billcommoncategory set name=?,bill_icon_id=?,type=?,create_time=?,modify_time=?,deleted=? where id=?";
// Takes 15 values, id first and modified last. The four budgets sit at parameters 7 to 10 in the
// order week, month, season, year; they are all integers, so swapping two would be stored without
// an error. The tabs inside the text are plain whitespace to SQLite.
inline constexpr const char kUserCategoryInsert[] =
    "INSERT INTO billusercategory(id,usn,bill_icon_id,bill_book_id,name,type,week_budget,month_budget,season_budget, \t\tyear_budget,use_time,create_time,modify_time,deleted,modified) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Each column after id moves down one parameter against the insert: usn is 1 instead of 2,
// modified is 14 instead of 15, and id closes the list as 15. Setting deleted to 1 here hides the
// category from reads of live categories, while kItemsByDate and kItemById still show its name.
inline constexpr const char kUserCategoryUpdate[] =
    "update billusercategory set usn=?,bill_icon_id=?,bill_book_id=?,name=?,type=?,week_budget=?,month_budget=?,season_budget=?, \t\tyear_budget=?,use_time=?,create_time=?,modify_time=?,deleted=?,modified=? where id=?";
// record_time must begin with a date written as YYYY-MM-DD: the day reads cut its first ten
// characters, so '2024-07-09 17:12:33' counts for '2024-07-09', and the time ordering compares it
// as text. type 0 is summed as expend and type 1 as income by the views. remark and the two
// resource paths may be NULL. resource_path_local comes last, as parameter 15.
inline constexpr const char kItemInsert[] =
    "INSERT INTO billitem(id,usn,bill_account_id,bill_book_id,bill_category_id,type,money,remark, \t\t\tresource_path,record_time,create_time,modify_time,deleted,modified,resource_path_local) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Does not touch resource_path_local, so the stored local path outlives the update; the id is
// therefore parameter 14. Updating in place also keeps the row's rowid, which the weekly lists use
// to order items of the same record_time. Replacing the row by a delete and an insert could lose
// both.
inline constexpr const char kItemUpdate[] =
    "update billitem set usn=?,bill_account_id=?,bill_book_id=?,bill_category_id=?,type=?,money=?,remark=?, \t\t\tresource_path=?,record_time=?,create_time=?,modify_time=?,deleted=?,modified=? where id=?";
// Takes 12 values. The two background columns and remark may be NULL, the rest need a value. Note
// that usn and modified stand near the end here, unlike in the category and item inserts, where
// usn is parameter 2.
inline constexpr const char kBookInsert[] =
    "INSERT INTO billbook(id,name,background_pattern,background_pattern_local,create_time,modify_time,remark,initial_date, \t\t\tusn,modified,is_default,deleted) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)";
// Skips background_pattern_local, which keeps its stored value even when background_pattern
// changes. The parameters after background_pattern thus shift by two against the insert:
// create_time is 3 here and 5 there, and id is 11.
inline constexpr const char kBookUpdate[] =
    "update billbook set name=?,background_pattern=?,create_time=?,modify_time=?,remark=?,initial_date=?, \t\t\tusn=?,modified=?,is_default=?,deleted=? where id=?";
// type selects the period that view_bill_book reads the total for: 0 week, 1 month, 2 season, 3
// year. The schema does not limit a book to one live budget of each type, yet the view counts on
// it, so the writer has to keep to that.
inline constexpr const char kBudgetInsert[] =
    "INSERT INTO billbudget(id,bill_book_id,create_time,modify_time,usn,budget_total,type,deleted, \t\t\tmodified) VALUES(?,?,?,?,?,?,?,?,?)";
// Every column but the key is rewritten, including bill_book_id and type, so an update can move a
// budget to another book or period. The id is parameter 9.
inline constexpr const char kBudgetUpdate[] =
    "update billbudget set bill_book_id=?,create_time=?,modify_time=?,usn=?,budget_total=?,type=?,deleted=?, \t\t\tmodified=? where id=?";
// path and local_path may be NULL, and GROUP_CONCAT skips NULLs in the item reads. Two vouchers of
// one item with local paths but only one remote path give two entries in paths and one in
// paths_remote, so the two lists cannot be paired by position.
inline constexpr const char kVoucherInsert[] =
    "INSERT INTO accountingvoucher(id,bill_item_id,create_time,modify_time,md5_checksum,media_type,path,local_path, \t\t\trefer_name,deleted,size,usn) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)";
// Unlike the icon, item and book updates, this one does write the local path: the caller must bind
// the current local_path or the stored one is overwritten. The id is parameter 12.
inline constexpr const char kVoucherUpdate[] =
    "update accountingvoucher SET  \t\t\t\tbill_item_id =  ?,\t\t\t\tcreate_time =  ?,\t\t\t\tmodify_time =  ?,\t\t\t\tmd5_checksum =  ?,\t\t\t\tmedia_type =  ?,\t\t\t\tpath =  ?,\t\t\t\tlocal_path =  ?,\t\t\t\trefer_name =  ?,\t\t\t\tdeleted =  ?,\t\t\t\tsize =  ?,\t\t\t\tusn =  ?\t\t\t\tWHERE id = ?";
// Whether an id is stored (the batch upserts update such rows instead of inserting them).
inline constexpr const char kIconExists[] = "SELECT 1 FROM billicon WHERE id = ?";
// Here and in billicon the id column is an integer; the tables queried below have text ids.
inline constexpr const char kCommonCategoryExists[] = "SELECT 1 FROM billcommoncategory WHERE id = ?";
inline constexpr const char kUserCategoryExists[] = "SELECT 1 FROM billusercategory WHERE id = ?";
// Tests no deleted flag on purpose of the key: a row flagged deleted still occupies its id, so
// treating it as absent would lead to an insert that the primary key rejects.
inline constexpr const char kItemExists[] = "SELECT 1 FROM billitem WHERE id = ?";
inline constexpr const char kBookExists[] = "SELECT 1 FROM billbook WHERE id = ?";
inline constexpr const char kBudgetExists[] = "SELECT 1 FROM billbudget WHERE id = ?";
inline constexpr const char kVoucherExists[] = "SELECT 1 FROM accountingvoucher WHERE id = ?";
// Returns icons flagged deleted as well, so the reader has to look at the last column. Without an
// ORDER BY the row order is not guaranteed.
inline constexpr const char kIconFindAll[] =
    "SELECT id,path,localPath,weight,create_time,modify_time,deleted FROM billicon";
// The text order of create_time equals time order as long as the stamps share one fixed-width form
// such as '2024-07-09 17:12:33'. The columns follow the insert's order but stop at is_default;
// deleted is not returned, as the filter already fixes it to 0.
inline constexpr const char kBookFindAll[] =
    "SELECT id,\t\t\tname,\t\t\tbackground_pattern,\t\t\tbackground_pattern_local,\t\t\tcreate_time,\t\t\tmodify_time,\t\t\tremark,\t\t\tinitial_date,\t\t\tusn,\t\t\tmodified,\t\t\tis_default\t\t\tFROM billbook where deleted=0 order by create_time asc";
// The star takes its columns from the view, where is_default, income and expend follow id and
// name, so reordering the view shifts what is read by position. Deleted books are already left out
// inside the view.
inline constexpr const char kBookViewFindAll[] =
    "select * from view_bill_book order by create_time asc";
// Returns the columns in the order of the voucher insert, so both can share one field order. Rows
// come in no guaranteed order.
inline constexpr const char kVoucherFindAll[] =
    "SELECT id,\t\t\tbill_item_id,\t\t\tcreate_time,\t\t\tmodify_time,\t\t\tmd5_checksum,\t\t\tmedia_type,\t\t\tpath,\t\t\tlocal_path,\t\t\trefer_name,\t\t\tdeleted,\t\t\tsize,\t\t\tusn\t\t\tFROM accountingvoucher where deleted = 0";
// Whole statements of the reads. "{condition}" stands for SQL that a page writes
// (with_condition in bill_sql.h puts it in).
// The items of type ?1 whose day is one of the JSON array ?2 of dates, each with its vouchers'
// paths, its category's and its book's names (joined whatever their deleted flags), newest first.
inline constexpr const char kItemsByDate[] =
    "select b.*,c.paths,d.name,e.billbook_name,c.paths_remote from ((select * from billitem  "
    "a where   type=?1 and substr(record_time,1,10) in (SELECT value FROM json_each(?2)) and "
    "deleted=0 order by record_time desc ) b left join (SELECT \t\t\tbill_item_id,\t\t\t"
    "GROUP_CONCAT(local_path) AS paths,\t\t\tGROUP_CONCAT(path) AS paths_remote\t\t\tFROM "
    "accountingvoucher where deleted=0  group by bill_item_id order by create_time asc) c on "
    " b.id=c.bill_item_id left join (select name,id as sercategory_id  from billusercategory)"
    " d on b.bill_category_id=d.sercategory_id left join (select name as billbook_name,id "
    "from billbook) e on b.bill_book_id =e.id ) order by record_time desc,create_time desc ";
// The item ?1 joined as in kItemsByDate.
inline constexpr const char kItemById[] =
    "select b.*,c.paths,d.name,e.billbook_name,c.paths_remote from ((select * from billitem  "
    "a where id=?1) b left join (SELECT \t\t\tbill_item_id,\t\t\tGROUP_CONCAT(local_path) AS "
    "paths,\t\t\tGROUP_CONCAT(path) AS paths_remote\t\t\tFROM accountingvoucher where "
    "deleted=0  group by bill_item_id order by create_time asc) c on  b.id=c.bill_item_id "
    "left join (select name,id as sercategory_id  from billusercategory) d on "
    "b.bill_category_id=d.sercategory_id left join (select name as billbook_name,id from "
    "billbook) e on b.bill_book_id =e.id ) limit 1";
// The live category ?1.
inline constexpr const char kUserCategoryById[] =
    "SELECT id,\t\t\tbill_icon_id,\t\t\tbill_book_id,\t\t\tname,\t\t\ttype,\t\t\tweek_budget,"
    "\t\t\tmonth_budget,\t\t\tseason_budget,\t\t\tyear_budget,\t\t\tuse_time,\t\t\t"
    "create_time,\t\t\tmodify_time\t\t\tFROM billusercategory  where id=?1 and deleted=0 "
    "limit 1";
// Categories of the books the page's condition names ("('b1','b2')" and what may follow).
inline constexpr const char kUserCategoriesOfBooks[] =
    "select name,type,create_time from billusercategory  where bill_book_id in {condition} "
    "order by  create_time ASC;";
// Each live category of book :kesto_book and type :kesto_type (and the page's condition) with
// its items' total in [:kesto_begin, :kesto_end], the book's total and the share, largest first.
// Its two "{day_test}" slots are filled first (see below).
inline constexpr const char kCategoryShares[] =
    "SELECT  m.* \t,bill_category_total,total,result \t\tFROM( \t\t(\t\t\tSELECT *\t\t\tFROM "
    "billusercategory\t\t\tWHERE bill_book_id = :kesto_book AND\t\t\ttype = "
    ":kesto_type{condition} \t\t\t and deleted=0)\t\t\tm\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT "
    "*,\t\t\t\tCASE WHEN total = 0 OR\t\t\t\tbill_category_total = 0 THEN 0 ELSE "
    "bill_category_total * 10000 / total END AS result\t\t\t\tFROM(\t\t\t\t\tSELECT *,\t\t\t"
    "\t\tsum(money) AS bill_category_total\t\t\t\t\tFROM billitem\t\t\t\t\tWHERE  record_time"
    " BETWEEN :kesto_begin AND :kesto_end AND\t\t\t\t\tbill_book_id = :kesto_book AND\t\t\t\t"
    "\ttype = :kesto_type AND{day_test}\t\t\t\t\tdeleted = 0\t\t\t\t\tGROUP BY bill_book_id,\t\t\t\t\t"
    "bill_category_id\t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\t(\t\t\t\t\tSELECT sum(money) "
    "AS total\t\t\t\t\tFROM billitem\t\t\t\t\tWHERE record_time BETWEEN :kesto_begin AND "
    ":kesto_end AND\t\t\t\t\tbill_book_id = :kesto_book AND\t\t\t\t\ttype = :kesto_type AND{day_test}\t"
    "\t\t\t\tdeleted = 0\t\t\t\t\tGROUP BY bill_book_id\t\t\t\t)\t\t\t\tWHERE a.record_time "
    "BETWEEN :kesto_begin AND :kesto_end AND\t\t\t\t\ta.bill_book_id = :kesto_book  AND\t\t\t"
    "\tdeleted = 0\t\t\t)\t\t\tn ON n.bill_category_id = m.id\t\t)  order by result "
    "desc,bill_icon_id asc;\t";
// What the items' tests gain in the share statement's "{day_test}" slots for range dates of ten
// ASCII characters: the day test follows from the time test then; it lets the index of days
// restrict the read. Without it the slots stay empty.
inline constexpr const char kCategorySharesDayTest[] =
    " substr(record_time, 1, 10) BETWEEN :kesto_first_day AND :kesto_last_day AND";
// The daily view's rows of a book between two dates, in the view's order, ascending or descending.
inline constexpr const char kDailyTotals[] =
    "SELECT *\t\t\tFROM view_bill_of_daily_income_and_expenditure\t\t\tWHERE book_id = "
    ":kesto_book AND record_date BETWEEN :kesto_begin AND :kesto_end\t\t\tORDER BY "
    "record_date  ";
// Both ends are included and compared as text with ten-character days. Bounds should be plain
// dates: a begin of '2024-07-09 00:00:00' sorts after '2024-07-09' and would drop that day. ASC is
// SQLite's default, so the order is that of kDailyTotals.
inline constexpr const char kDailyTotalsAsc[] =
    "SELECT *\t\t\tFROM view_bill_of_daily_income_and_expenditure\t\t\tWHERE book_id = "
    ":kesto_book AND record_date BETWEEN :kesto_begin AND :kesto_end\t\t\tORDER BY "
    "record_date  ASC";
// States the direction itself, since the order inside a view is no promise for a query over it. A
// day without live items has no row, so the result can have gaps.
inline constexpr const char kDailyTotalsDesc[] =
    "SELECT *\t\t\tFROM view_bill_of_daily_income_and_expenditure\t\t\tWHERE book_id = "
    ":kesto_book AND record_date BETWEEN :kesto_begin AND :kesto_end\t\t\tORDER BY "
    "record_date  DESC";
// A book's totals by month for the month keys in the JSON array ?2, and the same by day.
inline constexpr const char kMonthTotals[] =
    "SELECT  sum(expend)  as totalexpand,sum(income) as totalincom,substr(record_date,1,7) as"
    " record_year_mouth FROM view_bill_of_daily_income_and_expenditure where book_id=?1  and "
    " record_year_mouth in (SELECT value FROM json_each(?2)) group by record_year_mouth  "
    "order by  record_year_mouth";
// Despite its name, record_year_mouth holds a full day here. The keys in ?2 must be ten characters
// long: '2024-07-09' matches, while the month key '2024-07' finds nothing. A repeated key adds no
// second row, and a day without items gives none, so callers must match rows by key and not by
// position. A day with income only has a NULL totalexpand, because sum over nothing but NULL is
// NULL.
inline constexpr const char kDayTotals[] =
    "SELECT  sum(expend)  as totalexpand,sum(income) as totalincom,substr(record_date,1,10) "
    "as record_year_mouth FROM view_bill_of_daily_income_and_expenditure where book_id=?1  "
    "and  record_year_mouth in (SELECT value FROM json_each(?2)) group by record_year_mouth  "
    "order by  record_year_mouth";
// Live items of every book with their live category and book, by the conditions in the slot
// (a category name or remark pattern, or the page's conditions), newest first.
inline constexpr const char kSearchWhere[] =
    "SELECT *\t\t\tFROM(\t\t\t(\t\t\t\tSELECT id AS billitem_id,\t\t\t\tbill_book_id,\t\t\t\t"
    "bill_category_id,\t\t\t\ttype,\t\t\t\tmoney,\t\t\t\tremark,\t\t\t\trecord_time,\t\t\t\t"
    "substr(record_time, 1, 10) AS record_date\t\t\t\tFROM billitem\t\t\t\tWHERE deleted = 0"
    "\t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\t(\t\t\t\t\tSELECT id AS usercategory_id,\t\t"
    "\t\t\tbill_icon_id,\t\t\t\t\tname,\t\t\t\t\tweek_budget,\t\t\t\t\tmonth_budget,\t\t\t\t"
    "\tseason_budget,\t\t\t\t\tyear_budget\t\t\t\t\tFROM billusercategory\t\t\t\t\tWHERE "
    "deleted = 0 )\t\t\t\tb ON a.bill_category_id = b.usercategory_id\t\t\tLEFT JOIN\t\t\t(\t"
    "\t\t\t SELECT name AS book_name,\t\t\t\tid as book_id \t\t\t\tFROM billbook\t\t\t\tWHERE"
    " deleted = 0 )\t\t\tc ON a.bill_book_id = c.book_id\t\t\t)\t\t\tWHERE  {condition}\t\t\t"
    "ORDER BY record_time DESC; ";
// The items of one book whose day (first ten characters of record_time) lies in [?2, ?3],
// each with its live category of the book, newest first; items of one time in the order of
// their rows (the order SQLite gave when these lists sorted the whole book in a subquery).
inline constexpr const char kWeeklyItems[] =
    "SELECT i.id, i.bill_book_id, i.bill_category_id, i.type, i.money, i.remark, i.record_time,"
    " substr(i.record_time, 1, 10), c.id, c.bill_icon_id, c.name, c.week_budget, c.month_budget,"
    " c.season_budget, c.year_budget"
    " FROM billitem i LEFT JOIN billusercategory c"
    " ON c.id = i.bill_category_id AND c.deleted = 0 AND c.bill_book_id = ?1"
    " WHERE i.bill_book_id = ?1 AND i.deleted = 0 AND substr(i.record_time, 1, 10) BETWEEN ?2 AND ?3"
    " ORDER BY i.record_time DESC, i.rowid";
// The same for the items of one category ?4 of the book.
inline constexpr const char kWeeklyCategoryItems[] =
    "SELECT i.id, i.bill_book_id, i.bill_category_id, i.type, i.money, i.remark, i.record_time,"
    " substr(i.record_time, 1, 10), c.id, c.bill_icon_id, c.name, c.week_budget, c.month_budget,"
    " c.season_budget, c.year_budget"
    " FROM billitem i LEFT JOIN billusercategory c"
    " ON c.id = i.bill_category_id AND c.deleted = 0 AND c.bill_book_id = ?1 AND c.id = ?4"
    " WHERE i.bill_book_id = ?1 AND i.bill_category_id = ?4 AND i.deleted = 0"
    " AND substr(i.record_time, 1, 10) BETWEEN ?2 AND ?3"
    " ORDER BY i.record_time DESC, i.rowid";
// Items by their day: the weekly lists and the day lists read a range of days through it.
inline constexpr const char kCreateItemDayIndex[] =
    "CREATE INDEX IF NOT EXISTS billitem_record_day ON billitem(substr(record_time, 1, 10))";
// The seven tables, in creation order.
inline constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS billicon (id INTEGER PRIMARY KEY, path VARCHAR(64) NOT NULL, localPath VARCHAR(64), weight INTEGER NOT NULL, create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, deleted INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS billcommoncategory (id INTEGER PRIMARY KEY, name VARCHAR(64) NOT NULL, bill_icon_id INTEGER NOT NULL, type INTEGER NOT NULL, create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, deleted INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS billusercategory (id VARCHAR(64) PRIMARY KEY, usn INTEGER  NOT NULL, bill_icon_id INTEGER NOT NULL, bill_book_id VARCHAR(64) NOT NULL, name VARCHAR(64) NOT NULL, type INTEGER NOT NULL, week_budget INTEGER NOT NULL, month_budget INTEGER NOT NULL, season_budget INTEGER NOT NULL, year_budget INTEGER NOT NULL, use_time VARCHAR(64) NOT NULL, create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, deleted INTEGER NOT NULL, modified INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS billitem (id VARCHAR(64) PRIMARY KEY, usn INTEGER  NOT NULL, bill_account_id VARCHAR(64) NOT NULL, bill_book_id VARCHAR(64) NOT NULL, bill_category_id VARCHAR(64) NOT NULL, type INTEGER  NOT NULL, money INTEGER  NOT NULL, remark VARCHAR(64), resource_path VARCHAR(64), record_time VARCHAR(64) NOT NULL, create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, deleted INTEGER  NOT NULL, modified INTEGER  NOT NULL, resource_path_local VARCHAR(64))",
    "CREATE TABLE IF NOT EXISTS billbook (id VARCHAR(64) PRIMARY KEY, name VARCHAR(64) NOT NULL, background_pattern VARCHAR(64), background_pattern_local VARCHAR(64), create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, remark VARCHAR(64), initial_date INTEGER NOT NULL, usn INTEGER NOT NULL, modified INTEGER NOT NULL, is_default INTEGER NOT NULL, deleted INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS billbudget (id VARCHAR(64) PRIMARY KEY, bill_book_id VARCHAR(64) NOT NULL, create_time VARCHAR(64) NOT NULL, modify_time VARCHAR(64) NOT NULL, usn INTEGER NOT NULL, budget_total INTEGER NOT NULL, type INTEGER NOT NULL, deleted INTEGER NOT NULL, modified INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS accountingvoucher (id VARCHAR(64) PRIMARY KEY, bill_item_id VARCHAR(64) NOT NULL, create_time VARCHAR(64), modify_time VARCHAR(64), md5_checksum VARCHAR(64) NOT NULL, media_type VARCHAR(64)  NOT NULL, path VARCHAR(64), local_path VARCHAR(64), refer_name VARCHAR(64), deleted INTEGER NOT NULL, size INTEGER NOT NULL, usn INTEGER NOT NULL)",
};
// Each left join must add at most one row per book: the sums are grouped by book, but two live
// budgets of one type would list the book twice. A book without items or budgets stays, with NULL
// in those columns. The four budget subqueries share the alias f, so each gives its book column a
// different name to keep the joins unambiguous. IF NOT EXISTS leaves a stored view as it is, so a
// changed text does not reach a database that already has the view.
inline constexpr const char kCreateViewBillBook[] =
    "CREATE VIEW IF NOT EXISTS view_bill_book AS\t\tSELECT id,\t\tname,\t\tis_default,\t\tincome,\t\texpend,\t\tweek_budget,\t\tmouth_budget,\t\tseason_budget,\t\tyear_budget,\t\tremark,\t\tbackground_pattern_local,\t    create_time,\t\tinitial_date\t\tFROM(\t\t(\t\t\tSELECT a.id,\t\t\ta.name,\t\t\ta.remark,\t\t\ta.is_default,\t\t\ta.initial_date,\t\t\ta.create_time,\t\t\ta.background_pattern_local\t\t\tFROM billbook a\t\t\tWHERE a.deleted = 0\t\t\t)\t\t\tc\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT sum(b.money) AS income,\t\t\t\tbill_book_id\t\t\t\tFROM billitem b\t\t\t\tWHERE b.type = 1 AND\t\t\t\tdeleted = 0\t\t\t\tGROUP BY bill_book_id\t\t\t)\t\t\td ON c.id = d.bill_book_id\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT sum(b.money) AS expend,\t\t\t\tbill_book_id AS book_id\t\t\t\tFROM billitem b\t\t\t\tWHERE b.type = 0 AND\t\t\t\tdeleted = 0\t\t\t\tGROUP BY bill_book_id\t\t\t)\t\t\te ON c.id = e.book_id\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS week_budget,\t\t\t\tbill_book_id AS book_id_week\t\t\t\tFROM billbudget\t\t\t\tWHERE type = 0 AND deleted = 0\t\t\t)\t\t\tf ON c.id = f.book_id_week\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS mouth_budget,\t\t\t\tbill_book_id AS book_id_mouth\t\t\t\tFROM billbudget\t\t\t\tWHERE type = 1 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_mouth\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS season_budget,\t\t\t\tbill_book_id AS book_id_season\t\t\t\tFROM billbudget\t\t\t\tWHERE type = 2 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_season\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS year_budget,\t\t\t\tbill_book_id AS book_id_year\t\t\t\tFROM billbudget\t\t\t\tWHERE type = 3 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_year\t\t);\t";
// Subquery c lists each book and day with a live item; the expend and income sums are joined to
// it, so a day with only one kind still appears. Items of type 0 with 300 and 200 and one of type
// 1 with 1000 on one day give a single row with expend 500 and income 1000; without the last item
// income is NULL, not 0. Both joins compare book and day, otherwise totals of different books on
// the same day would mix.
inline constexpr const char kCreateViewDaily[] =
    "CREATE VIEW IF NOT EXISTS view_bill_of_daily_income_and_expenditure AS  select   book_id,expend,income,record_date,expend_record_date, income_record_date from (\t\t(select * from\t\t((SELECT bill_book_id as book_id, substr(record_time, 1, 10) as  record_date FROM billitem where deleted = 0 group by bill_book_id, record_date order by record_date desc) c\t\t\tleft join\t\t\t(SELECT bill_book_id,\t\t\t\tsubstr(record_time, 1, 10) as  expend_record_date,\t\t\t\tsum(money) as expend\t\t\t\tFROM billitem where type = 0 and deleted = 0 group by bill_book_id, expend_record_date order by expend_record_date desc) a on c.book_id = a.bill_book_id and c.record_date = a.expend_record_date))e\t\tleft join\t\t(SELECT bill_book_id,\t\t\tsubstr(record_time, 1, 10) as  income_record_date,\t\t\tsum(money) as income\t\t\tFROM billitem where type = 1 and deleted = 0 group by bill_book_id, income_record_date order by income_record_date desc) b on e.record_date = b.income_record_date and e.book_id = b.bill_book_id)\t\t\torder by record_date desc";
// A plain INSERT with a fixed id: running it again while that row exists fails on the primary key,
// so it belongs to the first filling of the table. The row is stored with is_default 1 and deleted
// 0, which makes it visible to the book reads at once.
inline constexpr const char kSeedBook[] =
    "INSERT INTO billbook (id, name, background_pattern, background_pattern_local, create_time, modify_time, remark, initial_date, usn, modified, is_default, deleted) VALUES ('0000000000000000', '支出账本', '', '', '2024-07-09 17:12:33', '2024-07-20 00:06:04', '', 20, 40, 0, 1, 0);";

}  // namespace kesto::accounts::sql
