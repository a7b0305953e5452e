/*
 * Runs the chunked file upload and the thumbnail upload against a local HTTP server and compares
 * both the bytes sent and the outcome handed to the completion. The fixture helpers post a task to
 * TID_UI, take its first outcome and then wait briefly for a second, so a test that uses them also
 * checks for a double completion and for the thread it came on. Captured bodies go through a
 * strict multipart parser, and the signature is worked out again from the parsed fields. The last
 * test replaces the fixture's server with a raw socket server, because it has to decide when a
 * connection is dropped.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "browser/common/request_sign.h"
#include "browser/transfer/update_tasks.h"
#include "browser/transfer/upload_tasks.h"
#include "platform/trace.h"
#include "tests/browser/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

using kesto::test::write_file;

// One multipart form as the server reads it, checked byte for byte against its boundary.
struct Form {
    // A list rather than a map, so the order on the wire and any repeated name stay visible to the
    // tests.
    std::vector<std::pair<std::string, std::string>> fields;
    // Holds the part's whole header block without the blank line that ends it, so the Content-Type
    // line is in it too.
    std::string file_header;  // the file part's Content-Disposition line
    std::string file;
    // Becomes true only after the file part was reached and the rebuilt body equals the received
    // one; an early return leaves it false.
    bool exact = false;
};

// Walks the parts from front to back: a header block up to the blank line, then a value up to the
// next boundary. The file must be the last part, because its content is taken up to the closing
// boundary at the end of the body. A body that breaks this layout gives back the fields read so
// far with exact still false, so exact has to be checked before the rest means anything.
Form ParseForm(const HttpRequest& r) {
    Form form;
    const std::string type = r.header("content-type");
    const std::string prefix = "multipart/form-data; boundary=";
    if (type.rfind(prefix, 0) != 0) return form;
    // Everything after the prefix counts as the boundary, so quotes or a further parameter in the
    // header would become part of it and the first comparison with the body would fail.
    const std::string b = type.substr(prefix.size());
    const std::string& body = r.body;
    size_t at = ("--" + b + "\r\n").size();
    if (body.compare(0, at, "--" + b + "\r\n") != 0) return form;
    for (;;) {
        const size_t head_end = body.find("\r\n\r\n", at);
        if (head_end == std::string::npos) return form;
        const std::string head = body.substr(at, head_end - at);
        if (head.find("; filename=") != std::string::npos) {
            // Compared with the end of the body instead of searched for, so file bytes that happen
            // to look like a boundary do not cut the content short.
            const std::string tail = "\r\n--" + b + "--\r\n";
            const size_t start = head_end + 4;
            // The size test has to come first: it keeps the subtractions here and in the substr
            // below from wrapping round when the body is too short to hold the tail.
            if (body.size() < start + tail.size() || body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
                return form;
            form.file_header = head;
            form.file = body.substr(start, body.size() - tail.size() - start);
            break;
        }
        const std::string name_prefix = "Content-Disposition: form-data; name=\"";
        // A field may have this one header line and nothing after the closing quote; a field with
        // its own Content-Type would end the parse here.
        if (head.rfind(name_prefix, 0) != 0 || head.back() != '"') return form;
        const std::string name = head.substr(name_prefix.size(), head.size() - name_prefix.size() - 1);
        const std::string sep = "\r\n--" + b + "\r\n";
        // The search starts at the first byte of the value, so an empty value is found at once and
        // stored as an empty string.
        const size_t value_end = body.find(sep, head_end + 4);
        if (value_end == std::string::npos) return form;
        form.fields.emplace_back(name, body.substr(head_end + 4, value_end - head_end - 4));
        // Moves past the boundary line, to the first header byte of the next part.
        at = value_end + sep.size();
    }
    // Rebuilt from the parts, the body must be the same bytes.
    std::string again = "--" + b + "\r\n";
    for (const auto& [n, v] : form.fields)
        again += "Content-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n--" + b + "\r\n";
    again += form.file_header + "\r\n\r\n" + form.file + "\r\n--" + b + "--\r\n";
    form.exact = again == body;
    return form;
}

// Gives the first field of that name. The marker text keeps a missing field apart from one that
// was sent empty.
std::string Field(const Form& f, const std::string& name) {
    for (const auto& [n, v] : f.fields)
        if (n == name) return v;
    return "<none>";
}

std::vector<std::string> Names(const Form& f) {
    std::vector<std::string> names;
    for (const auto& field : f.fields) names.push_back(field.first);
    return names;
}

const char* const kChunkPath = "/api/v1/sync/resource/chunkUpload";
const char* const kThumbPath = "/api/v1/sync/resource/thumb";

// Each upload helper covers one kind of task and returns its outcome, leaving only the expected
// code and data to the test.
class UploadTasksTest : public TransferTest {
protected:
    // The wait for a second outcome has to run out for the check to pass, so each call takes at
    // least 100 ms longer than the upload itself.
    Outcome Upload(const std::string& path, int32_t task_id = 77, const std::string& token = "tok") {
        Recorder recorder;
        EXPECT_TRUE(cef_post_task(TID_UI, std::make_shared<CefUploadResource>(task_id, path, token, recorder.callback())));
        Outcome o = recorder.first();
        EXPECT_FALSE(recorder.wait(2, 100ms));
        EXPECT_TRUE(o.on_ui);
        return o;
    }
    Outcome UploadThumb(const std::string& path, const std::string& resource_id = "r1") {
        Recorder recorder;
        auto task = std::make_shared<CefUploadThumb>();
        task->file_path = path;
        task->access_token = "tok";
        task->resource_id = resource_id;
        // Filled in before the post, since the task can start on the other thread as soon as it is
        // queued.
        task->completion = recorder.callback();
        EXPECT_TRUE(cef_post_task(TID_UI, task));
        Outcome o = recorder.first();
        EXPECT_FALSE(recorder.wait(2, 100ms));
        EXPECT_TRUE(o.on_ui);
        return o;
    }
    // Keeps the order of arrival, so an index into the result is the position of a request among
    // those to the same path.
    std::vector<HttpRequest> Requests(const std::string& path) {
        std::vector<HttpRequest> out;
        for (const HttpRequest& r : server_.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

// Pins the chunk limit from both sides: 5 * 1048576 = 5242880 bytes must go out as one chunk, and
// one byte more must make two, the second holding just that byte.
TEST_F(UploadTasksTest, ChunksOfFiveMebibytesInSignedForms) {
    server_.on(kChunkPath, HttpReply::Text(200, "{\"code\":1,\"message\":\"ok\"}"));
    const std::string one = (dir_ / "one.bin").string();
    const std::string two = (dir_ / "two.bin").string();
    write_file(one, kesto::test::PatternBytes(5242880));
    write_file(two, kesto::test::PatternBytes(5242881));

    Outcome o = Upload(one);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, "OK");
    ASSERT_EQ(server_.request_count(), 1u);
    Form f = ParseForm(server_.requests()[0]);
    EXPECT_TRUE(f.exact);
    EXPECT_EQ(Field(f, "total"), "1");
    EXPECT_EQ(Field(f, "now"), "1");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 5 MiB.
    EXPECT_TRUE(f.file == kesto::test::PatternBytes(5242880));

    o = Upload(two);
    EXPECT_EQ(o.code, 0);
    const std::vector<HttpRequest> chunks = Requests(kChunkPath);
    // One request came from the first file and two from the second, which is why the second file's
    // chunks are at indexes 1 and 2.
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<Form> forms = {ParseForm(chunks[1]), ParseForm(chunks[2])};
    // The order in which the fields are written to the form. The signature uses another one,
    // sorted by name.
    const std::vector<std::string> order = {"timestamp", "appid",  "channel", "echostr", "driver_code",
                                            "app_version", "task_id", "total",  "now",     "sign"};
    for (size_t i = 0; i < 2; ++i) {
        const Form& g = forms[i];
        const HttpRequest& r = chunks[1 + i];
        EXPECT_TRUE(g.exact);
        EXPECT_EQ(Names(g), order);
        EXPECT_EQ(g.file_header,
                  "Content-Disposition: form-data; name=\"file\"; filename=\"two.bin\"\r\nContent-Type: application/octet-stream");
        EXPECT_EQ(Field(g, "total"), "2");
        EXPECT_EQ(Field(g, "now"), std::to_string(i + 1));
        EXPECT_EQ(Field(g, "task_id"), "77");
        EXPECT_EQ(Field(g, "appid"), "qorl.note.win");
        EXPECT_EQ(Field(g, "app_version"), KESTO_VERSION);
        // Only the ending is fixed, because the rest of the value changes from run to run.
        EXPECT_EQ(Field(g, "timestamp").substr(Field(g, "timestamp").size() - 3), "000");
        EXPECT_EQ(r.header("access-token"), "tok");
        EXPECT_EQ(r.header("user-agent"), "cef-requests/2.28.1");
        EXPECT_EQ(r.header("accept"), "*/*");
        EXPECT_EQ(r.header("accept-encoding"), "gzip, deflate");
        // HTTP clients may add "Expect: 100-continue" to a large body and hold it back for the
        // server's go-ahead; a chunk must go out without that round trip.
        EXPECT_FALSE(r.has_header("expect"));
        // The signed text is every field but "sign", sorted by name and joined as name=value with
        // "&". It is built from the values that arrived, so the check works for whatever timestamp
        // and echostr this run produced.
        const std::string text = "app_version=" + Field(g, "app_version") + "&appid=" + Field(g, "appid") +
                                 "&channel=" + Field(g, "channel") + "&driver_code=" + Field(g, "driver_code") +
                                 "&echostr=" + Field(g, "echostr") + "&now=" + Field(g, "now") +
                                 "&task_id=" + Field(g, "task_id") + "&timestamp=" + Field(g, "timestamp") +
                                 "&total=" + Field(g, "total");
        EXPECT_EQ(Field(g, "sign"), MakeRequestSign(text));
    }
    // The echostr belongs to the whole upload: both chunks carry the same one.
    EXPECT_EQ(Field(forms[0], "echostr"), Field(forms[1], "echostr"));
    // The pattern from offset 5242880 on is a single byte, the part of the file that did not fit
    // into the first chunk.
    EXPECT_EQ(forms[1].file, kesto::test::PatternBytes(5242881).substr(5242880));
    EXPECT_NE(chunks[1].header("content-type"), chunks[2].header("content-type"));  // a fresh boundary
}

