/*
 * Runs GET and POST transfers against a local server and checks the code and data given to the
 * completion, the files left on disk, and the limits on time, memory and parallel transfers.
 * Downloads are checked by listing the folder as well as by content, because a running transfer
 * writes to a temporary file and the target's name changes hands only on success. Callbacks share
 * their counters with the test through shared_ptr, so a late call does not touch a dead local.
 * Tests that hold the file thread take the latch before starting the transfer; otherwise a write
 * could slip through first.
 */
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "browser/transfer/download_file.h"
#include "platform/trace.h"
#include "tests/browser/transfer/transfer_test_util.h"
#include "tests/support/wait.h"

namespace transfer_test {
namespace {

using kesto::test::read_file;
using kesto::test::write_file;

// An error reply is recognised by this value: the same JSON with another sign is saved as an
// ordinary file.
const std::string kSentinel = kServerErrorSign;

// The code is inserted as raw JSON, so the caller picks its type: 5 gives a number, "7" with its
// quotes a string, and {"a":1} an object.
std::string ErrorReply(const std::string& code, const std::string& sign = kSentinel, bool with_msg = true) {
    return "{\"code\":" + code + (with_msg ? ",\"msg\":\"m\"" : "") + ",\"sign\":\"" + sign + "\"}";
}

using UrlRequestClientTest = TransferTest;

// A 500 completes with code 0 and its body as data, just like a 200, so a caller cannot tell the
// HTTP status from the code.
TEST_F(UrlRequestClientTest, MemoryGetAndPostHandOverTheBodyWhateverTheStatus) {
    for (int status : {200, 500}) {
        for (const char* method : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
            const std::string path = "/m" + std::to_string(status) + method;
            server_.on(path, HttpReply::Text(status, "body of " + path));
            Request r;
            r.method = method;
            r.url = server_.url(path);
            r.headers = {{"x-one", "1"}, {"x-empty", ""}, {"Content-Type", "application/x-www-form-urlencoded"}};
            // The explicit length carries the zero byte along. The ten bytes are the six of
            // "a=1&b=", then zero, x and 0xff, and last the literal's own terminator, which
            // matches the content-length expected below.
            r.post = std::string("a=1&b=\0x\xff", 10);
            const Outcome o = Fetch(r);
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.data, "body of " + path);
            const HttpRequest seen = server_.requests().back();
            EXPECT_EQ(seen.method, method);
            EXPECT_EQ(seen.header("x-one"), "1");
            // Looked up in the raw head, to see that a header with an empty value is sent as a
            // bare "x-empty:" line and not left out.
            EXPECT_NE(seen.head.find("\r\nx-empty:\r\n"), std::string::npos) << seen.head;
            EXPECT_FALSE(seen.has_header("expect"));
            if (std::string(method) == "POST") {
                EXPECT_EQ(seen.body, r.post);
                EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
                EXPECT_EQ(seen.header("content-length"), "10");
            }
        }
    }
}

// The chunks and the flush run on "browser-file": while it is held, the finished transfer
// cannot complete; once released, the completion comes on "browser-ui" with the whole file.
TEST_F(UrlRequestClientTest, FileGetMakesTheFoldersAndCompletesAfterTheFlush) {
    server_.on("/c.bin", HttpReply::Generated(3 << 20));
    const std::string target = (dir_ / "a" / "b" / "c.bin").string();
    Recorder recorder;
    FileThreadLatch latch;
    Request r;
    r.url = server_.url("/c.bin");
    r.save_path = target;
    Start(r, recorder);
    ASSERT_TRUE(server_.wait_for_requests(1));
    // The body may have arrived in full by now, but its writes are queued behind the latch, so no
    // completion may come within these 300 ms.
    EXPECT_FALSE(recorder.wait(1, 300ms));
    // The folders and the temporary file exist although the file thread is held, so making them
    // does not depend on that thread. The target's own name must not appear yet.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a" / "b"));
    EXPECT_FALSE(std::filesystem::exists(target));
    // The download in progress and its new folders are the user's alone (the private files'
    // table lists them).
    EXPECT_EQ(kesto::test::file_mode(dir_ / "a"), 0700u);
    EXPECT_EQ(kesto::test::file_mode(dir_ / "a" / "b"), 0700u);
    size_t partial = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "a" / "b")) {
        EXPECT_EQ(kesto::test::file_mode(entry.path()), 0600u) << entry.path();
        ++partial;
    }
    EXPECT_EQ(partial, 1u);
    latch.release();
    const Outcome o = recorder.first();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, target);
    EXPECT_TRUE(o.on_ui);
    EXPECT_TRUE(read_file(target) == kesto::test::PatternBytes(3 << 20));
    // Only the target is left: the temporary file is gone once the completion has come.
    EXPECT_EQ(FilesIn(dir_ / "a" / "b"), std::vector<std::string>{"c.bin"});
    EXPECT_EQ(kesto::test::file_mode(target), 0600u);
}

