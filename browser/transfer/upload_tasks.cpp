/*
 * Uploads local files as multipart POST requests: an attachment in signed chunks, one after
 * another, or a thumbnail whole and unsigned. In the base class Start picks the next step,
 * ReadChunk reads on "browser-file", SendChunk posts the form from "browser-ui", and a reply
 * object passes the answer to OnChunkReply. An accepted attachment chunk leads back to Start until
 * the count is reached, while a thumbnail ends with its first reply. Posted tasks and reply
 * objects hold shared pointers that keep the uploader alive between steps.
 */
#include "browser/transfer/upload_tasks.h"

#include <sys/stat.h>

#include <cstdio>
#include <ios>
#include "platform/file_stream.h"
#include <memory>

#include <json/json.h>

#include "base/config/app_identity.h"
#include "base/debug_output.h"
#include "base/file.h"
#include "base/file_util.h"
#include "browser/common/request_sign.h"
#include "browser/common/thread_random.h"
#include "browser/transfer/update_tasks.h"

namespace {

constexpr size_t kReadBlock = 1048576;
const char* const kNotJson = "服务器返回内容的格式有误1";
const char* const kNoCode = "服务器返回内容的格式有误2";

}  // namespace

int64_t get_file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

int32_t get_chunk_count(const std::string& path) {
    const int64_t size = get_file_size(path);
    // Rounds up: two full chunks and one byte make 3, exactly two make 2. Size 0, also given for a
    // missing file or a folder, makes 0, which Start reports as an error.
    return static_cast<int32_t>((size + kUploadChunkSize - 1) / kUploadChunkSize);
}

// Reduces a reply to a code and a message, with codes of its own for a bad body: 998 when it is
// not JSON, 999 without "code", 1000 when JsonCpp throws, as for a "code" sent as the string "1".
// A non-null root_out has to point to a Json::Value; it is written once code and message have been
// read.
UploadReply ReadUploadReply(const std::string& body, void* root_out) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return {998, kNotJson};
    try {
        if (!root.isMember("code")) return {999, kNoCode};
        UploadReply reply;
        reply.code = root["code"].asInt();
        reply.message = root.isMember("message") ? root["message"].asString() : "";
        if (root_out) *static_cast<Json::Value*>(root_out) = root;
        return reply;
    } catch (const std::exception& e) {
        return {1000, e.what()};
    }
}

// A quote would end the quoted filename and a line break would end the header, so these are
// percent-encoded: a"b.txt becomes a%22b.txt. A "%" already in the name stays as it is.
std::string FormFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// --- the uploader machine ---

BlockUploaderBase::BlockUploaderBase(std::string file_path, std::string access_token, UploadCompletion completion,
                                     int32_t chunk_count)
    : app_version_(AppVersionText()),
      driver_code_(AppIdentity::get_device_code()),
      chunk_count_(chunk_count),
      file_path_(std::move(file_path)),
      access_token_(std::move(access_token)),
      completion_(std::move(completion)) {
    ThreadSrand(SeedTickCount());
    echostr_ = RandomHex32();
}

BlockUploaderBase::~BlockUploaderBase() { OutputDebugPrintf("BlockSplitUploader destroyed\n"); }

void BlockUploaderBase::Finish(int32_t code, const std::string& message) {
    UploadCompletion done = std::move(completion_);  // exactly once
    if (done) done(code, message);
}

// Called by the task and again after each accepted attachment chunk. chunk_index_ counts the
// chunks already sent: with 3 chunks, the calls at 0, 1 and 2 read the next one and the call at 3
// finishes with 0 and "OK".
void BlockUploaderBase::Start() {
    if (chunk_count_ == 0) {
        OutputDebugPrintf("[分块上传]分块错误。\n");
        Finish(1, "block_split_error");
    } else if (chunk_index_ < chunk_count_) {
        PostTransferTask(TID_FILE, [self = shared_from_this()] { self->ReadChunk(); });
    } else {
        OutputDebugPrintf("[分块上传]分块传输完毕。\n");
        Finish(0, "OK");
    }
}

void BlockUploaderBase::ReadChunk() {
    std::shared_ptr<BlockUploaderBase> self = shared_from_this();
    // Opened again for each chunk, so no handle stays open during a request. chunk_index_ is read
    // here without a lock, since SendChunk raises it only after this read has been posted back.
    platform::InFileStream in(file_path_, std::ios::binary);
    if (!in) {
        PostTransferTask(TID_UI, [self] { self->OnFileError(2, "failed_to_open_file."); });
        return;
    }
    auto chunk = std::make_shared<std::string>();
    ReadPart(in, *chunk);
    if (chunk->empty()) {
        PostTransferTask(TID_UI, [self] { self->OnFileError(3, "failed to read file."); });
        return;
    }
    PostTransferTask(TID_UI, [self, chunk] { self->SendChunk(std::move(*chunk)); });
}

// timestamp_ has to be set before this is called; both Fields implementations renew it first.
std::vector<std::pair<std::string, std::string>> BlockUploaderBase::CommonFields() const {
    return {{"timestamp", std::to_string(timestamp_)},
            {"appid", AppIdentity::get_appid()},
            {"channel", AppIdentity::get_channel()},
            {"echostr", echostr_},
            {"driver_code", driver_code_},
            {"app_version", app_version_}};
}

