// The per-user lock and the runtime folder it lives in.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/single_instance.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::ScopedEnv;
using kesto::test::TempDir;
using platform::SingleInstance;
namespace fs = std::filesystem;

TEST(SingleInstance, RuntimeFolderIsPrivateAndOurs) {
    TempDir dir;
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.string() + "/");
        EXPECT_EQ(platform::RuntimeFolder(), (runtime / "kesto").string());
        EXPECT_EQ(kesto::test::file_mode(runtime / "kesto"), 0700u);
    }
    // A runtime folder others can enter, a relative one or none: the per-uid folder instead.
    ::chmod(runtime.c_str(), 0755);
    const std::string fallback = "/tmp/kesto-" + std::to_string(::geteuid());
    for (const char* value : {runtime.c_str(), "run", static_cast<const char*>(nullptr)}) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(platform::RuntimeFolder(), fallback);
        EXPECT_EQ(kesto::test::file_mode(fallback), 0700u);
    }
}

TEST(SingleInstance, OneHolderAtATime) {
    TempDir dir;
    SingleInstance first(dir.str());
    ASSERT_EQ(first.Acquire(), SingleInstance::Outcome::kFirst);
    EXPECT_EQ(kesto::test::file_mode(dir / "KestoSingletonMutex.lock"), 0600u);
    {
        SingleInstance second(dir.str());
        EXPECT_EQ(second.Acquire(), SingleInstance::Outcome::kSecond);
        EXPECT_TRUE(second.error().empty());
    }
    first.Release();
    SingleInstance third(dir.str());
    EXPECT_EQ(third.Acquire(), SingleInstance::Outcome::kFirst);
}

TEST(SingleInstance, UnusableFolderRunsUnguarded) {
    TempDir dir;
    // A folder that is not there, and a lock name taken by a symbolic link.
    SingleInstance missing((dir / "missing").string());
    EXPECT_EQ(missing.Acquire(), SingleInstance::Outcome::kUnguarded);
    EXPECT_NE(missing.error().find("KestoSingletonMutex.lock"), std::string::npos);

    fs::create_symlink(dir / "elsewhere", dir / "KestoSingletonMutex.lock");
    SingleInstance linked(dir.str());
    EXPECT_EQ(linked.Acquire(), SingleInstance::Outcome::kUnguarded);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Another user made /tmp/kesto-<uid> first (a private /tmp of a child process stands for the
// shared one): the folder is refused, and the lock lives below the user's cache folder, where a
// second instance still finds it held.
TEST(SingleInstance, AFolderTakenByAnotherUserLeavesTheGuardInTheCacheFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
    TempDir cache;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            ::_exit(77);
        const std::string taken = "/tmp/kesto-" + std::to_string(::geteuid());
        if (::mkdir(taken.c_str(), 0700) != 0 || ::chown(taken.c_str(), 4242, 4242) != 0) ::_exit(10);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_CACHE_HOME", cache.str().c_str(), 1);
        const std::string expected = cache.str() + "/kesto/runtime";
        if (platform::RuntimeFolder() != expected) ::_exit(11);
        SingleInstance first;
        if (first.folder() != expected || first.Acquire() != SingleInstance::Outcome::kFirst) ::_exit(12);
        SingleInstance second;
        if (second.Acquire() != SingleInstance::Outcome::kSecond) ::_exit(13);
        struct stat st {};
        if (::stat(taken.c_str(), &st) != 0 || st.st_uid != 4242) ::_exit(14);  // left as it was
        if (::stat(expected.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700 || st.st_uid != ::geteuid()) ::_exit(15);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

}  // namespace
