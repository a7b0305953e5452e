/*
 * Wraps the SQLite C interface: opens connections, binds and runs statements, walks result rows
 * and turns SQLite's error codes into SQLiteException. SQLiteDB owns the connection and a
 * recursive mutex. Running queries, prepared statements and transactions keep that mutex beyond a
 * single call, so other threads wait while the same thread may nest calls. query() takes the first
 * step itself and returns a SQLiteQuery standing on the first row or at the end, while execute()
 * steps to the end and returns a row count. The connection has to be opened first, otherwise these
 * calls throw.
 */
#include "storage/sqlite_db.h"

#include <sqlite3.h>

#include <atomic>
#include <iterator>

#include "platform/private_files.h"
#include "storage/page_codec.h"

namespace {

const char* error_text(sqlite3* db) { return db ? sqlite3_errmsg(db) : ""; }

// For failures found by this code rather than reported by SQLite, such as a closed connection or a
// column index out of range.
[[noreturn]] void throw_wrapper(const char* text) {
    throw SQLiteException(SQLiteException::kWrapperError, text);
}

// `index` counts from 1, as SQLite does. The result goes to `rc` so that each caller can clean up
// its statement before throwing.
void bind_value(sqlite3_stmt* statement, int index, const SQLiteValue& value, int* rc) {
    switch (value.kind()) {
        case SQLiteValue::Kind::Null: *rc = sqlite3_bind_null(statement, index); break;
        case SQLiteValue::Kind::Integer:
            *rc = sqlite3_bind_int64(statement, index, value.integer());
            break;
        case SQLiteValue::Kind::Real: *rc = sqlite3_bind_double(statement, index, value.real()); break;
        // SQLITE_TRANSIENT makes SQLite take its own copy, because the caller's value may be gone
        // before the statement runs.
        case SQLiteValue::Kind::Text:
            *rc = sqlite3_bind_text(statement, index, value.text().data(),
                                    static_cast<int>(value.text().size()), SQLITE_TRANSIENT);
            break;
    }
}

// Compiles one statement (v2) and binds `values` to parameters 1..n. Throws with SQLite's
// own error text; nothing leaks on failure.
sqlite3_stmt* prepare_bound(sqlite3* db, const std::string& sql, const SQLiteValues& values) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled; anything after its semicolon is ignored.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        // The exception is built before the finalize, as the connection's error text may change
        // with the next call on it.
        SQLiteException e(rc, error_text(db));
        sqlite3_finalize(statement);
        throw e;
    }
    // SQLite reports success without a statement when the text holds only blanks or comments.
    if (!statement) throw SQLiteException(SQLITE_MISUSE, "empty statement");
    // values[0] goes to parameter 1. A parameter without a value stays NULL, and a value without a
    // parameter fails with a range error.
    for (size_t i = 0; i < values.size(); ++i) {
        bind_value(statement, static_cast<int>(i + 1), values[i], &rc);
        if (rc != SQLITE_OK) {
            SQLiteException e(rc, error_text(db));
            sqlite3_finalize(statement);
            throw e;
        }
    }
    return statement;
}

std::atomic<std::uint64_t> g_busy_waits_run_out{0};

