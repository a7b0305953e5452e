/*
 * Runs one HTTP request on the UI thread and passes its outcome to a completion object at most
 * once. Get and Post go through Start to Launch, which builds the transfer; arriving bytes pass
 * AcceptData and end in body_ or, by tasks on TID_FILE, in a DownloadFile. OnRequestComplete
 * delivers a memory body at once, while a file first makes a round trip to TID_FILE for its flush
 * and is then settled in FinishFile. The completion object travels in a CompletionSlot that moves
 * between client, posted tasks and transfer, so whichever holder is dropped last also frees it.
 * MyUrlReqCompCallback can turn an apparent success into an error by examining the written file
 * before it replaces the target.
 */
#include "browser/transfer/url_request_client.h"

#include <cstdio>
#include <cstring>
#include <ios>
#include "platform/file_stream.h"
#include <sstream>

#include <arpa/inet.h>
#include <strings.h>

#include <json/json.h>

#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/string_helpers.h"
#include "browser/transfer/download_file.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "platform/http_multi.h"

// Owns the completion object until it is called; when the outcome is dropped (the threads
// stopped with the transfer in flight) it deletes the object unrun.
struct KestoUrlRequestClient::CompletionSlot {
    explicit CompletionSlot(UrlRequestCompletionCallback* c) : completion(c) {}
    ~CompletionSlot() { delete completion; }
    // Gives up ownership: the pointer is cleared, so the destructor then deletes null. Without
    // this, a completion object that deletes itself in OnCompletion would be deleted twice.
    UrlRequestCompletionCallback* Take() {
        UrlRequestCompletionCallback* c = completion;
        completion = nullptr;
        return c;
    }
    UrlRequestCompletionCallback* completion;
};

KestoUrlRequestClient::KestoUrlRequestClient(UrlRequestCompletionCallback* completion)
    : completion_(completion) {
    OutputDebugPrintf("KestoUrlRequestClient create instance.\n");
}

KestoUrlRequestClient::~KestoUrlRequestClient() { OutputDebugPrintf("KestoUrlRequestClient destroyed.\n"); }

void KestoUrlRequestClient::Get(const std::string& url, const CefRequestHeaderMap& headers) {
    Start("GET", url, nullptr, headers);
}

void KestoUrlRequestClient::Post(const std::string& url, CefPostData post_data, const CefRequestHeaderMap& headers) {
    Start("POST", url, std::move(post_data), headers);
}

// Launches directly when already on TID_UI with a running loop, otherwise posts itself there. The
// task keeps `method` as a bare pointer, which is sound because Get and Post pass string literals.
void KestoUrlRequestClient::Start(const char* method, const std::string& url, CefPostData post_data,
                                  const CefRequestHeaderMap& headers) {
    if (slot_) return;  // one request per client
    slot_ = std::make_shared<CompletionSlot>(completion_);
    if (CefCurrentlyOn(TID_UI) && CurrentTransferMulti()) {
        Launch(method, url, std::move(post_data), headers);
        return;
    }
    // The slot travels with the task: a task that never runs takes the completion with it.
    PostTransferTask(TID_UI, [self = shared_from_this(), slot = std::move(slot_), method, url, post_data, headers] {
        self->slot_ = slot;
        self->Launch(method, url, post_data, headers);
    });
}

