/*
 * Checks how the platform folders follow from environment variables: which variable wins, what
 * replaces it when it is unset or unusable, and that a trailing slash is dropped. Variables are
 * set through ScopedEnv in nested blocks, so one case's value does not reach the next.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

using kesto::test::ScopedEnv;

TEST(Paths, AppDataFolderFallsBackToXdgThenHome) {
    ScopedEnv home("HOME", "/home/用户/");
    {
        ScopedEnv appdata("APPDATA", "/data/app/");
        EXPECT_EQ(platform::AppDataFolder(), "/data/app");
    }
    ScopedEnv appdata("APPDATA", nullptr);
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(platform::AppDataFolder(), "/xdg/data");
    }
    // An XDG base folder counts only when it is an absolute path. Both values here are passed
    // over, and HOME "/home/用户/" loses its slash before "/.local/share" is added.
    for (const char* ignored : {"", "relative/data"}) {
        ScopedEnv xdg("XDG_DATA_HOME", ignored);
        EXPECT_EQ(platform::AppDataFolder(), "/home/用户/.local/share") << ignored;
    }
    EXPECT_EQ(platform::HomeFolder(), "/home/用户");
}

TEST(Paths, TempFolderFallsBackToTheCacheFolder) {
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv tmpdir("TMPDIR", "/t/");
        EXPECT_EQ(platform::TempFolder(), "/t");
    }
    ScopedEnv tmpdir("TMPDIR", nullptr);
    {
        ScopedEnv cache("XDG_CACHE_HOME", "/c");
        EXPECT_EQ(platform::TempFolder(), "/c");
    }
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(platform::TempFolder(), "/home/u/.cache");
}

TEST(Paths, ConfigFolder) {
    ScopedEnv home("HOME", "/home/u");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(platform::ConfigFolder(), "/cfg");
    }
    ScopedEnv config("XDG_CONFIG_HOME", "cfg");
    EXPECT_EQ(platform::ConfigFolder(), "/home/u/.config");
}

TEST(Paths, HomeFromThePasswordDatabaseWithoutHome) {
    ScopedEnv home("HOME", nullptr);
    // The home folder depends on the account that runs the test, so only its form is checked: not
    // empty and absolute.
    EXPECT_FALSE(platform::HomeFolder().empty());
    EXPECT_EQ(platform::HomeFolder()[0], '/');
}

TEST(Paths, ExecutableFromProc) {
    // The expected path is read from the kernel's link, as the place of the test binary differs
    // between builds.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::ExecutablePath(), exe.string());
    EXPECT_EQ(platform::ExecutableFolder(), exe.parent_path().string());
    EXPECT_EQ(platform::GetEnv("KESTO_SURELY_UNSET_VARIABLE"), "");
}
