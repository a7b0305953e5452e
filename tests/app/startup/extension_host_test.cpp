// The command line's meaning and the browser-extension host's registration.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <json/json.h>

#include "app/startup/extension_host.h"
#include "app/startup/launch_state.h"
#include "platform/registry_store.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::TempDir;

// The forked child takes this as both its user and its group id, so the folders it has to write
// are handed to the same number beforehand.
constexpr uint32_t kUnprivilegedId = 65534;

TEST(LaunchState, CommandLineTable) {
    struct Case {
        const char* text;
        const char* command;
        bool with_windows;
        bool by_extension;
    };
    const Case cases[] = {
        {"  -ARN  ", "-ARN", true, false},
        {"\t-arn\t", "-arn", true, false},
        {"-arn x", "-arn x", false, false},
        {"Chrome-Extension://a/", "Chrome-Extension://a/", false, false},
        {"chrome-extension://a/", "chrome-extension://a/", false, true},
        {"", "", false, false},
        {" \t ", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CommandLine line = ParseCommandLine(c.text);
        EXPECT_EQ(line.launch_command, c.command);
        EXPECT_EQ(line.started_with_windows, c.with_windows);
        EXPECT_EQ(line.started_by_extension, c.by_extension);
    }
    // The program's own name in argv[0] is left out, so a count of 1 gives an empty command line.
    const char* argv[] = {"kesto", "-arn", "x"};
    EXPECT_EQ(JoinArguments(3, argv), "-arn x");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

// --- Registration ------------------------------------------------------------------------------

struct RegistrationStage {
    TempDir dir;
    fs::path exe = dir / "install" / "kesto";
    fs::path manifest = dir / "install" / "resources/themes/default/cef/chrome-extensions-host.json";
    // Unlike the other paths this one lies outside `dir` and is shared by the whole test process,
    // which is why the constructor empties it. XDG_CONFIG_HOME must be set before a stage is
    // built.
    fs::path config = std::getenv("XDG_CONFIG_HOME");

    RegistrationStage() {
        platform::RegistryStore::Default().DeleteKey(platform::RegistryRoot::kCurrentUser, kExtensionHostKey);
        fs::remove_all(config);
        // A browser counts as installed when its folder exists, so these two should receive a copy
        // of the manifest.
        fs::create_directories(config / "google-chrome");
        fs::create_directories(config / "chromium");
        kesto::test::write_file(exe, "");
        // The outdated path lets a case tell a rewritten manifest from one that was merely left in
        // place.
        kesto::test::write_file(manifest, "{\"path\": \"C:\\\\old\\\\kesto.exe\"}");
    }
    ~RegistrationStage() {
        platform::RegistryStore::Default().DeleteKey(platform::RegistryRoot::kCurrentUser, kExtensionHostKey);
    }
};

Json::Value ParseFile(const fs::path& path) {
    Json::Value value;
    // jsoncpp's stream operator throws on text it cannot parse, so a damaged manifest ends the
    // case instead of being compared as an empty value.
    std::istringstream in(kesto::test::read_file(path));
    in >> value;
    return value;
}

void ExpectManifest(const fs::path& path, const std::string& executable) {
    SCOPED_TRACE(path.string());
    const Json::Value manifest = ParseFile(path);
    EXPECT_EQ(manifest["name"].asString(), "com.qzt.lomavert");
    EXPECT_EQ(manifest["path"].asString(), executable);
    EXPECT_EQ(manifest["type"].asString(), "stdio");
    EXPECT_EQ(manifest["description"].asString(), "电脑桌面日程待办事项，云备忘录笔记软件，记账管理打卡助手");
    // The size is asserted before element 0 is read. A failure here returns from this helper only,
    // and the calling test goes on.
    ASSERT_EQ(manifest["allowed_origins"].size(), 1u);
    EXPECT_EQ(manifest["allowed_origins"][0].asString(), "chrome-extension://mhcjaoplgbekfinadpmcohlejbgfkdam/");
}

// A missing value and an empty one both come back as "", so a case that must prove absence asks
// KeyExists instead.
std::string KeyValue() {
    auto value = platform::RegistryStore::Default().GetValue(platform::RegistryRoot::kCurrentUser, kExtensionHostKey, "");
    return value ? value->text : "";
}

// First of the registration cases: the process's registry store is built on first use from the
// environment, so the forked child below must be the first to use it.
TEST(ExtensionHost, ReadOnlyProgramFolderGetsAPerUserManifest) {
    // Root passes over permission bits, so chmod can make the folder read-only only for an
    // ordinary user.
    if (::geteuid() != 0) {
        // Without root the folder's mode is enough.
        RegistrationStage stage;
        const std::string real = fs::canonical(stage.exe).string();
        ::chmod(stage.manifest.parent_path().c_str(), 0555);
        ::chmod(stage.manifest.c_str(), 0444);
        // Both modes must hold during this call: the folder's stops a new file from replacing the
        // manifest, the file's stops writing into it.
        register_extension_host(stage.exe.string());
        ::chmod(stage.manifest.parent_path().c_str(), 0755);
        const fs::path own = fs::path(std::getenv("APPDATA")) / "kesto" / "chrome-extensions-host.json";
        ExpectManifest(own, real);
        EXPECT_EQ(KeyValue(), own.string());
        return;
    }
    // Root writes anywhere: the registration runs in a child that has become another user, in
    // folders of that user, beside a program folder of root's.
    std::string top = "/tmp/kesto-ro-XXXXXX";
    // mkdtemp writes the final name into the string's own buffer and creates the folder with mode
    // 0700. The chmod after it lets the other user pass through.
    ASSERT_TRUE(::mkdtemp(top.data()));
    ::chmod(top.c_str(), 0755);
    const fs::path base = top;
    const fs::path exe = base / "install" / "kesto";
    const fs::path manifest = base / "install" / "resources/themes/default/cef/chrome-extensions-host.json";
    kesto::test::write_file(exe, "");
    kesto::test::write_file(manifest, "{}");
    const fs::path home = base / "home";
    for (const fs::path& folder : {home, home / ".config" / "google-chrome", home / "appdata"}) {
        fs::create_directories(folder);
    }
    // The iterator yields what lies below `home`, including the ".config" made along the way, but
    // not `home` itself, which needs its own chown.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ::chown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId);
    }
    ::chown(home.c_str(), kUnprivilegedId, kUnprivilegedId);
    // This program runs no other thread here, so the child may do anything after fork.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::pair<const char*, fs::path> env[] = {
            {"HOME", home}, {"APPDATA", home / "appdata"}, {"XDG_CONFIG_HOME", home / ".config"},
            {"XDG_DATA_HOME", home / "data"}, {"XDG_STATE_HOME", home / "state"}, {"XDG_CACHE_HOME", home / "cache"},
            {"TMPDIR", home / "tmp"}, {"KESTO_REGISTRY", home / "registry.json"}};
        // These are set before the child first uses the registry store, and they leave the
        // parent's environment as it was.
        for (const auto& [name, value] : env) ::setenv(name, value.c_str(), 1);
        // The user id goes last, because giving it up also gives up the right to change the
        // groups. Exit code 3 shows the parent that this step failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0) {
            ::_exit(3);
        }
        register_extension_host(exe.string());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(kesto::test::read_file(manifest), "{}");
    const fs::path own = home / "appdata" / "kesto" / "chrome-extensions-host.json";
    ExpectManifest(own, exe.string());
    // The registry is that user's own file: the program reads back only its user's files, so it is
    // read as that user.
    ASSERT_EQ(::setegid(kUnprivilegedId), 0);
    // The group is switched before the user, while the process still has the right to do it. The
    // real ids stay 0, which is what allows the way back below.
    ASSERT_EQ(::seteuid(kUnprivilegedId), 0);
    // A separate store is opened on the child's file, since the default one belongs to this
    // process's environment.
    auto value = platform::RegistryStore((home / "registry.json").string())
                     .GetValue(platform::RegistryRoot::kCurrentUser, kExtensionHostKey, "");
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    // Checked only after root is restored, so a failure does not leave later cases running as the
    // other user.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, own.string());
    ExpectManifest(home / ".config" / "google-chrome" / "NativeMessagingHosts" / "com.qzt.lomavert.json", exe.string());
    fs::remove_all(base);
}

