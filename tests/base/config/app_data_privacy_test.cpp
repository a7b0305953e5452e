// The start (the settings object's first use) tightens a data folder an earlier version left
// readable, and refuses one that is not the user's. Each case starts a fresh process (the
// settings object is built once per process).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::file_mode;
using kesto::test::write_file;

class AppDataPrivacyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }
    AppDataPrivacyTest() : chosen_(dir_ / "chosen"), appdata_("APPDATA", chosen_.string()) {
        fs::create_directories(chosen_);
        fs::permissions(chosen_, fs::perms(0755), fs::perm_options::replace);
    }

    kesto::test::TempDir dir_;
    fs::path chosen_;
    kesto::test::ScopedEnv appdata_;
};

TEST_F(AppDataPrivacyTest, AFolderLeftReadableIsTightenedAtStart) {
    const fs::path data = chosen_ / "kesto";
    write_file(data / "gen_cfg.json", "{}");
    write_file(data / "u1/u1.db", "");
    fs::permissions(data, fs::perms(0755), fs::perm_options::replace);
    fs::permissions(data / "u1", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(data / "gen_cfg.json", fs::perms(0644), fs::perm_options::replace);
    fs::permissions(data / "u1/u1.db", fs::perms(0644), fs::perm_options::replace);

    EXPECT_EXIT(
        {
            AppConfig::instance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_EQ(file_mode(data), 0700u);
    EXPECT_EQ(file_mode(data / "u1"), 0700u);
    EXPECT_EQ(file_mode(data / "gen_cfg.json"), 0600u);
    EXPECT_EQ(file_mode(data / "u1/u1.db"), 0600u);
    EXPECT_EQ(file_mode(chosen_), 0755u);  // the folder the user chose is theirs
}

TEST_F(AppDataPrivacyTest, ALinkPlantedAtTheDataFolderIsRefusedAndNothingGoesThere) {
    const fs::path other = dir_ / "other-user";
    write_file(other / "theirs", "secret");
    fs::permissions(other, fs::perms(0755), fs::perm_options::replace);
    fs::create_symlink(other, chosen_ / "kesto");

    // Exit code 0 only when every write into the data folder failed.
    EXPECT_EXIT(
        {
            const bool saved = AppConfig::instance().save();
            const bool user_saved = UserInfoStore::set(UserInfoStore::signed_out_record());
            std::exit(saved || user_saved ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "kesto: refusing to use the folder " + (chosen_ / "kesto").string() +
            ": it is a symbolic link\n");

    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
    EXPECT_EQ(file_mode(other), 0755u);
}

}  // namespace
