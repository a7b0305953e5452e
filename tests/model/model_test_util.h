#pragma once
// Shared by the model layer's tests: a log file per fixture, reading files, and a table runner
// for exported operations.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/logger.h"
#include "model/model_error.h"
#include "storage/record_clock.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace model_test {

using kesto::test::LogCapture;

using kesto::test::read_file;
using kesto::test::write_file;

// One exported operation with the answer it must give. An empty `message` is not compared;
// a message starting with "~" must only occur in the actual message.
struct OpCase {
    std::string name;
    std::function<bool(ModelError&)> call;
    bool result;
    int32_t code;
    std::string message;
};

// A check-in item due every day from 2023-11-15, twice a day, without an end.
inline ClockIn::ClockinObj daily_clock_item(const std::string& id, const std::string& title) {
    return kesto::test::DailyCheckin(id, title, 2, "");
}

inline void run_cases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelError error(123456, "stale");
        const bool result = c.call(error);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error.code, c.code) << error.message;
        if (c.message.empty()) continue;
        if (c.message[0] == '~')
            EXPECT_NE(error.message.find(c.message.substr(1)), std::string::npos) << error.message;
        else
            EXPECT_EQ(error.message, c.message);
    }
}

}  // namespace model_test