TEST_F(UrlRequestClientTest, ErrorRepliesSavedAsTheFile) {
    struct Case {
        const char* name;
        std::string body;
        int32_t code;
        bool file_kept;
    };
    // A code given as text is converted, so "7" ends as 7, while "abc" and "0" end as -320. In all
    // of these the file is removed. A reply that lacks msg, has a sign or code of the wrong type,
    // or is padded past 200 bytes is not taken as an error; the file stays and the code is 0.
    const Case cases[] = {
        {"404 text", "404 page", 404, false},
        {"error reply", ErrorReply("5"), 5, false},
        {"code as text", ErrorReply("\"7\""), 7, false},
        {"another sign", ErrorReply("5", "{00000000-0000-0000-0000-000000000000}"), 0, true},
        {"no msg", ErrorReply("5", kSentinel, false), 0, true},
        {"padded past 200 bytes", "{\"code\":5,\"msg\":\"" + std::string(200, 'm') + "\",\"sign\":\"" + kSentinel + "\"}", 0, true},
        {"code not a number", ErrorReply("\"abc\""), -320, false},
        {"code zero", ErrorReply("\"0\""), -320, false},
        {"code object", ErrorReply("{\"a\":1}"), 0, true},
        {"sign an array", "{\"code\":5,\"msg\":\"m\",\"sign\":[1]}", 0, true},
        {"array", "[1,2,3]", 0, true},
        {"zero byte inside", std::string("{\"code\":5,\0\"msg\":\"m\"}", 22), 0, true},
        {"10000 bytes", "{" + std::string(10000, 'x'), 0, true},
        {"plain", "hello", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/e" + std::to_string(n++);
        server_.on(path, HttpReply::Text(200, c.body));
        // The counter has already moved on, so the body served at /e0 is saved as e1. Only the
        // target's name matters to the checks.
        const std::string target = (dir_ / ("e" + std::to_string(n))).string();
        Request r;
        r.url = server_.url(path);
        r.save_path = target;
        r.check_error_file = true;
        const Outcome o = Fetch(r);
        EXPECT_EQ(o.code, c.code);
        // The data is the target path even when the file was removed, so the code alone tells
        // whether there is a file.
        EXPECT_EQ(o.data, target);
        EXPECT_EQ(std::filesystem::exists(target), c.file_kept);
        if (c.file_kept) {
            EXPECT_EQ(read_file(target), c.body);
        }
    }
    EXPECT_EQ(FilesIn(dir_.path()).size(), 9u);  // the kept ones, no temporary file

    // Without the check (the update query) the body comes back unchanged.
    server_.on("/q", HttpReply::Text(200, "404 x"));
    Request q;
    q.url = server_.url("/q");
    const Outcome o = Fetch(q);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, "404 x");
}

// An empty body is a valid download that leaves a file of zero bytes, even with the error check
// on. A target that cannot be created fails before the network is used.
TEST_F(UrlRequestClientTest, EmptyBodyAndAnUnwritableTarget) {
    server_.on("/empty", HttpReply::Text(200, ""));
    Request r;
    r.url = server_.url("/empty");
    r.save_path = (dir_ / "empty.bin").string();
    r.check_error_file = true;
    Outcome o = Fetch(r);
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(std::filesystem::exists(r.save_path));
    EXPECT_EQ(std::filesystem::file_size(r.save_path), 0u);

    write_file(dir_ / "regular", "x");
    // The parent of this path is a regular file, so the folder cannot be made.
    r.save_path = (dir_ / "regular" / "x.bin").string();
    o = Fetch(r);
    EXPECT_EQ(o.code, -9);
    EXPECT_EQ(o.data, kNoFileWrittenText);
    // The one request counted is the earlier one for /empty.
    EXPECT_EQ(server_.request_count(), 1u);  // nothing asked, nothing written
    EXPECT_EQ(read_file(dir_ / "regular"), "x");
}

