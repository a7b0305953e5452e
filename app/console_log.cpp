#include "app/console_log.h"

#include <fcntl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/RollingFileAppender.hh>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/text_conv.h"
#include "platform/private_files.h"

namespace {

constexpr const char* kCategory = "console";
constexpr const char* kAppenderName = "rollfileAppender";
constexpr const char* kPattern = "%d|%p|%c|%x|%m%n";

std::atomic<vbase::FrameworkThread*> g_file_io{nullptr};

// Guards the category between setup, the writes on "file_io" and shutdown, which run on
// different threads; log4cpp does not guard a category's priority.
std::mutex g_lock;
bool g_open = false;  // protected by g_lock

void log_now(int priority, const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_open) return;
    // The string overload: the text is never read as a format.
    log4cpp::Category::getInstance(kCategory).log(priority, text);
}

void post_to_file_io(vbase::Closure task) {
    vbase::FrameworkThread* thread = g_file_io.load();
    if (!thread) return;
    vbase::MessageLoop* loop = thread->message_loop();
    if (!loop) return;
    std::shared_ptr<vbase::MessageLoopProxy> proxy = loop->proxy();
    if (proxy) proxy->PostTask(std::move(task));
}

// The rolling appender with its file close-on-exec: the embedded browser's processes would
// otherwise inherit it. A roll-over reopens the file with the same flags.
class CloseOnExecRollingFileAppender : public log4cpp::RollingFileAppender {
public:
    CloseOnExecRollingFileAppender(const std::string& name, const std::string& file, size_t max_size,
                                   unsigned int backups, bool append, mode_t mode)
        : log4cpp::RollingFileAppender(name, file, max_size, backups, append, mode) {
        _flags |= O_CLOEXEC;
        if (_fd >= 0) ::fcntl(_fd, F_SETFD, ::fcntl(_fd, F_GETFD) | FD_CLOEXEC);
    }
};

}  // namespace

vbase::FrameworkThread* file_io_thread() { return g_file_io.load(); }

void set_file_io_thread(vbase::FrameworkThread* thread) { g_file_io.store(thread); }

int ConsoleLog::setup_priority(const std::string& level) {
    if (level == "error") return kError;
    if (level == "info") return kInfo;
    if (level == "debug" || level == "verbose") return kDebug;
    return kWarn;
}

int ConsoleLog::page_priority(int32_t level) {
    switch (level) {
        case 1: return kDebug;
        case 2: return kInfo;
        case 3: return kWarn;
        case 4: return kError;
        case 5: return kFatal;
        default: return kInfo;
    }
}

std::string ConsoleLog::page_record_text(const std::string& message, const std::string& source,
                                         uint32_t line) {
    const size_t slash = source.rfind('/');
    std::string text = slash == std::string::npos ? std::string("unknown")
                                                  : Utf8ToAnsi(source.substr(slash));
    text += ':';
    text += std::to_string(line);
    text += '|';
    text += Utf8ToAnsi(message);
    return text;
}

void ConsoleLog::setup(const std::string& app_data_dir, const std::string& level) {
    auto layout = std::make_unique<log4cpp::PatternLayout>();
    layout->setConversionPattern(kPattern);

    std::string path = app_data_dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kConsoleLogFileName;

    // Page messages are the user's: the file is private (0600), and a data folder refused at
    // start gets no appender.
    if (!platform::PreparePrivateFile(path) && platform::IsRefusedPath(path)) return;

    std::lock_guard<std::mutex> guard(g_lock);
    log4cpp::Category& category = log4cpp::Category::getInstance(kCategory);
    // A second setup replaces the appender; the old one goes first, as log4cpp keeps appenders
    // by name.
    category.removeAllAppenders();
    auto* appender = new CloseOnExecRollingFileAppender(
        kAppenderName, path, kConsoleLogMaxFileSize, kConsoleLogBackups, true, platform::kPrivateFileMode);
    appender->setLayout(layout.release());
    category.setAdditivity(false);
    category.addAppender(appender);
    category.setPriority(setup_priority(level));
    g_open = true;
}

void ConsoleLog::write(const std::string& text) {
    post_to_file_io([text] { log_now(kInfo, text); });
}

void ConsoleLog::write_page_message(int32_t level, const std::string& message,
                                    const std::string& source, uint32_t line) {
    const int priority = page_priority(level);
    post_to_file_io([priority, message, source, line] {
        log_now(priority, page_record_text(message, source, line));
    });
}

void ConsoleLog::shutdown() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_open = false;
    log4cpp::Category::shutdown();
}
