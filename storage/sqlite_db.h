#pragma once
// SQLiteDB: one SQLite connection; SQLiteQuery: a result cursor; SQLiteStatement: a prepared
// statement with bound parameters; SQLiteTransaction: an explicit BEGIN .. COMMIT batch.
//
// Every failure throws SQLiteException (see store_error.h); nothing here logs.
//
// Usage (a database class):
//   SQLiteDB db;                                      // closed, busy time-out 60000 ms
//   db.open(AnsiToUtf8(path), "");                   // empty key: no "PRAGMA key"
//
//   // one bound statement, returns the changed-row count
//   db.execute("UPDATE note SET title=? WHERE note_id=?", {title, id});
//
//   // a bound query: loop while !q.at_end(), read columns, advance()
//   for (SQLiteQuery q = db.query("SELECT title FROM note WHERE parent_id=?", {parent});
//        !q.at_end(); q.advance())
//       titles.push_back(q.text_value(0));
//
//   // a batch: holds the connection's mutex from BEGIN to COMMIT/ROLLBACK, so no statement of
//   // another thread joins it; destroyed without commit() it rolls back.
//   SQLiteTransaction batch(db);
//   SQLiteStatement st(db, "UPDATE note SET parent_id=? WHERE note_id=?");
//   for (auto& id : ids) { st.bind(1, parent); st.bind(2, id); st.step(); st.reset(); }
//   batch.commit();
//
// Locking: each connection has one recursive mutex. Every statement takes it for its whole
// life (a SQLiteQuery or SQLiteStatement holds it from preparation until finish()/destruction),
// and a SQLiteTransaction holds it from BEGIN to COMMIT or ROLLBACK. So: finish or destroy a
// query on the thread that made it, and don't keep one open while waiting for another thread
// that uses the same connection.
//
// The un-parameterised `execute(sql)`, `query(sql)` and `prepare(sql)` keep their historical
// semantics (sqlite3_exec; legacy sqlite3_prepare whose failures carry an empty text); use
// them only for texts without values (DDL, fixed statements).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/handled_exception.h"
#include "storage/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a statement parameter: NULL, a 64-bit integer, a double or a text.
// Flags bind as 0 and 1; unsigned 64-bit values bind with their bits as a signed integer.
class SQLiteValue {
public:
    enum class Kind { Null, Integer, Real, Text };

    SQLiteValue() : kind_(Kind::Null) {}
    SQLiteValue(std::nullptr_t) : kind_(Kind::Null) {}
    SQLiteValue(bool v) : kind_(Kind::Integer), int_(v ? 1 : 0) {}
    SQLiteValue(int v) : kind_(Kind::Integer), int_(v) {}
    SQLiteValue(unsigned v) : kind_(Kind::Integer), int_(v) {}
    SQLiteValue(long v) : kind_(Kind::Integer), int_(v) {}
    SQLiteValue(long long v) : kind_(Kind::Integer), int_(v) {}
    SQLiteValue(unsigned long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)) {}
    SQLiteValue(unsigned long long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)) {}
    SQLiteValue(double v) : kind_(Kind::Real), real_(v) {}
    SQLiteValue(const char* v) : kind_(v ? Kind::Text : Kind::Null), text_(v ? v : "") {}
    SQLiteValue(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}
    SQLiteValue(std::string_view v) : kind_(Kind::Text), text_(v) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return int_; }
    double real() const { return real_; }
    const std::string& text() const { return text_; }

private:
    Kind kind_;
    int64_t int_ = 0;
    double real_ = 0.0;
    std::string text_;
};

using SQLiteValues = std::vector<SQLiteValue>;

class SQLiteDB;

// A cursor over one prepared statement, returned by SQLiteDB::query. Column types:
// 1 integer, 2 float, 3 text, 4 blob, 5 NULL. NULL reads as 0, 0.0 or "".
class SQLiteQuery {
public:
    SQLiteQuery() = default;
    SQLiteQuery(SQLiteQuery&& other) noexcept;
    // Finishes its own statement first (failures swallowed), then takes over the other's.
    SQLiteQuery& operator=(SQLiteQuery&& other) noexcept;
    SQLiteQuery(const SQLiteQuery&) = delete;
    SQLiteQuery& operator=(const SQLiteQuery&) = delete;
    virtual ~SQLiteQuery();  // finish(), failures swallowed