void KestoUrlRequestClient::Launch(const char* method, const std::string& url, CefPostData post_data,
                                   const CefRequestHeaderMap& headers) {
    // A completion object may own this client through SetClient. If the client kept the slot
    // during the transfer, the two would hold each other and neither would be freed when the
    // transfer is dropped.
    std::shared_ptr<CompletionSlot> slot = std::move(slot_);  // held by the transfer from now on
    if (save_to_file_) {
        if (!save_path_.empty()) {
            if (!path_exists(save_path_)) create_path(save_path_, false);
            writer_ = DownloadFile::Create(save_path_);
        }
        // Reached with an empty save path as well as when the file cannot be created. The
        // completion then runs inside Launch, so on TID_UI it can run before Get or Post has
        // returned.
        if (!writer_) {
            slot_ = std::move(slot);
            Deliver(-9, kNoFileWrittenText);
            return;
        }
    }
    platform::HttpMulti* multi = CurrentTransferMulti();
    if (!multi) return;  // the loop is going away: the outcome is dropped
    platform::HttpTransfer t;
    t.method = method;
    t.url = url;
    for (const auto& h : headers) {
        // Header names are case-insensitive in HTTP, so "Access-Token" must be separated as a
        // credential too; an exact comparison would let it pass among the ordinary headers.
        if (strcasecmp(h.first.c_str(), kAccessTokenHeader) == 0)
            t.credential_headers.emplace_back(h.first, h.second);
        else
            t.headers.emplace_back(h.first, h.second);
    }
    if (!t.credential_headers.empty()) t.credential_origin = CredentialOrigin();
    t.post_data = std::move(post_data);
    // The handlers below each hold the client, so it lives as long as the transfer does even if
    // the caller lets go of it.
    std::shared_ptr<KestoUrlRequestClient> self = shared_from_this();
    t.on_data = [self](const char* data, size_t size) { return self->AcceptData(data, size); };
    t.on_download_progress = [self](int64_t current, int64_t total) {
        self->OnDownloadProgress(current, total);
        return !self->cancelled();  // read right after the report
    };
    t.on_upload_progress = [self](int64_t current, int64_t total) { self->OnUploadProgress(current, total); };
    t.on_complete = [self, slot](int32_t code, int http_status) {
        self->slot_ = slot;
        self->http_status_ = http_status;
        self->OnRequestComplete(code);
    };
    transfer_id_ = multi->Start(std::move(t));
}

// Decides the fate of one block: take it, pause, or end the transfer with an error code. A block
// that is paused or refused returns before it is counted or queued, so file_bytes_ and the queue
// hold accepted bytes only.
int32_t KestoUrlRequestClient::AcceptData(const char* data, size_t size) {
    if (writer_) {
        if (writer_->failed()) return platform::kNetFailed;
        if (file_size_limit_ > 0 && file_bytes_ + static_cast<int64_t>(size) > file_size_limit_)
            return platform::kNetFileTooBig;
        // Chunks wait for "browser-file" in a bounded queue: above the high mark the transfer
        // pauses until the writer has caught up.
        if (writer_->queued.load() > DownloadFile::kQueueHigh) {
            writer_->paused = true;
            // Closes a race with the writer, which may have drained the queue before `paused` was
            // set and so would not resume anything. Whoever exchanges the flag back to false acts
            // on it: if that happens here, the block is simply accepted; if the writer was first,
            // its Resume is already posted and pausing is right.
            if (!(writer_->queued.load() <= DownloadFile::kQueueLow && writer_->paused.exchange(false)))
                return platform::HttpTransfer::kPause;
        }
    } else if (!save_to_file_ && body_.size() + size > kMemoryBodyLimit) {
        return platform::kNetFileTooBig;
    }
    if (writer_) file_bytes_ += static_cast<int64_t>(size);
    OnDownloadData(data, size);
    return platform::HttpTransfer::kContinue;
}

void KestoUrlRequestClient::OnDownloadData(const char* data, size_t size) {
    if (!writer_) {
        body_.append(data, size);
        return;
    }
    // The block is copied because the write happens later on another thread, when the caller's
    // buffer may be gone.
    auto chunk = std::make_shared<std::string>(data, size);
    // Raised before the task is posted; otherwise the writer could subtract the block first and
    // drive the count below zero.
    writer_->queued += static_cast<int64_t>(size);
    std::shared_ptr<DownloadFile> writer = writer_;
    const uint64_t id = transfer_id_;
    PostTransferTask(TID_FILE, [writer, chunk, id] {
        writer->Write(chunk->data(), chunk->size());
        // `left` is the count after this block. It is lowered whether or not the write succeeded,
        // so a failed writer cannot leave the transfer paused for good.
        const int64_t left = writer->queued -= static_cast<int64_t>(chunk->size());
        if (left <= DownloadFile::kQueueLow && writer->paused.exchange(false)) {
            PostTransferTask(TID_UI, [id] {
                // The loop is looked up again when the task runs, since it may have ended in the
                // meantime.
                if (platform::HttpMulti* multi = CurrentTransferMulti()) multi->Resume(id);
            });
        }
    });
}

