/*
 * Drives queued HTTP transfers through one libcurl multi handle. Start only queues; inside Poll,
 * fill gives waiting entries an easy handle and moves them to the running map, and perform lets
 * libcurl call back, collects what finished, ends what stalled and fills the free places. libcurl
 * holds raw pointers to an entry, so entries live behind unique_ptr and keep their address while
 * ownership moves. Every ending that is reported goes through finish, which destroys the entry
 * before it calls on_complete.
 */
#include "platform/http_multi.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr long kDefaultConnectTimeoutMs = 30000;
constexpr long kDefaultStallSeconds = 60;
// Larger reads than libcurl's 16 KiB mean fewer hand-overs per megabyte.
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr const char* kDefaultAcceptEncoding = "gzip, deflate";

// Shared by all instances and atomic, as each may run on a thread of its own. The connect time-out
// is read for each handle configured, the stall period once, when a transfer leaves the queue.
std::atomic<long> g_connect_timeout_ms{kDefaultConnectTimeoutMs};
std::atomic<long> g_stall_seconds{kDefaultStallSeconds};

// libcurl's global set-up has to happen once, before its other calls; call_once holds that when
// several instances are constructed on different threads.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Changes only ASCII letters, whatever the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void append_header(curl_slist*& list, const std::string& name, const std::string& value) {
    // "Name:" would remove the header; "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append copies the text, so the local string may go.
    list = curl_slist_append(list, line.c_str());
}

}  // namespace

std::string UrlOrigin(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, CanonicalizeUrl(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const std::string s = lower(scheme);
        if ((s == "http" || s == "https") && host[0] != '\0') origin = s + "://" + lower(host) + ":" + port;
    }
    // A part that was not reached is still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return origin;
}

// Several libcurl codes share one network error, and those without a case become kNetFailed. For a
// transfer that a callback stopped, drain puts the callback's code in place of this result.
int32_t NetErrorFromCurl(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OK: return kNetOk;
        case CURLE_COULDNT_CONNECT: return kNetConnectionRefused;
        case CURLE_COULDNT_RESOLVE_HOST: return kNetNameNotResolved;
        case CURLE_OPERATION_TIMEDOUT: return kNetTimedOut;
        case CURLE_ABORTED_BY_CALLBACK: return kNetAborted;
        case CURLE_GOT_NOTHING: return kNetEmptyResponse;
        case CURLE_PARTIAL_FILE: return kNetContentLengthMismatch;
        case CURLE_BAD_CONTENT_ENCODING: return kNetContentDecodingFailed;
        case CURLE_TOO_MANY_REDIRECTS: return kNetTooManyRedirects;
        case CURLE_UNSUPPORTED_PROTOCOL: return kNetUnknownUrlScheme;
        case CURLE_URL_MALFORMAT: return kNetInvalidUrl;
        case CURLE_WEIRD_SERVER_REPLY: return kNetInvalidResponse;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return kNetConnectionReset;
        case CURLE_PEER_FAILED_VERIFICATION: return kNetCertInvalid;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return kNetSslProtocolError;
        default: return kNetFailed;
    }
}

