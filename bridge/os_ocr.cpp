// Text recognition of a picture named by a file, an address or an attachment, on "xnet".

#include <filesystem>
#include <string>

#include "base/text_conv.h"
#include "bridge/os_handlers.h"
#include "browser/services/ocr_client.h"
#include "model/mexports.h"
#include "storage/model_helpers.h"

namespace bridge::os {
namespace {

constexpr char kNoTarget[] = "错误的参数，请指定是OCR识别的目标是文件、URL还是资源ID。";
constexpr char kFileMissing[] = "识别失败：文件不存在。";
constexpr char kResourceMissing[] = "未找到ID对应的资源。";
constexpr int kFileMissingCode = 102;
constexpr int kResourceMissingCode = 103;

// What the page asked to have read. kNone means that no known key was present, and OcrService
// refuses it before any work is posted.
enum class Target { kNone, kFile, kUrl, kResource };

Answer Failure(int64_t code, const std::string& message) {
    return Answer{false, FailReply(message, code)};
}

// Zero is the only success code. With any other the text is dropped and the service's code and
// message become the answer.
Answer Recognised(int32_t code, const std::string& error, const std::string& text) {
    if (code != 0) return Failure(code, error);
    return Answer{true, ReplyBuilder().DataText(AnsiToUtf8(text)).Desc("OK").Ec(0).Finish()};
}

// An attachment's file name stays inside the attachment folder.
bool IsPlainName(const std::string& name) {
    // The length 3 puts the zero byte into the searched set; without it the string would end after
    // the backslash. So "a/b", "a\b" and a name holding a zero byte all fail.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Answer RecogniseFile(const std::string& path) {
    std::error_code ec;
    // The zero byte is tested first because a system call would see the path end there and could
    // find another file. With `ec` a failed lookup does not throw but counts as a missing file,
    // code 102.
    if (path.find('\0') != std::string::npos || !std::filesystem::exists(path, ec))
        return Failure(kFileMissingCode, kFileMissing);
    std::string error, text;
    const int32_t code = ocr_service_for_file(path, error, text);
    return Recognised(code, error, text);
}

Answer RecogniseResource(const std::string& resource_id) {
    // No attachment has the empty identifier (the store refuses to look it up).
    if (resource_id.empty()) return Failure(kResourceMissingCode, kResourceMissing);
    XResource::ResourceObject record;
    ModelError error;
    if (!MExports::resource_find_one(resource_id, record, error)) {
        // A false result has two meanings: a nonzero code is an error of the store and is passed
        // on, while zero means that no record has this identifier.
        if (error.code != 0) return Failure(error.code, error.message);
        return Failure(kResourceMissingCode, kResourceMissing);
    }
    // The file is named by checksum and decimal size with nothing between them: "ab12" and 2048
    // give "ab122048".
    const std::string name = record.md5_checksum + std::to_string(record.size);
    if (!IsPlainName(name)) return Failure(kResourceMissingCode, kResourceMissing);
    std::string message, text;
    const int32_t code = ocr_service_for_file(join_path(MExports::get_app_resource_dir(), name), message, text);
    return Recognised(code, message, text);
}

}  // namespace

// Keys are tried in the order file_path, url, resource_id, so a call with both file_path and url
// reads the file. An empty resource_id still counts as present and ends in code 103, not in the
// refusal below.
void OcrService(Call& call) {
    Target target = Target::kNone;
    std::string value;
    if (!call.ReadKeys([&](const Params& p) {
            // Only the first key present counts.
            if (p.has("file_path")) {
                target = Target::kFile;
                value = PagePathToAnsi(p.text("file_path"));
            } else if (p.has("url")) {
                target = Target::kUrl;
                value = p.text("url");
            } else if (p.has("resource_id")) {
                target = Target::kResource;
                value = p.text("resource_id");
            }
        }))
        return;
    if (target == Target::kNone) return call.Refuse(kNoTarget);
    // Captured by value, as the function may run after this one has returned and its locals are
    // gone.
    call.Post([target, value] {
        if (target == Target::kFile) return RecogniseFile(value);
        if (target == Target::kResource) return RecogniseResource(value);
        // Only kUrl is left here; a new Target value would need its own test above or it would be
        // treated as an address.
        std::string error, text;
        const int32_t code = ocr_service_for_url(value, error, text);
        return Recognised(code, error, text);
    });
}

}  // namespace bridge::os
