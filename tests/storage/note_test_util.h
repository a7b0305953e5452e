#pragma once
// Helpers of the notes database and note-tree tests: a fresh user data folder per test, the
// process log captured into a file of that folder, records to insert, and raw row reads.

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/logger.h"
#include "storage/note_db.h"
#include "storage/record_note.h"
#include "tests/support/test_env.h"

namespace notes_test {

inline int64_t now_s() { return DateTime::now().to_time_t(); }

// Sends the process log to a new file and reads it back.
class LogCapture {
public:
    explicit LogCapture(std::string path) : path_(std::move(path)) {
        Logger::instance().reset_for_testing();
        Logger::instance().setLogFileName(path_);
    }
    ~LogCapture() { Logger::instance().reset_for_testing(); }

    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Records (lines) containing `needle`.
    int count(const std::string& needle) const {
        std::string all = text();
        int n = 0;
        for (size_t at = all.find(needle); at != std::string::npos;
             at = all.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    }

private:
    std::string path_;
};

// A user data folder of its own, set as the setting before any store is built.
class NotesFixture : public ::testing::Test {
protected:
    NotesFixture() : log_((dir_ / "commonlog.txt").string()) {
        AppConfig::instance().set_user_data_dir(dir_.str());
    }

    std::string root() const { return dir_.str(); }

    kesto::test::TempDir dir_;
    LogCapture log_;
};

inline Kesto::FileObject make_note(const std::string& id, const std::string& parent,
                                   const std::string& title = "title") {
    Kesto::FileObject n;
    n.id = id;
    n.title = title;
    n.usn = 0;
    n.parent_id = parent;
    n.del_parent_id = "";
    n.check_sum = "";
    n.create_time = 1600000000;
    n.modify_time = 1600000000;
    n.content = "content of " + id;
    return n;
}

inline Kesto::NoteBookObject make_book(const std::string& id, const std::string& name,
                                       const std::string& parent = Kesto::LOGIC_ROOT_ID) {
    Kesto::NoteBookObject b;
    b.id = id;
    b.name = name;
    b.parent_id = parent;
    b.create_time = 1600000000;
    b.modify_time = 1600000000;
    return b;
}

// One column of one row as text ("<null>" for NULL, "<none>" without a row).
inline std::string cell(Kesto::DataBase& db, const std::string& sql,
                        const SQLiteValues& values = {}) {
    SQLiteQuery q = db.connection().query(sql, values);
    if (q.at_end()) return "<none>";
    if (q.is_null(0)) return "<null>";
    return q.text_value(0);
}

inline int64_t note_int(Kesto::DataBase& db, const std::string& id, const std::string& column) {
    SQLiteQuery q =
        db.connection().query("SELECT " + column + " FROM note WHERE note_id=?", {id});
    return q.at_end() ? -999 : q.int64_value(0);
}

inline std::string note_text(Kesto::DataBase& db, const std::string& id,
                             const std::string& column) {
    return cell(db, "SELECT " + column + " FROM note WHERE note_id=?", {id});
}

inline int64_t book_int(Kesto::DataBase& db, const std::string& id, const std::string& column) {
    SQLiteQuery q =
        db.connection().query("SELECT " + column + " FROM note_book WHERE book_id=?", {id});
    return q.at_end() ? -999 : q.int64_value(0);
}

// The checksum the stored note should carry now.
inline std::string expected_checksum(Kesto::DataBase& db, const std::string& id) {
    Kesto::FileObject n;
    if (!db.get_note(id, n)) return "<none>";
    return Kesto::note_checksum_local(n);
}

}  // namespace notes_test