// sqlite3_busy_timeout's own schedule of sleeps (in milliseconds), with the waits that run out
// counted. `wait` points at the connection's time-out and stop flag.
int wait_while_busy(void* wait, int count) {
    // kTotals[i] is the sum of the delays before step i: 1+2+5 gives the 8 at index 3. A new delay
    // therefore changes every later total.
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    const auto& busy = *static_cast<const SQLiteDB::BusyWait*>(wait);
    const int timeout = busy.timeout_ms;
    // The flag is looked at between sleeps, so a stop takes effect after the current sleep, at
    // most 100 ms later. Returning 0 makes SQLite give up with SQLITE_BUSY; returning 1 makes it
    // try again.
    if (busy.stop && busy.stop->load(std::memory_order_relaxed)) {
        g_busy_waits_run_out.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // `count` is the number of earlier calls for the same lock. Past the table each step adds 100
    // ms: count 13 has already waited 228 + 2 * 100 = 428 ms.
    int delay = kDelays[kSteps - 1];
    int prior = kTotals[kSteps - 1] + delay * (count - (kSteps - 1));
    if (count < kSteps) {
        delay = kDelays[count];
        prior = kTotals[count];
    }
    // The last sleep is shortened to end at the time-out. With 300 ms, count 11 has waited 228 and
    // sleeps 72; count 12 computes 300 - 328, which is negative, and gives up.
    if (prior + delay > timeout) {
        delay = timeout - prior;
        if (delay <= 0) {
            g_busy_waits_run_out.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
    }
    sqlite3_sleep(delay);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SQLiteQuery

SQLiteQuery::SQLiteQuery(sqlite3* db, sqlite3_stmt* statement, bool at_end,
                         std::unique_lock<std::recursive_mutex> lock)
    : db_(db),
      statement_(statement),
      at_end_(at_end),
      column_count_(statement ? sqlite3_column_count(statement) : 0),
      owns_statement_(true),
      lock_(std::move(lock)) {}

SQLiteQuery::SQLiteQuery(SQLiteQuery&& other) noexcept
    : db_(other.db_),
      statement_(other.statement_),
      at_end_(other.at_end_),
      column_count_(other.column_count_),
      owns_statement_(other.owns_statement_),
      lock_(std::move(other.lock_)) {
    // The source is left without statement and lock, so its destructor releases nothing that now
    // belongs to this query.
    other.statement_ = nullptr;
}

SQLiteQuery& SQLiteQuery::operator=(SQLiteQuery&& other) noexcept {
    if (this == &other) return *this;
    // The old statement has to be finalized before its pointer is overwritten. Its error is
    // dropped because an exception leaving a noexcept function ends the program.
    try {
        finish();
    } catch (const StoreError&) {
    }
    if (!db_) db_ = other.db_;  // a default-made query has no connection yet
    statement_ = other.statement_;
    at_end_ = other.at_end_;
    column_count_ = other.column_count_;
    owns_statement_ = other.owns_statement_;
    other.statement_ = nullptr;
    // finish() keeps the lock while a statement this query does not own is set, so that lock is
    // given back here.
    if (lock_.owns_lock()) lock_.unlock();
    lock_ = std::move(other.lock_);
    return *this;
}

// An error is dropped here because a destructor must not throw; a caller who wants to see it calls
// finish() first.
SQLiteQuery::~SQLiteQuery() {
    try {
        finish();
    } catch (const StoreError&) {
    }
}

// Throws for a query that was default-made, moved from or finished, and after a failed advance().
void SQLiteQuery::require_statement() const {
    if (!statement_) throw_wrapper("Null Virtual Machine pointer");
}

// The getters below call this first, which gives them the statement and index checks along with
// the NULL test.
int SQLiteQuery::value_type(int column) const {
    require_statement();
    if (column < 0 || column > column_count_ - 1) throw_wrapper("Invalid field index requested");
    return sqlite3_column_type(statement_, column);
}

int SQLiteQuery::int_value(int column) const {
    if (value_type(column) == SQLITE_NULL) return 0;
    // SQLite returns the lower 32 bits of a larger number: 4294967297 reads as 1. int64_value()
    // keeps it whole.
    return sqlite3_column_int(statement_, column);
}

int64_t SQLiteQuery::int64_value(int column) const {
    if (value_type(column) == SQLITE_NULL) return 0;
    return sqlite3_column_int64(statement_, column);
}

std::string SQLiteQuery::text_value(int column) const {
    if (value_type(column) == SQLITE_NULL) return std::string();
    const unsigned char* text = sqlite3_column_text(statement_, column);
    // The copy ends at the first zero byte, unlike SQLiteStatement::column_text(), which uses the
    // stored length.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

double SQLiteQuery::double_value(int column) const {
    if (value_type(column) == SQLITE_NULL) return 0.0;
    return sqlite3_column_double(statement_, column);
}

// Not to be called once at_end() is true, because SQLite would start the statement over. Reaching
// the end keeps the statement and the mutex until finish() or destruction.
void SQLiteQuery::advance() {
    require_statement();
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) {
        at_end_ = true;
    } else if (rc != SQLITE_ROW) {
        // Finalizing returns the failed step's error code. The text is fetched while the mutex is
        // still held, so another thread cannot replace it; after the throw the query has no
        // statement left.
        rc = sqlite3_finalize(statement_);
        statement_ = nullptr;
        SQLiteException e(rc, error_text(db_));
        if (lock_.owns_lock()) lock_.unlock();
        throw e;
    }
}

// May be called repeatedly: the second call finds no statement and no lock. Finalizing also
// reports an error of the last step, and the mutex is released before that is thrown.
void SQLiteQuery::finish() {
    if (statement_ && owns_statement_) {
        int rc = sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (rc != SQLITE_OK) {
            SQLiteException e(rc, error_text(db_));
            if (lock_.owns_lock()) lock_.unlock();
            throw e;
        }
    }
    if (!statement_ && lock_.owns_lock()) lock_.unlock();
}

// ---------------------------------------------------------------------------------------------
// SQLiteDB

SQLiteDB::SQLiteDB() : mutex_(std::make_unique<std::recursive_mutex>()) {}

SQLiteDB::~SQLiteDB() { close(); }

// Finish queries and statements first, because SQLite does not close a connection that still has
// unfinalized ones.
void SQLiteDB::close() {
    auto guard = lock();
    if (handle_) {
        sqlite3_close(handle_);
        handle_ = nullptr;
    }
}

void SQLiteDB::open(const std::string& path, const std::string& key) {
    auto guard = lock();
    close();  // a second open replaces the connection instead of leaking it
    kesto::storage::install_page_codec();
    // An in-memory database, an empty name and a "file:" URI are not plain paths, so the folder
    // check and the file preparation are skipped for them.
    if (path != ":memory:" && !path.empty() && path.rfind("file:", 0) != 0) {
        // A folder refused at start is not opened into.
        if (platform::IsRefusedPath(path)) {
            throw SQLiteException(SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN));
        }
        // SQLite would create the file 0644; its journals take the database's mode.
        platform::PreparePrivateFile(path);
    }
    int rc = sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) throw SQLiteException(rc, error_text(handle_));
    if (!key.empty()) {
        // The key cannot be bound (PRAGMA takes no parameters): quote it as a literal instead.
        char* statement = sqlite3_mprintf("PRAGMA key='%q'", key.c_str());
        rc = statement ? sqlite3_exec(handle_, statement, nullptr, nullptr, nullptr) : SQLITE_NOMEM;
        sqlite3_free(statement);
        if (rc != SQLITE_OK) {
            // The text belongs to the connection, so it is copied before the close.
            std::string text = error_text(handle_);
            sqlite3_close(handle_);
            handle_ = nullptr;
            throw SQLiteException(rc, text);
        }
    }
    // The handler receives a pointer to this member, so it must stay in place while the connection
    // is open. A time-out below 1 installs no handler, and a locked database then fails at once
    // with SQLITE_BUSY.
    open_busy_ = {busy_timeout_ms_, busy_stop_};
    if (open_busy_.timeout_ms < 1)
        sqlite3_busy_handler(handle_, nullptr, nullptr);
    else
        sqlite3_busy_handler(handle_, wait_while_busy, &open_busy_);
}

namespace {
// One value for the whole process. open() uses the connection's own busy_timeout_ms_ and does not
// read this one. Relaxed access is enough because no other data depends on it.
std::atomic<int> g_user_store_busy_timeout_ms{SQLiteDB::kDefaultBusyTimeoutMs};
}  // namespace

int SQLiteDB::user_store_busy_timeout_ms() { return g_user_store_busy_timeout_ms.load(std::memory_order_relaxed); }

void SQLiteDB::set_user_store_busy_timeout_ms(int milliseconds) {
    g_user_store_busy_timeout_ms.store(milliseconds, std::memory_order_relaxed);
}

std::uint64_t SQLiteDB::busy_waits_run_out() {
    return g_busy_waits_run_out.load(std::memory_order_relaxed);
}

void SQLiteDB::require_open() const {
    if (!handle_) throw_wrapper("Database not open");
}

// The text may hold several statements. The count is that of the latest INSERT, UPDATE or DELETE,
// so after BEGIN or CREATE TABLE it still shows an earlier one.
int SQLiteDB::execute(const std::string& sql) {
    auto guard = lock();
    require_open();
    char* error = nullptr;
    int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) throw SQLiteException::take_sqlite_text(rc, error);
    if (error) sqlite3_free(error);
    return sqlite3_changes(handle_);
}

