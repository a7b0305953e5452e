#pragma once
// The console log: a rolling "console.log" in the application data folder that records the
// pages' console messages and the start-up line, beside the process log "commonlog.txt".
//
// Usage (start routine):
//   static vbase::FrameworkThread file_io("file_io");
//   file_io.Start();
//   set_file_io_thread(&file_io);
//   ConsoleLog::setup(AppConfig::instance().get_app_data_dir(), AppConfig::instance().get("log_level"));
//   ConsoleLog::write(kConsoleLogStartLine);
//   ...
//   ConsoleLog::shutdown();  // after the embedded browser
//
// Records are built on the caller's thread and formatted and written on "file_io", one at a
// time in posting order, so neither the UI thread nor the browser waits for the disk. Without
// "file_io" a write does nothing; after shutdown posted records are not written.
//
// A record line is "<date>|<PRIORITY>|console||<text>" (log4cpp's pattern "%d|%p|%c|%x|%m%n").
// Message texts are written as they are, never used as a format.

#include <cstdint>
#include <string>

namespace vbase {
class FrameworkThread;
}

// The process-wide "file_io" thread: none until the start routine sets it.
vbase::FrameworkThread* file_io_thread();
void set_file_io_thread(vbase::FrameworkThread* thread);

inline constexpr const char* kConsoleLogFileName = "console.log";
inline constexpr const char* kConsoleLogStartLine = "Console-File logger starts!\n";
// A file grows to this size, then rolls over to ".1" (".1" to ".2", ...), keeping 3 backups.
inline constexpr size_t kConsoleLogMaxFileSize = 0x100000;
inline constexpr unsigned kConsoleLogBackups = 3;

class ConsoleLog {
public:
    // log4cpp's priority values.
    static constexpr int kFatal = 0;
    static constexpr int kError = 300;
    static constexpr int kWarn = 400;
    static constexpr int kInfo = 600;
    static constexpr int kDebug = 700;

    // (Re)configures the category "console" (no additivity, one rolling file appender
    // "rollfileAppender" on <app_data_dir>/console.log, mode 0600, appending) with the priority
    // of the level text.
    static void setup(const std::string& app_data_dir, const std::string& level);
    // Logs `text` at info on "file_io".
    static void write(const std::string& text);
    // The browser controls' console-message handler: logs "<source part>:<line>|<message>" at
    // the priority of the page's level on "file_io".
    static void write_page_message(int32_t level, const std::string& message,
                                   const std::string& source, uint32_t line);
    // Shuts log4cpp's categories down; records that arrive afterwards are dropped.
    static void shutdown();

    // "warn" 400, "error" 300, "info" 600, "debug" and "verbose" 700, any other text 400.
    static int setup_priority(const std::string& level);
    // 1 (verbose) 700, 2 (info) 600, 3 (warning) 400, 4 (error) 300, 5 (fatal) 0, other 600.
    static int page_priority(int32_t level);
    // The text of a page record: the source from its last "/" ("unknown" without one), ":", the
    // line in decimal, "|", the message.
    static std::string page_record_text(const std::string& message, const std::string& source,
                                        uint32_t line);
};
