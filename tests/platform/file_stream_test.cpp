// The program's file streams: plain streams over a descriptor that no started process inherits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The descriptors of this process that point at `path`.
std::vector<int> DescriptorsOf(const fs::path& path) {
    std::vector<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, an entry that cannot be read as a link gives an empty path and is
        // passed over. The comparison is by exact spelling, so the path has to be the absolute one
        // the kernel reports.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == path) fds.push_back(std::stoi(e.path().filename().string()));
    }
    return fds;
}

bool CloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(FileStreamTest, StreamsWriteAppendAndReadOverCloseOnExecDescriptors) {
    kesto::test::TempDir dir;
    const fs::path path = dir.path() / "log.txt";
    {
        // The block closes the stream at its end, so "one\n" has reached the file before the next
        // stream appends to it.
        platform::OutFileStream out(path.string(), std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out.is_open());
        out << "one\n";
        const std::vector<int> fds = DescriptorsOf(path);
        // Stops the test when nothing or more than one descriptor is found, so the index below is
        // valid.
        ASSERT_EQ(fds.size(), 1u);
        EXPECT_TRUE(CloseOnExec(fds[0]));
    }
    {
        // Append mode keeps what is there, which the read of "one\ntwo\n" further down confirms.
        platform::OutFileStream out(path.string(), std::ios::app);
        out << "two\n";
    }
    platform::InFileStream in(path.string(), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    const std::vector<int> fds = DescriptorsOf(path);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_TRUE(CloseOnExec(fds[0]));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "one\ntwo\n");
    in.close();
    EXPECT_TRUE(DescriptorsOf(path).empty());

    // A new write truncates; a missing file or folder fails like std::fstream.
    platform::OutFileStream again(path.string());
    again << "x";
    // Closing flushes the buffered "x"; the file is read through another descriptor next.
    again.close();
    EXPECT_EQ(kesto::test::read_file(path), "x");
    platform::InFileStream missing((dir.path() / "none").string());
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing);
    // The parent folders do not exist, and opening a stream for writing does not create them.
    platform::OutFileStream nowhere((dir.path() / "no/such/file").string());
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_FALSE(nowhere);
}

TEST(FileStreamTest, DescriptorsOpenedWithoutTheFlagGetIt) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Plain pipe(2) leaves the flag off. Checking that first shows that the call below is what
    // sets it.
    ASSERT_FALSE(CloseOnExec(ends[0]));
    // This works on the whole process, not just on this pipe, so other descriptors open at this
    // point can change too.
    platform::MarkDescriptorsCloseOnExec();
    EXPECT_TRUE(CloseOnExec(ends[0]));
    EXPECT_TRUE(CloseOnExec(ends[1]));
    EXPECT_FALSE(CloseOnExec(0));  // the standard three are passed on on purpose
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