// Applying it twice changes nothing more, because '%' and the hex digits pass through. UrlOrigin
// and configure both use it, so the origin check sees the address that is requested.
std::string CanonicalizeUrl(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    // Unsigned, so that bytes from 0x80 up stay positive for the comparisons and the table index:
    // 0xC3 gives 12 and 3, written "%C3".
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct HttpMulti::Impl {
    // One transfer with its libcurl state. Its address is the user pointer of the callbacks and
    // the handle's private pointer, so it must not move while the handle exists.
    struct Entry {
        Id id = 0;
        HttpTransfer transfer;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        // Body bytes after decoding; `downloaded` below counts them as they came over the network.
        int64_t received = 0;
        curl_off_t uploaded = 0;
        bool encoded_reply = false;  // the reply's body is decoded: its length is not the total
        int32_t stopped_with = 0;    // the network error a callback ended the transfer with
        // The stall time-out counts from the last byte that moved either way. libcurl's own
        // low-speed limit averages over several seconds and ends a stalled transfer late.
        std::chrono::steady_clock::time_point last_activity;
        std::chrono::milliseconds stall{0};
        curl_off_t downloaded = 0;  // raw bytes received, as the progress callback counts them
        bool paused = false;        // held by on_data: waiting is not stalling
        bool own_redirects = false; // credential headers: redirects are followed here
        // Hops made by follow; stays 0 when libcurl follows redirects itself.
        int redirects = 0;

        // The handle goes first because it refers to the header list until it is cleaned up. By
        // then it must have been taken out of the multi handle.
        ~Entry() {
            if (easy) curl_easy_cleanup(easy);
            if (headers) curl_slist_free_all(headers);
        }
    };

    CURLM* multi = nullptr;
    Id next_id = 1;
    std::deque<std::unique_ptr<Entry>> waiting;
    // Keyed by id for Resume and drain; a redirected transfer comes back under the id it had.
    std::map<Id, std::unique_ptr<Entry>> running;

    // A reply that sends the transfer on (3xx with a Location) while redirects are ours.
    static bool redirecting(Entry* e, char** location = nullptr) {
        if (!e->own_redirects) return false;
        long status = 0;
        char* next = nullptr;
        curl_easy_getinfo(e->easy, CURLINFO_RESPONSE_CODE, &status);
        // The address libcurl would have gone to, already absolute when Location was relative. The
        // string belongs to the handle. Without a Location it is null, so a 304, for one, is an
        // ordinary end.
        curl_easy_getinfo(e->easy, CURLINFO_REDIRECT_URL, &next);
        if (location) *location = next;
        return status >= 300 && status < 400 && next != nullptr;
    }

    // libcurl reads the return value: the full count means go on, CURL_WRITEFUNC_PAUSE holds the
    // transfer, and a short count ends it with a write error. stopped_with keeps the actual reason
    // for drain.
    static size_t on_write(char* data, size_t size, size_t count, void* user) {
        Entry* e = static_cast<Entry*>(user);
        const size_t n = size * count;
        e->last_activity = std::chrono::steady_clock::now();
        if (redirecting(e)) return n;  // the body of a redirect is not the transfer's
        if (e->transfer.on_data) {
            const int32_t asked = e->transfer.on_data(data, n);
            // The bytes are not added to `received` here: libcurl delivers the same ones again
            // after Resume, and they would count twice.
            if (asked == HttpTransfer::kPause) {
                e->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (asked < 0) {
                e->stopped_with = asked;
                return 0;
            }
        }
        // An empty delivery: 0 is the full count here, so the transfer goes on.
        if (n == 0) return 0;
        e->received += static_cast<int64_t>(n);
        if (e->transfer.on_download_progress) {
            curl_off_t length = -1;
            curl_easy_getinfo(e->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // Content-Length counts encoded bytes while `received` counts decoded ones. A gzip
            // reply of 1000 bytes may unpack to 5000, which would run past the total, so the total
            // is reported as unknown.
            const int64_t total = e->encoded_reply || length < 0 ? -1 : static_cast<int64_t>(length);
            if (!e->transfer.on_download_progress(e->received, total)) {
                e->stopped_with = kNetAborted;
                return 0;
            }
        }
        return n;
    }

    // Called for each header line before the body arrives, so encoded_reply is settled when
    // on_write needs it.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        Entry* e = static_cast<Entry*>(user);
        const size_t n = size * count;
        e->last_activity = std::chrono::steady_clock::now();
        // libcurl's buffer has no terminating zero; the copy gives the comparisons below one.
        const std::string line(data, n);
        if (line.compare(0, 5, "HTTP/") == 0) {
            e->encoded_reply = false;  // a new reply (after a redirect or an interim one)
        } else if (strncasecmp(line.c_str(), "content-encoding:", 17) == 0) {
            // 17 is the length of "content-encoding:". A value of "gzip" plus the line end marks
            // the reply as encoded; "identity", or nothing but the line end, does not.
            const size_t start = line.find_first_not_of(" \t", 17);
            const std::string value = start == std::string::npos ? "" : line.substr(start);
            e->encoded_reply = !value.empty() && strncasecmp(value.c_str(), "identity", 8) != 0 &&
                               value.find_first_not_of("\r\n") != std::string::npos;
        }
        return n;
    }

    // Sockets close-on-exec: the processes the program starts never hold its connections.
    static curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
        // Set as the socket is created, which leaves no moment for another thread to start a
        // process that inherits it.
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // libcurl also calls this while nothing moves, so only a count that has grown renews
    // last_activity; otherwise no transfer would ever stall. Returning 0 lets the transfer go on.
    static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        Entry* e = static_cast<Entry*>(user);
        if (dlnow > e->downloaded) {
            e->downloaded = dlnow;
            e->last_activity = std::chrono::steady_clock::now();
        }
        if (ulnow > e->uploaded) {
            e->uploaded = ulnow;
            e->last_activity = std::chrono::steady_clock::now();
            if (e->transfer.on_upload_progress)
                e->transfer.on_upload_progress(static_cast<int64_t>(ulnow), ultotal > 0 ? static_cast<int64_t>(ultotal) : -1);
        }
        return 0;
    }

    // Builds the request for the entry's present address, for fill on the first hop and for follow
    // on each later one. Expects a fresh handle and a null header list. libcurl copies the string
    // options but not the header list or the POST body, which must live as long as the handle.
    void configure(Entry& e) {
        HttpTransfer& t = e.transfer;
        CURL* h = e.easy;
        curl_easy_setopt(h, CURLOPT_URL, CanonicalizeUrl(t.url).c_str());
        curl_easy_setopt(h, CURLOPT_PRIVATE, &e);
        // Keeps libcurl from using signals for its time-outs, which does not go together with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::open_socket);
        e.own_redirects = !t.credential_headers.empty();
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, e.own_redirects ? 0L : 1L);
        // Limits libcurl's own following; follow counts to the same 20 for the hops made here.
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, g_connect_timeout_ms.load());
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_write);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &e);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &e);
        // Turns the progress callback on. Without it the bytes of an upload would not renew
        // last_activity, and a long upload would end as stalled.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &e);

        std::string accept_encoding = kDefaultAcceptEncoding;
        bool has_content_type = false;
        for (const auto& [name, value] : t.headers) {
            if (iequals(name, "accept-encoding")) {
                accept_encoding = value;  // libcurl sends it and decodes what it offered
                continue;
            }
            if (iequals(name, "content-type")) has_content_type = true;
            append_header(e.headers, name, value);
        }
        // Checked against the address of this hop, so a redirect off the origin drops the
        // credentials and one back to it sends them again. The test for an empty origin matters
        // because UrlOrigin also gives "" for an address it rejects, and the two would be equal.
        if (!t.credential_origin.empty() && UrlOrigin(t.url) == t.credential_origin)
            for (const auto& [name, value] : t.credential_headers) append_header(e.headers, name, value);
        e.headers = curl_slist_append(e.headers, "Expect:");
        if (t.method == "POST") {
            // A bare "Content-Type:" removes the form type that libcurl adds to a POST by itself.
            if (!has_content_type) e.headers = curl_slist_append(e.headers, "Content-Type:");
            // Static because libcurl keeps only the pointer to the body. It also gives a POST
            // without data a non-null pointer; with a null one libcurl would ask a read callback
            // for the body.
            static const std::string kEmpty;
            const std::string& body = t.post_data ? *t.post_data : kEmpty;
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // libcurl sends a request again when a reused connection turns out to have been
            // dropped; a POST (an upload chunk) must never reach the service twice, so it
            // never goes over a kept-alive connection.
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            // The size is given outright, so a body with zero bytes in it is sent whole.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, accept_encoding.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
    }

    // Moves waiting transfers in while fewer than kMaxRunning run; a handle that cannot be
    // made or added completes at once.
    void fill() {
        while (running.size() < static_cast<size_t>(kMaxRunning) && !waiting.empty()) {
            std::unique_ptr<Entry> e = std::move(waiting.front());
            waiting.pop_front();
            e->easy = curl_easy_init();
            if (e->easy) configure(*e);
            if (!e->easy || curl_multi_add_handle(multi, e->easy) != CURLM_OK) {
                // on_complete may call Start from here; that only appends to `waiting`, and this
                // loop then takes the new transfer up too.
                finish(std::move(e), kNetFailed);
                continue;
            }
            e->stall = std::chrono::seconds(g_stall_seconds.load());
            e->last_activity = std::chrono::steady_clock::now();
            const Id id = e->id;
            running.emplace(id, std::move(e));
        }
    }

    // The next hop of a transfer whose redirects are ours, as libcurl would make it: a 303, and a
    // 301 or 302 of a POST, go on as a GET without body.
    void follow(std::unique_ptr<Entry> e, const std::string& location, long status) {
        // Twenty hops are followed; the twenty-first redirect ends the transfer with that reply's
        // status.
        if (++e->redirects > 20) return finish(std::move(e), kNetTooManyRedirects, static_cast<int>(status));
        if (UrlOrigin(location).empty()) return finish(std::move(e), kNetUnknownUrlScheme, static_cast<int>(status));
        HttpTransfer& t = e->transfer;
        // Other redirects keep method and body: a POST answered with 307 is sent again with the
        // same post_data, one answered with 302 becomes a GET.
        if (status == 303 || ((status == 301 || status == 302) && t.method == "POST")) {
            t.method = "GET";
            t.post_data.reset();
        }
        t.url = location;
        curl_easy_cleanup(e->easy);
        curl_slist_free_all(e->headers);
        // configure appends to this list and ~Entry frees it, so the freed pointer must not stay.
        e->headers = nullptr;
        // The new handle counts from 0 and on_progress looks for growth: with 5000 left over from
        // the last hop, the first 5000 bytes of this one would not count as activity.
        e->received = 0;
        e->uploaded = 0;
        e->downloaded = 0;
        e->encoded_reply = false;
        e->stopped_with = 0;
        e->paused = false;
        e->easy = curl_easy_init();
        if (e->easy) configure(*e);
        if (!e->easy || curl_multi_add_handle(multi, e->easy) != CURLM_OK) return finish(std::move(e), kNetFailed, 0);
        e->last_activity = std::chrono::steady_clock::now();
        const Id id = e->id;
        running.emplace(id, std::move(e));
    }

    // Ends a transfer that is already out of both containers and whose handle is out of the multi
    // handle. The callback is moved out and the entry destroyed first, so on_complete runs with
    // the handle and buffers released. A transfer without on_complete ends silently.
    void finish(std::unique_ptr<Entry> e, int32_t net_error, int http_status = 0) {
        std::function<void(int32_t, int)> done = std::move(e->transfer.on_complete);
        e.reset();
        if (done) done(net_error, http_status);
    }

    void drain() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Entry* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            // Copied now, because the message does not outlive the removal of its handle.
            const CURLcode result = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            // Found, since fill and follow enter a transfer here as soon as its handle is added.
            auto it = running.find(raw->id);
            std::unique_ptr<Entry> e = std::move(it->second);
            running.erase(it);
            long status = 0;
            curl_easy_getinfo(e->easy, CURLINFO_RESPONSE_CODE, &status);
            char* location = nullptr;
            if (result == CURLE_OK && redirecting(e.get(), &location)) {
                // The address becomes a std::string for the call, so it outlives the handle that
                // owns it, which follow cleans up.
                follow(std::move(e), location, status);
                continue;
            }
            int32_t net = NetErrorFromCurl(result);
            // A stop by a callback reaches us as a write error, which would read as kNetFailed;
            // the recorded code says why.
            if (e->stopped_with != 0 && result != CURLE_OK) net = e->stopped_with;
            finish(std::move(e), net, static_cast<int>(status));
        }
    }

    // drain comes before end_stalled so that a transfer which has just finished is not ended as
    // stalled, and fill comes last to use the places both have freed.
    void perform() {
        int still = 0;
        curl_multi_perform(multi, &still);
        drain();
        end_stalled();
        fill();
    }

    // Ends, with the time-out's code, every transfer that has moved no byte for its stall period.
    void end_stalled() {
        const auto now = std::chrono::steady_clock::now();
        // The ids are gathered first, as erasing inside the loop over the map would invalidate its
        // iterator.
        std::vector<Id> stalled;
        for (const auto& [id, e] : running)
            if (!e->paused && now - e->last_activity >= e->stall) stalled.push_back(id);
        for (Id id : stalled) {
            auto it = running.find(id);
            std::unique_ptr<Entry> e = std::move(it->second);
            running.erase(it);
            curl_multi_remove_handle(multi, e->easy);
            finish(std::move(e), kNetTimedOut);
        }
    }

    // Milliseconds until the first running transfer stalls (none: INT_MAX).
    int until_first_stall() const {
        const auto now = std::chrono::steady_clock::now();
        // Starting from INT_MAX serves the case of no running transfer and keeps the result within
        // an int.
        int64_t least = INT_MAX;
        for (const auto& [id, e] : running) {
            if (e->paused) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(e->last_activity + e->stall - now).count();
            // The cast drops fractions: 99.6 ms left becomes 99, and waking then would find
            // nothing stalled yet. One more millisecond gets past the moment; an overdue transfer
            // gives 0.
            least = std::min<int64_t>(least, std::max<int64_t>(left + 1, 0));
        }
        return static_cast<int>(least);
    }
};