int SQLiteDB::execute(const std::string& sql, const SQLiteValues& values) {
    auto guard = lock();
    require_open();
    sqlite3_stmt* statement = prepare_bound(handle_, sql, values);
    int rc;
    // Rows that a statement yields are discarded; stepping on to the end is what completes it.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        SQLiteException e(rc, error_text(handle_));
        sqlite3_finalize(statement);
        throw e;
    }
    sqlite3_finalize(statement);
    // The mutex is still held, so another thread's write through this object cannot alter the
    // count first.
    return sqlite3_changes(handle_);
}

// The caller owns the result and has to finalize it. Statements from the older sqlite3_prepare
// report a general error when stepped and the exact code when finalized, which is why query()
// takes its code from the finalize.
sqlite3_stmt* SQLiteDB::prepare(const std::string& sql) {
    auto guard = lock();
    require_open();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare(handle_, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SQLiteException(rc, "");
    }
    return statement;
}

SQLiteQuery SQLiteDB::query(const std::string& sql) {
    // The lock moves into the returned query, so the thread keeps the connection until that query
    // is finished. prepare() locks again, which the recursive mutex permits.
    std::unique_lock<std::recursive_mutex> guard(*mutex_);
    require_open();
    sqlite3_stmt* statement = prepare(sql);
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return SQLiteQuery(handle_, statement, rc == SQLITE_DONE, std::move(guard));
    }
    rc = sqlite3_finalize(statement);
    throw SQLiteException(rc, error_text(handle_));
}