    bool at_end() const { return at_end_; }
    int column_count() const { return column_count_; }
    sqlite3_stmt* statement() const { return statement_; }

    // Throw (1000, "Null Virtual Machine pointer") without a statement and
    // (1000, "Invalid field index requested") for a column outside 0 .. column_count()-1.
    int value_type(int column) const;
    int int_value(int column) const;
    int64_t int64_value(int column) const;
    std::string text_value(int column) const;
    double double_value(int column) const;
    bool is_null(int column) const { return value_type(column) == 5; }

    // One step. A failing step finalizes the statement and throws the finalize result.
    void advance();
    // Finalizes an owned statement; a non-zero result throws.
    void finish();

private:
    friend class SQLiteDB;
    SQLiteQuery(sqlite3* db, sqlite3_stmt* statement, bool at_end,
                std::unique_lock<std::recursive_mutex> lock);
    void require_statement() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool at_end_ = true;
    int column_count_ = 0;
    bool owns_statement_ = false;
    std::unique_lock<std::recursive_mutex> lock_;
};

class SQLiteDB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    SQLiteDB();
    virtual ~SQLiteDB();  // closes the connection
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    // How long a statement waits for a file another connection holds; taken at the next open.
    void set_busy_timeout(int milliseconds) { busy_timeout_ms_ = milliseconds; }
    int busy_timeout() const { return busy_timeout_ms_; }
    // A flag that, once true, ends every busy wait of the connection at its next step, as if its
    // time-out had run out (SQLITE_BUSY); taken at the next open. It must outlive the connection.
    void set_busy_wait_stop(const std::atomic<bool>* stop) { busy_stop_ = stop; }
    // What the busy wait of an open connection reads.
    struct BusyWait {
        int timeout_ms = kDefaultBusyTimeoutMs;
        const std::atomic<bool>* stop = nullptr;
    };
    // The busy waits of every connection of the process that ran out their time-out (each ended
    // in SQLITE_BUSY): what a held file cost, told apart from how long a machine took.
    static std::uint64_t busy_waits_run_out();
    // The time-out of the user's stores' connections (kDefaultBusyTimeoutMs): a test that waits
    // out held files sets it shorter, since a count of the waits shows what it looks for.
    static int user_store_busy_timeout_ms();
    static void set_user_store_busy_timeout_ms(int milliseconds);

    // Opens (creating when missing, private: 0600, and so are its journals) the UTF-8 path
    // read-write; a path in a folder refused at start throws SQLITE_CANTOPEN. A non-empty key runs
    // "PRAGMA key='<key>'" (failure closes the connection again). Installs the page codec first.
    // A failed sqlite3_open_v2 leaves the returned handle in place: the object counts as open
    // and later statements fail.
    void open(const std::string& path, const std::string& key = std::string());
    bool is_open() const { return handle_ != nullptr; }
    // Closes the connection (nothing when closed). Not needed before destruction.
    void close();

    // sqlite3_exec of one or more statements without values; returns sqlite3_changes.
    int execute(const std::string& sql);
    // One statement with bound values (`?` or `?N`); returns the rows changed by it.
    int execute(const std::string& sql, const SQLiteValues& values);

    // First step of a statement without values (legacy prepare).
    SQLiteQuery query(const std::string& sql);
    // First step of one statement with bound values.
    SQLiteQuery query(const std::string& sql, const SQLiteValues& values);

    // Legacy compile (sqlite3_prepare): a failure throws (result, "").
    // The caller owns the statement and must hold mutex() while using it.
    sqlite3_stmt* prepare(const std::string& sql);

    // Throws (1000, "Database not open") when closed.
    void require_open() const;

    // The raw connection, for SQLite calls the wrapper lacks (hold mutex() meanwhile).
    sqlite3* handle() const { return handle_; }
    std::recursive_mutex& mutex() const { return *mutex_; }
    std::unique_lock<std::recursive_mutex> lock() const {
        return std::unique_lock<std::recursive_mutex>(*mutex_);
    }

    // sqlite3_changes and sqlite3_last_insert_rowid of the connection.
    int changes() const;
    int64_t last_insert_rowid() const;

    // The stores' set-up checks, read from sqlite_master: whether the file has the table, and
    // whether `column` occurs in the table's creation text (LIKE: any place, any ASCII case).
    bool has_table(const std::string& table);
    bool table_text_mentions(const std::string& table, const std::string& column);

