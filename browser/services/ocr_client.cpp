/*
 * Turns a picture file or a picture's address into recognised text over HTTP and maps the outcome
 * to a numeric code. An entry point builds a client, which wraps the picture or address in a form,
 * authorizes the request by token or signature, posts it through the libcurl wrapper and parses
 * the JSON; from that reply come the code, message and text. A transport failure takes the same
 * path as a JSON object without result members. The token, its scope and the choice of
 * authorization belong to one client and are settled by its first request, without any locking.
 */
#include "browser/services/ocr_client.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <sys/socket.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/config/config_file_util.h"
#include "base/config/service_origins.h"
#include "base/config/shell_constants.h"
#include "base/base64.h"
#include "base/logger.h"
#include "base/styled_json.h"
#include "base/text_conv.h"

namespace {

constexpr const char* kReadFailed = "发生错误：未能读取到文件中的数据。";
constexpr const char* kNoText = "OCR接口返回了错误的结果：未能识别到图片中的文字。";
constexpr const char* kWrongType = "OCR服务器返回了错误的结果：类型错误。";
constexpr const char* kServiceError = "OCR服务返回了错误的结果：";
constexpr const char* kNoTextFound = "未能识别到图片中的文字。";
constexpr const char* kBrainAllScope = "brain_all_scope";
constexpr int kSignatureValidity = 1800;

// The reply collector: takes bytes up to the limit; past it the transfer ends as a write error.
struct ReplySink {
    std::string* text;
    size_t limit;
};

// libcurl may call this several times per reply. Returning a count other than the one offered
// makes it abort, so a reply of exactly the limit passes and one byte more fails, with the earlier
// chunks left in the string.
size_t collect_reply(char* data, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<ReplySink*>(userdata);
    const size_t n = size * count;
    if (sink->text->size() + n > sink->limit) return 0;
    sink->text->append(data, n);
    return n;
}

// A SHA-256 digest has 32 bytes, so the result is 64 lower-case hex characters, high half first:
// 0xAF gives "af". sign_bce_request uses this text, not the raw digest, as the key of its second
// HMAC.
std::string hmac_sha256_hex(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

// Letters, digits and "-._~" stay (and "/" in a signed path); every other byte becomes "%" and
// two upper-case hex digits: libcurl's escaping, without its 8 MB cap on the input, so a large
// picture's Base64 text is sent whole.
std::string url_escape(const std::string& text, bool keep_slash = false) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // The loop variable is unsigned so that c >> 4 stays within 0..15: byte 0xE5 gives "%E5",
    // where a negative char would index before kHex.
    for (unsigned char c : text) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

int64_t system_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string error_message_text(const std::string& message) {
    if (message == "image size error") return "图片大小超限(最大分辨率：4096*4096)";
    if (message == "image length error") return "图片边长不符合要求";
    if (message == "read image file error") return "读取图片文件错误";
    if (message == "unsupported image format") return "不支持的图片格式";
    return message;
}

// The reply's members decide the result; the JSON library's exceptions go to the caller.
int32_t reply_to_result(const Json::Value& reply, bool map_errors, std::string& error,
                        std::string& text) {
    // Both members must be present. The "curl_error_code" object from post_for_json and the empty
    // object from a failed parse lack them, so they return 4 with kNoTextFound.
    if (!reply.isMember("words_result_num") || !reply.isMember("words_result")) {
        if (map_errors && reply.isMember("error_msg")) {
            error = std::string(kServiceError) + error_message_text(reply["error_msg"].asString());
        } else {
            error = std::string(kServiceError) + kNoTextFound;
        }
        return 4;
    }
    if (reply["words_result_num"].asInt() <= 0) {
        error = kNoText;
        return 2;
    }
    const Json::Value& words = reply["words_result"];
    if (!words.isArray()) {
        error = kWrongType;
        return 3;
    }
    std::string joined;
    for (Json::ArrayIndex i = 0; i < words.size(); ++i) {
        // The break precedes every entry but the first, even an empty one, so "A", "", "B" keep
        // their places as three lines.
        if (i) joined += '\n';
        const std::string line = words[i].get("words", "").asString();
        if (!line.empty()) joined += Utf8ToAnsi(line);
    }
    // Assigned only after the whole array has been read: an exception on a later entry leaves the
    // caller's text as it was.
    text = std::move(joined);
    return 0;
}

// Passes the body's code through. The text of a std::exception replaces whatever error held
// before; a thrown object of another type is not caught.
template <typename Body>
int32_t guarded(std::string& error, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        error = e.what();
        return 555;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OcrSettings

OcrSettings OcrSettings::FromConstants() { return ForOrigin(ocr_origin()); }

// The origin is joined to the paths as it stands, and kOcrGeneralPath begins with a slash, so the
// origin must come without a trailing one.
OcrSettings OcrSettings::ForOrigin(const std::string& origin) {
    OcrSettings s;
    s.token_url = origin + OCR_TOKEN_PATH;
    s.general_url = origin + kOcrGeneralPath;
    s.app_id = OCR_APP_ID;
    s.api_key = OCR_API_KEY;
    s.secret_key = OCR_SECRET_KEY;
    return s;
}

// ---------------------------------------------------------------------------------------------
// OcrTransfer

OcrTransfer::OcrTransfer(const OcrSettings& settings)
    : verbose_(settings.verbose),
      connect_timeout_ms_(settings.connect_timeout_ms),
      total_timeout_ms_(settings.total_timeout_ms),
      reply_limit_(settings.reply_limit) {}

// The map keeps names unique and sorted, so equal parameters give equal text: a = "1 2" and b =
// "3" become "a=1%202&b=3&".
std::string OcrTransfer::encode_params(const OcrParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        out += url_escape(name);
        out += '=';
        out += url_escape(value);
        out += '&';
    }
    return out;
}

std::string OcrTransfer::with_query(const std::string& url, const OcrParams* query) {
    if (!query) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + encode_params(*query);
}

int OcrTransfer::fetch(const std::string& url, const OcrParams* query, const OcrParams* headers,
                       std::string& response) const {
    return perform(url, query, nullptr, headers, response);
}

int OcrTransfer::post_form(const std::string& url, const OcrParams* query, const OcrParams& form,
                           const OcrParams* headers, std::string& response) const {
    // The encoded form is a temporary that lives until perform has returned, which it must,
    // because libcurl reads the body in place.
    return post_body(url, query, encode_params(form), headers, response);
}

int OcrTransfer::post_body(const std::string& url, const OcrParams* query, const std::string& body,
                           const OcrParams* headers, std::string& response) const {
    return perform(url, query, &body, headers, response);
}

int OcrTransfer::perform(const std::string& url, const OcrParams* query, const std::string* body,
                         const OcrParams* headers, std::string& response) const {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    curl_slist* list = nullptr;
    if (headers) {
        // curl_slist_append copies the string, so the temporary may go. The list itself is not
        // copied by CURLOPT_HTTPHEADER and has to stay until the transfer is over.
        for (const auto& [name, value] : *headers) list = curl_slist_append(list, (name + ":" + value).c_str());
    }
    const std::string address = with_query(url, query);
    ReplySink sink{&response, reply_limit_};

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        // Without an explicit size libcurl would measure the body with strlen and stop at a zero
        // byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_reply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Keeps libcurl from using signals for its timeouts, which would act on the whole process and
    // not just this thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Close-on-exec: the processes the program starts never hold its connections.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION,
                     +[](void*, curlsocktype, curl_sockaddr* a) -> curl_socket_t {
                         return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
                     });
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_ms_));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout_ms_));
    // The token request carries the client secret: peers are verified.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, verbose_ ? 1L : 0L);

    // Blocks until the exchange ends. The HTTP status is not examined: an error status with a JSON
    // body still gives 0, and the body then decides the result code.
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return static_cast<int>(result);
}

