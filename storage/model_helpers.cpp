#include "storage/model_helpers.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

#include <glib.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>
#include <sqlite3.h>

#include "base/string_helpers.h"
#include "base/string_util.h"
#include "storage/record_common.h"
#include <exception>

std::string make_object_id() {
    unsigned char bytes[16];
    try {
        std::random_device device;
        for (size_t i = 0; i < sizeof bytes; i += 4) {
            const uint32_t word = device();
            for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
    } catch (const std::exception&) {
        return std::string();  // no source of randomness: no identifier
    }
    // A version-4 GUID, laid out as Data1 (8 digits), Data2, Data3 (4 each), Data4 (8 bytes).
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const uint32_t data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                           (uint32_t(bytes[2]) << 8) | bytes[3];
    const unsigned data2 = (unsigned(bytes[4]) << 8) | bytes[5];
    const unsigned data3 = (unsigned(bytes[6]) << 8) | bytes[7];
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", data1,
                  data2, data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13],
                  bytes[14], bytes[15]);
    return ToLower(buffer);
}

std::string join_path(const std::string& left, const std::string& right) {
    std::string path = left;
    if (right.empty()) return path;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += right;
    return path;
}

void sql_escape(const std::string& value, std::string& out) {
    out.clear();
    if (value.empty()) return;
    char* escaped = sqlite3_mprintf("%w", value.c_str());
    if (!escaped) return;
    out = escaped;
    sqlite3_free(escaped);
}

namespace {

// Collects the strings directly in the root array. A nesting deeper than kMaxDepth or a string
// holding a zero byte ends the parse (a callback's false), and jsoncpp decides.
class TopLevelStrings : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevelStrings> {
public:
    explicit TopLevelStrings(std::vector<std::string>& out) : out_(out) {}

    bool Default() { return true; }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (std::memchr(text, '\0', length)) return false;
        if (depth_ == 1) out_.emplace_back(text, length);
        return true;
    }
    bool Key(const char*, rapidjson::SizeType, bool) { return true; }
    bool StartObject() { return ++depth_ <= kMaxDepth; }
    bool EndObject(rapidjson::SizeType) { return --depth_, true; }
    bool StartArray() { return ++depth_ <= kMaxDepth; }
    bool EndArray(rapidjson::SizeType) { return --depth_, true; }

private:
    static constexpr int kMaxDepth = 64;
    std::vector<std::string>& out_;
    int depth_ = 0;
};

// The top-level strings of a strict JSON array text; false for anything else (comments, a
// trailing text, a high surrogate without its pair, a byte-order mark ...), which jsoncpp then reads.
// Every text accepted here reads the same through jsoncpp, only without building its values.
bool fast_top_level_strings(const std::string& text, std::vector<std::string>& out) {
    if (text.find('\0') != std::string::npos) return false;
    size_t at = text.find_first_not_of(" \t\n\r");
    if (at == std::string::npos || text[at] != '[') return false;
    TopLevelStrings handler(out);
    rapidjson::StringStream stream(text.c_str());
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseNoFlags>(stream, handler).IsError();
}

}  // namespace

void json_text_to_string_list(const std::string& json_text, std::vector<std::string>& list) {
    // The stored lists (note and to-do tags) are read for every row of a listing: a small
    // streaming parser is several times faster than building jsoncpp values.
    std::vector<std::string> strings;
    if (fast_top_level_strings(json_text, strings)) {
        list.insert(list.end(), std::make_move_iterator(strings.begin()),
                    std::make_move_iterator(strings.end()));
        return;
    }
    Json::Value value;
    if (!parse_json(json_text, value) || !value.isArray()) return;
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (value[i].isString()) list.push_back(value[i].asString());
    }
}

std::string string_list_to_json_text(const std::vector<std::string>& list) {
    Json::Value array(Json::arrayValue);
    for (const std::string& text : list) array.append(text);
    return styled_json(array);
}

const char kIdNotUtf8[] = "无效的参数：标识不是有效的UTF-8文本";

bool ids_are_utf8(std::initializer_list<const std::string*> ids,
                  const std::vector<std::string>& more) {
    for (const std::string* id : ids)
        if (!vbase::IsUtf8(*id)) return false;
    for (const std::string& id : more)
        if (!vbase::IsUtf8(id)) return false;
    return true;
}

std::string resource_ids_to_json(const std::vector<std::string>& ids) {
    Json::Value array(Json::arrayValue);
    for (const std::string& id : ids) {
        Json::Value item(Json::objectValue);
        item["resource_id"] = id;
        array.append(item);
    }
    return styled_json(array);
}

std::string bytes_to_hex(const unsigned char* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    return hex;
}

int32_t utf8_char_count(const std::string& text) {
    int32_t count = 0;
    for (unsigned char c : text) {
        if (c == 0) break;
        if (c < 0x80 || c > 0xBF) ++count;
    }
    return count;
}

bool run_elevated(const std::u16string& program, const std::u16string& parameters, bool show) {
    if (program.size() < 3) return false;
    // Raised rights come from polkit's pkexec; the window flag has no meaning here.
    gchar** extra = nullptr;
    gint extra_count = 0;
    const std::string params = vbase::Utf16ToUtf8(parameters);
    if (!params.empty() && !g_shell_parse_argv(params.c_str(), &extra_count, &extra, nullptr)) {
        return false;
    }
    const std::string path = vbase::Utf16ToUtf8(program);
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>("pkexec"));
    argv.push_back(const_cast<gchar*>(path.c_str()));
    for (gint i = 0; i < extra_count; ++i) argv.push_back(extra[i]);
    argv.push_back(nullptr);
    // Without DO_NOT_REAP_CHILD GLib double-forks, so no zombie is left behind.
    const gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                           nullptr, nullptr, nullptr, nullptr);
    g_strfreev(extra);
    return started != FALSE;
}