TEST_F(UrlRequestClientTest, NetworkFailuresMapToTheErrorTable) {
    // The second value is the stall limit in seconds; at 1 the silent server fails quickly.
    platform::HttpMulti::SetTimeouts(5000, 1);
    server_.on("/silent", HttpReply::Silent());
    HttpReply short_body = HttpReply::Text(200, "only ten b");
    // Ten bytes are sent where a hundred are announced, so the transfer ends 90 bytes short.
    short_body.content_length = 100;
    server_.on("/short", short_body);
    HttpReply bad_gzip = HttpReply::Text(200, "this is not gzip at all");
    bad_gzip.headers.emplace_back("Content-Encoding", "gzip");
    server_.on("/badgzip", bad_gzip);
    // Each /hop/n leads to /hop/n+1 without end, so only the client's own limit can stop the
    // chain.
    server_.set_default([this](const HttpRequest& r) {
        if (r.path.rfind("/hop/", 0) == 0) {
            const int n = std::stoi(r.path.substr(5));
            return HttpReply::Redirect("/hop/" + std::to_string(n + 1));
        }
        if (r.path == "/to-file") return HttpReply::Redirect("file:///etc/passwd");
        return HttpReply::Text(404, "no");
    });
    struct Case {
        const char* name;
        std::string url;
        int32_t code;
    };
    // The refused port, the name under the reserved .invalid domain and the silent server fail
    // before any body arrives; the short and corrupt bodies fail while being read. Starting from
    // /hop/0, the twentieth redirect leads to /hop/20, whose answer is the twenty-first and ends
    // the chain with -310.
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort()) + "/x", -102},
        {"unresolvable", "http://no-such-host.invalid/x", -105},
        {"silent", server_.url("/silent"), -7},
        {"short body", server_.url("/short"), -354},
        {"corrupt gzip", server_.url("/badgzip"), -330},
        {"21 redirects", server_.url("/hop/0"), -310},
        {"redirect to a file", server_.url("/to-file"), -302},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/x", -302},
        {"no scheme at all", "::not a url", -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        r.url = c.url;
        EXPECT_EQ(Fetch(r).code, c.code);
    }
    EXPECT_TRUE(server_.wait_for_requests(1));
    // The file: address must not be turned into a path on the same server either.
    for (const HttpRequest& r : server_.requests()) EXPECT_NE(r.target, "/etc/passwd");
    // 20 redirects are followed. The one-second stall above was for "/silent": a loaded machine
    // can take longer between two hops.
    platform::HttpMulti::ResetTimeouts();
    // With a body at /hop/20 the same chain has exactly 20 redirects and must succeed, which pins
    // the limit from the other side.
    server_.on("/hop/20", HttpReply::Text(200, "arrived"));
    Request r;
    r.url = server_.url("/hop/0");
    const Outcome o = Fetch(r);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, "arrived");
}