// ---------------------------------------------------------------------------------------------
// OcrClient

OcrClient::OcrClient(OcrSettings settings)
    : settings_(std::move(settings)), transfer_(settings_) {}

int64_t OcrClient::now() const { return settings_.clock ? settings_.clock() : system_seconds(); }

Json::Value OcrClient::parse_reply(const std::string& text) const {
    Json::Value reply;
    std::unique_ptr<Json::CharReader> reader(reader_.newCharReader());
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &reply, &errors);
    } catch (const std::exception&) {
        ok = false;  // nested too deep
    }
    // A reply that does not parse counts as an empty object, never as what was read of it.
    return ok ? reply : Json::Value(Json::objectValue);
}

Json::Value OcrClient::recognize_image(std::string picture) {
    OcrParams form{{"image", Base64Encode(picture)}};
    // clear() would keep the allocation; swapping with an empty string releases it. At the 128 MiB
    // limit the Base64 text alone takes about 171 MiB, and post_form then builds an escaped copy
    // of it.
    std::string().swap(picture);
    return post_for_json(settings_.general_url, {}, form, {});
}

Json::Value OcrClient::recognize_image_url(const std::string& url) {
    OcrParams form{{"url", url}};
    return post_for_json(settings_.general_url, {}, form, {});
}

// Works on copies because authorize_request adds entries to both maps. A transport failure is
// returned, not thrown: a timeout, for example, gives an object with "curl_error_code" 28.
Json::Value OcrClient::post_for_json(const std::string& url, const OcrParams& query,
                                     const OcrParams& form, const OcrParams& headers) {
    OcrParams query_copy = query;
    OcrParams header_copy = headers;
    authorize_request(url, query_copy, header_copy);
    std::string response;
    const int code = transfer_.post_form(url, &query_copy, form, &header_copy, response);
    if (code != 0) {
        Json::Value failure(Json::objectValue);
        failure["curl_error_code"] = code;
        return failure;
    }
    return parse_reply(response);
}

