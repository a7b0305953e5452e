// The per-user lock and the runtime folder it lives in.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

}  // namespace