// A body that stops mid-way ends when nothing has arrived for the stall period, not seconds
// later (an average speed over the last seconds stays above any limit for a while). A body that
// keeps trickling slower than a byte a second is never stalled.
TEST_F(UrlRequestClientTest, TheStallTimeOutCountsFromTheLastByte) {
    constexpr int kStallSeconds = 2;
    platform::HttpMulti::SetTimeouts(5000, kStallSeconds);
    HttpReply stops = HttpReply::Generated(1 << 20);
    stops.piece_size = 64 << 10;
    // The server sends 64 KiB and then pauses for 60 s, far beyond the 2 s limit, so the client
    // has to be the one that ends the transfer.
    stops.piece_pause = std::chrono::seconds(60);
    server_.on("/stops", stops);
    HttpReply trickles = HttpReply::Generated(3);
    trickles.piece_size = 1;
    // 1200 ms between bytes is slower than a byte a second but still inside the 2 s limit, so no
    // single gap counts as a stall.
    trickles.piece_pause = std::chrono::milliseconds(1200);
    server_.on("/trickles", trickles);

    Request r;
    r.url = server_.url("/stops");
    auto last_byte = std::make_shared<std::atomic<int64_t>>(0);
    // Overwritten at each report, so after the transfer it holds the time at which the last bytes
    // were reported.
    r.progress = [last_byte](int64_t, int64_t) {
        *last_byte = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const Outcome o = Fetch(r);
    const int64_t ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_EQ(o.code, platform::kNetTimedOut);
    // Without any report the time would still be 0 and the difference below would mean nothing.
    ASSERT_GT(*last_byte, 0);
    const int64_t silent_ms = ended - *last_byte;
    // The accepted window is 1900 to 3500 ms: a little early for the rounding of the two clock
    // readings, and up to 1.5 s late for a busy machine.
    EXPECT_GE(silent_ms, kStallSeconds * 1000 - 100);
    EXPECT_LT(silent_ms, kStallSeconds * 1000 + 1500);
    std::printf("stall period %d s: ended %lld ms after the last byte\n", kStallSeconds, static_cast<long long>(silent_ms));

    r.url = server_.url("/trickles");
    r.progress = nullptr;
    const Outcome slow = Fetch(r);
    EXPECT_EQ(slow.code, 0);
    EXPECT_EQ(slow.data, kesto::test::PatternBytes(3));
}

TEST_F(UrlRequestClientTest, GzipLargePostAndUrlCanonicalisation) {
    HttpReply gz = HttpReply::Text(200, std::string(100000, 'g') + "end");
    gz.gzip = true;
    server_.on("/gz", gz);
    server_.on("/big", HttpReply::Text(200, "ok"));
    // Sends back the request target as it arrived, so the reply shows how the client wrote the
    // URL.
    server_.set_default([](const HttpRequest& r) { return HttpReply::Text(200, r.target); });

    Request r;
    r.url = server_.url("/gz");
    EXPECT_EQ(Fetch(r).data, std::string(100000, 'g') + "end");
    // The client must offer gzip itself; the first check shows that it also hands over the
    // unpacked text of 100003 bytes.
    EXPECT_NE(server_.requests().back().header("accept-encoding").find("gzip"), std::string::npos);

    r.url = server_.url("/big");
    r.method = "POST";
    r.post = kesto::test::PatternBytes(2 << 20);
    EXPECT_EQ(Fetch(r).code, 0);
    // A 2 MiB body is large enough for an HTTP client to ask for a go-ahead first, which must not
    // happen here.
    EXPECT_FALSE(server_.requests().back().has_header("expect"));
    EXPECT_EQ(server_.requests().back().body, r.post);

    Request c;
    // Spaces, quotes, angle brackets and UTF-8 bytes are encoded, while the separators ?, = and &
    // stay. The existing %41 is neither decoded to A nor encoded a second time.
    c.url = server_.url("/a b/中?q=\"<x>\"&p=%41");
    const Outcome o = Fetch(c);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, "/a%20b/%E4%B8%AD?q=%22%3Cx%3E%22&p=%41");
}

