// The page codec as a file layer under SQLite (SQLite 3.40 has no codec interface of its own).
//
// - Database files: whole pages are decrypted on read and encrypted on write; smaller reads (SQLite
//   reads 100 and 16 bytes of page 1) are served from the decrypted start of the page.
// - Rollback journals: each record is page number, page, check sum. The page is stored exactly as
//   the database file holds it (under the read key) and the check sum covers those stored bytes.
//   SQLite sees plain pages and its own sums; a page it writes back while rolling back gets the
//   journal's stored bytes, so a rollback never depends on the key of the connection doing it.
// - "PRAGMA key" and "PRAGMA rekey" arrive as SQLITE_FCNTL_PRAGMA while the statement is compiled.
//   Rekey cannot run SQL there, so it rewrites the file itself, under an exclusive lock, behind a
//   journal of its own in SQLite's format: a crash midway is undone by SQLite on the next open.
// - Attached databases learn their connection from SQLITE_FCNTL_PDB and take its main keys.
//
// Omitted: memory mapping (version-1 file methods, so every page passes through here) and the
// write-ahead log (refused for encrypted files). Temporary files (temporary tables, spilled
// statement journals and sorts, the copy VACUUM builds) are not encrypted.

#include "storage/page_codec.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "storage/page_codec_format.h"

namespace kesto::storage {

namespace {

using i64 = sqlite3_int64;

constexpr char kVfsName[] = "kesto-codec";
constexpr std::uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr i64 kPendingByte = 0x40000000;
constexpr auto kLockWait = std::chrono::seconds(5);

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

std::uint32_t get_be32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

void put_be32(void* p, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v >> 24);
    b[1] = static_cast<std::uint8_t>(v >> 16);
    b[2] = static_cast<std::uint8_t>(v >> 8);
    b[3] = static_cast<std::uint8_t>(v);
}

// The sum SQLite's pager keeps per journal record, without its per-journal starting value.
std::uint32_t journal_sum(const std::uint8_t* data, int page_size) {
    std::uint32_t sum = 0;
    for (int i = page_size - 200; i > 0; i -= 200) sum += data[i];
    return sum;
}

// One database file of one connection.
struct DbState {
    PageCodec codec;
    std::uint32_t page_size = 0;  // learnt from whole-page reads and writes, else from page 1
    int lock = SQLITE_LOCK_NONE;  // level the pager holds
    const char* name = nullptr;   // SQLite's own file name pointer (journals find us through it)
    std::string path;
    sqlite3* db = nullptr;
    sqlite3_file* file = nullptr;  // the database file below this layer
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> journal_page;

    // The journal record read last. A database write of that page with that content is a rollback
    // and gets the journal's stored bytes unchanged.
    bool replay_valid = false;
    std::uint32_t replay_page = 0;
    std::vector<std::uint8_t> replay_stored;
    std::vector<std::uint8_t> replay_plain;

