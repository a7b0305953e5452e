#pragma once
// Points the process log at a fresh file for the life of the object and reads its records back.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/logger.h"
#include "tests/support/test_env.h"

namespace kesto::test {

class LogCapture {
public:
    LogCapture() : path_((dir_ / "commonlog.txt").string()) {
        Logger::instance().reset_for_testing();
        Logger::instance().setLogFileName(path_);
    }
    ~LogCapture() { Logger::instance().reset_for_testing(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& path() const { return path_; }

    // The whole file as written.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Record lines (those beginning with the level in brackets), without their CR LF.
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '(') lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> matching(const std::string& needle) const {
        std::vector<std::string> out;
        for (auto& r : records())
            if (r.find(needle) != std::string::npos) out.push_back(r);
        return out;
    }

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace kesto::test