// Only the first chunk gets the reply under test. A count of 1 therefore means the upload stopped
// on it, and a count of 2 means it was accepted and the next chunk followed.
TEST_F(UploadTasksTest, RepliesToTheFirstChunk) {
    const std::string file = (dir_ / "f.bin").string();
    write_file(file, kesto::test::PatternBytes(5242881));
    struct Case {
        const char* name;
        HttpReply reply;
        int32_t code;
        std::string message;
        size_t requests;
    };
    // A JSON code of 1 is success, and true converts to 1. Code 0 becomes 996, and another number
    // such as 7 is passed on with its message. A body that is not JSON gives 998, a missing code
    // 999, and a value of the wrong type 1000. The 500 with an empty body ends as 998 like any
    // unreadable reply, so the status does not decide the code there.
    const Case cases[] = {
        {"code 0", HttpReply::Text(200, "{\"code\":0,\"message\":\"m\"}"), 996, "m", 1},
        {"code as text", HttpReply::Text(200, "{\"code\":\"1\"}"), 1000, "Value is not convertible to Int.", 1},
        {"not json", HttpReply::Text(200, "x"), 998, "服务器返回内容的格式有误1", 1},
        {"no code", HttpReply::Text(200, "{}"), 999, "服务器返回内容的格式有误2", 1},
        {"refused", HttpReply::Text(200, "{\"code\":7,\"message\":\"bad\"}"), 7, "bad", 1},
        {"true is 1", HttpReply::Text(200, "{\"code\":true}"), 0, "OK", 2},
        {"an array", HttpReply::Text(200, "[1]"), 1000, "", 1},
        {"message an object", HttpReply::Text(200, "{\"code\":5,\"message\":{}}"), 1000, "", 1},
        {"empty reply", HttpReply::Text(500, ""), 998, "服务器返回内容的格式有误1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply first = c.reply;
        // By value: the server may still answer after a test that gave up has left.
        server_.on(kChunkPath, [first](const HttpRequest& r) {
            // The text matched includes the line end after the value, so a "now" of 10 would not
            // pass for chunk 1.
            return r.body.find("name=\"now\"\r\n\r\n1\r\n") != std::string::npos
                       ? first
                       : HttpReply::Text(200, "{\"code\":1}");
        });
        // The server's count runs on through all cases, so each case is measured as a difference.
        const size_t before = server_.request_count();
        const Outcome o = Upload(file);
        EXPECT_EQ(o.code, c.code);
        // An empty message beside code 1000 means that the text is not compared; in the other rows
        // the text must match.
        if (c.code != 1000 || !std::string(c.message).empty()) {
            EXPECT_EQ(o.data, c.message);
        }
        EXPECT_EQ(server_.request_count() - before, c.requests);
    }
    // Has to come after the cases: from here on the API origin points at a closed port and uploads
    // no longer reach server_.
    AppConfig::instance().value_ref(kApiOriginSetting) = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort());
    const Outcome o = Upload(file);
    EXPECT_EQ(o.code, -102);
    EXPECT_EQ(o.data, "cef_request_error");
}

