// What the program creates for its user is theirs alone, whatever the umask; its own folders are
// tightened at start and refused when they are not the user's; files for other programs stay
// readable.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/autostart.h"
#include "platform/crash_handler.h"
#include "platform/native_messaging.h"
#include "platform/private_files.h"
#include "platform/registry_store.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::ScopedEnv;
using kesto::test::ScopedUmask;
using kesto::test::TempDir;
using kesto::test::write_file;
using kesto::test::file_mode;

// Runs each test under several umasks. The mask is declared before the folder, so it is already in
// force when the folder is made and stays so until the folder is gone.
class PrivateFilesTest : public ::testing::TestWithParam<mode_t> {
protected:
    // Refused folders are remembered for the whole process, so they are forgotten here to keep one
    // test from blocking the next.
    ~PrivateFilesTest() override { platform::ResetRefusedFoldersForTesting(); }

    ScopedUmask umask_{GetParam()};
    TempDir dir_;
};

// 022 is the common mask. 000 takes nothing away, so a mode that is too wide shows up; 077 takes
// all group and other bits, so a shared file stays readable only if its mode is set in spite of
// the mask.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFilesTest, ::testing::Values(022, 000, 077),
                         [](const auto& info) {
                             // Gives names such as umask022. A parameter name in GoogleTest may
                             // hold only letters, digits and underscores, and must differ for each
                             // value.
                             char name[16];
                             std::snprintf(name, sizeof(name), "umask%03o", info.param);
                             return std::string(name);
                         });