    bool reads_encrypted() const { return codec.encrypted && codec.has_read_key; }
    bool writes_encrypted() const { return codec.encrypted && codec.has_write_key; }
};

struct Registry {
    std::mutex mutex;
    std::map<const char*, std::weak_ptr<DbState>> by_name;
    std::map<sqlite3*, std::weak_ptr<DbState>> main_of;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: files may close during exit
    return *r;
}

enum class Kind { Database, Journal };

// Position of a page record within a journal, followed as the pager reads or writes it:
// page number (4 bytes), page (page size), check sum (4 bytes).
struct RecordTracker {
    i64 number_at = -1;
    std::uint32_t number = 0;
    i64 sum_at = -1;
    std::uint32_t sum_delta = 0;  // stored sum minus the sum SQLite computes over the plain page
};

struct CodecFile {
    sqlite3_file base;  // first: SQLite sees this
    sqlite3_file* real = nullptr;
    Kind kind = Kind::Database;
    std::shared_ptr<DbState> state;  // a journal: its database's state, or none
    RecordTracker writes;
    RecordTracker reads;
};

constexpr int round8(int n) { return (n + 7) & ~7; }

CodecFile* as_codec(sqlite3_file* f) { return reinterpret_cast<CodecFile*>(f); }

int real_read(CodecFile* f, void* buf, int n, i64 off) {
    return f->real->pMethods->xRead(f->real, buf, n, off);
}

int real_write(CodecFile* f, const void* buf, int n, i64 off) {
    return f->real->pMethods->xWrite(f->real, buf, n, off);
}

// ---- database files ----

std::uint32_t known_page_size(CodecFile* f) {
    DbState& s = *f->state;
    if (s.page_size != 0) return s.page_size;
    std::uint8_t head[24];
    if (real_read(f, head, sizeof head, 0) != SQLITE_OK) return 0;
    return PageCodec::clear_header_page_size(head);
}

// Reads that are not one whole page (SQLite reads 100 and 16 bytes of page 1) are served from the
// decrypted page.
int read_partial(CodecFile* f, std::uint8_t* out, int n, i64 off) {
    DbState& s = *f->state;
    const std::uint32_t size = known_page_size(f);
    if (size == 0) return real_read(f, out, n, off);
    s.scratch.resize(size);
    while (n > 0) {
        const i64 page = off / size;
        const int within = static_cast<int>(off - page * size);
        const int take = std::min<int>(n, static_cast<int>(size) - within);
        // CBC decrypts a prefix of a run on its own: only the blocks up to the wanted bytes are needed
        // (the 16 bytes SQLite reads at the start of every transaction cost two blocks, not a page).
        const auto wanted = static_cast<std::uint32_t>((within + take + 15) / 16 * 16);
        const std::uint32_t length = std::min(size, std::max<std::uint32_t>(32, wanted));
        int rc = real_read(f, s.scratch.data(), static_cast<int>(length), page * size);
        if (rc == SQLITE_IOERR_SHORT_READ) return real_read(f, out, n, off);
        if (rc != SQLITE_OK) return rc;
        if (!s.codec.decrypt_page(s.codec.read_key, static_cast<std::uint32_t>(page + 1), s.scratch.data(), length))
            return SQLITE_IOERR_READ;
        std::memcpy(out, s.scratch.data() + within, take);
        out += take;
        off += take;
        n -= take;
    }
    return SQLITE_OK;
}

int db_read(CodecFile* f, void* buf, int n, i64 off) {
    DbState& s = *f->state;
    if (!s.reads_encrypted()) return real_read(f, buf, n, off);
    if (!PageCodec::is_page_size(static_cast<std::size_t>(n)) || off % n != 0)
        return read_partial(f, static_cast<std::uint8_t*>(buf), n, off);
    const int rc = real_read(f, buf, n, off);
    if (rc != SQLITE_OK) return rc;  // a short read lies past the end: zeros, nothing to decrypt
    s.page_size = static_cast<std::uint32_t>(n);
    if (s.codec.on_page(static_cast<std::uint8_t*>(buf), static_cast<std::uint32_t>(off / n + 1),
                        PageCodec::kReadPage, static_cast<std::size_t>(n)) == nullptr)
        return SQLITE_IOERR_READ;
    return rc;
}

// A write of part of a page: read, patch and write back the whole page.
int write_partial(CodecFile* f, const std::uint8_t* in, int n, i64 off) {
    DbState& s = *f->state;
    const std::uint32_t size = known_page_size(f);
    if (size == 0) return SQLITE_IOERR_WRITE;
    std::vector<std::uint8_t> page(size);
    while (n > 0) {
        const i64 index = off / size;
        const auto number = static_cast<std::uint32_t>(index + 1);
        const int within = static_cast<int>(off - index * size);
        const int take = std::min<int>(n, static_cast<int>(size) - within);
        int rc = real_read(f, page.data(), static_cast<int>(size), index * size);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            std::fill(page.begin(), page.end(), 0);
        } else if (rc != SQLITE_OK) {
            return rc;
        } else if (s.reads_encrypted() && !s.codec.decrypt_page(s.codec.read_key, number, page.data(), size)) {
            return SQLITE_IOERR_WRITE;
        }
        std::memcpy(page.data() + within, in, take);
        std::uint8_t* out = s.codec.on_page(page.data(), number, PageCodec::kWriteDb, size);
        if (out == nullptr) return SQLITE_IOERR_WRITE;
        rc = real_write(f, out, static_cast<int>(size), index * size);
        if (rc != SQLITE_OK) return rc;
        in += take;
        off += take;
        n -= take;
    }
    return SQLITE_OK;
}