void OcrClient::authorize_request(const std::string& url, OcrParams& query, OcrParams& headers) {
    // These go in before the authorization because the signature covers the whole query; a
    // parameter added after signing would not be part of it.
    query["aipSdk"] = "C";
    query["aipSdkVersion"] = "0.3.3";
    if (!authorization_decided_) {
        // This call has to precede the scope test, since it fills token_scope_. The choice then
        // holds for the client's life, even if a later token brings another scope.
        const std::string token = current_access_token();
        use_signature_ = token.empty() || token_scope_.find(kBrainAllScope) == std::string::npos;
        authorization_decided_ = true;
    }
    if (use_signature_) {
        sign_bce_request("POST", url, query, headers, settings_.api_key, settings_.secret_key);
    } else {
        query["access_token"] = current_access_token();
    }
}

std::string OcrClient::current_access_token() {
    const int64_t start = now();
    // A token is reused until one day (86400 s) before its expiry: with a lifetime of 2592000 s it
    // serves for 2505600 s. One granted for a day or less is requested again on each call.
    if (!access_token_.empty() && start < token_expiry_ - 86400) return access_token_;

    const OcrParams query{{"client_id", settings_.api_key},
                          {"client_secret", settings_.secret_key},
                          {"grant_type", "client_credentials"}};
    std::string response;
    const int code = transfer_.fetch(settings_.token_url, &query, nullptr, response);
    // The cached members stay untouched here. On a new client token_scope_ is therefore still
    // empty, and authorize_request chooses signing although the returned text is not empty.
    if (code != 0) {
        Json::Value failure(Json::objectValue);
        failure["curl_error_code"] = code;
        return styled_json(failure);
    }
    const Json::Value reply = parse_reply(response);
    // Members of another type, or a reply that is no object, read as empty: the recognition
    // is then signed.
    const Json::Value empty(Json::objectValue);
    const Json::Value& r = reply.isObject() ? reply : empty;
    const Json::Value& token = r["access_token"];
    const Json::Value& expires = r["expires_in"];
    const Json::Value& scope = r["scope"];
    access_token_ = token.isString() ? token.asString() : std::string();
    // A fraction, a number beyond 64 bits or a negative one ends up as 0, and a lifetime of 0
    // keeps the token from being reused.
    int64_t lifetime = expires.isIntegral() && expires.isInt64() ? expires.asInt64() : 0;
    if (lifetime < 0) lifetime = 0;
    // Counted from the time taken before the request, so a slow reply makes the token expire early
    // rather than late.
    token_expiry_ = start + lifetime;
    token_scope_ = scope.isString() ? scope.asString() : std::string();
    return access_token_;
}