TEST_F(UrlRequestClientTest, CancelTakesEffectAtTheNextProgressReport) {
    server_.on("/f", HttpReply::Generated(1 << 20));
    const std::string target = (dir_ / "f.bin").string();
    write_file(target, "old");

    auto reports = std::make_shared<std::vector<std::pair<int64_t, int64_t>>>();
    Request r;
    r.url = server_.url("/f");
    r.save_path = target;
    r.check_error_file = true;
    r.cancel_at_once = true;
    r.progress = [reports](int64_t c, int64_t t) { reports->emplace_back(c, t); };
    Outcome o = Fetch(r);
    EXPECT_EQ(o.code, -3);
    ASSERT_EQ(reports->size(), 1u);  // the first report, then the cancel
    // The total is already known at the first report, taken from the announced length.
    EXPECT_EQ((*reports)[0].second, 1 << 20);
    // The old content survives because the cancelled transfer wrote to a temporary file, which is
    // gone as well.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"f.bin"});

    // A cancel after the last report changes nothing.
    reports->clear();
    // The test's hold on the client; the callbacks see it only while the test runs.
    auto client = std::make_shared<std::shared_ptr<KestoUrlRequestClient>>();
    r.cancel_at_once = false;
    r.keep_client = client;
    // Holds the slot weakly: a strong hold would tie the slot, the client in it and this callback
    // into a ring that keeps itself alive.
    r.progress = [reports, held = std::weak_ptr(client)](int64_t c, int64_t t) {
        reports->emplace_back(c, t);
        if (c == t) {
            PostTransferTask(TID_UI, [held] {  // after the report
                if (auto hold = held.lock(); hold && *hold) (*hold)->Cancel();
            });
        }
    };
    o = Fetch(r);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(reports->back().first, 1 << 20);
    EXPECT_EQ(reports->back().second, 1 << 20);
    EXPECT_TRUE(read_file(target) == kesto::test::PatternBytes(1 << 20));
    // Dropped on TID_UI, so that if this is the last hold the client is destroyed on that thread.
    RunOn(TID_UI, [client] { client->reset(); });
}

// A cancel from another thread while data flows ends the transfer with -3 (TSan watches the flag).
TEST_F(UrlRequestClientTest, CancelFromAnotherThread) {
    HttpReply slow = HttpReply::Generated(8 << 20);
    slow.piece_size = 64 << 10;
    // 8 MiB in pieces of 64 KiB are 128 pieces, so the pauses alone stretch the body over some 0.6
    // s and leave room for a cancel half-way.
    slow.piece_pause = 5ms;
    server_.on("/slow", slow);
    auto client = std::make_shared<std::shared_ptr<KestoUrlRequestClient>>();
    auto reports = std::make_shared<std::atomic<int>>(0);
    Recorder recorder;
    Request r;
    r.url = server_.url("/slow");
    r.save_path = (dir_ / "slow.bin").string();
    r.keep_client = client;
    r.progress = [reports](int64_t, int64_t) { ++*reports; };
    Start(r, recorder);
    // Three reports show that data is flowing, so the cancel meets a running transfer and not one
    // that has yet to start.
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return reports->load() >= 3; }, kTransferWait));
    ASSERT_TRUE(*client);
    (*client)->Cancel();
    const Outcome o = recorder.first();
    EXPECT_EQ(o.code, -3);
    // The target did not exist before, and a cancelled download must not create it.
    EXPECT_FALSE(std::filesystem::exists(r.save_path));
    RunOn(TID_UI, [client] { client->reset(); });
}

// The failures come at different stages: no connection, a cancel on the way, a body cut short, and
// bodies that arrive whole but are rejected by the error check. In none of them may the target
// change.
TEST_F(UrlRequestClientTest, AFailingDownloadLeavesTheOldFileAlone) {
    server_.on("/404", HttpReply::Text(200, "404 gone"));
    server_.on("/err", HttpReply::Text(200, ErrorReply("9")));
    server_.on("/ok", HttpReply::Generated(300000));
    HttpReply cut = HttpReply::Generated(300000);
    // 300000 bytes are sent of 400000 announced.
    cut.content_length = 400000;
    server_.on("/cut", cut);
    struct Case {
        const char* name;
        std::string url;
        bool cancel;
        int32_t code;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort()) + "/x", false, -102},
        {"cancelled", server_.url("/ok"), true, -3},
        {"cut short", server_.url("/cut"), false, -354},
        {"404", server_.url("/404"), false, 404},
        {"error reply", server_.url("/err"), false, 9},
    };
    const std::string target = (dir_ / "keep.bin").string();
    write_file(target, "the old file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request r;
        r.url = c.url;
        r.save_path = target;
        r.check_error_file = true;
        r.cancel_at_once = c.cancel;
        EXPECT_EQ(Fetch(r).code, c.code);
        EXPECT_EQ(read_file(target), "the old file");
        // With keep.bin as the only entry, the failed transfer left no temporary file behind.
        EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"keep.bin"});
    }
}