HttpMulti::HttpMulti() : impl_(std::make_unique<Impl>()) {
    // Has to come before curl_multi_init; making Impl calls nothing in libcurl.
    global_init();
    impl_->multi = curl_multi_init();
}

HttpMulti::~HttpMulti() {
    // Each handle leaves the multi handle before clearing the map cleans it up, and the multi
    // handle goes last. Waiting entries have no handle yet.
    for (auto& [id, e] : impl_->running) curl_multi_remove_handle(impl_->multi, e->easy);
    impl_->running.clear();
    impl_->waiting.clear();
    curl_multi_cleanup(impl_->multi);
}

// Makes no libcurl call, since libcurl refuses to add a handle from inside one of its callbacks;
// fill does that later.
HttpMulti::Id HttpMulti::Start(HttpTransfer transfer) {
    auto e = std::make_unique<Impl::Entry>();
    e->id = impl_->next_id++;
    e->transfer = std::move(transfer);
    const Id id = e->id;
    impl_->waiting.push_back(std::move(e));
    return id;
}

void HttpMulti::Resume(Id id) {
    auto it = impl_->running.find(id);
    if (it == impl_->running.end()) return;
    // Set before curl_easy_pause, which may deliver the held bytes at once: on_data can then pause
    // again, and clearing the flag afterwards would lose that. The new time keeps the pause itself
    // from counting as a stall.
    it->second->paused = false;
    it->second->last_activity = std::chrono::steady_clock::now();
    curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
}

// Sleeps at most once per call, so it can return with nothing completed. The first fill takes in
// what Start queued since the last call.
void HttpMulti::Poll(int timeout_ms) {
    impl_->fill();
    impl_->perform();
    if (timeout_ms == 0) return;
    // The sleep ends no later than the first stall: with a timeout of -1 and one transfer silent
    // for 45 of its 60 seconds, it lasts at most 15001 ms, and the perform below then ends that
    // transfer.
    const int wait = std::min(timeout_ms < 0 ? INT_MAX : timeout_ms, impl_->until_first_stall());
    curl_multi_poll(impl_->multi, nullptr, 0, wait, nullptr);
    impl_->perform();
}

void HttpMulti::Wakeup() { curl_multi_wakeup(impl_->multi); }

size_t HttpMulti::running() const { return impl_->running.size(); }
size_t HttpMulti::waiting() const { return impl_->waiting.size(); }

void HttpMulti::SetTimeouts(long connect_timeout_ms, long stall_seconds) {
    g_connect_timeout_ms = connect_timeout_ms;
    g_stall_seconds = stall_seconds;
}

void HttpMulti::ResetTimeouts() { SetTimeouts(kDefaultConnectTimeoutMs, kDefaultStallSeconds); }

}  // namespace platform
