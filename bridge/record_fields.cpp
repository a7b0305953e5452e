#include "bridge/record_fields.h"

#include <exception>
#include <memory>

#include <json/reader.h>


namespace bridge {

// Read by one reader per thread: making a reader costs more than reading a short list.
void WriteArrayText(StyledText& out, const std::string& text) {
    if (text == "[]") {
        out.Value(Json::Value(Json::arrayValue));
        return;
    }
    thread_local const std::unique_ptr<Json::CharReader> reader(
        Json::CharReaderBuilder().newCharReader());
    Json::Value parsed;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr);
    } catch (const std::exception&) {
    }
    out.Value(ok && parsed.isArray() ? parsed : Json::Value(Json::arrayValue));
}

}  // namespace bridge
