// Making a store's file: a creation that fails takes away only the file it made itself.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/logger.h"
#include "storage/sqlite_db.h"
#include "storage/store_file.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A creation that fails (a full disk, say) leaves no half-made file of its own for the next build
// to trip over, and never removes a file someone else put at the path: one there before the
// creation, or one moved into place while it ran (a copy of a data move).
TEST(StoreFileTest, AFailedCreationRemovesOnlyTheFileItMade) {
    const struct {
        const char* name;
        const char* before;  // the file's bytes before the creation; null: no file
        std::function<void(const fs::path& path)> during;
        bool stays;
    } cases[] = {
        {"nothing there", nullptr, [](const fs::path&) {}, false},
        {"a file there already", "copied bytes", [](const fs::path&) {}, true},
        {"a file moved into place during the creation", nullptr,
         [](const fs::path& path) {
             kesto::test::write_file(path.string() + ".part", "copied bytes");
             fs::rename(path.string() + ".part", path);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kesto::test::TempDir dir;
        const fs::path path = dir / "u_todo.db";
        if (c.before) kesto::test::write_file(path, c.before);
        SQLiteDB db;
        EXPECT_THROW(create_new_store_file(db, path.string(),
                                           [&] {
                                               db.open(path.string());
                                               c.during(path);
                                               throw SQLiteException(SQLITE_FULL, "database or disk is full");
                                           }),
                     SQLiteException);
        EXPECT_FALSE(db.is_open());
        EXPECT_EQ(fs::exists(path), c.stays);
        if (c.stays) {
            EXPECT_EQ(kesto::test::read_file(path), "copied bytes");
        }
    }
}

// A file damaged again after it was made anew is kept beside the first damaged copy, never over
// it: the first may hold the only copy of the user's rows.
TEST(StoreFileTest, ADamagedFileNeverReplacesAnEarlierDamagedCopy) {
    kesto::test::TempDir dir;
    const fs::path path = dir / "u_note.db";
    const std::string kept[] = {"first damage", "second damage", "third damage"};
    for (const std::string& bytes : kept) {
        kesto::test::write_file(path, bytes);
        kesto::test::write_file(path.string() + "-journal", bytes + " journal");
        ASSERT_TRUE(set_aside_damaged_store_file(path.string(), "file is not a database", LOG_LEVEL_WARN, "test"));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(path.string() + "-journal"));
    }
    const std::string names[] = {".bad", ".bad.1", ".bad.2"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kesto::test::read_file(path.string() + names[i]), kept[i]);
        EXPECT_EQ(kesto::test::read_file(path.string() + names[i] + "-journal"), kept[i] + " journal");
    }
}

// What stays of earlier copies (a journal whose copy the user removed) and anything at a copy's
// name (a link to a file of the user's) is never moved over or removed: the copy takes a name
// whose journals' names are free too.
TEST(StoreFileTest, ACopyGoesOverNothingThatIsThere) {
    kesto::test::TempDir dir;
    const fs::path path = dir / "u_note.db";
    const fs::path users = dir / "elsewhere.db";
    kesto::test::write_file(users, "the user's");
    kesto::test::write_file(path.string() + ".bad-journal", "an earlier copy's journal");
    fs::create_symlink(users, path.string() + ".bad.1");
    kesto::test::write_file(path, "damaged");
    kesto::test::write_file(path.string() + "-journal", "damaged journal");

    ASSERT_TRUE(set_aside_damaged_store_file(path.string(), "file is not a database", LOG_LEVEL_WARN, "test"));

    EXPECT_EQ(kesto::test::read_file(path.string() + ".bad-journal"), "an earlier copy's journal");
    EXPECT_EQ(fs::read_symlink(path.string() + ".bad.1"), users);
    EXPECT_EQ(kesto::test::read_file(users), "the user's");
    EXPECT_EQ(kesto::test::read_file(path.string() + ".bad.2"), "damaged");
    EXPECT_EQ(kesto::test::read_file(path.string() + ".bad.2-journal"), "damaged journal");
    EXPECT_FALSE(fs::exists(path.string() + ".bad"));
}

}  // namespace