TEST_P(PrivateFilesTest, EveryWayOfCreatingGivesOwnerOnlyModes) {
    const fs::path root = dir_.path();
    // Sets the root to exactly 0755 whatever the umask made of it, so that the first row of the
    // table can tell whether a helper changed it.
    fs::permissions(root, fs::perms(0755), fs::perm_options::replace);

    ASSERT_TRUE(platform::CreatePrivateFolders((root / "a/b/c").string()));
    ASSERT_TRUE(platform::CreatePrivateFolder((root / "one").string()));
    // CreatePrivateFolder makes a single level and fails when the parent is missing, unlike
    // CreatePrivateFolders above.
    EXPECT_FALSE(platform::CreatePrivateFolder((root / "missing/two").string()));

    const int fd = platform::OpenPrivateFile((root / "opened").string(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // A stream cannot be given a mode. The file is therefore made private first, and the stream
    // then opens an existing file, whose mode truncation leaves alone.
    ASSERT_TRUE(platform::PreparePrivateFile((root / "stream").string()));
    std::ofstream((root / "stream").string(), std::ios::trunc) << "text";

    ASSERT_TRUE(platform::WritePrivateFile((root / "whole").string(), "whole text"));
    ASSERT_TRUE(platform::WriteSharedFile((root / "shared").string(), "for others"));
    ASSERT_TRUE(platform::CreateSharedFolders((root / "public/folder").string()));

    // The same modes hold under each umask. A plain create with 0666 would give 0644 under 022,
    // 0666 under 000 and 0600 under 077, so the 0600 and the 0644 rows would each fail in some
    // run.
    const struct {
        const char* path;
        unsigned mode;
    } table[] = {
        {"", 0755},  // the parent the helpers were given is left alone
        {"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}, {"one", 0700},
        {"opened", 0600}, {"stream", 0600}, {"whole", 0600},
        {"shared", 0644}, {"public", 0755}, {"public/folder", 0755},
    };
    for (const auto& row : table) {
        EXPECT_EQ(file_mode(root / row.path), row.mode) << row.path;
    }
    EXPECT_EQ(read_file(root / "stream"), "text");
    EXPECT_EQ(read_file(root / "whole"), "whole text");
    // No temporary file is left beside a replaced one.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 7);
}

TEST_P(PrivateFilesTest, ExistingFilesOfTheUserLoseGroupAndOtherBitsWhenWritten) {
    const fs::path old_file = dir_ / "old.json";
    write_file(old_file, "old");
    // Replacing the mode makes the start the same under each umask: 0664 loses its group and other
    // bits and ends as 0600.
    fs::permissions(old_file, fs::perms(0664), fs::perm_options::replace);
    ASSERT_TRUE(platform::PreparePrivateFile(old_file.string()));
    EXPECT_EQ(file_mode(old_file), 0600u);
    EXPECT_EQ(read_file(old_file), "old");  // preparing never empties a file

    const fs::path read_only = dir_ / "read-only";
    write_file(read_only, "keep");
    // Only the owner's part of 0444 is left, which is 0400. Raising it to 0600 would make a file
    // writable that the user had made read-only.
    fs::permissions(read_only, fs::perms(0444), fs::perm_options::replace);
    ASSERT_TRUE(platform::PreparePrivateFile(read_only.string()));
    EXPECT_EQ(file_mode(read_only), 0400u);  // owner bits are never added

    // A folder at a file's place is an error, as it is for the stream that would follow.
    fs::create_directory(dir_ / "folder");
    EXPECT_FALSE(platform::PreparePrivateFile((dir_ / "folder").string()));
    // errno is part of the answer, so it is checked directly after the call, before other library
    // calls can change it.
    EXPECT_EQ(errno, EISDIR);
}

TEST_P(PrivateFilesTest, RegistryFileIsPrivateAutostartAndManifestStayReadable) {
    const fs::path config = dir_ / "config";
    ScopedEnv config_home("XDG_CONFIG_HOME", config.string());
    // A manifest is installed only for a browser whose folder exists, so Chrome's is made
    // beforehand.
    fs::create_directories(config / "google-chrome");

    // A store of its own with an explicit path is used, because the file must lie below this
    // test's configuration folder for its mode to be compared with its neighbours'.
    platform::RegistryStore store((config / "kesto/registry.json").string());
    ASSERT_TRUE(store.CreateKey(platform::RegistryRoot::kCurrentUser, "Software\\Kesto"));
    ASSERT_TRUE(platform::WriteAutostartEntry("/opt/kesto/kesto -arn"));

    const fs::path manifest_source = dir_ / "manifest.json";
    write_file(manifest_source, "{}");
    ASSERT_TRUE(platform::InstallNativeMessagingHost(manifest_source.string()));

    EXPECT_EQ(file_mode(config / "kesto"), 0700u);
    EXPECT_EQ(file_mode(config / "kesto/registry.json"), 0600u);
    // The desktop session and the browser read these files, so 0755 and 0644 must hold even under
    // umask 077, where a plain create would give 0700 and 0600.
    EXPECT_EQ(file_mode(config / "autostart"), 0755u);
    EXPECT_EQ(file_mode(config / "autostart/kesto.desktop"), 0644u);
    EXPECT_EQ(file_mode(config / "google-chrome/NativeMessagingHosts"), 0755u);
    EXPECT_EQ(file_mode(config / "google-chrome/NativeMessagingHosts" /
                      (std::string(platform::kNativeMessagingHostName) + ".json")),
              0644u);
}

// ---------------------------------------------------------------------------------------------
// The program's own folders at start

class ProgramFoldersTest : public ::testing::Test {
protected:
    // Points each base that a program folder is derived from below dir_, so the user's real
    // folders are not touched. The bases are only named, not created, and each test makes those it
    // needs.
    ProgramFoldersTest()
        : appdata_("APPDATA", (dir_ / "user-chosen/appdata").string()),
          config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
          cache_("XDG_CACHE_HOME", (dir_ / "cache").string()),
          state_("XDG_STATE_HOME", (dir_ / "state").string()),
          tmp_("TMPDIR", (dir_ / "tmp").string()) {}
    ~ProgramFoldersTest() override { platform::ResetRefusedFoldersForTesting(); }

    // dir_ has to stay the first member: members are built in the order of declaration, and the
    // variables below take their values from its path. On the way out the variables go first, then
    // the folder.
    TempDir dir_;
    ScopedEnv appdata_, config_, cache_, state_, tmp_;
};

TEST_F(ProgramFoldersTest, NamesKestoUnderDataConfigCacheAndStateAndTheBrowserTemporaryFolder) {
    // The vectors are compared element by element, so the order of the folders counts too. The one
    // for the browser has its own name below TMPDIR instead of kesto.
    const std::vector<std::string> expected = {
        (dir_ / "user-chosen/appdata/kesto").string(), (dir_ / "config/kesto").string(),
        (dir_ / "cache/kesto").string(), (dir_ / "state/kesto").string(),
        (dir_ / "tmp/kesto_cef_temp").string()};
    EXPECT_EQ(platform::ProgramFolders(), expected);
}

TEST_F(ProgramFoldersTest, AnOldReadableTreeIsTightenedAndNothingAboveOrOutsideIsTouched) {
    const fs::path chosen = dir_ / "user-chosen";
    const fs::path data = chosen / "appdata/kesto";
    write_file(data / "gen_cfg.json", "{}");
    write_file(data / "u1/u1.db", "db");
    write_file(data / "u1/note-data/resource/abc", "attachment");
    write_file(dir_ / "config/kesto/registry.json", "{}");
    write_file(dir_ / "outside/target", "not ours to change");
    // One link leads to a file and one to a folder, both outside the program's tree, so following
    // either would show as a changed mode in the table below.
    fs::create_symlink(dir_ / "outside/target", data / "u1/link");
    fs::create_symlink(dir_ / "outside", data / "folder-link");
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        // fs::permissions follows a link to what it names. The targets lie below dir_ as well and
        // get their starting modes through their own entries.
        if (entry.is_symlink()) continue;
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644),
                        fs::perm_options::replace);
    }

    // Only the data and configuration folders exist here; the missing ones do not count as a
    // failure.
    EXPECT_TRUE(platform::SecureProgramFolders());

    // Folders go from 0755 to 0700 and files from 0644 to 0600, at every depth of the two trees.
    const struct {
        fs::path path;
        unsigned mode;
    } table[] = {
        {data, 0700}, {data / "gen_cfg.json", 0600}, {data / "u1", 0700},
        {data / "u1/u1.db", 0600}, {data / "u1/note-data", 0700},
        {data / "u1/note-data/resource", 0700}, {data / "u1/note-data/resource/abc", 0600},
        {dir_ / "config/kesto", 0700}, {dir_ / "config/kesto/registry.json", 0600},
        // Folders the user chose above the program's, and what links lead to, keep their modes.
        {chosen, 0755}, {chosen / "appdata", 0755},
        {dir_ / "outside", 0755}, {dir_ / "outside/target", 0644},
    };
    for (const auto& row : table) {
        EXPECT_EQ(file_mode(row.path), row.mode) << row.path;
    }
    // Missing program folders are not made at start.
    EXPECT_FALSE(fs::exists(dir_ / "cache/kesto"));
    EXPECT_FALSE(fs::exists(dir_ / "tmp/kesto_cef_temp"));
}