// Signs in two steps: the secret key over the prefix gives a signing key, and that key over the
// canonical request gives the signature. Both maps are changed: the URL's own parameters are
// merged into query, and headers gains Host, x-bce-date and authorization. The body is not
// covered.
void OcrClient::sign_bce_request(const std::string& method, const std::string& url, OcrParams& query,
                                 OcrParams& headers, const std::string& api_key,
                                 const std::string& secret_key) {
    const size_t question = url.find('?');
    if (question != std::string::npos) {
        const std::string text = url.substr(question + 1);
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('&', start);
            if (end == std::string::npos) end = text.size();
            const std::string pair = text.substr(start, end - start);
            const size_t equals = pair.find('=');
            // Pairs without "=" or without a name are skipped, so "a=1&b&=2" adds only a. A name
            // already in the query takes the URL's value.
            if (equals != std::string::npos && equals > 0) query[pair.substr(0, equals)] = pair.substr(equals + 1);
            start = end + 1;
        }
    }

    const size_t scheme = url.find("://");
    const size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t path_start = url.find('/', host_start);
    if (path_start == std::string::npos) path_start = url.size();
    // A port stays part of the host. When no slash follows the host, path_start is the URL's
    // length and the signed path becomes empty.
    headers["Host"] = url.substr(host_start, path_start - host_start);

    const time_t seconds = static_cast<time_t>(now());
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char timestamp[32];
    std::strftime(timestamp, sizeof(timestamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    headers["x-bce-date"] = timestamp;

    // The same prefix feeds the key derivation and opens the authorization value, so both must use
    // the one timestamp that also went into x-bce-date.
    const std::string prefix = "bce-auth-v1/" + api_key + "/" + timestamp + "/" +
                               std::to_string(kSignatureValidity);
    const std::string signing_key = hmac_sha256_hex(secret_key, prefix);

    std::vector<std::string> query_parts;
    for (const auto& [name, value] : query) query_parts.push_back(url_escape(name, false) + "=" + url_escape(value, false));
    // Sorted as escaped "name=value" texts, which can differ from the map's order: "a-=1" comes
    // before "a=1" because "-" sorts below "=".
    std::sort(query_parts.begin(), query_parts.end());

    std::vector<std::string> header_lines;
    std::vector<std::string> signed_names;
    for (const auto& [name, value] : headers) {
        header_lines.push_back(url_escape(lower(name), false) + ":" + url_escape(value, false));
        signed_names.push_back(lower(name));
    }
    std::sort(header_lines.begin(), header_lines.end());

    const size_t path_end = question == std::string::npos ? url.size() : question;
    const std::string path = path_start < path_end ? url.substr(path_start, path_end - path_start) : "";
    std::string upper_method = method;
    for (char& c : upper_method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Four parts separated by line breaks: method, path with its slashes kept, query, headers. An
    // empty path or query still leaves its line in place.
    const std::string canonical = upper_method + "\n" + url_escape(path, true) + "\n" +
                                  join(query_parts, "&") + "\n" + join(header_lines, "\n");
    const std::string signature = hmac_sha256_hex(signing_key, canonical);
    // Set last, so the loop over the headers does not take it in. An authorization entry already
    // present on entry would be signed like the others.
    headers["authorization"] = prefix + "/" + join(signed_names, ";") + "/" + signature;
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

// The whole of a regular file up to kOcrPictureLimit bytes. Anything else (a folder, a pipe or a
// device, which could block or never end, or a larger file) is not read.
bool ReadPicture(const std::string& path, std::string& out) {
    // c_str() ends at the first zero byte, so such a path would open a different file from the one
    // named.
    if (path.find('\0') != std::string::npos) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so type and size belong to the very file being read, even if
    // the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kOcrPictureLimit);
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // read may deliver less than asked, hence the loop. It ends at the size fstat gave, even
        // if the file has grown since.
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);  // a file that shrank meanwhile: what was there
    }
    ::close(fd);
    return ok;
}

}  // namespace

int32_t ocr_service_for_file_impl(const OcrSettings& settings, const std::string& path,
                                  std::string& error, std::string& text) {
    OcrClient client(settings);
    std::string picture;
    // An empty file and one that cannot be read share code 1, and both return before any request
    // is sent.
    if (!ReadPicture(path, picture)) picture.clear();
    if (picture.empty()) {
        error = kReadFailed;
        return 1;
    }
    const Json::Value reply = client.recognize_image(std::move(picture));
    LogSite("Common", LOG_LEVEL_INFO, "ocr_service_for_file_impl")
        .writef("Reconize [%s], result [%s]", path.c_str(), Utf8ToAnsi(styled_json(reply)).c_str());
    // Passing true lets the service's "error_msg" into the error text; the address variant passes
    // false and reports kNoTextFound instead.
    return reply_to_result(reply, true, error, text);
}

int32_t ocr_service_for_file(const OcrSettings& settings, const std::string& path,
                             std::string& error, std::string& text) {
    return guarded(error, [&] { return ocr_service_for_file_impl(settings, path, error, text); });
}

int32_t ocr_service_for_url(const OcrSettings& settings, const std::string& url,
                            std::string& error, std::string& text) {
    return guarded(error, [&] {
        // Built inside the guarded body, so that an exception from constructing the client also
        // becomes a code.
        OcrClient client(settings);
        return reply_to_result(client.recognize_image_url(url), false, error, text);
    });
}

int32_t ocr_service_for_file_impl(const std::string& path, std::string& error, std::string& text) {
    return ocr_service_for_file_impl(OcrSettings::FromConstants(), path, error, text);
}

int32_t ocr_service_for_file(const std::string& path, std::string& error, std::string& text) {
    return ocr_service_for_file(OcrSettings::FromConstants(), path, error, text);
}

int32_t ocr_service_for_url(const std::string& url, std::string& error, std::string& text) {
    return ocr_service_for_url(OcrSettings::FromConstants(), url, error, text);
}
