/*
 * Turns messages into single log records and writes them to one process-wide file. A LogSite hands
 * its stored fields to the shared Logger, where log formats the record and then acts on state_.
 * Naming a file only moves the state to kNamed; the next record opens it, writes the header and
 * moves on to kOpen. Reports about damaged settings files come in through a callback and take the
 * same path, so they may re-enter the logger.
 */
#include "base/logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "base/date_time.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// The file is a text-mode stream: every line feed inside a text is written as CR LF too, so a
// message that spans lines keeps the file's line ends uniform.
std::string TextMode(const std::string& text) {
    if (text.find('\n') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The CR goes in just before its LF, so "a\nb" is written as "a\r\nb".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

const char* LogLevelName(int32_t level) {
    switch (level) {
        case LOG_LEVEL_DEBUG: return "debug";
        case LOG_LEVEL_INFO: return "info";
        case LOG_LEVEL_WARN: return "warn";
        case LOG_LEVEL_ERROR: return "error";
        default: return "fatal";
    }
}

Logger& Logger::instance() {
    // Never destroyed: threads may still log while the process exits.
    static Logger* logger = new Logger();
    return *logger;
}

namespace {

// One warn record per settings file replaced by defaults, naming it, the reason and the copy.
void WriteDamagedFileRecord(const std::string& path, const std::string& copy,
                            const std::string& reason) {
    // One line: the parser's reasons span several.
    std::string why;
    for (char c : reason) {
        if (c == '\n' || c == '\r') {
            // A run of line breaks becomes one space and leading ones vanish: "\nbad\r\n\nkey"
            // gives "bad key".
            if (!why.empty() && why.back() != ' ') why += ' ';
        } else {
            why += c;
        }
    }
    while (!why.empty() && why.back() == ' ') why.pop_back();
    std::string message = "damaged file " + path + " (" + why + "): ";
    message += copy.empty() ? "replaced by defaults" : "kept as " + copy + ", defaults used";
    LogSite("Common", LOG_LEVEL_WARN, "KeepDamagedFile").write(message);
}

}  // namespace

void Logger::setLogFileName(const std::string& name) {
    OutputDebugPrintf("日志文件名:%s\n", name.c_str());
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Turning logging off leaves file_name_ and an open output_ as they are. Naming a file, even
    // the same one, goes back to kNamed, so the next record truncates it.
    if (name.empty()) {
        state_ = kOff;
    } else {
        state_ = kNamed;
        file_name_ = name;
        // Installed after the state and name are set, so a report delivered during this call would
        // find a named file. It would also re-enter log on this thread, which the recursive lock
        // permits.
        platform::SetDamagedFileReporter(&WriteDamagedFileRecord);
    }
}

void Logger::log(const std::string& category, int32_t level, const std::string& function,
                 const std::string& message, const char* file, int32_t line) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string record = "(";
    record += LogLevelName(level);
    record += ") ";
    // The time is taken under the lock, so records reach the file in the order they were stamped.
    record += TimeOfDay::now().to_string();
    record += " [" + category + "]";
    if (file) {
        record += " ";
        record += file;
        record += ":" + std::to_string(line);
    }
    record += " " + function + ": " + message;

    switch (state_) {
        case kNoFileName:
            // The state stays kNoFileName, so the warning repeats for each record until a name is
            // set.
            std::cerr << "*** Logger::log() called before Logger::setLogFileName() ***" << std::endl;
            return;
        case kOff:
            return;
        case kNamed: {
            if (file_name_.empty()) return;
            // A file named again after it was opened starts afresh.
            if (output_.is_open()) output_.close();
            // Error flags left by an earlier failed write or close would otherwise stay with the
            // stream.
            output_.clear();
            if (platform::PreparePrivateFile(file_name_)) {
                output_.open(file_name_, std::ios::out | std::ios::trunc | std::ios::binary);
            }
            if (!output_.is_open()) {
                output_.clear();
                // state_ is still kNamed here, which is what makes the next record retry the open.
                return;  // dropped; the next record tries again
            }
            output_ << "Log file=" << TextMode(file_name_) << kLineEnd << std::flush;
            output_ << "Date=" << Date::today().to_string() << kLineEnd << std::flush;
            output_ << "Time=" << TimeOfDay::now().to_string() << kLineEnd << std::flush;
            output_ << kLineEnd << std::flush;
            // Set only after the header is out; falling through then writes the record that caused
            // the opening.
            state_ = kOpen;
            [[fallthrough]];
        }
        case kOpen:
            output_ << TextMode(record) << kLineEnd << std::flush;
            return;
    }
}

Logger::State Logger::state() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return state_;
}

std::string Logger::file_name() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return file_name_;
}

void Logger::reset_for_testing() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (output_.is_open()) output_.close();
    output_.clear();
    state_ = kNoFileName;
    file_name_.clear();
    platform::ForgetUnreportedFilesForTesting();
}

// file_ keeps the pointer, not a copy of the text, so the string must outlive the LogSite; a
// literal such as __FILE__ does.
LogSite::LogSite(std::string category, int32_t level, std::string function, const char* file,
                 int32_t line)
    : category_(std::move(category)),
      level_(level),
      function_(std::move(function)),
      file_(file),
      line_(line) {}

void LogSite::write(const std::string& message) const {
    Logger::instance().log(category_, level_, function_, message, file_, line_);
}

void LogSite::writef(const char* format, ...) const {
    char buffer[1024];
    // With a null format nothing is printed, and the zeroed buffer yields an empty message.
    std::memset(buffer, 0, sizeof(buffer));
    if (format) {
        va_list args;
        va_start(args, format);
        // 1023 bytes for the text and its zero: at most 1022 characters are kept.
        std::vsnprintf(buffer, 1023, format, args);
        va_end(args);
    }
    write(std::string(buffer));
}
