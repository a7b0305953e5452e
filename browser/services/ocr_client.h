#pragma once
// The client of the outside text-recognition (OCR) service.
//
//   std::string error, text;
//   int32_t code = ocr_service_for_file(path, error, text);   // on "xnet"; blocks for the transfer
//
// Every recognition builds a fresh OcrClient: it asks for an access token (client-credentials
// grant), decides once whether its requests carry the token or a "bce-auth-v1" signature, posts
// the picture (Base64, form field "image") or its address (field "url") to the general
// recognition path and reads the JSON reply. Result codes:
//   0 recognised (text: one line per recognised line)      1 file unreadable, empty, not a
//   regular file or above kOcrPictureLimit
//   2 "words_result_num" 0 or less   3 "words_result" not an array
//   4 no result members (service error, transport failure, reply not JSON)
//   555 the JSON library refused the reply (the exception's text)
//
// The service's origin is the setting "ocr_origin" (base/config/service_origins.h); tests build
// clients from their own OcrSettings. TLS peers are verified; a reply is kept up to 16 MiB.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <json/json.h>

inline constexpr const char* kOcrGeneralPath = "/rest/2.0/ocr/v1/general";
inline constexpr size_t kOcrReplyLimit = 16 * 1024 * 1024;
// The largest picture file read and sent; a larger one is not read at all and counts as
// unreadable (code 1), so a page cannot make the client hold gigabytes.
inline constexpr size_t kOcrPictureLimit = 128 * 1024 * 1024;

using OcrParams = std::map<std::string, std::string>;

struct OcrSettings {
    std::string token_url;
    std::string general_url;
    std::string app_id;
    std::string api_key;
    std::string secret_key;
    int32_t connect_timeout_ms = 10000;
    int32_t total_timeout_ms = 10000;
    bool verbose = false;
    size_t reply_limit = kOcrReplyLimit;
    // Seconds since 1970 (UTC); the system clock when empty.
    std::function<int64_t()> clock;

    // The process's constants under the origin of the setting "ocr_origin".
    static OcrSettings FromConstants();
    // The same constants under another origin ("http://127.0.0.1:8080").
    static OcrSettings ForOrigin(const std::string& origin);
};

// One libcurl exchange per call; each returns the libcurl code (0: success) and appends the
// reply to `response`.
class OcrTransfer {
public:
    explicit OcrTransfer(const OcrSettings& settings);

    int fetch(const std::string& url, const OcrParams* query, const OcrParams* headers,
              std::string& response) const;
    int post_form(const std::string& url, const OcrParams* query, const OcrParams& form,
                  const OcrParams* headers, std::string& response) const;
    int post_body(const std::string& url, const OcrParams* query, const std::string& body,
                  const OcrParams* headers, std::string& response) const;

    // "name=value&" per parameter, both escaped by libcurl (the text ends with "&").
    static std::string encode_params(const OcrParams& params);
    // The address with the parameters appended after "?" (or "&" when it has a query).
    static std::string with_query(const std::string& url, const OcrParams* query);

private:
    int perform(const std::string& url, const OcrParams* query, const std::string* body,
                const OcrParams* headers, std::string& response) const;

    bool verbose_;
    int32_t connect_timeout_ms_;
    int32_t total_timeout_ms_;
    size_t reply_limit_;
};

class OcrClient {
public:
    explicit OcrClient(OcrSettings settings);

    // Takes the bytes over: they are freed once encoded, before the body is built.
    Json::Value recognize_image(std::string picture);
    Json::Value recognize_image_url(const std::string& url);
    Json::Value post_for_json(const std::string& url, const OcrParams& query, const OcrParams& form,
                              const OcrParams& headers);
    // Adds "aipSdk", "aipSdkVersion" and the token, or the signature headers.
    void authorize_request(const std::string& url, OcrParams& query, OcrParams& headers);
    std::string current_access_token();
    void sign_bce_request(const std::string& method, const std::string& url, OcrParams& query,
                          OcrParams& headers, const std::string& api_key,
                          const std::string& secret_key);

    bool use_signature() const { return use_signature_; }
    int64_t token_expiry() const { return token_expiry_; }

private:
    int64_t now() const;
    Json::Value parse_reply(const std::string& text) const;

    int64_t token_expiry_ = 0;
    bool use_signature_ = false;
    bool authorization_decided_ = false;
    std::string token_scope_;
    OcrSettings settings_;
    OcrTransfer transfer_;  // made from settings_
    Json::CharReaderBuilder reader_;
    std::string access_token_;
};

// The entry points: any standard exception becomes code 555 with its text.
int32_t ocr_service_for_file(const std::string& path, std::string& error, std::string& text);
int32_t ocr_service_for_url(const std::string& url, std::string& error, std::string& text);
int32_t ocr_service_for_file_impl(const std::string& path, std::string& error, std::string& text);
// The same with the client's settings given.
int32_t ocr_service_for_file(const OcrSettings& settings, const std::string& path,
                             std::string& error, std::string& text);
int32_t ocr_service_for_url(const OcrSettings& settings, const std::string& url,
                            std::string& error, std::string& text);
int32_t ocr_service_for_file_impl(const OcrSettings& settings, const std::string& path,
                                  std::string& error, std::string& text);
