/*
 * Runs one read-only SQLite statement at a time and prepares the texts such statements need. A
 * reader takes the connection's mutex, compiles and checks its statement in the constructor, and
 * is then used in a fixed order: bind, next() until it is false, column reads while a row is
 * current. Nothing resets the statement, so a reader serves one pass. For page-written SQL a
 * progress handler compares the clock with the deadline and leaves a flag by which next() tells
 * its own interruption from other errors.
 */
#include "accounts/bill_sql.h"

#include <sqlite3.h>

#include <atomic>
#include <vector>

namespace kesto::accounts {

namespace {

// Atomic because any thread may change it; a reader copies it once, so a new value affects only
// readers built later.
std::atomic<int64_t> page_budget_ms{2000};
// SQLite calls the handler every this many virtual-machine steps: often enough to stop well
// within a millisecond, rarely enough to cost nothing measurable.
constexpr int kStepsPerCheck = 1000;

// Judges the text after the first statement: "select 1; " passes, while a second statement or even
// a trailing SQL comment does not. Null counts as blank.
bool only_blanks(const char* text) {
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

}  // namespace

std::chrono::milliseconds BillReader::page_time_budget() {
    return std::chrono::milliseconds(page_budget_ms.load());
}

void BillReader::set_page_time_budget(std::chrono::milliseconds budget) {
    page_budget_ms.store(budget.count());
}

// SQLite takes a plain function pointer, so the reader arrives as the user pointer; its address
// must stay fixed, which the deleted copy operations help to keep.
int BillReader::on_progress(void* reader) {
    auto* self = static_cast<BillReader*>(reader);
    if (std::chrono::steady_clock::now() < self->deadline_) return 0;
    self->timed_out_ = true;
    return 1;  // SQLite stops the statement with SQLITE_INTERRUPT
}

BillReader::BillReader(SQLiteDB& db, const std::string& sql, Source source)
    : db_(db), lock_(db.lock()) {
    db_.require_open();
    if (source == Source::kPage) {
        // The connection's mutex is held for the reader's whole life, so the handler is ours
        // alone until the destructor removes it.
        budgeted_ = true;
        budget_ = page_time_budget();
        deadline_ = std::chrono::steady_clock::now() + budget_;
        sqlite3_progress_handler(db_.handle(), kStepsPerCheck, &BillReader::on_progress, this);
    }
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_.handle(), sql.c_str(), static_cast<int>(sql.size()),
                                &statement_, &tail);
    if (rc != SQLITE_OK) {
        // Copied before the cleanup, since later SQLite calls may overwrite the connection's
        // message. The cleanup is done here because a constructor that throws never reaches its
        // destructor.
        std::string text = sqlite3_errmsg(db_.handle());
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (budgeted_) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
        throw SQLiteException(rc, text);
    }
    const char* refusal = nullptr;
    // Empty or comment-only text compiles with SQLITE_OK yet yields no statement, so this is
    // tested first.
    if (!statement_) refusal = "no statement to run";
    else if (!only_blanks(tail)) refusal = "only one statement may be run";
    else if (!sqlite3_stmt_readonly(statement_)) refusal = "the statement would write";
    if (refusal) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (budgeted_) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
        throw SQLiteException(SQLITE_ERROR, refusal);
    }
    columns_ = sqlite3_column_count(statement_);
}

// The body runs before lock_ is released, so the handler is gone before another thread can use the
// connection.
BillReader::~BillReader() {
    if (statement_) sqlite3_finalize(statement_);
    if (budgeted_) sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr);
}

void BillReader::bind(int index, const SQLiteValue& value) {
    int rc = SQLITE_OK;
    switch (value.kind()) {
    case SQLiteValue::Kind::Null: rc = sqlite3_bind_null(statement_, index); break;
    case SQLiteValue::Kind::Integer: rc = sqlite3_bind_int64(statement_, index, value.integer()); break;
    case SQLiteValue::Kind::Real: rc = sqlite3_bind_double(statement_, index, value.real()); break;
    case SQLiteValue::Kind::Text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` need not outlive the call.
        // Positions count from 1.
        rc = sqlite3_bind_text(statement_, index, value.text().data(),
                               static_cast<int>(value.text().size()), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) throw SQLiteException(rc, sqlite3_errmsg(db_.handle()));
}

void BillReader::bind(const std::string& name, const SQLiteValue& value) {
    int index = sqlite3_bind_parameter_index(statement_, name.c_str());
    if (index > 0) bind(index, value);
}

// Stop at the first false: stepping a finished statement again would start it over.
bool BillReader::next() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    if (timed_out_ && rc == SQLITE_INTERRUPT) throw BillDBException::interrupted(budget_);
    throw SQLiteException(rc, sqlite3_errmsg(db_.handle()));
}

void BillReader::check_column(int column) const {
    if (column < 0 || column >= columns_)
        throw SQLiteException(SQLiteException::kWrapperError, "Invalid field index requested");
}

// Ask this before text() or a number read, as SQLite leaves the column type undefined after a
// conversion.
bool BillReader::is_null(int column) const {
    check_column(column);
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// NULL and an empty text both come back empty; a text ends at its first zero byte.
std::string BillReader::text(int column) const {
    check_column(column);
    const unsigned char* t = sqlite3_column_text(statement_, column);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Keeps the low 32 bits of a larger value, so 4294967296 reads as 0; amounts need int64().
int32_t BillReader::int32(int column) const {
    check_column(column);
    return sqlite3_column_int(statement_, column);
}

int64_t BillReader::int64(int column) const {
    check_column(column);
    return sqlite3_column_int64(statement_, column);
}

// For "a','b" the separator is found at 1 and the next search starts at 4, giving "a" and "b".
// Neighbouring separators give an empty day, and the list has at least one element.
std::vector<std::string> split_days(const std::string& days) {
    static const std::string kSeparator = "','";
    std::vector<std::string> list;
    size_t start = 0;
    for (;;) {
        size_t at = days.find(kSeparator, start);
        if (at == std::string::npos) {
            list.push_back(days.substr(start));
            return list;
        }
        list.push_back(days.substr(start, at - start));
        start = at + kSeparator.size();
    }
}

std::string json_text_array(const std::vector<std::string>& texts) {
    static const char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (const std::string& text : texts) {
        // Even an empty text adds two quotes, so a size above 1 means that an element precedes
        // this one.
        if (json.size() > 1) json += ",";
        json += '"';
        for (char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (u < 0x20) {
                json += "\\u00";
                json += kHex[u >> 4];
                json += kHex[u & 15];
            } else {
                json += c;  // other bytes as they are: SQLite reads them back unchanged
            }
        }
        json += '"';
    }
    return json + "]";
}

// Fills only the first slot and does not search the inserted text; a statement without a slot is
// returned unchanged. The condition goes in as SQL, with no quoting.
std::string with_condition(std::string_view statement, std::string_view condition) {
    static constexpr std::string_view kSlot = "{condition}";
    std::string text(statement);
    const size_t at = text.find(kSlot);
    if (at != std::string::npos) text.replace(at, kSlot.size(), condition);
    return text;
}

}  // namespace kesto::accounts
