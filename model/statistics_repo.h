#pragma once
// Kesto::StatisticsRepo: the process-wide usage-statistics store over "stat.db".
//
// Usage:
//   Kesto::StatisticsRepo::instance().clear_sync_flag();            // once, at start-up
//   Kesto::StatisticsRepo::instance().add(stat_id, memo);           // any thread
//   Kesto::StatisticsRepo::instance().upload_not_synced();          // see statistics_upload.h
//
// Every operation holds the repository's recursive mutex for its whole duration, catches
// SQLiteException, logs it (category "Common", level 3, "<log name>发生异常:<message>" followed
// by the file's path) and returns normally. Nothing here throws a database failure to the caller.
//
// A held file: an event that meets a stat.db another process holds waits in a bounded queue
// (kMaxPendingEvents; later ones are dropped with one warn record) and is written, in order and
// with the time it happened, once the file is free: a retry on the "stastics" thread every
// kRetryDelayMs, or the repository's next operation where there is no such thread. While events
// wait, a new one joins them without a busy wait of its own.
//
// The end of the process: keep_before_exit() writes the waiting events when the file is free and
// otherwise keeps them in "stat.db.waiting" beside it (events recorded after it go there too). A
// repository built later over the same file takes them back and writes them with its next
// write; the side file goes once they are in the store. Only a regular file of this user's within
// kMaxWaitingFileBytes is taken back (anything else there is set aside unread), and of its events
// the latest kMaxPendingEvents: an event of the running program always finds room, in place of
// the oldest kept one.
//
// Send states: add() -> 0 (unsent); get_all_not_synced_and_set() -> 1 (being sent);
// del() after a delivered upload, reset_sync() after a failed one -> 0; clear_sync_flag() at
// start-up turns every left-over 1 back to 0.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/statistics_db.h"

namespace Kesto {

class StatisticsRepo {
public:
    static constexpr size_t kMaxPendingEvents = 1000;
    static constexpr int kRetryDelayMs = 1000;
    // The side file of events kept for the next start: the store's path + this.
    static constexpr const char* kWaitingSuffix = ".waiting";
    // The most the side file is read at: far above what kMaxPendingEvents events take.
    static constexpr size_t kMaxWaitingFileBytes = size_t{4} << 20;
    // How long the end of the process waits for an operation that holds the repository.
    static constexpr int kExitLockWaitMs = 300;

    // The one repository of the process over <app_data_dir>/stat.db, created on first use and
    // never freed. Creation is thread-safe.
    static StatisticsRepo& instance();

    // A repository over <app_data_dir>/stat.db.
    StatisticsRepo();
    // A repository over an explicit file (tests). It must outlive every upload it starts: the
    // send tasks report back to the repository that posted them.
    explicit StatisticsRepo(const std::string& path);
    ~StatisticsRepo() = default;
    StatisticsRepo(const StatisticsRepo&) = delete;
    StatisticsRepo& operator=(const StatisticsRepo&) = delete;

    void clear_sync_flag();
    // enqueue(), then the write (or the booked retry's).
    void add(const std::string& stat_id, const std::string& stat_memo);
    // Records the event as waiting, stamped now, without touching the file: cheap on any thread.
    void enqueue(const std::string& stat_id, const std::string& stat_memo);
    // Writes the waiting events unless a booked retry will.
    void write_waiting();
    // The last step of a quit: busy waits end at once from here on; the waiting events are
    // written when the file is free, else kept in the side file for the next start. Takes about
    // kExitLockWaitMs at most. Any thread.
    void keep_before_exit();
    void del(int id);
    void del(const std::vector<int>& ids);
    void reset_sync(int id);
    void reset_sync(const std::vector<int>& ids);
    // Appends every unsent event to `out` and marks them all as being sent, under one hold of
    // the lock: no event recorded through the repository can slip in between. On a failure the
    // list stays as far as it was filled.
    void get_all_not_synced_and_set(std::vector<StatisticsRecord>& out);

    // Takes every unsent event, cuts batches of at most 100, builds their request bodies on the
    // calling thread and posts one send task per batch to the "stastics" thread
    // (statistics_upload.h). Without that thread nothing is sent and the events stay at 1 until
    // the next clear_sync_flag().
    void upload_not_synced();

    StatisticsDB& database() { return db_; }

private:
    // Whether a booked retry will write the waiting events.
    bool retry_pending_soon() const;
    // Writes the waiting events (under the lock). A held file keeps them and books a retry;
    // any other failure is logged under `site` and drops them.
    void write_pending(const char* site);
    void retry_pending();
    // The first `count` waiting events are done with (written or dropped); `pushed_out` is what
    // pushed_out_ was when they were taken: those gave way already.
    void drop_pending(size_t count, size_t pushed_out);
    // Takes back the events a previous process kept in the side file.
    void load_waiting_file();
    // Makes the side file hold exactly the waiting events (none: no file). Under inbox_.
    void mirror_waiting_file();
    std::string waiting_file_path() const { return db_.path() + kWaitingSuffix; }

    // get_all_not_synced_and_set that also tells whether the rows were marked.
    bool take_unsent(std::vector<StatisticsRecord>& out);

    std::recursive_timed_mutex mutex_;
    StatisticsDB db_;  // protected by mutex_
    // Taken inside mutex_ (never the other way round) and never across a statement.
    std::mutex inbox_;
    std::vector<StatisticsEvent> pending_;  // protected by inbox_
    bool overflow_told_ = false;            // protected by inbox_
    // The first kept_ waiting events came from the side file; pushed_out_ counts those that gave
    // way to the running program's own. Both protected by inbox_.
    size_t kept_ = 0;
    size_t pushed_out_ = 0;
    bool push_out_told_ = false;            // protected by inbox_
    bool waiting_file_ = false;             // the side file exists; protected by inbox_
    bool exiting_ = false;                  // keep_before_exit() has run; protected by inbox_
    bool retry_booked_ = false;             // protected by mutex_
    // When the booked retry should have run; long past it, the retry is taken for lost (its
    // thread ended) and the next operation writes.
    std::chrono::steady_clock::time_point retry_due_;  // protected by mutex_
    // Retries booked on the "stastics" thread hold it weakly: a repository gone does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Kesto