TEST_F(UrlRequestClientTest, MemoryBodyCapAndUnknownTotal) {
    // One byte more than 64 MiB, 67108865 in all, so the cap is passed by the smallest possible
    // amount.
    server_.on("/huge", HttpReply::Generated((64 << 20) + 1));
    Request r;
    r.url = server_.url("/huge");
    Outcome o = Fetch(r);
    EXPECT_EQ(o.code, -8);
    EXPECT_LE(o.data.size(), 64u << 20);

    HttpReply nolen = HttpReply::Generated(100000);
    // Neither reply announces a length: one leaves the header out, the other arrives in chunks of
    // 30000, 30000, 30000 and 10000 bytes.
    nolen.no_content_length = true;
    server_.on("/nolen", nolen);
    HttpReply chunked = HttpReply::Generated(100000);
    chunked.chunked = true;
    chunked.piece_size = 30000;
    server_.on("/chunked", chunked);
    for (const char* path : {"/nolen", "/chunked"}) {
        SCOPED_TRACE(path);
        struct Reports {
            std::vector<int64_t> totals;
            int64_t last = 0;
        };
        auto reports = std::make_shared<Reports>();
        r.url = server_.url(path);
        r.progress = [reports](int64_t c, int64_t t) {
            reports->totals.push_back(t);
            reports->last = c;
        };
        o = Fetch(r);
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.data == kesto::test::PatternBytes(100000));
        ASSERT_FALSE(reports->totals.empty());
        // An unknown total stays -1 up to the last report, so comparing the count with the total
        // cannot show the end of such a transfer.
        for (int64_t t : reports->totals) EXPECT_EQ(t, -1);
        EXPECT_EQ(reports->last, 100000);
    }
}

TEST_F(UrlRequestClientTest, AtMostSixAtOnceAndEveryOneCompletesOnce) {
    HttpReply held = HttpReply::Generated(1000);
    // Held replies keep their transfers open until release_held, so the number of parallel
    // requests can be read while nothing finishes.
    held.hold = true;
    server_.on("/held", held);
    Recorder recorder;
    for (int i = 0; i < 20; ++i) {
        Request r;
        r.url = server_.url("/held");
        r.save_path = (dir_ / ("d" + std::to_string(i))).string();
        r.check_error_file = true;
        Start(r, recorder);
    }
    ASSERT_TRUE(server_.wait_for_requests(6));
    // The other 14 transfers are already started, so a seventh request within 300 ms would mean
    // that the limit is not kept.
    EXPECT_FALSE(server_.wait_for_requests(7, 300ms));
    EXPECT_EQ(server_.in_flight(), 6);
    server_.release_held();
    ASSERT_TRUE(recorder.wait(20));
    EXPECT_FALSE(recorder.wait(21, 100ms));
    for (const Outcome& o : recorder.outcomes()) {
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.on_ui);
    }
    EXPECT_EQ(server_.request_count(), 20u);
    // Checked again at the end, because the waiting transfers start as others finish and must not
    // push the peak above six.
    EXPECT_EQ(server_.max_in_flight(), 6);
}