private:
    sqlite3* handle_ = nullptr;
    int busy_timeout_ms_ = kDefaultBusyTimeoutMs;
    const std::atomic<bool>* busy_stop_ = nullptr;
    BusyWait open_busy_;  // the open connection's; its busy wait reads it
    std::unique_ptr<std::recursive_mutex> mutex_;
};

// A statement prepared once (sqlite3_prepare_v2) and run many times with bound values.
// Holds the connection's mutex for its whole life. Parameters are 1-based.
class SQLiteStatement {
public:
    SQLiteStatement(SQLiteDB& db, const std::string& sql);  // throws (code, errmsg)
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    void bind(int index, const SQLiteValue& value);
    void bind_all(const SQLiteValues& values);  // parameters 1..n
    void bind_text(int index, std::string_view text);
    void bind_int64(int index, int64_t value);
    void bind_double(int index, double value);
    void bind_null(int index);

    // One step: true when a row is current, false when done; any other result throws
    // (the result, the connection's error text). After a failure call reset() before reuse.
    bool step();
    // Steps until done (rows ignored); returns the rows changed by the statement.
    int run();
    // Back to the start with every binding cleared.
    void reset();

    int column_count() const;
    int column_type(int column) const;
    int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;

    sqlite3_stmt* statement() const { return statement_; }

private:
    void check_bind(int rc);
    void check_column(int column) const;

    SQLiteDB& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    sqlite3_stmt* statement_ = nullptr;
    bool has_row_ = false;
};

// A transaction on a shared connection; holds the connection's mutex from construction to
// destruction. Destroyed while still open (an exception, an early return) it rolls back, failures
// swallowed. An operation whose steps before a failing one must stay says so:
// commit_completed_steps(), or run_keeping_completed_steps() below.
class SQLiteTransaction {
public:
    // "BEGIN;"; a failure (also inside another transaction) releases the mutex and throws.
    explicit SQLiteTransaction(SQLiteDB& db);
    // One operation's statements: "BEGIN IMMEDIATE;" takes the write lock up front (waiting out
    // the busy time-out), so steps that read before they write cannot fail on the upgrade. Inside
    // a transaction the thread already runs on the connection it joins it, and then neither
    // commits nor rolls back; on a closed connection or a failing BEGIN the statements run on
    // their own. Never throws.
    struct Join {};
    static constexpr Join kJoin{};
    SQLiteTransaction(SQLiteDB& db, Join);
    ~SQLiteTransaction();
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;

    // "COMMIT;"; a failure rolls back and throws. Nothing when SQLite already ended the
    // transaction itself (it does after an I/O error or a full disk; the failing statement threw).
    void commit();
    void rollback();
    // Commits what ran so far, failures swallowed: for an operation whose Part keeps the steps
    // that ran before a failing one, as separate statements would have left them.
    void commit_completed_steps() noexcept;
    bool active() const { return active_; }

private:
    SQLiteDB& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool active_ = false;
};

// Runs `steps` as one transaction (joining one the thread already runs). When a step throws,
// the steps before it are committed and the failure goes on.
template <class Steps>
void run_keeping_completed_steps(SQLiteDB& db, Steps&& steps) {
    SQLiteTransaction transaction(db, SQLiteTransaction::kJoin);
    {
        OnUnwind keep([&transaction] { transaction.commit_completed_steps(); });
        steps();
    }
    transaction.commit();
}