// An empty or missing file fails before anything is sent, while a file that changes during the
// upload fails at the second chunk, after exactly one request.
TEST_F(UploadTasksTest, FileProblems) {
    server_.on(kChunkPath, HttpReply::Text(200, "{\"code\":1}"));
    write_file(dir_ / "empty.bin", "");
    Outcome o = Upload((dir_ / "empty.bin").string());
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.data, "block_split_error");
    o = Upload((dir_ / "missing.bin").string());
    EXPECT_EQ(o.code, 903075);
    EXPECT_EQ(o.data, "没有找到资源文件。");
    EXPECT_EQ(server_.request_count(), 0u);

    // The file changes once the first chunk has arrived.
    const std::string file = (dir_ / "f.bin").string();
    struct Case {
        const char* name;
        std::function<void()> change;
        int32_t code;
        const char* message;
    };
    // The removed file fails at opening, so the task opens the path again for the second chunk.
    // The shortened one still opens but has nothing left at offset 5242880, so the read fails
    // instead.
    const Case cases[] = {
        {"removed", [file] { std::filesystem::remove(file); }, 2, "failed_to_open_file."},
        {"cut to 5 MiB", [file] { std::filesystem::resize_file(file, 5242880); }, 3, "failed to read file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the case before removed the file or cut it.
        write_file(file, kesto::test::PatternBytes(5242881));
        // The change is made before the reply exists, so it is in place by the time the task
        // learns that chunk 1 was accepted.
        server_.on(kChunkPath, [change = c.change](const HttpRequest&) {
            change();
            return HttpReply::Text(200, "{\"code\":1}");
        });
        const size_t before = server_.request_count();
        o = Upload(file);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.data, c.message);
        EXPECT_EQ(server_.request_count() - before, 1u);
    }
}

