/*
 * Renders a JSON value through jsoncpp's StyledWriter, silencing deprecation warnings around this
 * one function.
 */
#include "base/styled_json.h"

#include <json/writer.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string styled_json(const Json::Value& value) {
    Json::StyledWriter writer;
    return writer.write(value);
}
#pragma GCC diagnostic pop
