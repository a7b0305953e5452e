#pragma once
// JSON text a test reads back (a file, a request body, a record's output).

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <json/json.h>

namespace kesto::test {

// The value `text` holds; text that is not JSON fails the calling test and gives null.
inline Json::Value parse_json_text(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << text;
    return v;
}

}  // namespace kesto::test
