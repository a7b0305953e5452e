// The stores on a disk that fills up part-way through a write: every call answered as success has
// its rows present after the stores are built anew, and a call whose rows did not arrive is not
// answered as success.
//
// The disk is a file layer below the page codec (made SQLite's default before main) that answers
// SQLITE_FULL to every write once a chosen number of writes has gone through.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "accounts/bill_db.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/model/model_test_util.h"
#include "tests/support/model_settings.h"

namespace {

// ---- a disk that fills up ----

std::atomic<long> g_full_disk_writes_left{-1};  // writes that still fit; -1: room for all
// The layer that was the default before this one. fd_open and the two size calculations use it, so
// it has to be set before a file is opened through the wrapper.
sqlite3_vfs* g_full_disk_base = nullptr;
sqlite3_vfs g_full_disk_vfs;

// SQLite allocates szOsFile bytes per file and sees only a sqlite3_file at the start of them, so
// base has to stay the first member. The wrapped layer's own file object lies in the same block,
// directly behind this struct, and needs no separate allocation or release.
struct FullDiskFile {
    sqlite3_file base;
    sqlite3_file* real;
};

// The cast holds because base is the first member, so both pointers have the same address.
sqlite3_file* full_disk_real(sqlite3_file* f) { return reinterpret_cast<FullDiskFile*>(f)->real; }

// A real file whose open left no method table has nothing to close and counts as closed.
int fd_close(sqlite3_file* f) {
    int rc = full_disk_real(f)->pMethods ? full_disk_real(f)->pMethods->xClose(full_disk_real(f)) : SQLITE_OK;
    return rc;
}
int fd_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return full_disk_real(f)->pMethods->xRead(full_disk_real(f), b, n, o); }
// Only this method spends the budget; truncating, syncing and locking still go through on a full
// disk. A refused write passes nothing down, not even a part of the buffer.
int fd_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    long left = g_full_disk_writes_left.load();
    // Takes one write from the budget. A failed exchange reloads left, so the loop tries again
    // with the current count. With -1 the loop is skipped and the count stays unlimited.
    while (left > 0 && !g_full_disk_writes_left.compare_exchange_weak(left, left - 1)) {
    }
    // left still holds the count from before the decrement. From 2, the first write sees 2 and the
    // second sees 1, and both pass; the third sees 0 and is refused, as are all later ones until
    // the count is set anew.
    if (left == 0) return SQLITE_FULL;
    return full_disk_real(f)->pMethods->xWrite(full_disk_real(f), b, n, o);
}
int fd_truncate(sqlite3_file* f, sqlite3_int64 s) { return full_disk_real(f)->pMethods->xTruncate(full_disk_real(f), s); }
int fd_sync(sqlite3_file* f, int flags) { return full_disk_real(f)->pMethods->xSync(full_disk_real(f), flags); }
int fd_size(sqlite3_file* f, sqlite3_int64* s) { return full_disk_real(f)->pMethods->xFileSize(full_disk_real(f), s); }
int fd_lock(sqlite3_file* f, int l) { return full_disk_real(f)->pMethods->xLock(full_disk_real(f), l); }
int fd_unlock(sqlite3_file* f, int l) { return full_disk_real(f)->pMethods->xUnlock(full_disk_real(f), l); }
int fd_reserved(sqlite3_file* f, int* out) { return full_disk_real(f)->pMethods->xCheckReservedLock(full_disk_real(f), out); }
int fd_control(sqlite3_file* f, int op, void* arg) { return full_disk_real(f)->pMethods->xFileControl(full_disk_real(f), op, arg); }
int fd_sector(sqlite3_file* f) { return full_disk_real(f)->pMethods->xSectorSize(full_disk_real(f)); }
int fd_device(sqlite3_file* f) { return full_disk_real(f)->pMethods->xDeviceCharacteristics(full_disk_real(f)); }

// The leading 1 is the interface version: SQLite then uses the entries up to
// xDeviceCharacteristics and leaves the shared-memory and memory-mapping slots alone, which is why
// these can be null.
const sqlite3_io_methods kFullDiskMethods = {1,          fd_close,  fd_read,   fd_write,  fd_truncate,
                                             fd_sync,    fd_size,   fd_lock,   fd_unlock, fd_reserved,
                                             fd_control, fd_sector, fd_device, nullptr,   nullptr,
                                             nullptr,    nullptr,   nullptr,   nullptr};

int fd_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    auto* f = reinterpret_cast<FullDiskFile*>(file);
    // The real file object starts right behind the wrapper struct; the enlarged szOsFile set at
    // registration makes room for it.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    // Zeroed first, so that pMethods reads as null if the open below fails before setting it.
    std::memset(f->real, 0, g_full_disk_base->szOsFile);
    // The base layer gets its own vfs pointer, not the wrapper's, along with its own file object.
    int rc = g_full_disk_base->xOpen(g_full_disk_base, name, f->real, flags, out);
    // SQLite calls xClose even after a failed open if pMethods is set. Copying the real file's
    // state means close is called exactly when the real file needs it.
    f->base.pMethods = f->real->pMethods ? &kFullDiskMethods : nullptr;
    return rc;
}