TEST_F(ProgramFoldersTest, SecureProgramFolderCreatesAMissingFolderPrivate) {
    const fs::path folder = dir_ / "tmp/kesto_cef_temp";
    // Called for a single folder that is about to be used, this creates it if needed, whereas
    // SecureProgramFolders leaves missing folders missing.
    ASSERT_TRUE(platform::SecureProgramFolder(folder.string()));
    EXPECT_EQ(file_mode(folder), 0700u);
    EXPECT_EQ(file_mode(dir_ / "tmp"), 0700u);  // a missing base folder too, as XDG asks
    EXPECT_TRUE(platform::SecureProgramFolder(folder.string()));  // an existing one is fine
}

// A folder that is not the user's: refused with one record, and nothing is written below it.
void expect_refused(const fs::path& folder, const fs::path& elsewhere, const std::string& why) {
    // The capture spans both calls, and the whole text is compared below, so a second record for
    // the same folder would fail the test.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::SecureProgramFolders());
    EXPECT_FALSE(platform::SecureProgramFolder(folder.string()));  // no second record
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "kesto: refusing to use the folder " + folder.string() + ": " + why + "\n");

    EXPECT_TRUE(platform::IsRefusedPath(folder.string()));
    // The path need not exist: lying below a refused folder is enough.
    EXPECT_TRUE(platform::IsRefusedPath((folder / "u1/u1.db").string()));
    // Paths are matched by whole components. A neighbour whose name merely begins with the same
    // letters, such as kesto-other beside kesto, is not refused.
    EXPECT_FALSE(platform::IsRefusedPath(folder.string() + "-other"));

    // Each way of writing is tried by itself, since each has to consult the refusal on its own.
    // EACCES lets callers treat it like any other denied access.
    EXPECT_FALSE(platform::CreatePrivateFolders((folder / "u1").string()));
    EXPECT_EQ(errno, EACCES);
    EXPECT_LT(platform::OpenPrivateFile((folder / "gen_cfg.json").string(), O_WRONLY | O_CREAT), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(platform::PreparePrivateFile((folder / "commonlog.txt").string()));
    EXPECT_FALSE(platform::WritePrivateFile((folder / "user.json").string(), "{}"));
    // The other tree is neither written into nor tightened.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    // Tightening through the link would have turned this into 0700.
    EXPECT_EQ(file_mode(elsewhere), 0755u);
}

