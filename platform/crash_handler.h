#pragma once
// Crash dumps: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or an uncaught
// exception writes one readable dump file, then the process dies by its signal.
//
// Usage (start routine):
//   platform::CrashDumpContext crash_context;          // lives until the routine returns
//   platform::SetCrashDumpContext(&crash_context);
//   platform::InstallCrashHandler();
//
// The dump is named "<executable>.<YYYYMMDD-HHMMSS>.dmp" in local time (kesto.20261210-021530.dmp)
// and goes beside the executable or, when it cannot be created there, under the state folder
// ($XDG_STATE_HOME/kesto, else ~/.local/state/kesto; not when that folder was refused as not
// the user's, see private_files.h). The dump is private (0600, folders made 0700). It holds the signal, its code, the fault
// address, pid and tid, the exception type (uncaught exceptions), the registers, a backtrace,
// /proc/self/maps and the version.
//
// The handler only makes async-signal-safe calls: everything it needs (folders, name, the UTC
// offset) is computed when the record is built, and the unwinder is loaded at installation. It
// runs on an alternate signal stack, so a stack overflow still writes its dump; every thread
// started through vbase::Thread gets its own stack (ThreadSignalStack). One thread writes: a
// thread that faults while another writes waits for the process to end. Without a record the
// fault takes its default action at once. After the dump the handler restores the default
// action and raises the signal again, so the process ends with the signal's status.

#include <cstdint>
#include <string>

#include <limits.h>

namespace platform {

// The handler's working record: where and under which name a dump goes.
class CrashDumpContext {
public:
    // For the running executable (/proc/self/exe) and the state folder of the environment.
    CrashDumpContext();
    // For an executable at `executable_path` and dumps that fall back to `state_folder`.
    CrashDumpContext(const std::string& executable_path, const std::string& state_folder);
    // Withdraws itself from the handler when it is the installed record.
    ~CrashDumpContext();
    CrashDumpContext(const CrashDumpContext&) = delete;
    CrashDumpContext& operator=(const CrashDumpContext&) = delete;

    // The executable's folder with its trailing "/"; its file name.
    const char* executable_folder() const { return executable_folder_; }
    const char* executable_name() const { return executable_name_; }
    // Where a dump goes when the executable's folder refuses it, with a trailing "/".
    const char* state_folder() const { return state_folder_; }
    // Seconds east of UTC of the local zone when the record was built.
    int64_t utc_offset() const { return utc_offset_; }
    // The path of the last dump written (or tried), "" before.
    const char* dump_path() const { return dump_path_; }

    // The dump file name for `utc_seconds` in this record's local time.
    std::string DumpFileName(int64_t utc_seconds) const;

private:
    friend struct CrashWriter;
    void Init(const std::string& executable_path, const std::string& state_folder);

    char executable_folder_[PATH_MAX] = {};
    char executable_name_[NAME_MAX + 1] = {};
    char state_folder_[PATH_MAX] = {};
    char dump_path_[PATH_MAX] = {};
    int64_t utc_offset_ = 0;
};

// Installs the handlers, the terminate handler and an alternate stack for the calling thread.
// Later calls do nothing.
void InstallCrashHandler();
bool CrashHandlerInstalled();

// The record the handler writes with; nullptr: none.
void SetCrashDumpContext(CrashDumpContext* context);
CrashDumpContext* CurrentCrashDumpContext();

// Gives the calling thread its own alternate signal stack while the object lives, when the
// handler is installed and the thread has none.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* stack_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