// SQLite's default file layer until now, under this one; installed before main, so that the
// page codec, installed with the first store, sits on top.
const bool kFullDiskInstalled = [] {
    // Has to run before the registration below; afterwards the lookup would return this wrapper,
    // and fd_open would call itself.
    g_full_disk_base = sqlite3_vfs_find(nullptr);
    // A full copy, so entries not replaced below, such as deleting files or checking access,
    // remain those of the base layer and do not touch the budget.
    g_full_disk_vfs = *g_full_disk_base;
    g_full_disk_vfs.zName = "full-disk";
    // Room for the wrapper struct plus the real file object that fd_open places behind it.
    g_full_disk_vfs.szOsFile = static_cast<int>(sizeof(FullDiskFile)) + g_full_disk_base->szOsFile;
    g_full_disk_vfs.xOpen = fd_open;
    g_full_disk_vfs.pNext = nullptr;
    // The 1 makes this layer the default. SQLite keeps the pointer, not a copy, so the struct has
    // to be a global.
    return sqlite3_vfs_register(&g_full_disk_vfs, 1) == SQLITE_OK;
}();

// ---- the writers ----

const std::string kDefaultBook = "00000000000000000000000000000001";

// Both functions take only the round number: ids are derived from it, or remembered under it, so
// stored can find what write sent long before.
struct Writer {
    const char* name;
    // Writes the rows of round `r`; whether the call answered success.
    std::function<bool(int r)> write;
    // Whether the rows of round `r` are stored (stores built anew).
    std::function<bool(int r)> stored;
};

// For example, round_id("res", 4) gives "res-4-0", and round_id("billbook", 2, 1) gives
// "billbook-2-1". Kind, round and index together keep ids apart between writers and rounds.
std::string round_id(const char* kind, int r, int k = 0) {
    return std::string(kind) + "-" + std::to_string(r) + "-" + std::to_string(k);
}

// Rows of an accounting table, read from the book's own file.
bool bill_rows_stored(const std::string& user, const char* table, const std::vector<std::string>& ids) {
    // Opens a connection of its own, so the answer does not come from objects the stores hold in
    // memory.
    CBillDB book(kesto::test::user_data_dir(), user, kesto::test::bill_icon_dir());
    for (const std::string& id : ids) {
        // The table name is joined into the text because SQL cannot bind it; the id is bound. One
        // missing id is enough to fail, so a batch stored in part counts as lost.
        if (book.connection().query(std::string("SELECT 1 FROM ") + table + " WHERE id=?", {id}).at_end())
            return false;
    }
    return true;
}

// A batch of three new rows and one row of round 0 (updated when that round got through).
std::string bill_batch(const char* kind, int r, const std::string& extra_keys) {
    // For kind "billbook" and round 2 the ids are billbook-2-0, billbook-2-1, billbook-2-2 and
    // then billbook-0-0. In round 0 the last id repeats the first, so that batch holds the same
    // row twice. extra_keys has to begin with a comma, since it follows the id directly.
    std::string text = "[";
    for (int k = 0; k < 3; ++k) {
        text += R"({"id":")" + round_id(kind, r, k) + R"(")" + extra_keys + "},";
    }
    text += R"({"id":")" + round_id(kind, 0, 0) + R"(")" + extra_keys + "}]";
    return text;
}

// Only the three new rows: the repeated round 0 row could be there from an earlier round and would
// prove nothing about this one.
std::vector<std::string> bill_ids(const char* kind, int r) {
    return {round_id(kind, r, 0), round_id(kind, r, 1), round_id(kind, r, 2)};
}

class FullDiskTest : public ::testing::Test {
protected:
    // The model instance is shared by the whole process, so one that already exists is kept.
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    FullDiskTest() {
        MExports::set_app_data_dir(data_.str());
        EXPECT_TRUE(MExports::set_user_id(user_));
        const auto stores = model_instance()->stores();
        // Fewer syncs: the order of the writes, which the test is about, stays.
        for (SQLiteDB* db : {&stores->note_db->connection(), &stores->todo_db->connection(),
                             &stores->resource_db->connection(), &stores->clockin_db->connection(),
                             &stores->bill_db->connection()})
            db->execute("PRAGMA synchronous=OFF;");
    }
    // The budget is a global that outlives the fixture. Resetting it here covers a test left
    // early, for instance by an exception from a writer, which would skip the reset in the loop.
    ~FullDiskTest() override { g_full_disk_writes_left = -1; }

