#pragma once
// StatisticsDB: the usage-events database "stat.db" in the application data folder (not tied to
// the signed-in user). One table:
//   statistics(id INTEGER PRIMARY KEY AUTOINCREMENT, stat_id, stat_memo, sync, create_time)
// sync is the send state of an event: 0 unsent, 1 being sent.
//
// Usage (normally through Kesto::StatisticsRepo, which serialises every access):
//   Kesto::StatisticsDB db;                       // <app_data_dir>/stat.db, table made when new
//   db.add("45D2262C-1F0E-4DD1-A3FE-E03512D93066", "The application is running.");
//   std::vector<StatisticsRecord> rows; db.get_all_not_synced(rows);
//
// Every statement operation opens the file on first use; failures are SQLiteException. The
// object itself is not thread-safe: the repository's lock covers it.

#include <atomic>
#include <string>
#include <vector>

#include "storage/sqlite_db.h"

// One unsent event as read back.
struct StatisticsRecord {
    int id = 0;
    std::string stat_id;
    std::string stat_memo;
    std::string create_time;  // local time, "YYYY-MM-DD HH:MM:SS"
};

// One event to record: what add() takes, with the local time it happened.
struct StatisticsEvent {
    std::string stat_id;
    std::string stat_memo;
    std::string create_time;  // "YYYY-MM-DD HH:MM:SS"
};

namespace Kesto {

class StatisticsDB {
public:
    // How long a statement waits for a stat.db another process holds. Usage events are recorded
    // on the loops that also answer the page (settings saves among them): a held store costs the
    // event, never what is queued behind it.
    static constexpr int kBusyTimeoutMs = 1000;
    // The file name inside the application data folder.
    static constexpr const char* kFileName = "stat.db";
    static constexpr const char* kCreateTableSql =
        "CREATE TABLE statistics(id INTEGER PRIMARY KEY AUTOINCREMENT, stat_id VARCHAR(64) NOT "
        "NULL, stat_memo VARCHAR(128), sync INTEGER NOT NULL, create_time VARCHAR(64) NOT NULL)";

    // "stat.db" in the application data folder of the model's settings.
    StatisticsDB();
    // An explicit file path (tests, tools). Creates the file with its table when no file exists
    // at the path. An existing file is checked without waiting for another process's lock: one
    // without the table (empty, say) gets it, with a warn record naming the file; one SQLite
    // cannot read (cut, overwritten, a folder, no permission) is moved to "<path>.bad" with one
    // warn record and a new file is made; a locked one is left as it is. Failures are logged,
    // never thrown.
    explicit StatisticsDB(const std::string& path);
    virtual ~StatisticsDB() = default;
    StatisticsDB(const StatisticsDB&) = delete;
    StatisticsDB& operator=(const StatisticsDB&) = delete;

    const std::string& path() const { return path_; }

    // Creates the missing folders, opens the file and creates the table. Open and create
    // failures are logged, not thrown.
    void create_meta();
    // Opens the file when no connection is open; throws (1005, "UNKNOWN_ERROR[1005]: Failed to
    // open data base") when it still is not open. A failed open keeps no connection, so the next
    // call tries again.
    void open_data_base();

    // Every event back to unsent.
    void clear_sync_flag();
    // Records one unsent event stamped with the current local time. Both texts are stored
    // exactly as given (they are bound, never spliced into the statement).
    void add(const std::string& stat_id, const std::string& stat_memo);
    // Records the events, unsent, in their order and with their own times, in one transaction:
    // all or none.
    void add_all(const std::vector<StatisticsEvent>& events);
    // Deletes one event; an id that does not exist changes nothing.
    void del(int id);
    // One event back to unsent.
    void reset_sync(int id);
    // Appends every unsent event in the order SQLite returns them.
    void get_all_not_synced(std::vector<StatisticsRecord>& out);
    // Marks every unsent event as being sent (the second half of the repository's take-and-mark).
    void set_all_not_synced_sending();

    // From now on a held file fails each statement at once (SQLITE_BUSY), also one waiting now:
    // the process is about to end. Any thread.
    void stop_busy_waits() { stop_waits_.store(true); }

protected:
    std::atomic<bool> stop_waits_{false};  // before db_: the connection reads it to its end
    SQLiteDB db_;

private:
    void init();

    std::string path_;
};

}  // namespace Kesto
