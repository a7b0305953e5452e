#include "platform/crash_handler.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/private_files.h"

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kMinSignalStack = 64 * 1024;
// How long a thread that faults while another writes the dump waits for the process to end.
constexpr int kWaitSteps = 1000;
constexpr long kWaitStepNanoseconds = 10 * 1000 * 1000;

std::atomic<bool> g_installed{false};
std::atomic<CrashDumpContext*> g_context{nullptr};
// Set by the first thread that writes a dump: one dump per process.
std::atomic<bool> g_dumping{false};
std::terminate_handler g_previous_terminate = nullptr;
// The type of the exception that reached std::terminate ("" for none); written before abort.
char g_exception_type[512];

// ---------------------------------------------------------------------------------------------
// Async-signal-safe text helpers: fixed buffers, no allocation, no locale.

bool CopyText(char* out, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    if (n >= size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

// Appends `text` to the zero-ended `out`; false (and `out` unchanged) when it does not fit.
bool AppendText(char* out, size_t size, const char* text) {
    const size_t used = std::strlen(out);
    const size_t n = std::strlen(text);
    if (used + n >= size) return false;
    std::memcpy(out + used, text, n + 1);
    return true;
}

// Writes `value` in decimal, at least `width` digits, into `out` (at least 24 bytes).
void FormatDecimal(char* out, uint64_t value, int width = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 23);
    while (n < width && n < 23) digits[n++] = '0';
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

void FormatSigned(char* out, int64_t value) {
    if (value < 0) {
        out[0] = '-';
        FormatDecimal(out + 1, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        FormatDecimal(out, static_cast<uint64_t>(value));
    }
}

// "0x" and 16 hexadecimal digits.
void FormatHex(char* out, uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 16; ++i) out[2 + i] = kDigits[(value >> (60 - 4 * i)) & 0xF];
    out[18] = '\0';
}

struct CivilTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// The calendar date and time of a count of seconds since 1970 (proleptic Gregorian).
CivilTime ToCivil(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    return t;
}

// "YYYYMMDD-HHMMSS" of local seconds into `out` (at least 32 bytes).
void FormatStamp(char* out, int64_t local_seconds) {
    const CivilTime t = ToCivil(local_seconds);
    char part[24];
    out[0] = '\0';
    FormatDecimal(part, t.year < 0 ? 0 : static_cast<uint64_t>(t.year), 4);
    AppendText(out, 32, part);
    FormatDecimal(part, t.month, 2);
    AppendText(out, 32, part);
    FormatDecimal(part, t.day, 2);
    AppendText(out, 32, part);
    AppendText(out, 32, "-");
    FormatDecimal(part, t.hour, 2);
    AppendText(out, 32, part);
    FormatDecimal(part, t.minute, 2);
    AppendText(out, 32, part);
    FormatDecimal(part, t.second, 2);
    AppendText(out, 32, part);
}

// "<folder><name>.<stamp>.dmp"; false when it does not fit.
bool FormatDumpPath(char* out, size_t size, const char* folder, const char* name,
                    int64_t local_seconds) {
    char stamp[32];
    FormatStamp(stamp, local_seconds);
    out[0] = '\0';
    return AppendText(out, size, folder) && AppendText(out, size, name) &&
           AppendText(out, size, ".") && AppendText(out, size, stamp) &&
           AppendText(out, size, ".dmp");
}

// Makes every missing level of `folder` (which ends in "/"), private. The handler cannot use
// the private-file helpers (they lock and allocate): it takes their modes with raw calls.
void MakeFolders(const char* folder) {
    static char partial[PATH_MAX];
    if (!CopyText(partial, sizeof(partial), folder)) return;
    for (char* p = partial + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        ::mkdir(partial, kPrivateFolderMode);
        *p = '/';
    }
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

// Buffered writes to the dump; after the first failure (a full disk, a size limit) nothing more
// is tried, so a failing disk never holds the handler up.
class DumpWriter {
public:
    void Reset(int fd) {
        fd_ = fd;
        failed_ = false;
        used_ = 0;
    }

    void Text(const char* text) { Bytes(text, std::strlen(text)); }
    void Line(const char* label, const char* value) {
        Text(label);
        Text(value);
        Text("\n");
    }
    void Decimal(const char* label, int64_t value) {
        char number[24];
        FormatSigned(number, value);
        Line(label, number);
    }
    void Hex(const char* label, uint64_t value) {
        char number[24];
        FormatHex(number, value);
        Line(label, number);
    }

    void Bytes(const char* data, size_t size) {
        while (size > 0 && !failed_) {
            if (used_ == sizeof(buffer_)) Flush();
            const size_t n = size < sizeof(buffer_) - used_ ? size : sizeof(buffer_) - used_;
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
    }

    // Writes what is buffered; true while nothing has failed.
    bool Flush() {
        size_t done = 0;
        while (done < used_ && !failed_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                failed_ = true;
            }
        }
        used_ = 0;
        return !failed_;
    }

    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    size_t used_ = 0;
    char buffer_[4096];
};

// Static, as the alternate stack is small.
DumpWriter g_writer;

// Register names of x86-64's general registers, in the order of mcontext_t's gregs.
constexpr const char* kRegisterNames[] = {
    "r8",  "r9",  "r10", "r11", "r12", "r13", "r14",    "r15",    "rdi",    "rsi",     "rbp", "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
static_assert(sizeof(kRegisterNames) / sizeof(kRegisterNames[0]) == NGREG);

}  // namespace

// Writes the dump of one fault; called by the one thread that holds the dump flag.
struct CrashWriter {
    static void Write(CrashDumpContext& context, int sig, siginfo_t* info, void* ucontext) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const int64_t local = static_cast<int64_t>(now.tv_sec) + context.utc_offset_;
        const int fd = OpenDumpFile(context, local);
        if (fd < 0) return;

        // A file size limit then fails the write instead of ending the process by SIGXFSZ.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);

        DumpWriter& writer = g_writer;
        writer.Reset(fd);
        WriteHeader(writer, context, sig, info, local);
        if (ucontext) WriteRegisters(writer, *static_cast<const ucontext_t*>(ucontext));
        WriteBacktraceAndMaps(writer, fd);
        writer.Text("end\n");
        writer.Flush();
        ::close(fd);
    }

    // Beside the executable, or under the state folder when that cannot be written; -1 when
    // neither can.
    static int OpenDumpFile(CrashDumpContext& context, int64_t local) {
        int fd = -1;
        if (context.executable_folder_[0] &&
            FormatDumpPath(context.dump_path_, sizeof(context.dump_path_),
                           context.executable_folder_, context.executable_name_, local)) {
            fd = ::open(context.dump_path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
        }
        if (fd < 0 && context.state_folder_[0]) {
            MakeFolders(context.state_folder_);
            if (FormatDumpPath(context.dump_path_, sizeof(context.dump_path_),
                               context.state_folder_, context.executable_name_, local)) {
                fd = ::open(context.dump_path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
            }
        }
        return fd;
    }

    static void WriteHeader(DumpWriter& writer, const CrashDumpContext& context, int sig, const siginfo_t* info,
                            int64_t local) {
        char stamp[32];
        FormatStamp(stamp, local);
        writer.Text("Kesto crash dump\n");
        writer.Line("version: ", KESTO_VERSION);
        writer.Line("executable: ", context.executable_name_);
        writer.Line("time: ", stamp);
        char signal_text[48];
        FormatDecimal(signal_text, static_cast<uint64_t>(sig));
        AppendText(signal_text, sizeof(signal_text), " ");
        AppendText(signal_text, sizeof(signal_text), SignalName(sig));
        writer.Line("signal: ", signal_text);
        if (info) {
            writer.Decimal("code: ", info->si_code);
            if (info->si_code > 0) {
                writer.Hex("address: ", reinterpret_cast<uintptr_t>(info->si_addr));
            } else {
                // Sent by a process (abort, kill): there is no fault address.
                writer.Decimal("sender: ", info->si_pid);
            }
        }
        writer.Decimal("pid: ", ::getpid());
        writer.Decimal("tid: ", static_cast<int64_t>(::syscall(SYS_gettid)));
        if (g_exception_type[0]) writer.Line("exception: ", g_exception_type);
    }

    static void WriteRegisters(DumpWriter& writer, const ucontext_t& uc) {
        writer.Text("registers:\n");
        for (int i = 0; i < NGREG; ++i) {
            char label[16] = "  ";
            AppendText(label, sizeof(label), kRegisterNames[i]);
            AppendText(label, sizeof(label), " ");
            writer.Hex(label, static_cast<uint64_t>(uc.uc_mcontext.gregs[i]));
        }
    }

    static void WriteBacktraceAndMaps(DumpWriter& writer, int fd) {
        writer.Text("backtrace:\n");
        if (writer.Flush()) {
            static void* frames[128];
            const int count = ::backtrace(frames, 128);
            ::backtrace_symbols_fd(frames, count, fd);
        }

        writer.Text("maps:\n");
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            static char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(maps, chunk, sizeof(chunk));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || writer.failed()) break;
                writer.Bytes(chunk, static_cast<size_t>(n));
            }
            ::close(maps);
        }
    }
};

namespace {

// Restores the default action and raises the signal again, so the process ends by it.
[[noreturn]] void DieBySignal(int sig) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* ucontext) {
    const int saved_errno = errno;
    CrashDumpContext* context = g_context.load();
    if (context) {
        if (!g_dumping.exchange(true)) {
            CrashWriter::Write(*context, sig, info, ucontext);
        } else {
            // Another thread writes the dump and then ends the process; wait for that, but
            // never without limit.
            struct timespec step {0, kWaitStepNanoseconds};
            for (int i = 0; i < kWaitSteps; ++i) ::nanosleep(&step, nullptr);
        }
    }
    errno = saved_errno;
    DieBySignal(sig);
}

void RecordExceptionType() {
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return;
    int status = -1;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    CopyText(g_exception_type, sizeof(g_exception_type),
             status == 0 && name ? name : type->name());
    std::free(name);
}

void CrashTerminateHandler() {
    RecordExceptionType();
    if (g_previous_terminate) g_previous_terminate();  // reports the exception on stderr
    std::abort();
}

size_t SignalStackSize() {
    const long system = ::sysconf(_SC_SIGSTKSZ);
    size_t size = kMinSignalStack;
    if (system > 0 && static_cast<size_t>(system) * 4 > size) size = static_cast<size_t>(system) * 4;
    return size;
}

// Gives the calling thread an alternate signal stack when it has none; the stack, or nullptr.
void* AttachSignalStack(size_t size) {
    stack_t current {};
    if (::sigaltstack(nullptr, &current) != 0) return nullptr;
    if (!(current.ss_flags & SS_DISABLE)) return nullptr;
    void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    stack_t attached {};
    attached.ss_sp = stack;
    attached.ss_size = size;
    if (::sigaltstack(&attached, nullptr) != 0) {
        ::munmap(stack, size);
        return nullptr;
    }
    return stack;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CrashDumpContext

CrashDumpContext::CrashDumpContext() {
    const std::string state = StateFolder();
    std::string folder = state.empty() ? std::string() : state + "/kesto";
    // A dump holds the process's memory layout: never into a folder that is not the user's.
    if (!folder.empty() && !SecureProgramFolder(folder, false) && IsRefusedPath(folder)) {
        folder.clear();
    }
    Init(ExecutablePath(), folder);
}

CrashDumpContext::CrashDumpContext(const std::string& executable_path,
                                   const std::string& state_folder) {
    Init(executable_path, state_folder);
}

CrashDumpContext::~CrashDumpContext() {
    CrashDumpContext* self = this;
    g_context.compare_exchange_strong(self, nullptr);
}

void CrashDumpContext::Init(const std::string& executable_path, const std::string& state_folder) {
    const size_t slash = executable_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : executable_path.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? executable_path : executable_path.substr(slash + 1);
    CopyText(executable_folder_, sizeof(executable_folder_), folder.c_str());
    CopyText(executable_name_, sizeof(executable_name_), name.empty() ? "kesto" : name.c_str());
    std::string state = state_folder;
    if (!state.empty() && state.back() != '/') state += '/';
    CopyText(state_folder_, sizeof(state_folder_), state.c_str());

    // localtime_r is not safe in a signal handler: the zone's offset is taken now.
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local)) utc_offset_ = local.tm_gmtoff;
}