void KestoUrlRequestClient::OnDownloadProgress(int64_t current, int64_t total) {
    if (download_progress_) download_progress_(current, total);
}

void KestoUrlRequestClient::OnUploadProgress(int64_t current, int64_t total) {
    char line[256] = {0};
    std::snprintf(line, sizeof line, "UrlRequestClient::OnUploadProgress, current-%lld, total-%lld\n",
                  static_cast<long long>(current), static_cast<long long>(total));
    OutputDebugStringA(line);
    if (upload_progress_) upload_progress_(current, total);
}

void KestoUrlRequestClient::OnRequestComplete(int32_t error_code) {
    // A memory request delivers whatever has arrived, so with a nonzero code the body may be
    // partial.
    if (!writer_) {
        Deliver(error_code, body_);
        return;
    }
    // The flush runs after every write of this transfer; the completion comes back after it.
    std::shared_ptr<KestoUrlRequestClient> self = shared_from_this();
    // The slot rides along with both tasks; if either never runs, the completion object is freed
    // with it.
    std::shared_ptr<CompletionSlot> slot = std::move(slot_);
    PostTransferTask(TID_FILE, [self, slot, error_code] {
        const bool flushed = self->writer_->Flush();
        PostTransferTask(TID_UI, [self, slot, error_code, flushed] {
            self->slot_ = slot;
            self->FinishFile(error_code, flushed);
        });
    });
}

namespace {

// 204 and 205 carry no file and 206 a part nobody asked for; an empty 200 is no file either:
// nothing the program fetches whole is ever empty (an empty file is never uploaded).
int32_t WholeFileOutcome(int http_status, int64_t bytes) {
    if (http_status != 200) return http_status > 0 ? http_status : platform::kNetInvalidResponse;
    return bytes > 0 ? 0 : platform::kNetEmptyResponse;
}

}  // namespace

// Settles the file in a fixed order: transfer error, then write failure, then HTTP status, then
// the completion object's verdict. Each built-in check runs only while the code is still 0, so the
// earliest cause is the one reported.
void KestoUrlRequestClient::FinishFile(int32_t error_code, bool flushed) {
    std::shared_ptr<DownloadFile> writer = std::move(writer_);
    int32_t code = error_code;
    if (code == 0 && (!flushed || writer->failed())) code = platform::kNetFailed;
    if (code == 0 && whole_file_only_) code = WholeFileOutcome(http_status_, file_bytes_);
    // Must come before Commit, while the target still has its old content. The examination may
    // delete the temporary file, but CheckErrorFile then returns a nonzero code, so Commit is not
    // tried on a missing file.
    if (slot_ && slot_->completion) code = slot_->completion->OnDownloadWritten(code, save_path_, writer->temp_path());
    if (code == 0) {
        if (!writer->Commit()) code = platform::kNetFailed;
    } else {
        writer->Discard();
    }
    Deliver(code, save_path_);
}

// Moving the slot out first makes a second call do nothing. `data` may refer to body_ or
// save_path_, and the completion object may drop its own hold on the client, so callers must keep
// the client alive until this returns.
void KestoUrlRequestClient::Deliver(int32_t error_code, const std::string& data) {
    std::shared_ptr<CompletionSlot> slot = std::move(slot_);
    UrlRequestCompletionCallback* completion = slot ? slot->Take() : nullptr;
    if (completion) completion->OnCompletion(error_code, data);
}

