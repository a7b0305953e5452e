#pragma once
// Times of today in the test's own time zone, as the stores write them.

#include <cstdio>
#include <ctime>
#include <string>

namespace kesto::test {

// "YYYY-MM-DD hh:mm:09" for today at `hour`:`minute`, local time.
inline std::string TodayAt(int hour, int minute) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Room for any int in each field, so that the compiler sees no truncation.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:09", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hour,
                  minute);
    return text;
}

}  // namespace kesto::test
