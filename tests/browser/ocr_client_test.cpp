/*
 * Checks how a picture file or address turns into recognised text, a result code and an error
 * message, mostly by running the client against a local HTTP server that records what it receives.
 * The fixture sets up a usable token reply; a test then sets the recognition reply, makes a call,
 * and compares the outcome and the recorded requests. The client asks for a token first and signs
 * the recognition request itself when the token is no use. Recorded requests pile up during a
 * test, so loops compare counts before and after a call. The signature test sends nothing, and the
 * TLS test brings its own server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/config/app_config.h"
#include "base/base64.h"
#include "browser/services/ocr_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::HttpReply;
using kesto::test::HttpRequest;
using kesto::test::HttpTestServer;

constexpr const char* kTokenPath = "/oauth/2.0/token";
constexpr const char* kGeneralPath = "/rest/2.0/ocr/v1/general";
// This is 2023-11-14T22:13:20Z, the date that the signed requests in TokenOrSignature must carry.
// Change both together.
constexpr int64_t kNow = 1700000000;
// Usable because access_token is a string and the scope contains brain_all_scope. Its life of
// 2592000 seconds is 30 days, well over the day that reuse requires.
constexpr const char* kGoodToken =
    R"({"access_token":"T","expires_in":2592000,"scope":"public brain_all_scope vis-ocr"})";
const std::string kServiceError = "OCR服务返回了错误的结果：";
// The error that goes with code 4 when no usable reply arrives: failed transfers, unparsable JSON
// and a missing result list all end here. A result count of 0 has code 2 and a differently worded
// prefix.
const std::string kNoTextFound = kServiceError + "未能识别到图片中的文字。";

HttpReply Json(const std::string& body) { return HttpReply::Text(200, body, "application/json"); }

class OcrClientTest : public ::testing::Test {
protected:
    OcrClientTest() {
        server_.on(kTokenPath, Json(kGoodToken));
        // One byte is enough for most tests and gives a body that can be written out by hand: "A"
        // is "QQ==" in Base64.
        kesto::test::write_file(picture_, "A");
    }

    OcrSettings Settings() const {
        OcrSettings s = OcrSettings::ForOrigin(server_.origin());
        // A fixed clock makes the signature dates and the token expiry repeatable.
        s.clock = [] { return kNow; };
        return s;
    }

    struct Result {
        int32_t code;
        std::string error;
        std::string text;
    };

    // Calls the free function rather than a client kept by the fixture, so no token carries over
    // from one call to the next.
    Result File(const OcrSettings& s) {
        Result r;
        r.code = ocr_service_for_file(s, picture_.string(), r.error, r.text);
        return r;
    }
    Result File() { return File(Settings()); }
    // The address is sent to the service as a form field. The .example domain is reserved, so no
    // such host has to exist.
    Result Url(const std::string& address = "https://pics.example/a.png") {
        Result r;
        r.code = ocr_service_for_url(Settings(), address, r.error, r.text);
        return r;
    }

    // Picks out one endpoint's requests in the order recorded, so token and recognition requests
    // can be counted apart.
    std::vector<HttpRequest> Requests(const std::string& path) const {
        std::vector<HttpRequest> out;
        for (const auto& r : server_.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    kesto::test::LogCapture log_;
    HttpTestServer server_;
    // Must stay above picture_, which is initialised from it: members are built in the order of
    // declaration.
    kesto::test::TempDir dir_;
    std::filesystem::path picture_ = dir_ / "picture.png";
};

TEST_F(OcrClientTest, RepliesToResults) {
    // The count is examined first: 0 or less gives 2, even when the list holds text or is no list.
    // With a positive count, a list of the wrong type gives 3 and a missing one gives 4.
    // Exceptions from the JSON library become 555 with their own text. On success the list and not
    // the count decides the text: a count of 5 with an empty list gives "". Entries are joined by
    // line feeds and one without "words" counts as empty, so "A", "", "C" becomes "A\n\nC".
    const struct {
        const char* reply;
        int32_t code;
        std::string error;
        std::string text;
    } cases[] = {
        {R"({"words_result_num":3,"words_result":[{"words":"A"},{"words":""},{"words":"C"}]})", 0, "", "A\n\nC"},
        {R"({"words_result_num":2,"words_result":[{"words":"你好"},{}]})", 0, "", "你好\n"},
        {R"({"words_result_num":5,"words_result":[]})", 0, "", ""},
        {R"({"words_result_num":0,"words_result":[{"words":"A"}]})", 2, "OCR接口返回了错误的结果：未能识别到图片中的文字。", ""},
        {R"({"words_result_num":-1,"words_result":"x"})", 2, "OCR接口返回了错误的结果：未能识别到图片中的文字。", ""},
        {R"({"words_result_num":1,"words_result":{"words":"A"}})", 3, "OCR服务器返回了错误的结果：类型错误。", ""},
        {R"({"words_result_num":1,"words_result":[{"words":5}]})", 0, "", "5"},
        {R"({"words_result_num":1})", 4, kNoTextFound, ""},
        {"not json", 4, kNoTextFound, ""},
        {R"({"words_result_num":3,"words_result":[)", 4, kNoTextFound, ""},
        {"[1,2]", 555, "in Json::Value::find(begin, end): requires objectValue or nullValue", ""},
        {R"("text")", 555, "in Json::Value::find(begin, end): requires objectValue or nullValue", ""},
        {R"({"words_result_num":"3","words_result":[]})", 555, "Value is not convertible to Int.", ""},
        {R"({"words_result_num":1e20,"words_result":[]})", 555, "double out of Int range", ""},
        {R"({"words_result_num":2,"words_result":[1,2]})", 555, "in Json::Value::find(begin, end): requires objectValue or nullValue", ""},
        {R"({"words_result_num":1,"words_result":[{"words":{}}]})", 555, "Type is not convertible to string", ""},
    };
    for (const auto& c : cases) {
        server_.on(kGeneralPath, Json(c.reply));
        const Result r = File();
        EXPECT_EQ(r.code, c.code) << c.reply;
        // The error text is compared only for failures; the recognised text is compared in all
        // cases and must be empty on failure.
        if (c.code != 0) {
            EXPECT_EQ(r.error, c.error) << c.reply;
        }
        EXPECT_EQ(r.text, c.text) << c.reply;
    }
}

TEST_F(OcrClientTest, ServiceErrors) {
    // For files, known messages are translated and an unknown one, "zzz", is passed on behind the
    // common prefix.
    const struct {
        const char* message;
        std::string file_text;
    } cases[] = {
        {"image size error", kServiceError + "图片大小超限(最大分辨率：4096*4096)"},
        {"image length error", kServiceError + "图片边长不符合要求"},
        {"read image file error", kServiceError + "读取图片文件错误"},
        {"unsupported image format", kServiceError + "不支持的图片格式"},
        {"zzz", kServiceError + "zzz"},
    };
    for (const auto& c : cases) {
        // The error_code is the same in all the cases, so the wording can only be chosen by
        // error_msg.
        server_.on(kGeneralPath, Json(std::string(R"({"error_code":216202,"error_msg":")") + c.message + "\"}"));
        const Result file = File();
        EXPECT_EQ(file.code, 4);
        EXPECT_EQ(file.error, c.file_text);
        // The same reply to an address request yields the general message: the service's own
        // reason is reported for files only.
        const Result url = Url();
        EXPECT_EQ(url.code, 4);
        EXPECT_EQ(url.error, kNoTextFound);
    }
}

TEST_F(OcrClientTest, UnreadableFilesMakeNoRequest) {
    kesto::test::write_file(dir_ / "empty.png", "");
    // A pipe nobody writes would block the reader; a file beyond the limit is not read at all
    // (sparse: 5 GiB cost nothing here).
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    kesto::test::write_file(dir_ / "huge.png", "");
    std::filesystem::resize_file(dir_ / "huge.png", 5ull << 30);
    kesto::test::write_file(dir_ / "limit.png", "");
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(dir_ / "limit.png", kOcrPictureLimit + 1);
    // The list also has a directory, which exists but holds no data to read. An empty file counts
    // as unreadable too.
    for (const auto& path : {dir_ / "empty.png", dir_ / "missing.png", dir_.path(), dir_ / "pipe",
                             dir_ / "huge.png", dir_ / "limit.png"}) {
        std::string error, text;
        EXPECT_EQ(ocr_service_for_file(Settings(), path.string(), error, text), 1);
        EXPECT_EQ(error, "发生错误：未能读取到文件中的数据。");
    }
    // The count includes token requests, so the file must be read and judged before the client
    // contacts the service at all.
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(OcrClientTest, TokenPathOnTheWire) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"A"}]})"));
    EXPECT_EQ(File().code, 0);
    const auto token = Requests(kTokenPath);
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].method, "GET");
    // Parameters appear in key order and each is followed by "&", the last one included; the
    // trailing "&" is expected throughout these tests.
    EXPECT_EQ(token[0].query, "client_id=Tq3WvX8rLp2Zs9HbNc4YdGfA&client_secret=hG7qWm2XcJ9vRt4NbK8sYe3LdF6pQa5Z&"
                              "grant_type=client_credentials&");
    const auto post = Requests(kGeneralPath);
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].method, "POST");
    EXPECT_EQ(post[0].query, "access_token=T&aipSdk=C&aipSdkVersion=0.3.3&");
    // "QQ==" with each "=" escaped as %3D, then the closing "&".
    EXPECT_EQ(post[0].body, "image=QQ%3D%3D&");
    EXPECT_EQ(post[0].header("content-type"), "application/x-www-form-urlencoded");
    // A request that carries a token is not signed as well.
    EXPECT_FALSE(post[0].has_header("authorization"));
    EXPECT_FALSE(post[0].has_header("x-bce-date"));

    EXPECT_EQ(Url("http://pics.example/a b.png?x=1").code, 0);
    // A space becomes %20 and not "+". The address's own "?" and "=" are escaped, so it stays a
    // single form value.
    EXPECT_EQ(Requests(kGeneralPath).back().body, "url=http%3A%2F%2Fpics.example%2Fa%20b.png%3Fx%3D1&");

    // A picture whose text is longer than libcurl's escaping takes is sent whole.
    std::string picture(7u << 20, '\0');
    // Varied bytes make "+" and "/" turn up in the Base64 text. The 7340032 bytes leave a
    // remainder of 1 when divided by 3, so two "=" end it, and the text is 9786712 characters
    // long.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 + i / 977);
    kesto::test::write_file(picture_, picture);
    // Keeps the server from storing the large body; the check below goes by body_size, which still
    // counts all of it.
    server_.set_body_record_limit(16);
    EXPECT_EQ(File().code, 0);
    const std::string base64 = Base64Encode(picture);
    // The constant part is the field name, its "=" and the closing "&". An escaped character grows
    // from one to three, hence the 2 added for each.
    size_t expected = std::string("image=&").size() + base64.size();
    for (char c : base64)
        if (c == '+' || c == '/' || c == '=') expected += 2;
    EXPECT_EQ(Requests(kGeneralPath).back().body_size, expected);
}

// When the token cannot be used, the request is signed instead.
TEST_F(OcrClientTest, TokenOrSignature) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"A"}]})"));
    // A token is usable when access_token is a string and scope contains brain_all_scope. A
    // lifetime that is text or negative does not rule it out for the request at hand; it matters
    // for reuse.
    const struct {
        const char* token_reply;  // nullptr: the token request is refused
        bool signed_request;
    } cases[] = {
        {kGoodToken, false},
        {R"({"access_token":"T","expires_in":2592000,"scope":"public vis-ocr"})", true},
        {R"({"expires_in":2592000,"scope":"brain_all_scope"})", true},
        {R"({})", true},
        {R"([1])", true},
        {"not json", true},
        {R"({"access_token":7,"scope":"brain_all_scope"})", true},
        {R"({"access_token":"T","expires_in":"2592000","scope":"brain_all_scope"})", false},
        {R"({"access_token":"T","expires_in":-5,"scope":"brain_all_scope"})", false},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        OcrSettings s = Settings();
        if (c.token_reply) {
            server_.on(kTokenPath, Json(c.token_reply));
        } else {
            // A closed port refuses at once, so this case does not wait for a time-out.
            s.token_url = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort()) + kTokenPath;
        }
        const size_t before = Requests(kGeneralPath).size();
        EXPECT_EQ(File(s).code, 0) << (c.token_reply ? c.token_reply : "refused");
        const auto posts = Requests(kGeneralPath);
        // Exactly one more request: the choice between token and signature is made before sending,
        // not by trying one and then the other. The caller sees code 0 either way.
        ASSERT_EQ(posts.size(), before + 1);
        const HttpRequest& post = posts.back();
        const std::string what = c.token_reply ? c.token_reply : "refused";
        if (c.signed_request) {
            EXPECT_EQ(post.query, "aipSdk=C&aipSdkVersion=0.3.3&") << what;
            EXPECT_EQ(post.header("x-bce-date"), "2023-11-14T22:13:20Z") << what;
            // The host is part of what is signed, so the header sent must be the same text, port
            // included.
            EXPECT_EQ(post.header("host"), server_.host_port()) << what;
            // Searching backwards from position 0 tests for a prefix. The signature after it is
            // left out here; OcrSignatureTest checks one in full.
            EXPECT_EQ(post.header("authorization").rfind("bce-auth-v1/Tq3WvX8rLp2Zs9HbNc4YdGfA/2023-11-14T22:13:20Z/1800/host;x-bce-date/", 0), 0u)
                << what;
        } else {
            EXPECT_EQ(post.query, "access_token=T&aipSdk=C&aipSdkVersion=0.3.3&") << what;
            EXPECT_FALSE(post.has_header("authorization")) << what;
        }
    }
}

// A token is used again only while it has more than a day to live.
TEST_F(OcrClientTest, TokenLifetime) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"A"}]})"));
    // The number is how many token requests a single recognition makes. The token is needed twice
    // within one, so a token that may not be reused is fetched again: 86400 seconds is exactly a
    // day and costs 2 requests, 86401 costs 1.
    const std::pair<const char*, size_t> cases[] = {
        {R"({"access_token":"T","expires_in":2592000,"scope":"brain_all_scope"})", 1},
        {R"({"access_token":"T","expires_in":86400,"scope":"brain_all_scope"})", 2},
        {R"({"access_token":"T","expires_in":86401,"scope":"brain_all_scope"})", 1},
    };
    for (const auto& [reply, requests] : cases) {
        server_.on(kTokenPath, Json(reply));
        const size_t before = Requests(kTokenPath).size();
        EXPECT_EQ(File().code, 0);
        EXPECT_EQ(Requests(kTokenPath).size() - before, requests) << reply;
    }

    // The expiry is 64-bit: a clock past 2038 still reuses the token.
    OcrSettings late = Settings();
    late.clock = [] { return int64_t{4102444800}; };  // 2100-01-01
    // The loop left the 86401 second reply in place; the expiry below counts on 2592000.
    server_.on(kTokenPath, Json(kGoodToken));
    OcrClient client(late);
    EXPECT_EQ(client.current_access_token(), "T");
    // The sum is 4105036800, beyond the 2147483647 that a signed 32-bit value can hold. It would
    // wrap there and the token would look expired.
    EXPECT_EQ(client.token_expiry(), 4102444800 + 2592000);
    const size_t before = Requests(kTokenPath).size();
    EXPECT_EQ(client.current_access_token(), "T");
    EXPECT_EQ(Requests(kTokenPath).size(), before);
}

// The entry points without settings take the service's origin from the setting "ocr_origin".
TEST_F(OcrClientTest, EntryPointsUseTheOriginSetting) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"A"}]})"));
    // The configuration is shared by the whole process, so the value is cleared again after the
    // calls to keep it from reaching other tests.
    AppConfig::instance().value_ref("ocr_origin") = server_.origin();
    std::string error, text;
    EXPECT_EQ(ocr_service_for_url("https://pics.example/a.png", error, text), 0);
    EXPECT_EQ(ocr_service_for_file(picture_.string(), error, text), 0);
    AppConfig::instance().value_ref("ocr_origin").clear();
    EXPECT_EQ(text, "A");
    // Two calls fetch two tokens: the entry points keep none between calls, even when it has a
    // long life left.
    EXPECT_EQ(Requests(kTokenPath).size(), 2u);
    EXPECT_EQ(Requests(kGeneralPath).size(), 2u);
}

TEST(OcrSignatureTest, Probe) {
    OcrSettings s = OcrSettings::ForOrigin("https://aip.example.com");
    s.api_key = std::string(24, 'A');
    s.secret_key = std::string(32, 'B');
    s.clock = [] { return int64_t{1704164645}; };  // 2024-01-02T03:04:05Z
    // With the keys and the clock fixed, the signature is a constant. Any change to how the signed
    // text is put together shows up as a different hash.
    OcrClient client(s);
    OcrParams query{{"aipSdk", "C"}, {"aipSdkVersion", "0.3.3"}};
    OcrParams headers;
    client.sign_bce_request("POST", "https://aip.example.com/rest/2.0/ocr/v1/general", query, headers,
                            s.api_key, s.secret_key);
    // Signing fills the headers in, and they must be sent as they are. The date appears both
    // inside the authorization value and in x-bce-date.
    EXPECT_EQ(headers, (OcrParams{
                           {"Host", "aip.example.com"},
                           {"authorization",
                            "bce-auth-v1/AAAAAAAAAAAAAAAAAAAAAAAA/2024-01-02T03:04:05Z/1800/host;x-bce-date/"
                            "f2165ead1544394ec0d20bd64cfc8808edec5b45950f3c20da984f64d8d307f0"},
                           {"x-bce-date", "2024-01-02T03:04:05Z"},
                       }));
    EXPECT_EQ(OcrTransfer::encode_params(query), "aipSdk=C&aipSdkVersion=0.3.3&");
    // The address already has a query, so the parameters are joined with "&" and not with a second
    // "?".
    EXPECT_EQ(OcrTransfer::with_query("https://h/p?x=1", &query), "https://h/p?x=1&aipSdk=C&aipSdkVersion=0.3.3&");

    // A query in the address is signed too.
    OcrParams q2{{"aipSdk", "C"}}, h2;
    client.sign_bce_request("post", "https://aip.example.com/p?b=2&=x&noequals&a=1", q2, h2, s.api_key, s.secret_key);
    // Signing moves the address's parameters into the map passed in: b=2 and a=1 join aipSdk. "=x"
    // has no name and "noequals" has no "=", so both are left out.
    EXPECT_EQ(q2, (OcrParams{{"a", "1"}, {"aipSdk", "C"}, {"b", "2"}}));
}

TEST_F(OcrClientTest, TransportFailures) {
    // Nothing listens.
    OcrSettings refused = Settings();
    // Only the recognition address is dead; the token request still succeeds, so the failure comes
    // from the later step.
    refused.general_url = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort()) + kGeneralPath;
    Result r = File(refused);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.error, kNoTextFound);

    // Silent past the total time-out.
    server_.on(kGeneralPath, HttpReply::Silent());
    OcrSettings quick = Settings();
    quick.total_timeout_ms = 300;
    const auto start = std::chrono::steady_clock::now();
    r = File(quick);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.error, kNoTextFound);
    // Far above the 300 ms limit to allow for a slow machine, yet low enough to show that the
    // setting took effect.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A reply beyond the limit ends the transfer.
    const std::string big = R"({"words_result_num":1,"words_result":[{"words":")" + std::string(200, 'x') + "\"}]}";
    server_.on(kGeneralPath, Json(big));
    OcrSettings small = Settings();
    small.reply_limit = big.size() - 1;
    EXPECT_EQ(File(small).code, 4);
    // The limit is inclusive: a reply of exactly that size passes, while one byte less room fails.
    small.reply_limit = big.size();
    EXPECT_EQ(File(small).code, 0);
}

TEST_F(OcrClientTest, ReplyOfSixteenMebibytesAndOneByte) {
    // One byte over the default limit. The caller gets the same code and text as for a service
    // that cannot be reached.
    server_.on(kGeneralPath, HttpReply::Generated(static_cast<int64_t>(kOcrReplyLimit) + 1));
    const Result r = File();
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.error, kNoTextFound);
}

TEST_F(OcrClientTest, FileRecognitionLogsItsReply) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"A"}]})"));
    kesto::test::LogCapture& log = log_;
    EXPECT_EQ(File().code, 0);
    // The search word has to match the log message letter for letter, its spelling included.
    const auto records = log.matching("Reconize [");
    ASSERT_EQ(records.size(), 1u) << log.text();
    EXPECT_EQ(records[0].find("(info)"), 0u) << records[0];
    EXPECT_NE(records[0].find("[Common] ocr_service_for_file_impl: Reconize [" + picture_.string() +
                              "], result [{"),
              std::string::npos)
        << records[0];
    // The reply was sent without spaces around the colon, so this form shows that the log holds
    // the parsed JSON written out again and not the raw body. The whole log is searched, not just
    // the first record.
    EXPECT_NE(log.text().find("\"words_result_num\" : 1"), std::string::npos);
    EXPECT_EQ(Url().code, 0);
    // Still one record: recognising by address does not log its reply this way.
    EXPECT_EQ(log.matching("Reconize [").size(), 1u);
}

// A TLS server on 127.0.0.1 with a certificate nobody signed: the client must not talk to it.
class SelfSignedServer {
public:
    // Makes a key and certificate in memory, opens the listener and only then starts the thread,
    // so the port is known and connections are queued as soon as the constructor returns.
    explicit SelfSignedServer(std::string reply) : reply_(std::move(reply)) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until an hour from now, so the dates give the client no reason to
        // refuse it.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // The issuer is the certificate's own subject and the signature is made with its own key,
        // which is what makes it self-signed. Names and dates must be set before signing, because
        // the signature covers them.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        // The context holds its own references to the certificate and key, so these can be
        // released here.
        X509_free(cert);
        EVP_PKEY_free(key);

        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname below finds out
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(listener_, 8);
        socklen_t len = sizeof(addr);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Comes last because Serve reads the context, the listener and the reply without a lock.
        thread_ = std::thread([this] { Serve(); });
    }
    ~SelfSignedServer() {
        // The order matters: the flag ends the loop, the join waits for it, and only then can the
        // socket and the context that the thread uses be released.
        stop_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int handshakes() const { return handshakes_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // Wakes every 50 ms without a client, so the destructor does not wait long for the
            // flag to be seen.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            // A client that connects and then stays quiet can hold a receive for 2 seconds at
            // most, which keeps the join from hanging.
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            // Returns 1 only for a completed handshake. A client that rejects the certificate
            // breaks off before that, so it is not counted.
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                char buffer[4096];
                // The request is read but not looked at: each path gets the same reply, which is
                // why the test puts token and recognition fields into one JSON object.
                SSL_read(ssl, buffer, sizeof(buffer));
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply_.size()) +
                                           "\r\nConnection: close\r\n\r\n" + reply_;
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }

    std::string reply_;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    // Written by the test's thread and read by the server's; the handshake counter goes the other
    // way. Hence both are atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

TEST(OcrTlsTest, SelfSignedCertificateIsRefused) {
    // Would recognise "tls" if the client trusted the server.
    SelfSignedServer server(
        R"({"access_token":"T","expires_in":2592000,"scope":"brain_all_scope",)"
        R"("words_result_num":1,"words_result":[{"words":"tls"}]})");
    kesto::test::LogCapture log;
    kesto::test::TempDir dir;
    kesto::test::write_file(dir / "p.png", "A");
    OcrSettings s = OcrSettings::ForOrigin(server.origin());
    std::string error, text;
    EXPECT_EQ(ocr_service_for_file(s, (dir / "p.png").string(), error, text), 4);
    EXPECT_EQ(error, kNoTextFound);
    EXPECT_EQ(text, "");
    // Tells a refusal during the handshake from a failure after it: the client sent no request,
    // and so no key or picture, over this connection.
    EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(OcrClientTest, SlowHundredMebibytePicture) {
    server_.on(kGeneralPath, Json(R"({"words_result_num":1,"words_result":[{"words":"big"}]})"));
    // Keeps the server from holding a second copy of a body that is well over 100 MiB.
    server_.set_body_record_limit(64);
    std::string picture(100u << 20, '\0');
    // Sets one byte in each 4096, which is quick and still keeps the picture from being all zeros.
    for (size_t i = 0; i < picture.size(); i += 4096) picture[i] = static_cast<char>(i / 4096);
    kesto::test::write_file(picture_, picture);
    picture.clear();
    // Clearing alone keeps the capacity; this asks for the 100 MiB to be given back before the
    // client loads the file itself.
    picture.shrink_to_fit();
    const Result r = File();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "big");
    const auto posts = Requests(kGeneralPath);
    ASSERT_EQ(posts.size(), 1u);
    // Base64 of 100 MiB, with "+", "/" and "=" escaped: more than 4/3 of the file.
    EXPECT_GT(posts[0].body_size, (100u << 20) / 3 * 4);
}

}  // namespace