namespace {

// An origin ("http://host:port") whose host is a loopback address literal.
bool OnLoopback(const std::string& origin) {
    const size_t start = origin.find("://");
    const size_t colon = origin.rfind(':');
    if (start == std::string::npos || colon <= start + 3) return false;
    const std::string host = origin.substr(start + 3, colon - start - 3);
    if (host == "[::1]") return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

std::string CredentialOrigin() {
    const std::string origin = platform::UrlOrigin(ApiOrigin());
    if (origin.rfind("https://", 0) == 0) return origin;
    if (origin.rfind("http://", 0) == 0 && OnLoopback(origin)) return origin;
    return {};
}

// --- MyUrlReqCompCallback ---

MyUrlReqCompCallback::MyUrlReqCompCallback(Callback callback) : callback_(std::move(callback)) {
    OutputDebugPrintf("MyUrlReqCompCallback constructed.\n");
}

MyUrlReqCompCallback::~MyUrlReqCompCallback() {
    OutputDebugPrintf("MyUrlReqCompCallback destroyed.\n");
    client_.reset();
}

int32_t MyUrlReqCompCallback::Examine(int32_t error_code, const std::string& shown_path, const std::string& file) {
    char line[512] = {0};
    std::snprintf(line, sizeof line - 1, "MyUrlReqCompCallback::OnCompletion, errorCode = %d, data save to %s\n",
                  error_code, shown_path.c_str());
    const size_t length = std::strlen(line);
    // snprintf is given 511 bytes, so a cut line has 510 characters. The line feed goes to index
    // 510, and index 511 is still zero from the initialisation, so the text stays terminated.
    if (length == sizeof line - 2 && line[length - 1] != '\n') line[length] = '\n';  // cut: keep the line feed
    OutputDebugStringA(line);
    examined_ = true;
    if (error_code != 0) return error_code;
    return CheckErrorFile(file);
}

int32_t MyUrlReqCompCallback::OnDownloadWritten(int32_t error_code, const std::string& save_path,
                                                const std::string& written_file) {
    if (!check_error_file_) return error_code;
    return Examine(error_code, save_path, written_file);
}

void MyUrlReqCompCallback::OnCompletion(int32_t error_code, const std::string& data) {
    result_code_ = error_code;
    // Covers outcomes that never reached OnDownloadWritten, such as -9, where `data` is a message
    // and the nonzero code keeps Examine from opening it as a path. After an earlier examination,
    // error_code already contains that verdict and any failure of Commit.
    if (check_error_file_ && !examined_) result_code_ = Examine(error_code, data, data);
    if (callback_) callback_(result_code_, data);
    delete this;
}

int32_t CheckErrorFile(const std::string& path) {
    // One byte more than is read, so the text is terminated even when all 200 bytes are filled.
    char head[201] = {0};
    {
        platform::InFileStream in(path, std::ios::binary);
        if (!in) return 0;
        in.read(head, 200);
    }
    const std::string text(head, std::strlen(head));  // up to the first zero
    if (!text.empty() && text[0] == '{') {
        int32_t code = 0;
        try {
            Json::CharReaderBuilder builder;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            Json::Value root;
            std::string errors;
            if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return 0;
            // An ordinary JSON file also begins with "{", so all three members and the matching
            // sign are required before anything is deleted. A value that cannot be read as a
            // string throws and likewise counts as no error reply.
            if (!root.isObject() || !root.isMember("code") || !root.isMember("msg") || !root.isMember("sign"))
                return 0;
            if (root["sign"].asString() != kServerErrorSign) return 0;
            code = StringToInt(root["code"].asString());
        } catch (const std::exception&) {
            return 0;
        }
        std::remove(path.c_str());
        // The file is gone by now, so 0 must not be returned: callers would take it for a good
        // file.
        return code == 0 ? platform::kNetInvalidResponse : code;
    }
    if (text.compare(0, 3, "404") == 0) {
        std::remove(path.c_str());
        return 404;
    }
    return 0;
}
