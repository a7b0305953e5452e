#pragma once
// The one writer of jsoncpp's styled text (three-space indent, "key" : value, a newline at the
// end): the layout the stored files, the service and the pages expect, unlike
// toStyledString's tabs.

#include <string>

#include <json/value.h>

std::string styled_json(const Json::Value& value);
