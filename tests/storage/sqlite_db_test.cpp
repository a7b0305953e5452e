/*
 * Checks the SQLite wrapper: the texts of its exceptions, direct execution, cursors, prepared
 * statements, transactions, locking between threads and opening with or without a key. Most tests
 * use a fixture with one open database and an empty note table, and collect expected failures with
 * thrown_by() to compare code and text. A live query or transaction holds the connection's mutex
 * for its thread, so the order in which objects are finished, destroyed and joined matters
 * throughout. The thread tests therefore wait until the other thread is really blocked, then
 * release the connection, and join last.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "storage/sqlite_db.h"
#include "tests/support/wait.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;

// Runs `fn` and returns the SQLiteException it throws (fails the test when none is thrown).
template <class Fn>
SQLiteException thrown_by(Fn&& fn) {
    // Only SQLiteException is caught. Another type passes through and fails the test where it was
    // thrown.
    try {
        fn();
    } catch (const SQLiteException& e) {
        return e;
    }
    ADD_FAILURE() << "no SQLiteException was thrown";
    // The function must return something after a missing throw. The test is already marked as
    // failed, and -12345 equals none of the codes expected here.
    return SQLiteException(-12345, "none");
}

class SQLiteDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_ / "test.db").string();
        db_.open(path_);
        // id is SQLite's row id, so inserts that leave it out get 1, 2 and so on, and a repeated
        // id is the handy way to provoke a constraint failure. title and content have text
        // affinity, which turns bound numbers into text.
        db_.execute("CREATE TABLE note (id INTEGER PRIMARY KEY, title TEXT, content TEXT, n INTEGER);");
    }

    // Members are destroyed in reverse order, so db_ closes its file before dir_ goes away. Keep
    // dir_ first.
    TempDir dir_;
    std::string path_;
    SQLiteDB db_;
};

// Names exist for the codes 0 to 25, 100 and 101, and for the wrapper's own 1000. Extended codes
// are not reduced to their low byte: 261 is 5 + 256 and 1555 is 19 + 6 * 256, yet neither gets the
// name of 5 or 19. The remaining numbers sit just outside the named ranges.
TEST(SQLiteExceptionTest, CodeNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},      {2, "SQLITE_INTERNAL"},
        {3, "SQLITE_PERM"},        {4, "SQLITE_ABORT"},      {5, "SQLITE_BUSY"},
        {6, "SQLITE_LOCKED"},      {7, "SQLITE_NOMEM"},      {8, "SQLITE_READONLY"},
        {9, "SQLITE_INTERRUPT"},   {10, "SQLITE_IOERR"},     {11, "SQLITE_CORRUPT"},
        {12, "SQLITE_NOTFOUND"},   {13, "SQLITE_FULL"},      {14, "SQLITE_CANTOPEN"},
        {15, "SQLITE_PROTOCOL"},   {16, "SQLITE_EMPTY"},     {17, "SQLITE_SCHEMA"},
        {18, "SQLITE_TOOBIG"},     {19, "SQLITE_CONSTRAINT"}, {20, "SQLITE_MISMATCH"},
        {21, "SQLITE_MISUSE"},     {22, "SQLITE_NOLFS"},     {23, "SQLITE_AUTH"},
        {24, "SQLITE_FORMAT"},     {25, "SQLITE_RANGE"},     {100, "SQLITE_ROW"},
        {101, "SQLITE_DONE"},      {1000, "SQLITEDB_ERROR"}, {26, "UNKNOWN_ERROR"},
        {27, "UNKNOWN_ERROR"},     {-1, "UNKNOWN_ERROR"},    {99, "UNKNOWN_ERROR"},
        {102, "UNKNOWN_ERROR"},    {999, "UNKNOWN_ERROR"},   {1555, "UNKNOWN_ERROR"},
        {261, "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(SQLiteException::code_name(c.code), c.name) << c.code;
    }
}

TEST(SQLiteExceptionTest, MessageForms) {
    EXPECT_EQ(SQLiteException(1000, "Database not open").message(),
              "SQLITEDB_ERROR[1000]: Database not open");
    // A null text is allowed and leaves nothing after the colon. The cast picks the constructor
    // that takes a character pointer.
    EXPECT_EQ(SQLiteException(1, static_cast<const char*>(nullptr)).message(), "SQLITE_ERROR[1]: ");
    EXPECT_EQ(SQLiteException(26, "file is not a database").message(),
              "UNKNOWN_ERROR[26]: file is not a database");
    EXPECT_EQ(SQLiteException(-7, "x").message(), "UNKNOWN_ERROR[-7]: x");
    SQLiteException original(5, "database is locked");
    // Copies must keep code and text, since thrown_by() hands its caught exception out by value.
    SQLiteException copy = original;
    EXPECT_EQ(copy.code(), 5);
    EXPECT_EQ(copy.message(), "SQLITE_BUSY[5]: database is locked");

    // Memory from sqlite3_mprintf must go back through sqlite3_free. take_sqlite_text() does that,
    // so text must not be read or freed after the next line.
    char* text = sqlite3_mprintf("%s", "near \"x\": syntax error");
    SQLiteException taken = SQLiteException::take_sqlite_text(1, text);  // frees the text
    EXPECT_EQ(taken.message(), "SQLITE_ERROR[1]: near \"x\": syntax error");
}

TEST(SQLiteDBClosedTest, EveryOperationFailsBeforeOpen) {
    SQLiteDB db;
    EXPECT_FALSE(db.is_open());
    // The default wait in milliseconds is in place before a file is opened.
    EXPECT_EQ(db.busy_timeout(), 60000);
    const std::string expected = "SQLITEDB_ERROR[1000]: Database not open";
    // Both forms, with and without bound values, are listed because they take different paths, as
    // do the constructors of the statement and the transaction. All have to reach the same check
    // before they touch the missing handle.
    const std::vector<std::function<void()>> operations = {
        [&] { db.execute("SELECT 1"); },
        [&] { db.execute("SELECT ?", {1}); },
        [&] { db.query("SELECT 1"); },
        [&] { db.query("SELECT ?", {1}); },
        [&] { db.prepare("SELECT 1"); },
        [&] { db.require_open(); },
        [&] { db.changes(); },
        [&] { SQLiteStatement st(db, "SELECT 1"); },
        [&] { SQLiteTransaction tx(db); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        SQLiteException e = thrown_by(operations[i]);
        EXPECT_EQ(e.code(), 1000) << i;
        EXPECT_EQ(e.message(), expected) << i;
    }
    // A failed transaction start must not keep the connection's mutex.
    std::thread other([&] { EXPECT_TRUE(db.mutex().try_lock()); db.mutex().unlock(); });
    // The attempt is made on a second thread because a thread that already holds a re-entrant
    // mutex can lock it again and would notice nothing.
    other.join();
}

TEST_F(SQLiteDBTest, ExecuteReturnsChangeCount) {
    EXPECT_EQ(db_.execute("INSERT INTO note (title) VALUES ('a');"), 1);
    EXPECT_EQ(db_.execute("INSERT INTO note (title) VALUES ('b'), ('c');"), 2);
    // All three rows match and count as changed. A statement that matches no row gives 0 and not
    // the count left over from the one before.
    EXPECT_EQ(db_.execute("UPDATE note SET n = 1;"), 3);
    EXPECT_EQ(db_.execute("UPDATE note SET n = 2 WHERE title = 'zzz';"), 0);
    EXPECT_EQ(db_.execute("DELETE FROM note WHERE title = ?", {"a"}), 1);
    EXPECT_EQ(db_.execute("UPDATE note SET n = ? WHERE title = ?", {5, "none"}), 0);
    // Still the count of the last statement, which matched nothing.
    EXPECT_EQ(db_.changes(), 0);
}

TEST_F(SQLiteDBTest, ExecuteFailureCarriesSQLiteText) {
    SQLiteException e = thrown_by([&] { db_.execute("SELECT * FROM missing;"); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: no such table: missing");

    db_.execute("INSERT INTO note (id, title) VALUES (1, 'a');");
    e = thrown_by([&] { db_.execute("INSERT INTO note (id, title) VALUES (1, 'b');"); });
    // This is the primary code 19. The extended code for a repeated primary key would be 1555, for
    // which the exception has no name.
    EXPECT_EQ(e.code(), 19);
    EXPECT_EQ(e.message(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: note.id");
}

TEST_F(SQLiteDBTest, LegacyPrepareErrors) {
    // A statement that does not compile carries the code and an empty text.
    SQLiteException e = thrown_by([&] { db_.query("SELEC title FROM note"); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: ");
    e = thrown_by([&] { db_.prepare("SELECT nothing FROM missing"); });
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: ");

    // A failing first step reports finalize's specific code, not the step's generic one.
    db_.execute("INSERT INTO note (id, title) VALUES (1, 'a');");
    // query() performs the first step itself, so that a new cursor already stands on its first
    // row. An INSERT passed to it therefore runs, and fails, inside this call.
    e = thrown_by([&] { db_.query("INSERT INTO note (id, title) VALUES (1, 'b')"); });
    EXPECT_EQ(e.code(), 19);
    EXPECT_EQ(e.message(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: note.id");

    // The bound flavour reports SQLite's own compile text.
    e = thrown_by([&] { db_.query("SELEC ?", {1}); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: near \"SELEC\": syntax error");
}

TEST_F(SQLiteDBTest, QueryCursorAndFieldIndex) {
    db_.execute("INSERT INTO note (title, content, n) VALUES ('a', NULL, 7), ('b', 'x', NULL);");
    SQLiteQuery q = db_.query("SELECT title, content, n, 1.5 FROM note ORDER BY id");
    // The cursor starts on the first row, so a loop tests at_end() first and calls advance() at
    // the end of its body.
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.column_count(), 4);
    // These are SQLite's type numbers: 1 integer, 2 floating point, 3 text and 5 NULL.
    EXPECT_EQ(q.value_type(0), 3);
    EXPECT_EQ(q.value_type(1), 5);
    EXPECT_EQ(q.value_type(2), 1);
    EXPECT_EQ(q.value_type(3), 2);
    EXPECT_EQ(q.text_value(0), "a");
    // NULL reads as an empty string or 0 without an error, so only value_type() tells it from a
    // real value.
    EXPECT_EQ(q.text_value(1), "");
    EXPECT_EQ(q.int_value(1), 0);
    EXPECT_EQ(q.int64_value(2), 7);
    EXPECT_DOUBLE_EQ(q.double_value(3), 1.5);
    // With four columns the valid indices are 0 to 3, and these two lie just outside. The wrapper
    // rejects them itself with code 1000, where SQLite's own column calls would leave the result
    // undefined.
    for (int bad : {-1, 4}) {
        SQLiteException e = thrown_by([&] { q.value_type(bad); });
        EXPECT_EQ(e.message(), "SQLITEDB_ERROR[1000]: Invalid field index requested");
        e = thrown_by([&] { q.text_value(bad); });
        EXPECT_EQ(e.code(), 1000);
    }
    q.advance();
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.text_value(1), "x");
    EXPECT_EQ(q.int_value(2), 0);
    q.advance();
    EXPECT_TRUE(q.at_end());
    EXPECT_NE(q.statement(), nullptr);  // still held until finish
    q.finish();
    EXPECT_EQ(q.statement(), nullptr);
    // Once the statement is gone, field access and advance() throw instead of passing a null
    // pointer to SQLite.
    SQLiteException e = thrown_by([&] { q.int_value(0); });
    EXPECT_EQ(e.message(), "SQLITEDB_ERROR[1000]: Null Virtual Machine pointer");
    e = thrown_by([&] { q.advance(); });
    EXPECT_EQ(e.message(), "SQLITEDB_ERROR[1000]: Null Virtual Machine pointer");
}

TEST_F(SQLiteDBTest, EmptyResultIsAtEndAndHoldsStatement) {
    SQLiteQuery q = db_.query("SELECT title FROM note");
    // No row is not an error. The column count comes from the compiled statement and is known all
    // the same, but the statement stays open until the query is finished or destroyed.
    EXPECT_TRUE(q.at_end());
    EXPECT_NE(q.statement(), nullptr);
    EXPECT_EQ(q.column_count(), 1);
}

TEST_F(SQLiteDBTest, FailedAdvanceFinishesTheQuery) {
    db_.execute("INSERT INTO note (n) VALUES (1), (2);");
    // The second row overflows abs(), a failure raised by the step itself.
    SQLiteQuery q = db_.query(
        "SELECT CASE WHEN n = 2 THEN abs(-9223372036854775807 - 1) ELSE n END FROM note");
    // Row one has n = 1 and takes the ELSE branch. Row two asks for the absolute value of the
    // smallest 64-bit integer, which is one more than the largest one can hold, so the failure
    // comes only with the second step.
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.int_value(0), 1);
    SQLiteException e = thrown_by([&] { q.advance(); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: integer overflow");
    // The error ends the query at once. If the statement and the connection stayed held until q is
    // destroyed, the writing thread below would block and the join would never return.
    EXPECT_EQ(q.statement(), nullptr);
    e = thrown_by([&] { q.int_value(0); });
    EXPECT_EQ(e.message(), "SQLITEDB_ERROR[1000]: Null Virtual Machine pointer");
    // The connection is free for other threads again.
    std::thread other([&] { EXPECT_EQ(db_.execute("UPDATE note SET n = 3 WHERE n = 1;"), 1); });
    other.join();
}

// A database class may step the query's statement itself; finish() then reports the failed
// step, and the destructor swallows it.
TEST_F(SQLiteDBTest, FinishReportsAFailedStepAndTheDestructorSwallowsIt) {
    db_.execute("INSERT INTO note (n) VALUES (1), (2);");
    const std::string sql =
        "SELECT CASE WHEN n = 2 THEN abs(-9223372036854775807 - 1) ELSE n END FROM note";
    {
        SQLiteQuery q = db_.query(sql);
        // query() has already taken the first row, so this step reaches the failing one. The
        // wrapper does not see the result; finish() learns of it because sqlite3_finalize returns
        // the error of the last step.
        ASSERT_EQ(sqlite3_step(q.statement()), SQLITE_ERROR);
        SQLiteException e = thrown_by([&] { q.finish(); });
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: integer overflow");
        EXPECT_EQ(q.statement(), nullptr);
        // A second finish() must do nothing, as the first one gave up the statement even though it
        // threw.
        q.finish();  // nothing left to finish
    }
    {
        SQLiteQuery q = db_.query(sql);
        // The error is now left for the destructor to meet. Destructors are noexcept by default,
        // so a throw from there would end the process.
        ASSERT_EQ(sqlite3_step(q.statement()), SQLITE_ERROR);
    }  // destroyed without a throw
    // Proves that both ways of ending, with a throw and without, released the connection.
    std::thread other([&] { EXPECT_EQ(db_.execute("UPDATE note SET n = 3 WHERE n = 1;"), 1); });
    other.join();
}

TEST_F(SQLiteDBTest, MoveAssignmentTakesOverTheStatement) {
    db_.execute("INSERT INTO note (title) VALUES ('a'), ('b');");
    SQLiteQuery q = db_.query("SELECT title FROM note ORDER BY id");
    // Two queries may be alive together on one thread, since the connection's mutex can be taken
    // again by its holder.
    SQLiteQuery r = db_.query("SELECT 42");
    // The statement that q held before is given up, and r is left without one, so the statement
    // has one owner and is finished once.
    q = std::move(r);
    EXPECT_EQ(r.statement(), nullptr);
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.int_value(0), 42);
    // A query built without a statement is a valid target for a move.
    SQLiteQuery empty;
    empty = std::move(q);
    EXPECT_EQ(empty.int_value(0), 42);
}

TEST_F(SQLiteDBTest, BoundValuesRoundTripUnchanged) {
    // The values cover column names, quotes, SQL text, an empty string, non-ASCII characters and a
    // zero byte. The last one needs the explicit length 3, because a conversion from the literal
    // would stop after "a". All are different, so the lookup below must find exactly one row for
    // each.
    const std::vector<std::string> texts = {
        "content", "title", "n", "id", "it's", "say \"hi\"", "'; DROP TABLE note; --",
        "\"content\"", "", "中文标题", std::string("a\0b", 3),
    };
    for (const std::string& text : texts) {
        db_.execute("INSERT INTO note (title, content, n) VALUES (?, ?, ?)", {text, "body", 1});
    }
    for (const std::string& text : texts) {
        // A value that names a column must be compared as a value.
        SQLiteQuery q = db_.query("SELECT title, content FROM note WHERE title = ?", {text});
        ASSERT_FALSE(q.at_end()) << text;
        // Text for all values, the empty string included: it must not turn into NULL.
        EXPECT_EQ(q.value_type(0), 3);
        EXPECT_EQ(q.text_value(1), "body");
        q.advance();
        EXPECT_TRUE(q.at_end()) << text;  // exactly one row matches
    }
    // Update with a column-like value stores the value, not the column.
    db_.execute("UPDATE note SET title = ? WHERE title = ?", {"content", "title"});
    SQLiteQuery q = db_.query("SELECT count(*) FROM note WHERE title = ?", {"content"});
    // The row that held "content" from the start and the one just renamed from "title". Had the
    // value been taken as a column name, the row would hold "body" instead.
    EXPECT_EQ(q.int_value(0), 2);

    // Other kinds.
    db_.execute("DELETE FROM note;");
    // The largest 64-bit value shows that integers are neither cut to 32 bits nor sent through a
    // double.
    const int64_t big = std::numeric_limits<int64_t>::max();
    db_.execute("INSERT INTO note (id, title, content, n) VALUES (?, ?, ?, ?)",
                {1, nullptr, 2.25, big});
    // true is bound as 1. An unsigned value with all 64 bits set does not fit SQLite's signed
    // integers and comes back as -1.
    db_.execute("INSERT INTO note (id, title, n) VALUES (?, ?, ?)", {2, true, uint64_t(~0ULL)});
    SQLiteQuery r = db_.query("SELECT title, content, n FROM note WHERE id = ?", {1});
    EXPECT_EQ(r.value_type(0), 5);
    // The text column stores 2.25 as text, and SQLite converts it back when a double is asked for.
    EXPECT_DOUBLE_EQ(r.double_value(1), 2.25);
    EXPECT_EQ(r.int64_value(2), big);
    // Assigning the new query ends the previous one, so r can be used again.
    r = db_.query("SELECT title, n FROM note WHERE id = ?", {2});
    EXPECT_EQ(r.int_value(0), 1);
    EXPECT_EQ(r.int64_value(1), -1);
}

TEST_F(SQLiteDBTest, PreparedStatementReuse) {
    {
        SQLiteStatement insert(db_, "INSERT INTO note (id, title) VALUES (?, ?)");
        for (int i = 1; i <= 3; ++i) {
            // Parameters count from 1, while result columns count from 0.
            insert.bind(1, i);
            insert.bind_text(2, "t\"" + std::to_string(i));
            // false means that the statement is done and has no row, which is the normal end of an
            // INSERT.
            EXPECT_FALSE(insert.step());
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // without this the second round would fail.
            insert.reset();
        }
        // Id 1 was stored by the loop, so the step runs into the primary key.
        insert.bind_all({1, "dup"});
        SQLiteException e = thrown_by([&] { insert.step(); });
        EXPECT_EQ(e.code(), 19);  // the specific code straight from the step
        EXPECT_EQ(e.message(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: note.id");
        // A reset after a failed step must not report that failure again. The statement stays
        // usable, and the next insert goes through.
        insert.reset();
        insert.bind_int64(1, 4);
        insert.bind_null(2);
        // run() returns the number of changed rows, as execute() does.
        EXPECT_EQ(insert.run(), 1);
    }
    SQLiteStatement select(db_, "SELECT id, title FROM note WHERE id >= ? ORDER BY id");
    // SQLite compares the bound 2.0 with the integer ids by value, so the rows 2, 3 and 4 match.
    // Row 4 has a NULL title and gives the empty string at the end of the list.
    select.bind_double(1, 2.0);
    std::vector<std::string> titles;
    while (select.step()) titles.push_back(select.column_text(1));
    EXPECT_EQ(titles, (std::vector<std::string>{"t\"2", "t\"3", ""}));
    EXPECT_EQ(thrown_by([&] { select.column_text(0); }).code(), 1000);  // no current row

    SQLiteException e = thrown_by([&] { SQLiteStatement bad(db_, "SELECT FROM"); });
    EXPECT_EQ(e.code(), 1);
    e = thrown_by([&] { SQLiteStatement st(db_, "SELECT ?"); st.bind(2, 1); });
    // The statement has one parameter, so position 2 is out of range.
    EXPECT_EQ(e.code(), 25);
}

TEST_F(SQLiteDBTest, TransactionCommitsOrRollsBack) {
    {
        SQLiteTransaction tx(db_);
        db_.execute("INSERT INTO note (title) VALUES (?)", {"kept"});
        tx.commit();
        // A committed transaction is no longer active, so its destructor has nothing left to roll
        // back.
        EXPECT_FALSE(tx.active());
    }
    {
        SQLiteTransaction tx(db_);
        db_.execute("INSERT INTO note (title) VALUES (?)", {"dropped"});
    }  // no commit: rolled back
    {
        SQLiteTransaction tx(db_);
        db_.execute("INSERT INTO note (title) VALUES (?)", {"undone"});
        tx.rollback();
    }
    SQLiteQuery q = db_.query("SELECT group_concat(title) FROM note");
    EXPECT_EQ(q.text_value(0), "kept");
    // q lives until the end of the test, so it is finished here to give up its statement before
    // the next transaction starts.
    q.finish();
    // A nested BEGIN fails and leaves the outer batch alone.
    SQLiteTransaction outer(db_);
    // The inner constructor throws, so no inner object exists and no destructor runs that could
    // roll back the outer batch.
    SQLiteException e = thrown_by([&] { SQLiteTransaction inner(db_); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), "SQLITE_ERROR[1]: cannot start a transaction within a transaction");
    EXPECT_TRUE(outer.active());
    outer.commit();
}

// One operation's transaction: left by an exception it rolls back, unless the operation keeps
// the steps before the failing one; inside an outer transaction it joins and ends nothing.
TEST_F(SQLiteDBTest, OperationTransactionRollsBackOrKeepsCompletedStepsWhenAskedTo) {
    auto titles = [&] {
        // Over no rows group_concat gives NULL, which ifnull turns into an empty string. The query
        // is a local object, so the connection is free again as soon as the lambda returns.
        SQLiteQuery q = db_.query("SELECT ifnull(group_concat(title), '') FROM note");
        return q.text_value(0);
    };
    auto insert = [&](const char* title) {
        db_.execute("INSERT INTO note (title) VALUES (?)", {title});
    };
    EXPECT_THROW(
        {
            SQLiteTransaction tx(db_, SQLiteTransaction::kJoin);
            insert("dropped");
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(titles(), "");

    // The second step fails on a missing table. The first insert is committed all the same, the
    // third is not run, and the exception still reaches the caller, who has to expect partial
    // work.
    EXPECT_THROW(run_keeping_completed_steps(db_,
                                             [&] {
                                                 insert("kept");
                                                 db_.execute("INSERT INTO nowhere VALUES (1)");
                                                 insert("never");
                                             }),
                 SQLiteException);
    EXPECT_EQ(titles(), "kept");
    EXPECT_NE(sqlite3_get_autocommit(db_.handle()), 0);  // no transaction left open

    {
        SQLiteTransaction outer(db_);
        // An outer transaction is open, so this call neither commits nor rolls back. The joined
        // insert depends on the outer one and disappears with its rollback.
        run_keeping_completed_steps(db_, [&] { insert("joined"); });
        EXPECT_TRUE(outer.active());
        outer.rollback();
    }
    EXPECT_EQ(titles(), "kept");
}

// A batch that fails on one thread must not undo a single-row write another thread made
// while the batch was open: the other write waits for the batch to end.
TEST_F(SQLiteDBTest, FailingBatchDoesNotUndoAnotherThreadsWrite) {
    // 0 means that the thread has not started yet. It stores its own id before it tries to write,
    // so the test knows which thread to watch.
    std::atomic<pid_t> writer_id{0};
    std::atomic<bool> writer_done{false};
    // Declared outside the try block so that it can still be joined after the exception.
    // Destroying a thread that was not joined would end the process.
    std::thread writer;
    try {
        // The batch must hold the connection before the writer starts, otherwise the writer could
        // get in first and nothing would be tested.
        SQLiteTransaction batch(db_);
        db_.execute("INSERT INTO note (id, title) VALUES (?, ?)", {1, "batch"});
        writer = std::thread([&] {
            writer_id = kesto::test::ThisThreadId();
            db_.execute("INSERT INTO note (id, title) VALUES (?, ?)", {2, "single"});
            writer_done = true;
        });
        // Two waits are needed: the first for the id, the second until that thread sits in a lock
        // wait. Without them writer_done could be false merely because the thread had not run yet.
        EXPECT_TRUE(kesto::test::WaitUntil([&] { return writer_id.load() != 0; }));
        // The writer waits for the connection the batch holds.
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(writer_id, kesto::test::kLockWait));
        EXPECT_FALSE(writer_done);  // held off until the batch ends
        // Id 1 is taken by the batch itself. The exception destroys batch, which rolls its row
        // back and then lets the writer proceed.
        db_.execute("INSERT INTO note (id, title) VALUES (?, ?)", {1, "conflict"});  // throws
        batch.commit();
        ADD_FAILURE() << "the batch should have failed";
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.code(), 19);
    }
    // Joined only after the batch is gone. Inside the try block the writer would wait for the
    // batch and the test for the writer.
    writer.join();
    EXPECT_TRUE(writer_done);
    SQLiteQuery q = db_.query("SELECT group_concat(title) FROM note");
    // The batch's row is undone, while the other thread's row came after the rollback and stays.
    EXPECT_EQ(q.text_value(0), "single");
}

TEST_F(SQLiteDBTest, QueryHoldsConnectionUntilFinished) {
    db_.execute("INSERT INTO note (title) VALUES ('a');");
    std::atomic<bool> done{false};
    std::thread writer;
    {
        SQLiteQuery q = db_.query("SELECT title FROM note");
        // The thread uses this by reference although it ends with the block. That works because
        // the wait below sees the value set before the block can end.
        std::atomic<pid_t> writer_id{0};
        writer = std::thread([&] {
            writer_id = kesto::test::ThisThreadId();
            db_.execute("INSERT INTO note (title) VALUES ('b');");
            done = true;
        });
        EXPECT_TRUE(kesto::test::WaitUntil([&] { return writer_id.load() != 0; }));
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(writer_id, kesto::test::kLockWait));
        EXPECT_FALSE(done);
        // The cursor still shows its row while the writer waits. The end of the block then
        // destroys q and frees the connection, so the join has to come after it.
        EXPECT_EQ(q.text_value(0), "a");
    }
    writer.join();
    EXPECT_TRUE(done);
}

TEST_F(SQLiteDBTest, BusyTimeoutWaitsThenFails) {
    SQLiteDB other;
    // Set before open(), so that the short wait already applies to the new connection.
    other.set_busy_timeout(200);
    other.open(path_);
    SQLiteDB waiting;  // default 60000 ms
    waiting.open(path_);

    // A second connection is kept out by SQLite's lock on the file, not by the wrapper's mutex.
    // Plain SQL is used because a SQLiteTransaction would hold db_'s mutex for this thread, while
    // the COMMIT below comes from another one.
    db_.execute("BEGIN EXCLUSIVE;");
    // The counter is shared by all connections, so the checks compare the difference and not the
    // absolute value.
    const std::uint64_t run_out = SQLiteDB::busy_waits_run_out();
    const auto start = std::chrono::steady_clock::now();
    SQLiteException e = thrown_by([&] { other.execute("INSERT INTO note (title) VALUES ('x');"); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.code(), 5);
    EXPECT_EQ(e.message(), "SQLITE_BUSY[5]: database is locked");
    // The limit lies below the 200 ms set above to leave room for the way the wait is split into
    // sleeps. There is no upper limit, since a busy machine may take longer.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_EQ(SQLiteDB::busy_waits_run_out() - run_out, 1u);  // the wait that ran out is counted

    // With the default time-out a writer outlasts a lock that is released meanwhile: the lock
    // goes once the writer sleeps in its busy wait.
    const pid_t writer_id = kesto::test::ThisThreadId();
    std::atomic<bool> releasing{false};
    std::thread release([&] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(writer_id, kesto::test::kTimedSleep));
        // Set before the COMMIT, so it is already true when the insert below gets through. This
        // proves that the insert waited for the lock.
        releasing = true;
        db_.execute("COMMIT;");
    });
    EXPECT_EQ(waiting.execute("INSERT INTO note (title) VALUES ('y');"), 1);
    EXPECT_TRUE(releasing);
    release.join();

    SQLiteDB no_wait;
    // With 0 the call fails at once with code 5. An exclusive lock keeps readers out too, so a
    // SELECT is enough.
    no_wait.set_busy_timeout(0);
    no_wait.open(path_);
    db_.execute("BEGIN EXCLUSIVE;");
    EXPECT_EQ(thrown_by([&] { no_wait.execute("SELECT * FROM note;"); }).code(), 5);
    db_.execute("ROLLBACK;");
    EXPECT_EQ(SQLiteDB::busy_waits_run_out() - run_out, 1u);  // neither a wait that ended well nor none
}

TEST(SQLiteDBOpenTest, OpenFailures) {
    TempDir dir;
    // A folder that does not exist: the handle stays, so the object counts as open.
    SQLiteDB db;
    SQLiteException e = thrown_by([&] { db.open((dir / "missing" / "x.db").string()); });
    EXPECT_EQ(e.code(), 14);
    EXPECT_EQ(e.message(), "SQLITE_CANTOPEN[14]: unable to open database file");
    EXPECT_TRUE(db.is_open());
    // Any code but 1000 will do: the failure has to come from SQLite and not from the check for an
    // open database.
    EXPECT_NE(thrown_by([&] { db.execute("SELECT 1;"); }).code(), 1000);

    // A file that is not a database opens, and its first statement fails with code 26.
    const std::string junk = (dir / "junk.db").string();
    // SQLite does not read the file until a statement needs it, so open() accepts these 4096 bytes
    // and the error shows up later.
    std::ofstream(junk) << std::string(4096, 'x');
    SQLiteDB bad;
    bad.open(junk);
    e = thrown_by([&] { bad.execute("SELECT * FROM sqlite_master;"); });
    EXPECT_EQ(e.code(), 26);
    EXPECT_EQ(e.message(), "UNKNOWN_ERROR[26]: file is not a database");
}

TEST(SQLiteDBOpenTest, OpenCreatesAndAcceptsKeys) {
    TempDir dir;
    for (const std::string key : {"", "secret", "it's \"quoted\""}) {
        // The name is built from the length of the key, 0, 6 or 13, so each round has its own
        // file.
        const std::string path = (dir / ("k" + std::to_string(key.size()) + ".db")).string();
        SQLiteDB db;
        db.open(path, key);
        EXPECT_TRUE(db.is_open());
        db.execute("CREATE TABLE t (x);");
        EXPECT_EQ(db.execute("INSERT INTO t VALUES (?)", {key}), 1);
        db.close();
        EXPECT_FALSE(db.is_open());
        // A closed object can be opened again. The same key must be given, quotes included, to
        // read back what was written before.
        db.open(path, key);
        // Declared after db and so destroyed before it, which finishes the statement while the
        // connection still exists.
        SQLiteQuery q = db.query("SELECT x FROM t");
        EXPECT_EQ(q.text_value(0), key);
    }
}

TEST(SQLiteDBOpenTest, PathsWithNonAsciiCharacters) {
    TempDir dir;
    // open() creates the file but not its folder.
    std::filesystem::create_directories(dir / "用户 数据");
    const std::string path = (dir / "用户 数据" / "笔记_todo.db").string();
    {
        SQLiteDB db;
        db.open(path);
        db.execute("CREATE TABLE t (x);");
        db.execute("INSERT INTO t VALUES (?)", {"收集箱"});
    }
    // Checks that the file has exactly this name on disk. Reading the row back could not show
    // that, as both opens might garble the path in the same way.
    EXPECT_TRUE(std::filesystem::exists(path));
    SQLiteDB again;
    again.open(path);
    // The temporary query lives until the end of the whole statement, so the value is read before
    // its statement is finished.
    EXPECT_EQ(again.query("SELECT x FROM t").text_value(0), "收集箱");
}

// The key reaches the page codec: the file is not plain SQLite, and a wrong key cannot read it.
TEST(SQLiteDBOpenTest, KeyedDatabaseIsUnreadableWithoutTheKey) {
    TempDir dir;
    const std::string path = (dir / "keyed.db").string();
    {
        SQLiteDB db;
        db.open(path, "k3y");
        db.execute("CREATE TABLE t (x);");
        db.execute("INSERT INTO t VALUES (?)", {"hidden"});
    }
    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    // A plain SQLite file begins with these 16 bytes. The length is given so that the zero byte at
    // the end belongs to the comparison.
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));

    SQLiteDB wrong;
    // A wrong key is not noticed here. The first statement that reads the file fails with the same
    // code 26 as a file that is no database, so callers cannot tell the two apart by the code.
    wrong.open(path, "other");
    SQLiteException e = thrown_by([&] { wrong.execute("SELECT x FROM t;"); });
    EXPECT_EQ(e.code(), 26);
    EXPECT_EQ(e.message(), "UNKNOWN_ERROR[26]: file is not a database");
    // The legacy compile fails while reading the schema, so its text is empty.
    e = thrown_by([&] { wrong.query("SELECT x FROM t"); });
    EXPECT_EQ(e.message(), "UNKNOWN_ERROR[26]: ");

    // The failed attempts with the other key must not have changed the file, which still opens and
    // reads with its own key.
    SQLiteDB right;
    right.open(path, "k3y");
    EXPECT_EQ(right.query("SELECT x FROM t").text_value(0), "hidden");
}

}  // namespace