// The first fetch saves to a file and the second posts from memory, so one capture holds the
// completion's line for a saved file and the upload progress line.
TEST_F(UrlRequestClientTest, TracesOfTheClientAndTheCompletion) {
    server_.on("/t", HttpReply::Text(200, "x"));
    platform::ScopedTraceCapture trace;
    Request r;
    r.url = server_.url("/t");
    r.save_path = (dir_ / "t.bin").string();
    r.check_error_file = true;
    Fetch(r);
    r.save_path.clear();
    r.method = "POST";
    r.post = "abc";
    r.check_error_file = false;
    // The three bytes of "abc" are what the expected line shows as current-3, total-3.
    r.upload_progress = [](int64_t, int64_t) {};
    Fetch(r);
    RunOn(TID_UI, [] {});  // the last holders let go on "browser-ui"
    const std::string text = trace.text();
    for (const std::string& line :
         {std::string("KestoUrlRequestClient create instance.\n"), std::string("KestoUrlRequestClient destroyed.\n"),
          std::string("MyUrlReqCompCallback constructed.\n"), std::string("MyUrlReqCompCallback destroyed.\n"),
          "MyUrlReqCompCallback::OnCompletion, errorCode = 0, data save to " + r.save_path + (dir_ / "t.bin").string() + "\n",
          std::string("UrlRequestClient::OnUploadProgress, current-3, total-3\n")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

// A full disk: the write fails on "browser-file", the transfer ends with -2 after the flush,
// and neither the temporary file nor a partial target remains.
TEST_F(UrlRequestClientTest, AFailedWriteEndsWithMinusTwo) {
    server_.on("/big", HttpReply::Generated(4 << 20));
    const std::string target = (dir_ / "full.bin").string();
    // Written before the limit is lowered; from then on the limit applies to every file this
    // process writes.
    write_file(target, "before");
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the client can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, to 64 KiB against a body of 4 MiB, so the old value can be
    // set again without special rights.
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Request r;
    r.url = server_.url("/big");
    r.save_path = target;
    r.check_error_file = true;
    const Outcome o = Fetch(r);
    // Restored before the checks, so that a failing one cannot leave the limit in force.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(o.code, -2);
    EXPECT_EQ(o.data, target);
    EXPECT_EQ(read_file(target), "before");
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"full.bin"});
}

// While "browser-file" is held, the download pauses once its queue is full instead of keeping
// the whole body in memory; released, it completes.
TEST_F(UrlRequestClientTest, ChunksWaitingForTheFileThreadAreBounded) {
    server_.on("/big", HttpReply::Generated(64 << 20));
    auto received = std::make_shared<std::atomic<int64_t>>(0);
    Recorder recorder;
    FileThreadLatch latch;
    Request r;
    r.url = server_.url("/big");
    r.save_path = (dir_ / "big.bin").string();
    // Counts bytes received, not bytes written, which is why it can rise while the file thread is
    // held.
    r.progress = [received](int64_t c, int64_t) { *received = c; };
    Start(r, recorder);
    // Held at the high mark: the next chunk would pause the transfer. Then it must stay there.
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return received->load() > DownloadFile::kQueueHigh; }, kTransferWait))
        << received->load();
    // Besides ruling out a completion, this gives the count half a second to grow if the transfer
    // had not paused.
    EXPECT_FALSE(recorder.wait(1, 500ms));
    EXPECT_GT(received->load(), 0);
    // The pause comes with the chunk that passes the mark, so the count may overshoot it, but it
    // must stay well below the 64 MiB of the body.
    EXPECT_LT(received->load(), 2 * DownloadFile::kQueueHigh);
    latch.release();
    const Outcome o = recorder.first();
    EXPECT_EQ(o.code, 0);
    // After the pause the transfer must resume and receive the rest, not end with what was queued.
    EXPECT_EQ(received->load(), 64 << 20);
    EXPECT_EQ(std::filesystem::file_size(r.save_path), 64u << 20);
}

TEST(CanonicalizeUrl, EncodesWhatABrowserEncodes) {
    struct Case {
        std::string in, out;
    };
    // Bytes that need encoding get upper-case digits, as in %E4, while an existing %e4 keeps its
    // lower case and %41 is not decoded. The marks ?, & and # keep their meaning and stay.
    const Case cases[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/中", "http://h/%E4%B8%AD"},
        {"http://h/%e4%41", "http://h/%e4%41"},
        {"http://h/\"<>\x01\x7f", "http://h/%22%3C%3E%01%7F"},
        {"http://h/a?b=c&d#e", "http://h/a?b=c&d#e"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::CanonicalizeUrl(c.in), c.out) << c.in;
}

// Several curl codes share one result: 55 and 56 give -101, 35 and 77 give -107. A code outside
// the table, here 999, falls back to -2, the same value as a failed write (23).
TEST(NetErrorFromCurl, OneTable) {
    const std::pair<int, int32_t> cases[] = {{0, 0},     {7, -102},  {6, -105},  {28, -7},   {42, -3},
                                             {52, -324}, {18, -354}, {61, -330}, {47, -310}, {1, -302},
                                             {3, -300},  {8, -320},  {55, -101}, {56, -101}, {60, -202},
                                             {35, -107}, {77, -107}, {23, -2},   {999, -2}};
    for (const auto& [curl, net] : cases) EXPECT_EQ(platform::NetErrorFromCurl(curl), net) << curl;
}

}  // namespace
}  // namespace transfer_test
