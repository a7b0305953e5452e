/*
 * Checks two helpers against the running Linux process: the version lookup reads the test's own
 * executable and then inputs that carry no version, and the error text is built from errno as it
 * stands at the call.
 */
#include "base/sys_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

TEST(GetFileVersionString, TheExecutableCarriesTheCompiledInVersion) {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetFileVersionString(exe, "FileVersion"), KESTO_VERSION);
    EXPECT_EQ(GetFileVersionString(exe, "ProductVersion"), KESTO_VERSION);
    EXPECT_EQ(GetFileVersionString(exe, "CompanyName"), "");

    kesto::test::TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // lookup.
    std::ofstream(dir / "plain.txt") << "no version here";
    EXPECT_EQ(GetFileVersionString((dir / "plain.txt").string(), "FileVersion"), "");
    EXPECT_EQ(GetFileVersionString((dir / "missing").string(), "FileVersion"), "");
    EXPECT_EQ(GetFileVersionString("", "FileVersion"), "");
}

TEST(LastErrorText, NamesTheOperationTheCodeAndTheSystemText) {
    kesto::test::TempDir dir;
    // The failed open leaves 2 (ENOENT) in errno, which the next call must find untouched.
    ASSERT_EQ(std::fopen((dir / "missing").c_str(), "rb"), nullptr);
    const std::string text = LastErrorText("打开文件");
    EXPECT_EQ(text, "在执行打开文件时发生错误[2]:No such file or directory\r\n");

    errno = 99999;
    EXPECT_EQ(LastErrorText("x"), "在执行x时发生错误[99999]:");
}