SQLiteQuery SQLiteDB::query(const std::string& sql, const SQLiteValues& values) {
    std::unique_lock<std::recursive_mutex> guard(*mutex_);
    require_open();
    // The bound texts are copied, so `values` may be destroyed while the query is still being
    // read.
    sqlite3_stmt* statement = prepare_bound(handle_, sql, values);
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return SQLiteQuery(handle_, statement, rc == SQLITE_DONE, std::move(guard));
    }
    rc = sqlite3_finalize(statement);
    throw SQLiteException(rc, error_text(handle_));
}

int SQLiteDB::changes() const {
    auto guard = lock();
    require_open();
    return sqlite3_changes(handle_);
}

bool SQLiteDB::has_table(const std::string& table) {
    // The query is a temporary, so its statement and the mutex are released at the end of this
    // expression.
    return !query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1", {table})
                .at_end();
}

// The name is searched as a LIKE pattern in the creation text: "url" is found through remote_url,
// and an underscore matches any one character.
bool SQLiteDB::table_text_mentions(const std::string& table, const std::string& column) {
    return !query("select * from sqlite_master where type = 'table' and tbl_name=? and sql like ?",
                  {table, "%" + column + "%"})
                .at_end();
}

// The number belongs to the connection, so an insert by another thread in between would replace
// it.
int64_t SQLiteDB::last_insert_rowid() const {
    auto guard = lock();
    require_open();
    return sqlite3_last_insert_rowid(handle_);
}

// ---------------------------------------------------------------------------------------------
// SQLiteStatement

SQLiteStatement::SQLiteStatement(SQLiteDB& db, const std::string& sql)
    : db_(db), lock_(db.mutex()) {
    // The mutex is taken before this check and stays taken for the statement's life. If the
    // constructor throws, the lock member is destroyed and releases it.
    db_.require_open();
    statement_ = prepare_bound(db_.handle(), sql, {});
}

// The body runs before the members are destroyed, so the statement is finalized while the mutex is
// still held.
SQLiteStatement::~SQLiteStatement() {
    if (statement_) sqlite3_finalize(statement_);
}

void SQLiteStatement::check_bind(int rc) {
    if (rc != SQLITE_OK) throw SQLiteException(rc, error_text(db_.handle()));
}

// Once step() has run, call reset() before binding again, because SQLite refuses new values on a
// statement in use.
void SQLiteStatement::bind(int index, const SQLiteValue& value) {
    int rc = SQLITE_OK;
    bind_value(statement_, index, value, &rc);
    check_bind(rc);
}

void SQLiteStatement::bind_all(const SQLiteValues& values) {
    for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
}