TEST_F(ProgramFoldersTest, ALinkPlantedAtTheDataFolderIsRefused) {
    const fs::path other = dir_ / "other-user/data";
    write_file(other / "theirs", "secret");
    // expect_refused looks for exactly one entry and mode 0755 in the other tree, so both are
    // fixed here.
    fs::permissions(other, fs::perms(0755), fs::perm_options::replace);
    fs::create_directories(dir_ / "user-chosen/appdata");
    fs::create_symlink(other, dir_ / "user-chosen/appdata/kesto");
    expect_refused(dir_ / "user-chosen/appdata/kesto", other, "it is a symbolic link");
}

TEST_F(ProgramFoldersTest, AFileAtTheConfigurationFolderIsRefused) {
    // A plain file has no tree behind it, so an unrelated folder serves as the one that must stay
    // unchanged.
    const fs::path other = dir_ / "elsewhere";
    write_file(other / "x", "x");
    fs::permissions(other, fs::perms(0755), fs::perm_options::replace);
    write_file(dir_ / "config/kesto", "not a folder");
    expect_refused(dir_ / "config/kesto", other, "it is not a folder");
}

TEST_F(ProgramFoldersTest, AFolderOfAnotherUserIsRefused) {
    const fs::path folder = dir_ / "cache/kesto";
    write_file(folder / "theirs", "secret");
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    // The owner changes last, after the content and mode are in place. Root is not held back by
    // permission bits, so the refusal must come from comparing owners and not from a failed
    // access.
    if (::geteuid() != 0 || ::chown(folder.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    // The refused folder is itself the tree that must stay as it was, so it is passed twice.
    expect_refused(folder, folder, "it belongs to another user");
    EXPECT_EQ(file_mode(folder / "theirs"), 0644u);
}

TEST_F(ProgramFoldersTest, FaultDumpsGoToTheStateFolderOnlyWhenItIsTheUsers) {
    const fs::path state = dir_ / "state/kesto";
    fs::create_directories(state);
    fs::permissions(state, fs::perms(0755), fs::perm_options::replace);
    {
        platform::CrashDumpContext context;
        EXPECT_EQ(context.state_folder(), state.string() + "/");
        // Building the context is enough to tighten the folder from 0755 to 0700.
        EXPECT_EQ(file_mode(state), 0700u);
    }
    // fs::remove throws on a folder that is not empty, so this also shows that the first context
    // left nothing behind.
    fs::remove(state);
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", state);
    // Whatever is written to stderr while the context is built is dropped; this test looks only at
    // the folder.
    testing::internal::CaptureStderr();
    platform::CrashDumpContext context;
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(context.state_folder(), "");
}

}  // namespace
