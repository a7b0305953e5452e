#pragma once
// The process log, "commonlog.txt".
//
// One Logger per process, never destroyed. Code logs through a LogSite built on its stack:
//   LogSite("Common", LOG_LEVEL_ERROR, "RepoTags::find").write(message);
// A record is "(level) hh:mm:ss [category] function: message" (with " file:line" after the
// category when a file is given), ended by CR LF and flushed; the file is written as a text-mode
// stream, so a line feed inside a message becomes CR LF as well. The file is opened, truncated and
// given its header with the first record after Logger::setLogFileName (a new file is private,
// 0600); a record that arrives
// before a name is set is dropped with a warning on stderr; one that finds the file unopenable
// is dropped and the open is tried again with the next record. Any thread may log: the
// recursive lock is held for the whole of a record.

#include <cstdint>
#include <ios>
#include "platform/file_stream.h"
#include <mutex>
#include <string>

#include "base/debug_output.h"

enum LogLevel : int32_t {
    LOG_LEVEL_DEBUG = 0,
    LOG_LEVEL_INFO = 1,
    LOG_LEVEL_WARN = 2,
    LOG_LEVEL_ERROR = 3,
};

// "debug", "info", "warn", "error"; "fatal" for every other level.
const char* LogLevelName(int32_t level);

class Logger {
public:
    enum State : int32_t {
        kNoFileName = 0,
        kOff = 1,
        kNamed = 2,
        kOpen = 3,
    };

    static Logger& instance();

    // An empty name turns logging off; any other names the file (opened with the next record).
    void setLogFileName(const std::string& name);

    // Writes one record; `file` may be nullptr (no file-and-line part).
    void log(const std::string& category, int32_t level, const std::string& function,
             const std::string& message, const char* file, int32_t line);

    State state() const;
    std::string file_name() const;

    // Closes the file and returns to state 0 (tests only).
    void reset_for_testing();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger() = default;

    mutable std::recursive_mutex lock_;
    // State below is protected by lock_.
    State state_ = kNoFileName;
    std::string file_name_;
    platform::OutFileStream output_;
};

class LogSite {
public:
    LogSite(std::string category, int32_t level, std::string function,
            const char* file = nullptr, int32_t line = 0);

    void write(const std::string& message) const;
    // Formats into 1024 bytes: at most 1022 characters are kept.
    void writef(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::string category_;
    int32_t level_;
    std::string function_;
    const char* file_;
    int32_t line_;
};