void SQLiteStatement::bind_text(int index, std::string_view text) {
    check_bind(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
}

void SQLiteStatement::bind_int64(int index, int64_t value) {
    check_bind(sqlite3_bind_int64(statement_, index, value));
}

void SQLiteStatement::bind_double(int index, double value) {
    check_bind(sqlite3_bind_double(statement_, index, value));
}

void SQLiteStatement::bind_null(int index) { check_bind(sqlite3_bind_null(statement_, index)); }

// has_row_ is what allows the column readers, so reading after the end or after an error throws
// instead of returning leftovers.
bool SQLiteStatement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return has_row_ = true;
    has_row_ = false;
    if (rc == SQLITE_DONE) return false;
    throw SQLiteException(rc, error_text(db_.handle()));
}

int SQLiteStatement::run() {
    while (step()) {
    }
    return sqlite3_changes(db_.handle());
}

// sqlite3_reset alone keeps the bound values; clearing them makes parameters that are not bound
// again NULL. Its result is ignored because it only repeats an error step() has already thrown.
void SQLiteStatement::reset() {
    has_row_ = false;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int SQLiteStatement::column_count() const { return sqlite3_column_count(statement_); }

void SQLiteStatement::check_column(int column) const {
    if (!has_row_ || column < 0 || column >= sqlite3_column_count(statement_))
        throw_wrapper("Invalid field index requested");
}

int SQLiteStatement::column_type(int column) const {
    check_column(column);
    return sqlite3_column_type(statement_, column);
}

int64_t SQLiteStatement::column_int64(int column) const {
    check_column(column);
    return sqlite3_column_int64(statement_, column);
}

double SQLiteStatement::column_double(int column) const {
    check_column(column);
    return sqlite3_column_double(statement_, column);
}

std::string SQLiteStatement::column_text(int column) const {
    check_column(column);
    // The text has to be requested before the byte count, because the request may convert the
    // value and change its length. Zero bytes inside the text are kept.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
}

// ---------------------------------------------------------------------------------------------
// SQLiteTransaction

SQLiteTransaction::SQLiteTransaction(SQLiteDB& db) : db_(db), lock_(db.mutex()) {
    // A plain BEGIN takes no lock on the file until the first access, and it fails when a
    // transaction is already open.
    db_.execute("BEGIN;");
    active_ = true;
}

SQLiteTransaction::SQLiteTransaction(SQLiteDB& db, Join) : db_(db), lock_(db.mutex()) {
    // Autocommit is off inside an open transaction. This object then stays inactive, and its
    // commit() and rollback() do nothing, so the outer transaction decides.
    if (!db_.is_open() || sqlite3_get_autocommit(db_.handle()) == 0) return;  // alone or joined
    // IMMEDIATE claims the write lock at once rather than at the first write. If that fails, the
    // error is dropped and the following statements are committed one by one.
    try {
        db_.execute("BEGIN IMMEDIATE;");
        active_ = true;
    } catch (const StoreError&) {
    }
}

// Leaving the scope without commit() undoes the work, which covers early returns and exceptions.
SQLiteTransaction::~SQLiteTransaction() {
    if (!active_) return;
    try {
        rollback();
    } catch (const StoreError&) {
    }
}

void SQLiteTransaction::commit() {
    if (!active_) return;
    // Cleared first, so that the destructor does not try a second rollback when the commit throws.
    active_ = false;
    // SQLite ends a transaction by itself after some errors; a COMMIT would then fail because none
    // is open.
    if (sqlite3_get_autocommit(db_.handle()) != 0) return;
    // A failed commit leaves nothing open behind it.
    OnUnwind undo([this] {
        // A second exception thrown during unwinding would end the program, so a failing ROLLBACK
        // is swallowed and the commit's own error goes on to the caller.
        try {
            db_.execute("ROLLBACK;");
        } catch (...) {
        }
    });
    db_.execute("COMMIT;");
}

// The caller is not told of a failed commit; commit() has by then attempted the rollback.
void SQLiteTransaction::commit_completed_steps() noexcept {
    try {
        commit();
    } catch (...) {
    }
}

void SQLiteTransaction::rollback() {
    if (!active_) return;
    active_ = false;
    db_.execute("ROLLBACK;");
}
