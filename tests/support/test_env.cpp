/*
 * Builds the throwaway home a test program runs in, and the guards that change process or thread
 * state for one scope. setup_environment has to run first, since it fills g_root, below which
 * TempDir makes its folders. The Scoped guards keep the old state from their constructor and put
 * it back in the destructor, so nested ones must end in reverse order.
 */
#include "tests/support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kesto::test {
namespace {

fs::path g_root;
std::atomic<unsigned> g_counter{0};

void set(const char* name, const fs::path& value) {
    fs::create_directories(value);
    ::setenv(name, value.c_str(), 1);
}

}  // namespace

const fs::path& root() { return g_root; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void setup_environment() {
    // Read before TMPDIR is changed below, so the root lands in the caller's temporary folder.
    // mkdtemp then overwrites the X's inside templ, which afterwards holds the real name.
    fs::path base = fs::temp_directory_path();
    std::string templ = (base / "kesto-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create the test folder");
    g_root = templ;
    set("HOME", g_root / "home");
    set("APPDATA", g_root / "appdata");
    set("XDG_CONFIG_HOME", g_root / "home/.config");
    set("XDG_DATA_HOME", g_root / "home/.local/share");
    set("XDG_CACHE_HOME", g_root / "home/.cache");
    set("XDG_STATE_HOME", g_root / "home/.local/state");
    set("XDG_RUNTIME_DIR", g_root / "run");
    // create_directories leaves the mode to the umask, while the XDG rules want the runtime folder
    // open to its owner alone (0700).
    fs::permissions(g_root / "run", fs::perms::owner_all, fs::perm_options::replace);
    set("TMPDIR", g_root / "tmp");
    ::setenv("KESTO_REGISTRY", (g_root / "registry.json").c_str(), 1);
    if (!std::getenv("KESTO_TEST_KEEP_TZ")) ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
}

void teardown_environment() {
    if (g_root.empty() || std::getenv("KESTO_TEST_KEEP_FILES")) return;
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

TempDir::TempDir() {
    // Gives t/1234/0, then t/1234/1 in process 1234; the process id keeps a forked child, which
    // inherits both root and counter, out of its parent's folders.
    path_ = g_root / "t" / std::to_string(::getpid()) / std::to_string(g_counter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Only the pointer to the name is kept, so the name must outlive the guard. had_ tells an unset
// variable from an empty one.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_, old_.c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

ScopedUmask::ScopedUmask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(previous_)); }

namespace {
// Capabilities 1 and 2 give the mask 6; both lie below 32, so data[0] alone carries them.
constexpr unsigned kOverrideCaps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
}  // namespace

ScopedNoPermissionOverride::ScopedNoPermissionOverride() {
    if (::geteuid() != 0) {
        held_ = true;
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    // Saves just the bits that were in effect, so the destructor grants nothing new. The permitted
    // set stays untouched, which is what allows raising them again.
    saved_effective_ = data[0].effective & kOverrideCaps;
    data[0].effective &= ~kOverrideCaps;
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped_ = held_ = true;
}

ScopedNoPermissionOverride::~ScopedNoPermissionOverride() {
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective |= saved_effective_;
    ::syscall(SYS_capset, &header, data);
}

unsigned file_mode(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 01000;
    return st.st_mode & 07777;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (previous_.empty()) ::unsetenv("TZ");
    else ::setenv("TZ", previous_.c_str(), 1);
    ::tzset();
}

}  // namespace kesto::test