void BlockUploaderBase::SendChunk(std::string chunk) {
    OutputDebugPrintf("[分块上传]分块%d/%d\n", chunk_index_ + 1, chunk_count_);
    // Built before chunk_index_ is raised, because the attachment fields sign and send
    // chunk_index_ + 1 as this chunk's number.
    const std::vector<std::pair<std::string, std::string>> fields = Fields();
    const std::string boundary = RandomHex32();
    // The first delimiter is written here and each field ends with the next one, so the file part
    // can follow the loop directly.
    std::string form = "--" + boundary + "\r\n";
    for (const auto& [name, value] : fields) {
        form += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" + boundary + "\r\n";
    }
    form += "Content-Disposition: form-data; name=\"file\"; filename=\"" + FormFileName(File(file_path_).name()) +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    OutputDebugPrintf("[分块上传]文件上传时form-data不包含二进制数据的部分内容:\n");
    OutputDebugStringA(form + "\n");
    auto body = std::make_shared<std::string>();
    // The 8 extra bytes are the "\r\n--" before the closing boundary and the "--\r\n" after it, 4
    // each, so the appends need no reallocation.
    body->reserve(form.size() + chunk.size() + boundary.size() + 8);
    *body += form;
    *body += chunk;
    *body += "\r\n--" + boundary + "--\r\n";
    // The body now holds a copy; letting go of the chunk avoids keeping both during the request.
    chunk.clear();
    chunk.shrink_to_fit();

    const CefRequestHeaderMap headers = {
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
        {"Accept", "*/*"},
        {"User-Agent", kServiceUserAgent},
        {"Accept-Encoding", "gzip, deflate"},
        {"access-token", access_token_},
    };
    BlockUploaderCompleteCallback* done = NewReplyObject();
    auto client = std::make_shared<KestoUrlRequestClient>(done);
    done->SetClient(client);
    // Raised before Post, so the reply finds the index at the next chunk and can call Start
    // straight away.
    ++chunk_index_;
    client->Post(ApiBase() + Path(), std::move(body), headers);
}

void BlockUploaderBase::OnRequestError(int32_t code) { Finish(code, "cef_request_error"); }

void BlockUploaderBase::OnServerReply(int32_t code, const std::string& message) {
    OutputDebugPrintf("[分块上传]服务器返回的信息：%s\n", message.c_str());
    // Finish uses 0 for success, and this is reached for replies that were not accepted, so a
    // service code of 0 becomes 996.
    Finish(code == 0 ? 996 : code, message);
}

void BlockUploaderBase::OnFileError(int32_t code, const std::string& message) { Finish(code, message); }

BlockUploaderCompleteCallback::BlockUploaderCompleteCallback(std::shared_ptr<BlockUploaderBase> uploader,
                                                             const char* trace_name)
    : uploader_(std::move(uploader)), trace_name_(trace_name) {
    OutputDebugPrintf("%s create instance\n", trace_name_);
}

BlockUploaderCompleteCallback::~BlockUploaderCompleteCallback() {
    OutputDebugPrintf("%s destroyed\n", trace_name_);
}

void BlockUploaderCompleteCallback::OnCompletion(int32_t error_code, const std::string& data) {
    OutputDebugPrintf("[分块上传]请求响应：错误码[%d],响应内容:\n%s\n", error_code, data.c_str());
    uploader_->OnChunkReply(error_code, data);
    // Must stay the last statement: the object, made with new, ends here and releases its hold on
    // the uploader.
    delete this;
}

// --- attachment chunks ---

BlockSplitUploader::BlockSplitUploader(std::string file_path, int32_t task_id, std::string access_token,
                                       UploadCompletion completion)
    : BlockUploaderBase(file_path, std::move(access_token), std::move(completion), get_chunk_count(file_path)),
      task_id_(task_id) {
    OutputDebugPrintf("BlockSplitUploader create instance\n");
    OutputDebugPrintf("[分块上传]所需分块数:%d\n", chunk_count_);
}

// Sets timestamp_ as well as returning the sign. The names stand in byte order and "now" counts
// from 1, so the first of 3 chunks signs now=1 and total=3. The file's bytes are not part of the
// signed text.
std::string BlockSplitUploader::MakeSign() {
    timestamp_ = RequestTimestamp();
    const std::string text = "app_version=" + app_version_ + "&appid=" + AppIdentity::get_appid() +
                             "&channel=" + AppIdentity::get_channel() + "&driver_code=" + driver_code_ +
                             "&echostr=" + echostr_ + "&now=" + std::to_string(chunk_index_ + 1) +
                             "&task_id=" + std::to_string(task_id_) + "&timestamp=" + std::to_string(timestamp_) +
                             "&total=" + std::to_string(chunk_count_);
    OutputDebugPrintf("计算sign的原始内容:\n");
    return MakeRequestSign(text);
}

