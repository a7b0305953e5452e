/*
 * Checks that storing a command under the current user's Run key in the default registry store
 * writes a desktop entry file, and that deleting the value removes it. The fixture clears both the
 * entry and the `kesto` value around each test, because both outlive a single test. Expectations
 * read the entry back from disk, so they see what a desktop session would see. Other cases call
 * the entry writer, the remover and the two text conversions directly. XDG_CONFIG_HOME and TMPDIR
 * must be set, since their values go straight into strings and paths.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry_store.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryStore;

namespace {

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no characters, so a missing entry reads as "".
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of `key` in the entry file, "" when absent.
std::string EntryValue(const std::string& key) {
    std::istringstream in(ReadAll(platform::AutostartEntryPath()));
    std::string line;
    while (std::getline(in, line)) {
        // Matching at position 0 with the "=" included keeps a longer key that merely starts with
        // `key` from matching. The first hit wins, and a key with an empty value looks the same as
        // an absent one.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

platform::RegistryValue Text(const std::string& text) {
    platform::RegistryValue value;
    value.text = text;
    return value;
}

class AutostartTest : public testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    void clean() {
        // Neither removal minds a missing target: fs::remove just returns false, and the result of
        // DeleteValue is ignored.
        fs::remove(platform::AutostartEntryPath());
        RegistryStore::Default().DeleteValue(RegistryRoot::kCurrentUser, kRunKey, "kesto");
    }
};

}  // namespace

TEST_F(AutostartTest, EntryLivesInTheConfigFoldersAutostartFolder) {
    EXPECT_EQ(platform::AutostartEntryPath(),
              std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/kesto.desktop");
}

TEST_F(AutostartTest, SplitCommandLine) {
    // Quotes keep the blank in `/opt/my apps/kesto` within one argument and are dropped from the
    // result. An empty pair still counts as an argument, while an empty line gives none.
    const struct {
        std::string line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"/opt/kesto/kesto -arn", {"/opt/kesto/kesto", "-arn"}},
        {"\"/opt/my apps/kesto\" -arn", {"/opt/my apps/kesto", "-arn"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.arguments) << c.line;
    }
}

TEST_F(AutostartTest, ExecValueFollowsTheDesktopEntryQuoting) {
    // Two layers of escaping apply in turn. A double quote first becomes `\"`, then its backslash
    // is doubled, giving `\\"` in the file. A newline takes just one backslash, as `\n` belongs to
    // the outer layer. A percent sign is doubled because a single one starts a field code, and it
    // needs no quotes.
    const struct {
        std::vector<std::string> arguments;
        std::string exec;
    } cases[] = {
        {{"/opt/kesto/kesto", "-arn"}, "/opt/kesto/kesto -arn"},
        {{"/opt/my apps/kesto", "-arn"}, "\"/opt/my apps/kesto\" -arn"},
        {{"/opt/笔记/kesto"}, "/opt/笔记/kesto"},
        {{"/a$b"}, "\"/a\\\\$b\""},           // $ escaped inside quotes, then the string level
        {{"/a\"b"}, "\"/a\\\\\"b\""},
        {{"/a\\b"}, "\"/a\\\\\\\\b\""},       // a backslash takes four
        {{"/100%"}, "/100%%"},
        {{"/a\nb"}, "\"/a\\nb\""},
        {{""}, "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DesktopExecValue(c.arguments), c.exec) << c.arguments[0];
    }
}

TEST_F(AutostartTest, TheRunValueWritesAndRemovesTheEntry) {
    auto& store = RegistryStore::Default();
    ASSERT_TRUE(store.CreateKey(RegistryRoot::kCurrentUser, kRunKey));
    // The quoted path has to survive splitting and quoting again, so the Exec line below equals
    // this text.
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kRunKey, "kesto",
                               Text("\"/opt/my apps/kesto\" -arn")));
    ASSERT_TRUE(fs::exists(platform::AutostartEntryPath()));
    const std::string text = ReadAll(platform::AutostartEntryPath());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_EQ(EntryValue("Type"), "Application");
    EXPECT_EQ(EntryValue("Exec"), "\"/opt/my apps/kesto\" -arn");
    EXPECT_EQ(EntryValue("Hidden"), "");

    // Other values and keys have no entry of their own.
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kRunKey, "other", Text("/bin/x")));
    ASSERT_TRUE(store.DeleteValue(RegistryRoot::kCurrentUser, kRunKey, "other"));
    EXPECT_TRUE(fs::exists(platform::AutostartEntryPath()));

    // Letter case of key and value names does not matter, as in the registry.
    ASSERT_TRUE(store.DeleteValue(RegistryRoot::kCurrentUser,
                                  "software\\microsoft\\windows\\currentversion\\run", "KESTO"));
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath()));
}

TEST_F(AutostartTest, DeletingAMissingRunValueStillRemovesALeftOverEntry) {
    // Writing the entry directly bypasses the store, which leaves a file with no Run value behind
    // it. DeleteValue then reports false yet must still take the file away.
    ASSERT_TRUE(platform::WriteAutostartEntry("/opt/kesto -arn"));  // e.g. the registry was reset
    EXPECT_FALSE(RegistryStore::Default().DeleteValue(RegistryRoot::kCurrentUser, kRunKey, "kesto"));
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath()));
}

TEST_F(AutostartTest, AUsersHiddenTrueIsKept) {
    ASSERT_TRUE(platform::WriteAutostartEntry("/opt/kesto -arn"));
    const std::string path = platform::AutostartEntryPath();
    // Appended by hand, as a desktop's settings might do when the user turns the program off. The
    // next write must replace Exec but carry this line over.
    std::ofstream(path, std::ios::app) << "Hidden=true\n";
    ASSERT_TRUE(platform::WriteAutostartEntry("/opt/kesto2 -arn"));
    EXPECT_EQ(EntryValue("Exec"), "/opt/kesto2 -arn");
    EXPECT_EQ(EntryValue("Hidden"), "true");

    EXPECT_TRUE(platform::RemoveAutostartEntry());
    EXPECT_TRUE(platform::RemoveAutostartEntry());  // nothing left is no failure
    // An empty command is refused and creates no file, as the check after it shows.
    EXPECT_FALSE(platform::WriteAutostartEntry(""));
    EXPECT_FALSE(fs::exists(path));
}

// The entry's place holds a pipe or a link to another user's file elsewhere: the program's write
// neither waits on the pipe nor reads or writes through the link; what was there is set aside.
TEST_F(AutostartTest, AnEntryThatIsAPipeOrALinkIsSetAsideUnread) {
    const std::string path = platform::AutostartEntryPath();
    const std::string elsewhere = (fs::path(std::getenv("TMPDIR")) / "elsewhere.desktop").string();
    const std::string elsewhere_text = "[Desktop Entry]\nHidden=true\n";
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a link");
        fs::create_directories(fs::path(path).parent_path());
        // Emptying the folder also drops the `.bad` file of the previous round, so the check at
        // the end cannot pass on a leftover.
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) fs::remove(entry.path());
        // Changing the owner afterwards needs the right to do so, normally root.
        std::ofstream(elsewhere, std::ios::binary | std::ios::trunc) << elsewhere_text;
        // A link to a file of the user's own would be read like the file.
        ASSERT_EQ(::chown(elsewhere.c_str(), 4242, 4242), 0) << std::strerror(errno);
        if (pipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            fs::create_symlink(elsewhere, path);
        }
        std::atomic<bool> written{false};
        // The write runs on its own thread because opening a pipe with nobody at the other end can
        // block forever, and the test must be able to notice that.
        std::thread write([&written] { written = platform::WriteAutostartEntry("/opt/kesto -arn"); });
        const bool waited_not = kesto::test::WaitUntil([&] { return written.load(); }, kesto::test::kStateWait);
        if (!waited_not) {
            // A reader waiting on the pipe gets an end of file: the test ends, not the program.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK the open fails at once when no reader waits, so there may be nothing
            // to close.
            if (fd >= 0) ::close(fd);
        }
        write.join();
        EXPECT_TRUE(waited_not) << "the write waited on the pipe";
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(EntryValue("Exec"), "/opt/kesto -arn");
        // The linked file says Hidden=true, so an empty value here shows that its content was not
        // carried over.
        EXPECT_EQ(EntryValue("Hidden"), "") << "read through the link";
        EXPECT_EQ(ReadAll(elsewhere), elsewhere_text);
        // symlink_status looks at the link itself; following it would report the regular file it
        // points to.
        const fs::file_status aside = fs::symlink_status(path + ".bad");
        EXPECT_EQ(aside.type(), pipe ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

TEST_F(AutostartTest, StoresOverOtherFilesLeaveTheSessionAlone) {
    const std::string file = (fs::path(std::getenv("TMPDIR")) / "other-registry.json").string();
    // Same key and value name as the real one, but in a store over its own file, so only the
    // default store may touch the entry.
    RegistryStore store(file);
    ASSERT_TRUE(store.CreateKey(RegistryRoot::kCurrentUser, kRunKey));
    ASSERT_TRUE(store.SetValue(RegistryRoot::kCurrentUser, kRunKey, "kesto", Text("/opt/kesto")));
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath()));
    fs::remove(file);
}