std::string CrashDumpContext::DumpFileName(int64_t utc_seconds) const {
    char path[PATH_MAX];
    if (!FormatDumpPath(path, sizeof(path), "", executable_name_, utc_seconds + utc_offset_))
        return {};
    return path;
}

// ---------------------------------------------------------------------------------------------
// Installation

void InstallCrashHandler() {
    if (g_installed.exchange(true)) return;
    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* frame[1];
    ::backtrace(frame, 1);

    AttachSignalStack(SignalStackSize());  // the installing thread keeps it for good

    struct sigaction action {};
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);

    g_previous_terminate = std::set_terminate(CrashTerminateHandler);
}

bool CrashHandlerInstalled() { return g_installed.load(); }

void SetCrashDumpContext(CrashDumpContext* context) { g_context.store(context); }

CrashDumpContext* CurrentCrashDumpContext() { return g_context.load(); }

// ---------------------------------------------------------------------------------------------
// ThreadSignalStack

ThreadSignalStack::ThreadSignalStack() {
    if (!g_installed.load()) return;
    size_ = SignalStackSize();
    stack_ = AttachSignalStack(size_);
}

ThreadSignalStack::~ThreadSignalStack() {
    if (!stack_) return;
    stack_t disabled {};
    disabled.ss_flags = SS_DISABLE;
    ::sigaltstack(&disabled, nullptr);
    ::munmap(stack_, size_);
}

}  // namespace platform
