#pragma once
// HttpMulti: HTTP transfers on one libcurl multi handle, driven by the thread that owns it.
//
// The owner thread starts transfers and calls Poll, which runs libcurl's work, sleeps until a
// socket is ready, Wakeup is called or the time-out passes, and runs the work again. Every
// callback of a transfer runs inside Poll, on the owner thread. At most kMaxRunning transfers
// run at once; the others wait in starting order, and their time-outs start when they run.
//
// Each transfer: the headers as given ("Name;" for an empty value; "Expect:" so libcurl never
// waits for "100-continue"; "Accept-Encoding" is what libcurl offers and decodes), at most 20
// redirects, http and https only (redirects too), a connect time-out and a stall time-out
// (no byte moved either way for the stall period), TLS verified against the system's store. The HTTP
// status never fails a transfer; on_complete is told it. A POST always opens a connection of its
// own, so that it is never sent twice. The outcome is a network error code of the table below.
//
// Credential headers go only to their one origin: a transfer that has them follows its redirects
// here, hop by hop, and sends them on a hop only when its address is on that origin (libcurl
// would send every custom header to whatever host a redirect names).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The network error codes transfers end with (the embedded browser's values).
enum NetError : int32_t {
    kNetOk = 0,
    kNetFailed = -2,
    kNetAborted = -3,
    kNetInvalidArgument = -4,
    kNetTimedOut = -7,
    kNetFileTooBig = -8,
    kNetConnectionReset = -101,
    kNetConnectionRefused = -102,
    kNetNameNotResolved = -105,
    kNetSslProtocolError = -107,
    kNetCertInvalid = -202,
    kNetInvalidUrl = -300,
    kNetUnknownUrlScheme = -302,
    kNetTooManyRedirects = -310,
    kNetInvalidResponse = -320,
    kNetEmptyResponse = -324,
    kNetContentDecodingFailed = -330,
    kNetContentLengthMismatch = -354,
};

// The network error code for a libcurl result code.
int32_t NetErrorFromCurl(int curl_code);

// "scheme://host:port" of an absolute http(s) URL, lower-cased, the port always written (the
// scheme's default when absent); "" for anything else.
std::string UrlOrigin(const std::string& url);

// The URL as a browser sends it: a blank, '"', '<', '>', control and non-ASCII bytes become
// %XX (upper-case hex); everything else, an existing %XX included, stays.
std::string CanonicalizeUrl(const std::string& url);

struct HttpTransfer {
    // What on_data asks of the transfer (a negative value ends it with that network error).
    static constexpr int32_t kContinue = 0;
    static constexpr int32_t kPause = 1;  // keep the bytes; offered again after Resume

    std::string method = "GET";  // "GET" or "POST"
    std::string url;             // canonicalised before use
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent only on a hop whose address has the origin `credential_origin` (as UrlOrigin gives
    // it; "": never sent).
    std::vector<std::pair<std::string, std::string>> credential_headers;
    std::string credential_origin;
    std::shared_ptr<const std::string> post_data;  // POST body (none: empty)

    // Body bytes as they arrive (decoded).
    std::function<int32_t(const char* data, size_t size)> on_data;
    // After each delivery of body bytes: (bytes so far, total or -1 when unknown). False
    // cancels the transfer (it ends with kNetAborted).
    std::function<bool(int64_t current, int64_t total)> on_download_progress;
    // When the count of body bytes sent advanced: (sent, total or -1).
    std::function<void(int64_t current, int64_t total)> on_upload_progress;
    // Once, at the end: kNetOk or a network error, and the status of the last reply (0: none).
    std::function<void(int32_t net_error, int http_status)> on_complete;
};

class HttpMulti {
public:
    static constexpr int kMaxRunning = 6;
    using Id = uint64_t;

    HttpMulti();
    // Drops every transfer without calling it back. Owner thread.
    ~HttpMulti();
    HttpMulti(const HttpMulti&) = delete;
    HttpMulti& operator=(const HttpMulti&) = delete;

    // Queues a transfer; it starts at the next Poll when fewer than kMaxRunning run. Owner
    // thread (also from inside a callback).
    Id Start(HttpTransfer transfer);
    // Offers a paused transfer's bytes again. Owner thread, outside the callbacks; an unknown
    // or finished transfer is ignored.
    void Resume(Id id);

    // Runs the transfers; waits at most `timeout_ms` (negative: until something happens).
    void Poll(int timeout_ms);
    // Ends the current or the next wait of Poll early. Any thread.
    void Wakeup();

    size_t running() const;
    size_t waiting() const;

    // Time-outs of transfers started from now on, process-wide (tests shorten them).
    static void SetTimeouts(long connect_timeout_ms, long stall_seconds);
    static void ResetTimeouts();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