int db_write(CodecFile* f, const void* buf, int n, i64 off) {
    DbState& s = *f->state;
    if (!s.writes_encrypted()) return real_write(f, buf, n, off);
    if (!PageCodec::is_page_size(static_cast<std::size_t>(n)) || off % n != 0)
        return write_partial(f, static_cast<const std::uint8_t*>(buf), n, off);
    const auto number = static_cast<std::uint32_t>(off / n + 1);
    s.page_size = static_cast<std::uint32_t>(n);
    if (s.replay_valid && s.replay_page == number && s.replay_plain.size() == static_cast<std::size_t>(n) &&
        std::memcmp(s.replay_plain.data(), buf, n) == 0) {
        s.replay_valid = false;
        return real_write(f, s.replay_stored.data(), n, off);
    }
    s.replay_valid = false;
    std::uint8_t* out = s.codec.on_page(static_cast<std::uint8_t*>(const_cast<void*>(buf)), number,
                                        PageCodec::kWriteDb, static_cast<std::size_t>(n));
    if (out == nullptr) return SQLITE_IOERR_WRITE;
    return real_write(f, out, n, off);
}

// ---- rollback journals ----

// The pager journals a page's content from before the transaction, which the database file still
// holds, stored under the read key. Reading those stored bytes back (and checking that they decrypt
// to the page) is much cheaper than encrypting the page again, CBC encryption being serial.
std::uint8_t* stored_copy(DbState& s, const std::uint8_t* page, std::uint32_t number, int n) {
    if (s.file == nullptr || number == 0) return nullptr;
    s.journal_page.resize(static_cast<std::size_t>(n) * 2);
    std::uint8_t* stored = s.journal_page.data();
    std::uint8_t* check = stored + n;
    if (s.file->pMethods->xRead(s.file, stored, n, static_cast<i64>(number - 1) * n) != SQLITE_OK) return nullptr;
    std::memcpy(check, stored, static_cast<std::size_t>(n));
    if (!s.codec.decrypt_page(s.codec.read_key, number, check, static_cast<std::size_t>(n))) return nullptr;
    return std::memcmp(check, page, static_cast<std::size_t>(n)) == 0 ? stored : nullptr;
}

int journal_write(CodecFile* f, const void* buf, int n, i64 off) {
    RecordTracker& t = f->writes;
    const auto* in = static_cast<const std::uint8_t*>(buf);
    if (n == 4) {
        if (off == t.sum_at) {
            t.sum_at = -1;
            std::uint8_t sum[4];
            put_be32(sum, get_be32(in) + t.sum_delta);
            return real_write(f, sum, 4, off);
        }
        t.number_at = off;
        t.number = get_be32(in);
        t.sum_at = -1;
        return real_write(f, buf, n, off);
    }
    const bool record = t.number_at >= 0 && off == t.number_at + 4 && PageCodec::is_page_size(static_cast<std::size_t>(n));
    t.number_at = -1;
    t.sum_at = -1;
    if (!record) return real_write(f, buf, n, off);
    t.sum_at = off + n;
    t.sum_delta = 0;
    DbState* s = f->state.get();
    if (s == nullptr || !s->reads_encrypted()) return real_write(f, buf, n, off);
    std::uint8_t* out = stored_copy(*s, in, t.number, n);
    if (out == nullptr)
        out = s->codec.on_page(const_cast<std::uint8_t*>(in), t.number, PageCodec::kWriteJournal,
                               static_cast<std::size_t>(n));
    if (out == nullptr) return SQLITE_IOERR_WRITE;
    t.sum_delta = journal_sum(out, n) - journal_sum(in, n);
    return real_write(f, out, n, off);
}

int journal_read(CodecFile* f, void* buf, int n, i64 off) {
    RecordTracker& t = f->reads;
    auto* data = static_cast<std::uint8_t*>(buf);
    const int rc = real_read(f, buf, n, off);
    if (n == 4) {
        if (off == t.sum_at) {
            t.sum_at = -1;
            if (rc == SQLITE_OK) put_be32(data, get_be32(data) - t.sum_delta);
            return rc;
        }
        t.sum_at = -1;
        t.number_at = rc == SQLITE_OK ? off : -1;
        t.number = get_be32(data);
        return rc;
    }
    const bool record = t.number_at >= 0 && off == t.number_at + 4 && PageCodec::is_page_size(static_cast<std::size_t>(n));
    t.number_at = -1;
    t.sum_at = -1;
    if (!record || rc != SQLITE_OK) return rc;
    t.sum_at = off + n;
    t.sum_delta = 0;
    DbState* s = f->state.get();
    if (s == nullptr || !s->reads_encrypted()) return rc;
    s->replay_stored.assign(data, data + n);
    const std::uint32_t stored_sum = journal_sum(data, n);
    if (!s->codec.decrypt_page(s->codec.read_key, t.number, data, static_cast<std::size_t>(n)))
        return SQLITE_IOERR_READ;
    t.sum_delta = stored_sum - journal_sum(data, n);
    s->replay_plain.assign(data, data + n);
    s->replay_page = t.number;
    s->replay_valid = true;
    return rc;
}