    // The order matters: the check-in item writer comes before the two log writers, so that in
    // round 0, item-0-0 exists before logs refer to it. Some of the functions capture this, so the
    // list must not outlive the fixture.
    std::vector<Writer> writers() {
        std::vector<Writer> list;
        list.push_back({"notes: create_file_with_obj",
                        [](int r) {
                            Kesto::FileObject n;
                            n.id = round_id("note", r);
                            n.title = "t";
                            n.parent_id = kDefaultBook;
                            n.del_parent_id = "";
                            n.check_sum = "";
                            n.resources = "[]";
                            n.usn = 0;
                            n.create_time = n.modify_time = 1700000000;
                            ModelError e;
                            // Success needs both the return value and a zero error code, here and
                            // in the other writers that return a bool.
                            return MExports::create_file_with_obj(n, e) && e.code == 0;
                        },
                        [](int r) {
                            Kesto::FileObject n;
                            ModelError e;
                            return MExports::get_file_object_with_id(round_id("note", r), n, e) && e.code == 0 &&
                                   n.id == round_id("note", r);
                        }});
        list.push_back({"attachments: resource_save",
                        [](int r) {
                            XResource::ResourceObject res;
                            res.resource_id = round_id("res", r);
                            res.refer_name = "a.txt";
                            res.media_type = "text/plain";
                            res.md5_checksum = "00";
                            ModelError e;
                            return MExports::resource_save(res, e) && e.code == 0;
                        },
                        [](int r) {
                            XResource::ResourceObject res;
                            ModelError e;
                            return MExports::resource_find_one(round_id("res", r), res, e) && e.code == 0 &&
                                   res.resource_id == round_id("res", r);
                        }});
        list.push_back({"to-dos: todo_item_create_by_local",
                        [this](int r) {
                            TodoObj out;
                            ModelError e;
                            const bool ok = MExports::todo_item_create_by_local(
                                                round_id("todo", r), "0000000000000000", "", {}, "", out, e) &&
                                            e.code == 0;
                            // The id comes back from the call instead of being chosen by the test,
                            // so it is kept for the later lookup. Failed rounds get no entry.
                            if (ok) todo_ids_[r] = out.id;
                            return ok;
                        },
                        [this](int r) {
                            TodoObj t;
                            ModelError e;
                            return MExports::todo_item_find_one(todo_ids_[r], t, e) && e.code == 0 &&
                                   t.name == round_id("todo", r);
                        }});
        list.push_back({"check-in: up_insert_clock",
                        [](int r) {
                            ModelError e;
                            return MExports::up_insert_clock(model_test::daily_clock_item(round_id("item", r), "x"), e) &&
                                   e.code == 0;
                        },
                        [](int r) {
                            ClockIn::ClockinObj c;
                            ModelError e;
                            return MExports::find_clock_in_by_id(round_id("item", r), c, e) && e.code == 0;
                        }});
        list.push_back({"check-in: up_insert_clock_log",
                        [](int r) {
                            ClockIn::Clockin_Log_Obj log;
                            log.id = round_id("log", r);
                            // Every log belongs to the item of round 0, which had unlimited room,
                            // so a log's outcome does not hang on whether a later item was stored.
                            log.cid = round_id("item", 0);
                            log.status = 1;
                            log.usn = 0;
                            log.create_time = log.modify_time = 1700000000 + r;
                            ModelError e;
                            return MExports::up_insert_clock_log(log, e) && e.code == 0;
                        },
                        [this](int r) { return log_ids_.count(round_id("log", r)) > 0; }});
        list.push_back({"check-in: up_insert_clock_log_arr",
                        [](int r) {
                            std::string text = "[";
                            for (int k = 0; k < 3; ++k) {
                                text += R"({"id":")" + round_id("batchlog", r, k) + R"(","cid":")" +
                                        round_id("item", 0) +
                                        R"(","usn":1,"create_time":"2024-03-15 08:00:00","modify_time":"2024-03-15 08:00:00","status":1})";
                                text += k < 2 ? "," : "]";
                            }
                            std::map<std::string, std::string> ids;
                            ModelError e;
                            return MExports::up_insert_clock_log_arr(text, ids, e) && e.code == 0;
                        },
                        [this](int r) {
                            // All three logs have to be there; a batch that arrived in part fails.
                            for (int k = 0; k < 3; ++k)
                                if (!log_ids_.count(round_id("batchlog", r, k))) return false;
                            return true;
                        }});
        // The four accounting calls share one signature, so a table of names, functions and extra
        // keys replaces four near-identical writers.
        struct BillKind {
            const char* name;
            const char* table;
            bool (*op)(const std::string&, ModelError&);
            std::string keys;
        };
        const BillKind kinds[] = {
            {"accounting: items", "billitem", MExports::insert_update_bill_item_by_arr,
             R"(,"bill_book_id":"b","money":100,"type":0,"record_time":"2024-07-09 10:00:00")"},
            {"accounting: books", "billbook", MExports::insert_update_bill_book_by_arr, R"(,"name":"n")"},
            {"accounting: budgets", "billbudget", MExports::insert_update_bill_budget_by_arr,
             R"(,"bill_book_id":"b","budget_total":5)"},
            {"accounting: vouchers", "accountingvoucher", MExports::insert_update_accounting_voucher_by_arr,
             R"(,"bill_item_id":"i","md5_checksum":"ab","size":3)"},
        };
        for (const BillKind& kind : kinds) {
            // kind is captured by value because the kinds array is gone once writers() returns.
            list.push_back({kind.name,
                            [kind](int r) {
                                ModelError e;
                                kind.op(bill_batch(kind.table, r, kind.keys), e);
                                if (e.code != 0) {
                                    // A failure has to come from the full disk. Otherwise a batch
                                    // rejected for its contents would pass as a disk failure and
                                    // the round would test nothing.
                                    EXPECT_NE(e.message.find("SQLITE_FULL"), std::string::npos) << e.message;
                                }
                                return e.code == 0;
                            },
                            [this, kind](int r) { return bill_rows_stored(user_, kind.table, bill_ids(kind.table, r)); }});
        }
        list.push_back({"accounting: user categories",
                        [](int r) {
                            // This writer calls the repository directly, so the outcome is read
                            // from its code() after the call, on the same repo object.
                            auto repo = model_instance()->bill_repo();
                            repo->insert_update_bill_user_category_by_arr(
                                bill_batch("billusercategory", r, R"(,"bill_book_id":"b","name":"n")"));
                            return repo->code() == 0;
                        },
                        [this](int r) {
                            return bill_rows_stored(user_, "billusercategory", bill_ids("billusercategory", r));
                        }});
        return list;
    }

    model_test::LogCapture log_;
    kesto::test::TempDir data_;
    std::string user_ = "fulldisk";
    std::map<int, std::string> todo_ids_;
    // Filled once, after the stores are rebuilt; until then both log writers' stored functions
    // answer false.
    std::set<std::string> log_ids_;
};