// Code 1 is not enough for a thumbnail: the address at data.thumb_remote_url must be there too,
// and it becomes the outcome's data. If either level is missing the result is 999; if data is a
// text it is 1000.
TEST_F(UploadTasksTest, Thumbnails) {
    const std::string file = (dir_ / "t.png").string();
    write_file(file, "PNGDATA");
    struct Case {
        const char* name;
        std::string reply;
        int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"address", "{\"code\":1,\"data\":{\"thumb_remote_url\":\"u\"}}", 0, "u"},
        {"no data", "{\"code\":1}", 999, "服务器返回内容的格式有误2"},
        {"no address", "{\"code\":1,\"data\":{}}", 999, "服务器返回内容的格式有误2"},
        {"data a text", "{\"code\":1,\"data\":\"x\"}", 1000, ""},
        {"code 0", "{\"code\":0,\"message\":\"m\"}", 996, "m"},
        {"not json", "<html>", 998, "服务器返回内容的格式有误1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on(kThumbPath, HttpReply::Text(200, c.reply));
        const Outcome o = UploadThumb(file);
        EXPECT_EQ(o.code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(o.data, c.message);
        }
    }
    const std::vector<HttpRequest> sent = Requests(kThumbPath);
    ASSERT_EQ(sent.size(), std::size(cases));
    const Form f = ParseForm(sent[0]);
    EXPECT_TRUE(f.exact);
    // Compared with a chunk, resource_id takes the place of task_id, total and now, and there is
    // no sign.
    EXPECT_EQ(Names(f), (std::vector<std::string>{"timestamp", "appid", "channel", "echostr", "driver_code",
                                                  "app_version", "resource_id"}));
    EXPECT_EQ(Field(f, "resource_id"), "r1");
    EXPECT_EQ(f.file, "PNGDATA");

    write_file(dir_ / "empty.png", "");
    Outcome o = UploadThumb((dir_ / "empty.png").string());
    // An empty thumbnail is reported as a failed read with code 3, where the chunk upload reports
    // an empty file as a split error with code 1.
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.data, "failed to read file.");
    o = UploadThumb((dir_ / "none.png").string());
    EXPECT_EQ(o.code, 903075);
    // The count has not moved, so neither the empty nor the missing file led to a request.
    EXPECT_EQ(Requests(kThumbPath).size(), std::size(cases));
}

