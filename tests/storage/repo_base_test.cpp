/*
 * Checks the status handling and exception guard that RepoBase gives to repositories. An operation
 * resets the status, may refuse its arguments with set_error(), and then runs its database work in
 * a guard that turns a store exception into a kept code and message, one log record and an empty
 * or false result. FakeRepo provides such an operation without a real database, and one test adds
 * a genuine SQLite lock conflict. The status belongs to the calling thread, so a result from a
 * helper thread has to be carried over by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "storage/repo_base.h"
#include "storage/sqlite_db.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;

// Points the process log at a fresh file and reads back its records (header lines skipped).
using kesto::test::LogCapture;

// The position in this list is the code: 1 reads as FAKE_OPEN and 3 as NOTE_DB_ERR_INVALID_DATA.
// Inserting a name in the middle would shift the codes expected below.
constexpr const char* kRepoBaseTestCodeNames[] = {"FAKE_OK", "FAKE_OPEN", "FAKE_VERSION",
                                                  "NOTE_DB_ERR_INVALID_DATA"};
const StoreCodes kRepoBaseTestCodes{kRepoBaseTestCodeNames};
using FakeDBException = StoreErrorOf<kRepoBaseTestCodes>;

// Has no base class and no methods, which shows that the guard asks nothing of the handle that a
// repository keeps.
struct FakeDB {
    int value = 7;
};

class FakeRepo : public RepoBase {
public:
    explicit FakeRepo(std::shared_ptr<FakeDB> db) : RepoBase(std::move(db)) {}

    // An operation in the repositories' shape: reset, rule, guarded call.
    template <class Fn>
    bool find_one(const std::string& id, Fn&& call) {
        // Has to come before the argument check. Otherwise a successful call would still show the
        // error of the one before it, because guarded_step() does not reset.
        reset_status();
        if (id.empty()) {
            set_error(903042, "参数错误");
            return false;
        }
        // The first name goes into the log record as the function, the second into the message
        // text. The callable returns true, so a false result means that it threw.
        return guarded_step({"RepoCategory::find_one", "Category::find_one"},
                            [&] { call(); return true; });
    }
    // A repository whose records name another class.
    void log_as(const char* log_class) { set_log_class(log_class); }
};

// Splits "(error) hh:mm:ss [Common] function: message" into function and message; false when
// the record does not have that form.
bool parse_error_record(const std::string& record, std::string& function, std::string& message) {
    const std::string head = "(error) ";
    // rfind() with position 0 matches at the very start and nowhere else. The length check makes
    // sure that the eight time characters exist before they are cut out.
    if (record.rfind(head, 0) != 0 || record.size() < head.size() + 8) return false;
    const std::string time = record.substr(head.size(), 8);
    for (size_t i = 0; i < time.size(); ++i) {
        const bool colon = i == 2 || i == 5;
        // The cast is needed because isdigit() is undefined for negative char values, which bytes
        // of UTF-8 text can have.
        if (colon ? time[i] != ':' : !std::isdigit(static_cast<unsigned char>(time[i]))) return false;
    }
    const std::string category = " [Common] ";
    if (record.compare(head.size() + 8, category.size(), category) != 0) return false;
    const size_t start = head.size() + 8 + category.size();
    // Looks for a colon followed by a space, so the "::" inside a function name is not taken as
    // the end. The first match wins, and a later one such as in "SQLITE_BUSY[5]: database is
    // locked" stays part of the message.
    const size_t colon = record.find(": ", start);
    if (colon == std::string::npos) return false;
    function = record.substr(start, colon - start);
    message = record.substr(colon + 2);
    return true;
}

TEST(RepoBaseTest, StatusStartsOkAndResetsBeforeEachOperation) {
    FakeRepo repo(std::make_shared<FakeDB>());
    EXPECT_EQ(repo.status(), (RepoStatus{0, "OK"}));
    EXPECT_FALSE(repo.find_one("", [] {}));
    EXPECT_EQ(repo.status(), (RepoStatus{903042, "参数错误"}));
    // The same object refused the empty id just before, so this success proves that the old error
    // was cleared.
    EXPECT_TRUE(repo.find_one("id", [] {}));
    EXPECT_EQ(repo.code(), 0);
    EXPECT_EQ(repo.message(), "OK");
    repo.set_error(5, "x");
    repo.reset_status();
    EXPECT_TRUE(repo.status().ok());
}

TEST(RepoBaseTest, CaughtFailuresAreLoggedOnceAndKept) {
    LogCapture log;
    FakeRepo repo(std::make_shared<FakeDB>());
    // The cases cover a code named by SQLite, the wrapper's own code 1000, a code found in the
    // fake list, and 7, which lies beyond its four entries and so reads UNKNOWN_ERROR.
    const struct {
        std::function<void()> thrower;
        int code;
        std::string message;
    } cases[] = {
        {[] { throw SQLiteException(5, "database is locked"); }, 5,
         "SQLITE_BUSY[5]: database is locked"},
        {[] { throw SQLiteException(1000, "Database not open"); }, 1000,
         "SQLITEDB_ERROR[1000]: Database not open"},
        {[] { throw FakeDBException(3, "bad"); }, 3, "NOTE_DB_ERR_INVALID_DATA[3]: bad"},
        {[] { throw FakeDBException(7, "odd"); }, 7, "UNKNOWN_ERROR[7]: odd"},
    };
    size_t expected_records = 0;
    for (const auto& c : cases) {
        EXPECT_FALSE(repo.find_one("id", c.thrower));
        EXPECT_EQ(repo.status(), (RepoStatus{c.code, c.message}));
        const auto records = log.records();
        // The log grows by exactly one record per failure, so the expected count is raised inside
        // the comparison. ASSERT also protects the records.back() that follows.
        ASSERT_EQ(records.size(), ++expected_records);
        std::string function, message;
        ASSERT_TRUE(parse_error_record(records.back(), function, message)) << records.back();
        EXPECT_EQ(function, "RepoCategory::find_one");
        EXPECT_EQ(message, "Category::find_one发生异常:" + c.message);
    }
    // A success afterwards reads OK again and logs nothing.
    EXPECT_TRUE(repo.find_one("id", [] {}));
    EXPECT_EQ(repo.status(), (RepoStatus{0, "OK"}));
    EXPECT_EQ(log.records().size(), expected_records);
}

TEST(RepoBaseTest, OtherExceptionsPassThrough) {
    LogCapture log;
    FakeRepo repo(std::make_shared<FakeDB>());
    EXPECT_THROW(repo.find_one("id", [] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    // The guard lets an exception of another type go on to the caller without recording it, so the
    // status still shows the OK from the reset. Callers must not read that as success.
    EXPECT_EQ(repo.status(), (RepoStatus{0, "OK"}));
    EXPECT_TRUE(log.records().empty());
}

TEST(RepoBaseTest, GuardResultsAndDatabase) {
    auto db = std::make_shared<FakeDB>();
    FakeRepo repo(db);
    EXPECT_EQ(repo.db<FakeDB>()->value, 7);
    // One reference is held by this test and one by the repository; passing the pointer through
    // the constructors leaves no further copy behind.
    EXPECT_EQ(db.use_count(), 2);

    std::vector<int> list = repo.guarded("f", [] { return std::vector<int>{1, 2}; });
    EXPECT_EQ(list, (std::vector<int>{1, 2}));
    LogCapture log;
    // The return type is written out because a body that just throws would be deduced as void and
    // select the form without a result. On failure the guard returns an empty vector, replacing
    // the {1, 2} from above.
    list = repo.guarded("f", []() -> std::vector<int> { throw SQLiteException(1, ""); });
    EXPECT_TRUE(list.empty());
    // Without a result: whether the call ran to its end.
    EXPECT_TRUE(repo.guarded("f", [] {}));
    EXPECT_FALSE(repo.guarded("f", [] { throw SQLiteException(1, "x"); }));
    EXPECT_EQ(repo.status(), (RepoStatus{1, "SQLITE_ERROR[1]: x"}));
    // guarded() resets first; guarded_step() keeps what the operation set until a failure.
    repo.set_error(9, "earlier");
    EXPECT_TRUE(repo.guarded_step("f", [] {}));
    EXPECT_EQ(repo.status(), (RepoStatus{9, "earlier"}));
    EXPECT_TRUE(repo.guarded("f", [] {}));
    EXPECT_EQ(repo.status(), (RepoStatus{0, "OK"}));
    // A log class renames the record, not the function.
    repo.log_as("tags");
    // With a single name given, the message text derives from it: the class part becomes "tags"
    // and the method "update" stays, while the function field keeps RepoTags::update.
    EXPECT_FALSE(repo.guarded("RepoTags::update", [] { throw FakeDBException(1, "x"); }));
    std::string function, message;
    ASSERT_TRUE(parse_error_record(log.records().back(), function, message));
    EXPECT_EQ(function, "RepoTags::update");
    EXPECT_EQ(message, "tags::update发生异常:FAKE_OPEN[1]: x");
    { FakeRepo temporary(db); }
    // The inner repository released its reference when its scope ended, so the count is back to
    // the two from the start.
    EXPECT_EQ(db.use_count(), 2);
}

// A real busy database: the status keeps code 5 and SQLite's message.
TEST(RepoBaseTest, BusyDatabaseFailure) {
    // Declared first and therefore destroyed last, after both connections to the file inside it
    // are gone.
    TempDir dir;
    const std::string path = (dir / "busy.db").string();
    auto holder = std::make_shared<SQLiteDB>();
    holder->open(path);
    holder->execute("CREATE TABLE t (x);");
    // Holds the lock on the file until the ROLLBACK at the end, so a write from the second
    // connection must fail in between.
    holder->execute("BEGIN EXCLUSIVE;");
    SQLiteDB blocked;
    // With no waiting time the insert reports busy at once instead of retrying while the lock is
    // held.
    blocked.set_busy_timeout(0);
    blocked.open(path);

    LogCapture log;
    // The repository is given the holder, but the callable uses the blocked connection. The guard
    // reacts to what the callable throws, whichever connection it came from.
    RepoBase repo(holder);
    EXPECT_FALSE(repo.guarded("Kesto::RepoNoteFs::get_root_version",
                              [&] { blocked.execute("INSERT INTO t VALUES (1);"); }));
    EXPECT_EQ(repo.status(), (RepoStatus{5, "SQLITE_BUSY[5]: database is locked"}));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("(error) "), std::string::npos);
    EXPECT_NE(records[0].find(" [Common] Kesto::RepoNoteFs::get_root_version: "
                              "Kesto::RepoNoteFs::get_root_version发生异常:"
                              "SQLITE_BUSY[5]: database is locked"),
              std::string::npos);
    holder->execute("ROLLBACK;");
}

TEST(RepoBaseTest, StatusIsPerThread) {
    LogCapture log;
    FakeRepo repo(std::make_shared<FakeDB>());
    std::atomic<int> arrived{0};
    auto meet = [&] {
        // Both threads wait here until the other has finished its operation. Without this, a
        // status shared between threads could go unnoticed when one thread reads before the other
        // has written.
        ++arrived;
        while (arrived < 2) std::this_thread::yield();
    };
    RepoStatus failing_seen, passing_seen;
    std::thread failing([&] {
        repo.find_one("id", [] { throw SQLiteException(19, "UNIQUE constraint failed"); });
        meet();  // both operations done before either reads
        failing_seen = repo.status();
    });
    std::thread passing([&] {
        repo.find_one("id", [] {});
        meet();
        passing_seen = repo.status();
    });
    // Joining first makes the values written by the threads visible here and keeps the captured
    // locals alive while they are in use.
    failing.join();
    passing.join();
    EXPECT_EQ(failing_seen, (RepoStatus{19, "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed"}));
    EXPECT_EQ(passing_seen, (RepoStatus{0, "OK"}));
    EXPECT_EQ(repo.status(), (RepoStatus{0, "OK"}));  // this thread ran nothing

    // A helper thread's failure handed to the calling thread.
    repo.reset_status();
    RepoStatus helper_status;
    std::thread helper([&] {
        repo.find_one("", [] {});
        // Must be read inside the helper, because its status is not visible from another thread.
        // The copy in helper_status is what survives the thread.
        helper_status = repo.status();
    });
    helper.join();
    EXPECT_TRUE(repo.status().ok());
    repo.set_status(helper_status);
    EXPECT_EQ(repo.status(), (RepoStatus{903042, "参数错误"}));
}

}  // namespace
