#pragma once
// Attachment uploads in signed 5 MiB chunks (one multipart POST per chunk, the next only after
// the service accepted the previous) and the whole-file thumbnail upload. Each upload ends with
// exactly one (code, message) on "browser-ui":
//   (0, "OK") / (0, remote address), (903075, "没有找到资源文件。"), (1, "block_split_error"),
//   (2, "failed_to_open_file."), (3, "failed to read file."), (network code, "cef_request_error"),
//   996 / the service's code with its message, 998, 999, 1000 for replies that cannot be read.

#include <cstdint>
#include <ios>
#include "platform/file_stream.h"
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/url_request_client.h"

using UploadCompletion = std::function<void(int32_t code, const std::string& message)>;

inline constexpr int64_t kUploadChunkSize = 5242880;
inline constexpr int32_t kUploadFileMissing = 903075;

// Chunks of a file (size / 5 MiB rounded up; 0 when empty or unreadable) and its size.
int32_t get_chunk_count(const std::string& path);
int64_t get_file_size(const std::string& path);

// A reply to a chunk or a thumbnail: its code and message, or 998/999/1000 when it cannot be
// read; `root` receives the parsed reply.
struct UploadReply {
    int32_t code = 0;
    std::string message;
};
UploadReply ReadUploadReply(const std::string& body, void* root_out = nullptr);

// The multipart name of a file: `"`, CR and LF written %22, %0D, %0A.
std::string FormFileName(const std::string& name);

class BlockUploaderCompleteCallback;

class BlockUploaderBase : public std::enable_shared_from_this<BlockUploaderBase> {
public:
    virtual ~BlockUploaderBase();

    // Sends the next chunk or ends the upload. "browser-ui".
    void Start();
    void ReadChunk();                          // "browser-file"
    void SendChunk(std::string chunk);         // "browser-ui"
    void OnRequestError(int32_t code);
    void OnServerReply(int32_t code, const std::string& message);
    void OnFileError(int32_t code, const std::string& message);
    // The reply of the chunk in flight (memory mode), on "browser-ui".
    virtual void OnChunkReply(int32_t error_code, const std::string& body) = 0;

    const std::string& echostr() const { return echostr_; }
    int32_t chunk_count() const { return chunk_count_; }

protected:
    BlockUploaderBase(std::string file_path, std::string access_token, UploadCompletion completion,
                      int32_t chunk_count);
    // The form fields before the file part, in order.
    virtual std::vector<std::pair<std::string, std::string>> Fields() = 0;
    virtual std::string Path() const = 0;
    // Reads this chunk's bytes from the open file (none read: an empty chunk).
    virtual void ReadPart(platform::InFileStream& in, std::string& chunk) = 0;
    // timestamp, appid, channel, echostr, driver_code, app_version.
    std::vector<std::pair<std::string, std::string>> CommonFields() const;
    virtual BlockUploaderCompleteCallback* NewReplyObject() = 0;
    void Finish(int32_t code, const std::string& message);

    std::string app_version_;
    std::string driver_code_;
    std::string echostr_;
    int32_t chunk_index_ = 0;
    int32_t chunk_count_ = 0;
    std::string file_path_;
    int64_t timestamp_ = 0;
    std::string access_token_;
    UploadCompletion completion_;
};

class BlockSplitUploader : public BlockUploaderBase {
public:
    BlockSplitUploader(std::string file_path, int32_t task_id, std::string access_token, UploadCompletion completion);
    void OnChunkReply(int32_t error_code, const std::string& body) override;
    // Reads the timestamp anew and signs the chunk's parameter text.
    std::string MakeSign();

protected:
    std::vector<std::pair<std::string, std::string>> Fields() override;
    std::string Path() const override { return "sync/resource/chunkUpload"; }
    void ReadPart(platform::InFileStream& in, std::string& chunk) override;
    BlockUploaderCompleteCallback* NewReplyObject() override;

private:
    int32_t task_id_;
};

class BlockSplitUploaderThumb : public BlockUploaderBase {
public:
    BlockSplitUploaderThumb(std::string file_path, std::string resource_id, std::string access_token,
                            UploadCompletion completion);
    void OnChunkReply(int32_t error_code, const std::string& body) override;

protected:
    std::vector<std::pair<std::string, std::string>> Fields() override;
    std::string Path() const override { return "sync/resource/thumb"; }
    void ReadPart(platform::InFileStream& in, std::string& chunk) override;
    BlockUploaderCompleteCallback* NewReplyObject() override;

private:
    std::string resource_id_;
};

// The reply object of one chunk: hands the reply to its uploader, then deletes itself.
class BlockUploaderCompleteCallback : public UrlRequestCompletionCallback {
public:
    explicit BlockUploaderCompleteCallback(std::shared_ptr<BlockUploaderBase> uploader, const char* trace_name);
    ~BlockUploaderCompleteCallback() override;
    void SetClient(std::shared_ptr<KestoUrlRequestClient> client) { client_ = std::move(client); }
    void OnCompletion(int32_t error_code, const std::string& data) override;

private:
    std::shared_ptr<KestoUrlRequestClient> client_;
    std::shared_ptr<BlockUploaderBase> uploader_;
    const char* trace_name_;
};

class BlockUploaderThumbCompleteCallback : public BlockUploaderCompleteCallback {
public:
    explicit BlockUploaderThumbCompleteCallback(std::shared_ptr<BlockUploaderBase> uploader)
        : BlockUploaderCompleteCallback(std::move(uploader), "BlockUploaderThumbCompleteCallback") {}
};

// Filled by the caller, posted to TID_UI.
class CefUploadResource : public CefTask {
public:
    CefUploadResource() = default;
    CefUploadResource(int32_t task_id, std::string file_path, std::string access_token, UploadCompletion completion)
        : task_id(task_id), file_path(std::move(file_path)), access_token(std::move(access_token)),
          completion(std::move(completion)) {}
    void Execute() override;

    int32_t task_id = 0;
    std::string file_path;
    std::string access_token;
    UploadCompletion completion;
};

class CefUploadThumb : public CefTask {
public:
    CefUploadThumb() = default;
    void Execute() override;

    std::string file_path;
    std::string access_token;
    std::string resource_id;
    UploadCompletion completion;
};