// A quote would end the filename value and a CR or LF would end the header line, so these are
// written as %22, %0D and %0A. Spaces, semicolons and UTF-8 bytes stay as they are.
TEST_F(UploadTasksTest, FileNamesInTheForm) {
    server_.on(kChunkPath, HttpReply::Text(200, "{\"code\":1}"));
    for (const auto& [name, written] : std::vector<std::pair<std::string, std::string>>{
             {"a\"b", "a%22b"}, {"x\ry\nz", "x%0Dy%0Az"}, {"中文 名;x=1.txt", "中文 名;x=1.txt"}}) {
        write_file(dir_ / name, "data");
        EXPECT_EQ(Upload((dir_ / name).string()).code, 0);
        const Form f = ParseForm(server_.requests().back());
        EXPECT_TRUE(f.exact);
        EXPECT_EQ(f.file_header, "Content-Disposition: form-data; name=\"file\"; filename=\"" + written +
                                     "\"\r\nContent-Type: application/octet-stream");
    }
}

// The one-chunk file brings out the lines of a finished upload and the empty file those of a
// failed split. Each line is looked up on its own, so their order is not checked.
TEST_F(UploadTasksTest, Traces) {
    server_.on(kChunkPath, HttpReply::Text(200, "{\"code\":1}"));
    write_file(dir_ / "f.bin", "data");
    write_file(dir_ / "e.bin", "");
    platform::ScopedTraceCapture trace;
    Upload((dir_ / "f.bin").string());
    Upload((dir_ / "e.bin").string());
    // Queued behind the work the uploads left on this thread, so the "destroyed" lines are written
    // before the text is read.
    RunOn(TID_UI, [] {});
    const std::string text = trace.text();
    for (const char* line : {"BlockSplitUploader create instance\n", "[分块上传]所需分块数:1\n", "[分块上传]分块错误。\n",
                             "[分块上传]分块传输完毕。\n", "[分块上传]分块1/1\n",
                             "[分块上传]请求响应：错误码[0],响应内容:\n{\"code\":1}\n",
                             "BlockUploaderCompleteCallback create instance\n",
                             "BlockUploaderCompleteCallback destroyed\n", "BlockSplitUploader destroyed\n",
                             "[分块上传]文件上传时form-data不包含二进制数据的部分内容:\n", "计算sign的原始内容:\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// A server that keeps a connection open after its first answer and drops it when the next
// request on it has arrived, unanswered: what a server whose keep-alive time ran out just as the
// request came in does. It records the "now" field of every chunk it read, by connection.
class DroppingKeepAliveServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // accepting thread starts last, because it needs the listening socket.
    DroppingKeepAliveServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 16) != 0 ||
            ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    // The order matters: shutting down the listening socket wakes accept4, and once the acceptor
    // is joined neither list can grow. Shutting down the connections then wakes blocked reads so
    // their threads can be joined, and the descriptors are closed only when no thread can still
    // use them.
    ~DroppingKeepAliveServer() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        {
            // Released before the joins below: Serve takes the same lock to record a chunk, and
            // joining while holding it could wait for ever.
            std::lock_guard<std::mutex> hold(lock_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : connections_) t.join();
        for (int fd : open_) ::close(fd);
        ::close(listen_fd_);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Each chunk's "now" with the number of times it arrived.
    std::map<std::string, int> chunks() const {
        std::lock_guard<std::mutex> hold(lock_);
        return chunks_;
    }
    int connections() const { return accepted_; }

private:
    void Accept() {
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A connection accepted while the server is stopping is closed here, since it never
            // enters open_ and nothing else would close it.
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            ++accepted_;
            std::lock_guard<std::mutex> hold(lock_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Answers the first request on a connection, then records the second and drops the connection.
    // Whatever was read beyond one request stays in the buffer for the next round.
    void Serve(int fd) {
        std::string in;
        char buffer[65536];
        for (int served = 0;; ++served) {
            size_t head_end;
            while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) return;
                in.append(buffer, static_cast<size_t>(n));
            }
            const std::string head = in.substr(0, head_end);
            size_t length = 0;
            const size_t at = head.find("Content-Length: ");
            // 16 is the length of "Content-Length: ". Without that header the body counts as
            // empty.
            if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
            while (in.size() < head_end + 4 + length) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) return;
                in.append(buffer, static_cast<size_t>(n));
            }
            const std::string body = in.substr(head_end + 4, length);
            in.erase(0, head_end + 4 + length);
            const std::string key = "name=\"now\"\r\n\r\n";
            const size_t now = body.find(key);
            {
                std::lock_guard<std::mutex> hold(lock_);
                // The value runs from the end of the key to the next line end; a request without
                // the field is counted under "?". Counting comes before the drop, so a chunk that
                // was lost and sent again would show up as 2.
                ++chunks_[now == std::string::npos ? "?" : body.substr(now + key.size(), body.find("\r\n", now + key.size()) - now - key.size())];
            }
            if (served > 0) {
                ::shutdown(fd, SHUT_RDWR);  // dropped with the request unanswered
                return;
            }
            const std::string reply = "{\"code\":1,\"message\":\"ok\"}";
            const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
                                    "Content-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply;
            if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return;
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    // Guards chunks_ and open_, which the connection threads, the acceptor and the test's thread
    // use.
    mutable std::mutex lock_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::map<std::string, int> chunks_;
};

// A chunk is never sent on a connection the server may have dropped meanwhile, so it is never
// sent again: each reaches the server once and the upload completes once.
TEST_F(UploadTasksTest, AChunkReachesTheServerOnceWhenKeptAliveConnectionsAreDropped) {
    DroppingKeepAliveServer server;
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    const std::string path = (dir_ / "three.bin").string();
    // 10485761 bytes: two full chunks and a third of one byte.
    write_file(path, kesto::test::PatternBytes(2 * 5242880 + 1));
    const Outcome o = Upload(path);
    EXPECT_EQ(o.code, 0) << o.data;
    // Had chunk 2 gone out on the connection chunk 1 used, it would have been recorded and then
    // dropped, and sending it again would make its count 2.
    EXPECT_EQ(server.chunks(), (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}}));
    // Printed for information only; the test sets no expected number of connections.
    std::printf("dropped keep-alive upload: 3 chunks over %d connections\n", server.connections());
}

}  // namespace
}  // namespace transfer_test
