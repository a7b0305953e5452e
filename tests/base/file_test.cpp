/*
 * Runs the path helpers, the File tree operations, the stream wrappers and the directory reader
 * against real temporary folders. Paths are UTF-8 and may arrive with backslashes, which the
 * helpers turn into forward slashes before touching the disk. Most failures come back as a false,
 * empty or zero result, in places with errno set, so the tests look at the disk as well as at the
 * return value. Tree walks must also end when symbolic links form loops.
 */
#include "base/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/directory_reader.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Directory listings come in no fixed order, so they are sorted before being compared.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

using kesto::test::ScopedEnv;

}  // namespace

// Each block limits how long its variables are replaced. The lookup goes from APPDATA to an
// absolute XDG_DATA_HOME and then to a folder under HOME, and the result ends in exactly one
// forward slash.
TEST(FileUtil, AppDataAndHomeFolders) {
    {
        ScopedEnv appdata("APPDATA", "/data/app/");
        EXPECT_EQ(app_data_dir(), "/data/app/");
    }
    {
        ScopedEnv appdata("APPDATA", "/data/app\\");
        EXPECT_EQ(app_data_dir(), "/data/app/");
    }
    {
        ScopedEnv appdata("APPDATA", "/data/应用");
        EXPECT_EQ(app_data_dir(), "/data/应用/");
    }
    {
        ScopedEnv appdata("APPDATA", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(app_data_dir(), "/xdg/data/");
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // ignored, as XDG says
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(app_data_dir(), "/home/u/.local/share/");
        EXPECT_EQ(home_dir(), "/home/u/");
    }
    // Reads the variable again once the blocks have ended. It must be set in the test environment,
    // since building a std::string from a null pointer is undefined, and it must have no trailing
    // separator of its own.
    EXPECT_EQ(app_data_dir(), std::string(std::getenv("APPDATA")) + "/");
}

TEST(FileUtil, CreatePath) {
    kesto::test::TempDir dir;
    // With false the last part counts as a file name, so only the folders above it are made. With
    // true the last part becomes a folder too.
    create_path(dir.str() + "/a/b/file.txt", false);
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    EXPECT_FALSE(fs::exists(dir / "a/b/file.txt"));

    create_path(dir.str() + "\\c\\笔记", true);
    EXPECT_TRUE(fs::is_directory(dir / "c/笔记"));
    create_path(dir.str() + "/d/e/", true);
    EXPECT_TRUE(fs::is_directory(dir / "d/e"));
    create_path(dir.str() + "/d/e/", true);  // existing levels are no error
    EXPECT_TRUE(fs::is_directory(dir / "d/e"));
    // An empty path has no level to create and must simply return.
    create_path("", true);

    // Failures are ignored: a file in the way stops the levels below it.
    WriteAll(dir / "f", "x");
    create_path(dir.str() + "/f/g/", true);
    EXPECT_FALSE(fs::exists(dir / "f/g"));
}

TEST(FileUtil, ExistenceTests) {
    kesto::test::TempDir dir;
    WriteAll(dir / "文件.txt", "x");
    fs::create_directories(dir / "文件夹");
    struct Case {
        std::string path;
        bool exists, directory;
    };
    const Case cases[] = {
        {(dir / "文件.txt").string(), true, false},
        {(dir / "文件夹").string(), true, true},
        {(dir / "文件夹").string() + "/", true, true},
        {(dir / "missing").string(), false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_exists(c.path), c.exists);
        EXPECT_EQ(is_directory(c.path), c.directory);
    }
    EXPECT_EQ(native_path("a\\b/c\\"), "a/b/c/");
    EXPECT_EQ(native_separator(), "/");
}

TEST(FileUtil, CopyFile) {
    kesto::test::TempDir dir;
    // The explicit length of 9 keeps the zero byte and what follows it; without it the string
    // would stop after four bytes.
    WriteAll(dir / "src/图片.png", std::string("\x89PNG\0data", 9));
    const std::string source = (dir / "src/图片.png").string();
    fs::create_directories(dir / "into");

    // To a file path, replacing what is there.
    WriteAll(dir / "copy.png", "old, longer content");
    // The destination comes first and the source second, the reverse of
    // std::filesystem::copy_file.
    EXPECT_TRUE(copy_file((dir / "copy.png").string(), source));
    EXPECT_EQ(ReadAll(dir / "copy.png"), std::string("\x89PNG\0data", 9));

    // Into an existing folder, with or without its trailing separator.
    EXPECT_TRUE(copy_file((dir / "into").string() + "/", source));
    EXPECT_EQ(ReadAll(dir / "into/图片.png"), std::string("\x89PNG\0data", 9));
    fs::remove(dir / "into/图片.png");
    EXPECT_TRUE(copy_file((dir / "into").string(), source));
    EXPECT_TRUE(fs::exists(dir / "into/图片.png"));
    // Without a trailing separator the folder has to be recognised on disk, or the file name would
    // be glued onto the folder name.
    EXPECT_FALSE(fs::exists(dir / "into图片.png"));

    EXPECT_FALSE(copy_file((dir / "x").string(), (dir / "missing").string()));
    EXPECT_FALSE(copy_file((dir / "x").string(), (dir / "src").string()));  // a folder
    // Missing destination folders are not created here, unlike in File::copy_to().
    EXPECT_FALSE(copy_file((dir / "nowhere/x").string(), source));
    // Onto itself: refused, the content stays.
    EXPECT_FALSE(copy_file(source, source));
    EXPECT_EQ(ReadAll(source), std::string("\x89PNG\0data", 9));
}

TEST(FileUtil, ReplaceFileContents) {
    kesto::test::TempDir dir;
    const std::string path = (dir / "list.json").string();
    ASSERT_TRUE(replace_file_contents(path, std::string("new\0one", 7)));  // created
    EXPECT_EQ(ReadAll(dir / "list.json"), std::string("new\0one", 7));

    // Group read access is set so that the next replacement can show that it carries the file's
    // mode over and does not fall back to a default.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(replace_file_contents(path, "second"));
    EXPECT_EQ(ReadAll(dir / "list.json"), "second");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A folder in the way: refused with the system's reason, nothing left behind.
    fs::create_directories(dir / "folder");
    // Cleared first, so the value read after the call can only come from the refusal.
    errno = 0;
    EXPECT_FALSE(replace_file_contents((dir / "folder").string(), "x"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(replace_file_contents((dir / "missing/list.json").string(), "x"));
    size_t entries = 0;
    // Each existing entry adds one, so a leftover temporary file would raise the count above two.
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.exists();
    EXPECT_EQ(entries, 2u);  // list.json and folder: no temporary file
}

TEST(File, PathParts) {
    struct Case {
        std::string path, extension, directory, name;
    };
    // The extension is whatever follows the last dot anywhere in the path, so a dot in a folder
    // name leaks into it. A path without a separator gives itself as both directory and name, and
    // a path ending in one keeps it in the directory and has an empty name.
    const Case cases[] = {
        {"/data/notes/a.txt", "txt", "/data/notes", "a.txt"},
        {"C:\\data\\a.b.txt", "txt", "C:/data", "a.b.txt"},
        {"/data/v1.2/readme", "2/readme", "/data/v1.2", "readme"},  // the dot search spans the path
        {"/data/notes/", "", "/data/notes/", ""},
        {"name", "", "name", "name"},
        {"附件/图片.PNG", "PNG", "附件", "图片.PNG"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        File file(c.path);
        EXPECT_EQ(file.extension(), c.extension);
        EXPECT_EQ(file.directory(), c.directory);
        EXPECT_EQ(file.name(), c.name);
    }
}

TEST(File, SizeAndListings) {
    kesto::test::TempDir dir;
    WriteAll(dir / "root/one.txt", "12345");
    WriteAll(dir / "root/二.txt", "");
    fs::create_directories(dir / "root/sub1/deeper");
    fs::create_directories(dir / "root/子目录");
    WriteAll(dir / "root/sub1/deeper/leaf", "x");
    fs::create_directories(dir / "empty/a/b");

    EXPECT_EQ(File((dir / "root/one.txt").string()).size(), 5);
    // A missing file has size 0 just like an empty one, so size() cannot serve as an existence
    // test.
    EXPECT_EQ(File((dir / "root/missing").string()).size(), 0);

    const File root((dir / "root").string());
    // Listings go one level deep and give bare names: the leaf under sub1/deeper does not appear.
    EXPECT_EQ(Sorted(root.list_files()), (std::vector<std::string>{"one.txt", "二.txt"}));
    EXPECT_EQ(Sorted(root.list_subdirectories()), (std::vector<std::string>{"sub1", "子目录"}));
    EXPECT_EQ(File((dir / "root").string() + "/").list_files().size(), 2u);
    EXPECT_TRUE(File((dir / "missing").string()).list_files().empty());

    EXPECT_TRUE(root.has_files());
    EXPECT_TRUE(File((dir / "root/sub1").string()).has_files());  // found at depth
    EXPECT_FALSE(File((dir / "root/子目录").string()).has_files());
    // Nested folders alone do not count as files, however deep they go.
    EXPECT_FALSE(File((dir / "empty").string()).has_files());
    EXPECT_FALSE(File((dir / "missing").string()).has_files());
}

TEST(File, Remove) {
    kesto::test::TempDir dir;
    WriteAll(dir / "tree/readonly.txt", "x");
    WriteAll(dir / "tree/sub/file", "y");
    fs::permissions(dir / "tree/readonly.txt", fs::perms::owner_read);
    // On POSIX, deleting an entry needs write permission on its folder, so remove() has to restore
    // that permission before it can empty this one.
    fs::permissions(dir / "tree/sub", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(File((dir / "tree").string() + "/").remove());
    EXPECT_FALSE(fs::exists(dir / "tree"));

    WriteAll(dir / "file.txt", "x");
    fs::permissions(dir / "file.txt", fs::perms::owner_read);
    EXPECT_TRUE(File((dir / "file.txt").string()).remove());
    EXPECT_FALSE(fs::exists(dir / "file.txt"));

    // Nothing to delete counts as failure, so callers cannot read false as "still there".
    EXPECT_FALSE(File((dir / "missing").string()).remove());
    EXPECT_FALSE(File("").remove());
}

TEST(File, RemoveNeverFollowsSymbolicLinks) {
    kesto::test::TempDir dir;
    WriteAll(dir / "outside/keep.txt", "keep");
    fs::create_directories(dir / "tree");
    fs::create_directory_symlink(dir / "outside", dir / "tree/link");
    fs::create_directory_symlink(dir / "outside", dir / "toplink");

    EXPECT_TRUE(File((dir / "tree").string()).remove());
    // The rule also covers a link given as the starting path: the link itself goes, while the
    // folder it leads to keeps its content.
    EXPECT_TRUE(File((dir / "toplink").string()).remove());
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_FALSE(fs::is_symlink(dir / "toplink"));
    EXPECT_EQ(ReadAll(dir / "outside/keep.txt"), "keep");
}

TEST(File, ClearDirectoryKeepsTheFolder) {
    kesto::test::TempDir dir;
    WriteAll(dir / "cache/a", "1");
    WriteAll(dir / "cache/sub/b", "2");
    File((dir / "cache").string()).clear_directory();
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
    EXPECT_TRUE(fs::is_empty(dir / "cache"));
    File((dir / "missing").string()).clear_directory();  // nothing happens
}

// The object is the source and the argument is the destination, the opposite order from
// copy_file(). Missing levels of the destination are created on the way.
TEST(File, CopyTo) {
    kesto::test::TempDir dir;
    WriteAll(dir / "src/a.txt", "A");
    WriteAll(dir / "src/用户/b.bin", std::string("B\0B", 3));
    WriteAll(dir / "src/用户/deep/c", "C");

    EXPECT_TRUE(File((dir / "src").string()).copy_to((dir / "dst/新").string()));
    EXPECT_EQ(ReadAll(dir / "dst/新/a.txt"), "A");
    EXPECT_EQ(ReadAll(dir / "dst/新/用户/b.bin"), std::string("B\0B", 3));
    EXPECT_EQ(ReadAll(dir / "dst/新/用户/deep/c"), "C");

    // A single file to a path in a missing folder.
    EXPECT_TRUE(File((dir / "src/a.txt").string()).copy_to((dir / "x/y/a2.txt").string()));
    EXPECT_EQ(ReadAll(dir / "x/y/a2.txt"), "A");

    // An empty folder: the destination is made, the result is false.
    fs::create_directories(dir / "empty");
    // False does not always mean that something went wrong: an empty folder has no copy whose
    // success could be reported.
    EXPECT_FALSE(File((dir / "empty").string()).copy_to((dir / "empty_copy").string()));
    EXPECT_TRUE(fs::is_directory(dir / "empty_copy"));

    // A folder copied into itself is refused instead of recursing without end.
    EXPECT_FALSE(File((dir / "src").string()).copy_to((dir / "src/inner").string()));
    EXPECT_FALSE(File((dir / "src").string()).copy_to((dir / "src").string()));
    // The refusal has to come before the destination is created, or an empty inner folder would
    // remain in the source.
    EXPECT_FALSE(fs::exists(dir / "src/inner"));
}

TEST(FileReader, ReadsWholeFiles) {
    kesto::test::TempDir dir;
    std::string content;
    // Cycles through all 256 byte values, so zero bytes and line ends must come through
    // unconverted. A length of 5003 also leaves a partial last block for common power-of-two
    // buffer sizes.
    for (int i = 0; i < 5003; ++i) content.push_back(static_cast<char>(i % 256));
    WriteAll(dir / "数据.bin", content);
    WriteAll(dir / "empty", "");

    FileReader reader((dir / "数据.bin").string());
    EXPECT_FALSE(reader.is_open());
    ASSERT_TRUE(reader.open());
    EXPECT_TRUE(reader.is_open());
    EXPECT_EQ(reader.read(), content);
    reader.close();
    EXPECT_FALSE(reader.is_open());

    FileReader empty((dir / "empty").string());
    // Opening succeeds for an empty file, so an empty read() alone does not signal an error.
    ASSERT_TRUE(empty.open());
    EXPECT_EQ(empty.read(), "");

    FileReader missing((dir / "missing").string());
    EXPECT_FALSE(missing.open());
}

TEST(FileReader, ReadingAClosedReaderLogsAnError) {
    kesto::test::TempDir dir;
    // The logger is shared by the whole process. It is reset before use to drop earlier state, and
    // again at the end so that later tests do not log into this temporary folder.
    Logger::instance().reset_for_testing();
    Logger::instance().setLogFileName((dir / "commonlog.txt").string());
    FileReader reader((dir / "never.txt").string());
    EXPECT_EQ(reader.read(), "");
    // The log is read while the logger is still in use, so the message must already have been
    // flushed to disk.
    const std::string log = ReadAll(dir / "commonlog.txt");
    EXPECT_NE(log.find("(error) "), std::string::npos) << log;
    EXPECT_NE(log.find(" [File] FileReader::read: you must check the file is open\r\n"),
              std::string::npos)
        << log;
    Logger::instance().reset_for_testing();
}

TEST(FileWriter, WritesAndReplaces) {
    kesto::test::TempDir dir;
    const fs::path path = dir / "配置.json";
    WriteAll(path, "old content that is longer");
    {
        // The inner scope ends the writer before the file is read back, which flushes what it
        // wrote. Opening with the default flags discards the longer old content.
        FileWriter writer(path.string());
        EXPECT_FALSE(writer.is_open());
        ASSERT_TRUE(writer.open());
        writer.write(std::string("new\r\n\0", 6));
        writer.write("");
    }
    EXPECT_EQ(ReadAll(path), std::string("new\r\n\0", 6));
    {
        FileWriter writer(path.string());
        writer.write("opened by write");  // opens first
        EXPECT_TRUE(writer.is_open());
        writer.close();
        EXPECT_TRUE(writer.is_open());  // the mark stays
        // write() opens the file only while the mark is unset. Since close() leaves the mark set,
        // this text is dropped instead of truncating the file again.
        writer.write(" not written");   // no reopening after close
    }
    EXPECT_EQ(ReadAll(path), "opened by write");
    {
        // With both flags true the writer appends to the existing content.
        FileWriter writer(path.string(), true, true);
        writer.write("+more");
    }
    EXPECT_EQ(ReadAll(path), "opened by write+more");
}

TEST(FileWriter, OpenInAMissingFolderFails) {
    kesto::test::TempDir dir;
    FileWriter writer((dir / "missing/file").string());
    EXPECT_FALSE(writer.open());
    // After a failed open() is_open() still answers true, so only the result of open() tells
    // whether writing can work.
    EXPECT_TRUE(writer.is_open());  // the opened mark, not the stream
    writer.write("ignored");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DirectoryReader, ListsDotsThenEntriesThenNone) {
    kesto::test::TempDir dir;
    WriteAll(dir / "a", "1");
    fs::create_directories(dir / "子");
    // open() hands out a pointer that the caller passes to next() and must give back through
    // close(). A null result means failure, with the reason in errno.
    DirectoryReader* reader = DirectoryReader::open(dir.str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->pattern(), dir.str() + "/*");
    std::vector<std::string> names;
    while (auto name = DirectoryReader::next(reader)) names.push_back(*name);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    EXPECT_EQ(Sorted({names[2], names[3]}), (std::vector<std::string>{"a", "子"}));
    // The loop has already met the end once; asking again must give the same answer.
    EXPECT_FALSE(DirectoryReader::next(reader).has_value());
    DirectoryReader::close(reader);
}

TEST(DirectoryReader, PatternsAndErrors) {
    kesto::test::TempDir dir;
    for (const std::string suffix : {"/", "\\"}) {
        DirectoryReader* reader = DirectoryReader::open(dir.str() + suffix);
        ASSERT_NE(reader, nullptr) << suffix;
        // A path that already ends in either separator gets only the star, and a backslash stays
        // as given in the pattern.
        EXPECT_EQ(reader->pattern(), dir.str() + suffix + "*");
        DirectoryReader::close(reader);
    }
    errno = 0;
    EXPECT_EQ(DirectoryReader::open(""), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(DirectoryReader::open((dir / "missing").string()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(DirectoryReader::next(nullptr).has_value());
    EXPECT_EQ(errno, EBADF);
    // Closing a null reader is accepted, so a caller may close without testing the result of
    // open() first.
    DirectoryReader::close(nullptr);
}

TEST(FileEndToEnd, NonAsciiPathsWorkThroughEveryHelper) {
    kesto::test::TempDir dir;
    const std::string appdata = (dir / "应用数据 Ünïcode").string();
    ScopedEnv env("APPDATA", appdata.c_str());
    const std::string root = app_data_dir() + "kesto/用户一/note-data/resource/";
    create_path(root, true);
    ASSERT_TRUE(is_directory(root));

    const std::string file = root + "图片 1.png";
    {
        FileWriter writer(file);
        ASSERT_TRUE(writer.open());
        writer.write("内容 content");
    }
    FileReader reader(file);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.read(), "内容 content");
    EXPECT_EQ(File(file).name(), "图片 1.png");
    // Size counts bytes and not characters: the two Chinese characters take six bytes and the rest
    // eight, which makes 14.
    EXPECT_EQ(File(file).size(), static_cast<int32_t>(std::string("内容 content").size()));

    // The copy lies beside the source folder and not inside it, because copy_to() refuses a
    // destination within its own source.
    const std::string copy = app_data_dir() + "备份";
    EXPECT_TRUE(File(app_data_dir() + "kesto").copy_to(copy));
    EXPECT_TRUE(path_exists(copy + "/用户一/note-data/resource/图片 1.png"));
    EXPECT_TRUE(File(copy).has_files());
    EXPECT_TRUE(File(copy).remove());
    EXPECT_FALSE(path_exists(copy));
}

TEST(File, LinkLoopsEndTheTreeWalks) {
    kesto::test::TempDir dir;
    fs::create_directories(dir / "tree/sub");
    fs::create_directory_symlink(dir / "tree", dir / "tree/sub/back");  // a loop
    // The tree holds only folders and a link back to its top, so the answer is false, and the walk
    // must notice the repeat to reach it.
    EXPECT_FALSE(File((dir / "tree").string()).has_files());
    WriteAll(dir / "tree/sub/f.txt", "F");
    EXPECT_TRUE(File((dir / "tree").string()).has_files());

    // The loop is not followed again; everything else is copied.
    EXPECT_TRUE(File((dir / "tree").string()).copy_to((dir / "copy").string()));
    EXPECT_EQ(ReadAll(dir / "copy/sub/f.txt"), "F");
    // The link itself may leave an entry in the copy, but nothing below it may be repeated.
    EXPECT_FALSE(fs::exists(dir / "copy/sub/back/sub"));

    // A link to a folder outside the tree is copied like a folder.
    WriteAll(dir / "outside/o.txt", "O");
    fs::create_directory_symlink(dir / "outside", dir / "tree/out");
    EXPECT_TRUE(File((dir / "tree").string()).copy_to((dir / "copy2").string()));
    EXPECT_EQ(ReadAll(dir / "copy2/out/o.txt"), "O");
}

TEST(File, CopyThroughALinkIntoTheDestinationsOwnFolderEnds) {
    kesto::test::TempDir dir;
    WriteAll(dir / "x/data.txt", "D");
    WriteAll(dir / "src/s.txt", "S");
    fs::create_directory_symlink(dir / "x", dir / "src/link");
    // The destination lies inside the folder the link leads to: that part is refused.
    EXPECT_TRUE(File((dir / "src").string()).copy_to((dir / "x/copy").string()));
    EXPECT_EQ(ReadAll(dir / "x/copy/s.txt"), "S");
    EXPECT_FALSE(fs::exists(dir / "x/copy/link/copy"));
}

TEST(File, CopyToGivesTheResultOfTheLastCopy) {
    kesto::test::TempDir dir;
    WriteAll(dir / "src/a/inner.txt", "I");
    WriteAll(dir / "src/z.txt", "Z");
    // The sub-folder is copied first, then the file, whose copy fails: the result is false.
    fs::create_directories(dir / "dst/z.txt");  // a folder where the file should go
    // A file copied onto an existing folder is placed inside it under its own name. This second
    // folder occupies that name as well, so the copy has nowhere to go and fails.
    fs::create_directories(dir / "dst/z.txt/z.txt");
    EXPECT_FALSE(File((dir / "src").string()).copy_to((dir / "dst").string()));
    // The earlier copy stays in place: a false result does not undo what was already written.
    EXPECT_EQ(ReadAll(dir / "dst/a/inner.txt"), "I");
}
