// The one reader of the files the program reads back for itself, for links in their place: a link
// to a regular file of the user's within the bound is read like the file; a link to anything else
// is set aside itself, what it names untouched. What is set aside before anyone listens is said
// once a listener comes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/damaged_file.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::write_file;

struct Notice {
    std::string path, copy, reason;
};
std::vector<Notice> g_notices;

void Record(const std::string& path, const std::string& copy, const std::string& reason) {
    g_notices.push_back({path, copy, reason});
}

mode_t KindAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class SettingsReaderTest : public ::testing::Test {
protected:
    SettingsReaderTest() {
        platform::SetDamagedFileReporter(&Record);
        g_notices.clear();
    }
    ~SettingsReaderTest() override { platform::SetDamagedFileReporter(nullptr); }

    kesto::test::TempDir dir_;
};

TEST_F(SettingsReaderTest, ALinkIsReadLikeTheFileOnlyWhenItNamesARegularFileOfTheUsersWithinTheBound) {
    constexpr size_t kBound = 64;
    const fs::path own = dir_ / "dotfiles" / "settings.json";
    const fs::path others = dir_ / "another-user" / "settings.json";
    const fs::path large = dir_ / "dotfiles" / "large.json";
    const fs::path pipe = dir_ / "dotfiles" / "pipe";
    write_file(own, R"({"mine":1})");
    write_file(others, R"({"theirs":1})");
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0) << std::strerror(errno);
    write_file(large, std::string(kBound + 1, 'x'));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    const struct {
        const char* name;
        fs::path target;
        bool read;
    } cases[] = {
        {"a regular file of the user's", own, true},
        {"another user's file", others, false},
        {"a file beyond the bound", large, false},
        {"a pipe", pipe, false},
        {"a device", "/dev/zero", false},
        {"a folder", dir_ / "folder", false},
        {"nothing", dir_ / "gone", false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / ("file" + std::to_string(++serial) + ".json");
        fs::create_symlink(c.target, path);
        g_notices.clear();
        std::string text, reason;
        const bool read = platform::ReadSettingsText(path.string(), text, reason, kBound);
        EXPECT_EQ(read, c.read) << reason;
        if (c.read) {
            EXPECT_EQ(text, read_file(c.target));
            EXPECT_EQ(KindAt(path), S_IFLNK) << "the link itself was touched";
            EXPECT_TRUE(g_notices.empty());
            continue;
        }
        // Set aside as a missing file is answered: the link itself, once, by name and why.
        EXPECT_EQ(reason, "");
        EXPECT_EQ(KindAt(path), 0u);
        EXPECT_EQ(KindAt(path.string() + ".bad"), S_IFLNK);
        EXPECT_EQ(fs::read_symlink(path.string() + ".bad"), c.target);
        ASSERT_EQ(g_notices.size(), 1u);
        EXPECT_EQ(g_notices[0].path, path.string());
        EXPECT_EQ(g_notices[0].copy, path.string() + ".bad");
        EXPECT_NE(g_notices[0].reason.find("symbolic link"), std::string::npos) << g_notices[0].reason;
    }
    // What the links named stays as it was.
    EXPECT_EQ(read_file(own), R"({"mine":1})");
    EXPECT_EQ(read_file(others), R"({"theirs":1})");
    EXPECT_EQ(KindAt(pipe), S_IFIFO);
    EXPECT_EQ(read_file(large), std::string(kBound + 1, 'x'));
}

// A file set aside before the process log listens (a start reads its settings early) is said
// when the log comes, once, with its name and why.
TEST_F(SettingsReaderTest, WhatIsSetAsideBeforeAnyoneListensIsSaidWhenAListenerComes) {
    platform::SetDamagedFileReporter(nullptr);
    platform::ForgetUnreportedFilesForTesting();
    const fs::path pipe = dir_ / "gen_cfg.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string text, reason;
    EXPECT_FALSE(platform::ReadSettingsText(pipe.string(), text, reason));
    EXPECT_EQ(KindAt(pipe.string() + ".bad"), S_IFIFO);
    EXPECT_TRUE(g_notices.empty());

    platform::SetDamagedFileReporter(&Record);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].path, pipe.string());
    EXPECT_EQ(g_notices[0].copy, pipe.string() + ".bad");
    EXPECT_EQ(g_notices[0].reason, "not a regular file");
    platform::SetDamagedFileReporter(&Record);
    EXPECT_EQ(g_notices.size(), 1u) << "said twice";
}

}  // namespace