std::vector<std::pair<std::string, std::string>> BlockSplitUploader::Fields() {
    // Comes first because it renews timestamp_: with CommonFields called earlier, the form would
    // carry the previous time and not match its sign.
    const std::string sign = MakeSign();
    std::vector<std::pair<std::string, std::string>> fields = CommonFields();
    fields.insert(fields.end(), {{"task_id", std::to_string(task_id_)},
                                 {"total", std::to_string(chunk_count_)},
                                 {"now", std::to_string(chunk_index_ + 1)},
                                 {"sign", sign}});
    return fields;
}

void BlockSplitUploader::ReadPart(platform::InFileStream& in, std::string& chunk) {
    if (chunk_index_ != 0) in.seekg(static_cast<std::streamoff>(chunk_index_) * kUploadChunkSize);
    chunk.resize(kUploadChunkSize);
    size_t got = 0;
    while (in && got < chunk.size()) {
        // Asks for at most 1 MiB at a time: with 1.5 MiB left to fill, 1 MiB and then 0.5 MiB. A
        // short read at the end of the file fails the stream and ends the loop, but gcount still
        // counts its bytes, so the last chunk keeps them.
        in.read(chunk.data() + got, static_cast<std::streamsize>(std::min(kReadBlock, chunk.size() - got)));
        got += static_cast<size_t>(in.gcount());
    }
    chunk.resize(got);
}

BlockUploaderCompleteCallback* BlockSplitUploader::NewReplyObject() {
    return new BlockUploaderCompleteCallback(shared_from_this(), "BlockUploaderCompleteCallback");
}

void BlockSplitUploader::OnChunkReply(int32_t error_code, const std::string& body) {
    if (error_code != 0) {
        OnRequestError(error_code);
        return;
    }
    const UploadReply reply = ReadUploadReply(body);
    // 1 means the chunk was accepted. Another code ends the upload, as a network error does;
    // nothing here sends a chunk again.
    if (reply.code == 1) {
        Start();
    } else {
        OnServerReply(reply.code, reply.message);
    }
}

// --- thumbnails ---

BlockSplitUploaderThumb::BlockSplitUploaderThumb(std::string file_path, std::string resource_id,
                                                 std::string access_token, UploadCompletion completion)
    : BlockUploaderBase(std::move(file_path), std::move(access_token), std::move(completion), 1),
      resource_id_(std::move(resource_id)) {
    OutputDebugPrintf("BlockSplitUploaderThumb create instance\n");
}

std::vector<std::pair<std::string, std::string>> BlockSplitUploaderThumb::Fields() {
    timestamp_ = RequestTimestamp();  // no sign, but a fresh time
    std::vector<std::pair<std::string, std::string>> fields = CommonFields();
    fields.emplace_back("resource_id", resource_id_);
    return fields;
}

void BlockSplitUploaderThumb::ReadPart(platform::InFileStream& in, std::string& chunk) {
    // Takes the whole file as one chunk, cut to gcount below if the file shrank meanwhile. The
    // fixed count of 1 lets an empty file past Start's zero check, so it ends in ReadChunk with
    // code 3.
    chunk.resize(static_cast<size_t>(get_file_size(file_path_)));
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(in.gcount()));
}

BlockUploaderCompleteCallback* BlockSplitUploaderThumb::NewReplyObject() {
    return new BlockUploaderThumbCompleteCallback(shared_from_this());
}

void BlockSplitUploaderThumb::OnChunkReply(int32_t error_code, const std::string& body) {
    if (error_code != 0) {
        OnRequestError(error_code);
        return;
    }
    Json::Value root;
    const UploadReply reply = ReadUploadReply(body, &root);
    if (reply.code != 1) {
        OnServerReply(reply.code, reply.message);
        return;
    }
    // "data" is written out and read again, as the service's other clients do.
    try {
        Json::Value data;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // A missing "data" is written and read back as null, has no member and falls through to
        // 999. A "data" of another type, such as a string, makes isMember throw and ends with
        // 1000.
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), root["data"]);
        std::string errors;
        if (reader->parse(text.data(), text.data() + text.size(), &data, &errors) && data.isMember("thumb_remote_url")) {
            // On success the message is the thumbnail's address, not "OK".
            Finish(0, data["thumb_remote_url"].asString());
            return;
        }
    } catch (const std::exception& e) {
        Finish(1000, e.what());
        return;
    }
    Finish(999, kNoCode);  // an accepted reply without the address still ends the upload
}

// --- tasks ---

void CefUploadResource::Execute() {
    if (!path_exists(file_path)) {
        if (completion) completion(kUploadFileMissing, "没有找到资源文件。");
        return;
    }
    // The local pointer may go when Execute returns, as the task posted by Start holds the
    // uploader. An existing but empty file passes the check above and ends in Start with code 1.
    auto uploader = std::make_shared<BlockSplitUploader>(file_path, task_id, access_token, completion);
    uploader->Start();
}

void CefUploadThumb::Execute() {
    if (!path_exists(file_path)) {
        if (completion) completion(kUploadFileMissing, "没有找到资源文件。");
        return;
    }
    auto uploader = std::make_shared<BlockSplitUploaderThumb>(file_path, resource_id, access_token, completion);
    uploader->Start();
}