TEST(ExtensionHost, RegistersTheManifestBesideTheProgram) {
    RegistrationStage stage;
    // Reached through a link: the manifest names the real file.
    fs::create_symlink(stage.exe, stage.dir / "link");
    const std::string real = fs::canonical(stage.exe).string();
    EXPECT_FALSE(extension_host_key_exists());
    register_extension_host((stage.dir / "link").string());
    ExpectManifest(stage.manifest, real);
    EXPECT_EQ(KeyValue(), stage.manifest.string());
    for (const char* browser : {"google-chrome", "chromium"}) {
        const fs::path copy = stage.config / browser / "NativeMessagingHosts" / "com.qzt.lomavert.json";
        EXPECT_EQ(kesto::test::read_file(copy), kesto::test::read_file(stage.manifest)) << browser;
    }
    EXPECT_TRUE(extension_host_key_exists());

    // Registered and every copy in place: nothing is touched.
    kesto::test::write_file(stage.manifest, "{}");
    register_extension_host(stage.exe.string());
    EXPECT_EQ(kesto::test::read_file(stage.manifest), "{}");

    // A browser installed later lacks its copy: the registration runs again.
    fs::create_directories(stage.config / "vivaldi");
    // The key is still in the registry, yet the answer is false, because the check also covers the
    // copy in each installed browser's folder.
    EXPECT_FALSE(extension_host_key_exists());
    register_extension_host(stage.exe.string());
    ExpectManifest(stage.config / "vivaldi" / "NativeMessagingHosts" / "com.qzt.lomavert.json", real);
    EXPECT_TRUE(extension_host_key_exists());
}

TEST(ExtensionHost, WithoutAManifestNothingIsRegistered) {
    RegistrationStage stage;
    fs::remove(stage.manifest);
    register_extension_host(stage.exe.string());
    // The key is looked up directly, since extension_host_key_exists() would also be false when
    // only a browser's copy is missing.
    EXPECT_FALSE(platform::RegistryStore::Default().KeyExists(platform::RegistryRoot::kCurrentUser, kExtensionHostKey));
    EXPECT_FALSE(fs::exists(stage.config / "chromium" / "NativeMessagingHosts"));
}

}  // namespace