// ---- rekey ----

struct JournalHandle {
    std::unique_ptr<char[]> memory;
    sqlite3_file* file = nullptr;
    ~JournalHandle() { close(); }
    void close() {
        if (file != nullptr && file->pMethods != nullptr) file->pMethods->xClose(file);
        file = nullptr;
    }
};

int take_lock(sqlite3_file* real, int level) {
    const auto give_up = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        const int rc = real->pMethods->xLock(real, level);
        if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct RekeyFailure {
    int code;
    std::string message;
};

class Rekey {
public:
    Rekey(CodecFile* f, bool to_key, const DatabaseKey& new_key)
        : f_(f), s_(*f->state), to_key_(to_key), new_key_(new_key) {}

    // Rewrites every page under the new key. The file's lock must be EXCLUSIVE.
    RekeyFailure run() {
        i64 file_size = 0;
        int rc = f_->real->pMethods->xFileSize(f_->real, &file_size);
        if (rc != SQLITE_OK) return {rc, "disk I/O error"};
        if (file_size == 0) return {SQLITE_OK, ""};

        std::uint8_t head[100];
        rc = real_read(f_, head, sizeof head, 0);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return {rc, "disk I/O error"};
        size_ = PageCodec::clear_header_page_size(head);
        if (size_ == 0) size_ = s_.page_size;
        if (size_ == 0) return not_a_database();
        page_.resize(size_);
        rc = real_read(f_, page_.data(), static_cast<int>(size_), 0);
        if (rc != SQLITE_OK) return not_a_database();
        if (s_.reads_encrypted() && !s_.codec.decrypt_page(s_.codec.read_key, 1, page_.data(), size_))
            return {SQLITE_IOERR_READ, "disk I/O error"};
        if (std::memcmp(page_.data(), "SQLite format 3", 16) != 0 ||
            PageCodec::clear_header_page_size(page_.data()) != size_)
            return not_a_database();

        original_size_ = file_size;
        pages_ = static_cast<std::uint32_t>((file_size + size_ - 1) / size_);
        pending_page_ = static_cast<std::uint32_t>(kPendingByte / size_ + 1);

        journal_name_ = s_.path + "-journal";
        if (RekeyFailure failure = check_no_hot_journal(); failure.code != SQLITE_OK) return failure;
        if (RekeyFailure failure = write_journal(); failure.code != SQLITE_OK) {
            discard_journal();
            return failure;
        }
        RekeyFailure failure = rewrite_pages();
        if (failure.code == SQLITE_OK) {
            rc = f_->real->pMethods->xSync(f_->real, SQLITE_SYNC_NORMAL);
            if (rc != SQLITE_OK) failure = {rc, "disk I/O error"};
        }
        if (failure.code == SQLITE_OK) {
            journal_.close();
            // Deleting the journal commits the new key.
            rc = g_base->xDelete(g_base, journal_name_.c_str(), 1);
            if (rc == SQLITE_OK) return {SQLITE_OK, ""};
            failure = {rc, "disk I/O error"};
            if (open_journal(SQLITE_OPEN_READWRITE) != SQLITE_OK) return failure;  // left hot: rolled back on next open
        }
        roll_back();
        return failure;
    }

private:
    static RekeyFailure not_a_database() { return {SQLITE_NOTADB, "file is not a database"}; }

    int open_journal(int flags) {
        journal_.close();
        journal_.memory.reset(new char[g_base->szOsFile]);
        std::memset(journal_.memory.get(), 0, g_base->szOsFile);
        auto* file = reinterpret_cast<sqlite3_file*>(journal_.memory.get());
        int out_flags = 0;
        const int rc = g_base->xOpen(g_base, journal_name_.c_str(), file, flags | SQLITE_OPEN_MAIN_JOURNAL, &out_flags);
        journal_.file = file;
        return rc;
    }

    RekeyFailure check_no_hot_journal() {
        int exists = 0;
        int rc = g_base->xAccess(g_base, journal_name_.c_str(), SQLITE_ACCESS_EXISTS, &exists);
        if (rc != SQLITE_OK) return {rc, "disk I/O error"};
        if (!exists) return {SQLITE_OK, ""};
        rc = open_journal(SQLITE_OPEN_READONLY);
        if (rc != SQLITE_OK) return {rc, "unable to open the journal"};
        i64 size = 0;
        std::uint8_t first = 0;
        journal_.file->pMethods->xFileSize(journal_.file, &size);
        if (size > 0) journal_.file->pMethods->xRead(journal_.file, &first, 1, 0);
        journal_.close();
        if (size > 0 && first != 0)
            return {SQLITE_BUSY, "the database has an unfinished transaction to roll back first"};
        return {SQLITE_OK, ""};
    }

    // The journal holds every page as stored, in SQLite's format, so that a crash before the end is
    // undone by SQLite itself when the file is next opened under the old key.
    RekeyFailure write_journal() {
        int rc = open_journal(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (rc != SQLITE_OK) return {rc, "unable to open the journal"};
        sqlite3_file* j = journal_.file;
        rc = j->pMethods->xTruncate(j, 0);
        if (rc != SQLITE_OK) return {rc, "disk I/O error"};

        int sector = 512;
        if ((f_->real->pMethods->xDeviceCharacteristics(f_->real) & SQLITE_IOCAP_POWERSAFE_OVERWRITE) == 0) {
            sector = f_->real->pMethods->xSectorSize(f_->real);
            sector = sector < 32 ? 512 : std::min(sector, 65536);
        }
        header_size_ = sector;
        sqlite3_randomness(sizeof nonce_, &nonce_);
        records_ = pages_ - (pending_page_ <= pages_ ? 1 : 0);

        std::vector<std::uint8_t> header(static_cast<std::size_t>(sector), 0);
        std::memcpy(header.data(), kJournalMagic, 8);
        put_be32(header.data() + 8, records_);
        put_be32(header.data() + 12, nonce_);
        put_be32(header.data() + 16, pages_);
        put_be32(header.data() + 20, static_cast<std::uint32_t>(sector));
        put_be32(header.data() + 24, size_);
        rc = j->pMethods->xWrite(j, header.data(), sector, 0);
        if (rc != SQLITE_OK) return {rc, "disk I/O error"};

        std::vector<std::uint8_t> record(size_ + 8);
        i64 at = sector;
        for (std::uint32_t number = 1; number <= pages_; ++number) {
            if (number == pending_page_) continue;
            put_be32(record.data(), number);
            rc = real_read(f_, record.data() + 4, static_cast<int>(size_), page_offset(number));
            if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return {rc, "disk I/O error"};
            put_be32(record.data() + 4 + size_, nonce_ + journal_sum(record.data() + 4, static_cast<int>(size_)));
            rc = j->pMethods->xWrite(j, record.data(), static_cast<int>(record.size()), at);
            if (rc != SQLITE_OK) return {rc, "disk I/O error"};
            at += static_cast<i64>(record.size());
        }
        rc = j->pMethods->xSync(j, SQLITE_SYNC_NORMAL);
        if (rc != SQLITE_OK) return {rc, "disk I/O error"};
        return {SQLITE_OK, ""};
    }

    RekeyFailure rewrite_pages() {
        PageCodec& codec = s_.codec;
        for (std::uint32_t number = 1; number <= pages_; ++number) {
            if (number == pending_page_) continue;
            int rc = real_read(f_, page_.data(), static_cast<int>(size_), page_offset(number));
            if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return {rc, "disk I/O error"};
            if (s_.reads_encrypted() && !codec.decrypt_page(codec.read_key, number, page_.data(), size_))
                return {SQLITE_IOERR_READ, "disk I/O error"};
            if (number == 1) bump_change_counter();
            if (to_key_ && !codec.encrypt_page(new_key_, number, page_.data(), size_))
                return {SQLITE_IOERR_WRITE, "disk I/O error"};
            rc = real_write(f_, page_.data(), static_cast<int>(size_), page_offset(number));
            if (rc != SQLITE_OK) return {rc, "disk I/O error"};
        }
        return {SQLITE_OK, ""};
    }

    // As a commit does, so that other connections drop their caches.
    void bump_change_counter() {
        std::uint8_t* p = page_.data();
        const std::uint32_t counter = get_be32(p + 24) + 1;
        put_be32(p + 24, counter);
        put_be32(p + 92, counter);
        put_be32(p + 96, SQLITE_VERSION_NUMBER);
    }

    // Puts the stored pages back from the journal; if that fails the journal stays for SQLite.
    void roll_back() {
        sqlite3_file* j = journal_.file;
        if (j == nullptr) return;
        std::vector<std::uint8_t> record(size_ + 8);
        i64 at = header_size_;
        bool ok = true;
        for (std::uint32_t i = 0; i < records_ && ok; ++i) {
            ok = j->pMethods->xRead(j, record.data(), static_cast<int>(record.size()), at) == SQLITE_OK &&
                 real_write(f_, record.data() + 4, static_cast<int>(size_), page_offset(get_be32(record.data()))) ==
                     SQLITE_OK;
            at += static_cast<i64>(record.size());
        }
        ok = ok && f_->real->pMethods->xTruncate(f_->real, original_size_) == SQLITE_OK &&
             f_->real->pMethods->xSync(f_->real, SQLITE_SYNC_NORMAL) == SQLITE_OK;
        journal_.close();
        if (ok) g_base->xDelete(g_base, journal_name_.c_str(), 1);
    }

    void discard_journal() {
        if (journal_.file == nullptr) return;
        journal_.close();
        g_base->xDelete(g_base, journal_name_.c_str(), 1);
    }

    i64 page_offset(std::uint32_t number) const { return static_cast<i64>(number - 1) * size_; }

    CodecFile* f_;
    DbState& s_;
    bool to_key_;
    DatabaseKey new_key_;
    std::uint32_t size_ = 0;
    i64 original_size_ = 0;
    std::uint32_t pages_ = 0;
    std::uint32_t pending_page_ = 0;
    std::uint32_t records_ = 0;
    std::uint32_t nonce_ = 0;
    int header_size_ = 512;
    std::string journal_name_;
    JournalHandle journal_;
    std::vector<std::uint8_t> page_;
};

RekeyFailure rekey(CodecFile* f, const char* key, int length) {
    DbState& s = *f->state;
    const bool to_key = key != nullptr && length > 0;
    if (!to_key && !s.codec.encrypted) return {SQLITE_OK, ""};
    if (s.lock >= SQLITE_LOCK_RESERVED) return {SQLITE_ERROR, "cannot change the key inside a write transaction"};
    const DatabaseKey new_key = to_key ? PageCodec::derive_key(key, length) : DatabaseKey{};

    sqlite3_file* real = f->real;
    const int prior = s.lock;
    int rc = SQLITE_OK;
    if (prior < SQLITE_LOCK_SHARED) rc = take_lock(real, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK) rc = take_lock(real, SQLITE_LOCK_RESERVED);
    if (rc == SQLITE_OK) rc = take_lock(real, SQLITE_LOCK_EXCLUSIVE);
    RekeyFailure result{rc, "database is locked"};
    if (rc == SQLITE_OK) result = Rekey(f, to_key, new_key).run();
    real->pMethods->xUnlock(real, prior >= SQLITE_LOCK_SHARED ? SQLITE_LOCK_SHARED : SQLITE_LOCK_NONE);
    if (result.code != SQLITE_OK) return result;

    s.replay_valid = false;
    if (to_key) {
        s.codec.encrypted = true;
        s.codec.has_read_key = true;
        s.codec.has_write_key = true;
        s.codec.read_key = new_key;
        s.codec.write_key = new_key;
    } else {
        s.codec.clear();
    }
    return result;
}

// ---- connection bookkeeping ----

// The first database file a connection announces is its main one; the later ones are attached and
// take the main database's keys unless they have their own.
void on_connection(CodecFile* f, sqlite3* db) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.main_of.find(db);
    std::shared_ptr<DbState> main = it == r.main_of.end() ? nullptr : it->second.lock();
    f->state->db = db;
    if (main == nullptr) {
        // SQLite names a connection's main database by its pager's own name pointer, already while
        // opening it; a file attached to a main database that is not a file (":memory:") is not main.
        const char* main_name = sqlite3_db_filename(db, "main");
        if (main_name == nullptr || main_name == f->state->name) r.main_of[db] = f->state;
        return;
    }
    if (main != f->state && main->codec.encrypted && !f->state->codec.encrypted) f->state->codec.copy_from(main->codec);
}

int db_file_control(CodecFile* f, int op, void* arg) {
    if (op == SQLITE_FCNTL_PRAGMA) {
        auto** az = static_cast<char**>(arg);
        const char* name = az[1];
        const char* value = az[2];
        if (sqlite3_stricmp(name, "key") == 0) {
            if (value != nullptr && value[0] != 0) {
                f->state->codec.set_key(value, static_cast<int>(std::strlen(value)));
                f->state->replay_valid = false;
            }
            return SQLITE_OK;
        }
        if (sqlite3_stricmp(name, "rekey") == 0) {
            if (value == nullptr) return SQLITE_OK;
            RekeyFailure result = rekey(f, value, static_cast<int>(std::strlen(value)));
            if (result.code != SQLITE_OK) az[0] = sqlite3_mprintf("%s", result.message.c_str());
            return result.code;
        }
    } else if (op == SQLITE_FCNTL_PDB && arg != nullptr) {
        on_connection(f, *static_cast<sqlite3**>(arg));
    }
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

// ---- io methods ----

int x_close(sqlite3_file* file) {
    CodecFile* f = as_codec(file);
    int rc = SQLITE_OK;
    if (f->real->pMethods != nullptr) rc = f->real->pMethods->xClose(f->real);
    if (f->kind == Kind::Database && f->state != nullptr) {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        auto by_name = r.by_name.find(f->state->name);
        if (by_name != r.by_name.end() && by_name->second.lock() == f->state) r.by_name.erase(by_name);
        auto main = r.main_of.find(f->state->db);
        if (main != r.main_of.end() && main->second.lock() == f->state) r.main_of.erase(main);
    }
    f->~CodecFile();
    return rc;
}

int x_read(sqlite3_file* file, void* buf, int n, i64 off) {
    CodecFile* f = as_codec(file);
    return f->kind == Kind::Database ? db_read(f, buf, n, off) : journal_read(f, buf, n, off);
}

int x_write(sqlite3_file* file, const void* buf, int n, i64 off) {
    CodecFile* f = as_codec(file);
    return f->kind == Kind::Database ? db_write(f, buf, n, off) : journal_write(f, buf, n, off);
}

int x_truncate(sqlite3_file* file, i64 size) {
    CodecFile* f = as_codec(file);
    f->writes = RecordTracker{};
    f->reads = RecordTracker{};
    return f->real->pMethods->xTruncate(f->real, size);
}

int x_sync(sqlite3_file* file, int flags) {
    CodecFile* f = as_codec(file);
    return f->real->pMethods->xSync(f->real, flags);
}

int x_file_size(sqlite3_file* file, i64* size) {
    CodecFile* f = as_codec(file);
    return f->real->pMethods->xFileSize(f->real, size);
}

int x_lock(sqlite3_file* file, int level) {
    CodecFile* f = as_codec(file);
    const int rc = f->real->pMethods->xLock(f->real, level);
    if (rc == SQLITE_OK && f->kind == Kind::Database) f->state->lock = level;
    return rc;
}

int x_unlock(sqlite3_file* file, int level) {
    CodecFile* f = as_codec(file);
    const int rc = f->real->pMethods->xUnlock(f->real, level);
    if (rc == SQLITE_OK && f->kind == Kind::Database) f->state->lock = level;
    return rc;
}

int x_check_reserved_lock(sqlite3_file* file, int* out) {
    CodecFile* f = as_codec(file);
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
    CodecFile* f = as_codec(file);
    if (f->kind == Kind::Database) return db_file_control(f, op, arg);
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) {
    CodecFile* f = as_codec(file);
    return f->real->pMethods->xSectorSize(f->real);
}

int x_device_characteristics(sqlite3_file* file) {
    CodecFile* f = as_codec(file);
    // Atomic writes would let SQLite keep the journal in memory and spill it in pieces that are not
    // whole records, which the journal transform relies on.
    constexpr int kAtomic = SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K |
                            SQLITE_IOCAP_ATOMIC2K | SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K |
                            SQLITE_IOCAP_ATOMIC16K | SQLITE_IOCAP_ATOMIC32K | SQLITE_IOCAP_ATOMIC64K |
                            SQLITE_IOCAP_BATCH_ATOMIC;
    return f->real->pMethods->xDeviceCharacteristics(f->real) & ~kAtomic;
}

// Version 1: no shared memory (so no WAL) and no memory-mapped pages.
const sqlite3_io_methods kIoMethods = {
    1,           x_close,         x_read,      x_write,        x_truncate,
    x_sync,      x_file_size,     x_lock,      x_unlock,       x_check_reserved_lock,
    x_file_control, x_sector_size, x_device_characteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::shared_ptr<DbState> owner_of(const char* name) {
    if (name == nullptr) return nullptr;
    const char* db_name = sqlite3_filename_database(name);
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.by_name.find(db_name);
    return it == r.by_name.end() ? nullptr : it->second.lock();
}

int x_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    const bool database = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr;
    const bool journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && name != nullptr;
    if (!database && !journal) {
        if ((flags & SQLITE_OPEN_WAL) != 0) {
            // A write-ahead log would hold pages in clear.
            std::shared_ptr<DbState> owner = owner_of(name);
            if (owner != nullptr && owner->codec.encrypted) {
                file->pMethods = nullptr;
                return SQLITE_CANTOPEN;
            }
        }
        // Other files (temporary ones, write-ahead logs of plain files) go straight to the default VFS.
        return g_base->xOpen(g_base, name, file, flags, out_flags);
    }

    auto* f = new (file) CodecFile;
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + round8(sizeof(CodecFile)));
    f->real->pMethods = nullptr;
    f->kind = database ? Kind::Database : Kind::Journal;
    if (database) {
        f->state = std::make_shared<DbState>();
        f->state->name = name;
        f->state->path = name;
        f->state->file = f->real;
    } else {
        f->state = owner_of(name);
    }
    const int rc = g_base->xOpen(g_base, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK) {
        if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
        f->~CodecFile();
        file->pMethods = nullptr;
        return rc;
    }
    if (database) {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.by_name[name] = f->state;
    }
    f->base.pMethods = &kIoMethods;
    return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_base->xDelete(g_base, name, sync_dir); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_base->xFullPathname(g_base, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void x_dl_close(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int x_sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int x_current_time(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) {
    return g_base->xGetLastError != nullptr ? g_base->xGetLastError(g_base, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }
int x_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return g_base->xSetSystemCall(g_base, name, call);
}
sqlite3_syscall_ptr x_get_system_call(sqlite3_vfs*, const char* name) { return g_base->xGetSystemCall(g_base, name); }
const char* x_next_system_call(sqlite3_vfs*, const char* name) { return g_base->xNextSystemCall(g_base, name); }

// Version 3 of the table; install_once fills the sizes from the base and drops the methods its
// version lacks.
constexpr sqlite3_vfs kCodecVfsMethods = {
    .iVersion = 3, .szOsFile = 0, .mxPathname = 0, .pNext = nullptr, .zName = kVfsName,
    .pAppData = nullptr,
    .xOpen = x_open, .xDelete = x_delete, .xAccess = x_access, .xFullPathname = x_full_pathname,
    .xDlOpen = x_dl_open, .xDlError = x_dl_error, .xDlSym = x_dl_sym, .xDlClose = x_dl_close,
    .xRandomness = x_randomness, .xSleep = x_sleep, .xCurrentTime = x_current_time,
    .xGetLastError = x_get_last_error, .xCurrentTimeInt64 = x_current_time_int64,
    .xSetSystemCall = x_set_system_call, .xGetSystemCall = x_get_system_call,
    .xNextSystemCall = x_next_system_call};

void install_once() {
    sqlite3_initialize();
    g_base = sqlite3_vfs_find(nullptr);
    if (g_base == nullptr) return;
    g_vfs = kCodecVfsMethods;
    g_vfs.iVersion = std::min(g_base->iVersion, 3);
    g_vfs.szOsFile = round8(sizeof(CodecFile)) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    if (g_vfs.iVersion < 2) g_vfs.xCurrentTimeInt64 = nullptr;
    if (g_vfs.iVersion < 3) {
        g_vfs.xSetSystemCall = nullptr;
        g_vfs.xGetSystemCall = nullptr;
        g_vfs.xNextSystemCall = nullptr;
    }
    sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

void install_page_codec() {
    static std::once_flag once;
    std::call_once(once, install_once);
}

}  // namespace kesto::storage