// First all rounds are written and their answers noted, then the stores are rebuilt once, and only
// then are rows looked up, so the check rests on the files.
TEST_F(FullDiskTest, NoWriteAnsweredSuccessLosesItsRows) {
    std::vector<Writer> list = writers();
    // 36 is four times nine. As 7 and 9 share no factor, the budget formula runs through 0 to 8 in
    // any nine rounds in a row; even without the unlimited rounds 0, 9, 19 and 29, each writer
    // meets every budget at least twice.
    constexpr int kRounds = 36;
    std::vector<std::vector<bool>> answered(list.size(), std::vector<bool>(kRounds, false));
    for (int r = 0; r < kRounds; ++r) {
        // Adding w shifts the budgets between writers: in round 2, writer 0 gets 14 % 9 = 5 writes
        // and writer 3 gets 17 % 9 = 8.
        for (size_t w = 0; w < list.size(); ++w) {
            // Round 0 has room for everything; later rounds fill the disk after 0..8 writes, or not at all.
            g_full_disk_writes_left = r == 0 || r % 10 == 9 ? -1 : (r * 7 + static_cast<int>(w)) % 9;
            answered[w][r] = list[w].write(r);
            // Room is given back after each call, so one writer's full disk does not reach the
            // next writer or the rebuild below.
            g_full_disk_writes_left = -1;
        }
    }

    // The stores built anew, from what reached the files.
    MExports::release_user();
    ASSERT_TRUE(MExports::set_user_id(user_));
    {
        // The logs are read in one go, and their ids serve both log writers.
        std::vector<ClockIn::Clockin_Log_Obj> logs;
        ModelError e;
        ASSERT_TRUE(MExports::get_all_clock_log_obj(logs, 0, e)) << e.message;
        for (const auto& log : logs) log_ids_.insert(log.id);
    }
    for (size_t w = 0; w < list.size(); ++w) {
        SCOPED_TRACE(list[w].name);
        int successes = 0;
        int failures = 0;
        for (int r = 0; r < kRounds; ++r) {
            // Failed rounds are only counted; rows they may have left behind are not looked at.
            if (!answered[w][r]) {
                ++failures;
                continue;
            }
            ++successes;
            EXPECT_TRUE(list[w].stored(r)) << "round " << r << " answered success, rows missing";
        }
        // The disk did fill up under this writer, and it did get through with room.
        EXPECT_GT(failures, 0);
        // The four unlimited rounds alone are enough to exceed 3, so a writer that fails even with
        // room is caught here.
        EXPECT_GT(successes, 3);
    }
}

}  // namespace
