// Digests, the request sign, text encryption, the installation's identity and usage statistics.
// All of them answer on the UI thread; only the recording of a usage event runs on a worker.

#include <string>

#include "base/config/app_identity.h"
#include "base/config/user_info_store.h"
#include "base/base64.h"
#include "base/string_util.h"
#include "base/sys_util.h"
#include "bridge/os_handlers.h"
#include "browser/common/request_sign.h"
#include "browser/services/text_cipher.h"
#include "model/mexports.h"
#include "storage/model_helpers.h"

namespace bridge::os {
namespace {

constexpr char kDecryptFailed[] = "解密失败";
constexpr char kTokenNotFound[] = "token not found";
constexpr int kDecryptFailedCode = 1;
constexpr int kTokenNotFoundCode = 3;

// The encodings of a cipher blob the page may ask for.
constexpr int32_t kHexCode = 0;
constexpr int32_t kBase64Code = 1;

// Reads `text` and `code` (absent code: 0); false after refusing. An empty text or an unknown
// encoding is refused with the function's own text.
bool ReadCipherParams(Call& call, std::string& text, int32_t& code) {
    if (!call.ReadKeys([&](const Params& p) {
            text = p.text("text");
            code = p.i32("code");
        }))
        return false;
    if (text.empty() || (code != kHexCode && code != kBase64Code)) {
        call.Refuse(kWrongArgumentText);
        return false;
    }
    return true;
}

std::string Sha1Hex(const std::string& text) {
    const std::string digest = MExports::sha1_of_text(text);
    return bytes_to_hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

}  // namespace

void Sha1OfText(Call& call) {
    std::string text;
    if (!call.ReadKeys([&](const Params& p) { text = p.text("text"); })) return;
    call.Reply(true, OkDataReply(Sha1Hex(text)));
}

void MakeSignText(Call& call) {
    std::string text;
    if (!call.ReadKeys([&](const Params& p) { text = p.text("text"); })) return;
    call.Reply(true, OkDataReply(MakeRequestSign(text)));
}

void EncryptText(Call& call) {
    std::string text;
    int32_t code = 0;
    if (!ReadCipherParams(call, text, code)) return;
    const std::string blob = TextCipher::Encrypt(text);
    call.Reply(true, OkDataReply(code == kHexCode ? BytesToHex(blob) : Base64Encode(blob)));
}

void DecryptText(Call& call) {
    std::string text;
    int32_t code = 0;
    if (!ReadCipherParams(call, text, code)) return;
    const std::string blob = code == kHexCode ? HexToBytes(text) : Base64Decode(text);
    std::string plain;
    if (!TextCipher::Decrypt(blob, plain)) {
        call.Reply(true, ReplyBuilder().Desc(kDecryptFailed).Ec(kDecryptFailedCode).Finish());
        return;
    }
    // Text that is not UTF-8 comes out with replacement characters: the reply stays JSON.
    call.Reply(true, OkDataReply(plain));
}

void GetDeviceCode(Call& call) { call.Reply(true, OkDataReply(AppIdentity::get_device_code())); }

void GetAppVersion(Call& call) {
    const std::string exe = vbase::Utf16ToUtf8(vbase::ModuleFilePath());
    call.Reply(true, OkDataReply(GetFileVersionString(exe, "FileVersion")));
}

void GetAppId(Call& call) { call.Reply(true, OkDataReply(AppIdentity::get_appid())); }

void GetChannel(Call& call) { call.Reply(true, OkDataReply(AppIdentity::get_channel())); }

void GetAccessToken(Call& call) {
    const Json::Value record = UserInfoStore::get();
    std::string token;
    if (record.isObject() && record["access_token"].isString())
        token = record["access_token"].asString();
    if (token.empty()) {
        call.Reply(false, ReplyBuilder()
                              .DataText("")
                              .Desc(kTokenNotFound)
                              .Ec(kTokenNotFoundCode)
                              .Finish());
        return;
    }
    call.Reply(true, OkDataReply(token));
}

void AddStatistics(Call& call) {
    std::string id, memo;
    if (!call.ReadKeys([&](const Params& p) {
            id = p.text("id");
            memo = p.text("memo");
        }))
        return;
    // Waiting before the answer, where a quit right after it keeps it. The page is not told
    // whether the event was stored or sent.
    MExports::enqueue_statistics(id, memo);
    call.PostUnanswered(call.row().loop, [] { MExports::record_statistics(); });
    call.Reply(true, OkStatusReply());
}

// Unsent events go with the next recorded one, at start-up and at quit: nothing to start here.
void DoPostStatistics(Call& call) { call.Reply(true, OkStatusReply()); }

}  // namespace bridge::os
