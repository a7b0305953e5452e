#pragma once
// Every test program runs inside its own temporary home: APPDATA, HOME, the XDG folders,
// TMPDIR and the registry file all point below one folder made at start-up, and TZ is
// Asia/Shanghai unless a test sets another zone.

#include <filesystem>
#include <string>
#include <string_view>

namespace kesto::test {

// The temporary folder of this test program (removed when the program ends).
const std::filesystem::path& root();

// A fresh, empty folder below root(), removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets TZ and calls tzset; restores the previous zone when the object dies.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string previous_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Sets the process umask; restores the previous one when the object dies.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned previous_;
};

// Takes away, on the calling thread only, root's right to ignore file permissions, so that a
// read-only folder refuses root too; gives it back when the object dies (on the same thread).
// Without root nothing needs to change. `held()` is false when the right could not be taken
// away: a test of a read-only folder cannot run then.
class ScopedNoPermissionOverride {
public:
    ScopedNoPermissionOverride();
    ~ScopedNoPermissionOverride();
    ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
    ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;
    bool held() const { return held_; }

private:
    bool dropped_ = false;
    bool held_ = false;
    unsigned saved_effective_ = 0;
};

// The permission bits of the path itself (a link is not followed); 01000, never a real mode,
// when nothing is there.
unsigned file_mode(const std::filesystem::path& path);

// The whole file as bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Replaces the file with `bytes`, making missing folders first.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Prepares the environment; called once by the shared main before any test runs.
void setup_environment();
void teardown_environment();

}  // namespace kesto::test
